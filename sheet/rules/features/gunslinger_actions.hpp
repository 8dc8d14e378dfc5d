// What the Gunslinger's actions change: firing and reloading guns, their states, maneuvers, the
// special actions, License to Kill, paid recharges and the typed gun fields. Each reads the whole
// character (outside any class view) through C and writes the record the event runs in. Every
// check comes first and throws Refusal with the notice; BEGIN runs once just before the first
// write (the caller takes its undo snapshot there).
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

struct GsChange {
  Value& record;                 // the record the event runs in
  std::function<void()> begin;   // before the first write
};

// What an action leaves for the page. `changed` asks for a commit with `log` as its line.
struct GsOutcome {
  bool changed = false;
  std::string log;
  std::string note;              // written to the log before the commit
  bool notify = false;           // the log line is shown as a notice too
  bool askLicense = false;       // License to Kill asks how many Risk Dice to spend
};

// Fires the gun ID once, or four times with the Automatic mastery.
GsOutcome fireGun(const Ctx& c, GsChange ch, const std::string& id, bool automatic);
GsOutcome reloadGun(const Ctx& c, GsChange ch, const std::string& id);
// gs-mount, gs-overheat, gs-charge and gs-repair of the gun ID.
GsOutcome changeGunState(const Ctx& c, GsChange ch, const std::string& action, const std::string& id);
// Adds the Gunslinger weapon KEY as an attack; NEWID names it (asked only for a known weapon).
GsOutcome addGun(GsChange ch, const std::string& key, const std::function<std::string()>& newId);
GsOutcome useManeuver(const Ctx& c, GsChange ch, const std::string& id);
// The special actions: endturn, cheat, headshot, dire, risky, lucky, inured, double, finger, license.
GsOutcome useSpecial(const Ctx& c, GsChange ch, const std::string& id);
// License to Kill with one or two Risk Dice ("1" or "2").
GsOutcome spendLicense(const Ctx& c, GsChange ch, const std::string& count);
// Restores the recharge feature ID with Risk Dice.
GsOutcome rechargeWithRisk(const Ctx& c, GsChange ch, const std::string& id);

// A typed ammunition count ("loaded" or "reserve") of the gun: the whole number it stores, or
// nothing when the text is not one within what the gun and the file hold.
std::optional<double> ammoCount(const Ctx& c, const Value& gun, const std::string& which, const std::string& typed);
// Stores a gun's state member (loaded, reserve, autoReload, malfunction), creating its state.
void setGunState(Value& record, const std::string& id, const std::string& which, const Value& v);

// A subclass skill a High Roller (1) or Secret Agent (2) ticks, or a Gun-Mage Adept spell (up to
// the proficiency bonus): the list after the tick, or nothing when nothing changes. LIMITED is set
// when the tick is refused because the list is full.
std::optional<std::vector<std::string>> gsSkillsAfter(const Ctx& c, const std::string& skill, bool on, bool& limited);
std::optional<std::vector<std::string>> gunMageSpellsAfter(const Ctx& c, const std::string& id, bool on, bool& limited);
// Stores a list of the Gunslinger state (skills, gunMageSpells).
void setGunsList(Value& record, const std::string& key, const std::vector<std::string>& list);

// The subclass skills a High Roller (1 of its 3) or a Secret Agent (2 of its 5) chooses; empty for
// any other Gunslinger.
struct GsSkillChoice {
  std::vector<std::string> allowed;
  size_t limit = 0;
};
GsSkillChoice gsSubclassSkills(const Ctx& c);
// A maneuver a High Roller of level 10 uses with a free d6 instead of a Risk Die.
bool maneuverIsFree(const Ctx& c, std::string_view id);
// The gun's Gunslinger weapon record lists the property (Loading, Cooldown).
bool gunHasProperty(const Ctx& c, const Value& gun, std::string_view property);

// Whether a value may be stored at rules.guns.agentAbility or rules.guns.era.
bool gunsChoiceAllowed(std::string_view path, const std::string& value);

}  // namespace hm
