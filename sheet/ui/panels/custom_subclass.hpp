// The Class page's panels of the player's own subclass content: the switches of a personal
// subclass's player-toggled effects, and the older per-subclass additions of a row with a
// published or named subclass, with the handlers of their controls.
#pragma once
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// The older per-subclass additions of a row with a published or named subclass.
std::string personalAdditionsPanel(const Ctx& c, const ClassRow& r);
// The row's player-toggled custom subclass effects, each with its switch or why it is unavailable.
std::string subclassEffectsPanel(const Ctx& c, const ClassRow& r);

// The actions and field rules of the additions panel.
void registerPersonalAdditions(App& app);

}  // namespace hm
