// The Fighter: Second Wind, Action Surge and Indomitable.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// Second Wind is present at every level, with its maximum taken from the "secondwind" column.
// Action Surge has 1 use, or 2 from level 17. Indomitable has 1 use from level 9, 2 from 13 and 3
// from 17.
void pools(ClassPoolList& p) {
  int l = p.level;
  p.add("secondwind", "Second Wind", p.column("secondwind"), "long", 1);
  if (l >= 2) p.add("surge", "Action Surge", l >= 17 ? 2 : 1, "short");
  if (l >= 9) p.add("indomitable", "Indomitable", l >= 17 ? 3 : l >= 13 ? 2 : 1);
}

// The Ctx is unused. The buttons follow the same level gates as the pools: Second Wind always,
// Action Surge from level 2.
void buttons(const Ctx&, const ClassRow& r, std::vector<ActionButton>& out) {
  out.push_back({"Second Wind", "Second Wind · heal self", "secondwind"});
  if (r.level >= 2) out.push_back({"Action Surge", "Action Surge · one more action", "surge"});
}

ActionOutcome secondWind(const ActionInput& in) {
  // Only spends and logs. The heal is rolled outside the tool and entered by hand; at level 4 the
  // text asks for 1d10+4.
  return spendAndLog(in, "secondwind", 1, "bonus",
                     "Second Wind: roll 1d10+" + std::to_string(in.row.level) +
                         " externally, then enter that healing in Vitality.");
}

// The extra action is available again this turn.
ActionOutcome actionSurge(const ActionInput& in) {
  // Spends one surge with no action type, so the surge itself uses up no action.
  return spendAndLog(in, "surge", 1, nullptr, "Action Surge: take one additional action this turn (not the Magic action).",
                     [](Value& view) { viewRulesObject(view, "turn")["action"] = false; });
}

// Registers the Fighter's pools, buttons and actions during static initialization.
const bool installed = [] {
  addClassPools("fighter", pools);
  addClassButtons("fighter", buttons);
  addCoreSpecial("secondwind", secondWind);
  addCoreSpecial("surge", actionSurge);
  return true;
}();

}  // namespace

}  // namespace hm
