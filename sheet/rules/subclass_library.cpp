/*
 * Keeps the player's own subclass definitions in the record's "subclassLibrary" object, which
 * holds definitions, templates and assignments of class rows to definition ids, and checks, edits
 * and imports them. The validators throw a Refusal whose text is a path plus what was expected,
 * and they run per feature, then per definition, then over the whole library.
 * withSubclassDefinition works on a copy of the record: it stores the definition, assigns it to a
 * row, writes the row's subclass name and "customSubclass" choice, and then revalidates
 * everything. The editing helpers change a single definition in place. Template text is parsed,
 * validated, and given fresh ids. At static initialisation an import step is registered that
 * validates the library of an imported file.
 */
#include "sheet/rules/subclass_library.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "sheet/content/datasets.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// ---- validation ----

[[noreturn]] void fail(const std::string& path, const std::string& expectation) {
  // The message is the path, then the expectation; for example "subclass.name" gives
  // "subclass.name: expected a non-empty name.".
  throw Refusal(path + ": expected " + expectation + ".");
}

// Accepts strings of 1 to 120 bytes made only of ASCII letters, digits, ':', '_' and '-'. For
// example "sub-ab12" passes and "a b" fails on the space. Each char is cast to unsigned char
// before isalnum, since a negative char would be undefined behaviour.
bool isIdentifier(const Value* v) {
  if (!v || !v->is_string()) return false;
  std::string_view s = v->get_string();
  if (s.empty() || s.size() > 120) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == ':' || ch == '_' || ch == '-';
  });
}

// A missing key is accepted unless required is set. A key that is present must hold a string of at
// most max bytes.
void needText(const Value& o, std::string_view key, const std::string& path, size_t max, bool required = false) {
  const Value* v = member(o, key);
  if (!v) {
    if (required) fail(path + "." + std::string(key), "a non-empty name");
    return;
  }
  if (!v->is_string() || v->get_string().size() > max) fail(path + "." + std::string(key), "text");
}

// The name must be present, must not be blank after trimming, and must be at most 200 bytes.
void needName(const Value& o, const std::string& path) {
  const Value* v = member(o, "name");
  if (!v || !v->is_string() || trim(v->get_string()).empty() || v->get_string().size() > 200)
    fail(path + ".name", "a non-empty name");
}

// An optional flag: it is checked only when present, and then it must be a real boolean.
void needBool(const Value& o, std::string_view key, const std::string& path) {
  if (const Value* v = member(o, key); v && !v->is_bool()) fail(path + "." + std::string(key), "true or false");
}

// Blanks are removed and letters lowercased, then the text is read as terms joined by '+' or '-'.
// Each term is NdM, with a 1 to 3 digit count and a die from the fixed set, or a bare number. "2d6
// + 1D8-1" passes. "d6" fails on the empty count, "2d7" fails on the die, and "2d6+" and "-1d4"
// fail on an empty term.
bool validDice(const Value* v) {
  if (!v || !v->is_string() || v->get_string().size() > 100) return false;
  std::string s;
  for (char ch : v->get_string())
    if (!std::isspace(static_cast<unsigned char>(ch))) s += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (s.empty()) return false;
  size_t i = 0;
  auto digits = [&] {
    size_t from = i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    return s.substr(from, i - from);
  };
  // Each pass reads one term. The loop ends only on the end of text (accepted) or on a bad
  // character or term (refused).
  while (true) {
    std::string count = digits();
    if (i < s.size() && s[i] == 'd') {
      ++i;
      std::string die = digits();
      if (count.empty() || count.size() > 3 ||
          !(die == "4" || die == "6" || die == "8" || die == "10" || die == "12" || die == "20" || die == "100"))
        return false;
    } else if (count.empty()) {
      return false;
    }
    if (i == s.size()) return true;
    if (s[i] != '+' && s[i] != '-') return false;
    ++i;
  }
}

// Accepts the general bonus targets, the listed attack and damage keys, and "spellDamage:"
// followed by one of the ten damage types. 12 is the length of "spellDamage:".
bool supportedTarget(std::string_view t) {
  if (isBonusTarget(t)) return true;
  for (auto k : {"attack", "damage", "extra", "attackDice", "attackAbility", "weaponDie", "damageReroll", "spellDamage",
                 "critRange", "magic", "darkvision"})
    if (t == k) return true;
  if (t.starts_with("spellDamage:")) {
    std::string_view type = t.substr(12);
    for (auto k : {"fire", "cold", "acid", "lightning", "thunder", "necrotic", "radiant", "poison", "psychic", "force"})
      if (type == k) return true;
  }
  return false;
}

// Numbers must be finite and within -10000..10000. When whole is set they must also have no
// fraction.
void checkNumber(const Value* v, const std::string& path, bool whole) {
  if (!v || !v->is_number() || !std::isfinite(asDouble(*v)) || asDouble(*v) < -10000 || asDouble(*v) > 10000)
    fail(path, "a finite number from -10000 to 10000");
  if (whole && !isWhole(*v)) fail(path, "a whole number");
}

// A scaled value is an object whose "scale" is fixed, pb, ability or classLevel. A fixed scale
// needs value or max, and an ability scale needs an ability key. Numeric fields have to be whole
// only for pool maximums.
void checkScaling(const Value& v, const std::string& path, bool pool) {
  if (!v.is_object()) fail(path, pool ? "a whole-number pool maximum" : "a finite number from -10000 to 10000");
  std::string scale(str(member(v, "scale")));
  if (scale != "fixed" && scale != "pb" && scale != "ability" && scale != "classLevel")
    fail(path + ".scale", "fixed, pb, ability or classLevel");
  if (scale == "fixed" && !member(v, "value") && !member(v, "max")) fail(path + ".value", "a whole-number pool maximum");
  if (scale == "ability" && !isAbilityKey(str(member(v, "ability")))) fail(path + ".ability", "str, dex, con, int, wis or cha");
  for (auto k : {"value", "multiplier", "offset", "min", "max"})
    if (const Value* n = member(v, k)) checkNumber(n, path + "." + k, pool);
  // A fixed pool maximum is further held to 0..1000.
  if (pool && scale == "fixed")
    if (const Value* n = member(v, "value"); n && (asDouble(*n) < 0 || asDouble(*n) > 1000)) fail(path + ".value", "a whole-number pool maximum");
  const Value* mn = member(v, "min");
  const Value* mx = member(v, "max");
  // min above max is refused for every scale except fixed.
  if (mn && mx && scale != "fixed" && asDouble(*mn) > asDouble(*mx)) fail(path, "min no greater than max");
}

// A missing value, a non-array or an over-long list all fail with the same message.
void checkList(const Value* v, const std::string& path, size_t max) {
  if (!v || !v->is_array() || v->get_array().size() > max) fail(path, "a list with at most " + std::to_string(max) + " entries");
}

// ids is shared across all features of one definition, so feature ids must be unique within that
// definition.
void checkFeature(const Value& f, const std::string& fp, std::set<std::string>& ids) {
  if (!f.is_object()) fail(fp, "an object");
  if (!isIdentifier(member(f, "id"))) fail(fp + ".id", "a stable identifier using letters, numbers, colon, underscore or dash");
  // set::insert reports false for an id already seen, which makes it a duplicate.
  if (!ids.insert(std::string(str(member(f, "id")))).second) fail(fp + ".id", "a unique feature identifier");
  needName(f, fp);
  if (const Value* l = member(f, "level"); !l || !isWholeIn(*l, 1, 20)) fail(fp + ".level", "a class level from 1 to 20");
  needText(f, "text", fp, 50000);
  if (const Value* a = member(f, "action")) {
    std::string s(str(a));
    if (!a->is_string() || (s != "action" && s != "bonus" && s != "reaction" && s != "passive"))
      fail(fp + ".action", "action, bonus, reaction or passive");
  }
  needBool(f, "enabled", fp);
  // A feature holds at most 50 mechanics, each checked in turn with its index in the path.
  if (const Value* ms = member(f, "mechanics")) {
    checkList(ms, fp + ".mechanics", 50);
    for (size_t j = 0; j < ms->get_array().size(); ++j) {
      const Value& m = ms->get_array()[j];
      std::string mp = fp + ".mechanics[" + std::to_string(j) + "]";
      if (!m.is_object()) fail(mp, "an object");
      if (!supportedTarget(str(member(m, "target")))) fail(mp + ".target", "a supported stat, skill, save, attack or damage target");
      const Value* value = member(m, "value");
      // A mechanic's value is either a plain number or a scaling object.
      if (value) {
        if (value->is_number()) checkNumber(value, mp + ".value", false);
        else checkScaling(*value, mp + ".value", false);
      }
      const Value* dice = member(m, "dice");
      if (dice && !validDice(dice)) fail(mp + ".dice", "a dice expression such as 1d6 or 2d6+1d8");
      needText(m, "text", mp, 50000);
      const Value* ab = member(m, "abilityOverride");
      if (ab && !isAbilityKey(str(ab))) fail(mp + ".abilityOverride", "an ability key");
      // A mechanic must carry at least one effect. An object that holds only a target is refused.
      if (!value && !dice && !member(m, "text") && !ab) fail(mp, "value, dice, text or abilityOverride");
      if (const Value* req = member(m, "requires")) {
        checkList(req, mp + ".requires", 30);
        for (size_t k = 0; k < req->get_array().size(); ++k) {
          const Value& t = req->get_array()[k];
          if (!t.is_string() || trim(t.get_string()).empty() || t.get_string().size() > 300)
            fail(mp + ".requires[" + std::to_string(k) + "]", "text");
        }
      }
      // A missing automation counts as "automatic".
      std::string au(str(member(m, "automation"), "automatic"));
      if (au != "automatic" && au != "player-toggled" && au != "reminder-only")
        fail(mp + ".automation", "automatic, player-toggled or reminder-only");
      for (auto k : {"note", "when", "damageType"}) needText(m, k, mp, 2000);
      needBool(m, "oncePerTurn", mp);
    }
  }
  // A pool needs a name and a max. The max is a whole number 0..1000 or a scaling object, and
  // recovery defaults to "long".
  if (const Value* pool = member(f, "pool")) {
    std::string pp = fp + ".pool";
    if (!pool->is_object()) fail(pp, "an object");
    needName(*pool, pp);
    const Value* max = member(*pool, "max");
    if (!max) fail(pp + ".max", "a whole-number pool maximum");
    if (max->is_number()) {
      if (!isWholeIn(*max, 0, 1000)) fail(pp + ".max", "a whole-number pool maximum");
    } else {
      checkScaling(*max, pp + ".max", true);
    }
    std::string rec(str(member(*pool, "recovery"), "long"));
    if (rec != "short" && rec != "long" && rec != "manual") fail(pp + ".recovery", "short, long or manual");
    needText(*pool, "note", pp, 2000);
  }
  // A rider must have valid dice; its other fields are optional.
  if (const Value* rider = member(f, "rider")) {
    std::string rp = fp + ".rider";
    if (!rider->is_object()) fail(rp, "an object");
    if (!validDice(member(*rider, "dice"))) fail(rp + ".dice", "a dice expression such as 1d6 or 2d6+1d8");
    needText(*rider, "damageType", rp, 80);
    needBool(*rider, "enabled", rp);
    needBool(*rider, "oncePerTurn", rp);
    for (auto k : {"when", "concentration", "condition"}) needText(*rider, k, rp, 200);
  }
  // Spell grants are keyed by class level as text, each holding up to 100 grants.
  if (const Value* spells = member(f, "spells")) {
    std::string sp = fp + ".spells";
    if (!spells->is_object()) fail(sp, "an object");
    for (const auto& kv : spells->get_object()) {
      std::string k(kv.key());
      std::string kp = sp + "." + k;
      auto n = textToNumber(k);
      // The key must be the canonical integer text: "3" passes, while "03" or "3.0" fail because
      // to_string(3) is "3".
      if (!n || std::floor(*n) != *n || *n < 1 || *n > 20 || std::to_string(static_cast<int>(*n)) != k)
        fail(kp, "a class-level key from 1 to 20");
      checkList(&kv.value(), kp, 100);
      for (size_t g = 0; g < kv.value().get_array().size(); ++g) {
        const Value& grant = kv.value().get_array()[g];
        std::string gp = kp + "[" + std::to_string(g) + "]";
        // A grant is either a bare spell name or an object with a name and optional level 0..9 and
        // text fields.
        if (grant.is_string()) {
          if (trim(grant.get_string()).empty() || grant.get_string().size() > 200) fail(gp, "a non-empty name");
          continue;
        }
        if (!grant.is_object()) fail(gp, "an object");
        needName(grant, gp);
        if (const Value* l = member(grant, "spellLevel"); l && !isWholeIn(*l, 0, 9)) fail(gp + ".spellLevel", "a spell level from 0 to 9");
        for (auto t : {"id", "text", "range", "duration", "castingTime", "components"}) needText(grant, t, gp, 50000);
      }
    }
  }
}

// Returns null when the library is absent or is not an object.
Value* library(Value& record) {
  Value* lib = member(record, "subclassLibrary");
  return lib && lib->is_object() ? lib : nullptr;
}

// A fresh copy with new ids for the definition and each feature.
Value freshCopy(Platform& p, const Value& def) {
  // Only object features get a new id; any other entries are copied unchanged.
  Value copy = def;
  copy.as_object()["id"] = "sub-" + uid(p);
  for (auto& f : featuresOf(copy))
    if (f.is_object()) f.as_object()["id"] = "f-" + uid(p);
  return copy;
}

}  // namespace

// Replaces a missing or non-array "features" with an empty array, so this mutates def. def must be
// an object.
Array& featuresOf(Value& def) {
  auto& o = def.as_object();
  if (!o["features"].is_array()) o["features"] = Array{};
  return o["features"].as_array();
}

// index is text. It yields null for a non-number, a negative or fractional value, or one past the
// end; with two features, "1" gives the second and "2" gives null.
Value* subclassFeatureAt(Value& def, const std::string& index) {
  auto n = textToNumber(index);
  Array& fs = featuresOf(def);
  if (!n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(fs.size())) return nullptr;
  return &fs[static_cast<size_t>(*n)];
}

// The class key may be any installed class or binder, gunslinger or custom.
void validateSubclassDefinition(const Value& def, const std::string& path) {
  if (!def.is_object()) fail(path, "an object");
  if (!isIdentifier(member(def, "id"))) fail(path + ".id", "a stable identifier using letters, numbers, colon, underscore or dash");
  needName(def, path);
  std::string key(str(member(def, "classKey")));
  if (!isClassKey(key) && key != "binder" && key != "gunslinger" && key != "custom")
    fail(path + ".classKey", "an installed class key, including binder, gunslinger or custom");
  const Value* fs = member(def, "features");
  // checkList fails on a missing list, so every definition must have "features", even if empty.
  checkList(fs, path + ".features", 200);
  std::set<std::string> ids;
  for (size_t i = 0; i < fs->get_array().size(); ++i)
    checkFeature(fs->get_array()[i], path + ".features[" + std::to_string(i) + "]", ids);
}

// An absent library is accepted. Otherwise the version must be exactly 1, and a missing version is
// read as 0 and refused.
void validateSubclassLibrary(const Value& record) {
  const Value* lib = member(record, "subclassLibrary");
  if (!lib) return;
  if (!lib->is_object() || !isWholeIn(member(*lib, "version") ? *member(*lib, "version") : Value(0), 1, 1))
    fail("subclassLibrary", "an object with version: 1");
  std::map<std::string, std::string> classOf;
  // Definitions and templates each hold at most 100 entries, with ids unique within each list but
  // not across the two lists.
  for (auto list : {"definitions", "templates"}) {
    std::string lp = std::string("subclassLibrary.") + list;
    const Value* l = member(*lib, list);
    if (!l) continue;
    if (!l->is_array() || l->get_array().size() > 100) fail(lp, "a list of at most 100 definitions");
    std::set<std::string> ids;
    for (size_t i = 0; i < l->get_array().size(); ++i) {
      const Value& d = l->get_array()[i];
      std::string dp = lp + "[" + std::to_string(i) + "]";
      const Value* id = member(d, "id");
      // A non-object entry skips the id check here, and validateSubclassDefinition then refuses it
      // as "an object".
      if (d.is_object() && (!isIdentifier(id) || !ids.insert(std::string(str(id))).second))
        fail(dp + ".id", "a unique stable identifier");
      validateSubclassDefinition(d, dp);
      // Only definitions go into classOf, so an assignment naming a template id is refused below.
      if (std::string_view(list) == "definitions") classOf[std::string(str(id))] = std::string(str(member(d, "classKey")));
    }
  }
  const Value* a = member(*lib, "assignments");
  if (!a) return;
  if (!a->is_object()) fail("subclassLibrary.assignments", "an object mapping class-row IDs to definition IDs");
  // The context is built only to list the record's class rows.
  Ctx c(record, datasets());
  for (const auto& kv : a->get_object()) {
    std::string row(kv.key());
    const ClassRow* r = nullptr;
    for (auto& x : c.rows())
      if (x.id == row) r = &x;
    auto def = kv.value().is_string() ? classOf.find(std::string(kv.value().get_string())) : classOf.end();
    // Each assignment must name an existing row and a definition id whose class key equals that
    // row's class key.
    if (!r || def == classOf.end() || def->second != r->key)
      fail("subclassLibrary.assignments." + row, "a matching character class row and subclass definition");
  }
}

// Removes the definition by id, drops every assignment that points to it, and clears those rows'
// subclass. A missing library or id changes nothing.
void removeSubclassDefinition(Value& record, std::string_view id) {
  Value* lib = library(record);
  if (!lib) return;
  if (Value* defs = member(*lib, "definitions"); defs && defs->is_array()) {
    auto& a = defs->get_array();
    // Erasing from the back keeps the remaining indices valid.
    for (size_t i = a.size(); i-- > 0;)
      if (str(member(a[i], "id")) == id) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
  }
  std::vector<std::string> rows;
  if (Value* as = member(*lib, "assignments"); as && as->is_object()) {
    for (const auto& kv : as->get_object())
      if (kv.value().is_string() && kv.value().get_string() == id) rows.emplace_back(kv.key());
    for (auto& r : rows) eraseStable(as->get_object(), r);
  }
  // The rows lose the definition's name and the switch that replaced the published rules.
  for (auto& r : rows) {
    ClassView view(record, r);
    // Rows whose view does not open are skipped.
    if (!view.open()) continue;
    record.as_object()["subclass"] = "";
    if (Value* ch = member(objectAt(record, "rules")["choices"], "customSubclass"); ch)
      eraseStable(objectAt(record, "rules")["choices"].as_object(), "customSubclass");
  }
}

// A linear scan by id; a missing or non-array list gives false.
bool hasSubclassDefinition(const Value& record, std::string_view id) {
  const Value* lib = member(record, "subclassLibrary");
  const Value* defs = lib ? member(*lib, "definitions") : nullptr;
  bool found = false;
  if (defs && defs->is_array())
    for (const auto& d : defs->get_array()) found = found || str(member(d, "id")) == id;
  return found;
}

// Works on a copy, so a Refusal leaves record untouched. A definition with the same id is replaced
// in place, otherwise it is appended. templates replaces the stored templates wholesale, and the
// row is pointed at the definition.
Value withSubclassDefinition(const Value& record, const std::string& row, const Value& def, const Array& templates) {
  validateSubclassDefinition(def, "subclass");
  Value next = record;
  Value& libV = next.as_object()["subclassLibrary"];
  // Builds the library skeleton when it is missing or is not an object; the version is then forced
  // to 1.
  if (!libV.is_object()) libV = Object{{"version", 1}, {"definitions", Array{}}, {"templates", Array{}}, {"assignments", Object{}}};
  auto& lib = libV.as_object();
  lib["version"] = 1;
  if (!lib["definitions"].is_array()) lib["definitions"] = Array{};
  if (!lib["assignments"].is_object()) lib["assignments"] = Object{};
  auto& defs = lib["definitions"].as_array();
  std::string id(str(member(def, "id")));
  auto at = std::find_if(defs.begin(), defs.end(), [&](const Value& d) { return str(member(d, "id")) == id; });
  if (at != defs.end()) *at = def;
  else defs.push_back(def);
  lib["templates"] = templates;
  lib["assignments"].as_object()[row] = id;
  {
    ClassView view(next, row);
    // Refuses when the row id names no class row of the character.
    if (!view.open()) throw Refusal("That class is no longer part of this character.");
    next.as_object()["subclass"] = text(member(def, "name"));
    auto& rules = objectAt(next, "rules");
    if (!rules["choices"].is_object()) rules["choices"] = Object{};
    rules["choices"].as_object()["customSubclass"] = id;
  }
  // Revalidates the whole library. For example, a definition whose class key differs from the
  // row's class is refused here and the copy is dropped.
  validateSubclassLibrary(next);
  return next;
}

Value blankSubclassDefinition(Platform& p, const std::string& classKey) {
  // The empty name is refused by validateSubclassDefinition until one is set.
  return Object{{"id", "sub-" + uid(p)}, {"name", ""}, {"classKey", classKey}, {"features", Array{}}};
}

// path is dot separated; "features.0.pool.max" splits into features, 0, pool, max. An empty
// segment such as "a..b" or one of the listed names is refused.
void editSubclassField(Value& def, const std::string& path, const std::string& value, bool number) {
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    size_t dot = path.find('.', from);
    parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  for (auto& part : parts)
    if (part == "__proto__" || part == "prototype" || part == "constructor" || part.empty()) throw Refusal("Invalid field.");
  // "features.<i>.spellLines" replaces the feature's whole spell map from lines of "level | name".
  // For example "3 | Shield\n5|Haste" gives {"3":["Shield"],"5":["Haste"]}. Blank lines are
  // skipped and names are cut to 200 bytes. An empty result removes "spells".
  if (parts.back() == "spellLines" && parts.size() == 3 && parts[0] == "features") {
    Object spells;
    size_t from = 0;
    std::string t = value;
    // from becomes size + 1 after the last line, which ends the loop even when the text ends
    // without a newline.
    while (from <= t.size()) {
      size_t nl = t.find('\n', from);
      std::string line = trim(t.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      from = nl == std::string::npos ? t.size() + 1 : nl + 1;
      if (line.empty()) continue;
      size_t bar = line.find('|');
      std::string lv = bar == std::string::npos ? "" : trim(line.substr(0, bar));
      std::string name = bar == std::string::npos ? "" : trim(line.substr(bar + 1));
      bool digits = !lv.empty() && lv.size() <= 2 && std::all_of(lv.begin(), lv.end(), ::isdigit);
      if (!digits || name.empty()) throw Refusal("Spell grants: use class level | spell name.");
      // stoi normalises the key, so "03" becomes "3". The 1..20 range is left to checkFeature when
      // the definition is validated.
      std::string key = std::to_string(std::stoi(lv));
      if (!spells[key].is_array()) spells[key] = Array{};
      spells[key].as_array().push_back(Value(name.substr(0, 200)));
    }
    Value* f = subclassFeatureAt(def, parts[1]);
    if (!f) throw Refusal("Invalid field.");
    if (spells.empty()) eraseStable(f->as_object(), "spells");
    else f->as_object()["spells"] = spells;
    return;
  }
  // Walks every segment but the last. Arrays need an existing index, and missing object members
  // are created as an array when the next segment is all digits, else as an object.
  Value* cur = &def;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool nextNumeric = std::all_of(parts[k + 1].begin(), parts[k + 1].end(), ::isdigit);
    if (cur->is_array()) {
      auto n = textToNumber(part);
      if (!n || *n < 0 || *n >= static_cast<double>(cur->get_array().size())) throw Refusal("Invalid field.");
      cur = &cur->get_array()[static_cast<size_t>(*n)];
      continue;
    }
    if (!cur->is_object()) throw Refusal("Invalid field.");
    auto& o = cur->as_object();
    Value& next = o[part];
    // A plain numeric max becomes {"scale":"fixed","value":n} so that a sub-field such as
    // "max.scale" can be set; 3 becomes {"scale":"fixed","value":3}.
    if (part == "max" && next.is_number()) next = Object{{"scale", "fixed"}, {"value", next}};
    if (next.is_null()) next = nextNumeric ? Value(Array{}) : Value(Object{});
    cur = &next;
  }
  // The last segment must name a member of an object, so an array element cannot be set directly.
  if (!cur->is_object()) throw Refusal("Invalid field.");
  auto& o = cur->as_object();
  const std::string& last = parts.back();
  // "requires" is split on commas with blanks dropped: "a, ,b" gives ["a","b"].
  if (last == "requires") {
    Array list;
    size_t from = 0;
    while (from <= value.size()) {
      size_t comma = value.find(',', from);
      std::string t = trim(value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (!t.empty()) list.push_back(Value(t));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    o[last] = list;
  } else if (last == "oncePerTurn") {
    // Only the exact text "true" sets the flag; anything else stores false.
    o[last] = value == "true";
  } else if (last == "dice" && trim(value).empty()) {
    eraseStable(o, last);
  } else if (number) {
    // For example "3" is stored as the integer 3 and "2.5" as a double; non-numeric text is
    // refused.
    auto n = textToNumber(value);
    if (!n || !std::isfinite(*n)) throw Refusal("Enter a number.");
    // Whole numbers are kept whole, as a saved file reads them back.
    if (std::floor(*n) == *n && std::abs(*n) < 1e15) o[last] = static_cast<std::int64_t>(*n);
    else o[last] = *n;
  } else {
    o[last] = value;
  }
}

// Adds a blank passive feature at the first standard subclass level that no feature uses yet, or
// at the last level when all are taken. If the levels were 3, 6, 10, 14 and features sat at 3 and
// 6, the new one goes to 10.
void addSubclassFeature(Value& def, Platform& p, std::string_view classKey) {
  Array& fs = featuresOf(def);
  if (fs.size() >= 200) fail("subclass.features", "a list with at most 200 entries");
  std::vector<int> levels = standardSubclassLevels(classKey);
  int level = levels.back();
  for (int lv : levels)
    if (std::none_of(fs.begin(), fs.end(), [&](const Value& f) { return num(member(f, "level")) == lv; })) {
      level = lv;
      break;
    }
  fs.push_back(Object{{"id", "f-" + uid(p)}, {"name", ""}, {"level", level}, {"text", ""}, {"action", "passive"},
                      {"mechanics", Array{}}});
}

// index must be below the feature count.
void deleteSubclassFeature(Value& def, size_t index) {
  Array& fs = featuresOf(def);
  fs.erase(fs.begin() + static_cast<std::ptrdiff_t>(index));
}

// The copy goes right after the original with a new id and " (copy)" added to its name, cut to 200
// bytes to stay within the name limit. index must be below the feature count.
void duplicateSubclassFeature(Value& def, Platform& p, size_t index) {
  Array& fs = featuresOf(def);
  if (fs.size() >= 200) fail("subclass.features", "a list with at most 200 entries");
  Value copy = fs[index];
  copy.as_object()["id"] = "f-" + uid(p);
  copy.as_object()["name"] = (text(member(copy, "name")) + " (copy)").substr(0, 200);
  fs.insert(fs.begin() + static_cast<std::ptrdiff_t>(index + 1), std::move(copy));
}

namespace {
// Replaces a missing or non-array "mechanics" with an empty array before returning it.
Array& mechanicsOf(Value& feature) {
  auto& o = feature.as_object();
  if (!o["mechanics"].is_array()) o["mechanics"] = Array{};
  return o["mechanics"].as_array();
}
}  // namespace

// Appends a zero armour class bonus as the starting mechanic; index is used only in the error
// path.
void addFeatureBonus(Value& feature, const std::string& index) {
  auto& ms = mechanicsOf(feature);
  if (ms.size() >= 50) fail("subclass.features[" + index + "].mechanics", "a list with at most 50 entries");
  ms.push_back(Object{{"target", "ac"}, {"value", 0}, {"automation", "automatic"}, {"requires", Array{}}});
}

// index is text; invalid, fractional or out-of-range indices return false and leave the list
// unchanged.
bool removeFeatureBonus(Value& feature, const std::string& j) {
  auto& ms = mechanicsOf(feature);
  auto n = textToNumber(j);
  if (!n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(ms.size())) return false;
  ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(*n));
  return true;
}

// Removes the pool or rider when present, otherwise adds a default one. A new pool takes the
// feature's name, or "Tracker" when the name is empty. Other kinds return false.
bool toggleFeaturePart(Value& feature, std::string_view kind) {
  auto& o = feature.as_object();
  if (kind != "pool" && kind != "rider") return false;
  if (o.contains(kind)) eraseStable(o, kind);
  else if (kind == "pool") {
    std::string n = text(member(feature, "name"));
    o["pool"] = Object{{"name", n.empty() ? std::string("Tracker") : n}, {"max", 1}, {"recovery", "long"}};
  } else {
    o["rider"] = Object{{"dice", "1d6"}, {"damageType", ""}, {"enabled", false}, {"oncePerTurn", false}};
  }
  return true;
}

// Every incoming definition is validated and the total of 100 is checked before any is added, so a
// failure leaves templates unchanged. Each added copy gets fresh ids.
void mergeSubclassTemplates(Platform& p, Array& templates, const std::vector<Value>& incoming) {
  for (size_t i = 0; i < incoming.size(); ++i) validateSubclassDefinition(incoming[i], "templates[" + std::to_string(i) + "]");
  if (templates.size() + incoming.size() > 100) fail("templates", "at most 100 templates");
  for (auto& d : incoming) templates.push_back(freshCopy(p, d));
}

// Accepts a character file, whose library templates and then definitions are taken, or a list of
// definitions, or a single definition. Any parse error becomes a Refusal.
std::vector<Value> subclassTemplatesFromText(std::string_view text) {
  Value doc;
  try {
    doc = parseJson(text, 60);
  } catch (...) {
    throw Refusal("templates: expected a subclass definition, a list or a character file.");
  }
  std::vector<Value> incoming;
  if (doc.is_object() && member(doc, "subclassLibrary")) {
    for (auto list : {"templates", "definitions"})
      if (const Value* l = member(*member(doc, "subclassLibrary"), list); l && l->is_array())
        for (const auto& d : l->get_array()) incoming.push_back(d);
  } else if (doc.is_array()) {
    for (const auto& d : doc.get_array()) incoming.push_back(d);
  } else {
    incoming.push_back(doc);
  }
  return incoming;
}

// The template's content replaces def, but def keeps its own id (or "" when it has none), so
// assignments naming it still match. Features get fresh ids.
void applySubclassTemplate(Value& def, Platform& p, const Value& tmpl) {
  Value copy = freshCopy(p, tmpl);
  copy.as_object()["id"] = member(def, "id") ? *member(def, "id") : Value("");
  def = std::move(copy);
}

namespace {
// Registers the import step once during static initialisation. The imported result is validated
// only when the input carried a subclass library.
const bool installed = [] {
  importSteps().push_back({"subclass library", [](ImportContext& ctx) {
                             if (member(ctx.input, "subclassLibrary")) validateSubclassLibrary(ctx.result);
                           },
                           20});
  return true;
}();
}  // namespace

}  // namespace hm
