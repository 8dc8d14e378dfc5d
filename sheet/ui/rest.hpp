// The rest controls and the preview that shows what a rest recovers before the player confirms.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// The preview dialog body, computed on a copy; the record is not touched.
std::string restPreview(const Value& record, bool longRest);

void registerResources(App& app);

}  // namespace hm
