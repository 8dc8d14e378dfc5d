// Spell slots: each class's own table, the shared table of several casting classes, and Pact
// Magic kept apart.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "sheet/rules/pools.hpp"

namespace hm {

struct SpellSlot {
  int level = 1;
  int max = 0;
  std::string recovery = "long";
  std::string key;
  bool pact = false;
};

// The slots of one class row as if it were the only class (Pact Magic excluded).
std::vector<SpellSlot> rowSlots(const Ctx& c, const ClassRow& r, bool soleAmongSeveral = false);
// The character's slot table (Pact Magic excluded): one casting row's own, or the shared table.
std::vector<SpellSlot> coreSlots(const Ctx& c);
std::optional<SpellSlot> pactSlots(const Ctx& c);
// The highest spell level a class row's own table reaches (its spell ceiling).
int classSpellCeiling(const Ctx& c, const ClassRow& r);
// Slots (shared, Pact and manual) as pools a rest recovers.
std::vector<Pool> slotPools(const Ctx& c);
std::string slotKey(const Ctx& c, int level);

}  // namespace hm
