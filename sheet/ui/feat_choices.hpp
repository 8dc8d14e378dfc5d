// Controls for the feats whose choices the rules read (Magic Initiate, Skilled).
#pragma once
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// The feat's choice controls for the Features page, or empty for a feat without any.
std::string featChoiceControls(const Value& record, std::string_view feat);
void registerFeatChoices(App& app);

}  // namespace hm
