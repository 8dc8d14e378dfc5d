/*
 * Turns a name into a suggested file name, and a record into the saved text with its savedAt
 * stamp.
 */
#include "sheet/record/files.hpp"

#include <algorithm>
#include <memory>
#include <optional>

#include "sheet/record/record.hpp"

namespace hm {

// "a b!" becomes "a_b_.json", and an empty name uses the fallback; the 70 limit applies before
// ".json", so results reach 75 characters.
std::string cleanName(std::string_view name, std::string_view fallback) {
  std::string_view src = name.empty() ? fallback : name;
  std::string out;
  bool inRun = false;
  for (char c : src) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (keep) {
      out += c;
      inRun = false;
    } else if (!inRun) {
      out += '_';
      inRun = true;
    }
  }
  if (out.size() > 70) out.resize(70);
  return out + ".json";
}

std::string fileText(const Value& record, const std::string& savedAt) {
  Value copy = record;
  copy.as_object()["savedAt"] = savedAt;  // replaces in place, or appends as the last member
  return stringifyPretty(copy);
}


}  // namespace hm
