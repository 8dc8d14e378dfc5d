/*
 * Works out the Gunslinger rules from a record through `Ctx`: it finds the first Gunslinger class
 * row and derives the level-based values from it (Risk Dice, critical floor, maneuvers, recharge
 * pools, granted spells). The state of each gun is kept in `rules.guns.weapons`, keyed by attack
 * id. `gsState` lays the stored members over defaults, and `allGuns` gathers the gun attacks from
 * the stored attacks, the special guns and the inventory. `gsTurnStart` and `gsEncounterReset`
 * rewrite that state in place, and `checkGunState` checks imported data and throws `Refusal` on
 * the first bad value. Published-subclass rules go through `gsSub`, so a row with a personal
 * subclass gets none of them.
 */
#include "sheet/rules/features/gunslinger.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// Copies the member's string into an owned std::string so it can be compared and returned.
std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }

// A plain case-sensitive substring test with no word boundaries, which is why callers test both
// capitalizations.
bool hasWord(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }

// Null when the record has no `rules` or `rules` has no `guns`.
const Value* gunsOf(const Value& record) {
  const Value* rules = member(record, "rules");
  return rules ? member(*rules, "guns") : nullptr;
}

// Matches on either the special-gun id or the weapon key, so both the generated Elephant Gun and a
// stored attack of that weapon count.
bool isElephant(const Value& gun) {
  return field(gun, "id") == "gs-elephant" || field(gun, "weaponKey") == "mhp-elephant-gun";
}

// Every number in a range text doubled ("30/120" gives "60/240").
std::string doubledNumbers(std::string_view s) {
  // `digits` collects the current run of digits, and `flush` appends that run doubled.
  std::string out, digits;
  auto flush = [&] {
    if (digits.empty()) return;
    out += formatNumber(std::stod(digits) * 2);
    digits.clear();
  };
  for (char ch : s) {
    // A run is cut at 12 digits, which keeps the `stod` input bounded.
    if (std::isdigit(static_cast<unsigned char>(ch)) && digits.size() < 12) {
      digits += ch;
    } else {
      flush();
      out += ch;
    }
  }
  flush();
  return out;
}

// Each die one size larger (d4 to d6, ..., d10 to d12; d12 stays).
std::string stepDiceUp(std::string_view dice) {
  std::string out;
  for (size_t i = 0; i < dice.size();) {
    // A 'd' or 'D' followed by digits is a die; everything else is copied. The output always uses
    // a lowercase 'd', so "2D8+3" becomes "2d10+3". Sizes outside the ladder, such as d20, are
    // kept.
    if ((dice[i] == 'd' || dice[i] == 'D') && i + 1 < dice.size() && std::isdigit(static_cast<unsigned char>(dice[i + 1]))) {
      size_t j = i + 1;
      while (j < dice.size() && std::isdigit(static_cast<unsigned char>(dice[j]))) ++j;
      std::string n(dice.substr(i + 1, j - i - 1));
      std::string up = n == "4" ? "6" : n == "6" ? "8" : n == "8" ? "10" : n == "10" ? "12" : n;
      out += 'd' + up;
      i = j;
    } else {
      out += dice[i++];
    }
  }
  return out;
}

// Accepts at most 100 characters, each a digit, 'd', '+', '-' or a space.
bool lastDamageText(std::string_view s) {
  if (s.size() > 100) return false;
  return std::all_of(s.begin(), s.end(), [](char ch) {
    return std::isdigit(static_cast<unsigned char>(ch)) || ch == 'd' || ch == '+' || ch == '-' || ch == ' ';
  });
}

[[noreturn]] void refuse(const char* text) { throw Refusal(text); }

}  // namespace

// The first row that `c.at` accepts as Gunslinger; any later Gunslinger row is ignored.
const ClassRow* gsRow(const Ctx& c) {
  for (auto& r : c.rows())
    if (c.at(r, "gunslinger")) return &r;
  return nullptr;
}

// Level 0 without a row, so every level threshold below fails.
int gsLevel(const Ctx& c) {
  const ClassRow* r = gsRow(c);
  return r ? r->level : 0;
}

bool gsOn(const Ctx& c, int level) { return gsLevel(c) >= level; }

// Needs the named subclass at that level and no personal subclass definition assigned to the row.
bool gsSub(const Ctx& c, std::string_view subclass, int level) {
  const ClassRow* r = gsRow(c);
  return r && c.sub(*r, "gunslinger", subclass, level) && !customSubclassFor(c, *r);
}

// d8 below level 10, d10 from 10 to 17, d12 from 18.
int gsRiskSize(const Ctx& c) {
  int l = gsLevel(c);
  return l >= 18 ? 12 : l >= 10 ? 10 : 8;
}

// 0 below level 2, 4 at levels 2–5, 5 at 6–13, 6 from 14.
int gsRiskCount(const Ctx& c) {
  int l = gsLevel(c);
  return l < 2 ? 0 : l >= 14 ? 6 : l >= 6 ? 5 : 4;
}

std::string riskPoolKey() { return corePoolKey("gunslinger", "risk"); }

// 20 at level 1 or without a row, 19 from level 2, 18 from 9, 17 from 17.
int criticalFloor(const Ctx& c) {
  int l = gsLevel(c);
  return l >= 17 ? 17 : l >= 9 ? 18 : l >= 2 ? 19 : 20;
}

const Value* gsWeapon(const Ctx& c, const Value& attack) {
  auto it = c.D.GSWEAPONS.find(field(attack, "weaponKey"));
  return it == c.D.GSWEAPONS.end() ? nullptr : &it->value();
}

int gunCapacity(const Ctx& c, const Value& gun) {
  const Value* w = gsWeapon(c, gun);
  // The capacity is clamped to 0..kMaxGunCount before the cast; a missing or zero capacity gives
  // 1.
  int cap = w ? static_cast<int>(clampNumber(num(member(*w, "capacity")), 0, kMaxGunCount)) : 0;
  return cap > 0 ? cap : 1;
}

std::string gunAmmo(const Ctx& c, const Value& gun) {
  const Value* w = gsWeapon(c, gun);
  return w ? text(member(*w, "ammo")) : "";
}

// Starts from defaults and copies every stored member over them, including keys not in the
// defaults. A non-object stored state leaves the defaults.
Value gsState(const Value& record, std::string_view id) {
  Object s{{"loaded", 0},          {"reserve", 0},      {"mounted", false},    {"charge", ""},
           {"overheat", 0},        {"malfunction", false}, {"autoReload", false}};
  const Value* guns = gunsOf(record);
  const Value* weapons = guns ? member(*guns, "weapons") : nullptr;
  if (const Value* st = weapons ? member(*weapons, id) : nullptr; st && st->is_object())
    for (const auto& kv : st->get_object()) s[kv.key()] = kv.value();
  return s;
}

std::vector<Value> specialGuns(const Ctx& c) {
  std::vector<Value> out;
  // `gsSub` defaults to level 3. An empty or non-object weapon result adds no gun.
  if (gsSub(c, "Big Game Hunter")) {
    Value g = weaponObject(c.D, "mhp-elephant-gun", "gs-elephant");
    if (g.is_object() && !g.as_object().empty()) {
      g.as_object()["proficient"] = true;
      g.as_object()["proficiencyMode"] = "trained";
      out.push_back(std::move(g));
    }
  }
  const Value* guns = c.get("rules.guns");
  // Finger Guns appear only while `rules.guns.finger` is on and the character is a published
  // Spellslinger or has the Gun-Mage Adept feat.
  bool finger = guns && truthy(member(*guns, "finger"));
  if (finger && (gsSub(c, "Spellslinger") || c.featSelected("Gun-Mage Adept"))) {
    int l = gsLevel(c);
    // k widens the range: levels below 5 (level 0 without a row) give "60/240", level 5 gives
    // "90/360", 11 gives "120/480" and 17 gives "150/600".
    int k = l >= 17 ? 3 : l >= 11 ? 2 : l >= 5 ? 1 : 0;
    const ClassRow* r = gsRow(c);
    // Uses the Gunslinger row's casting ability, else the primary row's. A value that is not an
    // ability key falls back to "int".
    std::string ability = c.castingAbilityOf(r ? *r : c.primary());
    out.push_back(Object{{"id", "gs-finger"},
                         {"weaponKey", "finger-guns"},
                         {"name", "Finger Guns"},
                         {"dice", "2d6"},
                         {"type", "Force"},
                         {"category", "simple"},
                         {"ranged", true},
                         {"finesse", false},
                         {"heavy", false},
                         {"range", std::to_string(60 + 30 * k) + "/" + std::to_string(240 + 120 * k)},
                         {"versatile", ""},
                         {"twoHanded", false},
                         {"ability", isAbilityKey(ability) ? ability : std::string("int")},
                         {"proficient", true},
                         {"proficiencyMode", "trained"},
                         {"addMod", l >= 11},
                         {"magic", 0},
                         {"hitBonus", 0},
                         {"damageBonus", 0},
                         {"dueling", false},
                         {"notes", ""}});
  }
  return out;
}

std::vector<Value> allGuns(const Ctx& c) {
  std::vector<Value> out;
  bool gs = gsOn(c);
  // Any attack with a Gunslinger weapon record counts. With a Gunslinger row, any ranged attack
  // counts as well.
  auto isGun = [&](const Value& a) { return gsWeapon(c, a) || (gs && truthy(member(a, "ranged"))); };
  // Order: stored attacks, then special guns, then inventory. `gunById` returns the first id
  // match, so an earlier source wins.
  if (const Value* list = c.get("attacks"); list && list->is_array())
    for (const auto& a : list->get_array())
      if (a.is_object() && isGun(a)) out.push_back(a);
  for (auto& g : specialGuns(c)) out.push_back(std::move(g));
  for (auto& a : inventoryAttacks(c))
    if (isGun(a)) out.push_back(std::move(a));
  return out;
}

std::optional<Value> gunById(const Ctx& c, std::string_view id) {
  // An empty id never matches, even when a gun has no id.
  if (id.empty()) return std::nullopt;
  for (auto& g : allGuns(c))
    if (field(g, "id") == id) return g;
  return std::nullopt;
}

bool gsHasMastery(const Ctx& c, const Value& gun, std::string_view m) {
  std::string key = field(gun, "weaponKey");
  // The Elephant Gun counts as chosen without being listed.
  bool chosen = isElephant(gun);
  for (auto& r : c.rows()) {
    // Any row's mastery list that names this weapon key marks it chosen.
    const Value* list = c.rule(r, "masteries");
    if (list && list->is_array())
      for (const auto& v : list->get_array()) chosen = chosen || (!key.empty() && str(&v) == key);
  }
  const Value* own = key.empty() ? nullptr : c.D.MASTERIES.if_contains(key);
  // The weapon's own mastery applies only when the weapon is chosen and that mastery equals `m`
  // exactly.
  if (chosen && own && str(own) == m) return true;
  // These published subclasses grant a mastery to every gun, whatever was chosen.
  if (m == "Explode" && gsSub(c, "Grenadier")) return true;
  if (m == "Mounted" && gsSub(c, "Gun Tank")) return true;
  if (m == "Bludgeon" && gsSub(c, "Gun-Ko Master")) return true;
  if (m == "Overheat" && gsSub(c, "Space Cowboy")) return true;
  // For a Space Cowboy, Bludgeon applies only to the named gun.
  if (m == "Bludgeon" && gsSub(c, "Space Cowboy") && !field(gun, "id").empty() &&
      c.textAt("rules.guns.named") == field(gun, "id"))
    return true;
  return false;
}

std::string gunRange(const Ctx& c, const Value& gun) {
  std::string range = text(member(gun, "range"));
  std::string id = field(gun, "id");
  // Only the Space Cowboy's named gun, with a non-empty id, gets the doubled range.
  if (gsSub(c, "Space Cowboy") && !id.empty() && c.textAt("rules.guns.named") == id) return doubledNumbers(range);
  return range;
}

std::string gunDice(const Ctx& c, const Value& attack, const std::string& die, std::string& line) {
  std::string out;
  // Elephant Gun dice: 2d8 below level 5, 4d10 from 5, 5d10 from 11, 6d10 from 17.
  if (isElephant(attack) && gsSub(c, "Big Game Hunter")) {
    int l = gsLevel(c);
    out = l >= 17 ? "6d10" : l >= 11 ? "5d10" : l >= 5 ? "4d10" : "2d8";
    line = "Big Game Hunter · Elephant Gun";
  }
  std::string id = field(attack, "id");
  // Needs the stored `mounted` flag and the Mounted mastery; a Gun Tank has that mastery from its
  // subclass.
  if (!id.empty() && gsOn(c) && truthy(member(gsState(c.R, id), "mounted")) && gsHasMastery(c, attack, "Mounted")) {
    if (field(attack, "weaponKey") == "mhp-rec-gun") {
      out = "2d8";
      line = "Mounted · REC Gun";
    }
    if (gsSub(c, "Gun Tank")) {
      // Steps up whatever was already chosen, else the caller's die: a mounted REC Gun goes from
      // 2d8 to 2d10, and a die of "1d10" becomes "1d12". `line` names the last rule applied.
      out = stepDiceUp(out.empty() ? die : out);
      line = "Gun Tank · Walking Turret";
    }
  }
  return out;
}

std::string gunStateText(const Ctx& c, const Value& gun) {
  Value s = gsState(c.R, field(gun, "id"));
  double round = num(c.get("rules.guns.round"), 1);
  // Precedence is malfunction, overheat, charge, mounted, then ready. With `overheat` 5, the gun
  // reads overheated in round 3 and ready from round 5.
  if (truthy(member(s, "malfunction"))) return "malfunction";
  if (num(member(s, "overheat")) > round) return "overheated";
  std::string charge(str(member(s, "charge")));
  if (charge == "charging") return "charging";
  if (charge == "ready") return "charged";
  if (truthy(member(s, "mounted"))) return "mounted";
  return "ready";
}

std::vector<GsManeuver> gsManeuvers(const Ctx& c) {
  std::vector<GsManeuver> out;
  int l = gsLevel(c);
  // No maneuvers below level 2.
  if (l < 2) return out;
  if (const Value* base = member(c.D.GUNSLINGER, "maneuvers"); base && base->is_array())
    for (const auto& m : base->get_array())
      out.push_back({text(member(m, "id")), text(member(m, "name")), text(member(m, "text")),
                     static_cast<int>(num(member(m, "page"))), static_cast<int>(num(member(m, "cost"), 1)),
                     text(member(m, "action"))});
  const ClassRow* r = gsRow(c);
  // Subclass maneuvers come from submodule features whose name holds "[Maneuver]" and whose level
  // (3 when missing) is at most the row's level.
  if (r && !r->subclass.empty() && !customSubclassFor(c, *r) && l >= 3) {
    auto it = c.D.SUBMODULES.find("gunslinger:" + r->subclass);
    const Value* feats = it == c.D.SUBMODULES.end() ? nullptr : member(it->value(), "features");
    if (feats && feats->is_array())
      for (const auto& f : feats->get_array()) {
        std::string name = text(member(f, "name"));
        size_t at = name.find("[Maneuver]");
        if (at == std::string::npos || num(member(f, "level"), 3) > l) continue;
        name = trim(name.substr(0, at));
        std::string id;
        // Builds a slug: lowercase letters and digits are kept, and each run of other characters
        // becomes one '-'. "Dead Eye" gives "dead-eye".
        for (char ch : lower(name)) {
          if (std::isalnum(static_cast<unsigned char>(ch))) id += ch;
          else if (id.empty() || id.back() != '-') id += '-';
        }
        while (!id.empty() && id.back() == '-') id.pop_back();
        std::string t = text(member(f, "text"));
        // "reaction" anywhere in the text wins over "bonus action"; subclass maneuvers always cost
        // 1 Risk Die.
        std::string action = hasWord(t, "Reaction") || hasWord(t, "reaction")           ? "reaction"
                             : hasWord(t, "Bonus action") || hasWord(t, "bonus action") ? "bonus"
                                                                                         : "none";
        out.push_back({id, name, t, static_cast<int>(num(member(f, "page"))), 1, action});
      }
  }
  if (gsSub(c, "Spellslinger"))
    out.push_back({"arcane-shot", "Arcane Shot", "Bonus action on a Finger Guns hit: spend 1 Risk Die and add it to damage.", 14,
                   1, "bonus"});
  return out;
}

std::string maneuverAbility(const Ctx& c) {
  // "str" only for a published Gun Tank with `preferStr` set; everyone else uses "dex".
  return gsSub(c, "Gun Tank") && truthy(c.get("rules.guns.preferStr")) ? "str" : "dex";
}

// 8 + proficiency bonus + ability modifier: a proficiency bonus of 3 and Dex +4 give DC 15.
int maneuverDC(const Ctx& c) { return 8 + c.pb() + static_cast<int>(c.mod(maneuverAbility(c))); }

const std::vector<GsRecharge>& gsRechargeTable() {
  // Built once. An entry with an empty subclass applies to any subclass.
  static const std::vector<GsRecharge> t{
      {"legendary", "Legendary Shot", "Big Game Hunter", 10, 0}, {"exotic", "Exotic Caliber", "Big Game Hunter", 14, 2},
      {"cluster", "Clusterbomb", "Grenadier", 14, 4},            {"flash", "Flash Assault", "Gun-Ko Master", 14, 2},
      {"exit", "Exit Strategy", "Secret Agent", 10, 1},          {"pinball", "Pinball Shot", "Trick Shot", 14, 2},
      {"cheat", "Cheat Death", "", 13, 0},                       {"headshot", "Headshot", "", 20, 3}};
  return t;
}

const GsRecharge* gsRecharge(std::string_view id) {
  // Linear search; an unknown id gives null.
  for (auto& e : gsRechargeTable())
    if (id == e.id) return &e;
  return nullptr;
}

std::vector<Pool> gsRechargePools(const Ctx& c, const ClassRow& r) {
  std::vector<Pool> out;
  if (!c.at(r, "gunslinger")) return out;
  bool custom = customSubclassFor(c, r);
  for (auto& e : gsRechargeTable()) {
    if (r.level < e.level) continue;
    // Subclass-bound entries are skipped for personal subclasses and other subclasses. A level 14
    // Big Game Hunter gets Legendary Shot, Exotic Caliber and Cheat Death.
    if (*e.subclass && (custom || r.subclass != e.subclass)) continue;
    Pool p;
    p.id = std::string("gs-") + e.id;
    // The pool id gets a "gs-" prefix and its key sits under the Gunslinger's core pool keys.
    p.key = corePoolKey("gunslinger", p.id);
    p.name = e.name;
    p.max = 1;
    p.recovery = "short";
    // A cost of 2 gives "Also restore by spending 2 Risk Dice, no action.".
    p.note = e.cost ? "Also restore by spending " + std::to_string(e.cost) + " Risk Dice, no action."
                    : "See the feature’s trigger before using.";
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<GsGrant> gunslingerGrants(const Ctx& c, const ClassRow& r) {
  std::vector<GsGrant> out;
  bool published = !customSubclassFor(c, r);
  std::string ab = c.castingAbilityOf(r);
  if (published && c.sub(r, "gunslinger", "Spellslinger", 3)) out.push_back({"Finger Guns", "Bang, You’re Dead!", ab});
  if (published && c.sub(r, "gunslinger", "Secret Agent", 3)) {
    std::string agent = c.textAt("rules.guns.agentAbility");
    // Only "wis" or "cha" is taken from the setting; anything else gives "int".
    out.push_back({"Concealed Shot", "Operative Training", agent == "wis" || agent == "cha" ? agent : "int"});
  }
  // The feat's grants go only to the Gunslinger row, else the primary row, so they appear on
  // exactly one row.
  const ClassRow* home = gsRow(c);
  if (!home) home = &c.primary();
  if (c.featSelected("Gun-Mage Adept") && home->id == r.id) {
    out.push_back({"Finger Guns", "Gun-Mage Adept", ab});
    const Value* chosen = c.get("rules.guns.gunMageSpells");
    const Value* spells = member(c.D.GUNSLINGER, "spells");
    // Each chosen id is matched against the dataset's spells; an id with no match adds nothing.
    if (chosen && chosen->is_array() && spells && spells->is_array())
      for (const auto& id : chosen->get_array())
        for (const auto& s : spells->get_array())
          if (str(member(s, "id")) == str(&id)) out.push_back({text(member(s, "name")), "Gun-Mage Adept", ab});
  }
  return out;
}

void gsTurnStart(Value& record) {
  if (!record.is_object()) return;
  // Which guns still exist is read before anything changes.
  std::set<std::string> present;
  {
    // The Ctx is kept inside this block so it is not used once the record is changed below.
    Ctx c(record, datasets());
    for (auto& g : allGuns(c)) present.insert(field(g, "id"));
  }
  Value& rules = record.as_object()["rules"];
  if (!rules.is_object()) rules = Object{};
  auto& g = objectAt(rules, "guns");
  double round = num(g["round"], 1);
  // A round that is not a safe integer, or is below 1, restarts at 1.
  if (!isSafeInteger(round) || round < 1) round = 1;
  // Overheating is measured two rounds ahead: the count stops where an overheat mark would no
  // longer fit what the file keeps, and never goes back.
  if (round < kMaxGunCount - 2) round += 1;
  // Round 1 becomes 2 here.
  g["round"] = round;
  // The per-turn flags and the used-this-turn map start empty each turn.
  g["extraBonusUsed"] = false;
  g["highCaliber"] = false;
  g["turnUsed"] = Object{};
  if (Value* w = g.if_contains("weapons"); w && w->is_object())
    for (auto& kv : w->as_object()) {
      if (!kv.value().is_object()) continue;
      auto& s = kv.value().as_object();
      // Members are reset only where they already exist, so no new keys are added to a gun's
      // state.
      if (s.contains("mounted")) s["mounted"] = false;
      // The last damage is dropped at every turn start.
      eraseStable(s, "lastDamage");
      std::string charge(str(s.if_contains("charge")));
      if (!present.count(std::string(kv.key()))) {
        // A gun that is gone keeps its ammunition, but no countdown runs on for it.
        if (s.contains("charge")) s["charge"] = "";
        if (s.contains("overheat")) s["overheat"] = 0;
      } else if (charge == "ready") {
        s["charge"] = "";
      } else if (charge == "charging") {
        s["charge"] = "ready";
      }
    }
  if (Value* t = g.if_contains("timers"); t && t->is_object())
    for (auto& kv : t->as_object()) kv.value() = clampNumber(std::floor(num(kv.value())) - 1, 0, kMaxGunTimer);
}

// Does nothing without a `rules.guns` object. Timers are emptied outright and Finger Guns are
// switched off; the round counter is left as it is.
void gsEncounterReset(Value& record) {
  Value* rules = member(record, "rules");
  Value* guns = rules ? member(*rules, "guns") : nullptr;
  if (!guns || !guns->is_object()) return;
  auto& g = guns->as_object();
  g["finger"] = false;
  g["highCaliber"] = false;
  g["extraBonusUsed"] = false;
  g["turnUsed"] = Object{};
  g["timers"] = Object{};
  if (Value* w = g.if_contains("weapons"); w && w->is_object())
    for (auto& kv : w->as_object()) {
      if (!kv.value().is_object()) continue;
      auto& s = kv.value().as_object();
      if (s.contains("charge")) s["charge"] = "";
      if (s.contains("mounted")) s["mounted"] = false;
      if (s.contains("overheat")) s["overheat"] = 0;
      eraseStable(s, "lastDamage");
    }
}

void checkGunState(const Value& record) {
  const Value* g = gunsOf(record);
  if (!g) return;
  // A missing `guns` passes, but one that is not an object is refused.
  if (!g->is_object()) refuse("Invalid Gunslinger settings.");
  // The list must be an array of strings with no duplicates.
  auto distinctTexts = [&](const char* key) {
    const Value* l = member(*g, key);
    if (!l) return;
    if (!l->is_array()) refuse("Invalid Gunslinger choices.");
    std::set<std::string> seen;
    for (const auto& v : l->get_array())
      if (!v.is_string() || !seen.insert(std::string(v.get_string())).second) refuse("Invalid Gunslinger choices.");
  };
  distinctTexts("skills");
  distinctTexts("gunMageSpells");
  // `distinctTexts` has already refused anything but an array of strings, so `get_array` and
  // `get_string` hold here.
  if (const Value* l = member(*g, "skills"))
    for (const auto& v : l->get_array()) {
      bool known = false;
      // Each entry must equal a skill name exactly.
      for (auto& s : skillTable()) known = known || v.get_string() == s.name;
      if (!known) refuse("Unknown Gunslinger choice.");
    }
  if (const Value* l = member(*g, "gunMageSpells")) {
    std::set<std::string> ids;
    // Spell ids must appear in the dataset's Gunslinger spells.
    if (const Value* sp = member(datasets().GUNSLINGER, "spells"); sp && sp->is_array())
      for (const auto& s : sp->get_array()) ids.insert(text(member(s, "id")));
    for (const auto& v : l->get_array())
      if (!ids.count(std::string(v.get_string()))) refuse("Unknown Gunslinger choice.");
  }
  if (const Value* a = member(*g, "agentAbility")) {
    std::string_view s = str(a);
    if (!a->is_string() || (s != "int" && s != "wis" && s != "cha")) refuse("Invalid Gunslinger settings.");
  }
  // The round must be a whole number of at least 1; no upper bound is checked here.
  if (const Value* r = member(*g, "round"); r && !(isWhole(*r) && asDouble(*r) >= 1)) refuse("Invalid Gunslinger settings.");
  if (const Value* w = member(*g, "weapons")) {
    if (!w->is_object()) refuse("Invalid firearm state.");
    for (const auto& kv : w->get_object()) {
      const Value& s = kv.value();
      if (!s.is_object()) refuse("Invalid firearm state.");
      // The counts must be whole numbers from 0 to kMaxGunCount.
      for (auto k : {"loaded", "reserve", "overheat"})
        if (const Value* n = member(s, k); n && !isWholeIn(*n, 0, kMaxGunCount)) refuse("Invalid firearm state.");
      for (auto k : {"mounted", "malfunction", "autoReload"})
        if (const Value* b = member(s, k); b && !b->is_bool()) refuse("Invalid firearm state.");
      if (const Value* ch = member(s, "charge")) {
        std::string_view v = str(ch);
        // The charge must be empty, "charging" or "ready".
        if (!ch->is_string() || (!v.empty() && v != "charging" && v != "ready")) refuse("Invalid firearm state.");
      }
    }
  }
  if (const Value* t = member(*g, "turnUsed")) {
    if (!t->is_object()) refuse("Invalid Gunslinger duration.");
    for (const auto& kv : t->get_object())
      if (!kv.value().is_bool()) refuse("Invalid Gunslinger duration.");
  }
  if (const Value* t = member(*g, "timers")) {
    if (!t->is_object()) refuse("Invalid Gunslinger duration.");
    for (const auto& kv : t->get_object())
      if (!isWholeIn(kv.value(), 0, kMaxGunTimer)) refuse("Invalid Gunslinger duration.");
  }
  // A second pass over the weapons, which the loop above has already shown to be objects.
  if (const Value* w = member(*g, "weapons"))
    for (const auto& kv : w->get_object())
      if (const Value* d = member(kv.value(), "lastDamage"); d && (!d->is_string() || !lastDamageText(d->get_string())))
        refuse("Invalid last weapon damage.");
}

std::vector<GunSummary> gunSummaries(const Ctx& c) {
  std::vector<GunSummary> out;
  // Empty without a Gunslinger row.
  if (!gsOn(c)) return out;
  for (auto& g : allGuns(c)) {
    GunSummary s;
    s.id = field(g, "id");
    s.name = field(g, "name");
    Value st = gsState(c.R, s.id);
    // A gun with no ammunition kind reports capacity and ammo 0. Loaded rounds are clamped to the
    // capacity, so 7 loaded with capacity 6 shows 6.
    bool ammo = !gunAmmo(c, g).empty();
    s.capacity = ammo ? gunCapacity(c, g) : 0;
    s.ammo = ammo ? static_cast<int>(clampNumber(num(member(st, "loaded")), 0, s.capacity)) : 0;
    s.state = gunStateText(c, g);
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace hm
