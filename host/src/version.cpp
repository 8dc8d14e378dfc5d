/*
 * Parses "major.minor.patch" strings of decimal digits into a Version, digit by digit, and rejects
 * everything else.
 */
#include "version.h"

namespace quellmar {

std::optional<Version> parseVersion(std::string_view text) {
  Version v;
  std::size_t part = 0, digits = 0;
  for (char c : text) {
    if (c == '.') {
      if (digits == 0 || ++part > 2) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      // Nine digits keep each part below 10^9. Leading zeros add nothing, so "01.2.3" reads as
      // 1.2.3.
      if (++digits > 9) return std::nullopt;
      v.parts[part] = v.parts[part] * 10 + static_cast<unsigned long>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  // Also refuses "1.2" (too few parts) and "1.2." (an empty last part).
  if (part != 2 || digits == 0) return std::nullopt;
  return v;
}

}  // namespace quellmar
