// The guided level up: one more level in one class row, worked out on a private plan and shown
// as a candidate character with its open choices, its errors and every number that would change.
// Nothing in the live record changes until the level is applied, as one undo step. The rules it
// shows live in rules/levelup.
#pragma once
#include <string>

#include "sheet/rules/levelup.hpp"

namespace hm {

class App;

// The rows of the derived numbers that differ between two tables.
std::string levelDeltaHTML(const DerivedTable& before, const DerivedTable& after);

// Opens the assistant for a class row ("primary" for the starting class); a goal above the next
// level is taken one level at a time.
void startLevelUp(App& app, const std::string& rowId, int goal = 0);

// The Class page's build choices of a row (defined with that page).
std::string classChoicesPanel(const Ctx& c, const ClassRow& r);

void registerLevelUp(App& app);

}  // namespace hm
