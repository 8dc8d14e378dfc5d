/*
 * Builds a new character record from the create dialog's choices and turns a typed level into a
 * starting level. fillNewRecord writes the campaign's starting place, class, names, level, hit
 * dice, cleared saves and proficiencies, and a fresh training record. applyStartingSpecies then
 * records an automated species and runs its origin step, changing nothing for a species without a
 * rule.
 */
#include "sheet/rules/new_record.hpp"

#include <cmath>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/features/origins.hpp"

namespace hm {

int startingLevel(const std::string& typed) {
  auto lvl = textToNumber(typed);
  // Non-numbers and non-finite values become 1; numbers are rounded and held to 1..20, so "12.6"
  // gives 13 and "40" gives 20.
  return static_cast<int>(clampNumber(lvl && std::isfinite(*lvl) ? jsRound(*lvl) : 1, 1, 20));
}

void fillNewRecord(Value& record, const NewCharacter& choice) {
  auto& S = record.as_object();
  S["campaign"] = "hollmere";
  S["guilds"] = Array{};  // the chronicle's starting guild list fills it
  S["jobs"] = Array{};
  S["location"] = "Hollmere";
  S["classKey"] = choice.classKey;
  S["className"] = classLabel(choice.classKey);
  S["name"] = choice.name;
  S["player"] = choice.player;
  S["species"] = choice.species;
  S["level"] = choice.level;
  // Hit dice start equal to the level; the die size is written only for a core class.
  S["hd"] = choice.level;
  if (const CoreClass* cc = coreClass(choice.classKey)) S["hdSize"] = cc->hd;
  S["binderLevel"] = 0;
  S["hpAuto"] = false;
  for (auto a : ABILITIES) S["saves"].as_object()[a] = false;
  S["proficiencies"] = "";
  // A new character's training record exists from the start, so its notes are never read as old notes.
  S["training"] = emptyTraining();
  S["cult"] = "none";
  S["tableNotes"] = "Core play follows 2024 rules. Record agreed character-specific and campaign rulings here.";
}

bool applyStartingSpecies(Value& record, const std::string& species) {
  if (!speciesRule(species)) return false;
  // The species is stored in the rules before applyOrigin runs.
  record.as_object()["rules"].as_object()["species"] = species;
  applyOrigin(record);
  return true;
}

}  // namespace hm
