// Casting spells: the ways an entry can be cast now, what a cast spends and switches on, slot
// recovery, the class spell selection and the player's own spells. Each change is a function of
// the record it writes and the context it reads; it returns the notice and throws Refusal when the
// rules forbid it.
#pragma once
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/rules/pools.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/spells.hpp"

namespace hm {

// The key that names one entry in the Spellbook (spell id and source).
std::string spellKey(const SpellEntry& e);

// A cast method offered for an entry: value sent back, label shown.
struct CastMethod {
  std::string value, label;
};
std::vector<CastMethod> castMethods(const Ctx& c, const SpellEntry& e);
std::vector<CastMethod> customCastMethods(const Ctx& c, const SpellEntry& e);
// The warning that stops spellcasting (untrained armour, or an untrained shield under the legacy
// ruling), or "".
std::string castingBlocked(const Ctx& c);
// Whether any class row is raging (Rage stops spellcasting).
bool rageOn(const Ctx& c);

bool ritualOf(const SpellEntry& e);
bool concentrationOf(const SpellEntry& e);
// Uses of its own a custom spell has without a slot (0..100).
int customSpellUses(const SpellEntry& e);
// Uses of a counter left out of max.
int usesLeftOf(const Value& record, const std::string& key, int max);
// The index a control's text names in a list: a whole number inside it, else nullopt.
std::optional<size_t> listIndex(const Value* list, std::string_view text);

// What one cast spends: the counter (empty for none) and its maximum, the slot level, whether a
// spell slot is used, and how the notice names the method.
struct CastSpend {
  std::string key, label;
  int max = 0, slotLevel = 2;
  bool slot = false;
};

// ---- class spells ----

struct ClassCast {
  SpellEntry entry;
  CastSpend spend;
};
// A class spell cast by method, checked against the whole record `c` reads: nullopt when the
// entry is unknown or the method does not fit it (nothing happens); Refusal when casting is
// blocked, Rage is on or the counter is spent.
std::optional<ClassCast> planClassCast(const Ctx& c, std::string_view id, std::string_view source, std::string_view method);
// Writes the cast into the live record (inside a class view: that view, `viewRow` its row):
// spends its counter, takes concentration and switches on what the spell gives at the table.
// `whole` reads the record outside any view. Returns the notice.
std::string applyClassCast(Value& live, bool inView, std::string_view viewRow, const Ctx& whole, const ClassCast& cast);

// ---- slot recovery (Arcane Recovery, Natural Recovery) ----

struct SlotRecovery {
  Pool pool;
  int allowance = 0;
  std::vector<SpellSlot> slots;  // levels 1..5 of the slot table
};
// The recovery feature `id` of the starting row `here` sees, with the slots of the whole record.
std::optional<SlotRecovery> slotRecovery(const Ctx& here, const Ctx& whole, std::string_view id);
// Spent slots of a level as the live record counts them.
int spentSlots(const Value& live, const SpellSlot& s);
// The slots a filled recovery form takes back, checked: counters and how many of each, and the
// levels recovered in all. Refusal when the choice is not allowed.
struct SlotTake {
  std::vector<std::pair<std::string, int>> take;
  int total = 0;
};
SlotTake checkSlotRecovery(const Value& live, const SlotRecovery& info, const std::map<std::string, std::string>& form);
std::string applySlotRecovery(Value& live, const SlotRecovery& info, const SlotTake& take);

// ---- the class spell selection of the live row ----

// Whether the selection holds the spell, and whether the spell list knows it: the changes below
// apply only when their check holds.
bool classSpellChosen(const Value& live, std::string_view id);
bool classSpellKnown(const Datasets& d, std::string_view id);
// Adds a known, unchosen spell as prepared.
std::string addClassSpell(Value& live, const Datasets& d, std::string_view id);
// Removes or flips the preparation of a chosen spell.
std::string removeClassSpell(Value& live, std::string_view id);
std::string togglePreparedClassSpell(Value& live, const Datasets& d, std::string_view id);

// ---- the player's own spells and features ----

// The custom spell at the index a control names.
std::optional<SpellEntry> customSpellAt(const Ctx& c, std::string_view index);
struct CustomCast {
  SpellEntry entry;
  std::string method;
  CastSpend spend;
};
// A custom spell cast by method: nullopt when nothing happens; Refusal when blocked, raging or
// the chosen counter is spent.
std::optional<CustomCast> planCustomCast(const Ctx& c, std::string_view index, std::string_view method);
std::string applyCustomCast(Value& live, const CustomCast& cast);
// A cast from the custom spell list, where no method is asked: a ritual spends nothing, else the
// spell's own use when it has any. Refusal when those are spent.
std::optional<CustomCast> planPlainCustomCast(const Value& live, const Ctx& c, std::string_view index, bool ritual);
std::string applyPlainCustomCast(Value& live, const CustomCast& cast);
// Whether the custom spell the index names can be prepared or unprepared, and doing it.
bool customSpellPreparable(const Value& live, const Ctx& c, std::string_view index);
std::string toggleCustomSpellPrepared(Value& live, const Ctx& c, std::string_view index);
// The custom feature a control names by index or by id, and spending one use of its own pool
// (Refusal when none is left).
std::optional<size_t> customFeatureAt(const Value& live, std::string_view index, const std::optional<std::string>& id);
void checkCustomFeatureUse(const Value& live, size_t at);
std::string spendCustomFeature(Value& live, size_t at);

}  // namespace hm
