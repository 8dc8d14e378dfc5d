// The fixed class profile rows: hit dice, saves, training, skills and subclasses of each class.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/record/class_keys.hpp"

namespace hm {

// One automated class.
struct CoreClass {
  const char* key;
  int hd;
  const char* saves[2];
  const char* cast;
  const char* weapons;
  const char* armour;
  bool shield;
  int skills;                           // class skills a starting character chooses
  std::vector<const char*> skillList;   // empty: every skill
  std::vector<const char*> subclasses;  // empty: from the class module's data
};
const CoreClass* coreClass(std::string_view key);
// Hit die of a class key: the profile's, else 8.
int hitDie(std::string_view key);

// Equipment training a class row grants: as the starting class, and as a further class.
const std::vector<std::string>& classTrainingKinds(std::string_view key, bool starting);

// Caster contribution of a class row to shared spell slots (0 for a class without it).
int casterContribution(std::string_view key, std::string_view subclass, int level);

// The 18 skills in table order with their governing ability.
struct SkillDef {
  const char* name;
  const char* ability;
};
const std::vector<SkillDef>& skillTable();
const char* skillAbility(std::string_view skill);  // nullptr for an unknown skill
bool isSkill(std::string_view skill);
const char* abilityName(std::string_view key);     // "Strength" ..; "" for an unknown key

}  // namespace hm
