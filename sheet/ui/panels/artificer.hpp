// The Artificer's Replicate Magic Item tracker as the pages show it: the Class page panel, the
// workshop card and the row of Features and stances at the table, the plan editor; and the
// Artificer's progression table on the Class page.
#pragma once
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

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
