// Companions as the pages show them: the Features page panel and the table page's seat, with the
// companion the seat shows (view state, never saved).
#pragma once
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// The companion the table page shows.
int& selectedCompanion(App& app);

std::string companionsPanel(App& app);
// The table page's seat: a picker over every row's companions and the selected one's sheet.
std::string companionSeat(App& app);
// The starting points the build allows, and always a blank companion.
std::string addCompanionSection(const Ctx& c);

void registerCompanions(App& app);

}  // namespace hm
