// The Ranger: Hunter's Mark castings, Tireless and the subclasses' pools.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// Hunter's Mark takes its size from the class table's "huntersmark" column at every level.
// Tireless, Nature's Veil, Dreadful Strike and Misty Step use the Wisdom modifier passed through
// atLeast1. The two Fey Wanderer pools are also gated by subclass name.
void pools(ClassPoolList& p) {
  int l = p.level;
  double wis = p.c.mod("wis");
  p.add("huntersmark", "Hunter’s Mark: free castings", p.column("huntersmark"));
  if (l >= 10) p.add("tireless", "Tireless", atLeast1(wis));
  if (l >= 14) p.add("veil", "Nature’s Veil", atLeast1(wis));
  if (l >= 3 && p.subIs("Gloom Stalker")) p.add("dreadful", "Dreadful Strike", atLeast1(wis));
  if (l >= 11 && p.subIs("Fey Wanderer")) p.add("feyreinforce", "Summon Fey: free casting", 1);
  if (l >= 15 && p.subIs("Fey Wanderer")) p.add("mistywanderer", "Misty Step: free castings", atLeast1(wis));
}

void buttons(const Ctx&, const ClassRow& r, std::vector<ActionButton>& out) {
  // The button id "tireless" matches the core special registered below, so pressing it runs
  // tireless().
  if (r.level >= 10) out.push_back({"Tireless", "Tireless · gain temporary HP", "tireless"});
}

ActionOutcome tireless(const ActionInput& in) {
  // Spends one use of the "tireless" pool. The roll itself happens outside the sheet, and the note
  // shows the Wisdom modifier through sign().
  return spendAndLog(in, "tireless", 1, "action",
                     "Tireless: roll 1d8" + sign(in.c.mod("wis")) +
                         " externally for temporary HP (minimum 1); enter in Vitality.");
}

// Runs once during static initialisation and hooks the pools, buttons and action into the shared
// registries by the class key "ranger".
const bool installed = [] {
  addClassPools("ranger", pools);
  addClassButtons("ranger", buttons);
  addCoreSpecial("tireless", tireless);
  return true;
}();

}  // namespace

}  // namespace hm
