/*
 * Keeps the class keys with their labels in one fixed list, looked up by key or by a typed name,
 * and a fixed table of class profile rows looked up by key. Both tables are function-local
 * statics, built on the first call and then handed out by reference or pointer for the rest of the
 * run, so callers may keep what they get.
 */
#include "sheet/classes/profiles.hpp"

#include <algorithm>
#include <cctype>

namespace hm {

// The interface offers the classes in this list's order. Lookups scan it front to back, so the
// first entry whose key matches is the one returned.
const std::vector<ClassOption>& classOptions() {
  static const std::vector<ClassOption> v{
      {"barbarian", "Barbarian"}, {"bard", "Bard"},         {"cleric", "Cleric"},   {"druid", "Druid"},
      {"fighter", "Fighter"},     {"monk", "Monk"},         {"paladin", "Paladin"}, {"ranger", "Ranger"},
      {"rogue", "Rogue"},         {"sorcerer", "Sorcerer"}, {"warlock", "Warlock"}, {"wizard", "Wizard"},
      {"artificer", "Artificer"}, {"custom", "Custom class"}, {"gunslinger", "Gunslinger"}};
  return v;
}

// Linear scans of the option list: a key that is not listed gives false here and the empty string
// from classLabel.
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
// Strips leading and trailing whitespace, then lower-cases each byte with std::tolower. Bytes are
// cast to unsigned char first, because passing a negative char to isspace or tolower is undefined.
std::string lowerTrim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

// The typed name and each label both go through lowerTrim, so "  FIGHTER " matches the label
// "Fighter" and yields "fighter". A name matching no label falls back to "custom", which is itself
// a listed key.
std::string classKeyFor(std::string_view name) {
  std::string n = lowerTrim(name);
  for (auto& o : classOptions())
    if (lowerTrim(o.label) == n) return o.key;
  return "custom";
}

// Returns a pointer into a static table, valid for the whole run, or nullptr for a key without a
// row. "custom" has no row, so it gets nullptr.
const CoreClass* coreClass(std::string_view key) {
  static const CoreClass rows[] = {
      {"barbarian", 12, {"str", "con"}, "cha"}, {"bard", 8, {"dex", "cha"}, "cha"},
      {"cleric", 8, {"wis", "cha"}, "wis"},     {"druid", 8, {"int", "wis"}, "wis"},
      {"fighter", 10, {"str", "con"}, "int"},   {"monk", 8, {"str", "dex"}, "wis"},
      {"paladin", 10, {"wis", "cha"}, "cha"},   {"ranger", 10, {"str", "dex"}, "wis"},
      {"rogue", 8, {"dex", "int"}, "int"},      {"sorcerer", 6, {"con", "cha"}, "cha"},
      {"warlock", 8, {"wis", "cha"}, "cha"},    {"wizard", 6, {"int", "wis"}, "int"},
      {"gunslinger", 8, {"dex", "cha"}, "int"}, {"artificer", 8, {"con", "int"}, "int"},
  };
  for (auto& r : rows)
    if (key == r.key) return &r;
  return nullptr;
}

}  // namespace hm
