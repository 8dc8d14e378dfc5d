// The short-lived state of play: conditions, hit points and death saves, concentration, the turn
// checklist, the spell benefits switched on, the named active effects and the end of an
// encounter. Everything here works on a plain record (the live one, or a copy for a preview).
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

// Largest amount of damage, healing or temporary hit points an action accepts: the same limit
// the hit point boxes apply when typed into.
inline constexpr double kMaxHitPointAmount = 9999;

// The comma- or semicolon-separated parts of the conditions text, trimmed, empty ones left out.
std::vector<std::string> conditionParts(std::string_view conditions);
// Whether the conditions text implies Incapacitated (plain substring test of the lower-cased text).
bool impliesIncapacitated(std::string_view conditions);
// Whether the text names any of the words, ignoring case (durations such as "1 minute").
bool mentionsAny(std::string_view text, std::initializer_list<const char*> words);

// Concentration and everything that leans on it ends.
void endConcentration(Value& record);
// The save DC a hit of this much damage calls for: half the damage, at least 10, at most 30.
int concentrationDc(double amount);
// "Concentration save: Constitution +n · ..." or "" when no class row follows a class profile.
// conSave is the Constitution save bonus of the snapshot.
std::string concentrationLine(const Ctx& c, double conSave);

// Hit points. Each returns the log lines to record before the commit line, oldest first.
std::vector<std::string> applyDamage(Value& record, double amount);
void applyHealing(Value& record, double amount, double maxHp);

// The spell benefits that are plain switches, in the order they are listed, with their tag text.
struct SpellBenefit {
  const char* key;
  const char* tag;
};
const std::vector<SpellBenefit>& spellBenefits();
bool isSpellBenefitKey(std::string_view key);

// Turn start ("Start my turn"): the checklist and round, Reckless Attack off, the start-of-turn
// steps other areas add, and the Champion's Heroic Warrior and Survivor.
void startTurn(Value& record, double maxHp);
// Starts a new round of the checklist without the class parts ("Next turn").
void nextTurn(Value& record);

// Later areas add their parts of a turn start and of the end of an encounter (the Gunslinger's
// upkeep and firearm state); they run in the order added.
using RecordStep = std::function<void(Value& record)>;
void addTurnStartStep(RecordStep step);
void addEncounterResetStep(RecordStep step);

// Names of the damage riders whose switch is on ("<rider> · preview"); the damage riders add
// theirs. Called first by activeEffectNames.
using ActiveNamesHook = std::function<void(const Ctx&, std::vector<std::string>&)>;
void addActiveRiderNames(ActiveNamesHook hook);

// Everything switched on, by name, without duplicates, in a fixed order.
std::vector<std::string> activeEffectNames(const Ctx& c);

// Every damage rider switch and the first-hit flag off.
void resetDamagePreviews(Value& record);
// The end of an encounter. Spent uses, hit points, temporary hit points and equipment stay.
void resetEncounterState(Value& record);
// What the end of an encounter would end and what would remain, computed on a copy.
struct EncounterPreview {
  std::vector<std::string> ending, remaining;
};
EncounterPreview encounterPreview(const Value& record);

// Every class row's switched-on class effects off, and its Wild Shape ended (one row or all).
void endClassEffects(Value& rowRules);
// The class-local rules objects of every class row: the record's own, then each further row's.
std::vector<Value*> classRowRules(Value& record);

}  // namespace hm
