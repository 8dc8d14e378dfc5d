// Class keys and labels in interface order, and the fixed class profile rows.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hm {

struct ClassOption {
  const char* key;
  const char* label;
};
const std::vector<ClassOption>& classOptions();  // CLASS_OPTIONS
bool isClassKey(std::string_view key);
std::string classLabel(std::string_view key);  // "" for an unknown key
// The key whose label equals the name (case-insensitive, trimmed), else "custom".
std::string classKeyFor(std::string_view name);

// One automated class (CORE_CLASS). Rows for later columns are filled by the class rules.
struct CoreClass {
  const char* key;
  int hd;
  const char* saves[2];
  const char* cast;
};
const CoreClass* coreClass(std::string_view key);

}  // namespace hm
