// Damage riders: extra damage that depends on a situation the sheet cannot see (the first hit of
// the turn, a marked target, a spent smite slot, a miss). Each is a registry row that counts only
// while the player has switched it on and its conditions hold, so the attack's damage expression
// shows what the player confirmed. Switches are a preview; spending slots, uses or Risk Dice stays
// with the trackers.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/attacks.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

// The reason a once-per-turn rider gives while First qualifying hit is off.
inline constexpr const char* kOnceReason =
    "Confirm that this once-per-turn damage is available (First qualifying hit).";
inline constexpr const char* kBadDamageOption = "Choose a valid damage option.";

// Every rider row the character has now, in table order (rebuilt on every request).
std::vector<RegRow> conditionalDamageRegistry(const Ctx& c);

// '' or why a rider's own condition (`weapon`, `rage`, `sneak`, ...) does not hold for attack `a`
// made with `ability`. Weapon conditions (`melee`, `ranged`, ...) are weaponCondition's.
std::string conditionalWeaponReason(const Ctx& c, const Effect& e, const Value& a, const std::string& ability);

// The dice text of a rider for the weapon die in use: `weapon-die` is one die of the weapon's
// size, `two-weapon-dice` two; anything else is the rider's own dice.
std::string riderDice(const Effect& e, std::string_view weaponDie);

// The damage expression of a critical hit: every die group of the weapon damage and of each
// active extra term multiplied by `factor`, except the Piercer die; fixed numbers stay once.
std::string criticalDamageExpression(const AttackData& d, int factor);

struct SmiteChoice {
  int level = 1;
  std::string label;  // "Level 2 · 3d8 Radiant"
};
// Level 1, every slot level with a maximum above 0 and the Pact Magic level, 1..9, sorted.
std::vector<SmiteChoice> smiteSlotChoices(const Ctx& c);

// The names of every rider whose switch is on now (the end-of-encounter and rest previews list
// them). Rage is left out: its switch is the class effect, which those previews name themselves.
std::vector<std::string> switchedOnRiderNames(const Ctx& c);

// '' when the rider state of a combat record is valid, else the message the import shows.
std::string riderStateProblem(const Value& combat);

// ---- what an attack card offers beyond its rider switches ----

struct DamageSwitch {
  std::string label, path;
  bool on = false;
};

struct SelectControl {
  std::string label, path;
  std::vector<std::pair<std::string, std::string>> options;  // value, label
  std::string value;
  bool number = false;
};

// Damage that replaces a hit, shown apart from the damage expression.
struct ReplacingDamage {
  std::string key, label;
  bool on = false;
  std::string reason;       // why it is not eligible now, "" when it is
  std::string expression;   // shown only while on and eligible
  std::string explanation;
};

// The character-wide part of the damage controls: the same on every card.
struct DamageSettings {
  std::vector<DamageSwitch> custom;  // custom features and bonus sections that carry damage
  std::vector<DamageSwitch> situations;  // marked / grappled target, for rules that use them
  bool firstHit = false;                 // offer First qualifying hit
  std::vector<SelectControl> selects;    // smite slot, License to Kill, strike types
  std::vector<DamageSwitch> afterSelects;  // the smite-target switch
  std::string holyNimbus;                // the Holy Nimbus note, "" when none
};
// `onceOffered`: some card offers a once-per-turn rider.
DamageSettings damageSettings(const Ctx& c, bool onceOffered);

// The replacing damage offered on one attack.
std::vector<ReplacingDamage> replacingDamage(const Ctx& c, const Value& a, const AttackData& d);

// The value a rider control writes to `path` (a rider or situation switch, a rider row's switch, a
// custom damage source, a rider choice), worked out and checked on a copy of the rider state.
// Nothing for a path rider controls do not own (the change is ignored); throws Refusal with
// kBadDamageOption for a value the rider rules do not accept.
std::optional<Value> riderControlValue(const Value& record, std::string_view path, bool checked,
                                       const std::string& value);

}  // namespace hm
