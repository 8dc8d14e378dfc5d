// The Rogue: the pools of Stroke of Luck and of the Soulknife and Arcane Trickster.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  int l = p.level;
  if (p.subIs("Soulknife") && l >= 3) {
    int count = l >= 17 ? 12 : l >= 13 ? 10 : l >= 9 ? 8 : l >= 5 ? 6 : 4;
    int size = l >= 17 ? 12 : l >= 11 ? 10 : l >= 5 ? 8 : 6;
    p.add("psi", "Psionic Energy Dice (d" + std::to_string(size) + ")", count, "long", 1);
    if (l >= 13) p.add("veil", "Psychic Veil", 1);
    if (l >= 17) p.add("rend", "Rend Mind", 1);
  }
  if (p.subIs("Arcane Trickster") && l >= 17) p.add("spellthief", "Spell Thief", 1);
  if (l >= 20) p.add("luck", "Stroke of Luck", 1, "short");
}

const bool installed = [] {
  addClassPools("rogue", pools);
  return true;
}();

}  // namespace

}  // namespace hm
