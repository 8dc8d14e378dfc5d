// The Features page's panels of the player's own features and effects and of the saved
// conditional bonus rules.
#pragma once
#include <string>

namespace hm {

class App;

std::string customFeaturesPanel(App& app);

}  // namespace hm
