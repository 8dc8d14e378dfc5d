// Character files: the saved text, its suggested name, and the save, load, drop and portrait flows.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

inline constexpr double kMaxFileBytes = 8.0 * 1024 * 1024;
inline constexpr double kMaxPortraitBytes = 3.0 * 1024 * 1024;

// The suggested file name: runs of other characters than A-Z a-z 0-9 _ - become one "_", cut to 70.
std::string cleanName(std::string_view name, std::string_view fallback = "Hollmere_Character");
// The record with savedAt (kept in its place, or added last), two-space indented.
std::string fileText(const Value& record, const std::string& savedAt);

}  // namespace hm
