// The Barbarian: Rage (its uses, its damage rider, its action and what ends it) and Reckless
// Attack, with the pools of the class and of the Path of the Berserker.
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/class_pools.hpp"
#include "sheet/rules/rider_table.hpp"
#include "sheet/rules/riders.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  int l = p.level;
  p.add("rage", "Rage", p.column("rages"), "long", 1);
  if (l >= 11) p.add("relentless", "Relentless Rage DC increases", 100, "short")->counter = true;
  if (l >= 15) p.add("persistent", "Persistent Rage recovery", 1);
  if (p.subIs("Path of the Berserker") && l >= 14) p.add("presence", "Intimidating Presence", 1);
}

void buttons(const Ctx& c, const ClassRow& r, std::vector<ActionButton>& out) {
  out.push_back({"Rage", c.ruleActive(r, "rage") ? "End Rage" : "Enter Rage", "rage"});
  if (r.level >= 2)
    out.push_back({"Reckless Attack", c.ruleActive(r, "reckless") ? "End Reckless Attack" : "Reckless Attack", "reckless"});
}

// Rage adds the class table's Rage Damage to Strength-based hits while its switch is on.
void rageRider(RiderTable& b) {
  const Ctx& c = b.c;
  const ClassRow* barb = firstClassRow(c, "barbarian");
  if (!barb) return;
  double value = 2;
  if (const Value* p = c.progression("barbarian", barb->level))
    if (auto v = textToNumber(text(member(*p, "rageDamage"))); v && std::isfinite(*v)) value = *v;
  b.add("rider:rage", "class", "barbarian", "Rage", riderFlat(value, "rage"), rowRulePath(c, *barb, "active.rage"),
        {"class:barbarian:1"}, c.ruleActive(*barb, "rage") ? "" : "Rage is not active.",
        "Strength-based hits while raging. Enter and end Rage with its class action.");
}

std::string rageCondition(const Ctx& c, const Value&, const std::string& ability) {
  if (c.worn().mode == "heavy") return "Heavy armour prevents Rage damage.";
  return ability == "str" ? "" : "Rage damage requires Strength.";
}

// Entering Rage spends a use and the bonus action and ends concentration; pressing again ends it.
ActionOutcome rage(const ActionInput& in) {
  const Ctx& c = in.c;
  if (c.ruleActive(in.row, "rage")) return switchOff("rage", "Rage ended.");
  if (c.worn().mode == "heavy" || (c.worn().armourDef && std::string(c.worn().armourDef->mode) == "heavy"))
    throw Refusal("You cannot enter Rage in Heavy armour.");
  auto p = rowPool(c, in.row, "rage");
  requireUses(in.whole, p);
  ActionOutcome o;
  o.change = [pool = *p](Value& view) {
    spendUses(view, pool, 1);
    switchOn(view, "rage");
    auto& S = view.as_object();
    S["concentration"] = "";
    if (S.contains("concentrationSource")) S["concentrationSource"] = "";
    markTurn(view, "bonus");
  };
  o.note = "Rage active. Check extension each round; maximum 10 minutes.";
  return o;
}

ActionOutcome reckless(const ActionInput& in) {
  if (in.c.ruleActive(in.row, "reckless")) return switchOff("reckless", "Reckless Attack ended.");
  ActionOutcome o;
  o.change = [](Value& view) { switchOn(view, "reckless"); };
  o.note = "Reckless Attack active.";
  return o;
}

// Reckless Attack lasts until the start of the next turn.
void recklessEnds(Value& record) {
  for (Value* rules : classRowRules(record))
    if (Value* active = member(*rules, "active"); active && active->is_object() && active->as_object().contains("reckless"))
      active->as_object()["reckless"] = false;
}

const bool installed = [] {
  addClassPools("barbarian", pools);
  addClassButtons("barbarian", buttons);
  addRiders(20, "Rage", rageRider);
  addRiderCondition("rage", rageCondition);
  addClassEffect({"rage", "Rage", true, true});
  addCoreSpecial("rage", rage);
  addCoreSpecial("reckless", reckless);
  addTurnStartStep(recklessEnds);
  return true;
}();

}  // namespace

}  // namespace hm
