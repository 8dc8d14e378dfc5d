/*
 * Works out the Magic Initiate and Skilled choices as the replacement for one member of the
 * record's combat object plus a notice, and writes nothing until applyFeatChoice. Each chooser
 * reads the current entry and compares it with the request. It returns nullopt when nothing would
 * change, so the caller can skip the undo step. Magic Initiate edits start from initiateCopy, a
 * copy of the stored entry or the default wizard/int one, and return the whole changed object.
 * Spell checks use spellById, onClassList and spellRecordLevel, and broken limits throw Refusal.
 */
#include "sheet/rules/feat_choices.hpp"

#include <algorithm>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/spells.hpp"

namespace hm {

namespace {

// The tools text limit, counted by utf16Length in skilledTools to match the 200-character refusal
// text.
constexpr size_t kToolsMax = 200;

// True when v equals any string in set; an empty set gives false.
bool oneOf(std::string_view v, std::initializer_list<const char*> set) {
  return std::any_of(set.begin(), set.end(), [&](const char* s) { return v == s; });
}

// The record's combat object; a record that is not an object is refused before objectAt is
// reached.
Object& combatOf(Value& record) {
  if (!record.is_object()) throw Refusal("Could not complete that action.");
  return objectAt(record, "combat");
}

// Unlike initiateCopy, this writes the default entry into the record when combat.initiate is
// missing or not an object, so the record can change even when the caller then gets nullopt.
Object& initiateOf(Value& record) {
  Object& combat = combatOf(record);
  Value& mi = combat["initiate"];
  if (!mi.is_object()) mi = Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{}}, {"spell", ""}};
  return mi.as_object();
}

// The record's Magic Initiate entry, or the default one, as a copy to change.
Object initiateCopy(const Value& record) {
  const Value* combat = member(record, "combat");
  const Value* mi = combat ? member(*combat, "initiate") : nullptr;
  if (mi && mi->is_object()) return mi->get_object();
  return Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{}}, {"spell", ""}};
}

// Keeps the order of the names, so a stored list reads back as it was chosen.
Array arrayOf(const std::vector<std::string>& v) {
  Array a;
  for (auto& s : v) a.emplace_back(s);
  return a;
}

// True only when the id names a spell that is on the given class list and whose stored level
// equals level: 0 for the cantrips, 1 for the spell.
bool onList(const Datasets& d, std::string_view id, std::string_view list, int level) {
  const Value* s = spellById(d, id);
  return s && onClassList(*s, list) && spellRecordLevel(*s) == level;
}

}  // namespace

std::vector<std::string> chosenNames(const Value* v) {
  std::vector<std::string> out;
  // A null pointer or a non-array gives an empty vector; duplicates and order are kept.
  if (v && v->is_array())
    for (const auto& x : v->get_array())
      if (x.is_string()) out.emplace_back(x.get_string());
  return out;
}

std::string magicInitiateList(const Value& R) {
  const Value* c = member(R, "combat");
  // A missing combat or initiate member reaches str as null; any list other than the three, the
  // empty text included, falls back to wizard.
  std::string l(str(c ? member(*c, "initiate") ? member(*member(*c, "initiate"), "list") : nullptr : nullptr));
  return oneOf(l, {"cleric", "druid", "wizard"}) ? l : "wizard";
}

std::vector<const Value*> classListSpells(const Datasets& d, std::string_view list, int level) {
  std::vector<const Value*> out;
  // Entries that are not objects are skipped.
  for (const auto& s : d.spells())
    if (s.is_object() && onClassList(s, list) && spellRecordLevel(s) == level) out.push_back(&s);
  return out;
}

std::optional<FeatChoice> magicInitiateChoice(Value& record, const Datasets& d, std::string_view part, const std::string& value) {
  if (part == "list") {
    if (!oneOf(value, {"cleric", "druid", "wizard"})) return std::nullopt;
    // The comparison reads through initiateOf, so a record without the entry has the default
    // written into it first; choosing the list already held gives nullopt.
    if (str(member(Value(initiateOf(record)), "list")) == value) return std::nullopt;
    Object mi = initiateCopy(record);
    mi["list"] = value;
    // Choices from another list would not be that list's spells.
    mi["cantrips"] = Array{};
    mi["spell"] = "";
    return FeatChoice{"initiate", std::move(mi), "Magic Initiate list changed; choose its cantrips and spell again."};
  }
  if (part == "ability") {
    if (!oneOf(value, {"int", "wis", "cha"})) return std::nullopt;
    Object mi = initiateCopy(record);
    mi["ability"] = value;
    return FeatChoice{"initiate", std::move(mi), "Magic Initiate casting ability updated."};
  }
  if (part == "spell") {
    std::string list = magicInitiateList(record);
    // The spell is checked against the list the record holds now; an empty value clears the spell
    // without a check.
    if (!value.empty() && !onList(d, value, list, 1)) throw Refusal("Choose a level 1 spell of that list.");
    Object mi = initiateCopy(record);
    mi["spell"] = value;
    return FeatChoice{"initiate", std::move(mi), "Magic Initiate spell updated."};
  }
  return std::nullopt;
}

std::optional<FeatChoice> magicInitiateCantrip(Value& record, const Datasets& d, const std::string& id, bool on) {
  std::string list = magicInitiateList(record);
  std::vector<std::string> now = chosenNames(member(Value(initiateOf(record)), "cantrips"));
  bool has = std::find(now.begin(), now.end(), id) != now.end();
  // Ticking a cantrip already chosen, or unticking one that is not chosen, changes nothing.
  if (on == has) return std::nullopt;
  if (on) {
    if (!onList(d, id, list, 0)) throw Refusal("Choose a cantrip of that list.");
    // With ["a","b"] chosen, ticking "c" throws; unticking "a" first leaves ["b"] and makes room.
    if (now.size() >= 2) throw Refusal("Choose two cantrips.");
    now.push_back(id);
  } else {
    // remove drops every copy of id, so a duplicate stored by hand goes too.
    now.erase(std::remove(now.begin(), now.end(), id), now.end());
  }
  Object mi = initiateCopy(record);
  mi["cantrips"] = arrayOf(now);
  return FeatChoice{"initiate", std::move(mi), "Magic Initiate cantrips updated."};
}

std::optional<FeatChoice> skilledChoice(Value& record, const std::string& skill, bool on) {
  if (!isSkill(skill)) return std::nullopt;
  // A missing or non-array skilled member counts as no skills chosen.
  std::vector<std::string> now = chosenNames(combatOf(record).if_contains("skilled"));
  bool has = std::find(now.begin(), now.end(), skill) != now.end();
  if (on == has) return std::nullopt;
  // Only ticking is limited: a fourth skill throws, and unticking is always allowed.
  if (on && now.size() >= 3) throw Refusal("Skilled gives three skills. Untick one first.");
  if (on) now.push_back(skill);
  else now.erase(std::remove(now.begin(), now.end(), skill), now.end());
  return FeatChoice{"skilled", arrayOf(now), "Skilled choices updated."};
}

FeatChoice skilledTools(const std::string& value) {
  // The value is trimmed before the length check and stored trimmed.
  std::string t = trim(value);
  if (utf16Length(t) > kToolsMax) throw Refusal("Keep the tools to 200 characters.");
  return FeatChoice{"skilledTools", Value(t), "Skilled choices updated."};
}

// Replaces combat[choice.key] whole; combatOf throws for a record that is not an object.
void applyFeatChoice(Value& record, const FeatChoice& choice) { combatOf(record)[choice.key] = choice.value; }

}  // namespace hm
