// Identifier lists of the retired Binder class. Records still carry its fields, and import checks
// their ids against these lists.
#pragma once
#include <string_view>

namespace hm {

bool isVestigeId(std::string_view id);        // the 32 vestiges, "ishtar" included
bool isForgottenVestigeId(std::string_view id);
bool isMinorSpiritId(std::string_view id);
bool isCultKey(std::string_view key);

}  // namespace hm
