// Three-part release versions ("1.0.32"), compared part by part as numbers.
#pragma once

#include <array>
#include <compare>
#include <optional>
#include <string_view>

namespace quellmar {

struct Version {
  std::array<unsigned long, 3> parts{};
  auto operator<=>(const Version&) const = default;
};

// Exactly three dot-separated parts of decimal digits (at most nine each); nothing else.
std::optional<Version> parseVersion(std::string_view text);

}  // namespace quellmar
