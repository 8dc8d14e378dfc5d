// The class keys a record may name and their labels, in the order the page offers them.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hm {

struct ClassOption {
  const char* key;
  const char* label;
};
const std::vector<ClassOption>& classOptions();
bool isClassKey(std::string_view key);
std::string classLabel(std::string_view key);  // "" for an unknown key
// The key whose label equals the name (case-insensitive, trimmed), else "custom".
std::string classKeyFor(std::string_view name);

}  // namespace hm
