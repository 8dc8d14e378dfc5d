// The player's own features and effects, quick bonuses and conditional bonus rules: their editors,
// where a feature shows, switching them on and off. The registry counts them like built-in rules.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// Where a custom feature shows: its stored place, else worked out from its cost, uses and texts.
std::string effectPlace(const Value& feature);
std::string placeName(std::string_view place);

// A conditional bonus rule's dice: empty, or NdS terms (one or two digits, S 4..20) joined by "+".
bool conditionalDiceValid(std::string_view dice);

void registerCustomFeatures(App& app);

}  // namespace hm
