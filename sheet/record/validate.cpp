/*
 * Turns a record arriving from outside into a validated live record, or throws Refusal carrying
 * the message the player sees. validateImport first keeps an untouched copy of older files, then
 * runs preChecks (Boon Points and companion ids), baseRecord (tree scan, origin checks, version
 * upgrade on a copy, merge over the defaults, member checks), sharedTrackers, and finally every
 * registered ImportStep in order, all sharing one ImportContext. The first failing check throws,
 * so the order of the checks decides which message appears. List hints and the dice-expression
 * parser are kept here too, because editors reuse them.
 */
#include "sheet/record/validate.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "sheet/record/class_keys.hpp"
#include "sheet/record/binder_ids.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"

namespace hm {

// Creates result.migration as {from: 10, notes: []} when it is missing or not an object, and
// resets notes when it is not an array, so steps can add notes without checking first.
void ImportContext::note(std::string text) {
  auto& m = result.as_object()["migration"];
  if (!m.is_object()) m = Object{{"from", 10}, {"notes", Array{}}};
  auto& notes = m.as_object()["notes"];
  if (!notes.is_array()) notes = Array{};
  notes.as_array().emplace_back(std::move(text));
}

// Function-local static, so steps registered from other files during static initialisation find
// the list already built, whatever order the program is linked in.
std::vector<ImportStep>& importSteps() {
  static std::vector<ImportStep> steps;
  return steps;
}

// The pointers point into importSteps' vector, so they stay valid only while no step is added.
// stable_sort keeps registration order among steps with equal order numbers.
std::vector<const ImportStep*> importStepsInOrder() {
  std::vector<const ImportStep*> steps;
  for (const auto& step : importSteps()) steps.push_back(&step);
  std::stable_sort(steps.begin(), steps.end(), [](const ImportStep* a, const ImportStep* b) { return a->order < b->order; });
  return steps;
}

namespace {

// Every refusal goes through here, so the message travels inside the exception and the first
// failing check ends the import.
[[noreturn]] void refuse(std::string msg) { throw Refusal(std::move(msg)); }

// The root is depth 0 and each array or object level adds one, so a value nested 61 levels below
// the root is refused.
constexpr int kMaxNesting = 60;
constexpr size_t kMaxList = MAX_LIST_ENTRIES;

// Walks the whole input before anything reads it: it refuses non-finite doubles and the keys
// "__proto__", "constructor" and "prototype" at any depth.
void scanTree(const Value& v, int depth) {
  if (depth > kMaxNesting) refuse("Character data is nested too deeply.");
  switch (v.kind()) {
    case json::kind::double_:
      if (!std::isfinite(v.get_double())) refuse("Invalid numeric value.");
      break;
    case json::kind::array:
      for (const auto& e : v.get_array()) scanTree(e, depth + 1);
      break;
    case json::kind::object:
      for (const auto& kv : v.get_object()) {
        auto k = kv.key();
        if (k == "__proto__" || k == "constructor" || k == "prototype") refuse("Invalid character property.");
        scanTree(kv.value(), depth + 1);
      }
      break;
    default: break;
  }
}

// Integers and doubles both count as Number; null, arrays and objects all count as Other, so a
// null default accepts a null, an array or an object in the same place.
enum class JType { Text, Number, Bool, Other };
JType typeOf(const Value& v) {
  if (v.is_string()) return JType::Text;
  if (v.is_number()) return JType::Number;
  if (v.is_bool()) return JType::Bool;
  return JType::Other;
}

// Member by member from the default's shape: lists are taken over, maps merged, scalars
// type-checked. Works on the upgrade's own copy, so members move instead of being copied again.
// A refusal names the member, since a later check of that member can then never speak.
std::string fieldName(const std::vector<std::string_view>& path) {
  // The path holds only object keys, because lists are taken over whole, so ["abilities","str"]
  // gives "abilities.str" and the refusal reads "A character field has the wrong type
  // (abilities.str).".
  std::string out;
  for (auto k : path) out += (out.empty() ? "" : ".") + std::string(k);
  return out;
}
[[noreturn]] void refuseField(std::string_view msg, const std::vector<std::string_view>& path) {
  refuse(std::string(msg) + " (" + fieldName(path) + ").");
}

// An empty default object takes the input object as it stands. Otherwise the output starts as a
// copy of the default, so members missing from the input keep their defaults, members in both are
// merged recursively, and members only the input has are kept as given. Each key is pushed before
// recursing and popped after, so a refusal names the exact member.
Value mergeWithDefault(const Value& def, Value&& in, std::vector<std::string_view>& path) {
  if (def.is_array()) {
    if (!in.is_array()) refuseField("A character list has invalid data", path);
    if (in.get_array().size() > kMaxList) refuseField("Character list is too large", path);
    return std::move(in);
  }
  if (def.is_object()) {
    if (!in.is_object()) refuseField("Invalid character data", path);
    const auto& d = def.get_object();
    if (d.empty()) return std::move(in);
    Object out = d;
    for (auto& kv : in.get_object()) {
      if (const Value* dv = d.if_contains(kv.key())) {
        path.push_back(kv.key());
        out[kv.key()] = mergeWithDefault(*dv, std::move(kv.value()), path);
        path.pop_back();
      } else {
        out[kv.key()] = std::move(kv.value());
      }
    }
    return out;
  }
  if (typeOf(def) != typeOf(in)) refuseField("A character field has the wrong type", path);
  return std::move(in);
}

bool isText(const Value* v) { return v && v->is_string(); }
bool isBool(const Value* v) { return v && v->is_bool(); }
bool isNum(const Value* v) { return v && v->is_number(); }

// A missing member or a non-array gives one shared empty array, so callers can loop without
// checking first.
const Array& listAt(const Value& r, std::string_view key) {
  static const Array empty;
  const Value* v = member(r, key);
  return v && v->is_array() ? v->get_array() : empty;
}

// One list of the record and the members each of its entries must have, with the JSON kind each
// one needs.
struct Required {
  const char* list;
  std::vector<std::pair<const char*, JType>> members;
};
const std::vector<Required>& requiredMembers() {
  static const std::vector<Required> r{
      {"attacks", {{"name", JType::Text}, {"dice", JType::Text}, {"ability", JType::Text}, {"proficient", JType::Bool}, {"addMod", JType::Bool}}},
      {"effects", {{"id", JType::Text}, {"name", JType::Text}, {"active", JType::Bool}, {"max", JType::Number}, {"recovery", JType::Text}}},
      {"spells", {{"id", JType::Text}, {"name", JType::Text}, {"max", JType::Number}, {"recovery", JType::Text}}},
      {"inventory", {{"name", JType::Text}, {"qty", JType::Number}, {"weight", JType::Number}, {"carried", JType::Bool}}},
      {"journal", {{"title", JType::Text}, {"date", JType::Text}, {"text", JType::Text}}},
      {"factions", {{"name", JType::Text}, {"notes", JType::Text}}},
      {"licences", {{"name", JType::Text}, {"notes", JType::Text}}},
      {"quests", {{"name", JType::Text}, {"notes", JType::Text}}},
      {"log", {{"time", JType::Text}, {"text", JType::Text}}},
  };
  return r;
}

// Each entry must be a string that isVestigeId accepts, must not be "ishtar", and must not repeat
// an earlier entry; any failure gives the same refusal.
void checkIdList(const Value& r, std::string_view key) {
  std::set<std::string> seen;
  for (const auto& e : listAt(r, key)) {
    if (!e.is_string()) refuse("Invalid vestige selection.");
    std::string id(e.get_string());
    if (!isVestigeId(id) || id == "ishtar" || !seen.insert(id).second) refuse("Invalid vestige selection.");
  }
}

// Checks only the prefix and that the rest uses letters, digits, '+', '/' and '='; the payload
// itself is not decoded.
bool isBase64Image(std::string_view s) {
  for (std::string_view prefix : {"data:image/png;base64,", "data:image/jpeg;base64,", "data:image/webp;base64,"}) {
    if (s.substr(0, prefix.size()) == prefix) {
      for (char c : s.substr(prefix.size()))
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')) return false;
      return true;
    }
  }
  return false;
}

// Steps 1 and 2: Boon Points and the repair of companions written without an id.
void preChecks(Value& input) {
  // Boon Points may be missing; when present they must be a whole number from 0 to
  // kMaxSafeInteger.
  if (const Value* b = member(input, "boonPoints")) {
    if (!isWhole(*b) || asDouble(*b) < 0 || asDouble(*b) > kMaxSafeInteger)
      refuse("Invalid boonPoints. Use a whole number, 0 or more.");
  }
  // Gives each companion object without a text id the id "companion-<tag>-<position>". The
  // position counts every list entry, objects or not, so the second entry of the main rules
  // becomes "companion-main-2".
  auto repair = [](Value* rules, const std::string& tag) {
    Value* comps = rules ? member(*rules, "companions") : nullptr;
    if (!comps || !comps->is_array()) return;
    size_t pos = 0;
    for (auto& c : comps->get_array()) {
      ++pos;
      if (c.is_object() && !isText(member(c, "id")))
        c.get_object()["id"] = "companion-" + tag + "-" + std::to_string(pos);
    }
  };
  // Runs after the Boon Points check, so non-object input gets no repair here and is refused later
  // in baseRecord.
  if (!input.is_object()) return;
  repair(member(input, "rules"), "main");
  // Class rows are numbered from 1, so a companion of the third row gets the tag "class3".
  if (Value* mc = member(input, "multiclass"); mc && mc->is_array()) {
    size_t pos = 0;
    for (auto& row : mc->get_array()) {
      ++pos;
      repair(member(row, "rules"), "class" + std::to_string(pos));
    }
  }
}

// Checks run in this order: the tree scan, a JSON object, this app's marker, no Binder class on
// the primary or any row, the version upgrade, abilities and levels, extraAttacks coercion, the
// merge over the defaults, then member checks and clamping.
Value baseRecord(const Value& input, Platform& platform) {
  scanTree(input, 0);
  if (!input.is_object()) refuse("This is not a character object.");
  if (str(member(input, "app")) != APP || !isText(member(input, "app")))
    refuse("This JSON belongs to a different sheet. Use a save made by this character tool; a Dark Matter file is not a compatible character.");
  auto isBinder = [](const Value* v) { return v && v->is_string() && v->get_string() == "binder"; };
  bool binder = isBinder(member(input, "classKey"));
  for (const auto& row : listAt(input, "multiclass")) binder = binder || isBinder(member(row, "key"));
  if (binder)
    refuse("This is a Binder character. The Binder class was removed when the campaign moved to Hollmere, so this version of the tool cannot open it. The file itself is unchanged.");

  // The upgrade works on a copy, so the caller's input keeps only the companion repair.
  Value up = input;  // the upgrade works on a copy
  auto& u = up.as_object();
  // A version-1 file gets classKey "binder" when binderLevel is above 0 and otherwise the key for
  // its className; it gets castingAbility "cha" when that is empty and a text subclass, and is
  // then marked version 2.
  if (const Value* v = u.if_contains("version"); v && isWhole(*v) && asDouble(*v) == 1) {
    if (num(u.if_contains("binderLevel")) > 0)
      u["classKey"] = "binder";
    else
      u["classKey"] = classKeyFor(text(u.if_contains("className")));
    std::string cast = text(u.if_contains("castingAbility"));
    u["castingAbility"] = cast.empty() ? std::string("cha") : cast;
    u["subclass"] = text(u.if_contains("subclass"));
    u["version"] = 2;
  }
  // Raises a whole version one step at a time while it is 2 to 9, so a version-4 file ends at 10
  // before the check against VERSION. A version that is not whole or lies outside that range is
  // left as it is.
  while (true) {
    const Value* v = u.if_contains("version");
    if (!(v && isWhole(*v) && asDouble(*v) >= 2 && asDouble(*v) <= 9)) break;
    u["version"] = static_cast<int>(asDouble(*v)) + 1;
  }
  if (const Value* v = u.if_contains("version"); !(v && isWhole(*v) && asDouble(*v) == VERSION))
    refuse("This save uses an unsupported version. Keep the file and use its matching HTML.");

  const Value* ab = u.if_contains("abilities");
  if (!ab || !ab->is_object()) refuse("Invalid ability scores.");
  for (auto a : ABILITIES) {
    const Value* s = member(*ab, a);
    if (!isNum(s) || asDouble(*s) < 1 || asDouble(*s) > 30) refuse("Invalid ability scores.");
  }
  const Value* level = u.if_contains("level");
  if (!level || !isWholeIn(*level, 1, 20)) refuse("Character and Binder levels are invalid.");
  // binderLevel may be missing; when present it must be a whole number from 0 up to the character
  // level.
  if (const Value* bl = u.if_contains("binderLevel"); bl && !isWholeIn(*bl, 0, asDouble(*level)))
    refuse("Character and Binder levels are invalid.");

  // A null or empty extraAttacks becomes 1. A string of digits without a leading zero becomes that
  // number ("3" becomes 3); any other string is left for the later type and range checks.
  if (Value* ea = u.if_contains("extraAttacks")) {
    if (ea->is_null() || (ea->is_string() && ea->get_string().empty())) {
      *ea = 1;
    } else if (ea->is_string()) {
      std::string s(ea->get_string());
      bool digits = !s.empty() && s[0] != '0' && s.find_first_not_of("0123456789") == std::string::npos;
      if (digits) *ea = std::strtod(s.c_str(), nullptr);
    }
  }

  std::vector<std::string_view> path;
  Value r = mergeWithDefault(defaults(platform), std::move(up), path);
  auto& o = r.as_object();

  // A member present in the default leaves the merge with the default's kind, so the direct reads
  // below meet the kind they expect.
  for (const auto& kv : o["used"].get_object())
    if (!kv.value().is_number() || !std::isfinite(asDouble(kv.value())) || asDouble(kv.value()) < 0)
      refuse("Invalid spent-use count.");
  if (!isClassKey(o["classKey"].get_string())) refuse("Unknown class profile.");
  if (!isAbilityKey(o["castingAbility"].get_string())) refuse("Unknown casting ability.");
  // An empty cult is read as "none" before the cult key is checked.
  if (o["cult"].get_string().empty()) o["cult"] = "none";
  if (!isCultKey(o["cult"].get_string()))
    refuse("Unknown cult \"" + std::string(o["cult"].get_string()) + "\". Use \"none\" for a character with no Binder cult.");
  for (auto k : {"bound", "plan", "suppressed", "hiddenTraits"}) checkIdList(r, k);
  for (const auto& e : listAt(r, "spirits"))
    if (!e.is_string() || !isMinorSpiritId(e.get_string())) refuse("Invalid minor spirit.");
  for (auto k : {"brand", "voidVestige"}) {
    auto s = o[k].get_string();
    if (!s.empty() && !isVestigeId(s)) refuse("Invalid special binding.");
  }
  {
    auto m = o["acMode"].get_string();
    if (m != "unarmoured" && m != "light" && m != "medium" && m != "heavy" && m != "binding" && m != "manual" && m != "mage")
      refuse("Unknown armour calculation.");
  }
  // Within an entry, checking stops at the first member that is missing or has the wrong kind. The
  // refusal adds the list's hint, so the player sees what each entry needs.
  for (const auto& req : requiredMembers()) {
    for (const auto& e : listAt(r, req.list)) {
      bool ok = e.is_object();
      for (const auto& [name, type] : req.members) {
        if (!ok) break;
        const Value* m = member(e, name);
        ok = m && typeOf(*m) == type;
      }
      if (!ok) refuse("Invalid " + std::string(req.list) + " entry. " + listHint(req.list));
    }
  }
  // Safe to dereference: requiredMembers has already made every effects and spells entry hold a
  // numeric max.
  for (auto list : {"effects", "spells"})
    for (const auto& e : listAt(r, list))
      if (!isWholeIn(*member(e, "max"), 0, 100)) refuse("Invalid resource maximum.");
  for (const auto& a : listAt(r, "attacks")) {
    auto ab2 = member(a, "ability")->get_string();
    if (ab2 != "auto" && !isAbilityKey(ab2)) refuse("Invalid attack ability.");
  }
  for (const auto& e : listAt(r, "effects")) {
    if (const Value* b = member(e, "bonuses")) {
      if (!b->is_object()) refuse("Invalid effect bonuses.");
      for (const auto& kv : b->get_object())
        if (!kv.value().is_number() || !std::isfinite(asDouble(kv.value()))) refuse("Invalid effect bonuses.");
    }
  }
  {
    const Value& opts = o["options"];
    for (const auto& e : listAt(opts, "forgotten"))
      if (!e.is_string() || !isForgottenVestigeId(e.get_string())) refuse("Invalid optional-rule selection.");
    for (const auto& e : listAt(opts, "ownedReliquaries"))
      if (!e.is_string() || !isVestigeId(e.get_string())) refuse("Invalid optional-rule selection.");
  }
  {
    auto p = o["portrait"].get_string();
    if (!p.empty() && !isBase64Image(p)) refuse("Portrait must be an embedded PNG, JPG or WebP.");
  }
  for (auto k : {"hp", "hpBase", "temp", "hd", "exhaustion", "ds", "df", "rebindUsed"})
    if (asDouble(o[k]) < 0) refuse("A resource cannot be negative.");
  // A table note that begins with this phrase is replaced with the text given here; any other note
  // is kept.
  if (o["tableNotes"].get_string().starts_with("Binder uses the supplied"))
    o["tableNotes"] = "Core play follows 2024 rules. Record your class and campaign rulings here.";
  // Clamping comes after the check for negatives, so values above the range are pulled down while
  // negative values have already been refused.
  o["exhaustion"] = clampNumber(asDouble(o["exhaustion"]), 0, 6);
  o["ds"] = clampNumber(asDouble(o["ds"]), 0, 3);
  o["df"] = clampNumber(asDouble(o["df"]), 0, 3);
  return r;
}

// Step 4: the trackers every class shares.
void sharedTrackers(Value& r) {
  // Each resource needs text id, name and notes, a whole max from 1 to 100, and recovery "short",
  // "long" or "manual".
  for (const auto& e : listAt(r, "resources")) {
    const Value* rec = member(e, "recovery");
    auto rv = str(rec);
    bool ok = isText(member(e, "id")) && isText(member(e, "name")) && member(e, "max") &&
              isWholeIn(*member(e, "max"), 1, 100) && isText(rec) && (rv == "short" || rv == "long" || rv == "manual") &&
              isText(member(e, "notes"));
    if (!ok) refuse("A resource tracker is invalid.");
  }
  // Slot keys must be the single characters '1' to '9'. Each slot needs a whole max from 0 to 20
  // and recovery "short" or "long", with no "manual" option as resources have.
  for (const auto& kv : r.at("spellSlots").get_object()) {
    auto k = kv.key();
    const Value& v = kv.value();
    auto rec = str(member(v, "recovery"));
    bool ok = k.size() == 1 && k[0] >= '1' && k[0] <= '9' && v.is_object() && member(v, "max") &&
              isWholeIn(*member(v, "max"), 0, 20) && isText(member(v, "recovery")) && (rec == "short" || rec == "long");
    if (!ok)
      refuse("Spell slot data is invalid. Each level needs {max, recovery} where recovery is \"short\" or \"long\".");
  }
  // This runs after the coercion in baseRecord, so a digit string like "3" has already become a
  // number, while "03" or "11" is refused here or earlier.
  if (!isWholeIn(r.at("extraAttacks"), 1, 10)) refuse("Invalid attacks per action.");
}

}  // namespace

// Four lists have hints written out by hand. Any other list in requiredMembers gets "Each record
// needs: name (string), …" built from its members, and a list not named there gets an empty hint.
std::string listHint(std::string_view list) {
  if (list == "spells")
    return "Each record needs {id, name, max, recovery} and tracks limited uses. Prepared spells belong in rules.spellSelection as {id, prepared} using installed spell ids.";
  if (list == "inventory")
    return "Each item needs name (string), qty (number), weight (number) and carried (boolean). Setting equipped alone is not enough.";
  if (list == "attacks")
    return "Each weapon needs name (string), dice (string), ability (\"auto\" or an ability key), proficient (boolean) and addMod (boolean).";
  if (list == "effects") return "Each effect needs id, name and a numeric max.";
  for (const auto& req : requiredMembers()) {
    if (list != req.list) continue;
    std::string out = "Each record needs: ";
    bool first = true;
    for (const auto& [name, type] : req.members) {
      if (!first) out += ", ";
      first = false;
      out += std::string(name) + " (" + (type == JType::Text ? "string" : type == JType::Number ? "number" : "boolean") + ")";
    }
    return out + ".";
  }
  return "";
}

Value validateImport(Value& input, Platform& platform) {
  // An upgrade offers the file back as it was read, before any repair touches it.
  Value original;
  // The copy is taken before preChecks changes companion ids, so an upgrade can offer back the
  // file exactly as it was read; only numeric versions below 9 keep one.
  if (const Value* v = member(input, "version"); v && v->is_number() && asDouble(*v) < 9) original = input;
  preChecks(input);
  Value result = baseRecord(input, platform);
  sharedTrackers(result);
  double version = NAN;
  // The version is read from the input and not from the result, so steps see the version the file
  // declared (NaN when there is none) and not the upgraded one.
  if (const Value* v = member(input, "version"); v && v->is_number()) version = asDouble(*v);
  ImportContext ctx{platform, input, version, std::move(result), std::move(original)};
  // Every step works on the same context, so a later step sees what earlier steps did to result
  // and can add notes.
  for (const ImportStep* step : importStepsInOrder()) step->run(ctx);
  return std::move(ctx.result);
}

// Whitespace is removed first, so "2d6 + 3" returns "2d6+3". A term is a plain number or an
// optional count, d or D, and a size; "d8" and "-1d4" pass, while "2d", "2d6+" and an empty text
// throw.
std::string validateDiceExpression(std::string_view text) {
  std::string s;
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) s += c;
  // term: digits | [digits] d digits; joined by + or -; optional leading sign.
  size_t i = 0;
  auto digits = [&] {
    size_t start = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return i - start;
  };
  // "2d" fails because digits after the d are required, and "d" with no count passes because only
  // the size is required.
  auto term = [&] {
    size_t count = digits();
    if (i < s.size() && (s[i] == 'd' || s[i] == 'D')) {
      ++i;
      return digits() > 0;
    }
    return count > 0;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  bool ok = !s.empty() && term();
  while (ok && i < s.size()) {
    if (s[i] != '+' && s[i] != '-') { ok = false; break; }
    ++i;
    ok = term();
  }
  if (!ok) throw Refusal("Use an expression such as 2d6+3.");
  return s;
}

}  // namespace hm
