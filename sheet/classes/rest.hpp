// Short and long rests: what recovers, which effects and turn state end, and the preview that
// shows it before the player confirms.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// The rest itself, on any record (the live one, or a copy for the preview).
void applyRestState(Value& record, bool longRest);
// The preview dialog body, computed on a copy; the record is not touched.
std::string restPreview(const Value& record, bool longRest);

void registerResources(App& app);

}  // namespace hm
