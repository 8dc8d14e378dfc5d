// Class rows: which classes may join as further rows, what they ask for and bring, the starting
// class's own level, and the changes adding, removing or re-levelling a row makes to the record.
// Pure reads and writes of the record; the panel, tabs and handlers live in ui/.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

// A class that can be a further class row, in the order of the "Additional class" list. Each
// requirement needs a score of 13 in one of its abilities ("str|dex").
struct McClass {
  const char* key;
  std::vector<const char*> requirements;
  const char* training;  // "" when the class brings none
};
const std::vector<McClass>& mcTable();
const McClass* mcClass(std::string_view key);

inline constexpr size_t kMaxFurtherClasses = 12;

// The starting class's level: with further classes max(1, primaryLevel, or level minus theirs).
int mainLevel(const Value& record);
// Warnings for the scores further classes ask for (only with further classes). Never blocking.
std::vector<std::string> mcWarnings(const Ctx& c);

// Whether KEY may join as a further class row; throws Refusal with the notice when it may not.
void checkNewClassRow(const Value& record, std::string_view key);
// Adds KEY as a further class row at level 1 with the given row id, its class-local rule fields at
// their defaults, and the shield training it brings. checkNewClassRow has passed.
void addClassRow(Value& record, const std::string& key, const std::string& rowId);

// The index of the further class row ROWID in the record's list, or nothing.
std::optional<size_t> furtherRowIndex(const Value& record, std::string_view rowId);
// Removes the further class row at that index: the levels follow, and everything that names the
// row or its class's counters (spent uses, subclass assignment, armour choice) is forgotten.
void removeClassRow(Value& record, size_t at);

// A typed class level for row R: whether it keeps every row at 1 or more and the total at 20 or less.
bool classLevelAllowed(const Ctx& c, const ClassRow& r, int level);
// Sets row R's level (the starting row's primaryLevel, or level when it is the only row).
void setClassLevel(Value& record, const Ctx& c, const ClassRow& r, int level);

// The number a row's own view leads with: the Gunslinger's maneuver DC, a caster's spell DC and
// attack, or else the proficiency bonus.
struct ClassNumbers {
  enum Kind { Maneuver, Spell, Proficiency } kind = Proficiency;
  int dc = 0;
  int attack = 0;           // spell attack bonus, or the proficiency bonus
  std::string ability;      // the spellcasting ability
};
ClassNumbers classNumbers(const Ctx& c, const ClassRow& r);

struct ImportContext;
// The load check of the class rows: their list, each row's members and the levels' sum.
void checkClassRowList(ImportContext& ctx);

}  // namespace hm
