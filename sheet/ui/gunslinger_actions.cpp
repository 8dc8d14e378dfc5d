// The Gunslinger's actions: firing and reloading guns, their states, maneuvers, the special
// actions, License to Kill and paid recharges. Each checks everything first and refuses before the
// first change, then takes one undo snapshot, changes the record and commits one log line.
#include <algorithm>
#include <cmath>
#include <memory>

#include "sheet/app/app.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

const char* kNotEnough = "Not enough uses remaining.";

std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }

// The whole character as it stands outside the class view the event runs in.
struct Where {
  Value whole;
  std::unique_ptr<Ctx> c;
  const ClassRow* row = nullptr;
  int level = 0;
};

Where where(App& app) {
  Where w;
  w.whole = app.store.inScope() && app.classView.outsideRecord ? app.classView.outsideRecord(app) : app.store.S;
  w.c = std::make_unique<Ctx>(w.whole, datasets());
  w.row = gsRow(*w.c);
  w.level = w.row ? w.row->level : 0;
  return w;
}

// Writes go to the record the event runs in: the Gunslinger state, the turn and spent uses are shared.
Object& guns(App& app) {
  Value& r = app.store.S.as_object()["rules"];
  if (!r.is_object()) r = Object{};
  return objectAt(r, "guns");
}
Object& subObject(Object& o, std::string_view key) {
  Value& v = o[key];
  if (!v.is_object()) v = Object{};
  return v.as_object();
}
// The stored state of a gun, created with every default on its first change.
Object& stateOf(App& app, std::string_view id) {
  Object& w = subObject(guns(app), "weapons");
  Value& s = w[id];
  Value full = gsState(app.store.S, id);
  if (!s.is_object()) s = Object{};
  for (const auto& kv : full.get_object())
    if (!s.as_object().contains(kv.key())) s.as_object()[kv.key()] = kv.value();
  return s.as_object();
}
double roundOf(const Value& record) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  return std::max(1.0, num(g ? member(*g, "round") : nullptr, 1));
}
bool turnFlag(const Value& record, std::string_view name) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  const Value* t = g ? member(*g, "turnUsed") : nullptr;
  return t && truthy(member(*t, name));
}
bool gunsFlag(const Value& record, std::string_view name) {
  const Value* rules = member(record, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  return g && truthy(member(*g, name));
}
void markTurn(App& app, const char* part) {
  Value& rules = app.store.S.as_object()["rules"];
  if (!rules.is_object()) rules = Object{};
  objectAt(rules, "turn")[part] = true;
}

// The bonus action; a maneuver may use Deft Maneuver's extra one once the ordinary one is spent.
void useBonus(App& app, const Where& w, bool maneuver) {
  const Value* rules = member(app.store.S, "rules");
  const Value* turn = rules ? member(*rules, "turn") : nullptr;
  bool spent = turn && truthy(member(*turn, "bonus"));
  if (maneuver && w.level >= 18 && spent && !gunsFlag(app.store.S, "extraBonusUsed")) guns(app)["extraBonusUsed"] = true;
  else markTurn(app, "bonus");
}

std::optional<Pool> pool(const Where& w, std::string_view id) {
  if (!w.row) return std::nullopt;
  for (auto& p : classPools(*w.c, *w.row))
    if (p.id == id) return p;
  for (auto& p : gsRechargePools(*w.c, *w.row))
    if (p.id == id) return p;
  return std::nullopt;
}
int left(const Where& w, std::string_view id) {
  auto p = pool(w, id);
  return p ? usesLeft(w.whole, *p) : 0;
}
void spend(App& app, const Pool& p, int n) {
  Object& used = objectAt(app.store.S, "used");
  double u = std::min<double>(usedCount(app.store.S, p.key), p.max);
  used[p.key] = std::min<double>(p.max, u + n);
}
void recover(App& app, const Pool& p, int n) {
  Object& used = objectAt(app.store.S, "used");
  double u = std::min<double>(usedCount(app.store.S, p.key), p.max);
  used[p.key] = std::max(0.0, u - n);
}

// The rounds in a gun and carried for it. Rounds beyond what the gun holds (its weapon changed
// since they were loaded) count as carried, so no count ever exceeds its limit.
struct Rounds {
  double loaded = 0, reserve = 0;
};
Rounds rounds(const Ctx& c, const Value& gun, const Value& state) {
  double cap = gunCapacity(c, gun);
  double loaded = std::max(0.0, std::floor(num(member(state, "loaded"))));
  double reserve = std::max(0.0, std::floor(num(member(state, "reserve"))));
  if (loaded > cap) reserve += loaded - cap, loaded = cap;
  return {loaded, std::min(reserve, kMaxGunCount)};
}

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

void spendAmmo(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  std::string id = e.get("id");
  auto gun = gunById(*w.c, id);
  if (!gun) return;
  int count = e.get("auto") == "true" ? 4 : 1;
  Value st = gsState(w.whole, id);
  double rnd = roundOf(w.whole);
  if (!gunReadyToFire(st, rnd)) throw Refusal("Weapon is not ready.");
  bool elephant = id == "gs-elephant";
  if (gunsFlag(w.whole, "highCaliber") || (elephant && turnFlag(w.whole, "attack")))
    throw Refusal("High Caliber attack limit reached.");
  if (count == 4 && !gsHasMastery(*w.c, *gun, "Automatic")) return;
  bool ammo = !gunAmmo(*w.c, *gun).empty();
  auto [loaded, reserve] = rounds(*w.c, *gun, st);
  bool jethro = truthy(member(st, "autoReload"));
  if (ammo && loaded + (jethro ? reserve : 0) < count) throw Refusal("Not enough ammunition.");
  std::string damage = keptDamage(attackData(*w.c, *gun).damageExpr);

  app.store.remember();
  Object& s = stateOf(app, id);
  if (ammo) {
    double fromLoaded = std::min<double>(loaded, count);
    s["loaded"] = loaded - fromLoaded;
    s["reserve"] = std::max(0.0, reserve - (count - fromLoaded));
  }
  if (!damage.empty()) s["lastDamage"] = damage;
  else eraseStable(s, "lastDamage");
  if (str(s.if_contains("charge")) == "ready") s["charge"] = "";
  subObject(guns(app), "turnUsed")["attack"] = true;
  if (elephant) guns(app)["highCaliber"] = true;
  app.store.commit("Ammunition spent. Resolve the attack and damage externally.");
}

void reload(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  std::string id = e.get("id");
  auto gun = gunById(*w.c, id);
  if (!gun) return;
  std::string ammo = gunAmmo(*w.c, *gun);
  if (ammo.empty()) return;
  Value st = gsState(w.whole, id);
  int cap = gunCapacity(*w.c, *gun);
  auto [loaded, reserve] = rounds(*w.c, *gun, st);
  double n = std::min(cap - loaded, reserve);
  if (n <= 0) throw Refusal("No ammunition to load, or already full.");
  bool dodge = turnFlag(w.whole, "dodgeReload");
  const Value* gw = gsWeapon(*w.c, *gun);
  bool loading = gw && text(member(*gw, "properties")).find("Loading") != std::string::npos;
  bool free = gsSub(*w.c, "Trick Shot", 6) || dodge || loading;
  bool proficient = weaponTrained(*w.c, *gun);

  app.store.remember();
  Object& s = stateOf(app, id);
  s["loaded"] = loaded + n;
  s["reserve"] = reserve - n;
  if (!free) {
    if (proficient) useBonus(app, w, false);
    else markTurn(app, "action");
  }
  if (dodge) eraseStable(subObject(guns(app), "turnUsed"), "dodgeReload");
  app.store.commit(field(*gun, "name") + ": loaded " + formatNumber(n) + " " + ammo + ".");
}

void gunState(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  std::string id = e.get("id");
  auto gun = gunById(*w.c, id);
  if (!gun) return;
  Value st = gsState(w.whole, id);
  double rnd = roundOf(w.whole);
  if (e.action == "gs-mount") {
    if (!gsHasMastery(*w.c, *gun, "Mounted")) return;
    bool mount = !truthy(member(st, "mounted"));
    app.store.remember();
    stateOf(app, id)["mounted"] = mount;
    if (mount) useBonus(app, w, false);
  } else if (e.action == "gs-overheat") {
    if (!gsHasMastery(*w.c, *gun, "Overheat")) return;
    double until = std::min(kMaxGunCount, rnd + (gsSub(*w.c, "Space Cowboy", 14) ? 1 : 2));
    app.store.remember();
    stateOf(app, id)["overheat"] = until;
    app.store.log("Overheat: add " + std::to_string(w.c->pb()) + " damage to the hit.");
  } else if (e.action == "gs-charge") {
    const Value* gw = gsWeapon(*w.c, *gun);
    if (!gsSub(*w.c, "Laserist", 6) || !gw || !truthy(member(*gw, "blaster"))) return;
    bool idle = str(member(st, "charge")).empty();
    app.store.remember();
    stateOf(app, id)["charge"] = idle ? "charging" : "";
  } else if (e.action == "gs-repair") {
    if (!truthy(member(st, "malfunction"))) return;
    app.store.remember();
    stateOf(app, id)["malfunction"] = false;
    markTurn(app, "action");
  } else {
    return;
  }
  app.store.commit("Weapon state updated.");
}

void addGun(App& app, const Event& e) {
  std::string key = e.get("key");
  const Datasets& d = datasets();
  auto it = d.GSWEAPONS.find(key);
  if (it == d.GSWEAPONS.end()) return;
  Value a = weaponObject(d, key, uid(app.platform));
  if (!a.is_object() || a.as_object().empty()) return;
  std::string name = field(a, "name");
  app.store.remember();
  Value& list = app.store.S.as_object()["attacks"];
  if (!list.is_array()) list = Array{};
  list.as_array().push_back(std::move(a));
  app.store.commit("Added " + name + ". Configure ammunition and Inventory.");
}

bool oneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), s) != names.end();
}

bool onceAManeuver(std::string_view id) { return id == "grazing-shot" || id == "maverick-spirit" || id == "eagle-eye"; }

void maneuver(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  std::string id = e.get("id");
  auto list = gsManeuvers(*w.c);
  auto m = std::find_if(list.begin(), list.end(), [&](const GsManeuver& x) { return x.id == id; });
  if (m == list.end()) return;
  bool once = onceAManeuver(id);
  if (once && turnFlag(w.whole, id)) throw Refusal("Already used this turn.");
  bool free = gsSub(*w.c, "High Roller", 10) && (id == "maverick-spirit" || id == "skin-of-your-teeth");
  auto risk = pool(w, "risk");
  if (!free && (!risk || usesLeft(w.whole, *risk) < 1)) throw Refusal(kNotEnough);
  int die = free ? 6 : gsRiskSize(*w.c);
  std::string result = m->name + ": roll 1d" + std::to_string(die) + " externally. " + m->text;
  bool gunTank10 = gsSub(*w.c, "Gun Tank", 10), cowboy6 = gsSub(*w.c, "Space Cowboy", 6);

  app.store.remember();
  if (!free) spend(app, *risk, 1);
  if (m->action == "bonus") useBonus(app, w, true);
  else if (m->action == "reaction") markTurn(app, "reaction");
  Object& g = guns(app);
  if (once) subObject(g, "turnUsed")[id] = true;
  if (id == "bite-the-bullet") {
    result += " Temporary HP = die + " + std::to_string(w.level) + ". Enter the result in Vitality.";
    if (gunTank10) subObject(g, "timers")["bulletproof"] = 2;
  } else if (id == "dodge-roll") {
    subObject(g, "turnUsed")["dodgeReload"] = true;
    if (cowboy6) subObject(g, "turnUsed")["powerSlide"] = true;
  } else if (id == "blindfire") {
    subObject(g, "timers")["blindsight"] = 1;
  }
  app.store.commit(result);
  app.store.notify(result);
}

void licenseDialog(App& app, const Where& w) {
  std::string pb = std::to_string(w.c->pb());
  app.openDialog("License to Kill",
                 "<p>Spend one or two Risk Dice. Maximum-face rolls explode; total dice added is capped at PB (" + pb +
                     ").</p><div class=\"dialog-actions\">" + btn("Spend 1 Risk Die", "gs-license", "data-count=\"1\"", "primary") +
                     btn("Spend 2 Risk Die", "gs-license", "data-count=\"2\"") + "</div>");
}

void special(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  const Ctx& c = *w.c;
  std::string id = e.get("id");
  int l = w.level;
  auto done = [&](const std::string& note) {
    app.store.commit(note);
    app.store.notify(note);
  };
  if (id == "endturn") {
    double rnd = roundOf(w.whole);
    app.store.remember();
    Object& g = guns(app);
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
    done("Turn ended. Mounted positions, ready Charge Shots and end-of-turn effects expire.");
  } else if (id == "cheat") {
    if (l < 13) return;
    if (num(member(w.whole, "hp")) > 0) throw Refusal("Use Cheat Death at 0 HP when not killed outright.");
    auto p = pool(w, "gs-cheat");
    if (!p || usesLeft(w.whole, *p) < 1) throw Refusal(kNotEnough);
    double maxHp = app.snapshot().stat("hp");
    app.store.remember();
    spend(app, *p, 1);
    auto& S = app.store.S.as_object();
    S["hp"] = std::max(0.0, std::min(maxHp, static_cast<double>(l + 1)));
    S["ds"] = 0;
    S["df"] = 0;
    done("Cheat Death: 1 HP, then heal " + std::to_string(l) + " HP.");
  } else if (id == "headshot") {
    if (l < 20) return;
    auto p = pool(w, "gs-headshot");
    if (!p || usesLeft(w.whole, *p) < 1) throw Refusal(kNotEnough);
    app.store.remember();
    spend(app, *p, 1);
    done("Headshot: target below 100 HP dies; otherwise add 10d10 damage (roll externally).");
  } else if (id == "dire") {
    if (l < 15) return;
    auto risk = pool(w, "risk");
    if (!risk) return;
    app.store.remember();
    recover(app, *risk, 1);
    done("Critical recorded: recovered 1 Risk Die. Fire buttons already recover this automatically; do not apply twice.");
  } else if (id == "risky") {
    if (!gsSub(c, "High Roller", 6)) return;
    if (turnFlag(w.whole, "risky")) throw Refusal("Already used this turn.");
    auto risk = pool(w, "risk");
    if (!risk) return;
    app.store.remember();
    recover(app, *risk, 1);
    subObject(guns(app), "turnUsed")["risky"] = true;
    done("Risky Business: recovered 1 Risk Die. Make the attack at disadvantage; it must not already have disadvantage.");
  } else if (id == "lucky") {
    if (!gsSub(c, "Space Cowboy", 10)) return;
    app.store.remember();
    done("Lucky Dodge: roll 1d6 externally. On a 6, the attack misses.");
  } else if (id == "inured") {
    if (!gsSub(c, "Spellslinger", 10)) return;
    app.store.remember();
    markTurn(app, "reaction");
    done("Inured to Magic: roll 1d6 externally and add it to the failed save against magic.");
  } else if (id == "double") {
    if (!gsSub(c, "High Roller", 14)) return;
    app.store.remember();
    done("Double or Nothing: roll 1d20 externally. On 10+, roll attack damage dice four times and add modifiers once; otherwise normal damage.");
  } else if (id == "finger") {
    if (!gsSub(c, "Spellslinger") && !c.featSelected("Gun-Mage Adept")) return;
    bool on = !gunsFlag(w.whole, "finger");
    app.store.remember();
    guns(app)["finger"] = on;
    if (on) useBonus(app, w, false);
    done(std::string("Finger Guns ") + (on ? "active for 1 minute." : "ended."));
  } else if (id == "license") {
    if (!gsSub(c, "Secret Agent", 14)) return;
    licenseDialog(app, w);
  }
}

void license(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row || !gsSub(*w.c, "Secret Agent", 14)) return;
  std::string n = e.get("count");
  if (n != "1" && n != "2") return;
  int count = n == "1" ? 1 : 2;
  auto risk = pool(w, "risk");
  if (!risk || usesLeft(w.whole, *risk) < count) throw Refusal(kNotEnough);
  app.store.remember();
  spend(app, *risk, count);
  app.closeDialog();
  app.store.commit("License to Kill: roll " + std::to_string(count) + "d" + std::to_string(gsRiskSize(*w.c)) +
                   " externally. Maximum faces explode; no more than " + std::to_string(w.c->pb()) + " dice total.");
}

void recharge(App& app, const Event& e) {
  Where w = where(app);
  if (!w.row) return;
  std::string id = e.get("id");
  const GsRecharge* entry = gsRecharge(id);
  if (!entry || entry->cost <= 0) return;
  auto p = pool(w, std::string("gs-") + entry->id);
  if (!p || usedCount(w.whole, p->key) <= 0) return;
  auto risk = pool(w, "risk");
  if (!risk || usesLeft(w.whole, *risk) < entry->cost) throw Refusal(kNotEnough);
  app.store.remember();
  spend(app, *risk, entry->cost);
  recover(app, *p, 1);
  app.store.commit(std::string(entry->name) + " restored for " + std::to_string(entry->cost) + " Risk Dice.");
}

// Typed ammunition counts: whole numbers within what the gun and the file hold.
bool gunField(App& app, const Event& e) {
  if (!e.has("gun-field")) return false;
  std::string which = e.get("gun-field");
  if (which != "loaded" && which != "reserve") return true;
  Where w = where(app);
  auto gun = w.row ? gunById(*w.c, e.get("id")) : std::nullopt;
  if (!gun) return true;
  auto n = textToNumber(trim(e.value));
  double hi = which == "loaded" ? gunCapacity(*w.c, *gun) : kMaxGunCount;
  if (trim(e.value).empty() || !n || *n != std::floor(*n) || *n < 0 || *n > hi) {
    app.store.notify("Enter a valid ammunition count.");
    app.render();
    return true;
  }
  app.store.remember();
  stateOf(app, e.get("id"))[which] = *n;
  app.store.commit();
  return true;
}

bool gunCheck(App& app, const Event& e) {
  if (!e.has("gun-check")) return false;
  std::string which = e.get("gun-check");
  if (which != "autoReload" && which != "malfunction") return true;
  Where w = where(app);
  auto gun = w.row ? gunById(*w.c, e.get("id")) : std::nullopt;
  if (!gun) return true;
  app.store.remember();
  stateOf(app, e.get("id"))[which] = e.checked;
  app.store.commit("Weapon state updated.");
  return true;
}

// Subclass skills: a High Roller picks 1, a Secret Agent 2, from their own lists.
bool gsSkill(App& app, const Event& e) {
  if (!e.has("gs-skill")) return false;
  Where w = where(app);
  bool roller = gsSub(*w.c, "High Roller"), agent = gsSub(*w.c, "Secret Agent");
  if (!roller && !agent) return true;
  static const std::vector<std::string> rollerSkills{"Deception", "Insight", "Perception"};
  static const std::vector<std::string> agentSkills{"Deception", "Investigation", "Persuasion", "Sleight of Hand", "Stealth"};
  const auto& allowed = roller ? rollerSkills : agentSkills;
  size_t limit = roller ? 1 : 2;
  std::string skill = e.value;
  if (std::find(allowed.begin(), allowed.end(), skill) == allowed.end()) return true;
  std::vector<std::string> chosen;
  const Value* rules = member(w.whole, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  if (const Value* l = g ? member(*g, "skills") : nullptr; l && l->is_array())
    for (const auto& v : l->get_array())
      if (v.is_string()) chosen.emplace_back(v.get_string());
  bool has = std::find(chosen.begin(), chosen.end(), skill) != chosen.end();
  if (e.checked == has) return true;
  if (e.checked && chosen.size() >= limit) {
    app.store.notify("Subclass skill limit reached.");
    app.render();
    return true;
  }
  if (e.checked) chosen.push_back(skill);
  else chosen.erase(std::remove(chosen.begin(), chosen.end(), skill), chosen.end());
  Array out;
  for (auto& s : chosen) out.emplace_back(s);
  app.store.remember();
  guns(app)["skills"] = std::move(out);
  app.store.commit();
  return true;
}

// Gun-Mage Adept: up to the proficiency bonus in Gunslinger spells of level 1 or more.
bool gunMage(App& app, const Event& e) {
  if (!e.has("gunmage")) return false;
  Where w = where(app);
  if (!w.c->featSelected("Gun-Mage Adept")) return true;
  std::string id = e.value;
  bool known = false;
  if (const Value* sp = member(datasets().GUNSLINGER, "spells"); sp && sp->is_array())
    for (const auto& s : sp->get_array()) known = known || (str(member(s, "id")) == id && num(member(s, "level")) >= 1);
  if (!known) return true;
  std::vector<std::string> chosen;
  const Value* rules = member(w.whole, "rules");
  const Value* g = rules ? member(*rules, "guns") : nullptr;
  if (const Value* l = g ? member(*g, "gunMageSpells") : nullptr; l && l->is_array())
    for (const auto& v : l->get_array())
      if (v.is_string()) chosen.emplace_back(v.get_string());
  bool has = std::find(chosen.begin(), chosen.end(), id) != chosen.end();
  if (e.checked == has) return true;
  if (e.checked && static_cast<int>(chosen.size()) >= w.c->pb()) {
    app.store.notify("Preparation limit reached.");
    app.render();
    return true;
  }
  if (e.checked) chosen.push_back(id);
  else chosen.erase(std::remove(chosen.begin(), chosen.end(), id), chosen.end());
  Array out;
  for (auto& s : chosen) out.emplace_back(s);
  app.store.remember();
  guns(app)["gunMageSpells"] = std::move(out);
  app.store.commit();
  return true;
}

}  // namespace

void registerGunslingerActions(App& app) {
  static bool steps = [] {
    addTurnStartStep(gsTurnStart);
    addEncounterResetStep(gsEncounterReset);
    return true;
  }();
  (void)steps;
  app.dispatch.add({"gunslinger", Slot::Gunslinger,
                    [](const Event& e, App&) {
                      return oneOf(e.action, {"gs-reload", "gs-mount", "gs-overheat", "gs-charge", "gs-repair", "gs-add-gun",
                                                "gs-maneuver", "gs-special", "gs-license", "gs-recharge"});
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "gs-reload") reload(a, e);
                      else if (e.action == "gs-add-gun") addGun(a, e);
                      else if (e.action == "gs-maneuver") maneuver(a, e);
                      else if (e.action == "gs-special") special(a, e);
                      else if (e.action == "gs-license") license(a, e);
                      else if (e.action == "gs-recharge") recharge(a, e);
                      else gunState(a, e);
                    },
                    "Unable to complete action.", true});
  app.dispatch.add({"gunslinger-ammo", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-ammo"; },
                    [](App& a, const Event& e) { spendAmmo(a, e); }, "Unable to complete action.", true});
  auto caught = [](bool (*fn)(App&, const Event&)) {
    return [fn](App& a, const Event& e) {
      try {
        return fn(a, e);
      } catch (const Refusal& r) {
        a.store.notify(r.message.empty() ? "Unable to complete action." : r.message);
        return true;
      }
    };
  };
  app.changeListeners.push_back(caught(gunField));
  app.changeListeners.push_back(caught(gunCheck));
  app.changeListeners.push_back(caught(gsSkill));
  app.changeListeners.push_back(caught(gunMage));
  // Typing a count is stored when the box is left; the typed value alone changes nothing.
  app.inputListeners.push_back([](App&, const Event& e) {
    return e.has("gun-field") || e.has("gun-check") || e.has("gs-skill") || e.has("gunmage");
  });
  // Values the import would refuse are never stored from the Gunslinger choices.
  app.fieldRules.push_back({[](std::string_view p) { return p == "rules.guns.agentAbility" || p == "rules.guns.era"; },
                            [](App& a, std::string_view p, Value v, bool& writeBack) -> Value {
                              std::string s = text(v);
                              bool ok = p == "rules.guns.agentAbility"
                                            ? (s == "int" || s == "wis" || s == "cha")
                                            : (s == "Renaissance" || s == "Industrial" || s == "Modern" || s == "Futuristic");
                              if (ok) return v;
                              writeBack = true;
                              return a.store.get(p) ? *a.store.get(p) : Value(p == "rules.guns.era" ? "Industrial" : "int");
                            }});
}

}  // namespace hm
