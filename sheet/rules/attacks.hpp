// Weapon attacks: every attack the sheet shows (typed in, made from a weapon template, supplied by
// an inventory weapon, or granted automatically) passes through attackData, and every card,
// breakdown and the command-line tool read what it returns. Nothing else computes an attack.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

struct AttackSituation {
  std::string source, reason;
};

struct CritClaim {
  std::string name, note;
  int value = 20;
};

struct CritRange {
  int low = 20;
  std::vector<CritClaim> sources;  // sorted by value, lowest first
  std::string text;                // "Critical on 19–20", empty at 20
};

struct ExtraDamage {
  std::string name, dice, damageType;
  std::string rowId;  // the registry row that adds it
};

// A player-toggled rider the card offers: its switch, and why it does not count when it does not.
struct RiderOffer {
  std::string rowId, name, control, reason, note;
  bool on = false;          // the switch is on
  bool once = false;        // once-per-turn damage
  bool classState = false;  // the switch is a class effect turned on by its own action (Rage)
};

// The attack data record.
struct AttackData {
  std::string id, name;
  Value record;            // the attack record it was worked out from
  std::string ability;     // the ability key used
  double atk = 0;          // total attack bonus
  std::string attackExpr;  // 1d20+7+1d4
  double dmg = 0;          // flat modifier added to the weapon dice
  std::string dice;        // the weapon damage dice actually used
  std::string extra;       // +1d6+2d8
  std::vector<ExtraDamage> extras;
  std::string damageExpr;  // combineDamage(dice, dmg) + extra
  std::string weaponDamage;  // combineDamage(dice, dmg), the "Weapon:" part of the typed split
  std::string type;
  bool proficient = false;
  std::vector<Line> optional;  // reminders the player resolves by hand
  std::string explain;
  std::vector<std::string> notes;
  std::vector<Line> contributors;  // every line, active or not
  CritRange crit;
  std::vector<AttackSituation> disadvantage;
  std::string mastery;  // the mastery property in force, "" when none
  std::vector<RiderOffer> offers;  // once per switch; a later row sharing a switch replaces the earlier
  Array riders;                    // the offered riders' names, as the snapshot prints them
  // Set when the stored attack cannot be shown (its dice no longer parse, say); the other
  // fields then hold what could be worked out and the card shows this text instead.
  std::string problem;
};

// The rider conditions and rider dice of phase 3. Damage riders fill them (defaultRiderHooks, in
// riders.cpp); an empty hook means a rider condition always holds and a rider's dice are its text.
struct RiderHooks {
  std::function<std::string(const Ctx&, const Effect&, const Value& attack, const std::string& ability)> reason;
  std::function<std::string(const Effect&, const std::string& weaponDie)> dice;
};
RiderHooks& riderHooks();
RiderHooks defaultRiderHooks();

// A new attack record from the weapon table (empty object for an unknown key).
Value weaponObject(const Datasets& d, std::string_view key, std::string id);
// Attack records of active inventory weapons and automatic grants.
std::vector<Value> inventoryAttacks(const Ctx& c);
std::vector<Value> automaticAttacks(const Ctx& c);
// The record's attacks, then inventory weapons, then automatic attacks: every attack card.
std::vector<Value> allAttacks(const Ctx& c);

// Attacks per Attack action: the most any class row gives (Extra Attack never stacks), never fewer
// than the number entered by hand.
int attackCount(const Ctx& c);
bool weaponTrained(const Ctx& c, const Value& a);
// '' or why a weapon rule's `when` does not hold for this attack. `magic` is the attack's
// enchantment after linked items.
std::string weaponCondition(const Ctx& c, std::string_view when, const Value& a, double magic = 0);
std::string masteryFor(const Ctx& c, const Value& a);
CritRange attackCritRange(const Ctx& c, const Registry& reg, const Value& a);
std::vector<AttackSituation> attackDisadvantages(const Ctx& c, const Value& a, std::string_view ability);

// Never throws: a stored attack that cannot be worked out comes back with `problem` set.
AttackData attackData(const Ctx& c, const Registry& reg, const Value& a);
AttackData attackData(const Ctx& c, const Value& a);

// The attack lines of a snapshot.
std::vector<AttackSummary> attackSummaries(const Ctx& c, const Registry& reg);

}  // namespace hm
