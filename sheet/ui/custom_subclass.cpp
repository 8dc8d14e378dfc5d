/*
 * Lets a player build their own subclass for a class row. It also keeps the older per-subclass
 * additions, checks both kinds of data on import and save, and turns them into registry rows,
 * resource pools and always-prepared spells. personalSubclassFor links the parts: it follows
 * subclassLibrary.assignments from a row id to a definition whose classKey matches the row. The
 * dialog editor keeps its state in a map keyed by App: openSubclassEditor takes a snapshot of the
 * record, editField changes only a working copy, and saveSubclassDraft refuses if the record
 * changed meanwhile. Otherwise it writes the definition, assignment and subclass choice into a
 * copy, validates that copy and commits it. The providers are installed during static
 * initialization; registerCustomSubclass then adds the event handlers, field clamps and listeners.
 */
#include "sheet/ui/custom_subclass.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "sheet/app/app.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// Looks the key up in the CORE2024 dataset's "classes" object and returns null when the collection
// or the key is absent. standardLevels, subclassChoiceOptions and subclassHasRules read the class
// from here.
const Value* freeRulesClass(std::string_view key) {
  const Value* classes = member(datasets().CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

// ---- validation ----

[[noreturn]] void fail(const std::string& path, const std::string& expectation) {
  // Every validation failure becomes one Refusal whose text starts with the JSON path. For
  // example, "subclass.features[2].level: expected a class level from 1 to 20." The editor shows
  // that text as it stands.
  throw Refusal(path + ": expected " + expectation + ".");
}

// An identifier is a non-empty string of at most 120 characters, each accepted by std::isalnum or
// being ':', '_' or '-'. The unsigned char cast keeps std::isalnum defined for bytes above 127. A
// missing or non-string value fails.
bool isIdentifier(const Value* v) {
  if (!v || !v->is_string()) return false;
  std::string_view s = v->get_string();
  if (s.empty() || s.size() > 120) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == ':' || ch == '_' || ch == '-';
  });
}

// A missing member passes unless required is set; a required one fails with the "non-empty name"
// wording. A present member must be a string of at most max bytes, and an empty string passes this
// check.
void needText(const Value& o, std::string_view key, const std::string& path, size_t max, bool required = false) {
  const Value* v = member(o, key);
  if (!v) {
    if (required) fail(path + "." + std::string(key), "a non-empty name");
    return;
  }
  if (!v->is_string() || v->get_string().size() > max) fail(path + "." + std::string(key), "text");
}

// The name must be a string that is not blank after trimming. The 200-character limit is measured
// on the untrimmed text.
void needName(const Value& o, const std::string& path) {
  const Value* v = member(o, "name");
  if (!v || !v->is_string() || trim(v->get_string()).empty() || v->get_string().size() > 200)
    fail(path + ".name", "a non-empty name");
}

// An absent member passes; a present one must be a JSON boolean, so "true" as text fails.
void needBool(const Value& o, std::string_view key, const std::string& path) {
  if (const Value* v = member(o, key); v && !v->is_bool()) fail(path + "." + std::string(key), "true or false");
}

// Whitespace is removed and letters lowercased, then terms joined by '+' or '-' are read one at a
// time. For example, "2d6 + 1D8-1" becomes "2d6+1d8-1": 2d6 passes, 1d8 passes, and the bare 1
// passes as a flat term, so the result is true. A missing or empty string is refused.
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
  while (true) {
    // Reads the leading digits of a term. This is the dice count when a 'd' follows, otherwise a
    // flat number.
    std::string count = digits();
    if (i < s.size() && s[i] == 'd') {
      ++i;
      std::string die = digits();
      // A dice term needs a count of one to three digits and a die size from the listed set. So
      // "d6" fails for its missing count, and "2d7" fails for its size.
      if (count.empty() || count.size() > 3 ||
          !(die == "4" || die == "6" || die == "8" || die == "10" || die == "12" || die == "20" || die == "100"))
        return false;
    } else if (count.empty()) {
      return false;
    }
    // The text may end only right after a complete term. Any character other than '+' or '-'
    // between terms fails.
    if (i == s.size()) return true;
    if (s[i] != '+' && s[i] != '-') return false;
    ++i;
  }
}

// Accepts anything isBonusTarget accepts, the fixed weapon and other names, and "spellDamage:"
// followed by one of ten damage types. The substr(12) skips exactly the "spellDamage:" prefix, so
// "spellDamage:fire" passes and "spellDamage:Fire" does not.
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

// The value must be a finite number between -10000 and 10000 inclusive. When whole is set it must
// also have no fractional part, so 2.5 fails as a pool number but passes as a bonus.
void checkNumber(const Value* v, const std::string& path, bool whole) {
  if (!v || !v->is_number() || !std::isfinite(asDouble(*v)) || asDouble(*v) < -10000 || asDouble(*v) > 10000)
    fail(path, "a finite number from -10000 to 10000");
  if (whole && !isWhole(*v)) fail(path, "a whole number");
}

// A scaling object needs one of four scale names. Missing numbers are allowed, but present ones
// are range-checked, and pool scaling demands whole numbers. personalScaleValue also reads a
// "level" scale, which this check turns away.
void checkScaling(const Value& v, const std::string& path, bool pool) {
  if (!v.is_object()) fail(path, pool ? "a whole-number pool maximum" : "a finite number from -10000 to 10000");
  std::string scale(str(member(v, "scale")));
  if (scale != "fixed" && scale != "pb" && scale != "ability" && scale != "classLevel")
    fail(path + ".scale", "fixed, pb, ability or classLevel");
  // A fixed scale has nothing else to draw on, so it needs either value or max.
  if (scale == "fixed" && !member(v, "value") && !member(v, "max")) fail(path + ".value", "a whole-number pool maximum");
  if (scale == "ability" && !isAbilityKey(str(member(v, "ability")))) fail(path + ".ability", "str, dex, con, int, wis or cha");
  for (auto k : {"value", "multiplier", "offset", "min", "max"})
    if (const Value* n = member(v, k)) checkNumber(n, path + "." + k, pool);
  // A fixed pool amount is held to 0..1000 on top of the general range, matching the 1000 cap
  // poolRows applies.
  if (pool && scale == "fixed")
    if (const Value* n = member(v, "value"); n && (asDouble(*n) < 0 || asDouble(*n) > 1000)) fail(path + ".value", "a whole-number pool maximum");
  const Value* mn = member(v, "min");
  const Value* mx = member(v, "max");
  // Only non-fixed scales compare min and max. Under "fixed", personalScaleValue reads max as the
  // base amount itself rather than as a ceiling.
  if (mn && mx && scale != "fixed" && asDouble(*mn) > asDouble(*mx)) fail(path, "min no greater than max");
}

// The message names the limit, for example "a list with at most 50 entries". A missing or
// non-array value fails the same way as an oversized one.
void checkList(const Value* v, const std::string& path, size_t max) {
  if (!v || !v->is_array() || v->get_array().size() > max) fail(path, "a list with at most " + std::to_string(max) + " entries");
}

// Checks one feature of a definition. ids is shared by all features of that definition, so a
// repeated feature id fails on its second occurrence. The id shape is checked before uniqueness,
// so a malformed id reports the shape.
void checkFeature(const Value& f, const std::string& fp, std::set<std::string>& ids) {
  if (!f.is_object()) fail(fp, "an object");
  if (!isIdentifier(member(f, "id"))) fail(fp + ".id", "a stable identifier using letters, numbers, colon, underscore or dash");
  if (!ids.insert(std::string(str(member(f, "id")))).second) fail(fp + ".id", "a unique feature identifier");
  needName(f, fp);
  // Level is required here, though the run-time code falls back to 3 when it is missing.
  if (const Value* l = member(f, "level"); !l || !isWholeIn(*l, 1, 20)) fail(fp + ".level", "a class level from 1 to 20");
  needText(f, "text", fp, 50000);
  if (const Value* a = member(f, "action")) {
    std::string s(str(a));
    // The is_string test refuses non-text values before the four allowed names are compared.
    if (!a->is_string() || (s != "action" && s != "bonus" && s != "reaction" && s != "passive"))
      fail(fp + ".action", "action, bonus, reaction or passive");
  }
  needBool(f, "enabled", fp);
  // Each mechanic is checked in turn; the first failure stops the whole check with its indexed
  // path.
  if (const Value* ms = member(f, "mechanics")) {
    checkList(ms, fp + ".mechanics", 50);
    for (size_t j = 0; j < ms->get_array().size(); ++j) {
      const Value& m = ms->get_array()[j];
      std::string mp = fp + ".mechanics[" + std::to_string(j) + "]";
      if (!m.is_object()) fail(mp, "an object");
      // The target must be one the registry knows. Editor-chosen targets come from targetBonuses
      // and the three weapon entries, all expected to pass here.
      if (!supportedTarget(str(member(m, "target")))) fail(mp + ".target", "a supported stat, skill, save, attack or damage target");
      const Value* value = member(m, "value");
      // A bonus value may be a plain number or a scaling object. It is checked as non-pool, so
      // fractions are allowed.
      if (value) {
        if (value->is_number()) checkNumber(value, mp + ".value", false);
        else checkScaling(*value, mp + ".value", false);
      }
      const Value* dice = member(m, "dice");
      // A present dice member must parse. The editor removes dice when its field is cleared,
      // because an empty string fails validDice.
      if (dice && !validDice(dice)) fail(mp + ".dice", "a dice expression such as 1d6 or 2d6+1d8");
      needText(m, "text", mp, 50000);
      const Value* ab = member(m, "abilityOverride");
      if (ab && !isAbilityKey(str(ab))) fail(mp + ".abilityOverride", "an ability key");
      // A mechanic with none of these members would produce nothing, so it is refused.
      if (!value && !dice && !member(m, "text") && !ab) fail(mp, "value, dice, text or abilityOverride");
      // Requirements are up to 30 non-blank texts of at most 300 characters each. registryRows
      // adds them to the row's requirements unchanged.
      if (const Value* req = member(m, "requires")) {
        checkList(req, mp + ".requires", 30);
        for (size_t k = 0; k < req->get_array().size(); ++k) {
          const Value& t = req->get_array()[k];
          if (!t.is_string() || trim(t.get_string()).empty() || t.get_string().size() > 300)
            fail(mp + ".requires[" + std::to_string(k) + "]", "text");
        }
      }
      // A missing automation counts as automatic, matching the default registryRows uses.
      std::string au(str(member(m, "automation"), "automatic"));
      if (au != "automatic" && au != "player-toggled" && au != "reminder-only")
        fail(mp + ".automation", "automatic, player-toggled or reminder-only");
      for (auto k : {"note", "when", "damageType"}) needText(m, k, mp, 2000);
      needBool(m, "oncePerTurn", mp);
    }
  }
  // A pool needs a name and a maximum, which is either a whole number 0..1000 or pool-style
  // scaling. A missing recovery counts as a long rest.
  if (const Value* pool = member(f, "pool")) {
    std::string pp = fp + ".pool";
    if (!pool->is_object()) fail(pp, "an object");
    needName(*pool, pp);
    const Value* max = member(*pool, "max");
    // A pool without max stops here, before max is read below.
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
  if (const Value* rider = member(f, "rider")) {
    std::string rp = fp + ".rider";
    if (!rider->is_object()) fail(rp, "an object");
    // A rider must carry dice that parse; the other rider members are optional texts and flags.
    if (!validDice(member(*rider, "dice"))) fail(rp + ".dice", "a dice expression such as 1d6 or 2d6+1d8");
    needText(*rider, "damageType", rp, 80);
    needBool(*rider, "enabled", rp);
    needBool(*rider, "oncePerTurn", rp);
    for (auto k : {"when", "concentration", "condition"}) needText(*rider, k, rp, 200);
  }
  // Spell grants are keyed by class level written as canonical integer text. The to_string round
  // trip makes "3" pass, while "03", "3.0" and "21" fail. Each key holds up to 100 grants.
  if (const Value* spells = member(f, "spells")) {
    std::string sp = fp + ".spells";
    if (!spells->is_object()) fail(sp, "an object");
    for (const auto& kv : spells->get_object()) {
      std::string k(kv.key());
      std::string kp = sp + "." + k;
      auto n = textToNumber(k);
      if (!n || std::floor(*n) != *n || *n < 1 || *n > 20 || std::to_string(static_cast<int>(*n)) != k)
        fail(kp, "a class-level key from 1 to 20");
      checkList(&kv.value(), kp, 100);
      for (size_t g = 0; g < kv.value().get_array().size(); ++g) {
        const Value& grant = kv.value().get_array()[g];
        std::string gp = kp + "[" + std::to_string(g) + "]";
        // A plain string grant is a spell name, checked like a feature name.
        if (grant.is_string()) {
          if (trim(grant.get_string()).empty() || grant.get_string().size() > 200) fail(gp, "a non-empty name");
          continue;
        }
        if (!grant.is_object()) fail(gp, "an object");
        needName(grant, gp);
        // An object grant may give a spell level 0..9. Its remaining descriptive members are
        // optional texts.
        if (const Value* l = member(grant, "spellLevel"); l && !isWholeIn(*l, 0, 9)) fail(gp + ".spellLevel", "a spell level from 0 to 9");
        for (auto t : {"id", "text", "range", "duration", "castingTime", "components"}) needText(grant, t, gp, 50000);
      }
    }
  }
}

// ---- run time ----

std::string featureKey(const Value& f, size_t i) {
  // Uses the feature id, or its list index when the id is empty, so registry row ids stay distinct
  // even for features without ids.
  std::string id(str(member(f, "id")));
  return id.empty() ? std::to_string(i) : id;
}

// Produces labels such as "Storm Herald · Raging Gale", with a placeholder when the feature has no
// name.
std::string labelOf(const Value& def, const Value& f) {
  std::string fname = text(member(f, "name"));
  return text(member(def, "name")) + " · " + (fname.empty() ? "Unnamed feature" : fname);
}

// Walks every class row that has a personal definition. Each feature yields a note row gated by
// "personalSub:<row>:<def>:<level>", then one row per mechanic, then an optional rider row. The
// ids share the base "personal:<row>:<def>:<feature key>", with ":m<j>" or ":rider" added;
// subclassEffectsPanel selects a row's entries by that prefix.
void registryRows(const Ctx& c, std::vector<RegRow>& out) {
  for (auto& r : c.rows()) {
    const Value* def = personalSubclassFor(c, r);
    if (!def) continue;
    std::string defId(str(member(*def, "id")));
    std::string defName = text(member(*def, "name"));
    const Value* features = member(*def, "features");
    if (!features || !features->is_array()) continue;
    for (size_t i = 0; i < features->get_array().size(); ++i) {
      const Value& f = features->get_array()[i];
      // A feature without a level is gated at level 3, the same default poolRows and the editor
      // use.
      int level = static_cast<int>(num(member(f, "level"), 3));
      std::string gate = "personalSub:" + r.id + ":" + defId + ":" + std::to_string(level);
      std::string base = "personal:" + r.id + ":" + defId + ":" + featureKey(f, i);
      std::string label = labelOf(*def, f);
      const Value* ms = member(f, "mechanics");
      // Features without a mechanics array iterate over this empty list, so the code below needs
      // no separate branch.
      const Array noMechanics;
      const Array& mechanics = ms && ms->is_array() ? ms->get_array() : noMechanics;
      // The feature note is marked automatic if at least one mechanic is not reminder-only. A
      // feature with no mechanics gives an empty any_of and so is marked reminder-only.
      bool anyAuto = std::any_of(mechanics.begin(), mechanics.end(),
                                 [](const Value& m) { return str(member(m, "automation")) != "reminder-only"; });
      std::string t = text(member(f, "text"));
      out.push_back(registryNote(base, "subclass", defName, label, t.empty() ? "No description entered." : t, {gate},
                                 anyAuto ? "automatic" : "reminder-only"));
      for (size_t j = 0; j < mechanics.size(); ++j) {
        const Value& m = mechanics[j];
        std::string rowId = base + ":m" + std::to_string(j);
        // Every mechanic depends on the feature's level gate and, in addition, on each of its own
        // requirement texts.
        std::vector<std::string> reqs{gate};
        if (const Value* req = member(m, "requires"); req && req->is_array())
          for (const auto& q : req->get_array()) reqs.push_back(text(q));
        std::string automation(str(member(m, "automation"), "automatic"));
        // A player-toggled mechanic also requires a toggle named after its own row id.
        // subclassEffectsPanel shows the checkbox for it, bound to rules.active.<row id>.
        if (automation == "player-toggled") reqs.push_back("personalToggle:" + rowId);
        std::string target(str(member(m, "target")));
        std::string note = text(member(m, "note"));
        // Reminder-only mechanics become notes and carry no effect; the text falls back to the
        // label when no note was written.
        if (automation == "reminder-only") {
          out.push_back(registryNote(rowId, "subclass", defName, label, note.empty() ? label : note, reqs));
          continue;
        }
        Effect e;
        e.when = text(member(m, "when"));
        e.damageType = text(member(m, "damageType"));
        e.once = truthy(member(m, "oncePerTurn"));
        e.abilityOverride = text(member(m, "abilityOverride"));
        // Dice take precedence over value. Damage and extra targets become "extra" dice, while any
        // other target keeps its name with the dice attached.
        if (!str(member(m, "dice")).empty()) {
          e.target = target == "extra" || target == "damage" ? "extra" : target;
          e.dice = text(member(m, "dice"));
          out.push_back(declaredEffect(rowId, "subclass", defName, label, {e}, reqs, automation, note));
          continue;
        }
        // The value is resolved now, for this row's level, proficiency bonus and modifiers. A
        // missing value counts as 0.
        double v = member(m, "value") ? personalScaleValue(c, *member(m, "value"), r) : 0;
        // A zero or non-finite result would add nothing, so the mechanic is kept as a note but
        // retains its automation. A freshly added "+0 AC" bonus lands here until its value
        // changes.
        if (v == 0 || !std::isfinite(v)) {
          out.push_back(registryNote(rowId, "subclass", defName, label, note.empty() ? label : note, reqs, automation));
          continue;
        }
        // effectRecord builds the row; automation and note are set afterwards so the mechanic's
        // own choices win.
        RegRow row = effectRecord(rowId, "subclass", defName, label, target, v, reqs, e);
        row.automation = automation;
        row.note = note;
        out.push_back(std::move(row));
      }
      const Value* rider = member(f, "rider");
      // A rider with dice becomes extra damage that the player switches on. Its row requires both
      // the level gate and its own toggle, and the label gains " (once per turn)" when limited.
      if (rider && rider->is_object() && !str(member(*rider, "dice")).empty()) {
        Effect e;
        e.target = "extra";
        e.dice = text(member(*rider, "dice"));
        e.damageType = text(member(*rider, "damageType"));
        e.when = text(member(*rider, "when"));
        e.once = truthy(member(*rider, "oncePerTurn"));
        std::string rowId = base + ":rider";
        out.push_back(declaredEffect(rowId, "subclass", defName, label + (e.once ? " (once per turn)" : ""), {e},
                                     {gate, "personalToggle:" + rowId}, "player-toggled",
                                     "Conditional damage from " + label + ". Toggling this does not spend a use."));
      }
    }
  }
}

// Makes one tracker per feature that has a named pool, has been reached at the row's class level
// and resolves to a positive maximum. For example, a pool scaled by proficiency bonus on a row
// with bonus 3 gives a maximum of 3.
void poolRows(const Ctx& c, std::vector<Pool>& out) {
  for (auto& r : c.rows()) {
    const Value* def = personalSubclassFor(c, r);
    const Value* features = def ? member(*def, "features") : nullptr;
    if (!features || !features->is_array()) continue;
    std::string defId(str(member(*def, "id")));
    std::string defName = text(member(*def, "name"));
    for (const auto& f : features->get_array()) {
      const Value* pool = member(f, "pool");
      if (!pool || !pool->is_object() || text(member(*pool, "name")).empty()) continue;
      // The feature level defaults to 3, so an unlevelled pool appears from class level 3.
      if (r.level < num(member(f, "level"), 3)) continue;
      const Value* maxV = member(*pool, "max");
      double max = maxV ? personalScaleValue(c, *maxV, r) : 0;
      // Written as !(max > 0) so that a NaN maximum is skipped along with zero and negatives.
      if (!(max > 0)) continue;
      // The pool key falls back from the feature id to its name and then to "feature". The row id
      // in key keeps trackers of two rows apart even when they share the same definition.
      std::string fkey(str(member(f, "id")));
      if (fkey.empty()) fkey = text(member(f, "name"));
      if (fkey.empty()) fkey = "feature";
      Pool p;
      p.id = "psub-" + defId + "-" + fkey;
      p.key = "psub:" + r.id + ":" + defId + ":" + fkey;
      p.name = defName + " · " + text(member(*pool, "name"));
      // The maximum is capped at 1000 and truncated toward zero, so 2.9 becomes 2.
      p.max = static_cast<int>(std::min(1000.0, max));
      std::string rec(str(member(*pool, "recovery"), "long"));
      // Any recovery other than short or manual is treated as a long rest.
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = classLabel(r.key);
      p.owner = r.id;
      std::string note = text(member(*pool, "note"));
      p.note = note.empty() ? text(member(f, "name")) : note;
      out.push_back(std::move(p));
    }
  }
}

// Always-prepared spells of the features reached; a name the spell list lacks still shows, as a
// placeholder that asks for its source.
void grantedRows(const Ctx& c, const ClassRow& r, std::vector<SpellEntry>& out) {
  // Reads spells from every feature of the row's definition. Only the level keys are compared with
  // the row's class level; the feature's own level is not.
  const Value* def = personalSubclassFor(c, r);
  const Value* fs = def ? member(*def, "features") : nullptr;
  if (!fs || !fs->is_array()) return;
  std::string source = text(member(*def, "name"));
  std::set<std::string> seen;
  for (const auto& f : fs->get_array()) {
    const Value* spells = member(f, "spells");
    if (!spells || !spells->is_object()) continue;
    for (const auto& kv : spells->get_object()) {
      auto lv = textToNumber(kv.key());
      // A key above the row's level is skipped, so a level 5 row takes grants under "3" and "5"
      // but not under "7".
      if (!lv || *lv > r.level || !kv.value().is_array()) continue;
      for (const auto& g : kv.value().get_array()) {
        std::string name = g.is_string() ? std::string(g.get_string()) : text(member(g, "name"));
        std::string id = g.is_object() ? text(member(g, "id")) : "";
        // Resolution order is the grant's id, then the name tried as an id, then grantSpell by
        // name. Only when all three fail is a placeholder built.
        const Value* s = id.empty() ? nullptr : spellById(c.D, id);
        if (!s) s = spellById(c.D, name);
        if (!s) s = grantSpell(c, name);
        SpellEntry e;
        if (s) {
          e.data = s;
          e.id = text(member(*s, "id"));
          e.name = text(member(*s, "name"));
          e.level = spellRecordLevel(*s);
        } else {
          e.name = name;
          // The placeholder id comes from the lowercased letters of the name, so one unknown spell
          // written with different spacing or case gets one id.
          e.id = "custom:" + lettersLower(name);
          e.own = Object{{"name", name}, {"text", "Description not installed. Add it in Class & subclass."}, {"sourceNeeded", true}};
          e.problem = "Description not installed. Add it in Class & subclass.";
        }
        // A grant is dropped when its id or its lowercased name has already appeared. So the same
        // spell granted at two levels, or once by id and once by name, is listed once.
        if (!seen.insert(e.id).second || !seen.insert("name:" + lettersLower(e.name)).second) continue;
        e.source = e.localSource = source;
        // Granted spells use the row's casting ability and are marked prepared and granted,
        // belonging to this row and labelled with the definition's name.
        e.ability = c.castingAbilityOf(r);
        e.owner = r.id;
        e.prepared = e.granted = true;
        out.push_back(std::move(e));
      }
    }
  }
}

// ---- personal additions (the older per-subclass entries) ----

const Value* personalModuleFor(const Ctx& c, const ClassRow& r) {
  // The older per-subclass entry applies only when the row names a subclass and has no personal
  // definition, so assigning a definition hides the older entries. Of several matching entries,
  // the first one is returned here.
  if (r.subclass.empty() || personalSubclassFor(c, r)) return nullptr;
  const Value* mods = c.get("rules.subclassModules");
  if (!mods || !mods->is_array()) return nullptr;
  for (const auto& m : mods->get_array())
    if (str(member(m, "classKey")) == r.key && str(member(m, "subclass")) == r.subclass) return &m;
  return nullptr;
}

// Each older entry feature becomes a plain note gated by "level:<row>:<level>". These entries
// carry no mechanics, so nothing else is produced.
void moduleRows(const Ctx& c, std::vector<RegRow>& out) {
  for (auto& r : c.rows()) {
    const Value* m = personalModuleFor(c, r);
    const Value* fs = m ? member(*m, "features") : nullptr;
    if (!fs || !fs->is_array()) continue;
    std::string entry(str(member(*m, "id")));
    for (const auto& f : fs->get_array()) {
      int level = static_cast<int>(num(member(f, "level"), 3));
      std::string t = text(member(f, "text"));
      out.push_back(registryNote("personal:" + r.id + ":" + entry + ":" + text(member(f, "id")), "subclass", r.subclass,
                                 r.subclass + " · " + text(member(f, "name")), t.empty() ? "No description entered." : t,
                                 {"level:" + r.id + ":" + std::to_string(level)}));
    }
  }
}

// The maximum comes from the proficiency bonus for "pb", the row's level for "level", or the
// chosen ability modifier (default cha, floored at 1) for "ability". Any other scale uses the
// stored max. For example, a charisma modifier of -1 still gives one use. Results are capped at
// 100.
void modulePools(const Ctx& c, std::vector<Pool>& out) {
  for (auto& r : c.rows()) {
    const Value* m = personalModuleFor(c, r);
    const Value* rs = m ? member(*m, "resources") : nullptr;
    if (!rs || !rs->is_array()) continue;
    std::string entry(str(member(*m, "id")));
    for (const auto& res : rs->get_array()) {
      if (r.level < num(member(res, "level"), 3)) continue;
      std::string scale(str(member(res, "scale"), "fixed"));
      double max = scale == "pb"      ? c.pb()
                   : scale == "level" ? r.level
                   : scale == "ability" ? std::max(1.0, c.mod(str(member(res, "ability"), "cha")))
                                        : num(member(res, "max"));
      if (!(max > 0)) continue;
      Pool p;
      p.id = "psub-" + entry + "-" + text(member(res, "id"));
      p.key = "psub:" + r.id + ":" + entry + ":res:" + text(member(res, "id"));
      p.name = r.subclass + " · " + text(member(res, "name"));
      p.max = static_cast<int>(std::min(100.0, max));
      std::string rec(str(member(res, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = classLabel(r.key);
      p.owner = r.id;
      p.note = text(member(res, "note"));
      out.push_back(std::move(p));
    }
  }
}

// Import step for rules.subclassModules in the result. Any failure stops the import with a short
// generic message. Every resource must hold all of scale, ability, max, recovery, note and short,
// even when its scale ignores some of them. That is why additionAction writes every member into a
// new resource.
void checkModules(ImportContext& ctx) {
  const Value* rules = member(ctx.result, "rules");
  const Value* mods = rules ? member(*rules, "subclassModules") : nullptr;
  if (!mods) return;
  auto isText = [](const Value& o, const char* k) { return member(o, k) && member(o, k)->is_string(); };
  if (!mods->is_array()) throw Refusal("Invalid personal subclass module.");
  for (const auto& m : mods->get_array()) {
    // A module needs text id, subclass, source and edition, a known class key, and both lists as
    // arrays, even if they are empty.
    bool ok = m.is_object() && isText(m, "id") && isClassKey(str(member(m, "classKey"))) && isText(m, "subclass") &&
              isText(m, "source") && isText(m, "edition") && member(m, "features") && member(m, "features")->is_array() &&
              member(m, "resources") && member(m, "resources")->is_array();
    if (!ok) throw Refusal("Invalid personal subclass module.");
    for (auto list : {"features", "resources"})
      for (const auto& e : member(m, list)->get_array())
        if (!e.is_object() || !isText(e, "id") || !isText(e, "name") || !member(e, "level") || !isWholeIn(*member(e, "level"), 1, 20))
          throw Refusal("Invalid subclass feature.");
    for (const auto& f : member(m, "features")->get_array())
      if (!isText(f, "text")) throw Refusal("Invalid feature text.");
    for (const auto& res : member(m, "resources")->get_array()) {
      std::string scale(str(member(res, "scale"))), rec(str(member(res, "recovery")));
      // A resource max must be whole 1..100 whatever its scale. The short member must be 0 or 1.
      bool good = (scale == "fixed" || scale == "pb" || scale == "level" || scale == "ability") &&
                  isAbilityKey(str(member(res, "ability"))) && member(res, "max") && isWholeIn(*member(res, "max"), 1, 100) &&
                  (rec == "short" || rec == "long" || rec == "manual") && isText(res, "note") && member(res, "short") &&
                  (isWholeIn(*member(res, "short"), 0, 1));
      if (!good) throw Refusal("Invalid subclass tracker.");
    }
  }
}

// ---- the editor ----

struct SubEditor {
  // row and classKey name the class row being edited. recordText is the whole record as text when
  // the editor opened, compared again at save. def and templates are working copies that reach the
  // record only through saveSubclassDraft.
  std::string row, classKey;
  std::string recordText;
  Value def;
  Array templates;
  // fieldErrors holds the last refusal for each input path until that path is edited successfully;
  // error holds the refusal from the last button action.
  std::map<std::string, std::string> fieldErrors;
  std::string error;
};

// One editor slot per App, held in a function-local static map. An empty optional means no editor
// is open. editorOf default-inserts a slot, so looking one up never fails.
std::map<const App*, std::optional<SubEditor>>& editors() {
  static std::map<const App*, std::optional<SubEditor>> e;
  return e;
}
std::optional<SubEditor>& editorOf(App& app) { return editors()[&app]; }

// Returns the library only when it is an object, so callers can skip the type check.
Value* library(Value& record) {
  Value* lib = member(record, "subclassLibrary");
  return lib && lib->is_object() ? lib : nullptr;
}

// Gives the class levels where subclass features normally arrive. Gunslinger has a fixed list.
// Otherwise the distinct levels of the CORE2024 class's subfeatures are used, sorted, or 3, 7, 11
// and 15 when there are none. "+ Feature" picks its default level from this list.
std::vector<int> standardLevels(std::string_view key) {
  if (key == "gunslinger") return {3, 6, 10, 14};
  std::vector<int> out;
  if (const Value* cls = freeRulesClass(key))
    if (const Value* sf = member(*cls, "subfeatures"); sf && sf->is_array())
      for (const auto& f : sf->get_array()) {
        // A subfeature without a level counts as level 3, as elsewhere.
        int lv = static_cast<int>(num(member(f, "level"), 3));
        if (std::find(out.begin(), out.end(), lv) == out.end()) out.push_back(lv);
      }
  if (out.empty()) out = {3, 7, 11, 15};
  std::sort(out.begin(), out.end());
  return out;
}

// Replaces a missing or non-array features member with an empty array, so callers can push and
// index at once. def must already be an object.
Array& featuresOf(Value& def) {
  auto& o = def.as_object();
  if (!o["features"].is_array()) o["features"] = Array{};
  return o["features"].as_array();
}

// Turns an event's index text into a feature pointer. It returns null unless the text is a whole
// number inside the list; with three features, "1" gives the second, and "3" or "1.5" gives null.
Value* featureAt(SubEditor& ed, const std::string& index) {
  auto n = textToNumber(index);
  Array& fs = featuresOf(ed.def);
  if (!n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(fs.size())) return nullptr;
  return &fs[static_cast<size_t>(*n)];
}

// A fresh copy with new ids for the definition and each feature.
Value freshCopy(App& app, const Value& def) {
  Value copy = def;
  copy.as_object()["id"] = "sub-" + uid(app.platform);
  for (auto& f : featuresOf(copy))
    if (f.is_object()) f.as_object()["id"] = "f-" + uid(app.platform);
  return copy;
}

// Every incoming definition is validated before anything is added, so one bad entry rejects the
// whole batch. The 100 limit counts existing and incoming together, matching
// validateSubclassLibrary. Each stored copy gets fresh ids, so a template never shares an id with
// a definition or another template.
void mergeSubclassTemplates(App& app, Array& templates, const std::vector<Value>& incoming) {
  for (size_t i = 0; i < incoming.size(); ++i) validateSubclassDefinition(incoming[i], "templates[" + std::to_string(i) + "]");
  if (templates.size() + incoming.size() > 100) fail("templates", "at most 100 templates");
  for (auto& d : incoming) templates.push_back(freshCopy(app, d));
}

// Every editor input carries its path in data-sub-input, which fieldEvent hands to editField.
// extra is appended raw; every caller here passes a literal.
std::string input(std::string_view label, const std::string& path, const std::string& value, std::string_view type = "text",
                  std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-sub-input", path) +
         attr("value", value) + std::string(extra) + "></label>";
}
std::string textArea(std::string_view label, const std::string& path, const std::string& value) {
  return "<label class=\"field area\"><span>" + esc(label) + "</span><textarea" + attr("data-sub-input", path) + ">" + esc(value) +
         "</textarea></label>";
}
std::string choose(std::string_view label, const std::string& path, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-sub-input", path) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
// Missing or non-number values show as an empty field rather than 0.
std::string numText(const Value* v) { return v && v->is_number() ? formatNumber(num(*v)) : ""; }
// btn takes its extra attributes without a leading separator, as data-with="subTemplateText"
// shows, so the first character of attr's output is dropped.
std::string iAttr(size_t i) { return attr("data-i", std::to_string(i)).substr(1); }

// Flattens grants into "level | name" lines, with object grants reduced to their names. The
// textarea parser in editField stores names only, so saving an edited textarea replaces object
// grants and their ids and texts with plain names.
std::string spellLines(const Value& f) {
  std::string out;
  if (const Value* s = member(f, "spells"); s && s->is_object())
    for (const auto& kv : s->get_object())
      if (kv.value().is_array())
        for (const auto& g : kv.value().get_array())
          out += std::string(kv.key()) + " | " + (g.is_string() ? std::string(g.get_string()) : text(member(g, "name"))) + "\n";
  return out;
}

// Builds one feature's form. Its field paths follow the "features.<i>.<member>" shape that
// editField walks, for example "features.2.mechanics.0.target". The optional parts sit inside a
// folded details block.
std::string featureSection(const Value& f, size_t i) {
  std::string p = "features." + std::to_string(i);
  std::string name = text(member(f, "name"));
  std::string body = "<div class=\"form-grid\">" + input("Feature name", p + ".name", name, "text", " maxlength=\"200\"") +
                     input("Class level gained", p + ".level", numText(member(f, "level")), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                     choose("Action type", p + ".action", std::string(str(member(f, "action"), "passive")),
                            {{"passive", "Passive"}, {"action", "Action"}, {"bonus", "Bonus action"}, {"reaction", "Reaction"}}) +
                     "</div>" + textArea("Description / rules", p + ".text", text(member(f, "text")));
  std::string opt;
  Options targets;
  // The target list is the registry's bonus targets plus three weapon entries.
  for (auto& [k, l] : targetBonuses()) targets.emplace_back(k, l);
  targets.emplace_back("attack", "Weapon attack");
  targets.emplace_back("damage", "Weapon damage");
  targets.emplace_back("extra", "Extra damage dice");
  if (const Value* ms = member(f, "mechanics"); ms && ms->is_array())
    for (size_t j = 0; j < ms->get_array().size(); ++j) {
      const Value& m = ms->get_array()[j];
      std::string mp = p + ".mechanics." + std::to_string(j);
      std::string target(str(member(m, "target")));
      Options t = targets;
      // A stored target outside that list is added under its raw name, so the select still shows
      // and keeps it.
      if (std::none_of(t.begin(), t.end(), [&](auto& o) { return o.first == target; })) t.emplace_back(target, target);
      const Value* value = member(m, "value");
      std::string req;
      if (const Value* r = member(m, "requires"); r && r->is_array())
        for (const auto& q : r->get_array()) req += (req.empty() ? "" : ", ") + text(q);
      opt += "<fieldset class=\"sub-mechanic\"><legend>Bonus " + std::to_string(j + 1) + "</legend><div class=\"form-grid\">" +
             choose("Applies to", mp + ".target", target, t) +
             (value && value->is_object() ? "<p class=\"small\">Imported scaling rule preserved.</p>"
                                          : input("Flat bonus", mp + ".value", numText(value), "number", " step=\"1\"")) +
             input("Dice (optional)", mp + ".dice", text(member(m, "dice"))) +
             choose("Activation", mp + ".automation", std::string(str(member(m, "automation"), "automatic")),
                    {{"automatic", "Automatic"}, {"player-toggled", "Player toggle"}, {"reminder-only", "Reminder only"}}) +
             input("Requirements (comma separated)", mp + ".requires", req) + "</div>" +
             btn("Remove bonus", "v15-sub-remove-rule", iAttr(i) + attr("data-j", std::to_string(j)), "small ghost") + "</fieldset>";
    }
  opt += btn("+ Bonus", "v15-sub-add-rule", iAttr(i), "small");
  // The tracker form shows a numeric max as a fixed amount and otherwise shows the scaling
  // object's members. Editing any pool.max.* field turns a numeric max into a fixed scaling
  // object, as editField does.
  if (const Value* pool = member(f, "pool"); pool && pool->is_object()) {
    const Value* max = member(*pool, "max");
    std::string scale = max && max->is_object() ? std::string(str(member(*max, "scale"), "fixed")) : "fixed";
    std::string fixed = max && max->is_number() ? numText(max) : max ? numText(member(*max, "value")) : "";
    std::string ability = max && max->is_object() ? std::string(str(member(*max, "ability"), "wis")) : "wis";
    Options abilities;
    for (auto a : ABILITIES) abilities.emplace_back(a, abilityName(a));
    opt += "<fieldset class=\"sub-tracker\"><legend>Tracker</legend><div class=\"form-grid\">" +
           input("Tracker name", p + ".pool.name", text(member(*pool, "name"))) +
           choose("Maximum uses", p + ".pool.max.scale", scale,
                  {{"fixed", "Fixed number"}, {"pb", "Proficiency bonus"}, {"ability", "Ability modifier"}, {"classLevel", "Class level"}}) +
           input("Fixed number", p + ".pool.max.value", fixed, "number", " min=\"0\" max=\"1000\" step=\"1\"") +
           choose("Scaling ability", p + ".pool.max.ability", ability, abilities) +
           choose("Recovery", p + ".pool.recovery", std::string(str(member(*pool, "recovery"), "long")),
                  {{"long", "Long rest"}, {"short", "Short or long rest"}, {"manual", "Manual"}}) +
           "</div>" + btn("Remove tracker", "v15-sub-optional", iAttr(i) + " data-kind=\"pool\"", "small ghost") + "</fieldset>";
  } else {
    opt += btn("+ Resource tracker", "v15-sub-optional", iAttr(i) + " data-kind=\"pool\"", "small");
  }
  if (const Value* rider = member(f, "rider"); rider && rider->is_object()) {
    opt += "<fieldset class=\"sub-rider\"><legend>Conditional damage</legend><div class=\"form-grid\">" +
           input("Dice", p + ".rider.dice", text(member(*rider, "dice"))) +
           input("Damage type", p + ".rider.damageType", text(member(*rider, "damageType")), "text", " maxlength=\"80\"") +
           input("When it applies", p + ".rider.when", text(member(*rider, "when")), "text", " maxlength=\"200\"") +
           input("Required concentration spell", p + ".rider.concentration", text(member(*rider, "concentration")), "text",
                 " maxlength=\"200\"") +
           choose("Limit", p + ".rider.oncePerTurn", truthy(member(*rider, "oncePerTurn")) ? "true" : "false",
                  {{"false", "Each eligible hit"}, {"true", "Once per turn"}}) +
           "</div>" + btn("Remove damage rider", "v15-sub-optional", iAttr(i) + " data-kind=\"rider\"", "small ghost") + "</fieldset>";
  } else {
    opt += btn("+ Conditional damage", "v15-sub-optional", iAttr(i) + " data-kind=\"rider\"", "small");
  }
  opt += "<h4>Always-prepared spells</h4>" + textArea("Spell grants", p + ".spellLines", spellLines(f));
  body += "<details class=\"sub-optional\"><summary>Optional bonuses, tracker, damage and spells</summary>" + opt + "</details>";
  body += "<div class=\"card-actions\">" + btn("Duplicate feature", "v15-sub-duplicate", iAttr(i), "small") +
          btn("Delete feature", "v15-sub-delete", iAttr(i), "small danger") + "</div>";
  // The summary shows the feature's level, reading 3 when it is missing, like the run-time
  // defaults.
  return "<details class=\"sub-feature\" open><summary>" + esc(name.empty() ? "New feature" : name) + " · level " +
         formatNumber(num(member(f, "level"), 3)) + "</summary>" + body + "</details>";
}

// Rebuilds the whole dialog from the working copy and does nothing when no editor is open. Only
// templates of the edited class are offered.
void renderEditor(App& app) {
  auto& slot = editorOf(app);
  if (!slot) return;
  SubEditor& ed = *slot;
  std::string body = "<p>Start with a name, then add features at their class levels. Optional sections stay folded away.</p>" +
                     input("Subclass name", "name", text(member(ed.def, "name")), "text", " maxlength=\"200\"");
  Array& fs = featuresOf(ed.def);
  for (size_t i = 0; i < fs.size(); ++i) body += featureSection(fs[i], i);
  body += btn("+ Feature", "v15-sub-new", "", "small");
  std::string tpl;
  for (const auto& t : ed.templates) {
    if (str(member(t, "classKey")) != ed.classKey) continue;
    tpl += "<div class=\"class-row\"><span>" + esc(text(member(t, "name"))) + "</span>" +
           btn("Apply template", "v15-sub-template-apply", attr("data-id", text(member(t, "id"))).substr(1), "small") + "</div>";
  }
  tpl += btn("Save draft as template", "v15-sub-template-save", "", "small") +
         "<label class=\"field area\"><span>Template or character JSON</span><textarea id=\"subTemplateText\"></textarea></label>" +
         btn("Import templates", "v15-sub-template-import", "data-with=\"subTemplateText\"", "small");
  body += "<details class=\"sub-templates\"><summary>Reusable templates</summary>" + tpl + "</details>";
  std::string error = ed.error;
  // The action error wins. Otherwise the field error with the alphabetically first path is shown,
  // because std::map keeps its keys in order.
  if (error.empty() && !ed.fieldErrors.empty()) error = ed.fieldErrors.begin()->second;
  body += "<p class=\"warning small sub-error\">" + esc(error) + "</p>";
  body += "<div class=\"dialog-actions\">" + btn("Save subclass", "v15-sub-save", "", "primary") + btn("Cancel", "v15-sub-cancel") +
          "</div>";
  app.openDialog("Custom subclass · " + classLabel(ed.classKey), "<div class=\"sub-editor\">" + body + "</div>");
}

// A blank row id means the primary row. A row that is missing or marked neutral is refused before
// any editor state is made.
void openSubclassEditor(App& app, const std::string& rowId) {
  Ctx c(app.store.S, datasets());
  const ClassRow* r = c.find(rowId.empty() ? "primary" : rowId);
  if (!r || r->neutral) throw Refusal("That class is no longer part of this character.");
  SubEditor ed;
  ed.row = r->id;
  ed.classKey = r->key;
  // Taken as text, so saveSubclassDraft can detect any change to the record, from any source,
  // while the dialog was open.
  ed.recordText = stringify(app.store.S);
  // An existing assignment is copied with its id, so saving replaces that definition in place.
  // Otherwise a blank draft gets a fresh id and the row's class.
  if (const Value* def = personalSubclassFor(c, *r)) ed.def = *def;
  else ed.def = Object{{"id", "sub-" + uid(app.platform)}, {"name", ""}, {"classKey", r->key}, {"features", Array{}}};
  if (const Value* t = app.store.get("subclassLibrary.templates"); t && t->is_array()) ed.templates = t->get_array();
  editorOf(app) = std::move(ed);
  // The page is redrawn first, deferred when inside a store scope, and then the dialog opens on
  // top.
  if (app.store.inScope()) app.store.wantRedraw();
  else app.render();
  renderEditor(app);
}

// One typed field of the working copy.
void editField(SubEditor& ed, const std::string& path, const Event& e) {
  // Splits the path on dots, so "features.0.pool.max.value" becomes five parts.
  std::vector<std::string> parts;
  for (size_t from = 0;;) {
    size_t dot = path.find('.', from);
    parts.push_back(path.substr(from, dot == std::string::npos ? std::string::npos : dot - from));
    if (dot == std::string::npos) break;
    from = dot + 1;
  }
  // Prototype-style names are refused, and so are empty segments from paths such as "a..b" or a
  // trailing dot.
  for (auto& part : parts)
    if (part == "__proto__" || part == "prototype" || part == "constructor" || part.empty()) throw Refusal("Invalid field.");
  bool number = e.inputType == "number";
  // The spell textarea replaces the feature's whole spells object. For example, "3 | Bless" and "5
  // | Aid" on two lines give {"3":["Bless"],"5":["Aid"]}, and a key of "03" is stored as "3". An
  // empty textarea removes the member.
  if (parts.back() == "spellLines" && parts.size() == 3 && parts[0] == "features") {
    Object spells;
    size_t from = 0;
    std::string t = e.value;
    while (from <= t.size()) {
      size_t nl = t.find('\n', from);
      std::string line = trim(t.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
      // When no newline remains, from jumps past the end so the loop stops after the last line.
      // The <= test lets that last line be read.
      from = nl == std::string::npos ? t.size() + 1 : nl + 1;
      if (line.empty()) continue;
      size_t bar = line.find('|');
      std::string lv = bar == std::string::npos ? "" : trim(line.substr(0, bar));
      std::string name = bar == std::string::npos ? "" : trim(line.substr(bar + 1));
      // Only one or two digits are checked here. A key such as "0" or "25" is stored and then
      // refused by checkFeature when saving.
      bool digits = !lv.empty() && lv.size() <= 2 && std::all_of(lv.begin(), lv.end(), ::isdigit);
      if (!digits || name.empty()) throw Refusal("Spell grants: use class level | spell name.");
      std::string key = std::to_string(std::stoi(lv));
      if (!spells[key].is_array()) spells[key] = Array{};
      spells[key].as_array().push_back(Value(name.substr(0, 200)));
    }
    Value* f = featureAt(ed, parts[1]);
    if (!f) throw Refusal("Invalid field.");
    if (spells.empty()) eraseStable(f->as_object(), "spells");
    else f->as_object()["spells"] = spells;
    return;
  }
  // Walks to the container of the last part. Arrays are indexed by a numeric part; missing object
  // members are created as arrays when the next part is all digits, otherwise as objects.
  Value* cur = &ed.def;
  for (size_t k = 0; k + 1 < parts.size(); ++k) {
    const std::string& part = parts[k];
    bool nextNumeric = std::all_of(parts[k + 1].begin(), parts[k + 1].end(), ::isdigit);
    if (cur->is_array()) {
      auto n = textToNumber(part);
      // An array index must already exist; new list entries come only from the add buttons.
      if (!n || *n < 0 || *n >= static_cast<double>(cur->get_array().size())) throw Refusal("Invalid field.");
      cur = &cur->get_array()[static_cast<size_t>(*n)];
      continue;
    }
    if (!cur->is_object()) throw Refusal("Invalid field.");
    auto& o = cur->as_object();
    Value& next = o[part];
    // A numeric pool max becomes {"scale":"fixed","value":n} as soon as a field beneath it is
    // edited. So choosing a scale for a max of 2 keeps the 2 as the fixed amount.
    if (part == "max" && next.is_number()) next = Object{{"scale", "fixed"}, {"value", next}};
    if (next.is_null()) next = nextNumeric ? Value(Array{}) : Value(Object{});
    cur = &next;
  }
  // The last part must land in an object, so a path ending on an array element or a text value is
  // refused.
  if (!cur->is_object()) throw Refusal("Invalid field.");
  auto& o = cur->as_object();
  const std::string& last = parts.back();
  // Requirements come from a comma-separated field with blanks dropped, so "raging, , hasted"
  // gives ["raging","hasted"].
  if (last == "requires") {
    Array list;
    size_t from = 0;
    while (from <= e.value.size()) {
      size_t comma = e.value.find(',', from);
      std::string t = trim(e.value.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (!t.empty()) list.push_back(Value(t));
      if (comma == std::string::npos) break;
      from = comma + 1;
    }
    o[last] = list;
  } else if (last == "oncePerTurn") {
    // The limit select sends "true" or "false", stored here as a boolean because needBool refuses
    // text.
    o[last] = e.value == "true";
  } else if (last == "dice" && trim(e.value).empty()) {
    // A cleared dice field removes the member instead of storing "", which validDice would refuse.
    eraseStable(o, last);
  } else if (number) {
    auto n = textToNumber(e.value);
    // A number field that does not parse, or gives a non-finite value, records a field error and
    // leaves the stored value unchanged.
    if (!n || !std::isfinite(*n)) throw Refusal("Enter a number.");
    // Whole numbers are kept whole, as a saved file reads them back.
    if (std::floor(*n) == *n && std::abs(*n) < 1e15) o[last] = static_cast<std::int64_t>(*n);
    else o[last] = *n;
  } else {
    // Text fields and selects store the raw string, for example the action type or a pool's scale
    // name.
    o[last] = e.value;
  }
}

void saveSubclassDraft(App& app) {
  // Called only from editorAction, after the slot has been checked. The order matters: field
  // errors, then the draft, then the stale-record check, so nothing is built from a draft that
  // cannot be saved.
  SubEditor& ed = *editorOf(app);
  if (!ed.fieldErrors.empty()) throw Refusal(ed.fieldErrors.begin()->second);
  validateSubclassDefinition(ed.def, "subclass");
  if (stringify(app.store.S) != ed.recordText)
    throw Refusal("The character changed while the editor was open. Reopen it before saving.");
  // All changes go into a copy. A refusal anywhere below leaves the stored record and undo history
  // untouched.
  Value next = app.store.S;
  Value& libV = next.as_object()["subclassLibrary"];
  // A missing or non-object library starts with version 1 and empty lists. Existing libraries get
  // their version and missing lists repaired.
  if (!libV.is_object()) libV = Object{{"version", 1}, {"definitions", Array{}}, {"templates", Array{}}, {"assignments", Object{}}};
  auto& lib = libV.as_object();
  lib["version"] = 1;
  if (!lib["definitions"].is_array()) lib["definitions"] = Array{};
  if (!lib["assignments"].is_object()) lib["assignments"] = Object{};
  auto& defs = lib["definitions"].as_array();
  std::string id(str(member(ed.def, "id")));
  // A definition with the draft's id is replaced; otherwise the draft is appended.
  auto at = std::find_if(defs.begin(), defs.end(), [&](const Value& d) { return str(member(d, "id")) == id; });
  if (at != defs.end()) *at = ed.def;
  else defs.push_back(ed.def);
  // The library's templates become the editor's list, so templates saved or imported in the dialog
  // persist only when the subclass is saved.
  lib["templates"] = ed.templates;
  lib["assignments"].as_object()[ed.row] = id;
  {
    // Inside the row's class view, the row's subclass name becomes the definition's name and
    // rules.choices.customSubclass records the definition id. A row that can no longer be opened
    // refuses the save.
    ClassView view(next, ed.row);
    if (!view.open()) throw Refusal("That class is no longer part of this character.");
    next.as_object()["subclass"] = text(member(ed.def, "name"));
    auto& rules = objectAt(next, "rules");
    if (!rules["choices"].is_object()) rules["choices"] = Object{};
    rules["choices"].as_object()["customSubclass"] = id;
  }
  // Checks the whole library, assignments included, against the updated copy. An assignment whose
  // row or class no longer matches fails here, before the record is replaced.
  validateSubclassLibrary(next);
  app.store.remember();
  app.store.S = std::move(next);
  editorOf(app).reset();
  app.closeDialog();
  app.store.commit("Custom subclass saved.");
}

// Opening and removing work without an open editor; every other action needs one. A Refusal from
// an action becomes the dialog's error, and the dialog is redrawn, except after a successful save
// or cancel.
void editorAction(App& app, const Event& e) {
  if (e.action == "v15-subclass-edit") {
    // The row comes from the event's row attribute, then its mc value, then the primary row.
    openSubclassEditor(app, e.get("row").empty() ? (e.mc.empty() ? "primary" : e.mc) : e.get("row"));
    return;
  }
  if (e.action == "v15-sub-remove") {
    std::string id = e.get("id");
    const Value* defs = app.store.get("subclassLibrary.definitions");
    bool found = false;
    if (defs && defs->is_array())
      for (const auto& d : defs->get_array()) found = found || str(member(d, "id")) == id;
    if (!found) return;
    app.store.remember();
    removeSubclassDefinition(app.store.S, id);
    app.store.commit("Custom subclass removed. Undo can restore it.");
    return;
  }
  auto& slot = editorOf(app);
  if (!slot) return;
  SubEditor& ed = *slot;
  if (e.action == "v15-sub-cancel") {
    slot.reset();
    app.closeDialog();
    return;
  }
  ed.error.clear();
  try {
    Array& fs = featuresOf(ed.def);
    if (e.action == "v15-sub-save") {
      saveSubclassDraft(app);
      return;
    } else if (e.action == "v15-sub-new") {
      // A new feature takes the first standard level that no feature uses yet, or the highest when
      // all are taken. With levels 3, 6, 10 and 14 and features at 3 and 6, it gets 10.
      if (fs.size() >= 200) fail("subclass.features", "a list with at most 200 entries");
      std::vector<int> levels = standardLevels(ed.classKey);
      int level = levels.back();
      for (int lv : levels)
        if (std::none_of(fs.begin(), fs.end(), [&](const Value& f) { return num(member(f, "level")) == lv; })) {
          level = lv;
          break;
        }
      fs.push_back(Object{{"id", "f-" + uid(app.platform)}, {"name", ""}, {"level", level}, {"text", ""}, {"action", "passive"},
                          {"mechanics", Array{}}});
    } else if (e.action == "v15-sub-delete" || e.action == "v15-sub-duplicate") {
      Value* f = featureAt(ed, e.get("i"));
      // An unknown index returns at once, without a redraw. The same holds for the other index
      // checks below.
      if (!f) return;
      // The index is recovered from the pointer's offset in the array featureAt searched.
      size_t i = static_cast<size_t>(f - fs.data());
      if (e.action == "v15-sub-delete") {
        fs.erase(fs.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        if (fs.size() >= 200) fail("subclass.features", "a list with at most 200 entries");
        Value copy = *f;
        copy.as_object()["id"] = "f-" + uid(app.platform);
        // The copy gets a new id and " (copy)" added to its name, cut back to the 200-character
        // name limit.
        copy.as_object()["name"] = (text(member(copy, "name")) + " (copy)").substr(0, 200);
        fs.insert(fs.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(copy));
      }
    } else if (e.action == "v15-sub-add-rule" || e.action == "v15-sub-remove-rule") {
      Value* f = featureAt(ed, e.get("i"));
      if (!f) return;
      auto& o = f->as_object();
      if (!o["mechanics"].is_array()) o["mechanics"] = Array{};
      auto& ms = o["mechanics"].as_array();
      if (e.action == "v15-sub-add-rule") {
        if (ms.size() >= 50) fail("subclass.features[" + e.get("i") + "].mechanics", "a list with at most 50 entries");
        // New bonuses start as +0 AC, automatic. Until the value changes, registryRows emits them
        // as notes.
        ms.push_back(Object{{"target", "ac"}, {"value", 0}, {"automation", "automatic"}, {"requires", Array{}}});
      } else {
        auto j = textToNumber(e.get("j"));
        if (!j || *j < 0 || std::floor(*j) != *j || *j >= static_cast<double>(ms.size())) return;
        ms.erase(ms.begin() + static_cast<std::ptrdiff_t>(*j));
      }
    } else if (e.action == "v15-sub-optional") {
      Value* f = featureAt(ed, e.get("i"));
      if (!f) return;
      auto& o = f->as_object();
      std::string kind = e.get("kind");
      if (kind != "pool" && kind != "rider") return;
      // Each press adds or removes the part. A new tracker is named after the feature, or
      // "Tracker", with one use and long-rest recovery. A new rider is 1d6, disabled and
      // unlimited.
      if (o.contains(kind)) eraseStable(o, kind);
      else if (kind == "pool") {
        std::string n = text(member(*f, "name"));
        o["pool"] = Object{{"name", n.empty() ? std::string("Tracker") : n}, {"max", 1}, {"recovery", "long"}};
      } else {
        o["rider"] = Object{{"dice", "1d6"}, {"damageType", ""}, {"enabled", false}, {"oncePerTurn", false}};
      }
    } else if (e.action == "v15-sub-template-save") {
      // The draft is validated and stored as a template with fresh ids. A draft that fails
      // validation shows the refusal instead.
      mergeSubclassTemplates(app, ed.templates, {ed.def});
    } else if (e.action == "v15-sub-template-apply") {
      for (const auto& t : ed.templates)
        if (str(member(t, "id")) == e.get("id") && str(member(t, "classKey")) == ed.classKey) {
          // Applying a template copies it but keeps the current draft's id, so saving replaces the
          // draft's definition rather than adding a new one.
          Value copy = freshCopy(app, t);
          copy.as_object()["id"] = member(ed.def, "id") ? *member(ed.def, "id") : Value("");
          ed.def = std::move(copy);
        }
    } else if (e.action == "v15-sub-template-import") {
      Value doc;
      try {
        // Any parse failure, whatever its cause, becomes the same refusal.
        doc = parseJson(e.value, 60);
      } catch (...) {
        throw Refusal("templates: expected a subclass definition, a list or a character file.");
      }
      std::vector<Value> incoming;
      // A character file gives both its templates and its definitions. A JSON array gives each
      // element, and anything else is treated as one definition. mergeSubclassTemplates then
      // validates them all.
      if (doc.is_object() && member(doc, "subclassLibrary")) {
        for (auto list : {"templates", "definitions"})
          if (const Value* l = member(*member(doc, "subclassLibrary"), list); l && l->is_array())
            for (const auto& d : l->get_array()) incoming.push_back(d);
      } else if (doc.is_array()) {
        for (const auto& d : doc.get_array()) incoming.push_back(d);
      } else {
        incoming.push_back(doc);
      }
      mergeSubclassTemplates(app, ed.templates, incoming);
    }
  } catch (const Refusal& r) {
    ed.error = r.message;
  }
  renderEditor(app);
}

// Inside the row's class view: the entry of its class and subclass, made on first use.
void additionAction(App& app, const Event& e) {
  // Reads classKey, subclass and level through the store, inside the row's class view where this
  // handler runs. The last matching entry found by the loop is the one edited.
  std::string key(str(app.store.get("classKey")));
  std::string sub(str(app.store.get("subclass")));
  std::string kind = e.get("kind");
  // Nothing happens for a row without a subclass name or for an unknown kind.
  if (sub.empty() || (kind != "feature" && kind != "resource")) return;
  const Value* mods = app.store.get("rules.subclassModules");
  std::optional<size_t> at;
  if (mods && mods->is_array())
    for (size_t i = 0; i < mods->get_array().size(); ++i)
      if (str(member(mods->get_array()[i], "classKey")) == key && str(member(mods->get_array()[i], "subclass")) == sub) at = i;
  std::string list = kind == "feature" ? "features" : "resources";
  if (e.action == "v4-sub-delete") {
    if (!at) return;
    const Value* l = member(mods->get_array()[*at], list);
    auto i = textToNumber(e.get("i"));
    // The index must name an existing entry of that list; otherwise the delete is ignored without
    // an undo step.
    if (!l || !l->is_array() || !i || *i < 0 || std::floor(*i) != *i || *i >= static_cast<double>(l->get_array().size())) return;
    app.store.remember();
    auto& a = objectAt(app.store.S, "rules")["subclassModules"].as_array()[*at].as_object()[list].as_array();
    a.erase(a.begin() + static_cast<std::ptrdiff_t>(*i));
    app.store.commit("Deleted. Undo can restore it.");
    return;
  }
  // The 200-entry cap is checked before remember, so a refused add leaves no undo step.
  if (at && member(mods->get_array()[*at], list) && member(mods->get_array()[*at], list)->is_array() &&
      member(mods->get_array()[*at], list)->get_array().size() >= 200)
    throw Refusal("This subclass already has 200 entries of that kind.");
  app.store.remember();
  auto& rules = objectAt(app.store.S, "rules");
  if (!rules["subclassModules"].is_array()) rules["subclassModules"] = Array{};
  auto& all = rules["subclassModules"].as_array();
  if (!at) {
    // A subclass name ending in "[5e]" marks the new entry as 5e; any other name marks it 2024.
    bool old = sub.size() >= 4 && sub.substr(sub.size() - 4) == "[5e]";
    all.push_back(Object{{"id", "mod-" + uid(app.platform)}, {"classKey", key}, {"subclass", sub}, {"edition", old ? "5e" : "2024"},
                         {"source", ""}, {"features", Array{}}, {"resources", Array{}}});
    at = all.size() - 1;
  }
  auto& entry = all[*at].as_object();
  for (auto k : {"features", "resources"})
    if (!entry[k].is_array()) entry[k] = Array{};
  // New entries start at the character's level but never below 3, with 3 used when the level is
  // missing.
  int level = std::max(3, static_cast<int>(num(app.store.get("level"), 3)));
  if (kind == "feature")
    entry["features"].as_array().push_back(
        Object{{"id", "feat-" + uid(app.platform)}, {"name", "Subclass feature"}, {"level", level}, {"text", ""}});
  else
    // Every member the import checks ask for, so the file loads again.
    entry["resources"].as_array().push_back(Object{{"id", "res-" + uid(app.platform)}, {"name", "Subclass resource"}, {"level", level},
                                                   {"max", 1}, {"scale", "fixed"}, {"ability", "cha"}, {"recovery", "long"},
                                                   {"short", 0}, {"note", ""}});
  app.store.commit("Added to this subclass only.");
}

// Claims every event that carries a sub-input attribute, even with no editor open, so other
// listeners never store these paths on the record. A refusal stays in fieldErrors for that path
// until a later edit of the same path succeeds.
bool fieldEvent(App& app, const Event& e) {
  if (!e.has("sub-input")) return false;
  auto& slot = editorOf(app);
  if (!slot) return true;
  std::string path = e.get("sub-input");
  try {
    editField(*slot, path, e);
    slot->fieldErrors.erase(path);
  } catch (const Refusal& r) {
    slot->fieldErrors[path] = r.message;
  }
  // Typing keeps the focus; the change redraws.
  if (e.type == "change" && !app.pendingButton) renderEditor(app);
  return true;
}

}  // namespace

// Shown only for a row with a named subclass other than "custom" and without a personal
// definition, the same rule as personalModuleFor. Its inputs use data-field paths under
// rules.subclassModules.<i>, which the general field handling stores and the clamps in
// registerCustomSubclass adjust. With no entry yet, only the two add buttons show, and the entry
// is created on first use.
std::string personalAdditionsPanel(const Ctx& c, const ClassRow& r) {
  if (r.subclass.empty() || r.subclass == "custom" || personalSubclassFor(c, r)) return "";
  const Value* mods = c.get("rules.subclassModules");
  std::optional<size_t> at;
  if (mods && mods->is_array())
    for (size_t i = 0; i < mods->get_array().size(); ++i) {
      const Value& m = mods->get_array()[i];
      if (str(member(m, "classKey")) == r.key && str(member(m, "subclass")) == r.subclass) at = i;
    }
  std::string body;
  auto fieldAt = [](const std::string& label, const std::string& path, const Value* v, std::string_view type = "text",
                    std::string_view extra = "") {
    // Numbers show formatted; anything else shows as its text, empty when missing.
    return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-field", path) +
           attr("value", v && v->is_number() ? formatNumber(num(*v)) : text(v)) + std::string(extra) + "></label>";
  };
  auto selectAt = [](const std::string& label, const std::string& path, const std::string& current, const Options& opts) {
    std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-field", path) + ">";
    for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
    return out + "</select></label>";
  };
  if (at) {
    const Value& m = mods->get_array()[*at];
    std::string base = "rules.subclassModules." + std::to_string(*at);
    body += "<p class=\"small\">Edition " + esc(text(member(m, "edition"))) + "</p>";
    if (const Value* fs = member(m, "features"); fs && fs->is_array())
      for (size_t j = 0; j < fs->get_array().size(); ++j) {
        const Value& f = fs->get_array()[j];
        std::string p = base + ".features." + std::to_string(j);
        body += "<div class=\"form-grid\">" + fieldAt("Name", p + ".name", member(f, "name")) +
                fieldAt("Level", p + ".level", member(f, "level"), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                "</div><label class=\"field area\"><span>Rules / trigger / action</span><textarea" + attr("data-field", p + ".text") +
                ">" + esc(text(member(f, "text"))) + "</textarea></label>" +
                btn("Delete feature", "v4-sub-delete", "data-kind=\"feature\"" + attr("data-i", std::to_string(j)), "small danger");
      }
    body += "<p class=\"small\">These entries belong only to this class and subclass.</p><label class=\"field area\"><span>Source / "
            "edition / page notes</span><textarea" + attr("data-field", base + ".source") + ">" + esc(text(member(m, "source"))) +
            "</textarea></label>";
    Options abilities;
    for (auto a : ABILITIES) abilities.emplace_back(a, abilityName(a));
    if (const Value* rs = member(m, "resources"); rs && rs->is_array())
      for (size_t j = 0; j < rs->get_array().size(); ++j) {
        const Value& res = rs->get_array()[j];
        std::string p = base + ".resources." + std::to_string(j);
        body += "<div class=\"form-grid\">" + fieldAt("Name", p + ".name", member(res, "name")) +
                fieldAt("Unlock level", p + ".level", member(res, "level"), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                selectAt("Maximum rule", p + ".scale", std::string(str(member(res, "scale"), "fixed")),
                         {{"fixed", "Fixed maximum"}, {"pb", "Proficiency bonus"}, {"level", "Character level"},
                          {"ability", "Ability modifier (minimum 1)"}}) +
                fieldAt("Fixed maximum", p + ".max", member(res, "max"), "number", " min=\"1\" max=\"100\" step=\"1\"") +
                selectAt("Ability", p + ".ability", std::string(str(member(res, "ability"), "cha")), abilities) +
                selectAt("Recovery", p + ".recovery", std::string(str(member(res, "recovery"), "long")),
                         {{"long", "Long rest"}, {"short", "Short or long rest"}, {"manual", "Manual"}}) +
                "</div><label class=\"field area\"><span>Trigger / rules</span><textarea" + attr("data-field", p + ".note") + ">" +
                esc(text(member(res, "note"))) + "</textarea></label>" +
                btn("Delete tracker", "v4-sub-delete", "data-kind=\"resource\"" + attr("data-i", std::to_string(j)), "small danger");
      }
  }
  return panel("Personal subclass additions", body,
               btn("+ Subclass feature", "v4-sub-new", "data-kind=\"feature\"", "small ghost") +
                   btn("+ Subclass tracker", "v4-sub-new", "data-kind=\"resource\"", "small ghost"));
}

// Lists the row's player-toggled registry rows with their switches, and returns nothing for a row
// without a personal definition. Rows are built for every class row, then narrowed by the
// "personal:<row>:" prefix. Toggled rows that carry no effect, such as a zero-valued bonus, are
// skipped.
std::string subclassEffectsPanel(const Ctx& c, const ClassRow& r) {
  if (!personalSubclassFor(c, r)) return "";
  std::vector<RegRow> rows;
  registryRows(c, rows);
  Registry reg(c, false);
  std::string prefix = "personal:" + r.id + ":";
  std::string body;
  for (auto& row : rows) {
    if (row.automation != "player-toggled" || !row.id.starts_with(prefix) || row.applies.empty()) continue;
    const Effect& e = row.applies.front();
    // Describes the first effect, for example "1d6 fire · once per turn" for dice, or the signed
    // value and the target's label.
    std::string what = !e.dice.empty() ? e.dice + (e.damageType.empty() ? "" : " " + e.damageType)
                                       : sign(e.value) + " " + bonusLabel(e.target);
    if (e.once) what += " · once per turn";
    std::string blocked;
    // The row's own toggle is skipped while looking for a blocking reason. The first other
    // requirement that the registry reports as unmet makes the row unavailable and shows why.
    for (auto& t : row.requires_) {
      if (t.starts_with("personalToggle:")) continue;
      blocked = reg.requirementReason(t);
      if (!blocked.empty()) break;
    }
    // The checkbox is ticked when the registry finds the toggle requirement met, and it writes to
    // rules.active.<row id>.
    std::string control = blocked.empty() ? "<label class=\"check\"><input type=\"checkbox\"" +
                                                attr("data-field", "rules.active." + row.id) +
                                                (reg.requirementReason("personalToggle:" + row.id).empty() ? " checked" : "") +
                                                "><span>Enabled</span></label>"
                                          : "<span class=\"small\">Unavailable · " + esc(blocked) + "</span>";
    body += "<div class=\"class-row\"><div><strong>" + esc(row.source.name) + "</strong><p class=\"small\">" + esc(what) +
            "</p></div>" + control + "</div>";
  }
  if (body.empty()) return "";
  return panel("Subclass effects",
               "<p class=\"small\">Switch an effect on when its condition is met at the table. Toggling does not spend a use; "
               "spend the pool separately.</p>" + body);
}

// Builds the subclass select in a fixed order. It starts with a placeholder and the CORE2024
// class's own subclass, then module entries keyed "<class>:<name>", then an unknown current value,
// then the core list, then "Custom subclass". present stops duplicates, so the first source to
// offer a name sets its label.
Options subclassChoiceOptions(std::string_view classKey, const std::string& current) {
  Options o{{"", "Choose…"}};
  auto present = [&](const std::string& v) {
    return std::any_of(o.begin(), o.end(), [&](auto& p) { return p.first == v; });
  };
  if (const Value* cls = freeRulesClass(classKey); cls && !str(member(*cls, "subclass")).empty())
    o.emplace_back(text(member(*cls, "subclass")), text(member(*cls, "subclass")));
  std::string prefix = std::string(classKey) + ":";
  for (const auto& kv : datasets().SUBMODULES) {
    std::string k(kv.key());
    // Campaign modules are not catalogue entries: the class's list below offers them by name.
    if (!k.starts_with(prefix) || truthy(member(kv.value(), "campaign")) || present(k.substr(prefix.size()))) continue;
    o.emplace_back(k.substr(prefix.size()), k.substr(prefix.size()));
  }
  // A current name not yet offered is kept as a choice marked as personal, so the select does not
  // lose it; "custom", "none" and empty are excluded.
  if (!current.empty() && current != "custom" && current != "none" && !present(current))
    o.emplace_back(current, current + " · personal / source needed");
  if (const CoreClass* cc = coreClass(classKey))
    for (auto s : cc->subclasses)
      if (!present(s)) o.emplace_back(s, subclassHasRules(classKey, s) ? std::string(s) : std::string(s) + " · name only, no rules in the tool");
  o.emplace_back("custom", "Custom subclass");
  return o;
}

// A subclass has rules when it is the CORE2024 class's own subclass, or when a module entry for
// "<class>:<name>" exists with a non-empty features list.
bool subclassHasRules(std::string_view classKey, std::string_view subclass) {
  if (const Value* cls = freeRulesClass(classKey); cls && str(member(*cls, "subclass")) == subclass) return true;
  auto it = datasets().SUBMODULES.find(std::string(classKey) + ":" + std::string(subclass));
  if (it == datasets().SUBMODULES.end()) return false;
  const Value* f = member(it->value(), "features");
  return f && f->is_array() && !f->get_array().empty();
}

// Returns null unless the row id has a text assignment and the definition with that id exists with
// the row's class key. So an assignment left pointing at another class's definition is ignored
// here.
const Value* personalSubclassFor(const Ctx& c, const ClassRow& r) {
  const Value* a = c.get("subclassLibrary.assignments");
  const Value* id = a && a->is_object() ? member(*a, r.id) : nullptr;
  const Value* defs = c.get("subclassLibrary.definitions");
  if (!id || !id->is_string() || !defs || !defs->is_array()) return nullptr;
  for (const auto& d : defs->get_array())
    if (str(member(d, "id")) == id->get_string() && str(member(d, "classKey")) == r.key) return &d;
  return nullptr;
}

// A plain number is returned as it is, and anything other than a number or object gives 0. For an
// object, the base comes from the scale, is multiplied (default 1), offset (default 0), floored,
// then raised to min and lowered to max. For example, proficiency bonus 3 with multiplier 0.5 and
// offset 1 gives floor(2.5) = 2.
double personalScaleValue(const Ctx& c, const Value& v, const ClassRow& r) {
  if (v.is_number()) return num(v);
  if (!v.is_object()) return 0;
  std::string scale(str(member(v, "scale"), "fixed"));
  double base = 0;
  // A fixed scale reads max first and then value, because editField can leave a pool maximum under
  // either member.
  if (scale == "fixed") base = member(v, "max") ? num(member(v, "max")) : num(member(v, "value"));
  else if (scale == "pb") base = c.pb();
  else if (scale == "classLevel" || scale == "level") base = r.level;
  else if (scale == "ability") base = c.mod(str(member(v, "ability"), "wis"));
  double out = std::floor(base * num(member(v, "multiplier"), 1) + num(member(v, "offset")));
  if (const Value* mn = member(v, "min"); mn && mn->is_number()) out = std::max(out, num(*mn));
  // Under a fixed scale, max was the base, so it is not applied again as a ceiling.
  if (const Value* mx = member(v, "max"); mx && mx->is_number() && scale != "fixed") out = std::min(out, num(*mx));
  return out;
}

// Builds its own context from the given record, so it can read a record other than the stored one.
// It returns the name and text of each feature whose level, defaulting to 3, equals the requested
// level.
std::vector<std::pair<std::string, std::string>> personalFeaturesAt(const Value& record, const ClassRow& r, int level) {
  std::vector<std::pair<std::string, std::string>> out;
  Ctx c(record, datasets());
  const ClassRow* row = c.find(r.id);
  const Value* def = row ? personalSubclassFor(c, *row) : nullptr;
  const Value* fs = def ? member(*def, "features") : nullptr;
  if (!fs || !fs->is_array()) return out;
  for (const auto& f : fs->get_array())
    if (num(member(f, "level"), 3) == level) out.emplace_back(text(member(f, "name")), text(member(f, "text")));
  return out;
}

// Checks the definition's id, name and class key, then up to 200 features. The class key may also
// be one of the three listed extra keys. checkList refuses a missing features member before it is
// read below.
void validateSubclassDefinition(const Value& def, const std::string& path) {
  if (!def.is_object()) fail(path, "an object");
  if (!isIdentifier(member(def, "id"))) fail(path + ".id", "a stable identifier using letters, numbers, colon, underscore or dash");
  needName(def, path);
  std::string key(str(member(def, "classKey")));
  if (!isClassKey(key) && key != "binder" && key != "gunslinger" && key != "custom")
    fail(path + ".classKey", "an installed class key, including binder, gunslinger or custom");
  const Value* fs = member(def, "features");
  checkList(fs, path + ".features", 200);
  // One id set for the whole definition makes feature ids unique within it; other definitions may
  // reuse them.
  std::set<std::string> ids;
  for (size_t i = 0; i < fs->get_array().size(); ++i)
    checkFeature(fs->get_array()[i], path + ".features[" + std::to_string(i) + "]", ids);
}

// A record without a library passes. Otherwise the version must be exactly 1, each list holds at
// most 100 definitions with ids unique within that list, and each assignment must name an existing
// class row and a definition of that row's class.
void validateSubclassLibrary(const Value& record) {
  const Value* lib = member(record, "subclassLibrary");
  if (!lib) return;
  if (!lib->is_object() || !isWholeIn(member(*lib, "version") ? *member(*lib, "version") : Value(0), 1, 1))
    fail("subclassLibrary", "an object with version: 1");
  std::map<std::string, std::string> classOf;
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
      // The id test runs only for objects; a non-object entry is refused by
      // validateSubclassDefinition with its own message.
      if (d.is_object() && (!isIdentifier(id) || !ids.insert(std::string(str(id))).second))
        fail(dp + ".id", "a unique stable identifier");
      validateSubclassDefinition(d, dp);
      // Only definitions are entered in classOf, so an assignment cannot point at a template.
      if (std::string_view(list) == "definitions") classOf[std::string(str(id))] = std::string(str(member(d, "classKey")));
    }
  }
  const Value* a = member(*lib, "assignments");
  if (!a) return;
  if (!a->is_object()) fail("subclassLibrary.assignments", "an object mapping class-row IDs to definition IDs");
  Ctx c(record, datasets());
  for (const auto& kv : a->get_object()) {
    std::string row(kv.key());
    const ClassRow* r = nullptr;
    for (auto& x : c.rows())
      if (x.id == row) r = &x;
    // A non-text value gets classOf.end() and fails with the rest.
    auto def = kv.value().is_string() ? classOf.find(std::string(kv.value().get_string())) : classOf.end();
    if (!r || def == classOf.end() || def->second != r->key)
      fail("subclassLibrary.assignments." + row, "a matching character class row and subclass definition");
  }
}

// Removes every definition with the id, then the assignments that point at it, then resets those
// rows. Templates are left as they are, and a record without a library object is left unchanged.
void removeSubclassDefinition(Value& record, std::string_view id) {
  Value* lib = library(record);
  if (!lib) return;
  if (Value* defs = member(*lib, "definitions"); defs && defs->is_array()) {
    auto& a = defs->get_array();
    // Walks backwards so erasing an entry does not shift the ones still to be checked.
    for (size_t i = a.size(); i-- > 0;)
      if (str(member(a[i], "id")) == id) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Row ids are collected first and erased afterwards, so the object is not changed while it is
  // being iterated.
  std::vector<std::string> rows;
  if (Value* as = member(*lib, "assignments"); as && as->is_object()) {
    for (const auto& kv : as->get_object())
      if (kv.value().is_string() && kv.value().get_string() == id) rows.emplace_back(kv.key());
    for (auto& r : rows) eraseStable(as->get_object(), r);
  }
  // The rows lose the definition's name and the switch that replaced the published rules.
  for (auto& r : rows) {
    ClassView view(record, r);
    if (!view.open()) continue;
    record.as_object()["subclass"] = "";
    // The choice is erased only when present, and only while the row's view is open.
    if (Value* ch = member(objectAt(record, "rules")["choices"], "customSubclass"); ch)
      eraseStable(objectAt(record, "rules")["choices"].as_object(), "customSubclass");
  }
}

namespace {
// Part of every registry and every load, with or without a page (the command-line tool too).
const bool installed = [] {
  // Registers the two registry providers, for definitions and for the older entries; the boolean
  // argument passed to providers is ignored.
  addRegistryProvider({90, "custom subclasses", [](const Ctx& c, std::vector<RegRow>& out, bool) { registryRows(c, out); }});
  addRegistryProvider({91, "personal subclass additions", [](const Ctx& c, std::vector<RegRow>& out, bool) { moduleRows(c, out); }});
  // One pool provider gives both kinds of trackers, definition pools first.
  poolProviders().push_back([](const Ctx& c, std::vector<Pool>& out) {
    poolRows(c, out);
    modulePools(c, out);
  });
  importSteps().push_back({"personal subclass additions", checkModules, 7.5, true});
  spellGrantProviders().push_back(grantedRows);
  // The library step runs only when the imported input had a subclassLibrary, and it checks the
  // result as a whole.
  importSteps().push_back({"subclass library", [](ImportContext& ctx) {
                             if (member(ctx.input, "subclassLibrary")) validateSubclassLibrary(ctx.result);
                           },
                           20});
  // The lambda runs once when this namespace-scope constant is initialized, which is what performs
  // the registrations.
  return true;
}();
}  // namespace

void registerCustomSubclass(App& app) {
  (void)installed;
  // Handles the add and delete buttons of the older additions panel.
  app.dispatch.add({"personal-additions", Slot::Gunslinger,
                    [](const Event& e, App&) { return e.action == "v4-sub-new" || e.action == "v4-sub-delete"; },
                    [](App& a, const Event& e) { additionAction(a, e); }, "Could not complete that action.", true});
  // The numbers of personal additions stay within what a saved file may hold.
  auto additionNumber = [](std::string_view path, std::string_view list, std::string_view last) {
    // Matches paths such as "rules.subclassModules.0.resources.2.max" for list "resources" and
    // member "max". The search looks for ".<list>." anywhere and ".<last>" at the end.
    if (!path.starts_with("rules.subclassModules.")) return false;
    return path.find(std::string(".") + std::string(list) + ".") != std::string_view::npos && path.ends_with(std::string(".") + std::string(last));
  };
  app.fieldRules.push_back({[additionNumber](std::string_view p) {
                              return additionNumber(p, "features", "level") || additionNumber(p, "resources", "level");
                            },
                            [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              // The value is rounded and kept in 1..20 and written back to the
                              // field. A blank level reads as 3, and 0 becomes 1.
                              writeBack = true;
                              return clampNumber(jsRound(num(v, 3)), 1, 20);
                            }});
  app.fieldRules.push_back({[additionNumber](std::string_view p) { return additionNumber(p, "resources", "max"); },
                            [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              writeBack = true;
                              // Resource maxima are rounded and kept in 1..100, the range
                              // checkModules requires on import, with 1 when blank.
                              return clampNumber(jsRound(num(v, 1)), 1, 100);
                            }});
  // Handles the edit action and every v15-sub- action through editorAction.
  app.dispatch.add({"custom-subclass", Slot::Later,
                    [](const Event& e, App&) { return e.action == "v15-subclass-edit" || e.action.starts_with("v15-sub-"); },
                    [](App& a, const Event& e) { editorAction(a, e); }, "Could not complete that action."});
  // Inserted first so editor inputs reach fieldEvent before any other input listener.
  app.inputListeners.insert(app.inputListeners.begin(), [](App& a, const Event& e) { return fieldEvent(a, e); });
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) {
    if (fieldEvent(a, e)) return true;
    // Choosing "Custom subclass" in a row's select opens the editor instead of storing the name.
    if (e.has("v7-subclass") && e.value == "custom") {
      std::string row = e.get("v7-subclass");
      // The row comes from the select's attribute, then from the current scope row, then the
      // primary row.
      if (row.empty()) row = a.scopeRow.empty() ? "primary" : a.scopeRow;
      try {
        openSubclassEditor(a, row);
      } catch (const Refusal& r) {
        // An editor that cannot open becomes a notice, and the change is still claimed so the name
        // "custom" is not stored.
        a.store.notify(r.message);
      }
      return true;
    }
    return false;
  });
}

}  // namespace hm
