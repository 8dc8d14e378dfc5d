// Lists of texts in the record (skills, choices, tags): whether one holds a text.
#pragma once
#include <algorithm>
#include <string_view>

#include "sheet/record/json.hpp"

namespace hm {

inline bool listHas(const Array& list, std::string_view text) {
  return std::any_of(list.begin(), list.end(), [&](const Value& x) { return x.is_string() && x.get_string() == text; });
}
// A missing member or one that is not a list holds nothing.
inline bool listHas(const Value* list, std::string_view text) { return list && list->is_array() && listHas(list->get_array(), text); }

}  // namespace hm
