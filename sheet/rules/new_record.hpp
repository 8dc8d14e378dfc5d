// A new character: the record the create dialog starts from its choices. The class training and
// the species automation follow as separate steps, each with its own log line.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

struct NewCharacter {
  std::string classKey, name, player, species;  // species "" when chosen later
  int level = 1;
};

// The starting level of a typed text: rounded and held to 1..20, 1 when it is not a number.
int startingLevel(const std::string& typed);
// Fills a fresh record (the defaults) with the choice: the campaign's starting place, the class,
// names, level and hit dice, no saving throws or proficiencies yet, and an empty training record.
void fillNewRecord(Value& record, const NewCharacter& choice);
// Sets an automated species and applies its origin; false (nothing changed) for any other species.
bool applyStartingSpecies(Value& record, const std::string& species);

}  // namespace hm
