// The Monk's numbers the page shows beside its actions.
#pragma once
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

// An Unarmed Strike of the row: a Monk without armour or shield uses Dexterity when it is higher
// and its Martial Arts die.
struct UnarmedStrike {
  std::string ability;  // "str" or "dex"
  double attack = 0;
  std::string damage;   // "1d8+3", or a flat number
  int saveDc = 0;       // of a Grapple or Shove
};
UnarmedStrike unarmedStrike(const Ctx& c, const ClassRow& r);

}  // namespace hm
