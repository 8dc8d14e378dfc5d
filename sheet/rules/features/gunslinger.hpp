// The Gunslinger: its class row, the tracked state of every gun (ammunition, mounting, overheating,
// charging, malfunction), the shared Risk Dice, maneuvers and the recharge features. Every rule
// here reads the character's Gunslinger class row: "level" is that row's level and "subclass" its
// subclass. The gun state is shared (rules.guns), so it reads the same inside and outside a view.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/pools.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

// Largest round count and ammunition count the record keeps; the import checks hold guns to these.
inline constexpr double kMaxGunCount = 100000;
inline constexpr double kMaxGunTimer = 1000;

// The character's automated Gunslinger row, or null.
const ClassRow* gsRow(const Ctx& c);
int gsLevel(const Ctx& c);
bool gsOn(const Ctx& c, int level = 1);
// The published subclass (a personal subclass replaces its rules) at that level or more.
bool gsSub(const Ctx& c, std::string_view subclass, int level = 3);

// Risk Dice: the die size (8, 10 from level 10, 12 from 18) and the count (none below level 2).
int gsRiskSize(const Ctx& c);
int gsRiskCount(const Ctx& c);
std::string riskPoolKey();
// The lowest face that is a critical hit with a ranged weapon (Critical Shot).
int criticalFloor(const Ctx& c);

// The Gunslinger weapon record of an attack's weapon key, or null.
const Value* gsWeapon(const Ctx& c, const Value& attack);
// Rounds a gun holds (1 for a gun without a capacity) and its ammunition kind ("" for none).
int gunCapacity(const Ctx& c, const Value& gun);
std::string gunAmmo(const Ctx& c, const Value& gun);
// The state of a gun, every member present; reading never creates it.
Value gsState(const Value& record, std::string_view id);
// The Elephant Gun and Finger Guns while their conditions hold: attack records, never stored.
std::vector<Value> specialGuns(const Ctx& c);
// The attacks the gun controls govern: the character's guns, the special guns, inventory guns.
std::vector<Value> allGuns(const Ctx& c);
std::optional<Value> gunById(const Ctx& c, std::string_view id);
bool gsHasMastery(const Ctx& c, const Value& gun, std::string_view mastery);
// The gun's range text; the Space Cowboy's named weapon shows every number doubled.
std::string gunRange(const Ctx& c, const Value& gun);
// The weapon dice a gun uses: the Elephant Gun's scaling, a mounted gun's dice. Empty when the
// gun keeps its own dice; `line` names the rule that changed them.
std::string gunDice(const Ctx& c, const Value& attack, const std::string& die, std::string& line);
// "ready", "charging", "overheated", "malfunction" or "ready" for a gun's snapshot state.
std::string gunStateText(const Ctx& c, const Value& gun);

struct GsManeuver {
  std::string id, name, text;
  int page = 0, cost = 1;
  std::string action;  // bonus, reaction or none
};
std::vector<GsManeuver> gsManeuvers(const Ctx& c);
std::string maneuverAbility(const Ctx& c);
int maneuverDC(const Ctx& c);

// Features that recover on a short rest and may also be restored with Risk Dice (cost 0: none).
struct GsRecharge {
  const char* id;
  const char* name;
  const char* subclass;  // "" for any
  int level;
  int cost;
};
const std::vector<GsRecharge>& gsRechargeTable();
const GsRecharge* gsRecharge(std::string_view id);
// The recharge pools a Gunslinger row has reached.
std::vector<Pool> gsRechargePools(const Ctx& c, const ClassRow& r);

// Spells a class row is granted, always prepared: Finger Guns for a Spellslinger, Concealed Shot for
// a Secret Agent, and Finger Guns with the chosen spells of the Gun-Mage Adept feat (on the
// Gunslinger row, else the starting row).
struct GsGrant {
  std::string name, source, ability;
};
std::vector<GsGrant> gunslingerGrants(const Ctx& c, const ClassRow& r);

// The Gunslinger part of a turn start, and of the end of an encounter.
void gsTurnStart(Value& record);
void gsEncounterReset(Value& record);

// The import checks of the Gunslinger state; throws Refusal with the notice text.
void checkGunState(const Value& record);

// The snapshot's Gunslinger lines (riskDice, guns).
struct GunSummary {
  std::string id, name;
  int ammo = 0, capacity = 0;
  std::string state;
};
std::vector<GunSummary> gunSummaries(const Ctx& c);

}  // namespace hm
