// "At the table": the page kept open during a game. The numbers a player is asked for, hit points
// and the turn, attacks, what is switched on, limited uses and slots, companions and situational
// reminders, in three columns; every change goes through the same actions as the other pages.
#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/ui/panels/artificer.hpp"
#include "sheet/ui/class_actions.hpp"
#include "sheet/ui/panels/companions.hpp"
#include "sheet/rules/reminders.hpp"
#include "sheet/rules/custom_features.hpp"
#include "sheet/ui/panels/custom_subclass.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/ui/gunslinger.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/ui/casting.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/rules/guilds.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/cards.hpp"
#include "sheet/ui/pages/loadout.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"
#include "sheet/ui/vitality.hpp"

namespace hm {

namespace {


// The label is markup (a glossary term may stand in it).
std::string plaque(const Snapshot& s, std::string_view key, std::string_view labelHtml, std::string_view suffix = "") {
  // statText formats the stat under this key, the suffix (" ft" for speed) is added after it, and
  // statButton wraps the result using the same key.
  std::string k(key);
  return "<div class=\"plaque\"><span class=\"stat-label\">" + std::string(labelHtml) + "</span>" +
         statButton(k, statText(k, s.stat(k)) + std::string(suffix)) + "</div>";
}

std::string statRail(const Snapshot& s) {
  // The rail always shows these five plaques in this order; the two spell plaques are added only
  // when the snapshot says the character casts.
  std::string out = "<div class=\"stat-rail\">" + plaque(s, "ac", "Armour Class") + plaque(s, "initiative", "Initiative") +
                    plaque(s, "speed", "Speed", " ft") + plaque(s, "proficiency", term("proficiency bonus", "Proficiency")) +
                    plaque(s, "passivePerception", "Passive Perception");
  if (s.casts) out += plaque(s, "dc", term("dc", "Spell save DC")) + plaque(s, "spellAttack", "Spell attack");
  out += "</div>";
  // Of all the snapshot's warnings, only those containing "hield" are printed under the rail.
  // Matching from the second letter catches the word whether its first letter is capital or small.
  for (const auto& w : s.warnings)
    if (w.find("hield") != std::string::npos) out += "<p class=\"small warn\">" + esc(w) + "</p>";
  return out;
}

// ---- the ability wheel ----

// The selected ability: the last one chosen for this character, else its highest score.
std::string wheelAbility(App& app, const Snapshot& s) {
  // The stored choice counts only if it was made for the character now loaded and is still an
  // ability key; otherwise the highest score wins. The comparison is strict, so on a tie the
  // earlier ability stays, starting from str: with every score at 10 the result is str.
  std::string id(str(app.store.get("id")));
  if (app.wheel.forId == id && isAbilityKey(app.wheel.ability)) return app.wheel.ability;
  std::string best = "str";
  for (auto a : ABILITIES)
    if (s.score(a) > s.score(best)) best = a;
  return best;
}

// Rank 2 or more reads Expertise, rank 1 reads Trained, and anything else gives no word.
std::string trainingWord(int rank) { return rank >= 2 ? "Expertise" : rank == 1 ? "Trained" : ""; }

std::string abilityDetail(const Ctx& c, const Snapshot& s, const std::string& a) {
  std::string out = "<div class=\"ability-detail\"><h3>" + esc(abilityName(a)) + " <span class=\"small\">" +
                    formatNumber(s.score(a)) + "</span></h3>";
  // save is null when the snapshot lacks the stat; the row then reads Not trained, while s.stat
  // still supplies the bonus shown on the button.
  const Stat* save = s.find("save:" + a);
  // Constitution gets the plural heading because a second row, the concentration save, follows it.
  out += "<p class=\"kicker\">" + std::string(a == "con" ? "Saving throws" : "Saving throw") + "</p><ul class=\"check-rows\">";
  out += "<li><span>" + esc(abilityName(a)) + " save</span>" + statButton("save:" + a, sign(s.stat("save:" + a)), "num") +
         "<span class=\"small\">" + (save && save->rank ? "Trained" : "Not trained") + "</span></li>";
  if (a == "con") {
    // concentrationLine receives the Constitution save bonus; if it returns nothing, the row says
    // the two saves are the same.
    std::string line = concentrationLine(c, s.stat("save:con"));
    out += "<li><span>Concentration save</span><span class=\"small\">" +
           esc(line.empty() ? std::string("same as the Constitution save") : line) + "</span></li>";
  }
  out += "</ul><p class=\"kicker\">Skill checks</p>";
  struct Row {
    std::string name;
    double bonus;
    int rank;
  };
  std::vector<Row> rows;
  // Gathers this ability's skills from the skill table; a skill missing from the snapshot shows +0
  // and no training.
  for (const auto& sk : skillTable()) {
    if (a != sk.ability) continue;
    const Stat* st = s.find(std::string("skill:") + sk.name);
    rows.push_back({sk.name, st ? st->value : 0, st ? st->rank : 0});
  }
  // Highest bonus first, with the name as tie-break: Stealth +7 comes before Acrobatics +3 and
  // Sleight of Hand +3, and those two sort by name.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) {
    return x.bonus != y.bonus ? x.bonus > y.bonus : x.name < y.name;
  });
  // An ability with no skill in the table gets a line of text instead of an empty list.
  if (rows.empty()) out += "<p class=\"small\">No skill uses this ability.</p>";
  else {
    out += "<ul class=\"check-rows\">";
    for (const auto& r : rows)
      out += "<li><span>" + esc(r.name) + "</span>" + statButton("skill:" + r.name, sign(r.bonus), "num") +
             "<span class=\"small\">" + trainingWord(r.rank) + "</span></li>";
    out += "</ul>";
  }
  // This link fires gh-skills, which registerTable routes to skillsDialog.
  return out + btn("All skills and saving throws", "gh-skills", "", "link") + "</div>";
}

std::string abilityWheel(App& app, const Ctx& c, const Snapshot& s) {
  std::string selected = wheelAbility(app, s);
  // The selected ability's index in ABILITIES gives the medallion position the hand must point at.
  int at = static_cast<int>(std::find(std::begin(ABILITIES), std::end(ABILITIES), selected) - std::begin(ABILITIES));
  // The hand only turns forward: its angle keeps growing by the steps from the last medallion.
  std::string id(str(app.store.get("id")));
  // A new character puts the hand straight on its medallion; for the same character the step count
  // only grows, so the angle never decreases. Example: steps is 7 (position 1) and position 4 is
  // picked. (4 - 7 % 6 + 6) % 6 = 3, so steps becomes 10 and the angle 600deg, a half turn
  // forward. Picking position 0 next adds (0 - 4 + 6) % 6 = 2.
  if (app.wheel.turnsFor != id) {
    app.wheel.turnsFor = id;
    app.wheel.steps = at;
  } else {
    app.wheel.steps += ((at - app.wheel.steps % 6) + 6) % 6;
  }
  std::string concentration(str(c.get("concentration")));
  // portraitOnPage gives 0 when there is no portrait, and a silhouette with an Add portrait hint
  // is drawn instead.
  std::uint64_t pic = app.store.portraitOnPage();
  std::string portrait = pic ? "<img class=\"portrait\" alt=\"Portrait\"" + attr("data-portrait", std::to_string(pic)) + ">"
                             : std::string("<span class=\"silhouette\" aria-hidden=\"true\"></span><span class=\"small\">Add portrait</span>");
  // A non-empty concentration value adds the concentrating class to the wheel and a line naming
  // the spell below it.
  std::string out = "<div class=\"wheel" + std::string(concentration.empty() ? "" : " concentrating") + "\"" +
                    attr("style", "--wheel-turn:" + std::to_string(app.wheel.steps * 60) + "deg") + ">" +
                    "<button type=\"button\" class=\"wheel-portrait\" data-action=\"portrait\">" +
                    portrait + "</button><span class=\"wheel-hand\" aria-hidden=\"true\"></span>";
  // Medallions are numbered m0 upward in ABILITIES order, the same positions the step count
  // counts; only the selected one has aria-pressed set to true.
  int i = 0;
  for (auto a : ABILITIES) {
    std::string key = a;
    out += "<button type=\"button\" class=\"medallion m" + std::to_string(i++) + "\" data-action=\"gh-ability\"" +
           attr("data-key", key) + (key == selected ? " aria-pressed=\"true\"" : " aria-pressed=\"false\"") +
           "><abbr" + attr("title", abilityName(key)) + ">" + upper(key) + "</abbr> <strong>" + sign(s.mod(key)) +
           "</strong> <span>" + formatNumber(s.score(key)) + "</span><span class=\"sr-only\"> " + esc(abilityName(key)) +
           " score, modifier first</span></button>";
  }
  out += "</div>";
  if (!concentration.empty()) out += "<p class=\"small halo-line\">Concentrating: " + esc(concentration) + "</p>";
  return panel("The adventurer", out + abilityDetail(c, s, selected));
}

// ---- situational reminders ----

std::vector<Reminder> situational(const Ctx& c) {
  // Feature reminders come first; custom effects placed on reminders follow in record order.
  std::vector<Reminder> out = featureReminders(c);
  if (const Value* effects = c.get("effects"); effects && effects->is_array())
    for (const auto& e : effects->get_array()) {
      if (effectPlace(e) != "reminders") continue;
      // A custom effect with no source is credited to Custom.
      std::string name(str(member(e, "name"))), source(str(member(e, "source"), "Custom"));
      std::string body(str(member(e, "text")));
      // An effect is skipped when a reminder with the same name and source is already listed,
      // whether a feature reminder or an earlier custom one. The check uses the raw name, before
      // the Custom feature default is applied.
      if (std::any_of(out.begin(), out.end(), [&](const Reminder& o) { return o.name == name && o.source == source; })) continue;
      // leadText shortens the body to 320; an empty body gets a prompt to edit the feature
      // instead.
      out.push_back({name.empty() ? "Custom feature" : name, source,
                     body.empty() ? "No description yet. Use Edit to add one." : leadText(body, 320), ""});
    }
  return out;
}

std::string situationalPanel(App& app, const Ctx& c) {
  auto rows = situational(c);
  std::string body;
  if (rows.empty()) {
    body = "<p class=\"small\">Nothing situational yet. Passive features that depend on the moment appear here, and so "
           "does any custom feature or species trait you place here.</p>";
  } else {
    body = "<ul class=\"reminders\">";
    for (const auto& r : rows)
      body += "<li><strong>" + esc(r.name) + "</strong> <span class=\"small\">" + esc(r.source) + "</span>" +
              (r.value.empty() ? "" : "<span class=\"value\">" + esc(r.value) + "</span>") + "<p>" + esc(r.text) + "</p></li>";
    body += "</ul><p class=\"small\">Short reminders written for this tool. Check the book for the full wording.</p>";
  }
  // The heading shows the number of reminders, or None when there are none.
  return panel("Situational features <span class=\"small\">" + (rows.empty() ? std::string("None") : std::to_string(rows.size())) + "</span>", body);
}

// ---- magic and reserves ----

std::string classRowBlocks(App& app, const Ctx& c, bool actions) {
  // Serves two columns. With actions true, each class row gives its action panel, its subclass
  // effects and, for a gunslinger row, its actions panel. With actions false, each row gives its
  // pool cards, and rows that classPools reports empty are skipped. Rows that produce no markup
  // are dropped. Each block kept is wrapped in a section carrying the row id in data-mc.
  std::string out;
  for (const auto& r : c.rows()) {
    std::string part = actions ? coreActionPanel(app, c, r) : rowPoolCards(app, c, r, true);
    if (actions) {
      part += subclassEffectsPanel(c, r);
      if (r.key == "gunslinger") part += gunslingerActionsPanel(app, c, false);
    }
    if (!actions && classPools(c, r).empty()) continue;
    if (part.empty()) continue;
    out += "<section class=\"class-scope\"" + attr("data-mc", r.id) + ">" +
           (c.rows().size() > 1 && !actions ? "<p class=\"kicker\">" + esc(classLabel(r.key)) + "</p>" : "") + part +
           "</section>";
  }
  return out;
}

// The player's own features placed with the ones pressed, spent or switched on.
std::string customFeatureRows(const Ctx& c) {
  const Value* fx = c.get("effects");
  if (!fx || !fx->is_array()) return "";
  std::string out;
  const auto& list = fx->get_array();
  // i counts over the whole effects array, not only the main ones, so the toggle and move buttons
  // name the entry's real position in the list.
  for (size_t i = 0; i < list.size(); ++i) {
    const Value& f = list[i];
    if (effectPlace(f) != "main") continue;
    std::string name(str(member(f, "name")));
    // A missing active member counts as off.
    bool on = truthy(member(f, "active") ? *member(f, "active") : Value(false));
    std::string facts;
    // Cost, when and duration are joined with " · " in that order, and empty ones are skipped.
    for (auto k : {"cost", "when", "duration"})
      if (!str(member(f, k)).empty()) facts += (facts.empty() ? "" : " · ") + std::string(str(member(f, k)));
    std::string bonuses;
    // Only non-zero bonuses are listed. With the feature on they are labelled Applied; with it
    // off, When on.
    if (const Value* b = member(f, "bonuses"); b && b->is_object())
      for (const auto& kv : b->get_object())
        if (num(kv.value()) != 0) bonuses += (bonuses.empty() ? "" : " · ") + bonusLabel(kv.key()) + " " + sign(num(kv.value()));
    std::string idx = std::to_string(i);
    out += "<div class=\"class-row custom-feature\"><div><strong>" + esc(name.empty() ? "Custom feature" : name) +
           "</strong><p class=\"small\">" + esc(facts) +
           (bonuses.empty() ? "" : std::string(facts.empty() ? "" : " · ") + (on ? "Applied: " : "When on: ") + esc(bonuses)) +
           "</p></div><div class=\"card-actions\">" +
           btn(on ? "End" : "Turn on", "gh-effect-toggle", attr("data-id", idx).substr(1), "small") +
           btn("Move", "gh-effect-move", attr("data-id", idx).substr(1), "small ghost") + "</div></div>";
  }
  return out;
}

// The guild row: the first active membership, the place and the jobs in hand.
std::string guildRow(App& app) {
  const Value& R = app.store.S;
  auto active = activeGuilds(R);
  // The rank comes from the first active membership; it shows a dash when there is none or when
  // that membership has no rank.
  std::string rank = active.empty() ? "–" : std::string(str(member(*active.front(), "rank"), "–"));
  int jobs = jobsInHand(R);
  std::string location(str(member(R, "location")));
  // The job text depends on the count. None gives No job in hand, two or more give the count.
  // Exactly one gives the name of the first job whose status is open or taken, case ignored. If no
  // such job is found, it reads 1 job in hand.
  std::string job = jobs == 0 ? "No job in hand" : jobs == 1 ? std::string() : std::to_string(jobs) + " jobs in hand";
  if (jobs == 1)
    for (const auto& j : jobList(R)) {
      std::string st = lower(jobStatus(j));
      if (st == "open" || st == "taken") {
        job = "Job in hand: " + std::string(str(member(j, "name")));
        break;
      }
    }
  if (job.empty()) job = "1 job in hand";
  // The active count shown is capped at 3, to fit the "of 3" wording; an empty location shows
  // Hollmere.
  size_t lit = std::min<size_t>(active.size(), 3);
  return "<div class=\"guild-row\"><span class=\"rank-flag\">" + esc(rank) + "</span><div><strong>" +
         esc(active.empty() ? std::string("No active membership") : guildLine(R)) + "</strong><p class=\"small\">" +
         esc(location.empty() ? std::string("Hollmere") : location) + " · " + esc(job) + " · " + std::to_string(lit) +
         " of 3 active memberships</p></div>" + btn("Open guild chronicle", "tab", "data-tab=\"journal\"", "ghost") + "</div>";
}

std::string slotsPanel(App& app, const Ctx& c) {
  std::string body;
  // One crystal row per core slot level, then one for pact slots if there are any; with no slots
  // of either kind, no panel is drawn.
  for (auto& s : coreSlots(c)) body += slotCrystals(app.store.S, s.key, s.max, "Level " + std::to_string(s.level));
  if (auto pact = pactSlots(c)) body += slotCrystals(app.store.S, pact->key, pact->max, "Pact magic, level " + std::to_string(pact->level));
  return body.empty() ? "" : panel("Spell slots", body, btn("Spellbook", "tab", "data-tab=\"magic\"", "ghost"));
}

std::string reservesColumn(App& app, const Ctx& c) {
  // The column runs in this order: spell slots, class pools, shared resources, then the companion
  // seat.
  std::string out = slotsPanel(app, c);
  std::string pools = classRowBlocks(app, c, false);
  if (!pools.empty()) out += panel("Class resources", pools);
  out += sharedResourcesPanel(app, false, true);
  out += "<div class=\"companion-seat\">" + companionSeat(app) + "</div>";
  return out;
}

std::string footer(App& app) {
  std::string out = "<div class=\"table-footer\">" + btn("End of encounter", "v7-clear-conditions") +
                    btn("+ Add section", "v8-section-new", "", "ghost") + btn("Source audit", "v10-source-audit", "", "ghost") +
                    btn("Reset layout", "v8-layout-reset", "", "ghost");
  // The tour button shows until dashboard.tourDone is truthy; a missing value counts as false.
  if (!truthy(app.store.get("dashboard.tourDone") ? *app.store.get("dashboard.tourDone") : Value(false)))
    out += btn("Quick tour", "v8-tour", "", "ghost");
  return out + btn("Print character record", "v10-print", "", "ghost") + "</div>";
}

// ---- ready spells ----

bool readyToCast(const SpellEntry& e) { return e.granted || e.prepared || e.level == 0; }

// The prepared spells and cantrips grouped by level, cantrips first, each with its Cast button.
std::string readySpellsBody(const std::vector<SpellEntry>& spells) {
  // Only granted, prepared or cantrip entries are kept, sorted by level and then by name with case
  // ignored.
  std::vector<const SpellEntry*> ready;
  for (const auto& e : spells)
    if (readyToCast(e)) ready.push_back(&e);
  std::stable_sort(ready.begin(), ready.end(), [](const SpellEntry* a, const SpellEntry* b) {
    return a->level != b->level ? a->level < b->level : lower(a->name) < lower(b->name);
  });
  if (ready.empty()) return "<p class=\"small\">No spells prepared yet. Prepare some in the Spellbook.</p>";
  std::string out = "<div class=\"ready-spells\">";
  // Walks runs of equal level: end stops at the first different level, and the inner loop moves i
  // up to it. Levels 0, 0, 1, 3 give Cantrips with 2 entries, Level 1 with 1 and Level 3 with 1.
  for (size_t i = 0; i < ready.size();) {
    int level = ready[i]->level;
    size_t end = i;
    while (end < ready.size() && ready[end]->level == level) ++end;
    out += "<section class=\"ready-level\"><h3 class=\"kicker\">" + (level == 0 ? std::string("Cantrips") : "Level " + std::to_string(level)) +
           " <span class=\"small\">" + std::to_string(end - i) + "</span></h3><ul class=\"ready-rows\">";
    for (; i < end; ++i) {
      const SpellEntry& e = *ready[i];
      const Value& sp = e.spell();
      std::string tags;
      auto tag = [&](const std::string& t) { tags += "<span class=\"tag\">" + esc(t) + "</span>"; };
      // A granted spell's source is tagged up to its first ':', '·' or '(', then cut to 60
      // characters.
      if (e.granted && !e.source.empty()) tag(e.source.substr(0, e.source.find_first_of(":·(")).substr(0, 60));
      if (e.custom) tag("Custom");
      if (truthy(member(sp, "concentration"))) tag("Concentration");
      if (truthy(member(sp, "ritual"))) tag("Ritual");
      std::string cast;
      // Custom spells are cast by their custom index. Core spells with data are cast by id and
      // source, inside a class-scope span naming the owner row, or primary when the owner is
      // empty. An entry with neither gets no Cast button.
      if (e.custom) cast = btn("Cast", "gh-custom-cast", attr("data-i", std::to_string(e.customIndex)).substr(1), "small");
      else if (e.data)
        cast = "<span class=\"class-scope\"" + attr("data-mc", e.owner.empty() ? "primary" : e.owner) + ">" +
               btn("Cast", "core-cast", (attr("data-id", e.id) + attr("data-source", e.source)).substr(1), "small") + "</span>";
      // The spell's name is a link that fires gh-ready-read with spellKey.
      out += "<li class=\"ready-row\">" + btn(esc(e.name), "gh-ready-read", attr("data-key", spellKey(e)).substr(1), "link") + tags +
             cast + "</li>";
    }
    out += "</ul></section>";
  }
  return out + "</div>";
}

void readySpellsCard(App& app, std::vector<Card>& cards) {
  const Ctx& c = app.ctx();
  std::vector<SpellEntry> spells = knownCoreSpells(c);
  // Notes whether any class spells are known before custom ones are added.
  bool classSpells = !spells.empty();
  for (auto& e : customSpellEntries(c)) spells.push_back(std::move(e));
  if (spells.empty()) return;
  // The dashboard's hidden list can suppress the card only when every spell is custom. When class
  // spells are known, the card is always added, even if none is ready and it only shows the hint
  // to prepare some.
  if (!classSpells)
    if (const Value* hidden = app.store.get("dashboard.hidden"); hidden && hidden->is_array())
      for (const auto& h : hidden->get_array())
        if (h.is_string() && h.get_string() == "ready-spells") return;
  cards.push_back(Card{"ready-spells", "Ready spells", readySpellsBody(spells), "", -1});
}


void skillsDialog(App& app) {
  // Lists every saving throw in ABILITIES order and every skill in table order with its ability,
  // without the sorting used in the single-ability detail.
  const Snapshot& s = app.snapshot();
  std::string body = "<div class=\"two-lists\"><div><h3>Saving throws</h3><ul class=\"check-rows\">";
  for (auto a : ABILITIES) {
    std::string k = std::string("save:") + a;
    const Stat* st = s.find(k);
    body += "<li><span>" + esc(abilityName(a)) + "</span>" + statButton(k, sign(s.stat(k)), "num") + "<span class=\"small\">" +
            (st && st->rank ? "Trained" : "") + "</span></li>";
  }
  body += "</ul></div><div><h3>Skills</h3><ul class=\"check-rows\">";
  for (const auto& sk : skillTable()) {
    std::string k = std::string("skill:") + sk.name;
    const Stat* st = s.find(k);
    body += "<li><span>" + esc(sk.name) + " <span class=\"small\">" + upper(sk.ability) + "</span></span>" +
            statButton(k, sign(s.stat(k)), "num") + "<span class=\"small\">" + trainingWord(st ? st->rank : 0) + "</span></li>";
  }
  app.openDialog("Skills and saving throws", body + "</ul></div></div>");
}

}  // namespace

// fraction is current over maximum hit points, held within 0 to 1, and is 0 when the maximum is
// not positive: 15 of 20 gives 0.75 and 25 of 20 gives 1. A negative temp reads as 0, and a
// missing used object as an empty one.
Value pulseSnapshot(App& app) {
  const Value& R = app.store.S;
  const Snapshot& s = app.snapshot();
  double hp = num(member(R, "hp")), max = s.stat("hp");
  Array attuned;
  if (const Value* inv = member(R, "inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array())
      if (truthy(member(x, "attuned"))) attuned.emplace_back(text(member(x, "id")));
  int done = 0;
  // Counts jobs whose status is completed, case ignored.
  for (const auto& j : jobList(R))
    if (lower(jobStatus(j)) == "completed") ++done;
  const Value* used = member(R, "used");
  return Object{{"ac", s.stat("ac")},
                {"hp", hp},
                {"fraction", max > 0 ? std::clamp(hp / max, 0.0, 1.0) : 0.0},
                {"temp", std::max(0.0, num(member(R, "temp")))},
                {"used", used && used->is_object() ? *used : Value(Object{})},
                {"attuned", std::move(attuned)},
                {"selection", loadoutView(app).selected},
                {"boon", boonHeld(R)},
                {"jobsDone", done}};
}

void registerTable(App& app) {
  // The static initializer runs once per program, so registering several Apps still adds the
  // ready-spells provider only once.
  static const bool once = (cardProviders().push_back(readySpellsCard), true);
  (void)once;
  app.dispatch.add({"table", Slot::Pages,
                    [](const Event& e, App&) { return e.action == "gh-ability" || e.action == "gh-skills"; },
                    [](App& a, const Event& e) {
                      // gh-skills opens the dialog. gh-ability stores the pressed key with the
                      // current character id, which wheelAbility checks, and then re-renders. Keys
                      // that are not ability keys are ignored.
                      if (e.action == "gh-skills") return skillsDialog(a);
                      std::string key = e.get("key");
                      if (!isAbilityKey(key)) return;
                      a.wheel.ability = key;
                      a.wheel.forId = std::string(str(a.store.get("id")));
                      a.render();
                    },
                    "That action could not be completed."});
}

std::string renderPlay(App& app) {
  const Snapshot& s = app.snapshot();
  const Ctx& c = app.ctx();
  std::string session = "<button type=\"button\" class=\"ghost session-toggle\" data-action=\"gh-session\">"
                        "<span class=\"when-standard\">Session mode</span><span class=\"when-compact\">Leave session mode</span></button>";
  // Features and stances joins the class action blocks, the Replicate Magic Item row and the
  // custom features placed on main; when all are empty the panel is left out.
  std::string stances = classRowBlocks(app, c, true) + replicateMagicItemRow(c) + customFeatureRows(c);
  std::string col1 = abilityWheel(app, c, s) + situationalPanel(app, c);
  std::string col2 = vitalityPanel(app, {}, true) + (stances.empty() ? "" : panel("Features and stances", stances)) + attacksPanel(app);
  std::string col3 = reservesColumn(app, c);
  // Three columns: the wheel and reminders; vitality, stances and attacks; then reserves.
  std::string out = identityHeader(app, session) + statRail(s) + "<div class=\"play-grid\"><div class=\"play-col\">" + col1 +
                    "</div><div class=\"play-col\">" + col2 + "</div><div class=\"play-col\">" + col3 + "</div></div>";
  std::string cards;
  // Every table card callback runs, and their wrapper appears only if at least one produces
  // markup; the guild row and footer always close the page.
  for (auto& card : app.tableCards) cards += card(app);
  if (!cards.empty()) out += "<div class=\"table-cards\">" + cards + "</div>";
  return out + guildRow(app) + footer(app);
}

}  // namespace hm
