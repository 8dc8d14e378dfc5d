// What one event asks the page to do. The core appends operations in order; the platform layer
// applies them in that order. Plain texts (notices, titles, status) are set as text, never markup.
#pragma once
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"

namespace hm {

struct Effects {
  Array ops;

  void add(Object op) { ops.emplace_back(std::move(op)); }
  void notice(std::string_view text) { add({{"op", "notice"}, {"text", text}}); }
  void status(std::string_view text) { add({{"op", "status"}, {"text", text}}); }
  void title(std::string_view text) { add({{"op", "title"}, {"text", text}}); }
  void console(std::string_view text) { add({{"op", "console"}, {"text", text}}); }
};

}  // namespace hm
