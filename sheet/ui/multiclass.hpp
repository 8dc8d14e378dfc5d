// Class rows on the page: the Class progression panel, the class tabs and calculations of the
// Class page, and the actions that add, remove and re-level rows (their rules: rules/multiclass).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"
#include "sheet/rules/multiclass.hpp"

namespace hm {

class App;

// The row the Class page shows (view state, never saved; "primary" unless the player chose).
std::string& mcFocus(App& app);

// The guided level-up, filled by its owner; while empty a raised class level is applied directly.
using LevelUpStart = std::function<void(App&, const std::string& rowId, int goal)>;
LevelUpStart& levelUpStart();

std::string multiclassPanel(App& app);
// One tab per class row (label and level, v7-focus), the focused one highlighted.
std::string classTabs(App& app, const Ctx& c);
// Per row in its own view: the spell DC and attack, the maneuver DC, or the proficiency bonus.
std::string classCalculations(App& app, const Ctx& c);

void registerMulticlass(App& app);

}  // namespace hm
