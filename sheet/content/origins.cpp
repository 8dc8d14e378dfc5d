/*
 * Holds the fixed origin tables (species rules, lineages, giant and dragon ancestries,
 * backgrounds) as function-local statics built on first call, so the pointers the lookups return
 * stay valid for the whole run. The name lookups scan their table in order and compare names
 * exactly. The record predicates read only the character's "rules" object: its species, its chosen
 * feats, its background feat and, for a Human, the bonus feat kept under originState.
 * selectedFeats and featSelected walk those same sources in the same order, so a non-empty name is
 * reported selected exactly when it appears in the list.
 */
#include "sheet/content/origins.hpp"

#include <algorithm>
#include <cctype>

namespace hm {

const std::vector<SpeciesRule>& speciesRules() {
  // Rows are name, speed, darkvision, size and carrying multiplier. Goliath is the only row with
  // speed 35 and a multiplier of 2, and Human and Tiefling are the two rows that leave size empty.
  static const std::vector<SpeciesRule> v{
      {"Human", 30, 0, "", 1},        {"Aasimar", 30, 60, "Medium", 1}, {"Dragonborn", 30, 60, "Medium", 1},
      {"Dwarf", 30, 120, "Medium", 1}, {"Elf", 30, 60, "Medium", 1},     {"Gnome", 30, 60, "Small", 1},
      {"Goliath", 35, 0, "Medium", 2}, {"Halfling", 30, 0, "Small", 1},  {"Orc", 30, 120, "Medium", 1},
      {"Tiefling", 30, 60, "", 1},     {"Reborn", 30, 0, "Medium", 1}};
  return v;
}

// The match is exact and case-sensitive, so "elf" finds nothing and yields nullptr.
const SpeciesRule* speciesRule(std::string_view name) {
  for (auto& s : speciesRules())
    if (name == s.name) return &s;
  return nullptr;
}

const std::vector<Lineage>& lineages() {
  // Each row names its species as spelled in speciesRules, so a species name can pick out its
  // lineages. The gnome rows carry two spells and the others three.
  static const std::vector<Lineage> v{
      {"Elf", "Drow", {"Dancing Lights", "Faerie Fire", "Darkness"}},
      {"Elf", "High Elf", {"Prestidigitation", "Detect Magic", "Misty Step"}},
      {"Elf", "Wood Elf", {"Druidcraft", "Longstrider", "Pass without Trace"}},
      {"Gnome", "Forest Gnome", {"Minor Illusion", "Speak with Animals"}},
      {"Gnome", "Rock Gnome", {"Mending", "Prestidigitation"}},
      {"Tiefling", "Abyssal", {"Poison Spray", "Ray of Sickness", "Hold Person"}},
      {"Tiefling", "Chthonic", {"Chill Touch", "False Life", "Ray of Enfeeblement"}},
      {"Tiefling", "Infernal", {"Fire Bolt", "Hellish Rebuke", "Darkness"}}};
  return v;
}

const std::vector<GiantAncestry>& giantAncestries() {
  static const std::vector<GiantAncestry> v{{"Cloud Giant", "Cloud’s Jaunt", "Bonus action"},
                                            {"Fire Giant", "Fire’s Burn", "On a damaging hit"},
                                            {"Frost Giant", "Frost’s Chill", "On a damaging hit"},
                                            {"Hill Giant", "Hill’s Tumble", "On a damaging hit"},
                                            {"Stone Giant", "Stone’s Endurance", "Reaction"},
                                            {"Storm Giant", "Storm’s Thunder", "Reaction"}};
  return v;
}

namespace {
}  // namespace

// Lowers the text and each ancestry's first word (the name up to its first space, or all of it
// when there is no space), then returns the first table row whose word occurs anywhere in the
// text. For "storm giant (reaction)", cloud, fire, frost, hill and stone all fail and "storm"
// matches. A text holding several of the words gets the earliest row, so "fire or frost" gives
// Fire Giant.
const GiantAncestry* giantFor(std::string_view ancestry) {
  std::string a = lower(ancestry);
  for (auto& g : giantAncestries()) {
    std::string first = lower(std::string_view(g.name).substr(0, std::string_view(g.name).find(' ')));
    if (a.find(first) != std::string::npos) return &g;
  }
  return nullptr;
}

const std::vector<DragonAncestry>& dragonAncestries() {
  static const std::vector<DragonAncestry> v{{"Black", "Acid"},      {"Blue", "Lightning"}, {"Brass", "Fire"},
                                             {"Bronze", "Lightning"}, {"Copper", "Acid"},   {"Gold", "Fire"},
                                             {"Green", "Poison"},     {"Red", "Fire"},      {"Silver", "Cold"},
                                             {"White", "Cold"}};
  return v;
}

// Each row holds three ability keys in lower-case short form, two skill names and one feat name.
const std::vector<BackgroundData>& backgrounds() {
  static const std::vector<BackgroundData> v{
      {"Acolyte", {"int", "wis", "cha"}, {"Insight", "Religion"}, "Magic Initiate"},
      {"Criminal", {"dex", "con", "int"}, {"Sleight of Hand", "Stealth"}, "Alert"},
      {"Sage", {"con", "int", "wis"}, {"Arcana", "History"}, "Magic Initiate"},
      {"Soldier", {"str", "dex", "con"}, {"Athletics", "Intimidation"}, "Savage Attacker"},
      {"Artisan", {"str", "dex", "int"}, {"Investigation", "Persuasion"}, "Crafter"},
      {"Charlatan", {"dex", "con", "cha"}, {"Deception", "Sleight of Hand"}, "Skilled"},
      {"Entertainer", {"str", "dex", "cha"}, {"Acrobatics", "Performance"}, "Musician"},
      {"Farmer", {"str", "con", "wis"}, {"Animal Handling", "Nature"}, "Tough"},
      {"Guard", {"str", "int", "wis"}, {"Athletics", "Perception"}, "Alert"},
      {"Guide", {"dex", "con", "wis"}, {"Stealth", "Survival"}, "Magic Initiate"},
      {"Hermit", {"con", "wis", "cha"}, {"Medicine", "Religion"}, "Healer"},
      {"Merchant", {"con", "int", "cha"}, {"Animal Handling", "Persuasion"}, "Lucky"},
      {"Noble", {"str", "int", "cha"}, {"History", "Persuasion"}, "Skilled"},
      {"Sailor", {"str", "dex", "wis"}, {"Acrobatics", "Perception"}, "Tavern Brawler"},
      {"Scribe", {"dex", "int", "wis"}, {"Investigation", "Perception"}, "Skilled"},
      {"Wayfarer", {"dex", "wis", "cha"}, {"Insight", "Stealth"}, "Lucky"}};
  return v;
}

const BackgroundData* background(std::string_view name) {
  for (auto& b : backgrounds())
    if (name == b.name) return &b;
  return nullptr;
}

namespace {
// Yields nullptr when the record has no "rules" member, so callers need only one null check.
const Value* rulesMember(const Value& record, std::string_view key) {
  return member(record, "rules") ? member(*member(record, "rules"), key) : nullptr;
}
}  // namespace

bool originIs(const Value& record, std::string_view species) {
  return str(rulesMember(record, "species")) == species;
}

std::vector<std::string> selectedFeats(const Value& record) {
  std::vector<std::string> out;
  // Skips empty names and any name already listed, keeping the first position. For example, feats
  // ["Alert", "Lucky"], background feat "Lucky" and a Human feat "Tough" give Alert, Lucky, Tough.
  // Non-string entries of the feats array never reach this.
  auto add = [&](std::string_view n) {
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.emplace_back(n);
  };
  if (const Value* f = rulesMember(record, "feats"); f && f->is_array())
    for (const auto& v : f->get_array())
      if (v.is_string()) add(v.get_string());
  add(str(rulesMember(record, "backgroundFeat")));
  // The bonus feat counts only while the species is exactly "Human". A value left under
  // originState after a species change is ignored.
  if (originIs(record, "Human")) {
    const Value* os = rulesMember(record, "originState");
    add(str(os ? member(*os, "humanFeat") : nullptr));
  }
  return out;
}

bool featSelected(const Value& record, std::string_view name) {
  // Checks the same sources in the same order as selectedFeats without building the list, so the
  // two must change together.
  if (name.empty()) return false;
  if (const Value* f = rulesMember(record, "feats"); f && f->is_array())
    for (const auto& v : f->get_array())
      if (v.is_string() && v.get_string() == name) return true;
  if (str(rulesMember(record, "backgroundFeat")) == name) return true;
  if (originIs(record, "Human")) {
    const Value* os = rulesMember(record, "originState");
    if (str(os ? member(*os, "humanFeat") : nullptr) == name) return true;
  }
  return false;
}

}  // namespace hm
