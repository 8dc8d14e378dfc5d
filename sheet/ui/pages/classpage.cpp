// The Class & subclass page: one section per class row, inside that row's class scope, with the
// subclass, the build choices and the class features reached so far; and the tick handling of
// the build choice lists.
#include <algorithm>
#include <cmath>
#include <regex>

#include "sheet/record/lists.hpp"
#include "sheet/app/app.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/ui/panels/artificer.hpp"
#include "sheet/ui/casting.hpp"
#include "sheet/rules/choices.hpp"
#include "sheet/ui/class_actions.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/ui/panels/custom_subclass.hpp"
#include "sheet/ui/dialogs/level_up.hpp"
#include "sheet/ui/multiclass.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

namespace {

// Counts the entries of a stored choice list; a null or non-array value counts as 0, so an unset
// list reads as "0 of N" in tickList's legend and does not by itself make choicesPanel show the
// class-skills list.
int listCount(const Value* list) { return list && list->is_array() ? static_cast<int>(list->get_array().size()) : 0; }


// The first option has an empty value, so a select with nothing stored shows the prompt; every
// other name is both value and label. For example, withBlank({"Magician", "Warden"}) gives {"",
// "Choose…"}, {"Magician", "Magician"}, {"Warden", "Warden"}.
Options withBlank(std::initializer_list<const char*> names, const char* blank = "Choose…") {
  Options o{{"", blank}};
  for (auto n : names) o.emplace_back(n, n);
  return o;
}

// The legend counts the stored list, not the offered items, so stored values missing from `items`
// still count: 2 stored with limit 4 reads "Class skills · 2 of 4". The limit is only shown here,
// not enforced. Each box names its list through data-core-choice.
std::string tickList(std::string_view title, std::string_view list, const std::vector<std::pair<std::string, std::string>>& items,
                     const Value* chosen, int limit) {
  std::string out = "<fieldset class=\"choice-list\"><legend>" + esc(title) + " · " + std::to_string(listCount(chosen)) +
                    " of " + std::to_string(limit) + "</legend>";
  for (auto& [value, label] : items)
    out += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-core-choice", list) + attr("value", value) +
           (listHas(chosen, value) ? " checked" : "") + "><span>" + esc(label) + "</span></label>";
  return out + "</fieldset>";
}

// Pairs each name with itself, so the stored value and the shown label are the same text.
std::vector<std::pair<std::string, std::string>> skillItems(const std::vector<std::string>& names) {
  std::vector<std::pair<std::string, std::string>> out;
  for (auto& n : names) out.emplace_back(n, n);
  return out;
}

// Weapons of the weapon tables the character is trained with, as mastery candidates.
std::vector<std::pair<std::string, std::string>> masteryItems(const Ctx& c, const ClassRow& r) {
  std::vector<std::pair<std::string, std::string>> out;
  // Read once and shared by every call of `consider` below.
  const Value* trainedList = c.get("training.weapons");
  // A weapon counts as trained when its key is on the training list, when its category contains
  // "simple" or "martial" and that group is trained, or when the row is a gunslinger and the
  // weapon is ranged.
  auto consider = [&](const Value& w) {
    std::string key = text(member(w, "key")), name = text(member(w, "name")), cat = text(member(w, "category"));
    // A range written with a slash, such as "80/320", marks a weapon as ranged even without a
    // ranged or firearm flag.
    bool ranged = truthy(member(w, "ranged")) || truthy(member(w, "firearm")) ||
                  text(member(w, "range")).find('/') != std::string::npos;
    bool trained = listHas(trainedList, key) || (cat.find("simple") != std::string::npos && c.trained("simple")) ||
                   (cat.find("martial") != std::string::npos && c.trained("martial")) ||
                   (r.key == "gunslinger" && ranged);
    if (!trained) return;
    // Gunslinger rows keep only ranged weapons unless the subclass is Musketeer, which also keeps
    // melee weapons.
    if (r.key == "gunslinger" && r.subclass != "Musketeer" && !ranged) return;
    if (r.key == "barbarian" && ranged) return;
    // The stored value is the weapon key; the label adds the weapon's mastery after the name.
    out.emplace_back(key, name + " · " + text(member(w, "mastery")));
  };
  // The core table comes first. Gunslinger rows then also scan the gunslinger table, and a weapon
  // found in both tables is listed twice.
  if (const Value* ws = member(c.D.CORE2024, "weapons"); ws && ws->is_array())
    for (const auto& w : ws->get_array()) consider(w);
  if (r.key == "gunslinger")
    if (const Value* gs = member(c.D.GUNSLINGER, "weapons"); gs && gs->is_array())
      for (const auto& w : gs->get_array()) consider(w);
  return out;
}

// Returns null when the core data has no classes member or no entry under this key.
const Value* classEntry(const Ctx& c, std::string_view key) {
  const Value* classes = member(c.D.CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

std::string choicesPanel(const Ctx& c, const ClassRow& r) {
  // Rows that are not automated get only this note and none of the selects or tick lists below.
  if (!c.automated(r)) return "<p class=\"small\">Record your feat and skill choices in Character.</p>";
  std::string out;
  std::string order(str(c.rule(r, "order")));
  auto ruleText = [&](std::string_view k) { return std::string(str(c.rule(r, k))); };
  // Reads a member of the row's rules.choices block; it gives the empty string's value when the
  // block or the member is missing.
  auto choice = [&](std::string_view k) {
    const Value* ch = c.rule(r, "choices");
    return std::string(str(ch ? member(*ch, k) : nullptr));
  };
  // Cleric and druid both store their order under rules.order and differ only in the options
  // offered.
  if (r.key == "cleric") out += selectWith("Divine Order", "rules.order", order, withBlank({"Protector", "Thaumaturge"}));
  if (r.key == "druid") out += selectWith("Primal Order", "rules.order", order, withBlank({"Magician", "Warden"}));
  // Fighters get the style select from level 1; paladins and rangers get it from level 2.
  bool styles = r.key == "fighter" || ((r.key == "paladin" || r.key == "ranger") && r.level >= 2);
  if (styles) {
    Options o = withBlank({"Archery", "Defense", "Dueling", "Great Weapon Fighting", "Two-Weapon Fighting",
                           "Thrown Weapon Fighting", "Blind Fighting", "Interception", "Protection", "Unarmed Fighting"});
    // Class-specific styles are appended after the shared ones, and "custom" is always last.
    if (r.key == "paladin") o.emplace_back("Blessed Warrior", "Blessed Warrior");
    if (r.key == "ranger") o.emplace_back("Druidic Warrior", "Druidic Warrior");
    o.emplace_back("custom", "Other style — enter a feature");
    out += selectWith("Fighting Style", "rules.style", ruleText("style"), o);
    // The second style select reuses the same option list and stores under rules.style2.
    if (c.sub(r, "fighter", "Champion", 7))
      out += selectWith("Additional Fighting Style", "rules.style2", ruleText("style2"), o);
  }
  // Cleric and druid share the rules.strike key; only the first option differs.
  if (r.key == "cleric" && r.level >= 7)
    out += selectWith("Level 7 strike choice", "rules.strike", ruleText("strike"), withBlank({"Divine Strike", "Potent Spellcasting"}));
  if (r.key == "druid" && r.level >= 7)
    out += selectWith("Level 7 strike choice", "rules.strike", ruleText("strike"), withBlank({"Primal Strike", "Potent Spellcasting"}));
  if (c.sub(r, "ranger", "Hunter")) {
    out += selectWith("Hunter’s Prey", "rules.choices.prey", choice("prey"), withBlank({"Colossus Slayer", "Horde Breaker"}));
    if (r.level >= 7)
      out += selectWith("Defensive Tactics", "rules.choices.defence", choice("defence"),
                        withBlank({"Escape the Horde", "Multiattack Defense"}));
  }
  if (c.sub(r, "druid", "Circle of the Land"))
    out += selectWith("Land", "rules.choices.land", choice("land"), withBlank({"Arid", "Polar", "Temperate", "Tropical"}));
  if (c.sub(r, "sorcerer", "Draconic Sorcery", 6))
    out += selectWith("Elemental Affinity", "rules.choices.element", choice("element"),
                      withBlank({"Acid", "Cold", "Fire", "Lightning", "Poison"}));
  if (c.sub(r, "warlock", "Fiend Patron", 10))
    out += selectWith("Fiendish Resilience", "rules.choices.resistance", choice("resistance"),
                      withBlank({"Acid", "Bludgeoning", "Cold", "Fire", "Lightning", "Necrotic", "Piercing", "Poison",
                                 "Psychic", "Radiant", "Slashing", "Thunder"}));
  // The target list is built by hand, not with withBlank, because values are record ids: ids of
  // non-ranged attacks plus ids of inventory items whose mechanics name a weapon template.
  if (c.sub(r, "paladin", "Oath of Devotion")) {
    Options o{{"", "Choose…"}};
    if (const Value* at = c.get("attacks"); at && at->is_array())
      for (const auto& a : at->get_array())
        if (!truthy(member(a, "ranged"))) o.emplace_back(text(member(a, "id")), text(member(a, "name")));
    if (const Value* inv = c.get("inventory"); inv && inv->is_array())
      for (const auto& x : inv->get_array()) {
        const Value* m = member(x, "mechanics");
        if (m && !str(member(*m, "weaponKey")).empty()) o.emplace_back(text(member(x, "id")), text(member(x, "name")));
      }
    out += selectWith("Sacred Weapon target", "rules.choices.sacredWeapon", choice("sacredWeapon"), o);
  }
  // Only the selects go in the grid; the tick lists below are appended after it.
  if (!out.empty()) out = "<div class=\"form-grid\">" + out + "</div>";

  ChoiceLimits lim = choiceLimits(c, r);
  const Value* classSkills = c.rule(r, "classSkills");
  std::vector<std::string> pool;
  const CoreClass* cc = coreClass(r.key);
  // A core class with an empty skill list, or a College of Lore bard, may pick from the whole
  // skill table. A row with no core class that is not a Lore bard gets an empty pool.
  bool everySkill = (cc && cc->skillList.empty()) || c.sub(r, "bard", "College of Lore");
  if (everySkill) {
    for (auto& s : skillTable()) pool.push_back(s.name);
  } else if (cc) {
    for (auto s : cc->skillList) pool.push_back(s);
  }
  // Also shown at limit 0 when picks are already stored, so they stay visible and can be unticked;
  // the legend then reads, for example, "3 of 0".
  if (lim.classSkills > 0 || listCount(classSkills))
    out += tickList("Class skills", "classSkills", skillItems(pool), classSkills, lim.classSkills);
  if (lim.expertise > 0) {
    std::vector<std::string> names;
    // Wizard expertise is limited to these six skills; every other class may pick any skill.
    if (r.key == "wizard")
      names = {"Arcana", "History", "Investigation", "Medicine", "Nature", "Religion"};
    else
      for (auto& s : skillTable()) names.push_back(s.name);
    out += tickList("Expertise", "expertise", skillItems(names), c.rule(r, "expertise"), lim.expertise);
  }
  if (lim.masteries > 0) out += tickList("Weapon Mastery", "masteries", masteryItems(c, r), c.rule(r, "masteries"), lim.masteries);
  const Value* entry = classEntry(c, r.key);
  const Value* opts = entry ? member(*entry, "options") : nullptr;
  if (opts && opts->is_array() && !opts->get_array().empty()) {
    std::vector<std::pair<std::string, std::string>> items;
    for (const auto& o : opts->get_array()) {
      // The level is parsed from the option's rules text; a level of 1 or below adds nothing to
      // the label, while 5 gives "name · level 5".
      int lv = optionLevel(text(member(o, "text")));
      items.emplace_back(text(member(o, "name")), text(member(o, "name")) + (lv > 1 ? " · level " + std::to_string(lv) : ""));
    }
    // Stored under "options" either way: warlocks see the list as invocations, every other class
    // as Metamagic.
    out += tickList(r.key == "warlock" ? "Eldritch Invocations" : "Metamagic", "options", items, c.rule(r, "options"),
                    lim.options);
  }
  return out;
}

std::string featuresList(const Ctx& c, const ClassRow& r) {
  const Value* entry = classEntry(c, r.key);
  if (!entry) return "";
  std::string out;
  auto add = [&](const Value* list, std::string_view subclass) {
    if (!list || !list->is_array()) return;
    for (const auto& f : list->get_array()) {
      // A feature without a level reads as level 1, so it is always shown.
      int lv = static_cast<int>(num(member(f, "level"), 1));
      // A level 5 row skips a level 6 feature; features at or below the row level are kept.
      if (lv > r.level) continue;
      out += coreFeatureCard(f, r.key, subclass, text(member(f, "book")) == "gunslinger");
    }
  };
  // Class features are added first, without a subclass, then the subclass features.
  add(member(*entry, "features"), "");
  // Subclass features come from the class entry only when its own subclass name matches the row's
  // subclass exactly.
  if (!r.subclass.empty() && str(member(*entry, "subclass")) == r.subclass) add(member(*entry, "subfeatures"), r.subclass);
  // Any other subclass with a module (the Gunslinger's, the campaign's) brings its features from it.
  else if (!r.subclass.empty())
    if (auto it = c.D.SUBMODULES.find(r.key + ":" + r.subclass); it != c.D.SUBMODULES.end())
      add(member(it->value(), "features"), r.subclass);
  // Returns "" when no feature was reached, so classSection leaves out the whole panel.
  return out.empty() ? "" : "<div class=\"feature-list\">" + out + "</div>";
}

std::string classSection(App& app, const Ctx& c, const ClassRow& r) {
  std::string label = classLabel(r.key);
  // An unknown class key is shown as the key itself.
  if (label.empty()) label = r.key;
  // Only the primary row of the custom class takes the player's stored class name.
  if (r.primary && !str(c.get("className")).empty() && r.key == "custom") label = std::string(str(c.get("className")));
  std::string body = "<p class=\"small\">Level " + std::to_string(r.level) +
                     (r.primary ? " · starting class" : " · further class") + "</p>";
  const CoreClass* cc = coreClass(r.key);
  // The picker appears for core classes that have subclasses, and for gunslinger rows.
  if ((cc && !cc->subclasses.empty()) || r.key == "gunslinger") {
    // A row with a custom definition assigned shows "custom", with the editor beside it.
    const Value* personal = personalSubclassFor(c, r);
    // An assigned personal subclass selects the "custom" option, whatever r.subclass holds.
    std::string current = personal ? std::string("custom") : r.subclass;
    std::string sel = "<label class=\"field\"><span>Subclass</span><select" + attr("data-v7-subclass", r.id) + ">";
    for (auto& [v, l] : subclassChoiceOptions(r.key, r.subclass))
      sel += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(v.empty() ? "No subclass yet" : l) + "</option>";
    std::string edit = btn(personal ? "Edit " + esc(text(member(*personal, "name"))) : std::string("Create custom subclass"),
                           "v15-subclass-edit", attr("data-row", r.id).substr(1), "small ghost");
    body += "<div class=\"form-grid\">" + sel + "</select></label>" + edit + "</div>";
    // Below level 3 the picker is still shown, only with this note.
    if (r.level < 3) body += "<p class=\"small\">A class below level 3 has no subclass yet.</p>";
  }
  // Panels are appended in this fixed order, and each panel function receives the same row.
  body += panel("Resources", rowPoolCards(app, c, r));
  body += subclassEffectsPanel(c, r);
  body += coreActionPanel(app, c, r);
  body += panel("Build choices", choicesPanel(c, r));
  // Extra panels registered on the app run in their registration order after the build choices.
  for (auto& extra : app.classPanels) body += extra(app, c, r);
  body += personalAdditionsPanel(c, r);
  body += classSpellsPanel(app, c, r);
  std::string feats = featuresList(c, r);
  if (!feats.empty()) body += panel("Class features reached", feats);
  body += classProgressionPanel(c, r);
  (void)app;
  // The label is the player's own class name for a custom class: a record text like any other.
  return "<section class=\"class-scope\"" + attr("data-mc", r.id) + ">" + panel(esc(label), body) + "</section>";
}

}  // namespace

// Exposes the build-choice panel outside this file, with the same automation check and limits.
std::string classChoicesPanel(const Ctx& c, const ClassRow& r) { return choicesPanel(c, r); }

std::string renderClassPage(App& app) {
  const Ctx& c = app.ctx();
  std::string out = heading("Class &amp; subclass", "Class");
  // With more than one class row, only the focused row gets a section, behind tabs for all rows.
  if (c.rows().size() > 1) {
    // Several classes: one tab per row, and the focused row's section.
    std::string focus = mcFocus(app);
    const ClassRow* shown = c.find(focus);
    // A focus that names no existing row falls back to the primary row.
    if (!shown) shown = &c.primary();
    out += classTabs(app, c) + classSection(app, c, *shown) + artificerPlansPanel(app, c, *shown) + classCalculations(app, c);
  } else {
    // The single-row case renders that row without tabs or the multiclass calculations.
    for (auto& r : c.rows()) out += classSection(app, c, r) + artificerPlansPanel(app, c, r);
  }
  // Shared resources come once, after every class section.
  out += sharedResourcesPanel(app);
  return out;
}

}  // namespace hm
