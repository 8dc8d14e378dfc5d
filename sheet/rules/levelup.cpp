/*
 * Builds, previews and checks a one-level advance of a single class in a character record held as
 * a JSON-like Value. planLevelUp captures the record, its serialized text and the class's current
 * choices into a LevelPlan. The set and tick functions then edit that plan as the player chooses.
 * levelCandidate applies the plan to a copy of the record: it writes an advancement log entry,
 * recomputes hit points and derived stats, and can list blocking errors. checkLevelUp throws a
 * Refusal if errors remain, or if the live record's text no longer matches the text captured at
 * planning.
 */
#include "sheet/record/lists.hpp"
#include "sheet/rules/levelup.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/choices.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/rules/spells.hpp"

namespace hm {

namespace {

// Removes every string equal to v, walking backwards so that erasing does not skip entries. It
// then appends v once if on is set, so duplicates collapse and a re-ticked value moves to the end.
void toggle(Array& a, const std::string& v, bool on) {
  for (size_t i = a.size(); i-- > 0;)
    if (a[i].is_string() && a[i].get_string() == v) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
  if (on) a.push_back(Value(v));
}
// Returns a copy of the array, or an empty array when the value is null or not an array.
Array arrayAt(const Value* v) { return v && v->is_array() ? v->get_array() : Array{}; }

// Spell selections may be bare id strings or objects carrying an "id" member.
std::string selectedId(const Value& s) { return s.is_string() ? std::string(s.get_string()) : text(member(s, "id")); }

// Sets a dot path inside the record, creating objects on the way.
void setPath(Value& record, std::string_view path, const Value& v) {
  Value* cur = &record;
  while (true) {
    size_t dot = path.find('.');
    std::string part(path.substr(0, dot));
    // Any non-object met along the path, including a scalar already stored there, is replaced by
    // an empty object and its value is lost.
    if (!cur->is_object()) *cur = Object{};
    if (dot == std::string_view::npos) {
      cur->as_object()[part] = v;
      return;
    }
    cur = &cur->as_object()[part];
    path.remove_prefix(dot + 1);
  }
}

// This is a plain substring test, so a feature name matches anywhere in the progression's features
// text.
bool names(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// For example, levels 2–9 give 2, 10–16 give 4, 17 and up give 6, and level 1 gives 0.
int metamagicLimit(int level) { return level >= 17 ? 6 : level >= 10 ? 4 : level >= 2 ? 2 : 0; }

}  // namespace

std::string progressionFeatures(const Value* progRow) { return progRow ? text(member(*progRow, "features")) : ""; }

// Tests for the suffix, so "Origin Feats" passes while "Feat" and any string shorter than five
// characters fail.
bool isFeatCategory(std::string_view cat) { return cat.size() >= 5 && cat.substr(cat.size() - 5) == "Feats"; }

// Returns the first origin entry whose name matches exactly, or nullptr when the dataset has no
// origins array.
const Value* originFeat(const Datasets& d, std::string_view name) {
  const Value* origins = member(d.CORE2024, "origins");
  if (!origins || !origins->is_array()) return nullptr;
  for (const auto& o : origins->get_array())
    if (str(member(o, "name")) == name) return &o;
  return nullptr;
}

LevelCandidate levelCandidate(const LevelPlan& p, const Datasets& d, bool validate) {
  LevelCandidate out;
  out.record = p.before;
  Ctx c0(p.before, d);
  double con0 = c0.mod("con");
  int total0 = c0.totalLevel();
  Snapshot s0 = derive(p.before, d);
  out.oldMax = s0.stat("hp");
  const Stat* hs = s0.find("hp");
  // The first line of the old hp breakdown serves as the base that the gain is added to; without a
  // breakdown the old maximum is used.
  double base = hs && !hs->lines.empty() ? hs->lines.front().value : out.oldMax;
  double oldHp = num(member(p.before, "hp"));

  {
    // The class view and the edits in this block end before mcSync runs and before a fresh Ctx
    // reads the updated record.
    ClassView view(out.record, p.id);
    if (!view.open()) throw Refusal("Class no longer exists.");
    auto& S = out.record.as_object();
    S["level"] = p.to;
    // The subclass, style and spell selection are written only when they differ from the stored
    // value.
    if (str(S.if_contains("subclass")) != p.subclass) S["subclass"] = p.subclass;
    auto& rules = objectAt(out.record, "rules");
    for (auto& [list, arr] : p.ruleArrays) rules[list] = arr;
    for (auto& kv : p.fieldEdits) setPath(out.record, std::string(kv.key()), kv.value());
    if (str(rules.if_contains("style")) != p.style) rules["style"] = p.style;
    const Value* storedChoices = rules.if_contains("choices");
    // Style cantrips are written when some are chosen, or when a stored list already exists so
    // that clearing the choice overwrites it with an empty array.
    if (!p.styleCantrips.empty() || (storedChoices && member(*storedChoices, "styleCantrips")))
      objectAt(out.record.as_object()["rules"], "choices")["styleCantrips"] = p.styleCantrips;
    if (arrayAt(rules.if_contains("spellSelection")) != p.spells) rules["spellSelection"] = p.spells;
  }
  mcSync(out.record);

  Ctx c1(out.record, d);
  const ClassRow* r1 = c1.find(p.id);
  if (!r1) throw Refusal("Class no longer exists.");
  // The progression row for the target level decides whether this level grants an improvement and
  // whether that improvement is an Epic Boon.
  out.progRow = c1.progression(p.key, p.to);
  std::string feats = progressionFeatures(out.progRow);
  out.improvement = names(feats, "Ability Score Improvement") || names(feats, "Epic Boon");
  out.epic = names(feats, "Epic Boon");

  // The advancement entry.
  Object asi;
  std::string feat;
  auto& S = out.record.as_object();
  auto& rules = objectAt(out.record, "rules");
  // asi1 alone gives +2. asi1 with a different asi2 gives +1 each, for example str and dex give
  // {str:1, dex:1}. An asi2 equal to asi1 still gives +2 to that one ability.
  if (out.improvement && p.asiKind == "asi") {
    if (!p.asi1.empty()) {
      bool split = !p.asi2.empty() && p.asi2 != p.asi1;
      asi[p.asi1] = split ? 1 : 2;
      if (split) asi[p.asi2] = 1;
    }
  } else if (out.improvement && p.asiKind == "feat" && !p.feat.empty() && p.feat != kCustomFeat) {
    feat = p.feat;
    if (!rules["feats"].is_array()) rules["feats"] = Array{};
    auto& list = rules["feats"].as_array();
    if (!listHas(list, feat)) list.push_back(Value(feat));
    // A custom feat's text becomes an effect only once, matched by the feat's name.
    if (p.customFeat && !trim(p.customFeatText).empty()) {
      if (!S["effects"].is_array()) S["effects"] = Array{};
      auto& fx = S["effects"].as_array();
      bool present = std::any_of(fx.begin(), fx.end(), [&](const Value& e) { return str(member(e, "name")) == feat; });
      if (!present) {
        Value fx0 = entryTemplate("effects", out.record, *p.platform);
        auto& o = fx0.as_object();
        o["id"] = p.customFeatId;
        o["name"] = feat;
        o["text"] = p.customFeatText;
        o["source"] = "Custom feat";
        fx.push_back(std::move(fx0));
      }
    }
    auto abilities = levelFeatAbilities(d, feat);
    // The feat's +1 applies only when the chosen ability is one the feat lists; an empty list
    // grants nothing.
    if (std::find(abilities.begin(), abilities.end(), p.featAbility) != abilities.end()) asi[p.featAbility] = 1;
    if (feat == "Magic Initiate") objectAt(out.record, "combat")["initiate"] = p.initiate;
    out.featTaken = feat;
  }
  // Feat names beginning with "Boon of " raise the ability cap to 30; every other case, including
  // no feat, uses 20.
  int cap = feat.rfind("Boon of ", 0) == 0 ? 30 : 20;
  // The id joins the class id and target level, so previewing the same level again replaces the
  // log entry instead of adding another.
  Object entry{{"id", "level:" + p.id + ":" + std::to_string(p.to)},
               {"classId", p.id},
               {"classKey", p.key},
               {"from", p.from},
               {"to", p.to},
               {"asi", asi},
               {"feat", feat},
               {"cap", cap},
               {"hpMode", p.hpMode},
               {"hpRoll", p.hpRoll}};
  if (feat == "Skilled") {
    entry["skills"] = p.featSkills;
    entry["tools"] = p.featTools;
  }
  if (!S["advancementLog"].is_array()) S["advancementLog"] = Array{};
  auto& log = S["advancementLog"].as_array();
  // Removes any earlier entry with this id, walking backwards, before appending the new one.
  for (size_t i = log.size(); i-- > 0;)
    if (str(member(log[i], "id")) == text(entry["id"])) log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
  log.push_back(entry);
  trimAdvancement(out.record, d);

  Ctx c(out.record, d);
  const ClassRow* r = c.find(p.id);
  out.limits = progressionChoices(c, *r);
  // For a wizard the spell level is at least (to+1)/2, capped at 9: to=5 gives 3, and to=20 gives
  // 10, which is capped to 9.
  if (p.key == "wizard") out.limits.spellLevel = std::max(out.limits.spellLevel, std::min(9, (p.to + 1) / 2));

  // Hit points.
  out.die = hitDie(p.key);
  double con1 = c.mod("con");
  bool rolled = p.hpMode == "rolled";
  auto roll = textToNumber(p.hpRoll);
  // A roll must be a whole number from 1 to the die size: on a d8, "8" is accepted while "9" and
  // "2.5" are not.
  bool rollOk = roll && std::floor(*roll) == *roll && *roll >= 1 && *roll <= out.die;
  // The average is die/2+1 (5 on a d8), plus the new Con modifier, never below 1: a d6 with Con -4
  // gives 4-4=0, which becomes 1.
  out.gain = static_cast<int>(std::max(1.0, (rolled && rollOk ? *roll : out.die / 2 + 1) + con1));
  // Earlier levels are retroactively adjusted by the change in Con modifier: 4 prior levels going
  // from +1 to +2 add 4, truncated toward zero.
  out.retro = static_cast<int>(total0 * (con1 - con0));
  // The stored base changes only when hp was already manual or this level is rolled, and either
  // case switches hpAuto off.
  if (!truthy(member(p.before, "hpAuto")) || rolled) {
    S["hpAuto"] = false;
    S["hpBase"] = std::max(1.0, base + out.gain + out.retro);
  }
  out.newMax = derive(out.record, d).stat("hp");
  // Current HP moves by the change in maximum, clamped to 0..newMax: 20 of 30 becomes 28 when the
  // maximum rises to 38.
  S["hp"] = std::min(out.newMax, std::max(0.0, oldHp + out.newMax - out.oldMax));
  S["hd"] = num(member(p.before, "hd")) + 1;

  out.stats = derivedSnapshot(out.record, d);
  // Without validation the candidate is returned with no errors.
  if (!validate) return out;

  // Everything that still blocks the level, in the order the player meets it.
  auto& e = out.errors;
  const CoreClass* cc = coreClass(p.key);
  // Gunslinger counts as having subclasses even without a core class entry.
  bool hasSubclasses = (cc && !cc->subclasses.empty()) || p.key == "gunslinger";
  if (p.to == 3 && hasSubclasses && p.subclass.empty()) e.push_back("Choose the subclass / Binder cult gained at class level 3.");
  std::vector<std::string> abilities;
  if (out.improvement && p.asiKind == "asi" && p.asi1.empty()) e.push_back("Choose an ability increase or a feat.");
  if (out.improvement && p.asiKind == "feat") {
    if (p.feat.empty() || p.feat == kCustomFeat) e.push_back("Enter the custom feat name or choose a feat.");
    abilities = levelFeatAbilities(d, p.feat);
    if (!abilities.empty() && std::find(abilities.begin(), abilities.end(), p.featAbility) == abilities.end())
      e.push_back("Choose the ability increased by this feat.");
    if (p.feat == "Skilled") {
      int tools = 0;
      // Splits featTools on commas, trims each piece and counts the non-empty ones: "lute, , dice"
      // counts 2, so one skill is needed to reach 3.
      for (auto& part : [&] {
             std::vector<std::string> v;
             size_t from = 0;
             // The <= test lets a trailing empty piece after a final comma be produced; the loop
             // ends at the first piece with no comma after it.
             while (from <= p.featTools.size()) {
               size_t comma = p.featTools.find(',', from);
               v.push_back(trim(p.featTools.substr(from, comma == std::string::npos ? std::string::npos : comma - from)));
               if (comma == std::string::npos) break;
               from = comma + 1;
             }
             return v;
           }())
        tools += part.empty() ? 0 : 1;
      if (static_cast<int>(p.featSkills.size()) + tools != 3) e.push_back("Skilled grants three skills/tools in total.");
    }
    if (p.feat == "Magic Initiate") {
      const Value* can = member(p.initiate, "cantrips");
      if (!can || !can->is_array() || can->get_array().size() != 2 || str(member(p.initiate, "spell")).empty())
        e.push_back("Magic Initiate requires two cantrips and one level 1 spell.");
    }
  }
  if ((p.style == "Blessed Warrior" || p.style == "Druidic Warrior") && p.styleCantrips.size() != 2)
    e.push_back("Choose two cantrips for " + p.style + ".");
  if (rolled && !rollOk)
    e.push_back("Enter your rolled d" + std::to_string(out.die) + " result (1–" + std::to_string(out.die) + ").");
  for (auto a : ABILITIES) {
    double inc = num(member(Value(asi), a));
    // The cap is checked against the score before this level: a score of 19 plus 2 exceeds a cap
    // of 20.
    if (inc > 0 && c0.score(a) + inc > cap)
      e.push_back(std::string(abilityName(a)) + " would exceed this increase’s ability cap of " + std::to_string(cap) + ".");
  }
  if (names(feats, "Fighting Style") && p.style.empty()) e.push_back("Choose your new Fighting Style.");
  // Expertise is counted in the updated record. It errors when over the new limit, or when the
  // limit rose this level and fewer than the limit are chosen.
  int expertise = static_cast<int>(arrayAt(c.rule(*r, "expertise")).size());
  int newExpertise = expertiseLimit(p.key, p.to);
  if (expertise > newExpertise) e.push_back("Too many expertise choices.");
  else if (newExpertise > p.oldChoices.expertise && expertise < newExpertise)
    e.push_back("Choose the expertise granted at this level.");
  bool unavailable = false;
  // A selection counts as unavailable if its id does not resolve, its level is above the new spell
  // level, or the class may not take it.
  for (const auto& s : p.spells) {
    const Value* sp = spellById(d, selectedId(s));
    if (!sp || spellRecordLevel(*sp) > out.limits.spellLevel || !spellAllowed(c, *r, *sp)) unavailable = true;
  }
  if (unavailable) e.push_back("The spell selection contains a spell unavailable to this class at this level.");
  PreparedCount counted = preparedCount(c, *r);
  if (counted.cantrips > out.limits.cantrips) e.push_back("Too many class cantrips selected.");
  if (counted.prepared > out.limits.prepared) e.push_back("Too many prepared class spells selected.");
  if (static_cast<int>(arrayAt(c.rule(*r, "masteries")).size()) > masteryLimit(c, *r))
    e.push_back("Too many Weapon Mastery selections for this class.");
  int options = static_cast<int>(arrayAt(c.rule(*r, "options")).size());
  // Warlock options are checked against the invocations column of the new progression row.
  if (p.key == "warlock" && options > static_cast<int>(num(out.progRow ? member(*out.progRow, "invocations") : nullptr)))
    e.push_back("Too many invocations.");
  if (p.key == "sorcerer" && options > metamagicLimit(p.to)) e.push_back("Too many Metamagic options.");
  return out;
}

// Does nothing at or below kMaxAdvancement entries. Otherwise it first erases entries whose class
// row is gone or whose "to" level is above the row's level, stopping once under the limit, and
// then erases from the front.
void trimAdvancement(Value& record, const Datasets& d) {
  Value* log = member(record, "advancementLog");
  if (!log || !log->is_array() || log->get_array().size() <= kMaxAdvancement) return;
  auto& a = log->get_array();
  // Entries of levels no longer held count for nothing: they go first, then the oldest.
  Ctx c(record, d);
  for (size_t i = 0; i < a.size() && a.size() > kMaxAdvancement;) {
    std::string id(str(member(a[i], "classId")));
    const ClassRow* r = c.find(id);
    if (!r || r->level < num(member(a[i], "to"))) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  while (a.size() > kMaxAdvancement) a.erase(a.begin());
}

// The spell level is the highest of 1..9 whose column in the progression row is positive, raised
// to pactLevel if that is higher. style holds the row's features text.
ProgressionChoices progressionChoices(const Ctx& c, const ClassRow& r) {
  ProgressionChoices out;
  out.prepared = preparedLimit(c, r);
  out.cantrips = cantripLimit(c, r);
  out.expertise = expertiseLimit(r.key, r.level);
  const Value* row = c.progression(r.key, r.level);
  out.style = progressionFeatures(row);
  if (row) {
    for (int lv = 9; lv >= 1; --lv)
      if (num(member(*row, std::to_string(lv))) > 0) {
        out.spellLevel = lv;
        break;
      }
    out.spellLevel = std::max(out.spellLevel, static_cast<int>(num(member(*row, "pactLevel"))));
  }
  return out;
}

DerivedTable derivedSnapshot(const Value& record, const Datasets& d) {
  Ctx c(record, d);
  return derivedSnapshot(c, derive(c));
}

// put keeps each label at its first position; a repeated label only replaces the value.
DerivedTable derivedSnapshot(const Ctx& c, const Snapshot& s) {
  DerivedTable t;
  auto put = [&](const std::string& label, std::string value) {
    if (!t.values.count(label)) t.order.push_back(label);
    t.values[label] = std::move(value);
  };
  for (auto a : ABILITIES) put(abilityName(a), formatNumber(s.score(a)));
  put("Maximum HP", formatNumber(s.stat("hp")));
  put("Armour Class", formatNumber(s.stat("ac")));
  put("Speed", formatNumber(s.stat("speed")));
  put("Proficiency", sign(s.proficiencyBonus));
  put("Initiative", sign(s.stat("initiative")));
  put("Passive Perception", formatNumber(s.stat("passivePerception")));
  if (s.casts) {
    put("Spell / vestige DC", formatNumber(s.stat("dc")));
    put("Spell / vestige attack", sign(s.stat("spellAttack")));
  }
  put("Attacks per Attack action", std::to_string(s.attacksPerAction));
  int mastery = 0;
  for (auto& r : c.rows()) mastery += masteryLimit(c, r);
  put("Weapon Mastery allowance", std::to_string(mastery));
  put("Carrying capacity (lb)", formatNumber(s.capacity));
  put("Darkvision (ft)", formatNumber(s.darkvision));
  for (auto& r : c.rows()) {
    // Rows whose caster contribution is positive, plus warlocks, get a DC of 8 + proficiency +
    // casting modifier, and an attack bonus of proficiency + modifier.
    if (!(casterContribution(r.key, r.subclass, r.level) > 0 || r.key == "warlock")) continue;
    int m = static_cast<int>(c.mod(c.castingAbilityOf(r)));
    put(classLabel(r.key) + " DC", std::to_string(8 + c.pb() + m));
    put(classLabel(r.key) + " spell attack", sign(c.pb() + m));
  }
  // Only slot levels with a nonzero count are listed.
  for (int i = 0; i < 9; ++i)
    if (s.slots[i]) put("Spell slots · level " + std::to_string(i + 1), std::to_string(s.slots[i]));
  if (s.pactCount) put("Spell slots · Pact level " + std::to_string(s.pactLevel), std::to_string(s.pactCount));
  for (auto& pl : s.pools) put("Resource · " + pl.name, std::to_string(pl.max));
  for (auto a : ABILITIES) put(std::string(abilityName(a)) + " save", sign(s.stat(std::string("save:") + a)));
  for (auto& sk : skillTable()) put(std::string(sk.name) + " check", sign(s.stat(std::string("skill:") + sk.name)));
  for (auto& at : s.attacks) {
    put(at.name + " · attack", sign(at.toHit));
    put(at.name + " · damage", at.damage);
  }
  return t;
}

// Returns the ability keys named in the sentence after "Ability Score Increase." in the origin
// feat's text. Returns none when the feat is missing, has sourceNeeded set, or lacks that phrase.
// Returns all abilities when the sentence names none.
std::vector<std::string> levelFeatAbilities(const Datasets& d, std::string_view feat) {
  const Value* o = originFeat(d, feat);
  if (!o || truthy(member(*o, "sourceNeeded"))) return {};
  std::string t = text(member(*o, "text"));
  const std::string phrase = "Ability Score Increase.";
  size_t at = t.find(phrase);
  if (at == std::string::npos) return {};
  size_t from = at + phrase.size();
  size_t end = t.find('.', from);
  std::string sentence = t.substr(from, end == std::string::npos ? std::string::npos : end - from);
  std::vector<std::string> out;
  for (auto a : ABILITIES)
    if (sentence.find(abilityName(a)) != std::string::npos) out.emplace_back(a);
  if (out.empty())
    for (auto a : ABILITIES) out.emplace_back(a);
  return out;
}

// An empty rowId selects "primary". Neutral rows, a total level of 20 already, or a nonzero goal
// not above the current level are refused. The record and its text are kept so that checkLevelUp
// can detect later changes.
LevelPlan planLevelUp(const Ctx& c, const Snapshot& s, const std::string& rowId, int goal, Platform& platform) {
  const ClassRow* r = c.find(rowId.empty() ? "primary" : rowId);
  if (!r || r->neutral || c.totalLevel() >= 20 || (goal != 0 && goal <= r->level))
    throw Refusal("Choose a class with room to gain a level (maximum total level 20).");
  LevelPlan p;
  p.before = c.R;
  p.beforeText = stringify(c.R);
  p.id = r->id;
  p.key = r->key;
  p.from = r->level;
  p.to = r->level + 1;
  p.oldChoices = progressionChoices(c, *r);
  p.oldStats = derivedSnapshot(c, s);
  p.subclass = r->subclass;
  p.platform = &platform;
  p.customFeatId = uid(platform);
  p.style = std::string(str(c.rule(*r, "style")));
  const Value* choices = c.rule(*r, "choices");
  p.styleCantrips = arrayAt(choices ? member(*choices, "styleCantrips") : nullptr);
  p.spells = arrayAt(c.rule(*r, "spellSelection"));
  for (auto list : {"classSkills", "masteries", "options", "expertise"}) p.ruleArrays[list] = arrayAt(c.rule(*r, list));
  // The initiate choice is copied with cantrips normalized to an array.
  if (const Value* ini = c.get("combat.initiate"); ini && ini->is_object()) {
    p.initiate = ini->get_object();
    p.initiate["cantrips"] = arrayAt(member(*ini, "cantrips"));
  }
  return p;
}

// Normalizes each field: an unknown hpMode becomes average, an unknown asiKind becomes asi, a
// non-ability key becomes empty, and featTools is cut to 200 characters. Unlisted fields are
// ignored.
void setLevelChoice(LevelPlan& p, std::string_view f, const std::string& value) {
  if (f == "subclass") p.subclass = value;
  else if (f == "hpMode") p.hpMode = value == "rolled" ? "rolled" : "average";
  else if (f == "hpRoll") p.hpRoll = value;
  else if (f == "asiKind") p.asiKind = value == "feat" ? "feat" : "asi";
  else if (f == "asi1") p.asi1 = isAbilityKey(value) ? value : "";
  else if (f == "asi2") p.asi2 = isAbilityKey(value) ? value : "";
  else if (f == "featAbility") p.featAbility = isAbilityKey(value) ? value : "";
  else if (f == "featTools") p.featTools = value.substr(0, 200);
  else if (f == "feat") {
    // Changing the feat clears the feat ability and skills chosen for the previous feat.
    p.customFeat = value == kCustomFeat;
    p.feat = value;
    p.featAbility.clear();
    p.featSkills.clear();
  }
}

// The name is trimmed and cut to 200 characters, and an empty name falls back to the placeholder.
// Any other part sets the text, cut to 50000 characters.
void setCustomFeat(LevelPlan& p, std::string_view part, const std::string& value) {
  p.customFeat = true;
  if (part == "name") {
    std::string n = trim(value).substr(0, 200);
    p.feat = n.empty() ? kCustomFeat : n;
  } else {
    p.customFeatText = value.substr(0, 50000);
  }
}

// Setting the style clears its cantrips. Only the listed rules prefixes are stored as field edits;
// other paths are ignored.
void setLevelField(LevelPlan& p, const std::string& path, const std::string& value) {
  if (path == "rules.style") {
    p.style = value;
    p.styleCantrips.clear();
  } else if (path.starts_with("rules.choices") || path.starts_with("rules.style2") || path.starts_with("rules.order") ||
             path.starts_with("rules.strike") || path.starts_with("rules.guns")) {
    p.fieldEdits[path] = value;
  }
}

// Returns false, changing nothing, for lists other than the four tickable ones.
bool tickLevelChoice(LevelPlan& p, const std::string& list, const std::string& value, bool on) {
  if (list != "classSkills" && list != "masteries" && list != "options" && list != "expertise") return false;
  toggle(p.ruleArrays[list], value, on);
  return true;
}

void tickFeatSkill(LevelPlan& p, const std::string& skill, bool on) { toggle(p.featSkills, skill, on); }
void tickStyleCantrip(LevelPlan& p, const std::string& name, bool on) { toggle(p.styleCantrips, name, on); }

// Removes every selection with this id. It re-adds the spell as prepared only when the id resolves
// in the datasets.
void tickLevelSpell(LevelPlan& p, const Datasets& d, const std::string& id, bool on) {
  for (size_t i = p.spells.size(); i-- > 0;)
    if (selectedId(p.spells[i]) == id) p.spells.erase(p.spells.begin() + static_cast<std::ptrdiff_t>(i));
  if (on && spellById(d, id)) p.spells.push_back(Object{{"id", id}, {"prepared", true}});
}

void setLevelInitiate(LevelPlan& p, std::string_view k, const std::string& value, bool on) {
  // Picking a list keeps the ability but resets the spell and cantrips.
  if (k == "list") p.initiate = Object{{"list", value}, {"ability", p.initiate["ability"]}, {"spell", ""}, {"cantrips", Array{}}};
  else if (k == "ability") p.initiate["ability"] = value;
  else if (k == "spell") p.initiate["spell"] = value;
  else if (k == "cantrip") {
    Array a = arrayAt(p.initiate.if_contains("cantrips"));
    toggle(a, value, on);
    p.initiate["cantrips"] = a;
  }
}

// All errors are joined with spaces into one Refusal. The stale-preview check runs only when there
// are no errors.
void checkLevelUp(const LevelPlan& p, const LevelCandidate& cand, const Value& live) {
  if (!cand.errors.empty()) {
    std::string joined;
    for (auto& e : cand.errors) joined += (joined.empty() ? "" : " ") + e;
    throw Refusal(joined);
  }
  if (stringify(live) != p.beforeText)
    throw Refusal("The character changed while this preview was open. Close and reopen the assistant.");
}

}  // namespace hm
