// The class actions panel: the buttons of a class row's one-press features, grouped by feature, and
// the handlers that run their commands (sheet/rules/class_actions.hpp) and draw the dialogs they
// ask for.
#pragma once
#include <string>

#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

class App;

// The panel of a class row's actions, grouped by feature; drawn inside the row's class scope.
std::string coreActionPanel(App& app, const Ctx& c, const ClassRow& r);

void registerClassActions(App& app);

}  // namespace hm
