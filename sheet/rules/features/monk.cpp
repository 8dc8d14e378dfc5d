// The Monk: Martial Arts, the Focus actions, Uncanny Metabolism and Superior Defense.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/features/monk.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// Focus Points equal the Monk level, return on a short rest and start at level 2, together with
// one Uncanny Metabolism use. Wholeness of Body is added only for the Open Hand from level 6, and
// its count is atLeast1 of the Wisdom modifier.
void pools(ClassPoolList& p) {
  int l = p.level;
  double wis = p.c.mod("wis");
  if (l >= 2) {
    p.add("focus", "Focus Points", l, "short");
    p.add("metabolism", "Uncanny Metabolism", 1);
  }
  if (p.subIs("Warrior of the Open Hand") && l >= 6) p.add("wholeness", "Wholeness of Body", atLeast1(wis));
}

// Reads martialDie from the monk progression row for the level. A missing row or an empty die text
// falls back to 1d6.
std::string martialDie(const Ctx& c, int level) {
  const Value* row = c.progression("monk", level);
  std::string d = row ? text(member(*row, "martialDie")) : "";
  return d.empty() ? "1d6" : d;
}

// The gates are Martial Arts at every level, the three Focus actions and Metabolism from 2,
// Stunning Strike from 5 and Superior Defense from 18. The third field is the id that the install
// block maps to a handler.
void buttons(const Ctx&, const ClassRow& r, std::vector<ActionButton>& out) {
  int l = r.level;
  out.push_back({"Martial Arts", "Unarmed strike", "unarmed"});
  if (l >= 2) {
    out.push_back({"Focus", "Flurry of Blows · 1 Focus", "flurry"});
    out.push_back({"Focus", "Patient Defense · 1 Focus", "patient"});
    out.push_back({"Focus", "Step of the Wind · 1 Focus", "step"});
  }
  if (l >= 5) out.push_back({"Focus", "Stunning Strike · 1 Focus", "stunning"});
  if (l >= 2) out.push_back({"Uncanny Metabolism", "Uncanny Metabolism · at initiative", "metabolism"});
  if (l >= 18) out.push_back({"Superior Defense", "Superior Defense · 3 Focus", "superior"});
}

// The strike's numbers are shown in a dialog; nothing is spent.
ActionOutcome unarmed(const ActionInput&) {
  ActionOutcome o;
  o.dialog = "unarmed-strike";
  return o;
}

// Flurry spends one Focus and the bonus action. The note names 3 strikes from level 10 and 2 below
// it, so level 9 shows 2.
ActionOutcome flurry(const ActionInput& in) {
  return spendAndLog(in, "focus", 1, "bonus",
                     "Flurry of Blows: make " + std::to_string(in.row.level >= 10 ? 3 : 2) + " Unarmed Strikes.");
}

// From level 10 the note adds the temporary hit point reminder. The points are not rolled or
// stored here.
ActionOutcome patientDefense(const ActionInput& in) {
  std::string note = "Patient Defense: Disengage + Dodge. ";
  if (in.row.level >= 10)
    note += "Gain temporary HP equal to two Martial Arts dice. Roll the temporary HP externally and enter it in Vitality.";
  return spendAndLog(in, "focus", 1, "bonus", note);
}

ActionOutcome stepOfTheWind(const ActionInput& in) {
  return spendAndLog(in, "focus", 1, "bonus", "Step of the Wind: Disengage + Dash; double jump distance.");
}

// Passing nullptr as the turn part spends only the Focus point. The DC is 8 + proficiency bonus +
// the Wisdom modifier truncated to int, so proficiency 3 and Wisdom +4 give 15.
ActionOutcome stunningStrike(const ActionInput& in) {
  return spendAndLog(in, "focus", 1, nullptr,
                     "Stunning Strike: CON save DC " + std::to_string(8 + in.c.pb() + static_cast<int>(in.c.mod("wis"))) +
                         ". Once per turn. On success the target still suffers the feature’s reduced movement / "
                         "attack-advantage rider.");
}

// Spends three Focus, and the change callback switches on the superior effect that the install
// block registers.
ActionOutcome superiorDefense(const ActionInput& in) {
  return spendAndLog(in, "focus", 3, nullptr, "Superior Defense active for 1 minute.",
                     [](Value& view) { switchOn(view, "superior"); });
}

// Uncanny Metabolism restores every Focus Point.
ActionOutcome metabolism(const ActionInput& in) {
  // The Focus pool is looked up before the change so the lambda can capture its key. Without a
  // Focus pool only the Metabolism use is spent.
  auto focus = rowPool(in.c, in.row, "focus");
  int l = in.row.level;
  return spendAndLog(in, "metabolism", 1, nullptr,
                     "Uncanny Metabolism: Focus restored. Roll " + martialDie(in.c, l) + "+" + std::to_string(l) +
                         " externally and enter the healing in Vitality.",
                     [focus](Value& view) {
                       // Setting the pool's used count to 0 gives back every Focus point.
                       if (focus) objectAt(view, "used")[focus->key] = 0;
                     });
}

// Runs once during static initialisation to register this class's pools, buttons, handlers and
// effect. The bool only forces the call.
const bool installed = [] {
  addClassPools("monk", pools);
  addClassButtons("monk", buttons);
  addCoreSpecial("unarmed", unarmed);
  addCoreSpecial("flurry", flurry);
  addCoreSpecial("patient", patientDefense);
  addCoreSpecial("step", stepOfTheWind);
  addCoreSpecial("stunning", stunningStrike);
  addCoreSpecial("superior", superiorDefense);
  addCoreSpecial("metabolism", metabolism);
  addClassEffect({"superior", "Superior Defense", true, true});
  return true;
}();

}  // namespace

// Dexterity is used only on a Monk row with neither armour nor shield whose Dexterity modifier is
// strictly higher. A tie uses Strength.
UnarmedStrike unarmedStrike(const Ctx& c, const ClassRow& r) {
  bool unarmoured = !wearingArmour(c) && !c.worn().shield;
  bool monk = c.at(r, "monk");
  UnarmedStrike u;
  u.ability = monk && unarmoured && c.mod("dex") > c.mod("str") ? "dex" : "str";
  double m = c.mod(u.ability);
  u.attack = c.pb() + m - c.penalty();
  std::string die = monk && unarmoured ? martialDie(c, r.level) : "";
  // Without the Martial Arts die, damage is a flat 1 + modifier, floored at 0, so Strength -2
  // gives 0. With the die, the signed modifier is appended, so 1d8 and +3 give 1d8+3, and a zero
  // modifier appends nothing.
  u.damage = die.empty() ? formatNumber(std::max(0.0, 1 + m)) : die + (m == 0 ? "" : sign(m));
  u.saveDc = 8 + c.pb() + static_cast<int>(m);
  return u;
}

}  // namespace hm
