// Class rows: adding and removing further classes, their levels and subclasses, the prerequisite
// warnings, the Class progression panel and the class tabs of the Class page.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// A class that can be a further class row (MC_REQ, MC_TRAIN), in the order of the "Additional
// class" list. Each requirement needs a score of 13 in one of its abilities ("str|dex").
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

struct ImportContext;
// The load check of the class rows: their list, each row's members and the levels' sum.
void checkClassRowList(ImportContext& ctx);

}  // namespace hm
