/*
 * Supplies the rules for personal subclasses, kept in two forms: definitions in `subclassLibrary`
 * assigned to a class row, and older per-subclass modules in `rules.subclassModules`. When the
 * program loads, the `installed` initializer registers registry providers, a pool provider, an
 * import check and a spell-grant provider. After that, every registry build turns an assigned
 * definition's features into notes, effects, pools and always-prepared spells, and turns a
 * module's features and resources into notes and pools. A row with an assigned definition uses
 * only that, because `personalModuleFor` ignores modules for such a row. The editing functions
 * below work on a view holding `classKey`, `subclass`, `level` and `rules.subclassModules`, and
 * they write entries with the members `checkModules` demands.
 */
#include "sheet/rules/features/custom_subclass.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/rules/spells.hpp"

namespace hm {

namespace {

// Null when the CORE2024 dataset has no "classes" member or no entry for the key.
const Value* freeRulesClass(std::string_view key) {
  const Value* classes = member(datasets().CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

// The feature's id, else its position as text, so an id-less third feature is keyed "2" and its
// key moves if the list is reordered.
std::string featureKey(const Value& f, size_t i) {
  std::string id(str(member(f, "id")));
  return id.empty() ? std::to_string(i) : id;
}

// "Definition · Feature", with "Unnamed feature" standing in for a blank feature name.
std::string labelOf(const Value& def, const Value& f) {
  std::string fname = text(member(f, "name"));
  return text(member(def, "name")) + " · " + (fname.empty() ? "Unnamed feature" : fname);
}

// For each row with an assigned definition, each feature yields one note gated by
// "personalSub:<row>:<definition>:<level>" (level 3 when absent), then one row per mechanic and
// one for a dice rider.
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
      int level = static_cast<int>(num(member(f, "level"), 3));
      std::string gate = "personalSub:" + r.id + ":" + defId + ":" + std::to_string(level);
      std::string base = "personal:" + r.id + ":" + defId + ":" + featureKey(f, i);
      std::string label = labelOf(*def, f);
      const Value* ms = member(f, "mechanics");
      const Array noMechanics;
      const Array& mechanics = ms && ms->is_array() ? ms->get_array() : noMechanics;
      // The feature's note is marked automatic when at least one mechanic is not reminder-only; a
      // missing automation reads as "" here and so counts as automatic, matching the default given
      // at the mechanic step.
      bool anyAuto = std::any_of(mechanics.begin(), mechanics.end(),
                                 [](const Value& m) { return str(member(m, "automation")) != "reminder-only"; });
      std::string t = text(member(f, "text"));
      out.push_back(registryNote(base, "subclass", defName, label, t.empty() ? "No description entered." : t, {gate},
                                 anyAuto ? "automatic" : "reminder-only"));
      for (size_t j = 0; j < mechanics.size(); ++j) {
        const Value& m = mechanics[j];
        // The second mechanic of a feature gets the base id plus ":m1"; these ids are what the
        // toggle requirement and `subclassToggles` match on.
        std::string rowId = base + ":m" + std::to_string(j);
        std::vector<std::string> reqs{gate};
        // A mechanic's own requirements are added after the level gate, so it needs both.
        if (const Value* req = member(m, "requires"); req && req->is_array())
          for (const auto& q : req->get_array()) reqs.push_back(text(q));
        std::string automation(str(member(m, "automation"), "automatic"));
        // A player-toggled mechanic also needs its own toggle, which `subclassToggles` reports as
        // on or off.
        if (automation == "player-toggled") reqs.push_back("personalToggle:" + rowId);
        std::string target(str(member(m, "target")));
        std::string note = text(member(m, "note"));
        // Reminder-only mechanics carry no effect, only text, falling back to the feature label
        // when the note is blank.
        if (automation == "reminder-only") {
          out.push_back(registryNote(rowId, "subclass", defName, label, note.empty() ? label : note, reqs));
          continue;
        }
        Effect e;
        e.when = text(member(m, "when"));
        e.damageType = text(member(m, "damageType"));
        e.once = truthy(member(m, "oncePerTurn"));
        e.abilityOverride = text(member(m, "abilityOverride"));
        // A dice mechanic is added as declared damage; a "damage" target is folded into "extra",
        // and other targets are kept as written.
        if (!str(member(m, "dice")).empty()) {
          e.target = target == "extra" || target == "damage" ? "extra" : target;
          e.dice = text(member(m, "dice"));
          out.push_back(declaredEffect(rowId, "subclass", defName, label, {e}, reqs, automation, note));
          continue;
        }
        // A missing value counts as 0; otherwise it is scaled through `personalScaleValue` against
        // this row.
        double v = member(m, "value") ? personalScaleValue(c, *member(m, "value"), r) : 0;
        // A value of zero or one that is not finite gives no bonus, so the mechanic is kept only
        // as a note, still with its automation.
        if (v == 0 || !std::isfinite(v)) {
          out.push_back(registryNote(rowId, "subclass", defName, label, note.empty() ? label : note, reqs, automation));
          continue;
        }
        // Automation and note are copied on afterwards, replacing whatever `effectRecord` set for
        // them.
        RegRow row = effectRecord(rowId, "subclass", defName, label, target, v, reqs, e);
        row.automation = automation;
        row.note = note;
        out.push_back(std::move(row));
      }
      // A rider with dice is always player-toggled, needing the level gate and its own toggle;
      // when it is once per turn, that is added to its label.
      const Value* rider = member(f, "rider");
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

// One pool per feature that has a named pool, counted only once the row's level reaches the
// feature level (default 3).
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
      if (r.level < num(member(f, "level"), 3)) continue;
      const Value* maxV = member(*pool, "max");
      double max = maxV ? personalScaleValue(c, *maxV, r) : 0;
      // Written as a negation so a NaN maximum is skipped too, along with zero and negative ones.
      if (!(max > 0)) continue;
      // Key fallback is id, then feature name, then "feature"; the pool id leaves out the row
      // while the key includes it, so two rows using one definition share an id but not a key.
      std::string fkey(str(member(f, "id")));
      if (fkey.empty()) fkey = text(member(f, "name"));
      if (fkey.empty()) fkey = "feature";
      Pool p;
      p.id = "psub-" + defId + "-" + fkey;
      p.key = "psub:" + r.id + ":" + defId + ":" + fkey;
      p.name = defName + " · " + text(member(*pool, "name"));
      // Capped at 1000 and truncated, so a plain number maximum of 2.7 gives 2.
      p.max = static_cast<int>(std::min(1000.0, max));
      // Any recovery other than "short" or "manual", or a missing one, becomes "long".
      std::string rec(str(member(*pool, "recovery"), "long"));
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
  // The spells object maps level text to lists; a key that is not a number, or is above the row's
  // level, is skipped, so at level 5 the "3" list counts and the "7" list does not.
  const Value* def = personalSubclassFor(c, r);
  const Value* fs = def ? member(*def, "features") : nullptr;
  if (!fs || !fs->is_array()) return;
  std::string source = text(member(*def, "name"));
  // Shared by all the row's features: a spell is dropped when its id or its lower-cased name has
  // already been granted.
  std::set<std::string> seen;
  for (const auto& f : fs->get_array()) {
    const Value* spells = member(f, "spells");
    if (!spells || !spells->is_object()) continue;
    for (const auto& kv : spells->get_object()) {
      auto lv = textToNumber(kv.key());
      if (!lv || *lv > r.level || !kv.value().is_array()) continue;
      for (const auto& g : kv.value().get_array()) {
        // A list item may be a bare name or an object with a name and an optional id.
        std::string name = g.is_string() ? std::string(g.get_string()) : text(member(g, "name"));
        std::string id = g.is_object() ? text(member(g, "id")) : "";
        // Lookup order is the id, then the name through `spellById`, then `grantSpell`.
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
          e.id = "custom:" + lettersLower(name);
          e.own = Object{{"name", name}, {"text", "Description not installed. Add it in Class & subclass."}, {"sourceNeeded", true}};
          e.problem = "Description not installed. Add it in Class & subclass.";
        }
        if (!seen.insert(e.id).second || !seen.insert("name:" + lettersLower(e.name)).second) continue;
        e.source = e.localSource = source;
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
  // Only rows that have a subclass name and no assigned definition can use a module; the first
  // module matching both the class key and the subclass name is returned.
  if (r.subclass.empty() || personalSubclassFor(c, r)) return nullptr;
  const Value* mods = c.get("rules.subclassModules");
  if (!mods || !mods->is_array()) return nullptr;
  for (const auto& m : mods->get_array())
    if (str(member(m, "classKey")) == r.key && str(member(m, "subclass")) == r.subclass) return &m;
  return nullptr;
}

// Module features are notes only, one each, gated by "level:<row>:<level>" (3 when absent); they
// carry no mechanics.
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

// Module resources become pools once the row reaches their level, with at most 100 uses.
void modulePools(const Ctx& c, std::vector<Pool>& out) {
  for (auto& r : c.rows()) {
    const Value* m = personalModuleFor(c, r);
    const Value* rs = m ? member(*m, "resources") : nullptr;
    if (!rs || !rs->is_array()) continue;
    std::string entry(str(member(*m, "id")));
    for (const auto& res : rs->get_array()) {
      if (r.level < num(member(res, "level"), 3)) continue;
      std::string scale(str(member(res, "scale"), "fixed"));
      // The maximum is found from the scale: "pb" uses the proficiency bonus, "level" the row's
      // level, "ability" the modifier of the named ability (Charisma when none is given) but never
      // less than 1, and anything else the stored max.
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

// Import step: a missing `subclassModules` passes, while the first bad module or entry refuses the
// whole file with a message that tells which layer failed.
void checkModules(ImportContext& ctx) {
  const Value* rules = member(ctx.result, "rules");
  const Value* mods = rules ? member(*rules, "subclassModules") : nullptr;
  if (!mods) return;
  auto isText = [](const Value& o, const char* k) { return member(o, k) && member(o, k)->is_string(); };
  if (!mods->is_array()) throw Refusal("Invalid personal subclass module.");
  for (const auto& m : mods->get_array()) {
    // A module needs text id, subclass, source and edition, a known class key, and both the
    // features and resources arrays.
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
      // A resource needs every member, even those its scale does not use: an ability key and a
      // whole max from 1 to 100 even when the scale is not "fixed", plus a note and "short" set to
      // 0 or 1.
      bool good = (scale == "fixed" || scale == "pb" || scale == "level" || scale == "ability") &&
                  isAbilityKey(str(member(res, "ability"))) && member(res, "max") && isWholeIn(*member(res, "max"), 1, 100) &&
                  (rec == "short" || rec == "long" || rec == "manual") && isText(res, "note") && member(res, "short") &&
                  (isWholeIn(*member(res, "short"), 0, 1));
      if (!good) throw Refusal("Invalid subclass tracker.");
    }
  }
}

}  // namespace

// Options as value/label pairs: "Choose…" first, then the free-rules subclass, catalogue modules
// named "<class>:<subclass>", the current value when it is unknown, the core class's remaining
// subclasses, and finally "custom"; `present` stops any value from appearing twice.
std::vector<std::pair<std::string, std::string>> subclassChoiceOptions(std::string_view classKey, const std::string& current) {
  std::vector<std::pair<std::string, std::string>> o{{"", "Choose…"}};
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
  // A current value that no earlier option offers, and that is not one of the reserved "custom" or
  // "none", is still offered, so the selection survives.
  if (!current.empty() && current != "custom" && current != "none" && !present(current))
    o.emplace_back(current, current + " · personal / source needed");
  if (const CoreClass* cc = coreClass(classKey))
    for (auto s : cc->subclasses)
      if (!present(s)) o.emplace_back(s, subclassHasRules(classKey, s) ? std::string(s) : std::string(s) + " · name only, no rules in the tool");
  o.emplace_back("custom", "Custom subclass");
  return o;
}

// True for the free-rules subclass, or for a catalogue module with a non-empty features array; a
// module with no features counts as name only.
bool subclassHasRules(std::string_view classKey, std::string_view subclass) {
  if (const Value* cls = freeRulesClass(classKey); cls && str(member(*cls, "subclass")) == subclass) return true;
  auto it = datasets().SUBMODULES.find(std::string(classKey) + ":" + std::string(subclass));
  if (it == datasets().SUBMODULES.end()) return false;
  const Value* f = member(it->value(), "features");
  return f && f->is_array() && !f->get_array().empty();
}

// The assignments object maps a row id to a definition id; the definition must also be for the
// row's class key, and the first match wins.
const Value* personalSubclassFor(const Ctx& c, const ClassRow& r) {
  const Value* a = c.get("subclassLibrary.assignments");
  const Value* id = a && a->is_object() ? member(*a, r.id) : nullptr;
  const Value* defs = c.get("subclassLibrary.definitions");
  if (!id || !id->is_string() || !defs || !defs->is_array()) return nullptr;
  for (const auto& d : defs->get_array())
    if (str(member(d, "id")) == id->get_string() && str(member(d, "classKey")) == r.key) return &d;
  return nullptr;
}

// A plain number is returned as it stands; an object gives floor(base × multiplier + offset), then
// is raised to min and, unless the scale is "fixed", capped at max. For example, scale "pb" with
// bonus 3, multiplier 2, offset 1 and max 5 gives floor(7) = 7, capped to 5.
double personalScaleValue(const Ctx& c, const Value& v, const ClassRow& r) {
  if (v.is_number()) return num(v);
  if (!v.is_object()) return 0;
  std::string scale(str(member(v, "scale"), "fixed"));
  double base = 0;
  // For "fixed", max serves as the base, so it is not applied as a cap again below; an unknown
  // scale leaves the base at 0.
  if (scale == "fixed") base = member(v, "max") ? num(member(v, "max")) : num(member(v, "value"));
  else if (scale == "pb") base = c.pb();
  else if (scale == "classLevel" || scale == "level") base = r.level;
  else if (scale == "ability") base = c.mod(str(member(v, "ability"), "wis"));
  double out = std::floor(base * num(member(v, "multiplier"), 1) + num(member(v, "offset")));
  if (const Value* mn = member(v, "min"); mn && mn->is_number()) out = std::max(out, num(*mn));
  if (const Value* mx = member(v, "max"); mx && mx->is_number() && scale != "fixed") out = std::min(out, num(*mx));
  return out;
}

// Builds a fresh context from the record and finds the row again by id, so the definition read is
// the one assigned in the record now; only features whose level equals the given level exactly are
// listed.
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

// Rebuilds this row's registry rows and keeps the player-toggled ones that have an effect,
// describing each with what it gives, the first reason among its other requirements, and whether
// its own toggle is met.
std::vector<SubclassToggle> subclassToggles(const Ctx& c, const ClassRow& r) {
  std::vector<SubclassToggle> out;
  if (!personalSubclassFor(c, r)) return out;
  std::vector<RegRow> rows;
  registryRows(c, rows);
  Registry reg(c, false);
  std::string prefix = "personal:" + r.id + ":";
  for (auto& row : rows) {
    if (row.automation != "player-toggled" || !row.id.starts_with(prefix) || row.applies.empty()) continue;
    const Effect& e = row.applies.front();
    SubclassToggle t;
    t.id = row.id;
    t.name = row.source.name;
    // Dice show as "dice type", for example "1d6 fire"; otherwise the signed value and its bonus
    // label are shown.
    t.gives = !e.dice.empty() ? e.dice + (e.damageType.empty() ? "" : " " + e.damageType) : sign(e.value) + " " + bonusLabel(e.target);
    if (e.once) t.gives += " · once per turn";
    for (auto& q : row.requires_) {
      if (q.starts_with("personalToggle:")) continue;
      t.blocked = reg.requirementReason(q);
      if (!t.blocked.empty()) break;
    }
    t.on = reg.requirementReason("personalToggle:" + row.id).empty();
    out.push_back(std::move(t));
  }
  return out;
}

// Gunslinger has a fixed list; other classes use the distinct levels of their free-rules
// subfeatures (3 when absent), or 3, 7, 11 and 15 when there are none, returned in ascending
// order.
std::vector<int> standardSubclassLevels(std::string_view key) {
  if (key == "gunslinger") return {3, 6, 10, 14};
  std::vector<int> out;
  if (const Value* cls = freeRulesClass(key))
    if (const Value* sf = member(*cls, "subfeatures"); sf && sf->is_array())
      for (const auto& f : sf->get_array()) {
        int lv = static_cast<int>(num(member(f, "level"), 3));
        if (std::find(out.begin(), out.end(), lv) == out.end()) out.push_back(lv);
      }
  if (out.empty()) out = {3, 7, 11, 15};
  std::sort(out.begin(), out.end());
  return out;
}

namespace {

// Expects `entry` to index an existing module; any kind other than "feature" selects the resources
// list.
Array* additionList(Value& view, size_t entry, std::string_view kind) {
  auto& mods = objectAt(view, "rules")["subclassModules"].as_array();
  return &mods[entry].as_object()[kind == "feature" ? "features" : "resources"].as_array();
}

// Additions need a subclass name and a kind of "feature" or "resource".
bool additionKind(const Value& view, std::string_view kind) {
  return !str(member(view, "subclass")).empty() && (kind == "feature" || kind == "resource");
}

const Value* subclassModules(const Value& view) {
  const Value* rules = member(view, "rules");
  return rules ? member(*rules, "subclassModules") : nullptr;
}

}  // namespace

// Keeps overwriting `at`, so the last module matching the view's class key and subclass is the one
// used.
std::optional<size_t> personalAdditionsEntry(const Value& view) {
  std::string key(str(member(view, "classKey")));
  std::string sub(str(member(view, "subclass")));
  const Value* mods = subclassModules(view);
  std::optional<size_t> at;
  if (mods && mods->is_array())
    for (size_t i = 0; i < mods->get_array().size(); ++i)
      if (str(member(mods->get_array()[i], "classKey")) == key && str(member(mods->get_array()[i], "subclass")) == sub) at = i;
  return at;
}

// The index text must be a whole number inside the list, so on a two-entry list "1" gives (entry,
// 1), while "1.5", "2" or "-1" give nothing.
std::optional<std::pair<size_t, size_t>> personalAdditionAt(const Value& view, std::string_view kind, const std::string& index) {
  if (!additionKind(view, kind)) return std::nullopt;
  auto at = personalAdditionsEntry(view);
  if (!at) return std::nullopt;
  const Value* l = member(subclassModules(view)->get_array()[*at], kind == "feature" ? "features" : "resources");
  auto i = textToNumber(index);
  if (!l || !l->is_array() || !i || *i < 0 || std::floor(*i) != *i || *i >= static_cast<double>(l->get_array().size()))
    return std::nullopt;
  return std::make_pair(*at, static_cast<size_t>(*i));
}

// Does no bounds check of its own; the position is expected to come from `personalAdditionAt`.
void deletePersonalAddition(Value& view, std::string_view kind, std::pair<size_t, size_t> at) {
  Array& a = *additionList(view, at.first, kind);
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(at.second));
}

// Reaching 200 entries throws a refusal instead of returning false; without a matching module yet,
// adding is allowed.
bool personalAdditionAllowed(const Value& view, std::string_view kind) {
  if (!additionKind(view, kind)) return false;
  auto at = personalAdditionsEntry(view);
  const char* list = kind == "feature" ? "features" : "resources";
  if (at) {
    const Value* l = member(subclassModules(view)->get_array()[*at], list);
    if (l && l->is_array() && l->get_array().size() >= 200) throw Refusal("This subclass already has 200 entries of that kind.");
  }
  return true;
}

// When no module matches, one is created and its index remembered; its edition is "5e" when the
// subclass ends with "[5e]", otherwise "2024".
void addPersonalAddition(Value& view, Platform& p, std::string_view kind) {
  std::string key(str(member(view, "classKey")));
  std::string sub(str(member(view, "subclass")));
  std::optional<size_t> at = personalAdditionsEntry(view);
  auto& rules = objectAt(view, "rules");
  if (!rules["subclassModules"].is_array()) rules["subclassModules"] = Array{};
  auto& all = rules["subclassModules"].as_array();
  if (!at) {
    bool old = sub.size() >= 4 && sub.substr(sub.size() - 4) == "[5e]";
    all.push_back(Object{{"id", "mod-" + uid(p)}, {"classKey", key}, {"subclass", sub}, {"edition", old ? "5e" : "2024"},
                         {"source", ""}, {"features", Array{}}, {"resources", Array{}}});
    at = all.size() - 1;
  }
  auto& entry = all[*at].as_object();
  for (auto k : {"features", "resources"})
    if (!entry[k].is_array()) entry[k] = Array{};
  // The new entry's level is the view's level, raised to at least 3, so a view at level 1 adds a
  // level-3 entry.
  int level = std::max(3, static_cast<int>(num(member(view, "level"), 3)));
  if (kind == "feature")
    entry["features"].as_array().push_back(
        Object{{"id", "feat-" + uid(p)}, {"name", "Subclass feature"}, {"level", level}, {"text", ""}});
  else
    // Every member the import checks ask for, so the file loads again.
    entry["resources"].as_array().push_back(Object{{"id", "res-" + uid(p)}, {"name", "Subclass resource"}, {"level", level},
                                                   {"max", 1}, {"scale", "fixed"}, {"ability", "cha"}, {"recovery", "long"},
                                                   {"short", 0}, {"note", ""}});
}

namespace {
// True when the path lies under rules.subclassModules, passes through the named list and ends in
// the named member; "rules.subclassModules.0.resources.2.max", for example, matches resources and
// max.
bool additionNumber(std::string_view path, std::string_view list, std::string_view last) {
  if (!path.starts_with("rules.subclassModules.")) return false;
  return path.find(std::string(".") + std::string(list) + ".") != std::string_view::npos && path.ends_with(std::string(".") + std::string(last));
}
}  // namespace

bool isPersonalAdditionLevelPath(std::string_view path) {
  return additionNumber(path, "features", "level") || additionNumber(path, "resources", "level");
}
bool isPersonalAdditionMaxPath(std::string_view path) { return additionNumber(path, "resources", "max"); }
// Rounded and then held to 1–20, the same range the import check demands; 3 is the fallback passed
// to `num`.
double personalAdditionLevel(const Value& typed) { return clampNumber(jsRound(num(typed, 3)), 1, 20); }
// Rounded and then held to 1–100, the bounds `checkModules` requires of a resource max; 1 is the
// fallback passed to `num`.
double personalAdditionMax(const Value& typed) { return clampNumber(jsRound(num(typed, 1)), 1, 100); }

namespace {
// Part of every registry and every load, with or without a page (the command-line tool too).
const bool installed = [] {
  // Runs once at static initialization; the two registry providers are numbered 90 and 91, and a
  // single pool provider covers both definition pools and module pools.
  addRegistryProvider({90, "custom subclasses", [](const Ctx& c, std::vector<RegRow>& out, bool) { registryRows(c, out); }});
  addRegistryProvider({91, "personal subclass additions", [](const Ctx& c, std::vector<RegRow>& out, bool) { moduleRows(c, out); }});
  poolProviders().push_back([](const Ctx& c, std::vector<Pool>& out) {
    poolRows(c, out);
    modulePools(c, out);
  });
  importSteps().push_back({"personal subclass additions", checkModules, 7.5, true});
  spellGrantProviders().push_back(grantedRows);
  return true;
}();
}  // namespace

}  // namespace hm
