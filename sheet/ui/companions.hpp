// Companions: familiars, steeds, summoned creatures and class companions kept beside the
// character, their starting points, and the Features page panel.
#pragma once
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

struct CompanionTemplate {
  std::string name;
  double hp = 0, ac = 0;
  std::string notes;
};
// Every starting point, in offer order; `allowed` tells which the character qualifies for.
std::vector<CompanionTemplate> companionTemplates(const Ctx& c, std::vector<bool>* allowed = nullptr);

// The field paths of every companion: the starting row's first, then each further row's.
std::vector<std::string> companionPaths(const Value& record);
// The companion the table page shows (view state, never saved).
int& selectedCompanion(App& app);

std::string companionsPanel(App& app);
// The table page's seat: a picker over every row's companions and the selected one's sheet.
std::string companionSeat(App& app);
// The starting points the build allows, and always a blank companion.
std::string addCompanionSection(const Ctx& c);

void registerCompanions(App& app);

}  // namespace hm
