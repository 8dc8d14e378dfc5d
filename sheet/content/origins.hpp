// Species, lineages, ancestries and backgrounds, and the predicates that ask what the character's
// origin grants. Pure reads of the record; what choosing an origin sets is in rules/features/origins.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

struct SpeciesRule {
  const char* name;
  int speed;
  int darkvision;
  const char* size;  // "" takes the player's size choice
  int carryingMult;
};
// The automated species ("Reborn" included), in picker order.
const std::vector<SpeciesRule>& speciesRules();
const SpeciesRule* speciesRule(std::string_view name);

struct Lineage {
  const char* species;
  const char* name;
  std::vector<const char*> spells;
};
const std::vector<Lineage>& lineages();

struct GiantAncestry {
  const char* name;
  const char* power;
  const char* timing;
};
const std::vector<GiantAncestry>& giantAncestries();
// The ancestry whose first word occurs in the text, case-insensitively.
const GiantAncestry* giantFor(std::string_view ancestry);
struct DragonAncestry {
  const char* name;
  const char* damage;
};
const std::vector<DragonAncestry>& dragonAncestries();

struct BackgroundData {
  const char* name;
  const char* scores[3];
  const char* skills[2];
  const char* feat;
};
const std::vector<BackgroundData>& backgrounds();  // in picker order
const BackgroundData* background(std::string_view name);

// Whether the feat counts as selected: chosen, the background's feat or the Human bonus feat.
bool featSelected(const Value& record, std::string_view name);
// Every selected feat once, in the order chosen, background feat, Human feat.
std::vector<std::string> selectedFeats(const Value& record);
bool originIs(const Value& record, std::string_view species);

}  // namespace hm
