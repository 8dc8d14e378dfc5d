// The spell sections of a class row on the Class page: the row's spell cards with their numbers,
// the slot recovery buttons, the catalogue to choose from, and the player's own spells.
#include <cmath>
#include <set>

#include "sheet/app/app.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/casting.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

std::string spellCard(const Ctx& c, const Registry& reg, const SpellEntry& e) {
  // DC, attack and damage notes come from spellEntryStats with the shared Registry. A granted
  // spell says always prepared, a levelled spell that is not prepared says not prepared, and a
  // cantrip says neither.
  SpellStats st = spellEntryStats(c, reg, e);
  std::string ids = attr("data-id", e.id) + attr("data-source", e.source);
  std::string out = "<article class=\"spell-card\"><header><span class=\"small\">" + esc(spellLevelSchool(e)) + " · " +
                    esc(e.source) + "</span><strong>" + esc(e.name) + "</strong></header>";
  if (!e.problem.empty()) out += "<p class=\"warning small\">" + esc(e.problem) + "</p>";
  out += "<p class=\"small\">" + esc(castingAbilityLabel(e.ability)) + " · DC " + formatNumber(st.dc) + " · attack " + sign(st.attack) +
         (e.granted ? " · always prepared" : e.level > 0 && !e.prepared ? " · not prepared" : "") + "</p>";
  for (auto& d : st.damageBonuses) out += "<p class=\"small\">" + esc(d) + "</p>";
  std::string buttons;
  if (e.data) buttons += btn("Cast", "core-cast", ids.substr(1), "small");
  // Attack roll appears only for spells with data whose text mentions a spell attack.
  if (e.data && mentionsSpellAttack(e.spell())) buttons += btn("Attack roll", "core-spell-attack", ids.substr(1), "small ghost");
  // Granted spells can't be prepared or removed here; cantrips can be removed but have no Prepare
  // toggle.
  if (!e.granted) {
    if (e.level > 0) buttons += btn(e.prepared ? "Unprepare" : "Prepare", "core-prepare", attr("data-id", e.id).substr(1), "small ghost");
    buttons += btn("Remove", "core-spell-delete", attr("data-id", e.id).substr(1), "small danger");
  }
  if (e.data) buttons += btn("Original rules", "core-spell-read", attr("data-id", e.id).substr(1), "small ghost");
  return out + "<div class=\"card-actions\">" + buttons + "</div></article>";
}

std::string catalogue(App& app, const Ctx& c, const ClassRow& r) {
  // Search, level and my-list settings are kept per class row id, so each row's catalogue keeps
  // its own filter.
  auto& cv = spellView(app).catalogue[r.id];
  std::string out = "<div class=\"form-grid\"><label class=\"field\"><span>Search spells</span><input type=\"search\"" +
                    attr("data-spell-cat", "search") + attr("value", cv.search) +
                    " placeholder=\"Name or school\"></label><label class=\"field\"><span>Level</span><select" +
                    attr("data-spell-cat", "level") + ">";
  Options levels{{"", "All levels"}, {"0", "Cantrip"}};
  for (int l = 1; l <= 9; ++l) levels.emplace_back(std::to_string(l), "Level " + std::to_string(l));
  for (auto& [v, l] : levels) out += "<option" + attr("value", v) + (v == cv.level ? " selected" : "") + ">" + esc(l) + "</option>";
  out += "</select></label><label class=\"check\"><input type=\"checkbox\"" + attr("data-spell-cat", "mine") +
         (cv.mine ? " checked" : "") + "><span>My class list</span></label></div>";
  std::set<std::string> chosen;
  // Chosen spells come from the row's spellSelection, whose entries are either plain id strings or
  // objects with an id.
  if (const Value* sel = c.rule(r, "spellSelection"); sel && sel->is_array())
    for (const auto& s : sel->get_array()) chosen.insert(s.is_string() ? std::string(s.get_string()) : text(member(s, "id")));
  std::string q = lower(cv.search);
  Value levelValue(cv.level);
  // An empty level means all levels; any other value is turned into a level by spellLevelOf.
  auto wantLevel = cv.level.empty() ? std::optional<int>() : spellLevelOf(&levelValue);
  int found = 0;
  std::string rows;
  for (const auto& s : c.D.spells()) {
    if (!s.is_object()) continue;
    // Search ignores case and matches either the name or the school.
    if (!q.empty() && lower(text(member(s, "name"))).find(q) == std::string::npos &&
        lower(text(member(s, "school"))).find(q) == std::string::npos)
      continue;
    if (wantLevel && num(member(s, "level")) != *wantLevel) continue;
    if (cv.mine && !spellAllowed(c, r, s)) continue;
    // found counts every match, but rows are built only for the first 60: with 75 matches the note
    // reads 75 spells found · showing first 60.
    if (++found > 60) continue;
    std::string id = text(member(s, "id"));
    // Add is disabled for spells already in the selection.
    bool has = chosen.count(id) > 0;
    double lv = num(member(s, "level"));
    rows += "<li><span>" + esc(text(member(s, "name"))) + " <span class=\"small\">· " +
            (lv == 0 ? std::string("cantrip") : "level " + formatNumber(lv)) + " · " + esc(text(member(s, "school"))) +
            "</span></span>" + btn("Read", "core-spell-read", attr("data-id", id).substr(1), "small ghost") +
            btn("Add", "core-spell-add", (attr("data-id", id) + (has ? " disabled" : "")).substr(1), "small") + "</li>";
  }
  out += "<p class=\"small\">" + std::to_string(found) + " spells found" +
         (found > 60 ? " · showing first 60; narrow the search" : "") + "</p><ul class=\"spell-catalogue\">" + rows + "</ul>";
  return out;
}

std::string customSpellList(App& app, const Ctx& c) {
  std::string out;
  for (auto& e : customSpellEntries(c)) {
    std::string i = attr("data-i", std::to_string(e.customIndex)).substr(1);
    int max = customSpellUses(e);
    // Uses are shown only for spells with a limit above zero; the count left is read under
    // customspell: plus the spell's id.
    std::string uses = max > 0 ? " · " + std::to_string(usesLeftOf(app.store.S, "customspell:" + text(member(e.spell(), "id")), max)) +
                                     " of " + std::to_string(max) + " uses"
                               : "";
    out += "<li><span>" + esc(e.name) + " <span class=\"small\">· " + esc(spellLevelSchool(e)) + uses + "</span></span>" +
           (e.problem.empty() ? "" : "<span class=\"warning small\">" + esc(e.problem) + "</span>") +
           btn("Cast", "custom-cast", i, "small") +
           (ritualOf(e) ? btn("Ritual", "custom-cast", i + " data-ritual=\"true\"", "small ghost") : "") +
           btn("Edit", "edit-spell", i, "small ghost") + "</li>";
  }
  return "<h4>Custom spells</h4>" + (out.empty() ? "<p class=\"small\">No custom spells yet.</p>" : "<ul class=\"spell-catalogue\">" + out + "</ul>") +
         btn("+ Custom spell", "add-spell", "", "ghost");
}

}  // namespace

std::string classSpellsPanel(App& app, const Ctx& c, const ClassRow& r) {
  // Only the known spells owned by this row get cards.
  std::vector<SpellEntry> all = knownCoreSpells(c);
  std::vector<const SpellEntry*> mine;
  for (auto& e : all)
    if (e.owner == r.id) mine.push_back(&e);
  int pl = preparedLimit(c, r), cl = cantripLimit(c, r);
  // A row gets the panel if it owns spells, has a prepared or cantrip limit above zero, or is not
  // automated.
  bool caster = !mine.empty() || pl > 0 || cl > 0 || !c.automated(r);
  if (!caster) return "";
  Registry reg(c, false);
  PreparedCount n = preparedCount(c, r);
  std::string body;
  std::string limits = "Prepared class spells: " + std::to_string(n.prepared) + "/" + std::to_string(pl) +
                       " · Class cantrips: " + std::to_string(n.cantrips) + "/" + std::to_string(cl) +
                       ". Granted spells are separate. Other feature-granted choices may raise your allowance.";
  // Going over either limit turns the line into a warning; nothing is blocked.
  bool over = n.prepared > pl || n.cantrips > cl;
  body += "<p class=\"" + std::string(over ? "warning" : "small") + "\">" + esc(limits) + "</p>";
  std::string cards;
  for (auto* e : mine) cards += spellCard(c, reg, *e);
  body += cards.empty() ? "<p class=\"small\">No spells chosen yet. Add them from the catalogue below.</p>"
                        : "<div class=\"spell-grid\">" + cards + "</div>";
  if (c.at(r, "wizard")) body += btn("Arcane Recovery · choose slots", "core-special", "data-id=\"recovery\"", "ghost");
  if (c.sub(r, "druid", "Circle of the Land", 6))
    body += btn("Natural Recovery · choose slots", "core-special", "data-id=\"naturalrecovery\"", "ghost");
  std::string cat = catalogue(app, c, r);
  // Custom spells are listed only under the primary row, so they appear once.
  if (r.primary) cat += customSpellList(app, c);
  return panel("Your spells", body) +
         "<details class=\"spell-catalogue-box\"><summary>Prepare spells, search the catalogue and custom spells</summary>" + cat +
         "</details>";
}

}  // namespace hm
