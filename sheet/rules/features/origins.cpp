/*
 * Turns the origin choices kept under the record's rules object into the record's visible fields,
 * and checks the inputs of the origin, ability-score, background-skill and feat editors. The
 * species and background changes write under rules and then call applyOrigin, which recomputes
 * speed, darkvision, size, carrying multiplier and background feat from rules.species,
 * rules.lineage and rules.background. Each check either returns a notice or throws Refusal, and it
 * runs before the matching change, so a refused edit leaves the record untouched. The reader
 * functions, such as the species reminders, the eligible abilities and the summed feat increases,
 * only read the record.
 */
#include "sheet/rules/features/origins.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/derive.hpp"

namespace hm {

namespace {

// Replaces a missing or non-object member with an empty object, so callers can chain writes into
// nested objects.
Object& objectIn(Object& parent, std::string_view key) {
  Value& v = parent[key];
  if (!v.is_object()) v = Object{};
  return v.as_object();
}

// Gives null when the record has no rules or rules lacks the key.
const Value* rulesValue(const Value& record, std::string_view key) {
  const Value* rules = member(record, "rules");
  return rules ? member(*rules, key) : nullptr;
}
std::string rulesText(const Value& record, std::string_view key) { return std::string(str(rulesValue(record, key))); }

Object& rulesOf(Value& record) { return objectAt(record, "rules"); }

// Matches substrings of the lowercased conditions text, so any entry containing one of the words
// counts.
bool hasCondition(const Value& record, std::initializer_list<const char*> words) {
  std::string c = lower(text(member(record, "conditions")));
  for (auto w : words)
    if (c.find(w) != std::string::npos) return true;
  return false;
}

// Clears the choices that belong to one species (lineage, ancestry, species skill, the switched-on
// origin transformations and the large effect), so a new species does not keep them.
void clearSpeciesChoices(Object& rules) {
  rules["lineage"] = "";
  rules["ancestry"] = "";
  rules["speciesSkill"] = "";
  objectIn(rules, "originState")["active"] = Object{};
  eraseStable(objectIn(rules, "active"), "large");
}

Object zeroIncreases() {
  Object inc;
  for (auto a : ABILITIES) inc[a] = 0;
  return inc;
}

}  // namespace

// Returns without any change unless the record and its rules member are both objects. The size is
// read before any write, so Human and Tiefling can fall back to it below.
void applyOrigin(Value& record) {
  if (!record.is_object()) return;
  auto& S = record.as_object();
  if (!S.contains("rules") || !S["rules"].is_object()) return;
  auto& rules = S["rules"].as_object();
  std::string previousSize = text(member(record, "size"));
  std::string species(str(rulesValue(record, "species")));
  const SpeciesRule* sp = speciesRule(species);
  // Only a species with a rule sets species, speed, darkvision and size. An unknown species leaves
  // those fields as stored.
  if (sp) {
    S["species"] = species;
    int speed = sp->speed, dark = sp->darkvision;
    std::string lineage(str(rulesValue(record, "lineage")));
    // Lineage overrides: a Drow Elf gets 120 ft of darkvision and a Wood Elf 35 ft of speed. Other
    // lineages keep the species values.
    if (species == "Elf" && lineage == "Drow") dark = 120;
    if (species == "Elf" && lineage == "Wood Elf") speed = 35;
    S["speed"] = speed;
    S["darkvision"] = dark;
    // An empty size text in the rule leaves the stored size unchanged.
    if (*sp->size) S["size"] = sp->size;
  }
  std::string bg(str(rulesValue(record, "background")));
  // An unlisted background leaves background and backgroundFeat as they were. setOriginField
  // clears the feat itself.
  if (const BackgroundData* b = background(bg)) {
    S["background"] = b->name;
    rules["backgroundFeat"] = b->feat;
  }
  // Runs after the species rule so it overrides that size: the chosen size first, then the size
  // already on the record, then Medium.
  if (species == "Human" || species == "Tiefling") {
    const Value* os = rulesValue(record, "originState");
    std::string choice(str(os ? member(*os, "sizeChoice") : nullptr));
    S["size"] = !choice.empty() ? choice : !previousSize.empty() ? previousSize : "Medium";
  }
  // Goliath doubles carrying. Every other species, unknown ones included, resets the multiplier to
  // 1.
  S["carryingMult"] = species == "Goliath" ? 2 : 1;
}

// Built once. The values of the automated entries are also rules.species values, and "warforged"
// and "custom" are picker markers only.
const std::vector<SpeciesChoice>& speciesChoices() {
  static const std::vector<SpeciesChoice> v{{"Human", "Human · 2024"},
                                            {"Aasimar", "Aasimar · 2024"},
                                            {"Dragonborn", "Dragonborn · 2024"},
                                            {"Dwarf", "Dwarf · 2024"},
                                            {"Elf", "Elf · 2024"},
                                            {"Gnome", "Gnome · 2024"},
                                            {"Goliath", "Goliath · 2024"},
                                            {"Halfling", "Halfling · 2024"},
                                            {"Orc", "Orc · 2024"},
                                            {"Tiefling", "Tiefling · 2024"},
                                            {"Reborn", "Reborn · Ravenloft, summary"},
                                            {"warforged", "Warforged · custom rules"},
                                            {"custom", "Other / custom species"}};
  return v;
}

bool isSpeciesChoice(std::string_view choice) {
  for (auto& c : speciesChoices())
    if (choice == c.value) return true;
  return false;
}

// A species with a rule wins. Otherwise a record species containing "warforged" in any letter case
// shows as warforged, and anything else shows as custom.
std::string shownSpecies(const Value& record) {
  std::string rs = rulesText(record, "species");
  if (speciesRule(rs)) return rs;
  if (lower(text(member(record, "species"))).find("warforged") != std::string::npos) return "warforged";
  return "custom";
}

bool hasLineages(std::string_view species) { return species == "Elf" || species == "Gnome" || species == "Tiefling"; }

// Requires the record to be an object. The shown species becomes "Warforged" for the marker and
// empty for custom, and rules.species is set only for species with a rule.
void chooseSpecies(Value& record, const std::string& choice) {
  auto& S = record.as_object();
  S["species"] = choice == "warforged" ? "Warforged" : choice == "custom" ? "" : choice;
  bool automated = speciesRule(choice) != nullptr;
  {
    // Member references of the record do not outlive a later insertion at its top level.
    auto& rules = rulesOf(record);
    rules["species"] = automated ? choice : "";
    clearSpeciesChoices(rules);
    // The High Elf cantrip choice belongs to the old species, so it is cleared with the others.
    objectIn(rules, "originState")["highElfCantrip"] = "";
  }
  // Species without rules get fixed values (speed 30, no darkvision, carrying 1, Medium), since
  // applyOrigin would leave these fields stale.
  if (!automated) {
    S["speed"] = 30;
    S["darkvision"] = 0;
    S["carryingMult"] = 1;
    S["size"] = "Medium";
  } else {
    applyOrigin(record);
  }
}

bool isOriginField(std::string_view path) {
  return path == "rules.species" || path == "rules.lineage" || path == "rules.ancestry" ||
         path == "rules.originState.sizeChoice" || path == "rules.background";
}

// Any path outside the five origin fields is ignored without a change.
void setOriginField(Value& record, std::string_view path, const std::string& value) {
  if (!isOriginField(path)) return;
  std::string v = value;
  // Only the listed backgrounds carry preset rules; anything else is a custom background.
  if (path == "rules.background" && !background(v)) v.clear();
  // A blank size choice, after trimming, is stored as Medium.
  if (path == "rules.originState.sizeChoice") {
    v = trim(v);
    if (v.empty()) v = "Medium";
  }
  auto& rules = rulesOf(record);
  // A new species first clears the previous species' lineage, ancestry and other choices.
  if (path == "rules.species") clearSpeciesChoices(rules);
  if (path == "rules.originState.sizeChoice") objectIn(rules, "originState")["sizeChoice"] = v;
  else rules[path.substr(6)] = v;
  // Clearing the background also clears its feat, because applyOrigin writes the feat only for a
  // listed background.
  if (path == "rules.background" && v.empty()) rules["backgroundFeat"] = "";
  applyOrigin(record);
}

std::vector<std::string> originPassives(const Value& R, const Snapshot& snap) {
  std::string species = rulesText(R, "species");
  std::string lineage = rulesText(R, "lineage");
  std::vector<std::string> out;
  if (species == "Goliath")
    out.push_back("Powerful Build: you count as one size larger for carrying capacity and for what you can push, drag or lift.");
  if (species == "Dragonborn") {
    std::string ancestry = rulesText(R, "ancestry");
    const DragonAncestry* dragon = nullptr;
    for (auto& d : dragonAncestries())
      if (ancestry == d.name) dragon = &d;
    out.push_back(dragon ? std::string("Damage Resistance: ") + dragon->damage + " (" + dragon->name + " ancestry)."
                         : std::string("Damage Resistance: choose a dragon ancestry to set the damage type."));
  }
  if (species == "Dwarf") {
    out.push_back("Dwarven Resilience: resistance to Poison damage; Advantage on saves to avoid or end Poisoned.");
    out.push_back("Dwarven Toughness: one extra hit point per level, already counted in your maximum.");
  }
  if (species == "Elf") {
    out.push_back("Fey Ancestry: Advantage on saves to avoid or end Charmed.");
    out.push_back("Trance: four hours of meditation, awake and aware, complete a Long Rest.");
  }
  if (species == "Gnome") out.push_back("Gnomish Cunning: Advantage on Intelligence, Wisdom and Charisma saves.");
  if (species == "Halfling") {
    out.push_back("Luck: when a d20 Test shows a 1, reroll it and use the new roll.");
    out.push_back("Brave: Advantage on saves to avoid or end Frightened.");
  }
  if (species == "Human") out.push_back("Resourceful: you gain Heroic Inspiration whenever you finish a Long Rest.");
  if (species == "Tiefling") {
    // Each Tiefling lineage maps to one damage type. An empty or unknown lineage gets the prompt
    // to choose one.
    std::string type = lineage == "Abyssal" ? "Poison" : lineage == "Chthonic" ? "Necrotic" : lineage == "Infernal" ? "Fire" : "";
    out.push_back(type.empty() ? "Fiendish Legacy: choose a lineage to set your damage resistance."
                               : "Fiendish Legacy: resistance to " + type + " damage (" + lineage + ").");
  }
  const Value* os = rulesValue(R, "originState");
  const Value* active = os ? member(*os, "active") : nullptr;
  // Draconic Flight is listed only while none of these conditions appears in the conditions text,
  // and its fly speed is the snapshot's speed stat. Stonecunning has no such check.
  bool incapacitated = hasCondition(R, {"incapacitated", "paralyzed", "petrified", "stunned", "unconscious"});
  if (active && truthy(member(*active, "flight")) && !incapacitated)
    out.push_back("Draconic Flight: you have a fly speed of " + formatNumber(snap.stat("speed")) + " ft.");
  if (active && truthy(member(*active, "stonecunning")))
    out.push_back("Stonecunning: tremorsense 60 ft while you are on or touching stone.");
  return out;
}

// A listed background limits increases to its three scores. Otherwise all six abilities are
// eligible.
std::vector<std::string> eligibleAbilities(const Value& record) {
  if (const BackgroundData* b = background(rulesText(record, "background")))
    return {b->scores[0], b->scores[1], b->scores[2]};
  return {ABILITIES, ABILITIES + 6};
}

// The checks run in order, and the notice of the first one that fails is returned: count and
// range, then the rules of the method, then the increases.
std::optional<std::string> scoreApplication(const std::vector<std::optional<double>>& scores, std::string_view method,
                                            const std::vector<std::pair<std::string, int>>& increases,
                                            const std::vector<std::string>& eligible) {
  if (scores.size() != 6) return "Use whole-number base scores from 3 to 20.";
  for (auto& s : scores)
    if (!s || !std::isfinite(*s) || std::floor(*s) != *s || *s < 3 || *s > 20)
      return "Use whole-number base scores from 3 to 20.";
  if (method == "array") {
    std::vector<double> sorted;
    for (auto& s : scores) sorted.push_back(*s);
    std::sort(sorted.begin(), sorted.end());
    // Sorting makes the order free, so any arrangement of 15, 14, 13, 12, 10, 8 passes and a
    // repeated 15 fails.
    if (sorted != std::vector<double>{8, 10, 12, 13, 14, 15}) return "Assign the standard array once each: 15, 14, 13, 12, 10, 8.";
  } else if (method == "point") {
    // Indexed by score minus 8 after the range check, so 13 costs 5, 14 costs 7 and 15 costs 9.
    // For example 15, 15, 15, 8, 8, 8 costs 27 and passes.
    static const int cost[] = {0, 1, 2, 3, 4, 5, 7, 9};
    int total = 0;
    for (auto& s : scores) {
      if (*s < 8 || *s > 15) return "Point-buy scores must be from 8 to 15.";
      total += cost[static_cast<int>(*s) - 8];
    }
    if (total > 27) return "This costs " + std::to_string(total) + " points; the budget is 27.";
  }
  std::set<std::string> seen;
  // Only the names are checked: each must be eligible and appear once. The amounts are not checked
  // here.
  for (auto& [ability, amount] : increases) {
    (void)amount;
    if (std::find(eligible.begin(), eligible.end(), ability) == eligible.end() || !seen.insert(ability).second)
      return "Choose distinct eligible background abilities.";
  }
  return std::nullopt;
}

// Expects scores that passed scoreApplication, so each one holds a whole number. They are stored
// as integers in the order of ABILITIES.
void applyScores(Value& record, const std::vector<std::optional<double>>& scores,
                 const std::vector<std::pair<std::string, int>>& increases) {
  auto& abilities = objectAt(record, "abilities");
  for (size_t i = 0; i < 6; ++i) abilities[ABILITIES[i]] = static_cast<std::int64_t>(*scores[i]);
  auto& rules = rulesOf(record);
  // Every ability starts at 0 so that a missing increase is explicit. backgroundApplied is true
  // only when some increase was given.
  Object inc = zeroIncreases();
  for (auto& [a, amount] : increases) inc[a] = amount;
  rules["backgroundIncreases"] = std::move(inc);
  rules["backgroundApplied"] = !increases.empty();
}

bool backgroundIncreasesSeparate(const Value& record) {
  const Value* b = rulesValue(record, "backgroundIncreases");
  return b && b->is_object();
}

void separateBackgroundIncreases(Value& record) { rulesOf(record)["backgroundIncreases"] = zeroIncreases(); }

std::vector<std::string> customSkills(const Value& record) {
  std::vector<std::string> out;
  const Value* cb = rulesValue(record, "customBackground");
  const Value* list = cb ? member(*cb, "skills") : nullptr;
  if (list && list->is_array())
    for (const auto& v : list->get_array())
      if (v.is_string()) out.emplace_back(v.get_string());
  return out;
}

// Returns false when the skill is already in the requested state. Ticking on a new skill while two
// are chosen throws.
bool backgroundSkillChanges(const Value& record, const std::string& skill, bool on) {
  auto chosen = customSkills(record);
  bool has = std::find(chosen.begin(), chosen.end(), skill) != chosen.end();
  if (has == on) return false;
  if (on && chosen.size() >= 2) throw Refusal("Choose two background skills.");
  return true;
}

void setBackgroundSkill(Value& record, const std::string& skill, bool on) {
  auto& cb = objectIn(rulesOf(record), "customBackground");
  Value& list = cb["skills"];
  if (!list.is_array()) list = Array{};
  auto& a = list.as_array();
  if (on) {
    // Appends without checking for duplicates. backgroundSkillChanges returns false for a skill
    // already in the list.
    a.emplace_back(skill);
  } else {
    // Removes every matching entry and advances the index only when nothing was erased, so
    // adjacent matches are not skipped.
    for (size_t i = 0; i < a.size();)
      if (a[i].is_string() && a[i].get_string() == skill) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
      else ++i;
  }
}

std::vector<std::string> originFeatNames() {
  std::vector<std::string> out;
  const Value* origins = member(datasets().CORE2024, "origins");
  if (origins && origins->is_array())
    for (const auto& o : origins->get_array())
      if (str(member(o, "category")) == "Origin Feats") out.emplace_back(str(member(o, "name")));
  return out;
}

// Takes spells whose level reads as 0 and whose classes array holds "wizard". A missing level
// reads as -1 and is skipped.
std::vector<std::string> wizardCantripNames() {
  std::vector<std::string> out;
  for (const auto& s : datasets().spells()) {
    if (num(member(s, "level"), -1) != 0) continue;
    const Value* classes = member(s, "classes");
    bool wizard = false;
    if (classes && classes->is_array())
      for (const auto& c : classes->get_array()) wizard = wizard || str(&c) == "wizard";
    if (wizard) out.emplace_back(str(member(s, "name")));
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool reservedName(std::string_view name) {
  return name == "__proto__" || name == "constructor" || name == "prototype";
}

void checkFeatName(std::string_view feat) {
  if (reservedName(feat)) throw Refusal("That name cannot hold feat choices. Rename the feat to configure it.");
}

// Accepts only whole numbers from 0 to 2, so "1.5", "3" or text that is not a number throws.
int featIncreaseAmount(const std::string& typed) {
  auto n = textToNumber(typed);
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n > 2)
    throw Refusal("Choose an increase from 0 to 2.");
  return static_cast<int>(*n);
}

// Writes combat.featBonuses[feat][ability], creating both objects when they are missing.
void setFeatIncrease(Value& record, const std::string& feat, const std::string& ability, int amount) {
  auto& bonuses = objectIn(objectIn(record.as_object(), "combat"), "featBonuses");
  objectIn(bonuses, feat)[ability] = static_cast<std::int64_t>(amount);
}

void setFeatSave(Value& record, const std::string& feat, const std::string& ability) {
  objectIn(objectIn(record.as_object(), "combat"), "featSaves")[feat] = ability;
}

// Sums only the entries of the currently selected feats, so amounts stored under a feat that is
// not selected are ignored.
double featIncrease(const Value& record, std::string_view ability) {
  const Value* combat = member(record, "combat");
  const Value* fb = combat ? member(*combat, "featBonuses") : nullptr;
  if (!fb || !fb->is_object()) return 0;
  double sum = 0;
  for (const auto& feat : selectedFeats(record)) {
    const Value* entry = member(*fb, feat);
    sum += num(entry ? member(*entry, ability) : nullptr);
  }
  return sum;
}

// The trimmed name must be 1 to 120 UTF-16 units long. The reserved-name check runs before the
// duplicate check, so a reserved name throws even when it is already listed.
std::optional<std::string> newFeatName(const Value& record, const std::string& typed) {
  std::string name = trim(typed);
  size_t len = utf16Length(name);
  if (len < 1 || len > 120) return std::nullopt;
  checkFeatName(name);
  if (const Value* f = rulesValue(record, "feats"); f && f->is_array())
    for (const auto& v : f->get_array())
      if (v.is_string() && v.get_string() == name) return std::nullopt;
  return name;
}

// Replaces a missing or non-array rules.feats with an empty array before appending.
void addFeat(Value& record, const std::string& name) {
  Value& feats = rulesOf(record)["feats"];
  if (!feats.is_array()) feats = Array{};
  feats.as_array().emplace_back(name);
}

}  // namespace hm
