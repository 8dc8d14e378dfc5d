/*
 * Reads a record through Ctx, a snapshot built at construction. It holds the class rows (the
 * starting row first, then each further row), the selected feats, the species name, the worn
 * armour and shield, and the final ability scores. Queries answer from those caches or by walking
 * dotted paths into the record. rule and automated decide, per row, whether class-local rules come
 * from the row or from the shared rules and whether a core class is automated. Ctx keeps a
 * reference to the record and pointers into it (row rules, worn items), so the record must not
 * change while a Ctx is in use. The file also holds the armour table, the class-local rule keys,
 * item rule defaults and the cached table of score-setting items.
 */
#include "sheet/rules/context.hpp"
#include "sheet/rules/work_count.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <regex>

#include "sheet/content/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/combat.hpp"

namespace hm {

// Rule keys that each class row keeps in its own rules object; every other rules member is shared
// by all rows.
const std::vector<std::string>& classLocalRuleKeys() {
  static const std::vector<std::string> v{"order",   "strike", "style",      "style2",    "masteries",
                                          "options", "classSkills", "expertise", "active", "choices",
                                          "spellSelection", "wild", "showAllFeatures", "subclassNotes",
                                          "automatic", "manualClass"};
  return v;
}

bool isClassLocalRuleKey(std::string_view key) {
  for (auto& k : classLocalRuleKeys())
    if (k == key) return true;
  return false;
}

// When such an item is worn, its mode and base replace the record's armour class mode and base.
// "none" is never treated as worn armour.
const std::vector<ArmourDef>& armourTable() {
  static const std::vector<ArmourDef> v{
      {"none", "No armour", "unarmoured", 10, 0, false},   {"padded", "Padded armour", "light", 11, 0, true},
      {"leather", "Leather armour", "light", 11, 0, false}, {"studded", "Studded leather", "light", 12, 0, false},
      {"hide", "Hide armour", "medium", 12, 0, false},      {"chainshirt", "Chain shirt", "medium", 13, 0, false},
      {"scale", "Scale mail", "medium", 14, 0, true},       {"breastplate", "Breastplate", "medium", 14, 0, false},
      {"halfplate", "Half plate", "medium", 15, 0, true},   {"ringmail", "Ring mail", "heavy", 14, 0, true},
      {"chainmail", "Chain mail", "heavy", 16, 13, true},   {"splint", "Splint armour", "heavy", 17, 15, true},
      {"plate", "Plate armour", "heavy", 18, 15, true}};
  return v;
}

const ArmourDef* armour(std::string_view key) {
  for (auto& a : armourTable())
    if (key == a.key) return &a;
  return nullptr;
}

// Keeps ASCII letters only, lower-cased: "Enlarge/Reduce" gives "enlargereduce".
std::string lettersLower(std::string_view s) {
  std::string o;
  for (unsigned char c : s)
    if (std::isalpha(c)) o += static_cast<char>(std::tolower(c));
  return o;
}

namespace {

// Floored and clamped to 1..20: 0 reads as 1, and 25 as 20.
int wholeLevel(const Value* v, int fallback) {
  double n = num(v, fallback);
  return static_cast<int>(clampNumber(std::floor(n), 1, 20));
}

}  // namespace

// One shared counter; each Ctx construction adds to its contexts count.
RulesWork& rulesWork() {
  static RulesWork work;
  return work;
}

// Rows are built first and feats before the scores, because buildScores looks rows up by id or key
// and checks feat selection. The species comes from rules.species, else from the top-level
// species.
Ctx::Ctx(const Value& record, const Datasets& content) : R(record), D(content) {
  ++rulesWork().contexts;
  buildRows();
  feats_ = selectedFeats(R);
  speciesName_ = std::string(str(get("rules.species")));
  if (speciesName_.empty()) speciesName_ = std::string(str(get("species")));
  buildWorn();
  buildScores();
}

// Walks a dotted path: objects by member name, arrays by a decimal index of at most nine digits.
// So "multiclass.0.level" reads the first further row's level. A non-numeric index, an index past
// the end or a scalar in the middle gives nullptr.
const Value* Ctx::get(std::string_view path) const {
  const Value* cur = &R;
  while (cur) {
    size_t dot = path.find('.');
    std::string_view part = path.substr(0, dot);
    if (cur->is_object()) {
      cur = cur->get_object().if_contains(part);
    } else if (cur->is_array()) {
      size_t i = 0;
      bool digits = !part.empty();
      for (char c : part) digits = digits && std::isdigit(static_cast<unsigned char>(c));
      if (!digits || part.size() > 9) return nullptr;
      i = std::stoul(std::string(part));
      const auto& a = cur->get_array();
      cur = i < a.size() ? &a[i] : nullptr;
    } else {
      return nullptr;
    }
    if (dot == std::string_view::npos) return cur;
    path.remove_prefix(dot + 1);
  }
  return nullptr;
}

double Ctx::numAt(std::string_view path, double fallback) const { return num(get(path), fallback); }
std::string Ctx::textAt(std::string_view path) const { return text(get(path)); }

// total_ is the record's level. Non-object entries in multiclass are skipped, and a row without a
// key gets "custom". The starting row takes the whole level when there are no further rows.
// Otherwise it takes primaryLevel when that is at least 1, else the total minus the others,
// clamped to 1..20: level 8 with rows of 3 and 2 gives 3.
void Ctx::buildRows() {
  total_ = wholeLevel(get("level"), 1);
  const Value* rules = get("rules");
  const Value* mc = get("multiclass");
  std::vector<ClassRow> further;
  if (mc && mc->is_array()) {
    for (const auto& r : mc->get_array()) {
      if (!r.is_object()) continue;
      ClassRow row;
      row.id = std::string(str(member(r, "id")));
      row.key = std::string(str(member(r, "key"), "custom"));
      row.level = wholeLevel(member(r, "level"), 1);
      row.subclass = std::string(str(member(r, "subclass")));
      row.castingAbility = std::string(str(member(r, "castingAbility")));
      const Value* rr = member(r, "rules");
      row.rules = rr && rr->is_object() ? rr : nullptr;
      further.push_back(std::move(row));
    }
  }
  ClassRow p;
  p.id = "primary";
  p.primary = true;
  p.key = std::string(str(get("classKey"), "custom"));
  // The "custom" default covers a missing key; this line also covers an empty one.
  if (p.key.empty()) p.key = "custom";
  p.subclass = std::string(str(get("subclass")));
  p.castingAbility = std::string(str(get("castingAbility")));
  // row.rules points into the record, and is null when rules is absent or not an object.
  p.rules = rules && rules->is_object() ? rules : nullptr;
  if (further.empty()) {
    p.level = total_;
  } else {
    int others = 0;
    for (auto& r : further) others += r.level;
    double pl = num(get("primaryLevel"));
    int main = pl >= 1 ? static_cast<int>(std::floor(pl)) : total_ - others;
    p.level = std::clamp(main, 1, 20);
  }
  rows_.clear();
  rows_.push_back(std::move(p));
  for (auto& r : further) rows_.push_back(std::move(r));
}

// A row for features that belong to no class: it has the total level and the starting row's
// casting ability, and rule gives it no class-local keys.
ClassRow Ctx::neutral() const {
  ClassRow n;
  n.id = "neutral";
  n.key = "custom";
  n.level = total_;
  n.castingAbility = primary().castingAbility;
  n.neutral = true;
  return n;
}

// Based on the total level: levels 1–4 give 2, 5–8 give 3 and 17–20 give 6.
int Ctx::pb() const { return 2 + (total_ - 1) / 4; }

// A further row's class-local keys come only from its own rules, with no fallback to the shared
// ones. Every other key, and every key of the starting row, comes from the record's rules.
const Value* Ctx::rule(const ClassRow& row, std::string_view key) const {
  if (row.neutral && isClassLocalRuleKey(key)) return nullptr;
  if (!row.primary && isClassLocalRuleKey(key)) return row.rules ? member(*row.rules, key) : nullptr;
  const Value* rules = get("rules");
  return rules ? member(*rules, key) : nullptr;
}

// Only core classes can be automated. automatic counts as on when absent, and a truthy manualClass
// switches automation off.
bool Ctx::automated(const ClassRow& row) const {
  if (row.neutral || !coreClass(row.key)) return false;
  const Value* a = rule(row, "automatic");
  const Value* m = rule(row, "manualClass");
  return (a ? truthy(a) : true) && !truthy(m);
}

// Requires automation, so a manual or non-core row never matches; sub adds an exact subclass match
// on top.
bool Ctx::at(const ClassRow& row, std::string_view key, int level) const {
  return row.key == key && row.level >= level && automated(row);
}

bool Ctx::sub(const ClassRow& row, std::string_view key, std::string_view subclass, int level) const {
  return at(row, key, level) && row.subclass == subclass;
}

bool Ctx::anyAt(std::string_view key, int level) const {
  for (auto& r : rows_)
    if (at(r, key, level)) return true;
  return false;
}

bool Ctx::anySub(std::string_view key, std::string_view subclass, int level) const {
  for (auto& r : rows_)
    if (sub(r, key, subclass, level)) return true;
  return false;
}

// The level of the first row with that key, or 0 when no row has it.
int Ctx::levelIn(std::string_view key) const {
  for (auto& r : rows_)
    if (r.key == key) return r.level;
  return 0;
}

// The starting row answers to "primary" and to its key; the first match in row order wins.
const ClassRow* Ctx::find(std::string_view idOrKey) const {
  for (auto& r : rows_)
    if (r.id == idOrKey || r.key == idOrKey) return &r;
  return nullptr;
}

// A switch counts only for an automated row.
bool Ctx::ruleActive(const ClassRow& row, std::string_view id) const {
  if (!automated(row)) return false;
  const Value* a = rule(row, "active");
  return a && truthy(member(*a, id));
}

// The row of the class's progression table whose level equals the argument; nullptr when the
// class, its table or that level is missing.
const Value* Ctx::progression(std::string_view key, int level) const {
  const Value* classes = member(D.CORE2024, "classes");
  const Value* cls = classes ? member(*classes, key) : nullptr;
  const Value* table = cls ? member(*cls, "table") : nullptr;
  if (!table || !table->is_array()) return nullptr;
  for (const auto& r : table->get_array())
    if (num(member(r, "level")) == level) return &r;
  return nullptr;
}

// Falls back to the core class's casting ability, then to "cha".
std::string Ctx::castingAbilityOf(const ClassRow& row) const {
  if (isAbilityKey(row.castingAbility)) return row.castingAbility;
  if (const CoreClass* c = coreClass(row.key)) return c->cast;
  return "cha";
}

bool Ctx::featSelected(std::string_view name) const {
  return std::find(feats_.begin(), feats_.end(), name) != feats_.end();
}

bool Ctx::originIs(std::string_view species) const { return str(get("rules.species")) == species; }
std::string Ctx::speciesName() const { return speciesName_; }

// Names listed in combat.disabled; a missing list disables nothing.
bool Ctx::styleDisabled(std::string_view name) const {
  const Value* d = get("combat.disabled");
  if (!d || !d->is_array()) return false;
  for (const auto& v : d->get_array())
    if (v.is_string() && v.get_string() == name) return true;
  return false;
}

// A style counts when it is selected as a feat, chosen as style by an automated row, or chosen as
// style2 by a Champion of level 7 or more.
bool Ctx::styleGranted(std::string_view name) const {
  if (name.empty()) return false;
  if (featSelected(name)) return true;
  for (auto& r : rows_) {
    if (!automated(r)) continue;
    if (str(rule(r, "style")) == name) return true;
    if (sub(r, "fighter", "Champion", 7) && str(rule(r, "style2")) == name) return true;
  }
  return false;
}

// ---- equipment ----

Value Ctx::itemRules(const Value& item) const { return itemRulesOf(item); }

// Starts from the defaults and copies every member of the item's mechanics over them, including
// members the defaults do not name.
Value itemRulesOf(const Value& item) {
  Object r{{"enabled", false},    {"activation", "equipped"}, {"requiresAttunement", false}, {"armour", ""},
           {"weaponId", ""},      {"magic", 0},               {"bonuses", Object{}},         {"weaponKey", ""},
           {"weaponDamage", ""},  {"weaponHands", "default"}, {"weaponExtraDice", ""},       {"weaponExtraType", ""},
           {"weaponExtraEnabled", true}, {"bladeSpirit", false}};
  if (const Value* m = member(item, "mechanics"); m && m->is_object())
    for (const auto& kv : m->get_object()) r[kv.key()] = kv.value();
  return r;
}

namespace {
// A missing quantity counts as 0, so an item without qty is not worn.
bool isWorn(const Value& item) {
  return truthy(member(item, "carried")) && num(member(item, "qty"), 0) > 0 && truthy(member(item, "equipped"));
}
}  // namespace

// Starts from the record's own armour class settings, then takes the first worn, enabled armour
// item and the first shield item in inventory order. A worn armour item replaces the mode and base
// and clears the chosen preset. A worn shield item turns the shield on, but without one the
// record's own flag stands.
void Ctx::buildWorn() {
  worn_.mode = std::string(str(get("acMode"), "unarmoured"));
  worn_.base = numAt("acBase", 10);
  worn_.shield = truthy(get("shield"));
  worn_.preset = std::string(str(get("rules.choices.armour")));
  const Value* inv = get("inventory");
  if (!inv || !inv->is_array()) return;
  for (const auto& it : inv->get_array()) {
    const Value* m = member(it, "mechanics");
    if (!m || !m->is_object() || !truthy(member(*m, "enabled")) || !isWorn(it)) continue;
    std::string key(str(member(*m, "armour")));
    if (key == "shield") {
      if (!worn_.shieldItem) worn_.shieldItem = &it;
    } else if (const ArmourDef* a = armour(key); a && key != "none") {
      if (!worn_.armourItem) {
        worn_.armourItem = &it;
        worn_.armourDef = a;
      }
    }
  }
  if (worn_.armourItem) {
    worn_.mode = worn_.armourDef->mode;
    worn_.base = worn_.armourDef->base;
    worn_.preset.clear();
  }
  if (worn_.shieldItem) worn_.shield = true;
}

// Armour and shield items count only when they are the one buildWorn picked, so a second worn suit
// stays inactive. Other items follow their activation: attuned, carried, or equipped by default.
// Required attunement is checked before either.
bool Ctx::itemActive(const Value& item) const {
  const Value* m = member(item, "mechanics");
  if (!m || !m->is_object() || !truthy(member(*m, "enabled"))) return false;
  if (!truthy(member(item, "carried")) || num(member(item, "qty"), 0) <= 0) return false;
  if (truthy(member(*m, "requiresAttunement")) && !truthy(member(item, "attuned"))) return false;
  std::string arm(str(member(*m, "armour")));
  if (!arm.empty() && arm != "none") return &item == worn_.armourItem || &item == worn_.shieldItem;
  std::string act(str(member(*m, "activation"), "equipped"));
  if (act == "attuned") return truthy(member(item, "attuned"));
  if (act == "carried") return true;
  return truthy(member(item, "equipped"));
}

// An empty id or a missing inventory finds nothing.
const Value* Ctx::itemById(std::string_view id) const {
  const Value* inv = get("inventory");
  if (!inv || !inv->is_array() || id.empty()) return nullptr;
  for (const auto& it : inv->get_array())
    if (str(member(it, "id")) == id) return &it;
  return nullptr;
}

// Each automated row adds a source when its class grants the kind, with starting and multiclass
// training looked up separately. Some orders and subclasses add grants of their own, and several
// rows can each add one.
std::vector<std::string> Ctx::trainingSources(std::string_view kind) const {
  std::vector<std::string> out;
  for (auto& r : rows_) {
    if (!automated(r)) continue;
    auto& kinds = classTrainingKinds(r.key, r.primary);
    if (std::find(kinds.begin(), kinds.end(), kind) != kinds.end())
      out.push_back(classLabel(r.key) + (r.primary ? " · starting training" : " · multiclass training"));
    std::string order(str(rule(r, "order")));
    if (r.key == "cleric" && order == "Protector" && (kind == "martial" || kind == "heavy"))
      out.push_back("Cleric · Protector");
    if (r.key == "druid" && order == "Warden" && (kind == "martial" || kind == "medium"))
      out.push_back("Druid · Warden");
    if (sub(r, "gunslinger", "Gun Tank", 3) && (kind == "medium" || kind == "heavy"))
      out.push_back("Gun Tank · Heavy Gunner");
    if (r.key == "gunslinger" && r.subclass == "Musketeer" && kind == "martial")
      out.push_back("Musketeer · Infantry Training");
    if (sub(r, "artificer", "Battle Smith", 3) && kind == "martial") out.push_back("Battle Smith · Battle Ready");
  }
  return out;
}

// An explicit training flag wins. The separate shieldTrained flag is read only when training is
// not an object; otherwise any class source counts.
bool Ctx::trained(std::string_view kind) const {
  const Value* t = get("training");
  if (t && truthy(member(*t, kind))) return true;
  // Older records keep shield training as a flag of its own.
  if (kind == "shields" && truthy(get("shieldTrained")) && !(t && t->is_object())) return true;
  return !trainingSources(kind).empty();
}

// Empty when no shield is worn or shields are trained; the table's legacy rule picks the other
// wording.
std::string Ctx::shieldWarning() const {
  if (!worn_.shield || trained("shields")) return "";
  if (truthy(get("tableRules.legacyShield")))
    return "Untrained shield · campaign legacy rule: +2 AC; disadvantage on Strength and Dexterity D20 Tests; you "
           "cannot cast spells.";
  return "Untrained shield · 2024: no shield AC benefit until you have shield training.";
}

// Only the three armour modes are checked, so unarmoured or any other mode gives "".
std::string Ctx::armourWarning() const {
  const std::string& kind = worn_.mode;
  if ((kind == "light" || kind == "medium" || kind == "heavy") && !trained(kind))
    return "Untrained " + kind + " armour: disadvantage on Strength and Dexterity D20 Tests; you cannot cast spells.";
  return "";
}

bool Ctx::hasCondition(std::string_view name) const {
  std::string n = lettersLower(name);
  // Paralyzed, Petrified, Stunned and Unconscious each include Incapacitated.
  if (n == "incapacitated") return impliesIncapacitated(textAt("conditions"));
  // Compares letters only: with conditions "Prone, Poisoned", a query for "poisoned" is true. An
  // empty name is false.
  std::string all = lettersLower(textAt("conditions"));
  return !n.empty() && all.find(n) != std::string::npos;
}

// True only when concentration is marked as the character's own and its letters match the name's.
bool Ctx::selfSpell(std::string_view name) const {
  return truthy(get("combat.selfConcentration")) && !lettersLower(name).empty() &&
         lettersLower(textAt("concentration")) == lettersLower(name);
}

// ---- ability scores ----

const std::map<std::string, std::pair<std::string, double>>& scoreItems(const Datasets& d) {
  // The table is cached per Datasets object and rebuilt when a different one is passed in.
  static std::map<std::string, std::pair<std::string, double>> items;
  static const Datasets* built = nullptr;
  if (built == &d) return items;
  items.clear();
  built = &d;
  static const std::regex re("^Your (Strength|Dexterity|Constitution|Intelligence|Wisdom|Charisma) is (\\d+) while you wear");
  const Value* pages = member(d.CORE2024, "pages");
  // The first, second and fourth entries of an item's p give a page and a start and end offset
  // into that page's text, and only the first 80 characters of that span are searched. "Your
  // Strength is 19 while you wear" would map the item's n to str and 19.
  for (const auto& it : d.HM_ITEMS_SRD) {
    const Value* p = member(it, "p");
    if (!p || !p->is_array() || p->get_array().size() < 4 || !pages || !pages->is_array()) continue;
    int page = static_cast<int>(num(p->get_array()[0]));
    auto start = static_cast<size_t>(num(p->get_array()[1]));
    auto end = static_cast<size_t>(num(p->get_array()[3]));
    for (const auto& pg : pages->get_array()) {
      if (num(member(pg, "page")) != page) continue;
      std::string t = text(member(pg, "text"));
      // Only the first page with the item's number is examined; offsets outside its text end the
      // search for that item.
      if (start > t.size() || end > t.size() || end < start) break;
      std::string body = t.substr(start, std::min<size_t>(end - start, 80));
      std::smatch m;
      if (std::regex_search(body, m, re)) {
        std::string ab = m[1].str().substr(0, 3);
        for (auto& c : ab) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        items[text(member(it, "n"))] = {ab, std::stod(m[2].str())};
      }
      break;
    }
  }
  return items;
}

// A missing abilities object or member counts as 0.
double Ctx::enteredScore(std::string_view a) const {
  const Value* abil = get("abilities");
  return num(abil ? member(*abil, a) : nullptr, 0);
}

// True when background increases are stored as an object of their own.
bool Ctx::separateBackground() const {
  const Value* b = get("rules.backgroundIncreases");
  return b && b->is_object();
}

std::optional<std::pair<double, std::string>> Ctx::itemScore(std::string_view a) const {
  auto it = itemScores_.find(std::string(a));
  if (it == itemScores_.end()) return std::nullopt;
  return it->second;
}

void Ctx::buildScores() {
  // Items that set a score count while carried, equipped and attuned.
  if (const Value* inv = get("inventory"); inv && inv->is_array()) {
    auto& table = scoreItems(D);
    for (const auto& it : inv->get_array()) {
      // Here a missing quantity counts as 1.
      if (!truthy(member(it, "attuned")) || !truthy(member(it, "equipped")) || !truthy(member(it, "carried"))) continue;
      if (num(member(it, "qty"), 1) <= 0) continue;
      // The category is tried before the name, and the first hit is used.
      for (auto key : {text(member(it, "cat")), text(member(it, "name"))}) {
        auto f = table.find(key);
        if (f == table.end()) continue;
        auto& best = itemScores_[f->second.first];
        // For each ability the highest set score wins, together with the name of the item that
        // sets it.
        if (f->second.second > best.first) best = {f->second.second, text(member(it, "name"))};
        break;
      }
    }
  }
  // Advancement records: the increase counts while the class row still holds the level it reached
  // and, when it came with a feat, while that feat is selected.
  if (const Value* log = get("advancementLog"); log && log->is_array()) {
    for (const auto& rec : log->get_array()) {
      const Value* asi = member(rec, "asi");
      if (!asi || !asi->is_object()) continue;
      std::string classId(str(member(rec, "classId")));
      std::string classKey(str(member(rec, "classKey")));
      int to = static_cast<int>(num(member(rec, "to")));
      // Any cap other than exactly 30 is treated as 20.
      int cap = num(member(rec, "cap"), 20) == 30 ? 30 : 20;
      std::string feat(str(member(rec, "feat")));
      // classId picks the row; classKey is the fallback when the id is empty or no longer found.
      const ClassRow* row = find(classId.empty() ? classKey : classId);
      if (!row && !classKey.empty()) row = find(classKey);
      std::string reason;
      // When the row is gone or now below the level reached, the increase is still listed, with a
      // reason, but no longer counts.
      if (!row || row->level < to) reason = "Granted by a class level no longer held";
      else if (!feat.empty() && !featSelected(feat)) reason = "Feat not selected";
      for (auto a : ABILITIES) {
        double v = num(member(*asi, a));
        if (v <= 0) continue;
        std::string label = classLabel(classKey);
        // One score row for each ability with a positive increase.
        scoreRows_.push_back({"level:" + std::string(str(member(rec, "id"))) + ":" + a,
                              (feat.empty() ? "Ability Score Improvement" : feat) + " · " +
                                  (label.empty() ? "level" : label) + " " + std::to_string(to),
                              "level", a, v, cap, reason});
      }
    }
  }
  if (const Value* fb = get("combat.featBonuses"); fb && fb->is_object()) {
    for (const auto& kv : fb->get_object()) {
      if (!kv.value().is_object()) continue;
      std::string feat(kv.key());
      // Feats named "Boon of ..." may raise scores to 30, others to 20. Any non-zero value,
      // negative ones included, becomes a row.
      bool epic = feat.rfind("Boon of ", 0) == 0;
      for (auto a : ABILITIES) {
        double v = num(member(kv.value(), a));
        if (v == 0) continue;
        scoreRows_.push_back({"feat:" + feat + ":" + a, feat, "feat", a, v, epic ? 30 : 20,
                              featSelected(feat) ? "" : "Feat not selected"});
      }
    }
  }
  if (const Value* bi = get("rules.backgroundIncreases"); bi && bi->is_object()) {
    std::string bg = textAt("background");
    for (auto a : ABILITIES) {
      double v = num(member(*bi, a));
      if (v == 0) continue;
      scoreRows_.push_back({std::string("background:") + a, bg.empty() ? "Background increase" : "Background · " + bg,
                            "background", a, v, 20, ""});
    }
  }
  // The capstones of two classes raise two scores each, to at most 25.
  for (auto& r : rows_) {
    const char* pair[2] = {nullptr, nullptr};
    const char* label = nullptr;
    if (at(r, "barbarian", 20)) pair[0] = "str", pair[1] = "con", label = "Barbarian · Primal Champion";
    if (at(r, "monk", 20)) pair[0] = "dex", pair[1] = "wis", label = "Monk · Body and Mind";
    if (!label) continue;
    for (auto a : pair) scoreRows_.push_back({r.key + ":capstone:" + a, label, "class", a, 4, 25, ""});
  }
  // Rows with a reason are left out. Ordinary increases stop at 20 but never lower a base already
  // above it, epic ones add on top up to 30, and the capstone adds up to 25 without lowering. Base
  // 16 with +4 ordinary, +1 epic and the +4 capstone gives 20, then 21, then 25. An item's set
  // score applies only if it is higher.
  for (auto a : ABILITIES) {
    double base = enteredScore(a), ordinary = 0, epic = 0, capstone = 0;
    for (auto& r : scoreRows_) {
      if (r.ability != a || !r.reason.empty()) continue;
      (r.cap == 30 ? epic : r.cap == 25 ? capstone : ordinary) += r.value;
    }
    double s = std::min(30.0, std::max(base, std::min(20.0, base + ordinary)) + epic);
    if (capstone) s = std::max(s, std::min(25.0, s + capstone));
    if (auto item = itemScore(a)) s = std::max(s, item->first);
    scores_[a] = s;
  }
}

// An unknown ability scores 0.
double Ctx::score(std::string_view a) const {
  auto it = scores_.find(std::string(a));
  return it == scores_.end() ? 0 : it->second;
}

// Rounds down: 15 gives +2, and 9 gives -1.
double Ctx::mod(std::string_view a) const { return std::floor((score(a) - 10) / 2); }

// The exhaustion level, floored and clamped to 0..6, times 2: level 3 gives 6.
double Ctx::penalty() const { return 2 * clampNumber(std::floor(numAt("exhaustion")), 0, 6); }

}  // namespace hm
