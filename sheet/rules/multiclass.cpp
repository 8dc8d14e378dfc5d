/*
 * Holds the table of classes that may join as further rows, and reads and writes the record's
 * class rows. The starting class keeps its level in "level" when it is alone; once further rows
 * exist, "level" is the total and "primaryLevel" is the starting class's share. Adding, removing
 * and re-levelling a row update these numbers together so that primaryLevel plus every further
 * row's level stays equal to level, which is the sum checkClassRowList enforces on load. A row
 * that leaves also takes its spent counters, its subclass assignment and any armour choice naming
 * its class.
 */
#include "sheet/rules/multiclass.hpp"

#include <cmath>
#include <set>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/classview.hpp"

namespace hm {

// The table is built once on first call and shared by reference. Its entries' keys are what
// mcClass and the load check accept for a further row.
const std::vector<McClass>& mcTable() {
  static const std::vector<McClass> v{
      {"barbarian", {"str"}, "Martial weapons; shields"},
      {"bard", {"cha"}, "One skill; one musical instrument; light armour"},
      {"cleric", {"wis"}, "Light and medium armour; shields"},
      {"druid", {"wis"}, "Light armour; shields"},
      {"fighter", {"str|dex"}, "Martial weapons; light and medium armour; shields"},
      {"monk", {"dex", "wis"}, "Martial melee weapons with the Light property"},
      {"paladin", {"str", "cha"}, "Martial weapons; light and medium armour; shields"},
      {"ranger", {"dex", "wis"}, "One class skill; martial weapons; light and medium armour; shields"},
      {"rogue", {"dex"}, "One class skill; Thieves’ Tools; light armour"},
      {"sorcerer", {"cha"}, "No additional starting proficiencies"},
      {"warlock", {"cha"}, "Light armour"},
      {"wizard", {"int"}, "No additional starting proficiencies"},
      {"gunslinger", {"dex"}, "Martial ranged weapons (supplied 2024 book)"},
      {"artificer", {"int"}, ""},
  };
  return v;
}

const McClass* mcClass(std::string_view key) {
  for (auto& m : mcTable())
    if (key == m.key) return &m;
  return nullptr;
}

namespace {

// Null when the record has no multiclass member or it is not an array.
Array* furtherRows(Value& record) {
  Value* mc = member(record, "multiclass");
  return mc && mc->is_array() ? &mc->get_array() : nullptr;
}

// A row's level is floored, taken as 1 when missing, and held to 1..20, so a stored 3.7 counts as
// 3.
double rowLevel(const Value& row) { return clampNumber(std::floor(num(member(row, "level"), 1)), 1, 20); }

// The sum of every further row's level; 0 without a list.
double othersLevel(const Value& record) {
  double n = 0;
  if (const Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (auto& r : mc->get_array()) n += rowLevel(r);
  return n;
}

size_t rowCount(const Value& record) {
  const Value* mc = member(record, "multiclass");
  return mc && mc->is_array() ? mc->get_array().size() : 0;
}

// The class-local rule fields of a new row, at their defaults.
Value classRules() {
  Value defaults = ruleDefaults();
  Object out;
  for (auto& k : classLocalRuleKeys())
    if (const Value* v = member(defaults, k)) out[k] = *v;
  return out;
}

// Everything of the record that names a class row or its class's counters, for a row leaving.
void forgetRow(Value& record, const std::string& rowId, const std::string& key, const Value& row) {
  if (Value* used = member(record, "used"); used && used->is_object()) {
    std::vector<std::string> drop;
    std::string corePrefix = "core:" + key + ":", psubPrefix = "psub:" + rowId + ":";
    std::set<std::string> companionKeys;
    if (const Value* comps = member(row, "rules") ? member(*member(row, "rules"), "companions") : nullptr;
        comps && comps->is_array())
      for (auto& c : comps->get_array()) companionKeys.insert("companion-repair:" + text(member(c, "id")));
    for (auto& kv : used->get_object()) {
      std::string k(kv.key());
      if (k.starts_with(corePrefix) || k.starts_with(psubPrefix) || companionKeys.count(k)) drop.push_back(k);
    }
    // Keys are collected first and removed only after the scan, so the object is not changed while
    // it is being iterated.
    for (auto& k : drop) eraseStable(used->get_object(), k);
  }
  if (Value* lib = member(record, "subclassLibrary"); lib && lib->is_object())
    if (Value* a = member(*lib, "assignments"); a && a->is_object()) eraseStable(a->get_object(), rowId);
  if (Value* combat = member(record, "combat"); combat && combat->is_object())
    if (str(member(*combat, "acChoice")) == key) combat->as_object()["acChoice"] = "best";
}

}  // namespace

// With further rows, a primaryLevel of 1 or more wins; otherwise the level is the total minus the
// others'. Example: level 7, one row at 3, primaryLevel 0 gives 4.
int mainLevel(const Value& record) {
  double level = num(member(record, "level"), 1);
  if (rowCount(record) == 0) return static_cast<int>(clampNumber(std::floor(level), 1, 20));
  double pl = num(member(record, "primaryLevel"));
  double main = pl >= 1 ? std::floor(pl) : level - othersLevel(record);
  return static_cast<int>(clampNumber(main, 1, 20));
}

// Nothing is reported for a lone class. Each requirement splits on '|' and is met when any listed
// score reaches 13, so "str|dex" with STR 10 and DEX 14 passes.
std::vector<std::string> mcWarnings(const Ctx& c) {
  std::vector<std::string> out;
  if (c.rows().size() < 2) return out;
  for (auto& r : c.rows()) {
    const McClass* m = mcClass(r.key);
    if (!m) continue;
    for (auto req : m->requirements) {
      std::string need(req);
      bool met = false;
      std::string shown;
      size_t from = 0;
      while (from <= need.size()) {
        size_t bar = need.find('|', from);
        std::string a = need.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        met = met || c.score(a) >= 13;
        shown += (shown.empty() ? "" : " or ") + upper(a);
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      if (!met) out.push_back(classLabel(r.key) + ": " + shown + " 13 required.");
    }
  }
  return out;
}

// Example: a starting class at 12 and further rows summing to 8 gives 21, which is refused.
void checkNewClassRow(const Value& record, std::string_view key) {
  if (!mcClass(key) || !coreClass(key) || !isClassKey(key)) throw Refusal("Choose an installed class.");
  bool present = str(member(record, "classKey")) == key;
  if (const Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (auto& r : mc->get_array()) present = present || str(member(r, "key")) == key;
  if (present) throw Refusal("That class is already present.");
  if (rowCount(record) >= kMaxFurtherClasses) throw Refusal("A character can have at most 12 further classes.");
  double total = mainLevel(record) + othersLevel(record) + 1;
  if (total > 20) throw Refusal("Total level must be 1–20.");
}

void addClassRow(Value& record, const std::string& key, const std::string& rowId) {
  auto& o = record.as_object();
  // The starting level is fixed before the new row is pushed; otherwise, with no primaryLevel yet,
  // mainLevel would subtract the new row's level from the total.
  o["primaryLevel"] = mainLevel(record);
  if (!o["multiclass"].is_array()) o["multiclass"] = Array{};
  const CoreClass* cc = coreClass(key);
  // A class without a core casting ability gets "cha" as its row's casting ability.
  o["multiclass"].as_array().push_back(Object{{"id", rowId},
                                              {"key", key},
                                              {"level", 1},
                                              {"subclass", ""},
                                              {"castingAbility", cc && cc->cast ? cc->cast : "cha"},
                                              {"rules", classRules()},
                                              {"cult", "none"}});
  mcSync(record);
  // mcClass is not null here because checkNewClassRow accepted the key. Any training text
  // containing "shields" marks the character as shield-trained.
  if (std::string(mcClass(key)->training).find("shields") != std::string::npos) o["shieldTrained"] = true;
}

// The "primary" id never names a further row. When ids repeat, the last match is returned.
std::optional<size_t> furtherRowIndex(const Value& record, std::string_view rowId) {
  const Value* mc = member(record, "multiclass");
  if (rowId == "primary" || !mc || !mc->is_array()) return std::nullopt;
  const Array& rows = mc->get_array();
  std::optional<size_t> at;
  for (size_t i = 0; i < rows.size(); ++i)
    if (str(member(rows[i], "id")) == rowId) at = i;
  return at;
}

void removeClassRow(Value& record, size_t at) {
  Array* rows = furtherRows(record);
  if (!rows || at >= rows->size()) return;
  // The starting level is read before the erase, because mainLevel depends on the rows still
  // present.
  int start = mainLevel(record);
  // The row is copied so its id, key and rules stay readable after the erase.
  Value row = (*rows)[at];
  rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(at));
  auto& o = record.as_object();
  // Example: level 10, primaryLevel 6, rows at 3 and 1; removing the 3 leaves level 7 and
  // primaryLevel 6. With no rows left primaryLevel becomes 0, so mainLevel reads level again.
  o["level"] = start + othersLevel(record);
  o["primaryLevel"] = rows->empty() ? 0 : start;
  forgetRow(record, std::string(str(member(row, "id"))), std::string(str(member(row, "key"))), row);
}

bool classLevelAllowed(const Ctx& c, const ClassRow& r, int level) {
  // Example: total 15 with this row at 5; level 10 is allowed (10 + 10 = 20), and 11 is not.
  int others = c.rows().size() == 1 ? 0 : c.totalLevel() - r.level;
  return level >= 1 && others + level <= 20;
}

void setClassLevel(Value& record, const Ctx& c, const ClassRow& r, int level) {
  auto& o = record.as_object();
  bool several = c.rows().size() > 1;
  // A lone starting class stores its level in "level"; among several rows only its primaryLevel
  // changes. A further row is matched by id.
  if (r.primary) {
    if (several) o["primaryLevel"] = level;
    else o["level"] = level;
  } else if (Array* rows = furtherRows(record)) {
    for (auto& row : *rows)
      if (str(member(row, "id")) == r.id) row.as_object()["level"] = level;
  }
  mcSync(record);
}

ClassNumbers classNumbers(const Ctx& c, const ClassRow& r) {
  ClassNumbers n;
  // The Gunslinger's maneuver DC is 8 + proficiency + DEX modifier, for instance 8 + 3 + 2 = 13.
  if (r.key == "gunslinger") {
    n.kind = ClassNumbers::Maneuver;
    n.dc = 8 + c.pb() + static_cast<int>(c.mod("dex"));
  } else if (casterContribution(r.key, r.subclass, r.level) > 0 || r.key == "warlock") {
    n.kind = ClassNumbers::Spell;
    n.ability = c.castingAbilityOf(r);
    int m = static_cast<int>(c.mod(n.ability));
    // A sorcerer row with the "innate" rule active adds 1 to the spell DC.
    n.dc = 8 + c.pb() + m + (c.at(r, "sorcerer") && c.ruleActive(r, "innate") ? 1 : 0);
    n.attack = c.pb() + m;
  } else {
    // Non-casters keep the Proficiency kind, with the attack holding the proficiency bonus.
    n.attack = c.pb();
  }
  return n;
}

void checkClassRowList(ImportContext& ctx) {
  Value& r = ctx.result;
  const Value* mc = member(r, "multiclass");
  if (!mc) return;
  if (!mc->is_array() || mc->get_array().size() > kMaxFurtherClasses) throw Refusal("Invalid multiclass list.");
  // The key set starts with the starting class, so no further row may repeat it. Ids must be
  // unique and never "primary".
  std::set<std::string> ids, keys{std::string(str(member(r, "classKey")))};
  double sum = 0;
  for (const auto& row : mc->get_array()) {
    const Value* id = member(row, "id");
    const Value* key = member(row, "key");
    const Value* level = member(row, "level");
    const Value* cast = member(row, "castingAbility");
    bool ok = row.is_object() && id && id->is_string() && id->get_string() != "primary" &&
              ids.insert(std::string(id->get_string())).second && key && key->is_string() && mcClass(key->get_string()) &&
              keys.insert(std::string(key->get_string())).second && level && isWholeIn(*level, 1, 20) &&
              member(row, "subclass") && member(row, "subclass")->is_string() && cast && cast->is_string() &&
              isAbilityKey(cast->get_string()) && member(row, "rules") && member(row, "rules")->is_object();
    if (!ok) throw Refusal("Invalid multiclass progression.");
    sum += asDouble(*level);
  }
  // Example: primaryLevel 4 with rows at 3 and 2 requires level 9. An empty list skips this check.
  if (!mc->get_array().empty()) {
    const Value* pl = member(r, "primaryLevel");
    if (!pl || !isWhole(*pl) || asDouble(*pl) < 1 || asDouble(*pl) + sum != num(member(r, "level")))
      throw Refusal("Class levels must add up to total level.");
  }
}

}  // namespace hm
