/*
 * Keeps the record's combat bookkeeping: damage and healing, concentration, the per-turn
 * checklist, the named list of switched-on effects and the reset at the end of an encounter. Other
 * areas extend it by registering class effects, turn-start steps, encounter-reset steps and
 * rider-name hooks. These go into function-local lists that startTurn, resetEncounterState and
 * activeEffectNames walk in registration order. startTurn reads class facts through a Ctx before
 * it mutates the record. encounterPreview runs the reset on a copy and compares the effect names
 * before and after.
 */
#include "sheet/rules/combat.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/rules/class_effects.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// Function-local statics are built on first use, so registrations made from other files' static
// initialisers find them ready.
std::vector<RecordStep>& turnSteps() {
  static std::vector<RecordStep> v;
  return v;
}
std::vector<RecordStep>& encounterSteps() {
  static std::vector<RecordStep> v;
  return v;
}
std::vector<ActiveNamesHook>& riderNameHooks() {
  static std::vector<ActiveNamesHook> v;
  return v;
}

// Creates the checklist at round 1 with every box clear when the turn member is missing or not an
// object.
Object& turnOf(Value& record) {
  auto& rules = objectAt(record, "rules");
  Value& t = rules["turn"];
  if (!t.is_object()) t = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
  return t.as_object();
}

std::vector<ClassEffect>& effectTable() {
  static std::vector<ClassEffect> v;
  return v;
}

// An id with no registered effect shows as the id itself.
std::string classEffectName(std::string_view id) {
  for (auto& e : effectTable())
    if (id == e.key) return e.name;
  return std::string(id);
}

// For the starting row, falls back to the record's className, then to the raw key.
std::string rowLabel(const Ctx& c, const ClassRow& r) {
  std::string label = classLabel(r.key);
  if (label.empty() && r.primary) label = c.textAt("className");
  return label.empty() ? r.key : label;
}

// Concentration on a spell that lasts a fight at most.
bool encounterConcentration(std::string_view spell) {
  // Compares letters only, so "Enlarge/Reduce" matches "enlargereduce". Other spells count when
  // their dataset duration mentions 1 minute or 10 rounds; an unknown spell does not count.
  std::string n = lettersLower(spell);
  if (n.empty()) return false;
  if (n == "enlargereduce" || n == "haste") return true;
  const Value* s = spellByName(spell);
  return s && mentionsAny(text(member(*s, "duration")), {"1 minute", "10 rounds"});
}

}  // namespace

// A substring test on lower-cased text, so "encounter" also matches "per encounter".
bool mentionsAny(std::string_view text, std::initializer_list<const char*> words) {
  std::string t = lower(text);
  for (auto w : words)
    if (t.find(lower(w)) != std::string::npos) return true;
  return false;
}

// "Prone; Poisoned,, " gives Prone and Poisoned. The loop also runs when start equals the size, so
// a trailing separator yields an empty, skipped part before the final break.
std::vector<std::string> conditionParts(std::string_view conditions) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= conditions.size()) {
    size_t end = conditions.find_first_of(",;", start);
    std::string_view part = conditions.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.remove_prefix(1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return out;
}

bool impliesIncapacitated(std::string_view conditions) {
  return mentionsAny(conditions, {"incapacitated", "paralyzed", "petrified", "stunned", "unconscious"});
}

// selfConcentration is cleared only when a combat object already exists.
void endConcentration(Value& record) {
  auto& S = record.as_object();
  S["concentration"] = "";
  S["concentrationSource"] = "";
  if (Value* combat = member(record, "combat"); combat && combat->is_object())
    combat->as_object()["selfConcentration"] = false;
}

// Half the damage, rounded down, kept within 10..30: 45 damage gives 22, 9 gives 10 and 100 gives
// 30.
int concentrationDc(double amount) {
  return static_cast<int>(std::min(30.0, std::max(10.0, std::floor(amount / 2))));
}

// Empty unless at least one row's key is a core class. While Bladesong is on, the Intelligence
// modifier (at least 1) is added, so a save of +3 with Intelligence +4 reads +7. War Caster counts
// when it is a selected feat or appears in any row's rules.feats list.
std::string concentrationLine(const Ctx& c, double conSave) {
  bool profiled = false;
  for (auto& r : c.rows()) profiled = profiled || coreClass(r.key) != nullptr;
  if (!profiled) return "";
  double bladesong = 0;
  if (bladesongOn(c)) bladesong = std::max(1.0, c.mod("int"));
  bool warCaster = c.featSelected("War Caster");
  for (auto& r : c.rows()) {
    const Value* feats = r.rules ? member(*r.rules, "feats") : nullptr;
    if (feats && feats->is_array())
      for (const auto& f : feats->get_array()) warCaster = warCaster || (f.is_string() && f.get_string() == "War Caster");
  }
  std::string out = "Concentration save: Constitution " + sign(conSave + bladesong);
  if (bladesong > 0) out += " · includes Bladesong +" + formatNumber(bladesong);
  if (warCaster) out += " · advantage (War Caster)";
  return out + " · DC 10 or half the damage taken, maximum 30.";
}

// Temporary hit points absorb first, and hit points stop at 0: temp 5, hp 20 and 8 damage leave
// temp 0 and hp 17. The save line comes before the 0 HP line, and reaching 0 ends concentration
// after the save was asked for. Zero damage adds neither line.
std::vector<std::string> applyDamage(Value& record, double amount) {
  auto& S = record.as_object();
  std::vector<std::string> lines;
  double temp = std::max(0.0, num(S["temp"]));
  double absorbed = std::min(temp, amount);
  double hp = std::max(0.0, num(S["hp"]) - (amount - absorbed));
  S["temp"] = temp - absorbed;
  S["hp"] = hp;
  bool concentrating = !text(S["concentration"]).empty();
  if (concentrating && amount > 0)
    lines.push_back("Concentration save: CON DC " + std::to_string(concentrationDc(amount)) +
                    ". Resolve and end concentration if failed.");
  if (hp <= 0 && amount > 0) {
    endConcentration(record);
    lines.push_back("At 0 HP: check unconsciousness, death-save failures and massive damage.");
  }
  return lines;
}

// A negative stored hp counts as 0 before healing, and the result is capped at maxHp. Any result
// above 0 clears both death-save tallies.
void applyHealing(Value& record, double amount, double maxHp) {
  auto& S = record.as_object();
  double hp = std::min(maxHp, std::max(0.0, num(S["hp"])) + amount);
  S["hp"] = hp;
  if (hp > 0) {
    S["ds"] = 0;
    S["df"] = 0;
  }
}

// Only these keys are treated as plain switches by activeEffectNames.
const std::vector<SpellBenefit>& spellBenefits() {
  static const std::vector<SpellBenefit> v{{"shieldSpell", "Shield spell, +5 Armour Class"},
                                           {"divineFavor", "Divine Favor"},
                                           {"longstrider", "Longstrider"},
                                           {"magicWeapon", "Magic Weapon"},
                                           {"hasteLethargy", "Haste lethargy"}};
  return v;
}

bool isSpellBenefitKey(std::string_view key) {
  for (auto& b : spellBenefits())
    if (key == b.key) return true;
  return false;
}

// A round that is not a safe integer, or is below 1, restarts at 1 and so becomes 2.
void nextTurn(Value& record) {
  auto& turn = turnOf(record);
  double round = num(turn["round"], 1);
  if (!isSafeInteger(round) || round < 1) round = 1;
  turn["round"] = round + 1;
  for (auto k : {"action", "bonus", "reaction", "slot"}) turn[k] = false;
}

void startTurn(Value& record, double maxHp) {
  // Read what the class rows give before anything changes: the rules view points into the record.
  bool heroicWarrior = false, survivor = false;
  double con = 0;
  {
    Ctx c(record, datasets());
    for (auto& r : c.rows()) {
      heroicWarrior = heroicWarrior || c.sub(r, "fighter", "Champion", 10);
      survivor = survivor || c.sub(r, "fighter", "Champion", 18);
    }
    con = c.mod("con");
  }
  // The order is the new round, then the registered steps, then the Champion features.
  nextTurn(record);
  for (auto& step : turnSteps()) step(record);
  auto& S = record.as_object();
  if (heroicWarrior) S["inspiration"] = true;
  double hp = num(S["hp"]);
  // Survivor heals 5 plus the Constitution modifier, adding nothing when that sum is negative. It
  // applies only when hp is above 0 and at most half of maxHp: maxHp 40, hp 15 and Con +2 give 22.
  if (survivor && hp > 0 && hp <= maxHp / 2) S["hp"] = std::min(maxHp, hp + std::max(0.0, 5 + con));
}

// A later registration with the same key replaces the earlier one and moves to the end of the
// table.
void addClassEffect(ClassEffect effect) {
  auto& v = effectTable();
  v.erase(std::remove_if(v.begin(), v.end(), [&](const ClassEffect& e) { return e.key == effect.key; }), v.end());
  v.push_back(std::move(effect));
}

const std::vector<ClassEffect>& classEffects() { return effectTable(); }

// Steps are appended and never replaced, so a step registered twice runs twice.
void addTurnStartStep(RecordStep step) { turnSteps().push_back(std::move(step)); }
void addEncounterResetStep(RecordStep step) { encounterSteps().push_back(std::move(step)); }
void addActiveRiderNames(ActiveNamesHook hook) { riderNameHooks().push_back(std::move(hook)); }

// The order is rider hooks, concentration, spell benefits, each row's class effects and Wild
// Shape, species features, custom effects, conditional bonus rules, then item extra damage. Exact
// duplicates keep their first place, and empty names are dropped.
std::vector<std::string> activeEffectNames(const Ctx& c) {
  std::vector<std::string> out;
  auto add = [&](std::string n) {
    if (!n.empty() && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(std::move(n));
  };
  {
    std::vector<std::string> riders;
    for (auto& hook : riderNameHooks()) hook(c, riders);
    for (auto& r : riders) add(std::move(r));
  }
  std::string conc = c.textAt("concentration");
  if (!conc.empty()) add("Concentration: " + conc);
  if (const Value* buffs = c.get("combat.buffs"); buffs && buffs->is_object())
    for (const auto& kv : buffs->get_object())
      if (isSpellBenefitKey(kv.key()) && truthy(kv.value())) add("Spell benefit: " + std::string(kv.key()));
  // For a further row, rule reads its own active and wild members; the starting row reads the
  // record's rules.
  for (auto& r : c.rows()) {
    std::string label = rowLabel(c, r);
    if (const Value* a = c.rule(r, "active"); a && a->is_object())
      for (const auto& kv : a->get_object())
        if (truthy(kv.value())) add(label + ": " + classEffectName(kv.key()));
    if (const Value* w = c.rule(r, "wild"); w && truthy(member(*w, "active"))) add(label + " · Wild Shape");
  }
  if (const Value* a = c.get("rules.originState.active"); a && a->is_object())
    for (const auto& kv : a->get_object())
      if (truthy(kv.value())) add("Species feature: " + std::string(kv.key()));
  if (const Value* fx = c.get("effects"); fx && fx->is_array())
    for (const auto& e : fx->get_array())
      if (truthy(member(e, "active"))) {
        std::string n = text(member(e, "name"));
        add(n.empty() ? "Custom feature" : n);
      }
  if (const Value* rules = c.get("combat.effects"); rules && rules->is_array())
    for (const auto& e : rules->get_array())
      if (truthy(member(e, "active"))) {
        std::string n = text(member(e, "name"));
        add(n.empty() ? "Conditional bonus rule" : n);
      }
  if (const Value* inv = c.get("inventory"); inv && inv->is_array())
    for (const auto& item : inv->get_array()) {
      if (!c.itemActive(item)) continue;
      // weaponExtraEnabled defaults to true in the item rules, so extra dice alone are enough
      // unless they are switched off.
      Value r = c.itemRules(item);
      if (!text(member(r, "weaponExtraDice")).empty() && truthy(member(r, "weaponExtraEnabled")))
        add(text(member(item, "name")) + " · additional damage");
    }
  return out;
}

void resetDamagePreviews(Value& record) {
  auto& combat = objectAt(record, "combat");
  if (Value* riders = combat.if_contains("riders"); riders && riders->is_object())
    for (auto& kv : riders->as_object()) kv.value() = false;
  combat["firstHit"] = false;
}

// The pointers point into the record and go stale if members are added to or removed from it.
std::vector<Value*> classRowRules(Value& record) {
  std::vector<Value*> out;
  if (Value* r = member(record, "rules"); r && r->is_object()) out.push_back(r);
  if (Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (auto& row : mc->get_array())
      if (Value* r = member(row, "rules"); r && r->is_object()) out.push_back(r);
  return out;
}

// Every flag in active is set false, whatever effect it names; the keys stay.
void endClassEffects(Value& rowRules) {
  if (Value* active = member(rowRules, "active"); active && active->is_object())
    for (auto& kv : active->as_object()) kv.value() = false;
}

void resetEncounterState(Value& record) {
  if (!record.is_object()) return;
  // Concentration first: it writes members of the record itself, which may move the others.
  if (encounterConcentration(str(member(record, "concentration")))) endConcentration(record);
  resetDamagePreviews(record);
  auto& combat = objectAt(record, "combat");
  for (auto k : {"targetMarked", "targetHexed", "targetGrappled", "sneakEligible", "firstHit", "offhand"}) combat[k] = false;
  // Only these three are switched off, and only when present; Longstrider and Magic Weapon keep
  // their state.
  if (Value* buffs = combat.if_contains("buffs"); buffs && buffs->is_object())
    for (auto k : {"divineFavor", "shieldSpell", "hasteLethargy"})
      if (buffs->as_object().contains(k)) buffs->as_object()[k] = false;
  // Only effects registered with endsWithEncounter end, and only in rows whose active object
  // already lists them.
  for (Value* rules : classRowRules(record))
    if (Value* active = member(*rules, "active"); active && active->is_object())
      for (auto& e : effectTable())
        if (e.endsWithEncounter && active->as_object().contains(e.key)) active->as_object()[e.key] = false;
  // Every conditional bonus rule ends whatever its duration; custom effects end only when their
  // duration text names a short span.
  if (Value* list = combat.if_contains("effects"); list && list->is_array())
    for (auto& e : list->as_array())
      if (e.is_object()) e.as_object()["active"] = false;
  if (Value* fx = member(record, "effects"); fx && fx->is_array())
    for (auto& e : fx->as_array())
      if (e.is_object() && mentionsAny(text(member(e, "duration")), {"1 minute", "encounter", "combat", "10 rounds"}))
        e.as_object()["active"] = false;
  // Bonus sections with an empty or "always" condition stay active.
  if (Value* secs = member(record, "customSections"); secs && secs->is_array())
    for (auto& s : secs->as_array()) {
      if (!s.is_object() || str(member(s, "type")) != "bonus") continue;
      std::string cond(str(member(s, "condition")));
      if (!cond.empty() && cond != "always") s.as_object()["active"] = false;
    }
  // Registered steps run last, after the built-in reset.
  for (auto& step : encounterSteps()) step(record);
}

// The reset runs on a copy. ending lists the names active now but absent afterwards, in their
// current order, and remaining lists what survives.
EncounterPreview encounterPreview(const Value& record) {
  Value after = record;
  resetEncounterState(after);
  std::vector<std::string> now = activeEffectNames(Ctx(record, datasets()));
  EncounterPreview p;
  p.remaining = activeEffectNames(Ctx(after, datasets()));
  for (auto& n : now)
    if (std::find(p.remaining.begin(), p.remaining.end(), n) == p.remaining.end()) p.ending.push_back(n);
  return p;
}

}  // namespace hm
