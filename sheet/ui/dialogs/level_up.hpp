// The guided level up: one more level in one class row, worked out on a private plan and shown
// as a candidate character with its open choices, its errors and every number that would change.
// Nothing in the live record changes until the level is applied, as one undo step.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// A row's limits at its current level, in its own view.
struct ProgressionChoices {
  int prepared = 0, cantrips = 0, expertise = 0, spellLevel = 0;
  std::string style;  // the progression row's feature text
};
ProgressionChoices progressionChoices(const Ctx& c, const ClassRow& r);

// Every number the level-up compares, by display label, in display order.
struct DerivedTable {
  std::vector<std::string> order;
  std::map<std::string, std::string> values;
};
DerivedTable derivedSnapshot(const Value& record);
std::string levelDeltaHTML(const DerivedTable& before, const DerivedTable& after);

// The abilities a feat's "Ability Score Increase." lets the player raise (none for an unknown feat).
std::vector<std::string> levelFeatAbilities(std::string_view feat);

// Opens the assistant for a class row ("primary" for the starting class); a goal above the next
// level is taken one level at a time.
void startLevelUp(App& app, const std::string& rowId, int goal = 0);

// At most this many advancement entries are kept (the import checks accept no more).
inline constexpr size_t kMaxAdvancement = 100;
// Keeps the log within that limit: entries of levels no longer held go first, then the oldest.
void trimAdvancement(Value& record);

// The Class page's build choices of a row (defined with that page).
std::string classChoicesPanel(const Ctx& c, const ClassRow& r);

void registerLevelUp(App& app);

}  // namespace hm
