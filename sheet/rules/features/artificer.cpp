// The Artificer: the pools of the class and of its specialists.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  const Ctx& c = p.c;
  int l = p.level;
  double intl = p.c.mod("int");
  p.add("tinker", "Tinker’s Magic", atLeast1(intl));
  if (l >= 6) {
    p.add("drain", "Drain Magic Item", 1);
    p.add("transmute", "Transmute Magic Item", 1);
  }
  if (l >= 7) p.add("flash", "Flash of Genius", atLeast1(intl), "long", l >= 14 ? 1 : 0);
  if (l >= 11) p.add("storing", "Spell-Storing Item: uses", static_cast<int>(std::max(2.0, 2 * intl)));
  if (l >= 20) p.add("soul", "Soul of Artifice", 1);
  if (p.subIs("Alchemist") && l >= 3) {
    p.add("elixir", "Experimental Elixirs", l >= 15 ? 5 : l >= 9 ? 4 : l >= 5 ? 3 : 2);
    if (l >= 9) p.add("restoration", "Lesser Restoration: free castings", atLeast1(intl));
  }
  if (p.subIs("Armorer") && l >= 3) p.add("field", "Defensive Field (Guardian model)", c.pb());
  if (p.subIs("Artillerist") && l >= 3) p.add("cannon", "Eldritch Cannon: free creation", 1);
  if (p.subIs("Battle Smith") && l >= 9) p.add("jolt", "Arcane Jolt", atLeast1(intl));
}

const bool installed = [] {
  addClassPools("artificer", pools);
  return true;
}();

}  // namespace

}  // namespace hm
