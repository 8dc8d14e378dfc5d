// Short and long rests: what recovers, and which effects and turn state end.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/rules/rest.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/pools.hpp"

namespace hm {

namespace {

// Enlarge/Reduce and Haste count as short by name; other spells count when their listed duration
// mentions a short span, and unknown spells do not.
bool shortConcentration(std::string_view spell) {
  if (spell.empty()) return false;
  std::string n = lower(spell);
  if (n == "enlarge/reduce" || n == "haste") return true;
  const Value* s = spellByName(spell);
  return s && mentionsAny(text(member(*s, "duration")), {"1 minute", "10 minutes", "1 hour", "10 rounds"});
}

}  // namespace

void applyRestState(Value& record, bool longRest) {
  if (!record.is_object()) return;
  auto& S = record.as_object();
  // Later steps index into combat and rules, so both are made objects first.
  if (!S["combat"].is_object()) S["combat"] = Object{};
  if (!S["rules"].is_object()) S["rules"] = Object{};
  auto& rules = S["rules"].as_object();
  // 1. Riders and the turn.
  resetDamagePreviews(record);
  auto& turn = objectAt(S["rules"], "turn");
  // Turn flags clear on either rest; only a long rest also resets the round.
  for (auto k : {"action", "bonus", "reaction", "slot"}) turn[k] = false;
  // 2-3. Pools, as they stand before anything else changes.
  double cooldown = 0;
  // The intervention cooldown is read now, before anything changes, because the long rest below
  // lowers it.
  if (const Value* cd = member(S["rules"], "cooldowns")) cooldown = num(member(*cd, "intervention"));
  std::vector<Pool> pools;
  {
    // Pools are computed from the record before any recovery in this function.
    Ctx c(record, datasets());
    pools = recoveryPools(c);
  }
  auto& used = objectAt(record, "used");
  for (auto& p : pools) {
    // Manual pools keep their count, and pools with no used entry have nothing to recover.
    if (p.recovery == "manual") continue;
    auto it = used.find(p.key);
    if (it == used.end()) continue;
    double spent = std::max(0.0, num(it->value()));
    // A long rest or a short-recovery pool resets to 0; otherwise shortAmount is given back. Spent
    // 3 with shortAmount 2 leaves 1.
    it->value() = longRest || p.recovery == "short" ? 0.0 : std::max(0.0, spent - p.shortAmount);
  }
  // 4. The doubled lantern light.
  if (S.contains("travel") && S["travel"].is_object()) S["travel"].as_object()["lanternDoubled"] = false;
  // 5. Concentration on a short spell.
  if (shortConcentration(str(member(record, "concentration")))) endConcentration(record);
  // 6. Effects of a minute, an hour or a fight.
  auto deactivateShort = [&](Value* list, bool rulesList) {
    if (!list || !list->is_array()) return;
    for (auto& e : list->get_array()) {
      if (!e.is_object()) continue;
      // Combat effects keep their span in notes; record effects use duration and fall back to
      // notes when it is empty.
      std::string d = text(member(e, rulesList ? "notes" : "duration"));
      if (!rulesList && d.empty()) d = text(member(e, "notes"));
      if (mentionsAny(d, {"1 minute", "10 minutes", "1 hour", "10 rounds", "encounter", "combat"}))
        e.as_object()["active"] = false;
    }
  };
  deactivateShort(member(record, "effects"), false);
  deactivateShort(member(S["combat"], "effects"), true);
  // 7. Class effects that last a fight.
  for (Value* r : classRowRules(record)) {
    auto& active = objectAt(*r, "active");
    for (auto& e : classEffects())
      if (e.endsWithRest && active.contains(e.key)) active[e.key] = false;
  }
  // 8. Short spell benefits.
  auto& buffs = objectAt(S["combat"], "buffs");
  for (auto k : {"divineFavor", "shieldSpell", "hasteLethargy", "longstrider"}) buffs[k] = false;
  // 9. Gunslinger turn and weapon state.
  if (rules.contains("guns") && rules["guns"].is_object()) {
    auto& g = rules["guns"].as_object();
    g["turnUsed"] = Object{};
    g["extraBonusUsed"] = false;
    g["highCaliber"] = false;
    g["finger"] = false;
    g["timers"] = Object{};
    if (g.contains("weapons") && g["weapons"].is_object())
      for (auto& kv : g["weapons"].as_object()) {
        if (!kv.value().is_object()) continue;
        auto& w = kv.value().as_object();
        // Only fields a weapon already has are reset.
        if (w.contains("charge")) w["charge"] = "";
        if (w.contains("mounted")) w["mounted"] = false;
        if (w.contains("overheat")) w["overheat"] = 0;
        eraseStable(w, "lastDamage");
      }
  }
  // 10. Checklists and counters that reset with this rest.
  if (Value* secs = member(record, "customSections"); secs && secs->is_array())
    for (auto& s : secs->get_array()) {
      if (!s.is_object()) continue;
      // Recovery defaults to "long": a short rest resets only "short" sections, a long rest resets
      // both, and "manual" never resets.
      std::string rec(str(member(s, "recovery"), "long"));
      if (rec == "manual" || (!longRest && rec != "short")) continue;
      auto& o = s.as_object();
      std::string type(str(member(s, "type")));
      if (type == "checklist" && o.contains("items") && o["items"].is_array())
        for (auto& it : o["items"].as_array())
          if (it.is_object()) it.as_object()["done"] = false;
      if (type == "counter") o["value"] = 0;
    }
  if (longRest) {
    // 11. Everything a night's rest restores.
    for (auto& kv : used)
      if (kv.key().starts_with("spell:") || kv.key().starts_with("companion-repair:")) kv.value() = 0;
    S["temp"] = 0;
    endConcentration(record);
    for (auto k : {"divineFavor", "magicWeapon", "shieldSpell", "longstrider", "hasteLethargy"}) buffs[k] = false;
    if (Value* rl = member(S["combat"], "effects"); rl && rl->is_array())
      for (auto& e : rl->get_array()) {
        if (!e.is_object() || !truthy(member(e, "active"))) continue;
        if (!str(member(e, "concentration")).empty() ||
            mentionsAny(text(member(e, "notes")), {"1 minute", "encounter", "combat", "Until long rest"}))
          e.as_object()["active"] = false;
      }
    if (Value* fx = member(record, "effects"); fx && fx->is_array())
      for (auto& e : fx->get_array())
        if (e.is_object() && text(member(e, "duration")) == "Until long rest") e.as_object()["active"] = false;
    for (Value* r : classRowRules(record)) {
      // The whole active map is replaced, so effects without endsWithRest end too.
      r->as_object()["active"] = Object{};
      if (Value* w = member(*r, "wild"); w && w->is_object()) w->as_object()["active"] = false;
    }
    rules["slotExtras"] = Object{};
    rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
    // Each long rest lowers the cooldown by one; while it stays above zero the intervention pool
    // is held at 1 used. Cooldown 2 becomes 1 with the pool used; cooldown 1 becomes 0 and the
    // pool is left as the recovery step set it.
    if (cooldown > 0) {
      objectAt(S["rules"], "cooldowns")["intervention"] = cooldown - 1;
      if (cooldown > 1) used[corePoolKey("cleric", "intervention")] = 1;
    }
    S["exhaustion"] = std::max(0.0, num(S["exhaustion"]) - 1);
    for (auto& kv : used)
      if (kv.key().starts_with("hitdie:")) kv.value() = 0;
    // A fresh Ctx reads the record as changed so far; hit dice return to the total level.
    Ctx c(record, datasets());
    S["hd"] = c.totalLevel();
    S["ds"] = 0;
    S["df"] = 0;
    if (str(member(S["rules"], "species")) == "Human") S["inspiration"] = true;
    // originState must exist before the next line indexes it as an object.
    objectAt(S["rules"], "originState");
    objectAt(S["rules"].as_object()["originState"], "active").clear();
    // Hit points are derived last, so derive sees the fully rested record.
    S["hp"] = derive(record).stat("hp");
  } else {
    // 12. Rangers of level 10 shake off exhaustion on a short rest too.
    Ctx c(record, datasets());
    // The exhaustion drop here applies only on a short rest; a long rest already lowered it.
    if (c.levelIn("ranger") >= 10) S["exhaustion"] = std::max(0.0, num(S["exhaustion"]) - 1);
  }
}

}  // namespace hm
