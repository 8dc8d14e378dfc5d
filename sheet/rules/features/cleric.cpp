// The Cleric: Channel Divinity (Divine Spark, Turn Undead) and Divine Intervention.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  int l = p.level;
  // Channel Divinity uses come from the class table's channel column from level 2; Divine
  // Intervention is one use from level 10.
  if (l >= 2) p.add("channel", "Channel Divinity", p.column("channel"), "long", 1);
  if (l >= 10) p.add("intervention", "Divine Intervention", 1);
}

void buttons(const Ctx&, const ClassRow& r, std::vector<ActionButton>& out) {
  // Both Channel Divinity buttons spend the same channel pool, so using one leaves fewer uses for
  // the other.
  if (r.level >= 2) {
    out.push_back({"Channel Divinity", "Divine Spark · spend Channel", "spark"});
    out.push_back({"Channel Divinity", "Turn Undead · spend Channel", "turnundead"});
  }
  if (r.level >= 10) out.push_back({"Divine Intervention", "Divine Intervention · action", "intervention"});
}

ActionOutcome spark(const ActionInput& in) {
  int l = in.row.level;
  // Dice by Cleric level: 1 below 7, 2 at 7–12, 3 at 13–17, 4 from 18. Level 9 with Wisdom +3 logs
  // 2d8 plus the signed +3.
  int dice = l >= 18 ? 4 : l >= 13 ? 3 : l >= 7 ? 2 : 1;
  // Spends one channel use at the cost of an action; the save DC is the row's own spell DC, not
  // another class's.
  return spendAndLog(in, "channel", 1, "action",
                     "Divine Spark: " + std::to_string(dice) + "d8" + sign(in.c.mod("wis")) +
                         " healing or damage; roll externally. CON save DC " + std::to_string(rowSpellDc(in.c, in.row)) +
                         " for half damage.");
}

ActionOutcome turnUndead(const ActionInput& in) {
  return spendAndLog(in, "channel", 1, "action",
                     "Turn Undead: each Undead of your choice within 30 feet makes a WIS save DC " +
                         std::to_string(rowSpellDc(in.c, in.row)) +
                         "; on a failure it is Frightened and Incapacitated for 1 minute or until it takes damage.");
}

ActionOutcome intervention(const ActionInput& in) {
  return spendAndLog(in, "intervention", 1, "action",
                     "Divine Intervention: cast a Cleric spell of level 5 or lower that takes an action, without a slot or "
                     "Material components.");
}

// Registers the pools, the buttons and the three actions under the ids the buttons name, once at
// static initialisation.
const bool installed = [] {
  addClassPools("cleric", pools);
  addClassButtons("cleric", buttons);
  addCoreSpecial("spark", spark);
  addCoreSpecial("turnundead", turnUndead);
  addCoreSpecial("intervention", intervention);
  return true;
}();

}  // namespace

}  // namespace hm
