/*
 * Carries out the Gunslinger's actions against the character record. Each public function finds
 * the Gunslinger class row through where(), reads the current state from the whole character, and
 * runs every check before calling ch.begin(). Only after that does it write into ch.record. Gun
 * state lives in rules.guns.weapons under the gun id. Turn use is tracked in rules.turn for the
 * bonus, action and reaction, and in rules.guns.turnUsed for per-turn Gunslinger limits. Spent
 * uses go in record.used under each pool's key. Results return as a GsOutcome, built by
 * committed() whenever something was written.
 */
#include "sheet/rules/features/gunslinger_actions.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/pools.hpp"

namespace hm {

namespace {

// Shared refusal text for any pool, Risk Dice included, with fewer uses left than the action
// costs.
const char* kNotEnough = "Not enough uses remaining.";

// The member as a std::string, through str(member(...)), so a missing member yields whatever str
// gives for null.
std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }

// The Gunslinger row of the whole character and its level.
struct Where {
  // The whole character, c.R, from which every check reads; writes go to GsChange::record instead.
  const Value& whole;
  const Ctx& c;
  const ClassRow* row;
  // Zero when the character has no Gunslinger row; every public caller returns an empty outcome in
  // that case before using the level.
  int level;
};
// gsRow may return null, so row and level are always read together here rather than separately by
// each caller.
Where where(const Ctx& c) {
  const ClassRow* row = gsRow(c);
  return {c.R, c, row, row ? row->level : 0};
}

// Writes go to the record the event runs in: the Gunslinger state, the turn and spent uses are shared.
Object& guns(Value& record) {
  // A missing or non-object rules member is replaced by an empty object, so any scalar stored
  // there is discarded.
  Value& r = record.as_object()["rules"];
  if (!r.is_object()) r = Object{};
  return objectAt(r, "guns");
}
// Returns o[key] as an object, replacing a missing or non-object value with an empty one so
// callers can index it straight away.
Object& subObject(Object& o, std::string_view key) {
  Value& v = o[key];
  if (!v.is_object()) v = Object{};
  return v.as_object();
}
// The stored state of a gun, created with every default on its first change.
Object& stateOf(Value& record, std::string_view id) {
  Object& w = subObject(guns(record), "weapons");
  Value& s = w[id];
  // The defaults come from gsState on the same record, and are read before the stored entry is
  // touched.
  Value full = gsState(record, id);
  if (!s.is_object()) s = Object{};
  // Only keys the stored state lacks are filled in, so values already written, such as loaded or
  // malfunction, are kept.
  for (const auto& kv : full.get_object())
    if (!s.as_object().contains(kv.key())) s.as_object()[kv.key()] = kv.value();
  return s.as_object();
}
// The current round from rules.guns.round, defaulting to 1 and never below 1; a stored 0 or a
// missing value both give 1.
double roundOf(const Value& record) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  return std::max(1.0, num(g ? member(*g, "round") : nullptr, 1));
}
// Reads rules.guns.turnUsed[name], the per-turn Gunslinger limits; any missing level of the path
// reads as false.
bool turnFlag(const Value& record, std::string_view name) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  const Value* t = g ? member(*g, "turnUsed") : nullptr;
  return t && truthy(member(*t, name));
}
// A flag stored directly under rules.guns, such as highCaliber, finger or extraBonusUsed.
bool gunsFlag(const Value& record, std::string_view name) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  return g && truthy(member(*g, name));
}
// Marks rules.turn[part], the shared action economy, which is separate from rules.guns.turnUsed.
void markTurn(Value& record, const char* part) {
  Value& rules = record.as_object()["rules"];
  if (!rules.is_object()) rules = Object{};
  objectAt(rules, "turn")[part] = true;
}

// The bonus action; a maneuver may use Deft Maneuver's extra one once the ordinary one is spent.
void useBonus(Value& record, const Where& w, bool maneuver) {
  const Value* rules = member(record, "rules");
  const Value* turn = rules ? member(*rules, "turn") : nullptr;
  bool spent = turn && truthy(member(*turn, "bonus"));
  // The extra bonus action is taken only for a maneuver, at level 18 or above, when the ordinary
  // bonus is already spent and the extra is unused. In every other case the ordinary bonus is
  // marked, even when it was already spent.
  if (maneuver && w.level >= 18 && spent && !gunsFlag(record, "extraBonusUsed")) guns(record)["extraBonusUsed"] = true;
  else markTurn(record, "bonus");
}

// Class pools are searched before the recharge pools, and the first match on id wins; there is no
// pool without a Gunslinger row.
std::optional<Pool> pool(const Where& w, std::string_view id) {
  if (!w.row) return std::nullopt;
  for (auto& p : classPools(w.c, *w.row))
    if (p.id == id) return p;
  for (auto& p : gsRechargePools(w.c, *w.row))
    if (p.id == id) return p;
  return std::nullopt;
}
// The stored use count is clamped to the pool maximum before adding, and the sum is capped again:
// with max 4, used 3 and n 2, the result is 4.
void spend(Value& record, const Pool& p, int n) {
  Object& used = objectAt(record, "used");
  double u = std::min<double>(usedCount(record, p.key), p.max);
  used[p.key] = std::min<double>(p.max, u + n);
}
// Clamps first, then subtracts with a floor of zero: with used 6 and max 4, recovering 1 stores 3.
void recover(Value& record, const Pool& p, int n) {
  Object& used = objectAt(record, "used");
  double u = std::min<double>(usedCount(record, p.key), p.max);
  used[p.key] = std::max(0.0, u - n);
}

// The rounds in a gun and carried for it. Rounds beyond what the gun holds (its weapon changed
// since they were loaded) count as carried, so no count ever exceeds its limit.
struct Rounds {
  // Whole rounds, never negative, after the clamping done by rounds().
  double loaded = 0, reserve = 0;
};
// Negative counts become 0 and fractions are floored. Rounds beyond the capacity move to the
// reserve, which is capped at kMaxGunCount: with capacity 6, loaded 8 and reserve 2, the result is
// loaded 6 and reserve 4.
Rounds rounds(const Ctx& c, const Value& gun, const Value& state) {
  double cap = gunCapacity(c, gun);
  double loaded = std::max(0.0, std::floor(num(member(state, "loaded"))));
  double reserve = std::max(0.0, std::floor(num(member(state, "reserve"))));
  if (loaded > cap) reserve += loaded - cap, loaded = cap;
  return {loaded, std::min(reserve, kMaxGunCount)};
}

// A gun fires only with no malfunction, with its overheat round no later than the current round,
// and while it is not charging; an overheat of 5 blocks firing until round 5.
bool gunReadyToFire(const Value& state, double rnd) {
  return !truthy(member(state, "malfunction")) && num(member(state, "overheat")) <= rnd &&
         str(member(state, "charge")) != "charging";
}

// A damage text the file keeps as the gun's last damage (digits, d, + and - only).
std::string keptDamage(const std::string& expr) {
  if (expr.size() > 100) return "";
  for (char ch : expr)
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != 'd' && ch != '+' && ch != '-' && ch != ' ') return "";
  return expr;
}

// These maneuvers are limited to once per turn, tracked under their own id in rules.guns.turnUsed.
bool onceAManeuver(std::string_view id) { return id == "grazing-shot" || id == "maverick-spirit" || id == "eagle-eye"; }

// changed is always set, so the caller commits with log as its line.
GsOutcome committed(std::string log, bool notify = false) {
  GsOutcome o;
  o.changed = true;
  o.log = std::move(log);
  o.notify = notify;
  return o;
}

// Reads the array at rules.guns[key] and keeps only string entries; the list is empty when the
// path or the array is missing.
std::vector<std::string> gunsList(const Value& whole, std::string_view key) {
  std::vector<std::string> chosen;
  const Value* rules = member(whole, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  if (const Value* l = g ? member(*g, key) : nullptr; l && l->is_array())
    for (const auto& v : l->get_array())
      if (v.is_string()) chosen.emplace_back(v.get_string());
  return chosen;
}

}  // namespace

// The checks run in order: readiness, the High Caliber limit, Automatic mastery and then
// ammunition. All but the missing mastery throw a Refusal; without the mastery an automatic shot
// returns an empty outcome with nothing written.
GsOutcome fireGun(const Ctx& c, GsChange ch, const std::string& id, bool automatic) {
  Where w = where(c);
  if (!w.row) return {};
  auto gun = gunById(w.c, id);
  if (!gun) return {};
  int count = automatic ? 4 : 1;
  Value st = gsState(w.whole, id);
  double rnd = roundOf(w.whole);
  if (!gunReadyToFire(st, rnd)) throw Refusal("Weapon is not ready.");
  // The Elephant is refused when highCaliber is set or when any attack was already made this turn;
  // firing it sets highCaliber.
  bool elephant = id == "gs-elephant";
  if (gunsFlag(w.whole, "highCaliber") || (elephant && turnFlag(w.whole, "attack")))
    throw Refusal("High Caliber attack limit reached.");
  if (count == 4 && !gsHasMastery(w.c, *gun, "Automatic")) return {};
  // A gun with no ammunition type skips every round count.
  bool ammo = !gunAmmo(w.c, *gun).empty();
  auto [loaded, reserve] = rounds(w.c, *gun, st);
  bool jethro = truthy(member(st, "autoReload"));
  // With autoReload the reserve counts toward the shot. For an automatic shot with loaded 1 and
  // reserve 5, 6 ≥ 4 passes, and the gun is left with loaded 0 and reserve 2; without autoReload
  // the shot is refused.
  if (ammo && loaded + (jethro ? reserve : 0) < count) throw Refusal("Not enough ammunition.");
  // Worked out before begin() so that nothing is read from the whole character after writing
  // starts.
  std::string damage = keptDamage(attackData(w.c, *gun).damageExpr);

  ch.begin();
  Object& s = stateOf(ch.record, id);
  if (ammo) {
    double fromLoaded = std::min<double>(loaded, count);
    s["loaded"] = loaded - fromLoaded;
    s["reserve"] = std::max(0.0, reserve - (count - fromLoaded));
  }
  // lastDamage is removed when the damage text is not kept, so no stale value from an earlier shot
  // remains.
  if (!damage.empty()) s["lastDamage"] = damage;
  else eraseStable(s, "lastDamage");
  // Firing uses up a ready Charge Shot.
  if (str(s.if_contains("charge")) == "ready") s["charge"] = "";
  // This attack flag is what the Elephant's one-attack check reads on later shots this turn.
  subObject(guns(ch.record), "turnUsed")["attack"] = true;
  if (elephant) guns(ch.record)["highCaliber"] = true;
  return committed("Ammunition spent. Resolve the attack and damage externally.");
}

// Loads the smaller of the free space and the reserve: with capacity 6, loaded 2 and reserve 3, it
// loads 3. Nothing to load throws a Refusal.
GsOutcome reloadGun(const Ctx& c, GsChange ch, const std::string& id) {
  Where w = where(c);
  if (!w.row) return {};
  auto gun = gunById(w.c, id);
  if (!gun) return {};
  std::string ammo = gunAmmo(w.c, *gun);
  if (ammo.empty()) return {};
  Value st = gsState(w.whole, id);
  int cap = gunCapacity(w.c, *gun);
  auto [loaded, reserve] = rounds(w.c, *gun, st);
  double n = std::min(cap - loaded, reserve);
  if (n <= 0) throw Refusal("No ammunition to load, or already full.");
  bool dodge = turnFlag(w.whole, "dodgeReload");
  // The reload costs nothing with Trick Shot at 6, after a Dodge Roll, or for a gun with the
  // Loading property. Otherwise it costs a bonus action when the character is proficient with the
  // gun and an action when not.
  bool free = gsSub(w.c, "Trick Shot", 6) || dodge || gunHasProperty(w.c, *gun, "Loading");
  bool proficient = weaponTrained(w.c, *gun);

  ch.begin();
  Object& s = stateOf(ch.record, id);
  s["loaded"] = loaded + n;
  s["reserve"] = reserve - n;
  if (!free) {
    if (proficient) useBonus(ch.record, w, false);
    else markTurn(ch.record, "action");
  }
  // A pending Dodge Roll reload is used up by this reload.
  if (dodge) eraseStable(subObject(guns(ch.record), "turnUsed"), "dodgeReload");
  return committed(field(*gun, "name") + ": loaded " + formatNumber(n) + " " + ammo + ".");
}

GsOutcome changeGunState(const Ctx& c, GsChange ch, const std::string& action, const std::string& id) {
  Where w = where(c);
  if (!w.row) return {};
  auto gun = gunById(w.c, id);
  if (!gun) return {};
  Value st = gsState(w.whole, id);
  double rnd = roundOf(w.whole);
  // Every branch that writes returns this outcome, and only the overheat branch adds a note to it.
  GsOutcome out = committed("Weapon state updated.");
  if (action == "gs-mount") {
    if (!gsHasMastery(w.c, *gun, "Mounted")) return {};
    // Toggles the mount. Only mounting costs a bonus action; dismounting is free.
    bool mount = !truthy(member(st, "mounted"));
    ch.begin();
    stateOf(ch.record, id)["mounted"] = mount;
    if (mount) useBonus(ch.record, w, false);
  } else if (action == "gs-overheat") {
    if (!gsHasMastery(w.c, *gun, "Overheat")) return {};
    // Blocks firing until the current round plus 2, or plus 1 with Space Cowboy at 14, capped at
    // kMaxGunCount: at round 3 this gives 5.
    double until = std::min(kMaxGunCount, rnd + (gsSub(w.c, "Space Cowboy", 14) ? 1 : 2));
    ch.begin();
    stateOf(ch.record, id)["overheat"] = until;
    // The note shows the proficiency bonus as the added damage.
    out.note = "Overheat: add " + std::to_string(w.c.pb()) + " damage to the hit.";
  } else if (action == "gs-charge") {
    const Value* gw = gsWeapon(w.c, *gun);
    if (!gsSub(w.c, "Laserist", 6) || !gw || !truthy(member(*gw, "blaster"))) return {};
    // An empty charge starts charging. Any other value, "charging" or "ready", is reset to empty;
    // nothing here sets "ready".
    bool idle = str(member(st, "charge")).empty();
    ch.begin();
    stateOf(ch.record, id)["charge"] = idle ? "charging" : "";
  } else if (action == "gs-repair") {
    // Repair applies only to a malfunctioning gun and costs an action.
    if (!truthy(member(st, "malfunction"))) return {};
    ch.begin();
    stateOf(ch.record, id)["malfunction"] = false;
    markTurn(ch.record, "action");
  } else {
    return {};
  }
  return out;
}

// The key must exist in GSWEAPONS before newId is called. An empty weapon object gives an empty
// outcome, and the attacks array is created when missing.
GsOutcome addGun(GsChange ch, const std::string& key, const std::function<std::string()>& newId) {
  const Datasets& d = datasets();
  auto it = d.GSWEAPONS.find(key);
  if (it == d.GSWEAPONS.end()) return {};
  Value a = weaponObject(d, key, newId());
  if (!a.is_object() || a.as_object().empty()) return {};
  std::string name = field(a, "name");
  ch.begin();
  Value& list = ch.record.as_object()["attacks"];
  if (!list.is_array()) list = Array{};
  list.as_array().push_back(std::move(a));
  return committed("Added " + name + ". Configure ammunition and Inventory.");
}

// Refusals come in order: a once-per-turn repeat, then a paid maneuver with no Risk Die left. Free
// maneuvers roll a d6 and spend nothing, while paid ones roll the Risk Die size and spend one use.
GsOutcome useManeuver(const Ctx& c, GsChange ch, const std::string& id) {
  Where w = where(c);
  if (!w.row) return {};
  auto list = gsManeuvers(w.c);
  auto m = std::find_if(list.begin(), list.end(), [&](const GsManeuver& x) { return x.id == id; });
  if (m == list.end()) return {};
  bool once = onceAManeuver(id);
  if (once && turnFlag(w.whole, id)) throw Refusal("Already used this turn.");
  bool free = maneuverIsFree(w.c, id);
  auto risk = pool(w, "risk");
  if (!free && (!risk || usesLeft(w.whole, *risk) < 1)) throw Refusal(kNotEnough);
  int die = free ? 6 : gsRiskSize(w.c);
  std::string result = m->name + ": roll 1d" + std::to_string(die) + " externally. " + m->text;
  // Read before begin() so that the subclass checks see the whole character rather than the record
  // being written.
  bool gunTank10 = gsSub(w.c, "Gun Tank", 10), cowboy6 = gsSub(w.c, "Space Cowboy", 6);

  ch.begin();
  Value& record = ch.record;
  if (!free) spend(record, *risk, 1);
  // Bonus maneuvers go through useBonus with maneuver set, so Deft Maneuver's extra bonus can
  // apply.
  if (m->action == "bonus") useBonus(record, w, true);
  else if (m->action == "reaction") markTurn(record, "reaction");
  Object& g = guns(record);
  if (once) subObject(g, "turnUsed")[id] = true;
  if (id == "bite-the-bullet") {
    result += " Temporary HP = die + " + std::to_string(w.level) + ". Enter the result in Vitality.";
    // endturn clears this timer only when it reads 1, so the 2 set here survives one end of turn.
    if (gunTank10) subObject(g, "timers")["bulletproof"] = 2;
  } else if (id == "dodge-roll") {
    // Gives the next reloadGun a free reload, which that function then erases.
    subObject(g, "turnUsed")["dodgeReload"] = true;
    if (cowboy6) subObject(g, "turnUsed")["powerSlide"] = true;
  } else if (id == "blindfire") {
    // endturn resets this timer to 0.
    subObject(g, "timers")["blindsight"] = 1;
  }
  return committed(result, true);
}

// Dispatches on id. An unknown id, or an unmet level or subclass, gives an empty outcome, while a
// failed use check throws. Every committed result is shown as a notice.
GsOutcome useSpecial(const Ctx& ctx, GsChange ch, const std::string& id) {
  Where w = where(ctx);
  if (!w.row) return {};
  const Ctx& c = w.c;
  Value& record = ch.record;
  int l = w.level;
  auto done = [&](const std::string& note) { return committed(note, true); };
  if (id == "endturn") {
    double rnd = roundOf(w.whole);
    ch.begin();
    Object& g = guns(record);
    // For each stored gun state this unmounts it, drops lastDamage and clears a ready charge. It
    // also resets an overheat that equals the current round plus 1: at round 4, an overheat of 5
    // becomes 0.
    if (Value* ws = g.if_contains("weapons"); ws && ws->is_object())
      for (auto& kv : ws->as_object()) {
        if (!kv.value().is_object()) continue;
        auto& s = kv.value().as_object();
        if (s.contains("mounted")) s["mounted"] = false;
        eraseStable(s, "lastDamage");
        if (str(s.if_contains("charge")) == "ready") s["charge"] = "";
        if (s.contains("overheat") && num(s["overheat"]) == rnd + 1) s["overheat"] = 0;
      }
    Object& t = subObject(g, "timers");
    t["blindsight"] = 0;
    if (t.contains("bulletproof") && num(t["bulletproof"]) == 1) t["bulletproof"] = 0;
    return done("Turn ended. Mounted positions, ready Charge Shots and end-of-turn effects expire.");
  } else if (id == "cheat") {
    if (l < 13) return {};
    // Needs level 13 and HP at or below 0. HP becomes level plus 1, kept between 0 and the derived
    // maximum, so level 13 with 90 max HP gives 14; death saves are cleared.
    if (num(member(w.whole, "hp")) > 0) throw Refusal("Use Cheat Death at 0 HP when not killed outright.");
    auto p = pool(w, "gs-cheat");
    if (!p || usesLeft(w.whole, *p) < 1) throw Refusal(kNotEnough);
    double maxHp = derive(c).stat("hp");
    ch.begin();
    spend(record, *p, 1);
    auto& S = record.as_object();
    S["hp"] = std::max(0.0, std::min(maxHp, static_cast<double>(l + 1)));
    S["ds"] = 0;
    S["df"] = 0;
    return done("Cheat Death: 1 HP, then heal " + std::to_string(l) + " HP.");
  } else if (id == "headshot") {
    if (l < 20) return {};
    auto p = pool(w, "gs-headshot");
    if (!p || usesLeft(w.whole, *p) < 1) throw Refusal(kNotEnough);
    ch.begin();
    spend(record, *p, 1);
    return done("Headshot: target below 100 HP dies; otherwise add 10d10 damage (roll externally).");
  } else if (id == "dire") {
    // At level 15 this recovers one Risk Die; nothing is refused when none are spent, since
    // recover floors at zero.
    if (l < 15) return {};
    auto risk = pool(w, "risk");
    if (!risk) return {};
    ch.begin();
    recover(record, *risk, 1);
    return done("Critical recorded: recovered 1 Risk Die. Fire buttons already recover this automatically; do not apply twice.");
  } else if (id == "risky") {
    if (!gsSub(c, "High Roller", 6)) return {};
    // Limited to once per turn through turnUsed.risky, which is set below.
    if (turnFlag(w.whole, "risky")) throw Refusal("Already used this turn.");
    auto risk = pool(w, "risk");
    if (!risk) return {};
    ch.begin();
    recover(record, *risk, 1);
    subObject(guns(record), "turnUsed")["risky"] = true;
    return done("Risky Business: recovered 1 Risk Die. Make the attack at disadvantage; it must not already have disadvantage.");
  } else if (id == "lucky") {
    if (!gsSub(c, "Space Cowboy", 10)) return {};
    // begin() runs even though nothing is written, and the outcome still reports a change.
    ch.begin();
    return done("Lucky Dodge: roll 1d6 externally. On a 6, the attack misses.");
  } else if (id == "inured") {
    if (!gsSub(c, "Spellslinger", 10)) return {};
    ch.begin();
    markTurn(record, "reaction");
    return done("Inured to Magic: roll 1d6 externally and add it to the failed save against magic.");
  } else if (id == "double") {
    if (!gsSub(c, "High Roller", 14)) return {};
    ch.begin();
    return done("Double or Nothing: roll 1d20 externally. On 10+, roll attack damage dice four times and add modifiers once; otherwise normal damage.");
  } else if (id == "finger") {
    if (!gsSub(c, "Spellslinger") && !c.featSelected("Gun-Mage Adept")) return {};
    // Toggles Finger Guns. Only switching it on costs a bonus action.
    bool on = !gunsFlag(w.whole, "finger");
    ch.begin();
    guns(record)["finger"] = on;
    if (on) useBonus(record, w, false);
    return done(std::string("Finger Guns ") + (on ? "active for 1 minute." : "ended."));
  } else if (id == "license") {
    if (!gsSub(c, "Secret Agent", 14)) return {};
    // Writes nothing; the caller asks for the dice count and then calls spendLicense.
    GsOutcome o;
    o.askLicense = true;
    return o;
  }
  return {};
}

GsOutcome spendLicense(const Ctx& c, GsChange ch, const std::string& n) {
  Where w = where(c);
  if (!w.row || !gsSub(w.c, "Secret Agent", 14)) return {};
  // Only the texts "1" and "2" are accepted; anything else gives an empty outcome.
  if (n != "1" && n != "2") return {};
  int count = n == "1" ? 1 : 2;
  auto risk = pool(w, "risk");
  if (!risk || usesLeft(w.whole, *risk) < count) throw Refusal(kNotEnough);
  ch.begin();
  spend(ch.record, *risk, count);
  return committed("License to Kill: roll " + std::to_string(count) + "d" + std::to_string(gsRiskSize(w.c)) +
                   " externally. Maximum faces explode; no more than " + std::to_string(w.c.pb()) + " dice total.");
}

// The entry needs a positive cost, and its pool, keyed "gs-" plus the entry id, must have a use
// spent. With cost 2, it spends 2 Risk Dice and restores one use of the feature.
GsOutcome rechargeWithRisk(const Ctx& c, GsChange ch, const std::string& id) {
  Where w = where(c);
  if (!w.row) return {};
  const GsRecharge* entry = gsRecharge(id);
  if (!entry || entry->cost <= 0) return {};
  auto p = pool(w, std::string("gs-") + entry->id);
  if (!p || usedCount(w.whole, p->key) <= 0) return {};
  auto risk = pool(w, "risk");
  if (!risk || usesLeft(w.whole, *risk) < entry->cost) throw Refusal(kNotEnough);
  ch.begin();
  spend(ch.record, *risk, entry->cost);
  recover(ch.record, *p, 1);
  return committed(std::string(entry->name) + " restored for " + std::to_string(entry->cost) + " Risk Dice.");
}

// The trimmed text must parse as a whole number from 0 up to the gun's capacity for "loaded", or
// up to kMaxGunCount otherwise. With capacity 6, "7" and "2.5" both give nothing.
std::optional<double> ammoCount(const Ctx& c, const Value& gun, const std::string& which, const std::string& typed) {
  auto n = textToNumber(trim(typed));
  double hi = which == "loaded" ? gunCapacity(c, gun) : kMaxGunCount;
  if (trim(typed).empty() || !n || *n != std::floor(*n) || *n < 0 || *n > hi) return std::nullopt;
  return *n;
}

// stateOf first fills in the gun's defaults, so setting one member never leaves a partial state.
void setGunState(Value& record, const std::string& id, const std::string& which, const Value& v) {
  stateOf(record, id)[which] = v;
}

// Gives nothing for a skill outside the subclass list or a tick that changes nothing. A full list
// also gives nothing but sets limited: a Secret Agent with two skills ticking a third.
std::optional<std::vector<std::string>> gsSkillsAfter(const Ctx& c, const std::string& skill, bool on, bool& limited) {
  limited = false;
  GsSkillChoice choice = gsSubclassSkills(c);
  const auto& allowed = choice.allowed;
  size_t limit = choice.limit;
  if (allowed.empty()) return std::nullopt;
  if (std::find(allowed.begin(), allowed.end(), skill) == allowed.end()) return std::nullopt;
  std::vector<std::string> chosen = gunsList(c.R, "skills");
  bool has = std::find(chosen.begin(), chosen.end(), skill) != chosen.end();
  if (on == has) return std::nullopt;
  if (on && chosen.size() >= limit) {
    limited = true;
    return std::nullopt;
  }
  if (on) chosen.push_back(skill);
  else chosen.erase(std::remove(chosen.begin(), chosen.end(), skill), chosen.end());
  return chosen;
}

// The spell must appear in the Gunslinger spell data at level 1 or above. The list holds at most
// the proficiency bonus, so with a bonus of 3, a fourth spell sets limited.
std::optional<std::vector<std::string>> gunMageSpellsAfter(const Ctx& c, const std::string& id, bool on, bool& limited) {
  limited = false;
  if (!c.featSelected("Gun-Mage Adept")) return std::nullopt;
  bool known = false;
  if (const Value* sp = member(c.D.GUNSLINGER, "spells"); sp && sp->is_array())
    for (const auto& s : sp->get_array()) known = known || (str(member(s, "id")) == id && num(member(s, "level")) >= 1);
  if (!known) return std::nullopt;
  std::vector<std::string> chosen = gunsList(c.R, "gunMageSpells");
  bool has = std::find(chosen.begin(), chosen.end(), id) != chosen.end();
  if (on == has) return std::nullopt;
  if (on && static_cast<int>(chosen.size()) >= c.pb()) {
    limited = true;
    return std::nullopt;
  }
  if (on) chosen.push_back(id);
  else chosen.erase(std::remove(chosen.begin(), chosen.end(), id), chosen.end());
  return chosen;
}

// Replaces the whole array at rules.guns[key] with the given strings.
void setGunsList(Value& record, const std::string& key, const std::vector<std::string>& list) {
  Array out;
  for (auto& s : list) out.emplace_back(s);
  guns(record)[key] = std::move(out);
}

GsSkillChoice gsSubclassSkills(const Ctx& c) {
  // High Roller is checked before Secret Agent.
  if (gsSub(c, "High Roller")) return {{"Deception", "Insight", "Perception"}, 1};
  if (gsSub(c, "Secret Agent")) return {{"Deception", "Investigation", "Persuasion", "Sleight of Hand", "Stealth"}, 2};
  return {};
}

bool maneuverIsFree(const Ctx& c, std::string_view id) {
  // Only these two maneuvers, and only for a High Roller at level 10 or above.
  return gsSub(c, "High Roller", 10) && (id == "maverick-spirit" || id == "skin-of-your-teeth");
}

bool gunHasProperty(const Ctx& c, const Value& gun, std::string_view property) {
  const Value* w = gsWeapon(c, gun);
  // A substring search in the properties text, so the property matches anywhere in it.
  return w && text(member(*w, "properties")).find(property) != std::string::npos;
}

bool gunsChoiceAllowed(std::string_view path, const std::string& s) {
  // The agentAbility path accepts int, wis or cha; any other path is checked against the four
  // eras.
  return path == "rules.guns.agentAbility" ? (s == "int" || s == "wis" || s == "cha")
                                            : (s == "Renaissance" || s == "Industrial" || s == "Modern" || s == "Futuristic");
}

}  // namespace hm
