/*
 * Holds the fixed per-class tables (class profile, equipment training kinds, spellcasting weight)
 * and the skill and ability name tables, each built once on its function's first call and kept for
 * the life of the program. Every lookup is a linear scan that compares the given key exactly, case
 * included, against each row's key. An unknown key never fails: it yields nullptr, hit die 8, an
 * empty training list, a caster contribution of 0, nullptr for a skill's ability, or an empty
 * ability name. Results point or refer into static storage, so callers may keep them without
 * copying.
 */
#include "sheet/content/class_tables.hpp"

#include <algorithm>
#include <cctype>

namespace hm {

const CoreClass* coreClass(std::string_view key) {
  // Rows are built once and live until exit, so the returned pointer stays valid. A class with an
  // empty subclass list, such as gunslinger, takes its subclasses from elsewhere.
  static const std::vector<CoreClass> rows = {
      {"barbarian", 12, {"str", "con"}, "cha", "Simple and martial weapons", "Light and medium armour; shields", true, 2,
       {"Animal Handling", "Athletics", "Intimidation", "Nature", "Perception", "Survival"},
       {"Path of the Berserker", "Path of the Wild Heart", "Path of the World Tree", "Path of the Zealot"}},
      {"bard", 8, {"dex", "cha"}, "cha", "Simple weapons", "Light armour", false, 3, {},
       {"College of Lore", "College of Dance", "College of Glamour", "College of Valor"}},
      {"cleric", 8, {"wis", "cha"}, "wis", "Simple weapons", "Light and medium armour; shields", true, 2,
       {"History", "Insight", "Medicine", "Persuasion", "Religion"},
       {"Life Domain", "Light Domain", "Trickery Domain", "War Domain"}},
      {"druid", 8, {"int", "wis"}, "wis", "Simple weapons", "Light armour; shields", true, 2,
       {"Animal Handling", "Arcana", "Insight", "Medicine", "Nature", "Perception", "Religion", "Survival"},
       {"Circle of the Land", "Circle of the Moon", "Circle of the Sea", "Circle of the Stars"}},
      {"fighter", 10, {"str", "con"}, "int", "Simple and martial weapons", "Light, medium and heavy armour; shields", true, 2,
       {"Acrobatics", "Animal Handling", "Athletics", "History", "Insight", "Intimidation", "Persuasion", "Perception",
        "Survival"},
       {"Champion", "Battle Master", "Eldritch Knight", "Psi Warrior"}},
      {"monk", 8, {"str", "dex"}, "wis", "Simple weapons; martial melee weapons with the Light property", "None", false, 2,
       {"Acrobatics", "Athletics", "History", "Insight", "Religion", "Stealth"},
       {"Warrior of the Open Hand", "Warrior of Mercy", "Warrior of Shadow", "Warrior of the Elements"}},
      {"paladin", 10, {"wis", "cha"}, "cha", "Simple and martial weapons", "Light, medium and heavy armour; shields", true, 2,
       {"Athletics", "Insight", "Intimidation", "Medicine", "Persuasion", "Religion"},
       {"Oath of Devotion", "Oath of the Ancients", "Oath of Glory", "Oath of Vengeance", "Oathbreaker"}},
      {"ranger", 10, {"str", "dex"}, "wis", "Simple and martial weapons", "Light and medium armour; shields", true, 3,
       {"Animal Handling", "Athletics", "Insight", "Investigation", "Nature", "Perception", "Stealth", "Survival"},
       {"Hunter", "Beast Master", "Fey Wanderer", "Gloom Stalker"}},
      {"rogue", 8, {"dex", "int"}, "int", "Simple weapons; martial weapons with Finesse or Light", "Light armour", false, 4,
       {"Acrobatics", "Athletics", "Deception", "Insight", "Intimidation", "Investigation", "Perception", "Persuasion",
        "Sleight of Hand", "Stealth"},
       {"Thief", "Arcane Trickster", "Assassin", "Soulknife"}},
      {"sorcerer", 6, {"con", "cha"}, "cha", "Simple weapons", "None", false, 2,
       {"Arcana", "Deception", "Insight", "Intimidation", "Persuasion", "Religion"},
       {"Draconic Sorcery", "Aberrant Sorcery", "Clockwork Sorcery", "Wild Magic Sorcery"}},
      {"warlock", 8, {"wis", "cha"}, "cha", "Simple weapons", "Light armour", false, 2,
       {"Arcana", "Deception", "History", "Intimidation", "Investigation", "Nature", "Religion"},
       {"Fiend Patron", "Archfey Patron", "Celestial Patron", "Great Old One Patron"}},
      {"wizard", 6, {"int", "wis"}, "int", "Simple weapons", "None", false, 2,
       {"Arcana", "History", "Insight", "Investigation", "Medicine", "Nature", "Religion"},
       {"Evoker", "Abjurer", "Diviner", "Illusionist", "Bladesinger"}},
      {"gunslinger", 8, {"dex", "cha"}, "int", "Simple weapons; martial ranged weapons", "Light armour", false, 2,
       {"Acrobatics", "Animal Handling", "Athletics", "Deception", "Insight", "Intimidation", "Perception", "Persuasion",
        "Sleight of Hand", "Stealth"},
       {}},
      {"artificer", 8, {"con", "int"}, "int", "Simple weapons", "Light and medium armour; shields", true, 2,
       {"Arcana", "History", "Investigation", "Medicine", "Nature", "Perception", "Sleight of Hand"},
       {"Alchemist", "Armorer", "Artillerist", "Battle Smith", "Cartographer"}},
  };
  // The first row whose key matches exactly wins; "Bard" finds nothing.
  for (auto& r : rows)
    if (key == r.key) return &r;
  return nullptr;
}

int hitDie(std::string_view key) {
  const CoreClass* c = coreClass(key);
  // An unknown class falls back to 8, the same die as most rows.
  return c ? c->hd : 8;
}

// The start list is the training a class grants as the character's first class, and further is the
// usually smaller set it adds when taken later. For example, barbarian gives simple, martial,
// light, medium and shields first, but only martial and shields later.
const std::vector<std::string>& classTrainingKinds(std::string_view key, bool starting) {
  using L = std::vector<std::string>;
  struct Row {
    const char* key;
    L start, further;
  };
  static const std::vector<Row> rows = {
      {"barbarian", {"simple", "martial", "light", "medium", "shields"}, {"martial", "shields"}},
      {"bard", {"simple", "light"}, {"light"}},
      {"cleric", {"simple", "light", "medium", "shields"}, {"light", "medium", "shields"}},
      {"druid", {"simple", "light", "shields"}, {"light", "shields"}},
      {"fighter", {"simple", "martial", "light", "medium", "heavy", "shields"}, {"martial", "light", "medium", "shields"}},
      {"monk", {"simple"}, {}},
      {"paladin", {"simple", "martial", "light", "medium", "heavy", "shields"}, {"martial", "light", "medium", "shields"}},
      {"ranger", {"simple", "martial", "light", "medium", "shields"}, {"martial", "light", "medium", "shields"}},
      {"rogue", {"simple", "light"}, {"light"}},
      {"sorcerer", {"simple"}, {}},
      {"warlock", {"simple", "light"}, {"light"}},
      {"wizard", {"simple"}, {}},
      {"gunslinger", {"simple", "light"}, {}},
      {"artificer", {"simple", "light", "medium", "shields"}, {}},
  };
  // A static empty list, so an unknown key can still be returned by reference.
  static const L none;
  for (auto& r : rows)
    if (key == r.key) return starting ? r.start : r.further;
  return none;
}

// Each class's caster level feeds the shared spell slot count. Full casters give their whole
// level, half casters give half rounded up, and the listed subclasses give a third rounded down.
int casterContribution(std::string_view key, std::string_view subclass, int level) {
  if (key == "bard" || key == "cleric" || key == "druid" || key == "sorcerer" || key == "wizard") return level;
  // Half casters round up, so a paladin at level 1 gives 1 and at level 5 gives 3.
  if (key == "paladin" || key == "ranger" || key == "artificer") return (level + 1) / 2;
  // Third casters: their spellcasting arrives with the subclass at level 3.
  if (level >= 3 && ((key == "rogue" && subclass == "Arcane Trickster") ||
                     (key == "fighter" && subclass == "Eldritch Knight") ||
                     (key == "gunslinger" && subclass == "Spellslinger")))
    return level / 3;
  // This covers warlock, barbarian and monk, third-caster subclasses below level 3, and any
  // unknown key. For example, an Eldritch Knight at level 3 gives 1 and at level 8 gives 2.
  return 0;
}

// Alphabetical order, with the governing ability as a three-letter key that abilityName and the
// class rows also use.
const std::vector<SkillDef>& skillTable() {
  static const std::vector<SkillDef> v{
      {"Acrobatics", "dex"},    {"Animal Handling", "wis"}, {"Arcana", "int"},   {"Athletics", "str"},
      {"Deception", "cha"},     {"History", "int"},         {"Insight", "wis"},  {"Intimidation", "cha"},
      {"Investigation", "int"}, {"Medicine", "wis"},        {"Nature", "int"},   {"Perception", "wis"},
      {"Performance", "cha"},   {"Persuasion", "cha"},      {"Religion", "int"}, {"Sleight of Hand", "dex"},
      {"Stealth", "dex"},       {"Survival", "wis"}};
  return v;
}

// The match is exact and case-sensitive, so "stealth" yields nullptr.
const char* skillAbility(std::string_view skill) {
  for (auto& s : skillTable())
    if (skill == s.name) return s.ability;
  return nullptr;
}

bool isSkill(std::string_view skill) { return skillAbility(skill) != nullptr; }

// An unknown key gives an empty string, not nullptr, so the result can always be printed.
const char* abilityName(std::string_view key) {
  static const std::pair<const char*, const char*> names[] = {{"str", "Strength"},     {"dex", "Dexterity"},
                                                               {"con", "Constitution"}, {"int", "Intelligence"},
                                                               {"wis", "Wisdom"},       {"cha", "Charisma"}};
  for (auto& [k, n] : names)
    if (key == k) return n;
  return "";
}

}  // namespace hm
