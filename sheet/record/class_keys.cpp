/*
 * Keeps one ordered list of key and label pairs and looks it up by key or by a typed name; an
 * unknown key gets an empty label, and an unknown name gets the "custom" key.
 */
#include "sheet/record/class_keys.hpp"

#include <algorithm>
#include <cctype>

namespace hm {

// Built once on the first call and returned by reference, so references and pointers into it stay
// valid.
const std::vector<ClassOption>& classOptions() {
  static const std::vector<ClassOption> v{
      {"barbarian", "Barbarian"}, {"bard", "Bard"},         {"cleric", "Cleric"},   {"druid", "Druid"},
      {"fighter", "Fighter"},     {"monk", "Monk"},         {"paladin", "Paladin"}, {"ranger", "Ranger"},
      {"rogue", "Rogue"},         {"sorcerer", "Sorcerer"}, {"warlock", "Warlock"}, {"wizard", "Wizard"},
      {"artificer", "Artificer"}, {"custom", "Custom class"}, {"gunslinger", "Gunslinger"}};
  return v;
}

bool isClassKey(std::string_view key) {
  for (auto& o : classOptions())
    if (key == o.key) return true;
  return false;
}

std::string classLabel(std::string_view key) {
  for (auto& o : classOptions())
    if (key == o.key) return o.label;
  return "";
}

namespace {
std::string lowerTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

// Only labels are matched, never keys: " GUNSLINGER " becomes "gunslinger" and matches that label,
// while "Custom" does not match "custom class" and reaches the fallback.
std::string classKeyFor(std::string_view name) {
  std::string n = lowerTrim(name);
  for (auto& o : classOptions())
    if (lowerTrim(o.label) == n) return o.key;
  return "custom";
}

}  // namespace hm
