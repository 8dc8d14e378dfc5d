// The spells subclasses always have prepared, tier by tier: each subclass's own table, and the
// Circle of the Land's table of each land.
#pragma once
#include <string_view>
#include <vector>

namespace hm {

// The spells a tier adds, from that class level on (names as the spell list spells them).
struct Tier {
  int level;
  std::vector<const char*> spells;
};
using SpellTable = std::vector<Tier>;

// The table of a subclass by its name, or nullptr.
const SpellTable* subclassSpells(std::string_view subclass);
// The table of a Circle of the Land land ("Arid", "Polar", "Temperate", "Tropical"), or nullptr.
const SpellTable* landSpells(std::string_view land);

}  // namespace hm
