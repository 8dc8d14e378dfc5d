// The printed character record: two pages built from the live record just before printing, so
// paper shows one clean record with no controls.
#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

namespace {

// Cuts a text to `limit` characters (whole UTF-8 characters), marking the cut.
struct Cutter {
  // Set once any call shortens a text and never reset; one Cutter serves both pages, so page two's
  // footer also reports a cut made on page one.
  bool cut = false;
  std::string operator()(std::string_view s, size_t limit) {
    // Counts characters by lead byte: below 0x80 one byte, below 0xE0 two, below 0xF0 three, else
    // four. For "héllo" with limit 3, h, the two-byte é and one l bring i to 4 of 6 bytes, so the
    // result is "hél…".
    size_t chars = 0, i = 0;
    while (i < s.size() && chars < limit) {
      unsigned char ch = static_cast<unsigned char>(s[i]);
      i += ch < 0x80 ? 1 : ch < 0xE0 ? 2 : ch < 0xF0 ? 3 : 4;
      ++chars;
    }
    // A text of `limit` characters or fewer comes back whole and unmarked; >= covers i stepping
    // past the end on a short multi-byte tail. Both paths escape, so callers pass raw text and
    // must not escape it first.
    if (i >= s.size()) return esc(s);
    cut = true;
    return esc(s.substr(0, i)) + "…";
  }
};

// Joins the class rows as "<label> <level>" with " / " between them, using the row key when no
// label is known; two rows give "<label> 3 / <label> 2".
std::string rowsText(const Ctx& c) {
  std::string out;
  for (const auto& r : c.rows()) {
    std::string label = classLabel(r.key);
    if (label.empty()) label = r.key;
    out += (out.empty() ? "" : " / ") + label + " " + std::to_string(r.level);
  }
  return out;
}

// Heading shared by both pages: the name, or a fixed placeholder when it is empty, then species,
// class rows and background, each capped and escaped by the Cutter.
std::string identityStrip(const Ctx& c, Cutter& cut) {
  std::string name(str(c.get("name")));
  return "<header class=\"print-identity\"><p class=\"kicker\">Hollmere · character record</p><h1>" +
         cut(name.empty() ? "Unnamed adventurer" : name, 70) + "</h1><p>" + cut(str(c.get("species")), 35) + " · " +
         cut(rowsText(c), 120) + "</p><p>" + cut(str(c.get("background")), 60) + "</p></header>";
}

// Title and body are inserted as given, so callers pass text that is already escaped or built
// markup.
std::string box(std::string_view title, std::string_view body) {
  return "<section class=\"print-box\"><h2>" + std::string(title) + "</h2>" + std::string(body) + "</section>";
}

std::string pageOne(App& app, const Ctx& c, const Snapshot& s, Cutter& cut) {
  std::string out = identityStrip(c, cut);
  std::string crests = "<div class=\"print-crests\">";
  for (auto a : ABILITIES)
    crests += "<div><strong>" + std::string(abilityName(a)) + "</strong><span>" + formatNumber(s.score(a)) + "</span><span>" +
              sign(s.mod(a)) + "</span></div>";
  crests += "</div>";
  std::string defence = "<p>Armour Class " + formatNumber(s.stat("ac")) + " · Initiative " + sign(s.stat("initiative")) +
                        " · Speed " + formatNumber(s.stat("speed")) + " ft · Proficiency " + sign(s.proficiencyBonus) +
                        " · Passive Perception " + formatNumber(s.stat("passivePerception"));
  if (s.casts) defence += " · Spell save DC " + formatNumber(s.stat("dc")) + " · Spell attack " + sign(s.stat("spellAttack"));
  out += crests + defence + "</p>";

  std::string dice;
  // One term per hit-dice pool: the remaining uses, "d", then the pool key past its first seven
  // characters, joined by " + "; with no pools the line reads "none".
  for (auto& p : hitDicePools(c))
    dice += (dice.empty() ? "" : " + ") + std::to_string(usesLeft(app.store.S, p)) + "d" + p.key.substr(7);
  // Current HP comes from the record, the maximum from the snapshot; a missing inspiration value
  // counts as false.
  out += box("Vitality", "<p>HP " + formatNumber(num(c.get("hp"))) + " of " + formatNumber(s.stat("hp")) + " · temporary HP " +
                             formatNumber(num(c.get("temp"))) + " · hit dice " + (dice.empty() ? "none" : dice) +
                             " · Heroic Inspiration " + (truthy(c.get("inspiration") ? *c.get("inspiration") : Value(false)) ? "yes" : "no") +
                             " · death saves " + formatNumber(num(c.get("ds"))) + " successes, " + formatNumber(num(c.get("df"))) +
                             " failures</p>");

  std::string rows;
  size_t n = 0;
  for (const auto& a : s.attacks) {
    // The increment happens before the test, so the ninth attack stops the loop and at most eight
    // rows are built.
    if (++n > 8) break;
    std::string range = "—";
    // The range comes from the record's attack entry with the same id; a later matching entry with
    // a range overrides an earlier one, and no match leaves the dash.
    if (const Value* list = c.get("attacks"); list && list->is_array())
      for (const auto& x : list->get_array())
        if (str(member(x, "id")) == a.id && !str(member(x, "range")).empty()) range = std::string(str(member(x, "range")));
    rows += "<tr><td>" + cut(a.name, 48) + "</td><td>" + sign(a.toHit) + "</td><td>" + esc(a.damage) + " " + esc(a.type) +
            "</td><td>" + cut(range, 18) + "</td></tr>";
  }
  std::string attacks = rows.empty() ? "<p>No attacks recorded.</p>"
                                     : "<table><thead><tr><th>Weapon / feature</th><th>To hit</th><th>Damage</th><th>Range</th>"
                                       "</tr></thead><tbody>" + rows + "</tbody></table>";
  // The count comes from the full snapshot list, not from the rows built.
  if (s.attacks.size() > 8)
    attacks += "<p class=\"small\">First 8 of " + std::to_string(s.attacks.size()) + " attacks. Remaining attacks stay in the digital sheet.</p>";
  out += box("Attacks", attacks);

  std::string skills, saves;
  for (const auto& sk : skillTable())
    skills += "<li>" + std::string(sk.name) + " " + sign(s.stat(std::string("skill:") + sk.name)) + "</li>";
  for (auto a : ABILITIES) saves += "<li>" + std::string(abilityName(a)) + " " + sign(s.stat(std::string("save:") + a)) + "</li>";
  out += "<div class=\"print-two\">" + box("Skills", "<ul>" + skills + "</ul>") + box("Saving throws", "<ul>" + saves + "</ul>") + "</div>";

  std::string pools;
  size_t count = 0;
  // count keeps rising past ten while nothing more is added, so the note below can tell that pools
  // were left out.
  auto addPool = [&](const std::string& name, int left, int max) {
    if (++count > 10) return;
    pools += "<li>" + cut(name, 50) + " " + std::to_string(left) + "/" + std::to_string(max) + "</li>";
  };
  for (auto& p : corePools(c)) addPool(p.name, usesLeft(app.store.S, p), p.max);
  if (const Value* res = c.get("resources"); res && res->is_array())
    for (const auto& r : res->get_array()) {
      // A custom resource becomes a temporary Pool keyed "resource:<id>" with its max clamped to
      // 0–100, so it goes through usesLeft the same way as the core pools.
      Pool p;
      p.key = "resource:" + text(member(r, "id"));
      p.max = static_cast<int>(clampNumber(num(member(r, "max")), 0, 100));
      addPool(text(member(r, "name")), usesLeft(app.store.S, p), p.max);
    }
  std::string resources = pools.empty() ? "<p>No limited resources.</p>" : "<ul>" + pools + "</ul>";
  if (count > 10) resources += "<p class=\"small\">First 10 pools; see digital sheet for remaining resources.</p>";
  out += box("Resources", resources);
  return "<section class=\"print-page\">" + out +
         "<footer>I · Table record · Conditional damage is resolved by the player</footer></section>";
}

std::string pageTwo(const Ctx& c, const Snapshot& s, Cutter& cut) {
  std::string out = identityStrip(c, cut);
  out += box("Identity", "<p>Alignment " + cut(str(c.get("rules.alignment")), 35) + " · age " + cut(str(c.get("age")), 20) +
                             " · origin " + cut(str(c.get("origin")), 70) + "</p>");
  std::string sources;
  for (auto a : ABILITIES) {
    // entered is the record's own value, total the snapshot's score; the increase appears only
    // when they differ, so entered 15 and total 17 gives "entered 15, increases +2, total 17".
    double entered = num(c.get(std::string("abilities.") + a));
    double total = s.score(a);
    sources += "<li>" + std::string(abilityName(a)) + ": entered " + formatNumber(entered) +
               (total != entered ? ", increases " + sign(total - entered) : std::string()) + ", total " + formatNumber(total) + "</li>";
  }
  out += box("Ability sources", "<ul>" + sources + "</ul>");
  out += box("Proficiencies", "<p>" + cut(str(c.get("proficiencies")), 500) + "</p>") +
         box("Languages", "<p>" + cut(str(c.get("languages")), 250) + "</p>");
  // What a player reaches for at the table besides the numbers: spells and features.
  std::string spells;
  for (auto& e : knownCoreSpells(c)) {
    // Cantrips are always listed; a spell of level 1 or higher only when it is prepared or
    // granted.
    if (!e.prepared && !e.granted && e.level > 0) continue;
    spells += (spells.empty() ? "" : " · ") + esc(e.name) + (e.level == 0 ? " (cantrip)" : " (" + std::to_string(e.level) + ")");
  }
  if (!spells.empty()) out += box("Spells", "<p>" + spells + "</p>");
  std::string features;
  // The record's feats come first, then each class row adds the 2024 class-table features whose
  // level (1 when absent) is at or below the row's level; a class absent from the table adds
  // nothing.
  if (const Value* feats = c.get("rules.feats"); feats && feats->is_array())
    for (const auto& f : feats->get_array()) features += (features.empty() ? "" : " · ") + esc(text(f));
  const Value* classes = member(c.D.CORE2024, "classes");
  for (const auto& r : c.rows()) {
    const Value* entry = classes ? member(*classes, r.key) : nullptr;
    const Value* list = entry ? member(*entry, "features") : nullptr;
    if (!list || !list->is_array()) continue;
    for (const auto& f : list->get_array())
      if (num(member(f, "level"), 1) <= r.level) features += (features.empty() ? "" : " · ") + esc(text(member(f, "name")));
  }
  if (!features.empty()) out += box("Features and feats", "<p>" + features + "</p>");
  for (auto [key, label] : {std::pair{"appearance", "Appearance"}, std::pair{"personality", "Traits"}, std::pair{"ideals", "Ideals"},
                            std::pair{"bonds", "Bonds"}, std::pair{"flaws", "Flaws"}})
    if (!str(c.get(key)).empty()) out += box(label, "<p>" + cut(str(c.get(key)), 250) + "</p>");
  if (!str(c.get("backstory")).empty()) out += box("Backstory", "<p>" + cut(str(c.get("backstory")), 1400) + "</p>");
  std::string items;
  // Names are joined unescaped because cut escapes the whole list at the end; quantity defaults to
  // 1 and equipped items are marked.
  if (const Value* inv = c.get("inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array())
      items += (items.empty() ? "" : " · ") + text(member(x, "name")) + " × " + formatNumber(num(member(x, "qty"), 1)) +
               (truthy(member(x, "equipped") ? *member(x, "equipped") : Value(false)) ? " (equipped)" : "");
  out += box("Equipment", "<p>" + cut(items, 1000) + "</p>");
  // cut.cut is read here, after every cut on both pages has run.
  return "<section class=\"print-page\">" + out + "<footer>II · Personal record" +
         (cut.cut ? " · Long entries abbreviated for this print summary; full text remains in your JSON." : "") +
         "</footer></section>";
}

}  // namespace

// pageOne must run before pageTwo: they share the Cutter, and page two's footer states whether any
// text on either page was shortened.
std::string printRecord(App& app) {
  const Ctx& c = app.ctx();
  const Snapshot& s = app.snapshot();
  Cutter cut;
  std::string one = pageOne(app, c, s, cut);
  std::string two = pageTwo(c, s, cut);
  return one + two;
}

void registerPrint(App& app) {
  // Answers only the "v10-print" action with a print effect carrying both pages; "open" is true
  // when the event has no "prepare" value. The last string is the error text paired with this
  // handler.
  app.dispatch.add({"print", Slot::Growth, [](const Event& e, App&) { return e.action == "v10-print"; },
                    [](App& a, const Event& e) {
                      a.fx.add({{"op", "print"}, {"html", printRecord(a)}, {"open", e.get("prepare").empty()}});
                    },
                    "The character record could not be prepared for printing."});
}

}  // namespace hm
