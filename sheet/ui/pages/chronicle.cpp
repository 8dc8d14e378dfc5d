// The Chronicle page ("World & journal"): guild banners and the shown guild's record, the job log
// and the selected contract, party practicalities (light, travel, carried load), place and season,
// contacts, papers, leads, session notes and the journal; and the editors of those records.
#include <algorithm>
#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/rules/guilds.hpp"
#include "sheet/ui/cards.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

namespace {

// Interface state of the window, kept until the page is reloaded.
struct ChronicleView {
  // guild holds the name of the guild whose card is shown. job holds the id, or the name when
  // there is no id, of the selected job.
  std::string guild, job;
};
ChronicleView& view(App& app) {
  return app.view<ChronicleView>("ChronicleView");
}

// Shorthand for the root value of the character record, which every reader below uses.
const Value& R(App& app) { return app.store.S; }

bool isOneOf(const std::string& a, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), a) != names.end();
}

// Two guild names match when they are identical, or when letters() reduces both to the same
// non-empty string. An empty reduction matches nothing but an identical name.
bool sameGuild(std::string_view a, std::string_view b) {
  std::string la = letters(a);
  return a == b || (!la.empty() && la == letters(b));
}

// The records each chronicle list may hold: what a character file keeps.
size_t listLimit(std::string_view list) {
  if (list == "guilds") return MAX_GUILDS;
  if (list == "jobs") return MAX_JOBS;
  return MAX_LIST_ENTRIES;
}
const char* listNoun(std::string_view list) {
  if (list == "guilds") return "guild list";
  if (list == "jobs") return "job log";
  if (list == "journal") return "journal";
  if (list == "factions") return "contact list";
  if (list == "licences") return "list of papers";
  return "list of leads";
}
// A missing or non-array list counts as empty, so it is never full.
size_t listSize(App& app, std::string_view list) {
  const Value* l = member(R(app), list);
  return l && l->is_array() ? l->get_array().size() : 0;
}
// A list is full once its size reaches its limit, so adding is blocked at exactly the limit.
bool full(App& app, std::string_view list) { return listSize(app, list) >= listLimit(list); }
std::string fullText(std::string_view list) {
  return "The " + std::string(listNoun(list)) + " holds " + std::to_string(listLimit(list)) +
         " records, the most a character file keeps. Delete one to add another.";
}

// A button that adds to a list; disabled once the list is full.
std::string addButton(App& app, std::string_view label, std::string_view action, std::string_view list) {
  // attr returns its attribute with a leading space, and substr(1) drops that space before the
  // string is handed to btn. The same pattern recurs for every btn attribute string below.
  std::string attrs = attr("data-list", list).substr(1);
  if (full(app, list)) attrs += " disabled" + attr("title", fullText(list));
  return btn(esc(label), action, attrs, "ghost small");
}

// The position indexes both the shown guild names and the dataset guilds. The artwork is used only
// when the caller marks the position as listed and the embedded file begins with "<svg". Otherwise
// the generic campaign icon is shown.
std::string bannerIcon(size_t position, bool listed) {
  const auto& list = datasets().HOLLMERE_GUILDS;
  if (listed && position < list.size()) {
    std::string file = text(member(list[position], "banner"));
    // The banners are the tool's own checked artwork, embedded with the data files.
    if (const std::string* svg = DataFiles::embedded().get("hollmere/banners/" + file); svg && svg->starts_with("<svg"))
      return "<span class=\"guild-icon\" aria-hidden=\"true\">" + *svg + "</span>";
  }
  return "<span class=\"guild-icon\" aria-hidden=\"true\">" + itemIcon("campaign") + "</span>";
}

// Choice order for the shown guild is as follows. The view's stored guild is used if it is still
// among the names. Otherwise it is the name matching the first active guild, then the first name.
// It is an empty string when there are no names at all.
std::string shownGuild(App& app) {
  auto names = guildNames(R(app));
  const std::string& want = view(app).guild;
  if (std::find(names.begin(), names.end(), want) != names.end()) return want;
  auto active = activeGuilds(R(app));
  if (!active.empty()) {
    std::string n = text(member(*active.front(), "name"));
    for (const auto& x : names)
      if (sameGuild(x, n)) return x;
  }
  return names.empty() ? std::string() : names.front();
}

// Linear search returning the first record whose name matches under sameGuild. nullopt means no
// membership is recorded.
std::optional<size_t> guildIndex(App& app, std::string_view name) {
  const Array& list = guildList(R(app));
  for (size_t i = 0; i < list.size(); ++i)
    if (sameGuild(text(member(list[i], "name")), name)) return i;
  return std::nullopt;
}

std::string banners(App& app, const std::string& shown) {
  auto names = guildNames(R(app));
  size_t listed = datasets().HOLLMERE_GUILDS.size();
  std::string out = "<div class=\"guild-banners\" role=\"group\" aria-label=\"Guilds\">";
  for (size_t k = 0; k < names.size(); ++k) {
    const std::string& name = names[k];
    auto i = guildIndex(app, name);
    const Value* rec = i ? &guildList(R(app))[*i] : nullptr;
    // A record counts as active unless its "active" member is a boolean false. A missing or
    // non-boolean value counts as active.
    bool active = rec && !(member(*rec, "active") && member(*rec, "active")->is_bool() && !member(*rec, "active")->get_bool());
    std::string status = rec ? std::string(active ? "Member" : "Not active") + " · rank " + text(member(*rec, "rank"))
                             : "No membership recorded";
    std::string cls = "guild-banner" + std::string(active ? " member" : "") + (name == shown ? " current" : "");
    // data-id is the banner's position in guildNames. The gh-guild handler resolves it back
    // through the same list.
    out += "<button type=\"button\"" + attr("class", cls) + " data-action=\"gh-guild\"" + attr("data-id", std::to_string(k)) +
           attr("aria-pressed", name == shown ? "true" : "false") + ">" + bannerIcon(k, k < listed) + "<strong>" +
           esc(guildShort(name)) + "</strong><span class=\"small\">" + esc(status) + "</span></button>";
  }
  return out + "</div>";
}

std::string guildCard(App& app, const std::string& shown) {
  auto i = guildIndex(app, shown);
  const Value* rec = i ? &guildList(R(app))[*i] : nullptr;
  std::string nick = guildNick(shown);
  // With a record the card offers Edit. Without one it offers Record membership carrying the shown
  // name, unless the guild list is already full, in which case no button appears.
  std::string action = rec ? btn("Edit record", "edit-record", (attr("data-list", "guilds") + attr("data-i", std::to_string(*i))).substr(1), "ghost small")
                           : full(app, "guilds") ? std::string()
                                                 : btn("Record membership", "add-record", (attr("data-list", "guilds") + attr("data-name", shown)).substr(1), "small");
  std::string out = "<section class=\"panel guild-record\"><div class=\"panel-head\"><div><p class=\"kicker\">" +
                    esc(nick.empty() ? "Guild" : nick) + "</p><h2>" + esc(shown) + "</h2></div><div class=\"panel-actions\">" +
                    action + "</div></div>";
  if (rec) {
    std::string rank = text(member(*rec, "rank"));
    // When the stored rank is not in GUILD_RANKS, at is the end iterator. Every rung then compares
    // as "past" and none is marked current.
    auto at = std::find(GUILD_RANKS.begin(), GUILD_RANKS.end(), rank);
    out += "<ol class=\"rank-ladder\">";
    for (auto it = GUILD_RANKS.begin(); it != GUILD_RANKS.end(); ++it) {
      // For example, with a stored rank of "C", every rung before C is "past", C is "now" and
      // later rungs get no class.
      std::string cls = it < at ? "past" : it == at ? "now" : "";
      out += "<li" + (cls.empty() ? std::string() : attr("class", cls)) + (it == at ? " aria-current=\"step\"" : "") + ">" + esc(*it) + "</li>";
    }
    out += "</ol>";
    bool active = !(member(*rec, "active") && member(*rec, "active")->is_bool() && !member(*rec, "active")->get_bool());
    out += "<p>Rank " + esc(rank) + " · " + (active ? "Active member" : "Not active") + ". Standing is kept in words, not as a number.</p>";
    std::string notes = text(member(*rec, "notes"));
    out += notes.empty() ? "<p class=\"small\">Nothing recorded yet about how this guild treats you.</p>"
                         : "<p class=\"keep-lines\">" + esc(notes) + "</p>";
  } else {
    out += "<p>No membership recorded with this guild. A new guild starts you at rank F, and you can be active in up to three.</p>";
  }
  std::string jobs;
  const Array& all = jobList(R(app));
  // A job appears under the guild when either its posting guild or its cross-posted guild matches.
  // Non-object entries are skipped.
  for (const auto& j : all) {
    if (!j.is_object()) continue;
    if (!sameGuild(text(member(j, "guild")), shown) && !sameGuild(text(member(j, "cross")), shown)) continue;
    std::string id = text(member(j, "id"));
    // The job is identified by id, falling back to its name when the id is empty. The view's job
    // selection is later matched against either.
    jobs += "<li>" + btn("<strong>" + esc(text(member(j, "name"))) + "</strong> <span class=\"small\">" + esc(jobStatus(j)) + "</span>",
                         "gh-job", attr("data-id", id.empty() ? text(member(j, "name")) : id).substr(1), "ghost small") + "</li>";
  }
  out += "<h3>Jobs through this guild</h3>" + (jobs.empty() ? std::string("<p class=\"small\">None recorded.</p>") : "<ul class=\"plain-list\">" + jobs + "</ul>");
  // The record only warns when more than three guilds are active. Nothing here prevents the
  // fourth.
  if (activeGuilds(R(app)).size() > 3) out += "<p class=\"warning\">More than three guilds are marked active. The limit is three.</p>";
  out += "<p class=\"small\">Inside the walls weapons are peace-bonded unless you wear a guild tag.</p>";
  return out + "</section>";
}

std::string jobLog(App& app) {
  const Array& jobs = jobList(R(app));
  // sortedJobs yields indexes into the stored job array, so list order and the contract choice
  // follow that ordering.
  auto order = sortedJobs(R(app));
  std::string list;
  for (size_t i : order) {
    const Value& j = jobs[i];
    std::string id = text(member(j, "id"));
    std::string guild = text(member(j, "guild"));
    std::string rank = text(member(j, "rank"));
    std::string nick = guildNick(guild);
    std::string line = jobStatus(j) + (guild.empty() ? "" : " · " + (nick.empty() ? guild : nick));
    list += "<li>" + btn("<strong>" + esc(text(member(j, "name"))) + "</strong>" + (rank.empty() ? "" : " <span class=\"badge\">" + esc(rank) + "</span>") +
                             " <span class=\"small\">" + esc(line) + "</span>",
                         "gh-job", attr("data-id", id.empty() ? text(member(j, "name")) : id).substr(1), "ghost job-row") +
            "</li>";
  }
  std::string left = "<div class=\"panel-head\"><h2>Job log</h2><div class=\"panel-actions\">" + addButton(app, "+ Job", "add-record", "jobs") + "</div></div>";
  left += list.empty() ? "<p class=\"small\">No jobs taken. Record a job when you take it from a guild board.</p>"
                       : "<ul class=\"plain-list job-log\">" + list + "</ul>";

  // The contract of the selected job, else of the first in the log.
  std::optional<size_t> pick;
  const std::string& want = view(app).job;
  // The contract shown is the first job in sorted order whose id or name equals the stored
  // selection. Failing that it is the first job in order, and no contract is shown when the log is
  // empty.
  for (size_t i : order)
    if (!want.empty() && (text(member(jobs[i], "id")) == want || text(member(jobs[i], "name")) == want)) {
      pick = i;
      break;
    }
  if (!pick && !order.empty()) pick = order.front();
  std::string right;
  if (!pick) {
    right = "<p class=\"small\">Select a job to read its terms. A failed job costs points and goodwill with that guild, not money.</p>";
  } else {
    const Value& j = jobs[*pick];
    std::string status = jobStatus(j);
    right = "<div class=\"panel-head\"><div><p class=\"kicker\">Contract · " + esc(status) + "</p><h2>" + esc(text(member(j, "name"))) +
            "</h2></div><div class=\"panel-actions\">" + (lower(status) == "completed" ? "<span class=\"wax-seal\" title=\"Completed\" aria-label=\"Completed\"></span>" : "") +
            btn("Edit", "edit-record", (attr("data-list", "jobs") + attr("data-i", std::to_string(*pick))).substr(1), "ghost small") + "</div></div>";
    std::vector<std::string> parts;
    if (std::string g = text(member(j, "guild")); !g.empty()) parts.push_back(g);
    if (std::string c = text(member(j, "cross")); !c.empty()) parts.push_back("cross-posted for " + c);
    if (std::string r = text(member(j, "rank")); !r.empty()) parts.push_back("rank " + r);
    if (std::string x = text(member(j, "expires")); !x.empty()) parts.push_back("expires " + x);
    std::string line;
    for (const auto& p : parts) line += (line.empty() ? "" : " · ") + p;
    right += "<p class=\"small\">" + esc(line.empty() ? std::string("No guild recorded for this job.") : line) + "</p>";
    std::string terms;
    // Each term is listed only when its text is non-empty. When all are empty the hint paragraph
    // replaces the definition list.
    for (auto [key, label] : {std::pair{"client", "Client"}, std::pair{"terms", "Wants"}, std::pair{"bonus", "Bonus goals"},
                              std::pair{"mustNot", "Must not"}, std::pair{"notes", "Outcome"}}) {
      std::string v = text(member(j, key));
      if (!v.empty()) terms += "<dt>" + std::string(label) + "</dt><dd class=\"keep-lines\">" + esc(v) + "</dd>";
    }
    right += terms.empty() ? "<p class=\"small\">No terms written down yet. Use Edit to record what the client wants, bonus goals and what you must not do.</p>"
                           : "<dl class=\"contract-terms\">" + terms + "</dl>";
  }
  return "<div class=\"chronicle-jobs\"><section class=\"panel\">" + left + "</section><section class=\"panel contract\" id=\"ghContract\">" +
         right + "</section></div>";
}

// Each card shows the entry's name, its list-specific second field and its notes. The Edit button
// carries the list name and the entry's array position.
std::string listCards(App& app, std::string_view list, std::string_view second) {
  const Value* l = member(R(app), list);
  std::string out;
  if (l && l->is_array()) {
    const Array& a = l->get_array();
    for (size_t i = 0; i < a.size(); ++i) {
      const Value& x = a[i];
      std::string two = text(member(x, second)), notes = text(member(x, "notes"));
      out += "<article class=\"chronicle-card\"><div class=\"panel-head\"><strong>" + esc(text(member(x, "name"))) + "</strong>" +
             btn("Edit", "edit-record", (attr("data-list", list) + attr("data-i", std::to_string(i))).substr(1), "ghost small") + "</div>" +
             (two.empty() ? "" : "<p class=\"small\">" + esc(two) + "</p>") + (notes.empty() ? "" : "<p class=\"keep-lines\">" + esc(notes) + "</p>") +
             "</article>";
    }
  }
  // The placeholder is shown when the list is missing, not an array or empty.
  if (out.empty()) out = "<div class=\"empty\"><strong>Nothing recorded</strong><p>Add what your character knows or carries.</p></div>";
  return out;
}

std::string journal(App& app) {
  const Value* l = member(R(app), "journal");
  std::string out;
  if (l && l->is_array()) {
    const Array& a = l->get_array();
    for (size_t i = 0; i < a.size(); ++i) {
      const Value& x = a[i];
      // Journal entries use their own edit action with only the index, since the list is always
      // "journal".
      out += "<article class=\"chronicle-card journal-entry\"><div class=\"panel-head\"><strong>" + esc(text(member(x, "title"))) + "</strong>" +
             btn("Edit", "edit-journal", attr("data-i", std::to_string(i)).substr(1), "ghost small") + "</div><p class=\"small\">" +
             esc(text(member(x, "date"))) + "</p><p class=\"keep-lines\">" + esc(text(member(x, "text"))) + "</p></article>";
    }
  }
  if (out.empty())
    out = "<div class=\"empty\"><strong>An unwritten journey</strong><p>Keep session summaries and discoveries separate from the "
          "player-known setting.</p></div>";
  return out;
}

std::string contextPanel() {
  std::string rows;
  for (const auto& g : datasets().HOLLMERE_GUILDS)
    rows += "<tr><td>" + esc(text(member(g, "name"))) + "</td><td>" + esc(text(member(g, "nickname"))) + "</td><td>" +
            esc(text(member(g, "description"))) + "</td></tr>";
  return panel("Player-known context",
               "<p>Hollmere stands where the roads of three lands meet. Its guilds register adventurers, post jobs on their "
               "boards and vouch for members inside the walls.</p><div class=\"scroll\"><table><thead><tr><th>Guild</th>"
               "<th>Known as</th><th>What they do</th></tr></thead><tbody>" +
                   rows +
                   "</tbody></table></div><p class=\"small\">Ranks run from F to SSS; each guild keeps its own. News, prices "
                   "and open jobs change between sessions: ask at the boards for what is current.</p>");
}

}  // namespace

// With controls false only the read-only summary is returned. The inputs and the pin button are
// added only when controls is true.
std::string partyPracticalities(App& app, bool controls) {
  const Value& S = R(app);
  const Snapshot& snap = app.snapshot();
  double w = snap.carried, c = snap.capacity;
  Value t = travelOf(S);
  std::string out;
  if (std::string warn = encumbranceWarning(w, c); !warn.empty()) out += "<p class=\"warning\">" + esc(warn) + "</p>";
  std::string light = text(member(t, "lightSource"));
  out += "<p><strong>" +
         esc(light.empty() ? std::string("No active light source recorded")
                           : light + " · bright " + formatNumber(num(member(t, "bright"))) + " ft + dim " +
                                 formatNumber(num(member(t, "dim"))) + " ft beyond") +
         "</strong></p>";
  std::string marching = text(member(t, "marchingOrder")), route = text(member(t, "route"));
  out += "<p>Travel pace: " + esc(text(member(t, "pace"))) + "</p><p>" + esc(marching.empty() ? std::string("Marching order not recorded") : marching) + "</p>";
  if (!route.empty()) out += "<p class=\"keep-lines\">" + esc(route) + "</p>";
  char load[32];
  // Carried weight is printed with one decimal, so 12.345 lb reads "12.3", while capacity goes
  // through formatNumber.
  std::snprintf(load, sizeof load, "%.1f", w);
  out += "<p" + std::string(w > c ? " class=\"warning\"" : "") + ">Carried: <strong>" + load + " / " + formatNumber(c) +
         " lb</strong> · lift / drag / push " + formatNumber(2 * c) + " lb</p>";
  // The multiplier shown defaults to 1 when unset and is never shown below 0.25. This line only
  // explains capacity: the figure itself comes from the snapshot.
  double mult = std::max(0.25, num(app.store.get("carryingMult"), 1));
  const Ctx& ctx = app.ctx();
  out += "<p class=\"small\">Capacity = effective STR " + formatNumber(ctx.score("str")) + " × 15 × " + formatNumber(mult) +
         ". Stored/weightless items and coin weight are excluded.</p>";
  if (!controls) return out;
  auto input = [&](std::string_view label, std::string_view key, bool number) {
    // Numeric travel fields display negatives as 0. Text fields show the stored text as is.
    std::string v = number ? formatNumber(std::max(0.0, num(member(t, key)))) : text(member(t, key));
    return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", number ? "number" : "text") +
           (number ? " min=\"0\" step=\"5\"" : "") + attr("data-v13-travel", key) + attr("value", v) + "></label>";
  };
  out += "<div class=\"form-grid\">" + input("Other light source", "lightSource", false) + input("Bright-light radius (ft)", "bright", true) +
         input("Dim light beyond bright (ft)", "dim", true) + input("Travel pace / seasonal estimate", "pace", false) +
         input("Marching order", "marchingOrder", false) + input("Route / travel notes", "route", false) + "</div>";
  bool pinned = false;
  // The button label reflects whether "party-practical" is already in the dashboard's pinned
  // array.
  if (const Value* p = app.store.get("dashboard.pinned"); p && p->is_array())
    for (const auto& x : p->get_array()) pinned = pinned || str(&x) == "party-practical";
  out += "<div class=\"card-actions\">" + btn(pinned ? "Unpin from table" : "Pin to table", "v13-pin-party", "", "ghost small") + "</div>";
  return out;
}

std::string seasonSummary(App& app) {
  const Value& S = R(app);
  std::string location = text(member(S, "location")), season = text(member(S, "season"));
  // An empty location reads "Hollmere". The season is omitted when empty or "Unspecified".
  std::string out = "<p><strong>" + esc(location.empty() ? std::string("Hollmere") : location) + "</strong>" +
                    (season.empty() || season == "Unspecified" ? std::string() : " · " + esc(season)) + "</p>";
  out += "<p>Guild rank: " + esc(guildLine(S)) + "</p><p>Jobs in hand: " + std::to_string(jobsInHand(S)) + "</p>";
  return out + btn("Guilds &amp; jobs", "tab", "data-tab=\"journal\"", "ghost small");
}

std::string renderChronicle(App& app) {
  Store& st = app.store;
  // The shown guild is resolved once and shared by the banners and the guild card, so both
  // highlight the same guild.
  std::string shown = shownGuild(app);
  std::string out = heading("World &amp; journal", "Hollmere · where the three lands meet", btn("Read setting guide", "setting", "", "ghost"));
  out += banners(app, shown);
  out += "<div class=\"chronicle-guild\">" + guildCard(app, shown) + "</div>";
  out += jobLog(app);
  out += "<section class=\"panel party-practical\"><div class=\"panel-head\"><h2>Party practicalities</h2></div>" +
         partyPracticalities(app, true) + "</section>";
  Options seasons;
  // Each season is offered with the same value and label.
  for (const auto& s : SEASONS) seasons.push_back({s, s});
  out += panel("Where and when",
               "<div class=\"form-grid\">" + select(st, "Season", "season", seasons) + field(st, "Date / travel day", "dateNote") +
                   field(st, "Current location", "location") +
                   "</div><p class=\"small\">The world keeps moving between sessions: jobs expire, prices shift and news spreads. "
                   "Dates and travel advance manually.</p>");
  // Each plain list shows a different second field on its cards: relationship for contacts, issuer
  // for papers and status for leads.
  std::string left =
      panel("Family, contacts &amp; factions", listCards(app, "factions", "relationship"), addButton(app, "+ Contact", "add-record", "factions")) +
      panel("Papers &amp; obligations", listCards(app, "licences", "issuer"), addButton(app, "+ Record", "add-record", "licences")) +
      panel("Leads, wants &amp; rumours", listCards(app, "quests", "status"), addButton(app, "+ Lead", "add-record", "quests"));
  std::string right = panel("Session notes", area(st, "Free notes", "notes")) +
                      panel("Journal entries", journal(app), addButton(app, "+ Entry", "add-journal", "journal"));
  out += "<div class=\"chronicle-columns\"><div>" + left + "</div><div>" + right + "</div></div>";
  // The player's own sections kept with the world records, and the campaign presets.
  out += panel("Your sections", journalSectionCards(app),
               btn("+ Add section", "v8-section-new", "", "ghost") + btn("Add campaign preset", "v8-presets", "", "ghost"));
  out += contextPanel();
  return out;
}

namespace {

// ---- the record editors ----

std::string input(std::string_view label, std::string_view key, const Value& entry) {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-edit", key) +
         attr("value", text(member(entry, key))) + "></label>";
}
std::string textArea(std::string_view label, std::string_view key, const Value& entry) {
  return "<label class=\"field area\"><span>" + esc(label) + "</span><textarea" + attr("data-edit", key) + ">" +
         esc(text(member(entry, key))) + "</textarea></label>";
}
// A select of the given values, plus the entry's own value when it is not among them.
std::string choice(std::string_view label, std::string_view key, const Value& entry, const Options& options) {
  // Only the first option equal to the entry's value is selected. A non-empty value missing from
  // the options is appended as an extra selected option, so editing never silently drops it. For
  // example, a rank "Z" appears as its own option.
  std::string current = text(member(entry, key));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-edit", key) + ">";
  bool found = false;
  for (const auto& [value, lbl] : options) {
    bool sel = value == current && !found;
    found = found || sel;
    out += "<option" + attr("value", value) + (sel ? " selected" : "") + ">" + esc(lbl) + "</option>";
  }
  if (!found && !current.empty()) out += "<option" + attr("value", current) + " selected>" + esc(current) + "</option>";
  return out + "</select></label>";
}

std::string guildBody(App& app, const Value& entry) {
  Options names;
  for (const auto& g : datasets().HOLLMERE_GUILDS) {
    std::string n = text(member(g, "name"));
    // Guild options store the plain name as the value but show "name · nickname" as the label.
    names.push_back({n, n + " · " + text(member(g, "nickname"))});
  }
  Options ranks;
  for (const auto& r : GUILD_RANKS) ranks.push_back({r, r});
  (void)app;
  const Value* active = member(entry, "active");
  // The same active rule as the banners applies: only a boolean false unticks the box.
  bool on = !(active && active->is_bool() && !active->get_bool());
  return "<div class=\"form-grid\">" + choice("Guild", "name", entry, names) + choice("Rank", "rank", entry, ranks) +
         "<label class=\"check\"><input type=\"checkbox\" data-edit=\"active\"" + (on ? " checked" : "") +
         "><span>Active · counts towards the limit of three</span></label>" + textArea("How they treat you", "notes", entry) + "</div>";
}

std::string jobBody(App& app, const Value& entry) {
  Options guilds;
  // Guild options are de-duplicated and skip empty names. The character's recorded guilds come
  // first, then the dataset guilds not already present.
  auto addGuild = [&](const std::string& n) {
    if (n.empty()) return;
    for (const auto& o : guilds)
      if (o.first == n) return;
    guilds.push_back({n, n});
  };
  for (const auto& g : guildList(R(app))) addGuild(text(member(g, "name")));
  for (const auto& g : datasets().HOLLMERE_GUILDS) addGuild(text(member(g, "name")));
  // The job rank may be left unstated, so an empty value leads the rank options.
  Options ranks{{"", "Not stated"}};
  for (const auto& r : GUILD_RANKS) ranks.push_back({r, r});
  Options statuses;
  for (const auto& s : JOB_STATUSES) statuses.push_back({s, s});
  return "<div class=\"form-grid\">" + input("Job", "name", entry) + choice("Posted by", "guild", entry, guilds) +
         input("Cross-posted for (other guild, if any)", "cross", entry) + choice("Job rank", "rank", entry, ranks) +
         choice("Status", "status", entry, statuses) + input("Client", "client", entry) + input("Expires", "expires", entry) +
         textArea("What the client wants", "terms", entry) + textArea("Bonus goals", "bonus", entry) +
         textArea("Must not", "mustNot", entry) + textArea("Outcome and consequences", "notes", entry) + "</div>";
}

// The returned body draws a name field, one list-specific field and a notes area. The label and
// field name are captured by pointer, so they must outlive the editor.
EditorDef plainRecord(const char* second, const char* label) {
  return EditorDef{"record", [second, label](App&, const Value& entry) {
                     return "<div class=\"form-grid\">" + input("Name", "name", entry) + input(label, second, entry) +
                            textArea("Details", "notes", entry) + "</div>";
                   }};
}

bool chronicleList(std::string_view list) {
  return list == "guilds" || list == "jobs" || list == "journal" || list == "factions" || list == "licences" || list == "quests";
}

// Adding to a full list is refused before any editor opens. If app.editor leaves no editor state,
// there is nothing to prefill and the function returns.
void openNew(App& app, const std::string& list, const Event& e) {
  if (full(app, list)) throw Refusal(fullText(list));
  app.editor(list, std::nullopt);
  if (!app.EDIT) return;
  auto& v = app.EDIT->value.as_object();
  const Value& S = R(app);
  // The loop skips guilds that are already recorded and takes the one the card asked for if it is
  // still unrecorded. Otherwise it takes the first unrecorded listed guild. The name stays empty
  // when every listed guild is recorded.
  if (list == "guilds") {
    // The guild whose card asked, else the first listed guild not yet recorded.
    std::string name, wanted = e.get("name");
    for (const auto& g : datasets().HOLLMERE_GUILDS) {
      std::string n = text(member(g, "name"));
      if (guildIndex(app, n)) continue;
      if (n == wanted) {
        name = n;
        break;
      }
      if (name.empty()) name = n;
    }
    v["name"] = name;
  } else if (list == "jobs") {
    // A new job defaults to the first active guild and its rank. Failing that it uses the first
    // dataset guild with rank F, and it always starts with status "Taken".
    auto active = activeGuilds(S);
    const auto& listed = datasets().HOLLMERE_GUILDS;
    v["guild"] = !active.empty() ? text(member(*active.front(), "name"))
                                 : listed.empty() ? std::string() : text(member(listed.front(), "name"));
    v["rank"] = !active.empty() ? text(member(*active.front(), "rank")) : std::string("F");
    v["status"] = "Taken";
  }
  // The body was drawn from the plain template: draw it again from the filled one.
  auto it = app.editors.find(list);
  if (it != app.editors.end()) {
    EditorState keep = *app.EDIT;
    std::string body = it->second.body(app, keep.value) + "<div class=\"dialog-actions\">" + btn("Save changes", "editor-save", "", "primary") + "</div>";
    app.openDialog(std::string("Add ") + (list == "journal" ? "journal entry" : "record"), body);
    app.EDIT = std::move(keep);
  }
}

// Expects an open editor, since EDIT is dereferenced without a check. Journal entries are named by
// "title" and every other list by "name".
void save(App& app) {
  auto& ed = *app.EDIT;
  auto& v = ed.value.as_object();
  std::string name = text(v.if_contains(ed.list == "journal" ? "title" : "name"));
  if (trim(name).empty()) throw Refusal("Enter a name or title.");
  if (ed.list == "guilds") {
    std::string rank = text(v.if_contains("rank"));
    // An unknown rank is reset to F. A non-boolean active value is turned into a boolean by
    // truthiness.
    if (std::find(GUILD_RANKS.begin(), GUILD_RANKS.end(), rank) == GUILD_RANKS.end()) v["rank"] = "F";
    if (const Value* a = v.if_contains("active"); a && !a->is_bool()) v["active"] = truthy(*a);
  }
  // Every field a file check reads as text stays text.
  for (auto& kv : v)
    if (kv.key() != "active" && !kv.value().is_string()) kv.value() = text(kv.value());
  Value* list = member(app.store.S, ed.list);
  // A non-array value under the list key is refused, except for guilds and jobs. For those two
  // lists the value is replaced with a new array further down.
  if (list && !list->is_array() && ed.list != "guilds" && ed.list != "jobs") throw Refusal("That list is not part of this character.");
  size_t size = list && list->is_array() ? list->get_array().size() : 0;
  // An edit whose index is now past the end is refused, for instance after the entry was removed
  // elsewhere. A new entry is refused when the list is at its limit.
  if (ed.index && *ed.index >= size) throw Refusal("That entry no longer exists.");
  if (!ed.index && size >= listLimit(ed.list)) throw Refusal(fullText(ed.list));
  // remember is called before the record is changed, and the list is looked up again afterwards
  // rather than reusing the earlier pointer.
  app.store.remember();
  list = member(app.store.S, ed.list);
  if (!list || !list->is_array()) {
    app.store.S.as_object()[ed.list] = Array{};
    list = member(app.store.S, ed.list);
  }
  if (ed.index) list->get_array()[*ed.index] = ed.value;
  else list->get_array().push_back(ed.value);
  // After saving, the view shows the saved guild or job. A job with an empty id leaves no usable
  // selection, so the log falls back to its first job.
  if (ed.list == "guilds") view(app).guild = name;
  if (ed.list == "jobs") view(app).job = text(v.if_contains("id"));
  app.closeDialog();
  app.store.commit();
}

void travel(App& app, const Event& e) {
  // Only the six known travel keys are accepted, and anything else is ignored without recording an
  // undo step.
  std::string key = e.get("v13-travel");
  if (!isOneOf(key, {"lightSource", "bright", "dim", "pace", "marchingOrder", "route"})) return;
  app.store.remember();
  Value t = travelOf(R(app));
  if (key == "bright" || key == "dim") {
    auto n = textToNumber(e.value);
    // A bright or dim value that fails to parse or is not finite becomes 0. Others are clamped to
    // 0 through 1e6, so "-5" stores 0 and "40" stores 40.
    t.as_object()[key] = n && std::isfinite(*n) ? std::min(std::max(0.0, *n), 1e6) : 0.0;
  } else {
    // Text travel fields keep at most their first 2000 characters.
    t.as_object()[key] = e.value.substr(0, 2000);
  }
  // The whole travel object is rebuilt from travelOf and written back under "travel".
  app.store.S.as_object()["travel"] = std::move(t);
  app.store.commit();
}

void pinParty(App& app) {
  app.store.remember();
  Object& S = app.store.S.as_object();
  // A missing or non-object dashboard is replaced with the defaults, and a missing or non-array
  // pinned member with an empty array, before toggling.
  if (!S.contains("dashboard") || !S["dashboard"].is_object()) S["dashboard"] = dashboardDefaults();
  Object& dash = S["dashboard"].as_object();
  if (!dash.contains("pinned") || !dash["pinned"].is_array()) dash["pinned"] = Array{};
  Array& pinned = dash["pinned"].as_array();
  auto it = std::find_if(pinned.begin(), pinned.end(), [](const Value& x) { return str(&x) == "party-practical"; });
  // The pin is toggled. If absent it is appended; if present only the first matching entry is
  // erased.
  bool on = it == pinned.end();
  if (on) pinned.push_back("party-practical");
  else pinned.erase(it);
  app.store.commit(on ? "Party practicalities pinned to the table." : "Party practicalities unpinned from the table.");
}

}  // namespace

void registerChronicle(App& app) {
  registerChronicleImport();
  app.editors["guilds"] = EditorDef{"record", guildBody};
  app.editors["jobs"] = EditorDef{"record", jobBody};
  app.editors["journal"] = EditorDef{"journal entry", [](App&, const Value& entry) {
                                       return "<div class=\"form-grid\">" + input("Entry title", "title", entry) +
                                              input("Date / session", "date", entry) + textArea("Entry", "text", entry) + "</div>";
                                     }};
  app.editors["factions"] = plainRecord("relationship", "Relationship");
  app.editors["licences"] = plainRecord("issuer", "Issuer");
  app.editors["quests"] = plainRecord("status", "Status");
  app.createSteps.push_back([](App& a, const CreateChoice&) {
    // When a character is created, its guild list is seeded with startingGuilds for the platform
    // before the store is marked and the page redrawn.
    a.store.S.as_object()["guilds"] = startingGuilds(a.platform);
    a.store.mark();
    a.render();
  });

  app.dispatch.add({"chronicle-editor", Slot::Growth,
                    [](const Event& e, App& a) {
                      // Saves are taken here only when the open editor belongs to one of the
                      // chronicle lists, so other editors' saves are left to their own handlers.
                      return (e.action == "editor-save" && a.EDIT && chronicleList(a.EDIT->list)) ||
                             isOneOf(e.action, {"v13-pin-party"});
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v13-pin-party") pinParty(a);
                      else save(a);
                    },
                    "That action could not be completed."});
  app.dispatch.add({"chronicle", Slot::General,
                    [](const Event& e, App&) {
                      return isOneOf(e.action, {"add-record", "edit-record", "add-journal", "edit-journal", "gh-guild", "gh-job"});
                    },
                    [](App& a, const Event& e) {
                      const std::string& n = e.action;
                      if (n == "gh-guild") {
                        auto names = guildNames(R(a));
                        auto k = textToNumber(e.get("id"));
                        // The banner id must be a whole number from 0 up to one less than the
                        // number of guild names. Anything else, such as "1.5" or "-1", is ignored.
                        if (!k || *k < 0 || std::floor(*k) != *k || *k >= static_cast<double>(names.size())) return;
                        view(a).guild = names[static_cast<size_t>(*k)];
                        a.render();
                      } else if (n == "gh-job") {
                        // The stored job selection is capped at 500 characters. An id or name that
                        // matches no job falls back to the first job in the log.
                        view(a).job = e.get("id").substr(0, 500);
                        a.render();
                      } else if (n == "add-journal" || n == "edit-journal") {
                        if (n == "add-journal") openNew(a, "journal", e);
                        else a.editorAt("journal", e);
                      } else {
                        std::string list = e.get("list");
                        // Only the five record lists are accepted here, since the journal has its
                        // own add and edit actions.
                        if (!isOneOf(list, {"guilds", "jobs", "factions", "licences", "quests"})) return;
                        if (n == "add-record") openNew(a, list, e);
                        else a.editorAt(list, e);
                      }
                    },
                    "That action could not be completed."});
  // A travel field is stored when it changes, not on every keystroke.
  app.inputListeners.push_back([](App&, const Event& e) { return e.has("v13-travel"); });
  // Travel changes are handled here and reported as consumed. Any other change returns false so
  // further listeners can handle it.
  app.changeListeners.push_back([](App& a, const Event& e) {
    if (!e.has("v13-travel")) return false;
    travel(a, e);
    return true;
  });
}

}  // namespace hm
