#include "sheet/ui/levelup.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "sheet/app/app.hpp"
#include "sheet/rules/choices.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/ui/custom_subclass.hpp"
#include "sheet/ui/multiclass.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

const char* const kCustomFeat = "Custom feat";

// The private plan of one assistant: never saved, one per window.
struct Plan {
  Value before;
  std::string beforeText;
  std::string id, key;
  int from = 0, to = 0;
  ProgressionChoices oldChoices;
  DerivedTable oldStats;
  Object fieldEdits;
  std::map<std::string, Array> ruleArrays;  // classSkills, masteries, options, expertise
  std::string subclass;
  std::string hpMode = "average", hpRoll;
  std::string asiKind = "asi", asi1, asi2, feat, customFeatText, featAbility, featTools;
  bool customFeat = false;
  Array featSkills;
  Object initiate{{"list", "cleric"}, {"ability", "wis"}, {"spell", ""}, {"cantrips", Array{}}};
  std::string style;
  Array styleCantrips, spells;
  std::string spellQuery;
  std::string customFeatId;  // the id a custom feat's feature gets
  Platform* platform = nullptr;
};

std::map<const App*, std::optional<Plan>>& plans() {
  static std::map<const App*, std::optional<Plan>> p;
  return p;
}
std::optional<Plan>& planOf(App& app) { return plans()[&app]; }

bool listHas(const Array& a, std::string_view v) {
  return std::any_of(a.begin(), a.end(), [&](const Value& x) { return x.is_string() && x.get_string() == v; });
}
void toggle(Array& a, const std::string& v, bool on) {
  for (size_t i = a.size(); i-- > 0;)
    if (a[i].is_string() && a[i].get_string() == v) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
  if (on) a.push_back(Value(v));
}
Array arrayAt(const Value* v) { return v && v->is_array() ? v->get_array() : Array{}; }

std::string selectedId(const Value& s) { return s.is_string() ? std::string(s.get_string()) : text(member(s, "id")); }

const Value* originByName(std::string_view name) {
  const Value* origins = member(datasets().CORE2024, "origins");
  if (!origins || !origins->is_array()) return nullptr;
  for (const auto& o : origins->get_array())
    if (str(member(o, "name")) == name) return &o;
  return nullptr;
}

bool isFeatCategory(std::string_view cat) { return cat.size() >= 5 && cat.substr(cat.size() - 5) == "Feats"; }

// Sets a dot path inside the record, creating objects on the way.
void setPath(Value& record, std::string_view path, const Value& v) {
  Value* cur = &record;
  while (true) {
    size_t dot = path.find('.');
    std::string part(path.substr(0, dot));
    if (!cur->is_object()) *cur = Object{};
    if (dot == std::string_view::npos) {
      cur->as_object()[part] = v;
      return;
    }
    cur = &cur->as_object()[part];
    path.remove_prefix(dot + 1);
  }
}

std::string featuresText(const Value* progRow) { return progRow ? text(member(*progRow, "features")) : ""; }
bool names(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

struct Candidate {
  Value record;
  const Value* progRow = nullptr;
  ProgressionChoices limits;
  bool improvement = false, epic = false;
  std::vector<std::string> errors;
  int gain = 0, retro = 0, die = 8;
  double oldMax = 0, newMax = 0;
  std::vector<std::pair<std::string, std::string>> features;  // name, text
  DerivedTable stats;
  std::string featTaken;
};

// Features of exactly that class level: the class's own, its subclass's, then a custom
// subclass's that are not already listed.
std::vector<std::pair<std::string, std::string>> levelFeatureRows(const Value& record, const ClassRow& r, int level) {
  std::vector<std::pair<std::string, std::string>> out;
  const Value* classes = member(datasets().CORE2024, "classes");
  const Value* cls = classes ? member(*classes, r.key) : nullptr;
  auto add = [&](const Value* list) {
    if (!list || !list->is_array()) return;
    for (const auto& f : list->get_array())
      if (num(member(f, "level"), 1) == level) out.emplace_back(text(member(f, "name")), text(member(f, "text")));
  };
  if (cls) add(member(*cls, "features"));
  if (!r.subclass.empty()) {
    if (cls && str(member(*cls, "subclass")) == r.subclass) add(member(*cls, "subfeatures"));
    else if (auto m = datasets().SUBMODULES.find(r.key + ":" + r.subclass); m != datasets().SUBMODULES.end())
      add(member(m->value(), "features"));
  }
  for (auto& feature : personalFeaturesAt(record, r, level)) {
    std::string name = lower(feature.first);
    bool listed = std::any_of(out.begin(), out.end(), [&](auto& f) { return lower(f.first) == name; });
    if (!listed) out.push_back(feature);
  }
  return out;
}

int metamagicLimit(int level) { return level >= 17 ? 6 : level >= 10 ? 4 : level >= 2 ? 2 : 0; }

Candidate levelCandidate(const Plan& p, bool validate) {
  Candidate out;
  out.record = p.before;
  Ctx c0(p.before, datasets());
  double con0 = c0.mod("con");
  int total0 = c0.totalLevel();
  Snapshot s0 = derive(p.before);
  out.oldMax = s0.stat("hp");
  const Stat* hs = s0.find("hp");
  double base = hs && !hs->lines.empty() ? hs->lines.front().value : out.oldMax;
  double oldHp = num(member(p.before, "hp"));

  {
    ClassView view(out.record, p.id);
    if (!view.open()) throw Refusal("Class no longer exists.");
    auto& S = out.record.as_object();
    S["level"] = p.to;
    if (str(S.if_contains("subclass")) != p.subclass) S["subclass"] = p.subclass;
    auto& rules = objectAt(out.record, "rules");
    for (auto& [list, arr] : p.ruleArrays) rules[list] = arr;
    for (auto& kv : p.fieldEdits) setPath(out.record, std::string(kv.key()), kv.value());
    if (str(rules.if_contains("style")) != p.style) rules["style"] = p.style;
    const Value* storedChoices = rules.if_contains("choices");
    if (!p.styleCantrips.empty() || (storedChoices && member(*storedChoices, "styleCantrips")))
      objectAt(out.record.as_object()["rules"], "choices")["styleCantrips"] = p.styleCantrips;
    if (arrayAt(rules.if_contains("spellSelection")) != p.spells) rules["spellSelection"] = p.spells;
  }
  mcSync(out.record);

  Ctx c1(out.record, datasets());
  const ClassRow* r1 = c1.find(p.id);
  if (!r1) throw Refusal("Class no longer exists.");
  out.progRow = c1.progression(p.key, p.to);
  std::string feats = featuresText(out.progRow);
  out.improvement = names(feats, "Ability Score Improvement") || names(feats, "Epic Boon");
  out.epic = names(feats, "Epic Boon");

  // The advancement entry.
  Object asi;
  std::string feat;
  auto& S = out.record.as_object();
  auto& rules = objectAt(out.record, "rules");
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
    auto abilities = levelFeatAbilities(feat);
    if (std::find(abilities.begin(), abilities.end(), p.featAbility) != abilities.end()) asi[p.featAbility] = 1;
    if (feat == "Magic Initiate") objectAt(out.record, "combat")["initiate"] = p.initiate;
    out.featTaken = feat;
  }
  int cap = feat.rfind("Boon of ", 0) == 0 ? 30 : 20;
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
  for (size_t i = log.size(); i-- > 0;)
    if (str(member(log[i], "id")) == text(entry["id"])) log.erase(log.begin() + static_cast<std::ptrdiff_t>(i));
  log.push_back(entry);
  trimAdvancement(out.record);

  Ctx c(out.record, datasets());
  const ClassRow* r = c.find(p.id);
  out.limits = progressionChoices(c, *r);
  if (p.key == "wizard") out.limits.spellLevel = std::max(out.limits.spellLevel, std::min(9, (p.to + 1) / 2));

  // Hit points.
  out.die = hitDie(p.key);
  double con1 = c.mod("con");
  bool rolled = p.hpMode == "rolled";
  auto roll = textToNumber(p.hpRoll);
  bool rollOk = roll && std::floor(*roll) == *roll && *roll >= 1 && *roll <= out.die;
  out.gain = static_cast<int>(std::max(1.0, (rolled && rollOk ? *roll : out.die / 2 + 1) + con1));
  out.retro = static_cast<int>(total0 * (con1 - con0));
  if (!truthy(member(p.before, "hpAuto")) || rolled) {
    S["hpAuto"] = false;
    S["hpBase"] = std::max(1.0, base + out.gain + out.retro);
  }
  out.newMax = derive(out.record).stat("hp");
  S["hp"] = std::min(out.newMax, std::max(0.0, oldHp + out.newMax - out.oldMax));
  S["hd"] = num(member(p.before, "hd")) + 1;

  out.features = levelFeatureRows(out.record, *r, p.to);
  out.stats = derivedSnapshot(out.record);
  if (!validate) return out;

  // Everything that still blocks the level, in the order the player meets it.
  auto& e = out.errors;
  const CoreClass* cc = coreClass(p.key);
  bool hasSubclasses = (cc && !cc->subclasses.empty()) || p.key == "gunslinger";
  if (p.to == 3 && hasSubclasses && p.subclass.empty()) e.push_back("Choose the subclass / Binder cult gained at class level 3.");
  std::vector<std::string> abilities;
  if (out.improvement && p.asiKind == "asi" && p.asi1.empty()) e.push_back("Choose an ability increase or a feat.");
  if (out.improvement && p.asiKind == "feat") {
    if (p.feat.empty() || p.feat == kCustomFeat) e.push_back("Enter the custom feat name or choose a feat.");
    abilities = levelFeatAbilities(p.feat);
    if (!abilities.empty() && std::find(abilities.begin(), abilities.end(), p.featAbility) == abilities.end())
      e.push_back("Choose the ability increased by this feat.");
    if (p.feat == "Skilled") {
      int tools = 0;
      for (auto& part : [&] {
             std::vector<std::string> v;
             size_t from = 0;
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
    if (inc > 0 && c0.score(a) + inc > cap)
      e.push_back(std::string(abilityName(a)) + " would exceed this increase’s ability cap of " + std::to_string(cap) + ".");
  }
  if (names(feats, "Fighting Style") && p.style.empty()) e.push_back("Choose your new Fighting Style.");
  int expertise = static_cast<int>(arrayAt(c.rule(*r, "expertise")).size());
  int newExpertise = expertiseLimit(p.key, p.to);
  if (expertise > newExpertise) e.push_back("Too many expertise choices.");
  else if (newExpertise > p.oldChoices.expertise && expertise < newExpertise)
    e.push_back("Choose the expertise granted at this level.");
  bool unavailable = false;
  for (const auto& s : p.spells) {
    const Value* sp = spellById(datasets(), selectedId(s));
    if (!sp || spellRecordLevel(*sp) > out.limits.spellLevel || !spellAllowed(c, *r, *sp)) unavailable = true;
  }
  if (unavailable) e.push_back("The spell selection contains a spell unavailable to this class at this level.");
  PreparedCount counted = preparedCount(c, *r);
  if (counted.cantrips > out.limits.cantrips) e.push_back("Too many class cantrips selected.");
  if (counted.prepared > out.limits.prepared) e.push_back("Too many prepared class spells selected.");
  if (static_cast<int>(arrayAt(c.rule(*r, "masteries")).size()) > masteryLimit(c, *r))
    e.push_back("Too many Weapon Mastery selections for this class.");
  int options = static_cast<int>(arrayAt(c.rule(*r, "options")).size());
  if (p.key == "warlock" && options > static_cast<int>(num(out.progRow ? member(*out.progRow, "invocations") : nullptr)))
    e.push_back("Too many invocations.");
  if (p.key == "sorcerer" && options > metamagicLimit(p.to)) e.push_back("Too many Metamagic options.");
  return out;
}

// ---- the dialog ----

std::string option(std::string_view value, std::string_view label, bool selected) {
  return "<option" + attr("value", value) + (selected ? " selected" : "") + ">" + esc(label) + "</option>";
}

std::string planSelect(std::string_view label, std::string_view name, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-lu", name) + ">";
  for (auto& [v, l] : opts) out += option(v, l, v == current);
  return out + "</select></label>";
}

Options abilityOptions(std::string_view blank) {
  Options o{{"", std::string(blank)}};
  for (auto a : ABILITIES) o.emplace_back(a, abilityName(a));
  return o;
}

std::string featSection(const Plan& p, const Candidate& cand) {
  std::string body = planSelect("Choose benefit", "asiKind", p.asiKind, {{"asi", "Ability score increase"}, {"feat", "Feat"}});
  if (p.asiKind != "feat") {
    body += "<div class=\"form-grid\">" + planSelect("Increase by 2 (or split below)", "asi1", p.asi1, abilityOptions("Choose…")) +
            planSelect("Optional second ability (+1 each)", "asi2", p.asi2, abilityOptions("No split")) + "</div>";
    return body;
  }
  Options feats{{"", "Choose…"}};
  if (const Value* origins = member(datasets().CORE2024, "origins"); origins && origins->is_array())
    for (const auto& o : origins->get_array()) {
      if (!isFeatCategory(text(member(o, "category")))) continue;
      std::string n = text(member(o, "name"));
      bool needed = truthy(member(o, "sourceNeeded")) || text(member(o, "text")).empty();
      feats.emplace_back(n, n + (needed ? " · source needed" : ""));
    }
  feats.emplace_back(kCustomFeat, kCustomFeat);
  body += planSelect("Feat", "feat", p.customFeat ? std::string(kCustomFeat) : p.feat, feats);
  if (p.customFeat) {
    body += "<div class=\"form-grid\"><label class=\"field\"><span>Custom feat name</span><input type=\"text\" "
            "maxlength=\"200\" data-custom-level=\"name\"" +
            attr("value", p.feat == kCustomFeat ? "" : p.feat) +
            "></label><label class=\"field area\"><span>Rules / source</span><textarea data-custom-level=\"text\">" +
            esc(p.customFeatText) + "</textarea></label></div>";
    return body;
  }
  if (const Value* o = originByName(p.feat))
    body += "<details class=\"reference\"><summary>" + esc(p.feat) + " rules</summary><p>" + esc(text(member(*o, "text"))) +
            "</p></details>";
  auto abilities = levelFeatAbilities(p.feat);
  if (!abilities.empty()) {
    Options o{{"", "Choose…"}};
    for (auto& a : abilities) o.emplace_back(a, abilityName(a));
    body += planSelect("Ability increased by this feat (+1)", "featAbility", p.featAbility, o);
  }
  if (p.feat == "Skilled") {
    body += "<fieldset class=\"choice-list\"><legend>Skills</legend>";
    for (auto& s : skillTable())
      body += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-feat-skill", s.name) +
              (listHas(p.featSkills, s.name) ? " checked" : "") + "><span>" + esc(s.name) + "</span></label>";
    body += "</fieldset><label class=\"field\"><span>Tools instead of skills (comma-separated)</span><input type=\"text\" "
            "data-lu=\"featTools\"" + attr("value", p.featTools) + "></label>";
  }
  if (p.feat == "Magic Initiate") {
    std::string list(str(member(p.initiate, "list"), "cleric"));
    body += "<div class=\"form-grid\"><label class=\"field\"><span>Spell list</span><select data-lu-initiate=\"list\">" +
            option("cleric", "Cleric", list == "cleric") + option("druid", "Druid", list == "druid") +
            option("wizard", "Wizard", list == "wizard") + "</select></label>";
    std::string ab(str(member(p.initiate, "ability"), "wis"));
    body += "<label class=\"field\"><span>Casting ability</span><select data-lu-initiate=\"ability\">" +
            option("int", "Intelligence", ab == "int") + option("wis", "Wisdom", ab == "wis") +
            option("cha", "Charisma", ab == "cha") + "</select></label>";
    std::string spell(str(member(p.initiate, "spell")));
    std::string spells = "<label class=\"field\"><span>Level 1 spell</span><select data-lu-initiate=\"spell\">" +
                         option("", "Choose…", spell.empty());
    std::string cantrips = "<fieldset class=\"choice-list\"><legend>Cantrips · choose 2</legend>";
    Array chosen = arrayAt(member(p.initiate, "cantrips"));
    for (const auto& s : datasets().spells()) {
      if (!onClassList(s, list)) continue;
      std::string n = text(member(s, "name"));
      int lv = spellRecordLevel(s);
      if (lv == 1) spells += option(n, n, n == spell);
      if (lv == 0)
        cantrips += "<label class=\"check\"><input type=\"checkbox\" data-lu-initiate=\"cantrip\"" + attr("value", n) +
                    (listHas(chosen, n) ? " checked" : "") + "><span>" + esc(n) + "</span></label>";
    }
    body += spells + "</select></label></div>" + cantrips + "</fieldset>";
  }
  (void)cand;
  return body;
}

std::string spellSection(const Plan& p, const Candidate& cand, const Ctx& c, const ClassRow& r) {
  std::string body = "<p>Cantrip allowance " + std::to_string(p.oldChoices.cantrips) + " → " + std::to_string(cand.limits.cantrips) +
                     "; prepared spells " + std::to_string(p.oldChoices.prepared) + " → " + std::to_string(cand.limits.prepared) +
                     "; maximum class spell level " + std::to_string(cand.limits.spellLevel) + ".</p>";
  if (p.key == "wizard") body += "<p>Add two Wizard spells to your spellbook for this level.</p>";
  body += "<p class=\"small\">Ticked spells are prepared once the level is applied; swap others in the Spellbook later.</p>";
  body += "<label class=\"field\"><span>Find a spell</span><input type=\"search\" data-lu-search=\"1\"" +
          attr("value", p.spellQuery) + "></label><div class=\"check-list spell-choices\">";
  std::string q = lower(p.spellQuery);
  int shown = 0;
  for (const auto& s : datasets().spells()) {
    int lv = spellRecordLevel(s);
    if (lv > cand.limits.spellLevel || !spellAllowed(c, r, s)) continue;
    std::string n = text(member(s, "name"));
    std::string id = text(member(s, "id"));
    bool on = std::any_of(p.spells.begin(), p.spells.end(), [&](const Value& x) { return selectedId(x) == id; });
    if (!on && !q.empty() && lower(n).find(q) == std::string::npos) continue;
    if (!on && ++shown > 120) continue;  // the filter narrows a long list
    body += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-spell", id) + (on ? " checked" : "") +
            "><span>" + esc(n) + " · " + (lv == 0 ? std::string("cantrip") : "level " + std::to_string(lv)) + "</span></label>";
  }
  return body + "</div>";
}

std::string renderPlan(App& app, Plan& p) {
  Candidate cand = levelCandidate(p, true);
  Ctx c(cand.record, datasets());
  const ClassRow* r = c.find(p.id);
  std::string label = classLabel(p.key);
  std::string feats = featuresText(cand.progRow);
  std::string body = "<p>Review your gains and choices. Your saved character changes only when you apply this level.</p>";
  std::string gains = "<p><strong>" + esc(feats.empty() ? "No new table features" : feats) + "</strong></p>";
  bool asks = false;
  for (auto& [n, t] : cand.features) {
    gains += "<details><summary>" + esc(n) + "</summary><p>" + esc(t) + "</p></details>";
    std::string lt = lower(t);
    asks = asks || names(lt, "choose") || names(lt, "choice") || names(lt, "select");
  }
  body += panel("What you gain", gains);
  if (p.to == 3) {
    std::string sel = "<label class=\"field\"><span>Subclass</span><select data-lu=\"subclass\">";
    for (auto& [v, l] : subclassChoiceOptions(p.key, p.subclass)) sel += option(v, l, v == p.subclass);
    std::string sub = sel + "</select></label>";
    if (!p.subclass.empty() && p.subclass != "custom" && !subclassHasRules(p.key, p.subclass))
      sub += "<p class=\"warning small\">This subclass needs its source text. Its name will be saved; unverified features "
             "will not be invented.</p>";
    body += panel("Subclass gained at class level 3", sub);
  }
  if (cand.improvement)
    body += panel(cand.epic ? "Epic Boon / feat choice" : "Ability Score Improvement or feat", featSection(p, cand));
  if (names(feats, "Fighting Style")) {
    Options o{{"", "Choose style"}};
    if (p.key == "paladin") o.emplace_back("Blessed Warrior", "Blessed Warrior");
    if (p.key == "ranger") o.emplace_back("Druidic Warrior", "Druidic Warrior");
    if (const Value* origins = member(datasets().CORE2024, "origins"); origins && origins->is_array())
      for (const auto& f : origins->get_array())
        if (text(member(f, "category")) == "Fighting Style Feats") o.emplace_back(text(member(f, "name")), text(member(f, "name")));
    std::string sel = "<label class=\"field\"><span>Choose style</span><select data-lu-field=\"rules.style\">";
    for (auto& [v, l] : o) sel += option(v, l, v == p.style);
    sel += "</select></label>";
    if (p.style == "Blessed Warrior" || p.style == "Druidic Warrior") {
      std::string list = p.style == "Blessed Warrior" ? "cleric" : "druid";
      sel += "<fieldset class=\"choice-list\"><legend>Cantrips · choose 2</legend>";
      for (const auto& s : datasets().spells()) {
        if (spellRecordLevel(s) != 0 || !onClassList(s, list)) continue;
        std::string n = text(member(s, "name"));
        sel += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-style-spell", n) +
               (listHas(p.styleCantrips, n) ? " checked" : "") + "><span>" + esc(n) + "</span></label>";
      }
      sel += "</fieldset>";
    }
    body += panel("Fighting Style gained", sel);
  }
  // The row's build choices, drawn in the candidate, writing to the plan.
  std::string choices = r ? classChoicesPanel(c, *r) : "";
  auto rewire = [&](std::string from, std::string to) {
    for (size_t at = choices.find(from); at != std::string::npos; at = choices.find(from, at + to.size()))
      choices.replace(at, from.size(), to);
  };
  rewire(" data-field=\"", " data-lu-field=\"");
  rewire(" data-core-choice=\"", " data-lu-core-choice=\"");
  rewire(" data-action=\"", " data-removed-action=\"");
  body += "<details class=\"panel-fold\"" + std::string(p.to == 3 ? " open" : "") + "><summary>Class and subclass choices · level " +
          std::to_string(p.to) + "</summary>" + choices + "</details>";
  if (r && (cand.limits.prepared > p.oldChoices.prepared || cand.limits.cantrips > p.oldChoices.cantrips ||
            cand.limits.spellLevel > p.oldChoices.spellLevel || p.key == "wizard"))
    body += panel("New spell choices", spellSection(p, cand, c, *r));
  std::string hp = planSelect("HP method", "hpMode", p.hpMode,
                              {{"average", "Average (" + std::to_string(cand.die / 2 + 1) + ")"},
                               {"rolled", "Enter a physical / online die roll"}});
  if (p.hpMode == "rolled")
    hp += "<label class=\"field\"><span>Your d" + std::to_string(cand.die) + " result</span><input type=\"number\" min=\"1\"" +
          attr("max", std::to_string(cand.die)) + " step=\"1\" data-lu=\"hpRoll\"" + attr("value", p.hpRoll) + "></label>";
  hp += "<p>New level: " + std::to_string(cand.gain) + " HP including CON.";
  if (cand.retro) hp += " Previous levels’ CON adjustment: " + sign(cand.retro) + " HP.";
  hp += "</p><p>Maximum HP: " + formatNumber(cand.oldMax) + " → " + formatNumber(cand.newMax) +
        ". Tough and other automatic bonuses are included separately.</p>";
  body += panel("Hit points · d" + std::to_string(cand.die), hp);
  if (asks)
    body += "<p class=\"small\">Read each gained feature above for any additional source-specific choices. Class &amp; subclass "
            "retains its detailed options after this assistant.</p>";
  if (!cand.errors.empty()) {
    body += "<div class=\"warning\">";
    for (auto& e : cand.errors) body += "<p>" + esc(e) + "</p>";
    body += "</div>";
  }
  body += panel("What changes", levelDeltaHTML(p.oldStats, cand.stats));
  body += "<div class=\"dialog-actions\">" + btn("Apply level · one Undo step", "v13-level-confirm", "", "primary") +
          btn("Cancel", "v13-level-cancel") + "</div>";
  app.openDialog("Gain a level · " + label + " " + std::to_string(p.from) + " → " + std::to_string(p.to),
                 "<div class=\"level-up\">" + body + "</div>");
  return body;
}

void redraw(App& app) {
  auto& p = planOf(app);
  if (p) renderPlan(app, *p);
}

void applyLevelUp(App& app) {
  auto& slot = planOf(app);
  if (!slot) return;
  Plan& p = *slot;
  Candidate cand = levelCandidate(p, true);
  if (!cand.errors.empty()) {
    std::string joined;
    for (auto& e : cand.errors) joined += (joined.empty() ? "" : " ") + e;
    throw Refusal(joined);
  }
  if (stringify(app.store.S) != p.beforeText)
    throw Refusal("The character changed while this preview was open. Close and reopen the assistant.");
  std::string label = classLabel(p.key);
  std::string rowId = p.id;
  bool custom = p.subclass == "custom";
  DerivedTable before = p.oldStats;
  int to = p.to;
  app.store.remember();
  app.store.S = std::move(cand.record);
  slot.reset();
  app.closeDialog();
  app.store.commit(label + " advanced to level " + std::to_string(to) + ".");
  std::string body = levelDeltaHTML(before, cand.stats);
  if (!cand.featTaken.empty()) body += "<p>Feat selected: " + esc(cand.featTaken) + ".</p>";
  std::string actions;
  if (custom) actions += btn("Define custom subclass", "v15-subclass-edit", attr("data-row", rowId).substr(1), "primary");
  body += "<p class=\"small\">One Undo restores the complete previous character, including HP, spells and resources.</p>"
          "<div class=\"dialog-actions\">" +
          actions + btn("Done", "close") + "</div>";
  app.openDialog("Level " + std::to_string(to) + " applied", body);
}

// A change on one of the plan's controls.
bool planEdit(App& app, const Event& e) {
  auto& slot = planOf(app);
  bool mine = e.has("lu") || e.has("lu-field") || e.has("lu-core-choice") || e.has("lu-feat-skill") || e.has("lu-spell") ||
              e.has("lu-initiate") || e.has("lu-style-spell") || e.has("lu-search") || e.has("custom-level");
  if (!mine) return false;
  if (!slot) return true;
  Plan& p = *slot;
  if (e.has("lu")) {
    std::string f = e.get("lu");
    if (f == "subclass") p.subclass = e.value;
    else if (f == "hpMode") p.hpMode = e.value == "rolled" ? "rolled" : "average";
    else if (f == "hpRoll") p.hpRoll = e.value;
    else if (f == "asiKind") p.asiKind = e.value == "feat" ? "feat" : "asi";
    else if (f == "asi1") p.asi1 = isAbilityKey(e.value) ? e.value : "";
    else if (f == "asi2") p.asi2 = isAbilityKey(e.value) ? e.value : "";
    else if (f == "featAbility") p.featAbility = isAbilityKey(e.value) ? e.value : "";
    else if (f == "featTools") p.featTools = e.value.substr(0, 200);
    else if (f == "feat") {
      p.customFeat = e.value == kCustomFeat;
      p.feat = e.value;
      p.featAbility.clear();
      p.featSkills.clear();
    }
  } else if (e.has("custom-level")) {
    p.customFeat = true;
    if (e.get("custom-level") == "name") {
      std::string n = trim(e.value).substr(0, 200);
      p.feat = n.empty() ? kCustomFeat : n;
    } else {
      p.customFeatText = e.value.substr(0, 50000);
    }
    // Typing keeps the focus: the dialog is redrawn when the field is left.
    if (e.type == "input") return true;
  } else if (e.has("lu-field")) {
    std::string path = e.get("lu-field");
    if (path == "rules.style") {
      p.style = e.value;
      p.styleCantrips.clear();
    } else if (path.starts_with("rules.choices") || path.starts_with("rules.style2") || path.starts_with("rules.order") ||
               path.starts_with("rules.strike") || path.starts_with("rules.guns")) {
      p.fieldEdits[path] = e.value;
    }
  } else if (e.has("lu-core-choice")) {
    std::string list = e.get("lu-core-choice");
    if (list != "classSkills" && list != "masteries" && list != "options" && list != "expertise") return true;
    toggle(p.ruleArrays[list], e.value, e.checked);
  } else if (e.has("lu-feat-skill")) {
    toggle(p.featSkills, e.get("lu-feat-skill"), e.checked);
  } else if (e.has("lu-style-spell")) {
    toggle(p.styleCantrips, e.get("lu-style-spell"), e.checked);
  } else if (e.has("lu-initiate")) {
    std::string k = e.get("lu-initiate");
    if (k == "list") p.initiate = Object{{"list", e.value}, {"ability", p.initiate["ability"]}, {"spell", ""}, {"cantrips", Array{}}};
    else if (k == "ability") p.initiate["ability"] = e.value;
    else if (k == "spell") p.initiate["spell"] = e.value;
    else if (k == "cantrip") {
      Array a = arrayAt(p.initiate.if_contains("cantrips"));
      toggle(a, e.value, e.checked);
      p.initiate["cantrips"] = a;
    }
  } else if (e.has("lu-spell")) {
    std::string id = e.get("lu-spell");
    for (size_t i = p.spells.size(); i-- > 0;)
      if (selectedId(p.spells[i]) == id) p.spells.erase(p.spells.begin() + static_cast<std::ptrdiff_t>(i));
    if (e.checked && spellById(datasets(), id)) p.spells.push_back(Object{{"id", id}, {"prepared", true}});
  } else if (e.has("lu-search")) {
    p.spellQuery = e.value.substr(0, 100);
    // The list narrows when the search is left, so typing keeps its place.
    if (e.type == "input") return true;
  }
  // A change that comes from leaving a field for a button waits for that button: redrawing now
  // would replace the button under the pointer and swallow the click.
  if (!app.pendingButton) redraw(app);
  return true;
}

}  // namespace

void trimAdvancement(Value& record) {
  Value* log = member(record, "advancementLog");
  if (!log || !log->is_array() || log->get_array().size() <= kMaxAdvancement) return;
  auto& a = log->get_array();
  // Entries of levels no longer held count for nothing: they go first, then the oldest.
  Ctx c(record, datasets());
  for (size_t i = 0; i < a.size() && a.size() > kMaxAdvancement;) {
    std::string id(str(member(a[i], "classId")));
    const ClassRow* r = c.find(id);
    if (!r || r->level < num(member(a[i], "to"))) a.erase(a.begin() + static_cast<std::ptrdiff_t>(i));
    else ++i;
  }
  while (a.size() > kMaxAdvancement) a.erase(a.begin());
}

ProgressionChoices progressionChoices(const Ctx& c, const ClassRow& r) {
  ProgressionChoices out;
  out.prepared = preparedLimit(c, r);
  out.cantrips = cantripLimit(c, r);
  out.expertise = expertiseLimit(r.key, r.level);
  const Value* row = c.progression(r.key, r.level);
  out.style = featuresText(row);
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

DerivedTable derivedSnapshot(const Value& record) {
  DerivedTable t;
  auto put = [&](const std::string& label, std::string value) {
    if (!t.values.count(label)) t.order.push_back(label);
    t.values[label] = std::move(value);
  };
  Snapshot s = derive(record);
  Ctx c(record, datasets());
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
    if (!(casterContribution(r.key, r.subclass, r.level) > 0 || r.key == "warlock")) continue;
    int m = static_cast<int>(c.mod(c.castingAbilityOf(r)));
    put(classLabel(r.key) + " DC", std::to_string(8 + c.pb() + m));
    put(classLabel(r.key) + " spell attack", sign(c.pb() + m));
  }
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

std::string levelDeltaHTML(const DerivedTable& before, const DerivedTable& after) {
  std::string rows;
  std::vector<std::string> labels = after.order;
  for (auto& l : before.order)
    if (!after.values.count(l)) labels.push_back(l);
  for (auto& l : labels) {
    auto b = before.values.find(l), a = after.values.find(l);
    std::string bv = b == before.values.end() ? "0" : b->second, av = a == after.values.end() ? "0" : a->second;
    if (bv == av) continue;
    rows += "<tr><td>" + esc(l) + "</td><td>" + esc(bv) + "</td><td>" + esc(av) + "</td></tr>";
  }
  if (rows.empty()) return "<p class=\"small\">No derived totals have changed yet.</p>";
  return "<table class=\"delta\"><thead><tr><th>Changed value</th><th>Before</th><th>After</th></tr></thead><tbody>" + rows +
         "</tbody></table>";
}

std::vector<std::string> levelFeatAbilities(std::string_view feat) {
  const Value* o = originByName(feat);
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

void startLevelUp(App& app, const std::string& rowId, int goal) {
  Ctx c(app.store.S, datasets());
  const ClassRow* r = c.find(rowId.empty() ? "primary" : rowId);
  if (!r || r->neutral || c.totalLevel() >= 20 || (goal != 0 && goal <= r->level))
    throw Refusal("Choose a class with room to gain a level (maximum total level 20).");
  if (goal != 0 && goal != r->level + 1) app.store.notify("The assistant handles one level at a time so no choices are skipped.");
  Plan p;
  p.before = app.store.S;
  p.beforeText = stringify(app.store.S);
  p.id = r->id;
  p.key = r->key;
  p.from = r->level;
  p.to = r->level + 1;
  p.oldChoices = progressionChoices(c, *r);
  p.oldStats = derivedSnapshot(app.store.S);
  p.subclass = r->subclass;
  p.platform = &app.platform;
  p.customFeatId = uid(app.platform);
  p.style = std::string(str(c.rule(*r, "style")));
  const Value* choices = c.rule(*r, "choices");
  p.styleCantrips = arrayAt(choices ? member(*choices, "styleCantrips") : nullptr);
  p.spells = arrayAt(c.rule(*r, "spellSelection"));
  for (auto list : {"classSkills", "masteries", "options", "expertise"}) p.ruleArrays[list] = arrayAt(c.rule(*r, list));
  if (const Value* ini = c.get("combat.initiate"); ini && ini->is_object()) {
    p.initiate = ini->get_object();
    p.initiate["cantrips"] = arrayAt(member(*ini, "cantrips"));
  }
  planOf(app) = std::move(p);
  app.render();
  renderPlan(app, *planOf(app));
}

void registerLevelUp(App& app) {
  levelUpStart() = [](App& a, const std::string& rowId, int goal) {
    try {
      startLevelUp(a, rowId, goal);
    } catch (const Refusal& r) {
      a.store.notify(r.message);
    }
  };
  app.dispatch.add({"level-up", Slot::Later,
                    [](const Event& e, App&) {
                      return e.action == "v13-level-up" || e.action == "v13-level-confirm" || e.action == "v13-level-cancel";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v13-level-up") {
                        startLevelUp(a, e.get("id").empty() ? "primary" : e.get("id"));
                      } else if (e.action == "v13-level-confirm") {
                        applyLevelUp(a);
                      } else {
                        planOf(a).reset();
                        a.closeDialog();
                      }
                    },
                    "Could not complete that action."});
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) { return planEdit(a, e); });
  app.inputListeners.insert(app.inputListeners.begin(), [](App& a, const Event& e) {
    if (e.has("custom-level") || e.has("lu-search")) return planEdit(a, e);
    // The plan's controls report their change; their input changes nothing yet.
    return e.has("lu") || e.has("lu-field") || e.has("lu-core-choice") || e.has("lu-feat-skill") || e.has("lu-spell") ||
           e.has("lu-initiate") || e.has("lu-style-spell");
  });
}

}  // namespace hm
