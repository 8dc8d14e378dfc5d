// Short and long rests: what recovers, which effects and turn state end.
#pragma once

#include "sheet/record/json.hpp"

namespace hm {

// The rest itself, on any record (the live one, or a copy for the preview).
void applyRestState(Value& record, bool longRest);

}  // namespace hm
