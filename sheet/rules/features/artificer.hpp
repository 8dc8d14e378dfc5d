// The Artificer's Replicate Magic Item: the plans the character knows and the items made from
// them (the record list `artificerPlans`), counted against the allowances of the class table.
// Nothing here limits how many plans are known or items are made at a level: the views warn
// instead, because the player decides what the book allows. The one hard limit is the number of
// plans a character file keeps.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/rules/context.hpp"

namespace hm {

// The record list of the plans.
inline constexpr const char* kArtificerPlanList = "artificerPlans";
// The import checks accept no more plans than this; the editor refuses the next one.
inline constexpr size_t kMaxArtificerPlans = 60;

// The first class row that is an Artificer of level 2 or more, or null.
const ClassRow* artificerRow(const Ctx& c);
// The record's plans when they are a list, else an empty list.
const Array& artificerPlans(const Value& record);
// Whether a plan's flag ("made", "attune") is true.
bool planFlag(const Value& plan, std::string_view key);

// Plans known and items made against the allowances of the row's level.
struct PlanCounts {
  int known = 0, made = 0, plans = 0, items = 0;
};
PlanCounts planCounts(const Ctx& c, const ClassRow& row);

// Why no further plan can be added once the list is full.
std::string planListFullText();
// Throws Refusal when the list is full and another plan may not be added.
void checkPlanRoom(const Value& record);
// Puts a plan into the shape the import checks accept, so the file always loads again: its flags
// true or false, its texts text. Throws Refusal for a plan without a name.
void normalisePlan(Value& plan);
// Throws Refusal when the plan cannot be stored at `index` (or as a new one): that entry is gone,
// the list is full or the record's member is no list.
void checkPlanStore(const Value& record, std::optional<size_t> index);
// Stores the plan at `index` or as a new one, after the same checks.
void storePlan(Value& record, std::optional<size_t> index, const Value& plan);

// Whether a field path is the plan list or inside it.
bool isPlanPath(std::string_view path);
// The value a field of a plan stores: flags stay true or false and texts stay text, whatever
// control writes them. Throws Refusal for the list itself or an entry as a whole.
Value planFieldValue(std::string_view path, Value v);

}  // namespace hm
