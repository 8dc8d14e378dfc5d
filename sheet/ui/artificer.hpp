// The Artificer's Replicate Magic Item tracker: the plans the character knows and the items made
// from them (the record list `artificerPlans`), shown on the Class page, on the At the table page
// as the workshop card and a row of Features and stances; and the Artificer's progression table.
#pragma once
#include <cstddef>
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// The import checks accept no more plans than this; the editor refuses the next one.
inline constexpr size_t kMaxArtificerPlans = 60;

// The first class row that is an Artificer of level 2 or more, or null.
const ClassRow* artificerRow(const Ctx& c);
// The record's plans when they are a list, else an empty list.
const Array& artificerPlans(const Value& record);

// Plans known and items made against the allowances of the row's level.
struct PlanCounts {
  int known = 0, made = 0, plans = 0, items = 0;
};
PlanCounts planCounts(const Ctx& c, const ClassRow& row);

// The Class page's "Replicate Magic Item" panel for the focused row: nothing unless that row is
// the character's Artificer of level 2 or more.
std::string artificerPlansPanel(App& app, const Ctx& c, const ClassRow& focused);
// The body of the workshop card, or nothing without an Artificer of level 2 or more.
std::string guildWorkshop(App& app);
// The "Replicate Magic Item" row of Features and stances, or nothing.
std::string replicateMagicItemRow(const Ctx& c);
// The class table of the row's class at the Class page, the row's level highlighted; only the
// Artificer's is drawn here.
std::string classProgressionPanel(const Ctx& c, const ClassRow& r);

void registerArtificer(App& app);

}  // namespace hm
