/*
 * Works out every attack card the sheet shows. allAttacks gathers the record's attacks, active
 * inventory items that name a weapon, and the automatic ones (a Tavern Brawler strike and the
 * Gunslinger's guns). attackData runs each one through a Pipeline whose five phases must run in
 * order: die, ability and training, feature rules, spells in effect, then printed texts. Registry
 * rules are collected once, each with the reason it does not apply, and every bonus, active or
 * not, becomes a contributor Line so the card can explain its numbers. attackSummaries condenses
 * each result and keeps the full data alongside.
 */
#include "sheet/rules/attacks.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/rules/choices.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/dice.hpp"

namespace hm {

namespace {

// Columns of a weapon table row.
enum WeaponCol { W_NAME, W_DICE, W_TYPE, W_CATEGORY, W_RANGED, W_FINESSE, W_HEAVY, W_RANGE, W_VERSATILE };

// A row is used only when it is an array of at least nine columns, so every WeaponCol index up to
// W_VERSATILE is in range; an empty key or an unknown weapon gives null.
const Array* weaponRow(const Datasets& d, std::string_view key) {
  if (key.empty()) return nullptr;
  auto it = d.WEAPONS.find(key);
  if (it == d.WEAPONS.end() || !it->value().is_array() || it->value().as_array().size() < 9) return nullptr;
  return &it->value().as_array();
}

// Linear search of the core weapon list by key; null when the list is missing or no entry matches.
const Value* coreWeapon(const Datasets& d, std::string_view key) {
  const Value* list = member(d.CORE2024, "weapons");
  if (!list || !list->is_array()) return nullptr;
  for (const auto& w : list->get_array())
    if (str(member(w, "key")) == key) return &w;
  return nullptr;
}

bool has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool flag(const Value& a, std::string_view k) { return truthy(member(a, k)); }
std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }

bool isAbility(std::string_view k) {
  for (auto x : ABILITIES)
    if (k == x) return true;
  return false;
}

// The weapon's Two-Handed property, as opposed to the grip a versatile weapon is held in.
bool twoHandedProperty(const Ctx& c, const Value& a) {
  std::string key = field(a, "weaponKey");
  if (const Value* w = coreWeapon(c.D, key)) return has(text(member(*w, "properties")), "Two-Handed");
  if (auto it = c.D.GSWEAPONS.find(key); it != c.D.GSWEAPONS.end())
    return has(text(member(it->value(), "properties")), "Two-Handed");
  return flag(a, "twoHanded") && field(a, "versatile").empty();
}

// A category stored on the attack wins; the weapon table fills it only when it is empty.
std::string category(const Ctx& c, const Value& a) {
  std::string cat = field(a, "category");
  if (cat.empty())
    if (const Array* row = weaponRow(c.D, field(a, "weaponKey"))) cat = text((*row)[W_CATEGORY]);
  return cat;
}

bool isGunslinger(const Ctx& c) { return c.levelIn("gunslinger") > 0; }

bool thrownWeapon(std::string_view key) {
  static const char* const keys[] = {"dagger", "handaxe", "javelin", "lighthammer", "spear", "trident", "dart"};
  for (auto k : keys)
    if (key == k) return true;
  return false;
}

// An unarmed strike, a scimitar, a shortsword, or any simple weapon that is not ranged counts.
bool monkWeapon(const Ctx& c, const Value& a) {
  if (flag(a, "unarmed")) return true;
  std::string key = field(a, "weaponKey");
  if (key == "scimitar" || key == "shortsword") return true;
  return category(c, a) == "simple" && !flag(a, "ranged");
}

// A Monk row with automation, no armour and no shield, using a Monk weapon.
const ClassRow* martialArtsRow(const Ctx& c, const Value& a) {
  if (c.worn().mode != "unarmoured" || c.worn().shield || !monkWeapon(c, a)) return nullptr;
  for (auto& r : c.rows())
    if (c.at(r, "monk")) return &r;
  return nullptr;
}

Line contributor(std::string name, std::string target, double value, std::string source = "") {
  Line l;
  l.name = std::move(name);
  l.target = std::move(target);
  l.value = value;
  l.source = std::move(source);
  return l;
}

Line textLine(std::string name, std::string target, std::string value, std::string source = "") {
  Line l = contributor(std::move(name), std::move(target), 0, std::move(source));
  l.textValue = std::move(value);
  return l;
}

// Keeps the line but marks it inactive, so the card can still list a bonus together with the
// reason it is not counted.
Line inactive(Line l, std::string reason) {
  l.active = false;
  l.reason = std::move(reason);
  return l;
}


}  // namespace

// Built once from defaultRiderHooks and returned by reference, so hooks set elsewhere are what
// every pipeline later calls.
RiderHooks& riderHooks() {
  static RiderHooks h = defaultRiderHooks();
  return h;
}

// An unknown key gives an empty object, which callers test for. A core weapon sets twoHanded and
// notes from its properties; a Gunslinger weapon also takes its own name, and a firearm starts
// with addMod false.
Value weaponObject(const Datasets& d, std::string_view key, std::string id) {
  const Array* row = weaponRow(d, key);
  if (!row) return Object{};
  const auto& w = *row;
  Object o{{"id", id},
           {"weaponKey", key},
           {"name", w[W_NAME]},
           {"dice", w[W_DICE]},
           {"type", w[W_TYPE]},
           {"category", w[W_CATEGORY]},
           {"ranged", w[W_RANGED]},
           {"finesse", w[W_FINESSE]},
           {"heavy", w[W_HEAVY]},
           {"range", w[W_RANGE]},
           {"versatile", w[W_VERSATILE]},
           {"twoHanded", false},
           {"ability", "auto"},
           {"proficient", false},
           {"proficiencyMode", "auto"},
           {"addMod", true},
           {"magic", 0},
           {"hitBonus", 0},
           {"damageBonus", 0},
           {"dueling", false},
           {"notes", ""}};
  std::string mastery = text(member(d.MASTERIES, key));
  if (const Value* core = coreWeapon(d, key)) {
    std::string props = text(member(*core, "properties"));
    o["twoHanded"] = has(props, "Two-Handed");
    o["notes"] = props + " · Mastery: " + mastery;
  } else if (auto it = d.GSWEAPONS.find(key); it != d.GSWEAPONS.end()) {
    const Value& g = it->value();
    std::string props = text(member(g, "properties"));
    o["name"] = text(member(g, "name"));
    o["addMod"] = !truthy(member(g, "firearm"));
    o["twoHanded"] = has(props, "Two-Handed");
    o["notes"] = props + " · " + text(member(g, "era")) + " · Mastery: " + mastery;
  }
  return o;
}

// Skips inactive items, items without a weaponKey, and items linked to a stored attack through
// weaponId, since prepare reads those for their enchantment. Each remaining item becomes an attack
// with the id "item:<item id>".
std::vector<Value> inventoryAttacks(const Ctx& c) {
  std::vector<Value> out;
  const Value* inv = c.get("inventory");
  if (!inv || !inv->is_array()) return out;
  for (const auto& item : inv->get_array()) {
    if (!c.itemActive(item)) continue;
    Value rules = c.itemRules(item);
    std::string key(str(member(rules, "weaponKey")));
    if (key.empty() || !str(member(rules, "weaponId")).empty()) continue;
    std::string id = text(member(item, "id"));
    Value w = weaponObject(c.D, key, "item:" + id);
    if (!w.is_object() || w.as_object().empty()) continue;
    auto& o = w.as_object();
    // An override damage formula replaces the dice, clears the versatile die and sets
    // damageIncludesMagic, so the pipeline does not add the enchantment to damage a second time.
    std::string override_(str(member(rules, "weaponDamage")));
    std::string grip(str(member(rules, "weaponHands"), "default"));
    o["itemId"] = id;
    o["name"] = text(member(item, "name"));
    if (!override_.empty()) o["dice"] = override_;
    o["magic"] = num(member(rules, "magic"));
    o["damageIncludesMagic"] = !override_.empty();
    o["notes"] = text(member(item, "notes"));
    // The grip "two" forces two hands, "default" keeps the weapon's own property, and "dual" marks
    // a weapon in the other hand, which later rules out Dueling.
    o["twoHanded"] = grip == "two" || (grip == "default" && truthy(o["twoHanded"]));
    o["otherWeapon"] = grip == "dual";
    if (!override_.empty()) o["versatile"] = "";
    out.push_back(std::move(w));
  }
  return out;
}

// The feat's strike is added only when no stored attack is already unarmed. The special guns are
// appended in every case.
std::vector<Value> automaticAttacks(const Ctx& c) {
  // The Gunslinger's special guns (the Elephant Gun, Finger Guns) come after the granted strike.
  std::vector<Value> out, guns = specialGuns(c);
  auto withGuns = [&] {
    for (auto& g : guns) out.push_back(std::move(g));
    return out;
  };
  if (!c.featSelected("Tavern Brawler")) return withGuns();
  if (const Value* list = c.get("attacks"); list && list->is_array())
    for (const auto& a : list->get_array())
      if (truthy(member(a, "unarmed"))) return withGuns();
  out.push_back(Object{{"id", "feat-unarmed"}, {"name", "Unarmed Strike"}, {"dice", "1"},
                       {"type", "bludgeoning"}, {"range", "5 ft"}, {"ability", "auto"},
                       {"proficient", true}, {"proficiencyMode", "trained"}, {"addMod", true},
                       {"unarmed", true}});
  return withGuns();
}

// Order: stored attacks (non-objects dropped), then inventory weapons, then automatic attacks;
// summaries keep this order.
std::vector<Value> allAttacks(const Ctx& c) {
  std::vector<Value> out;
  if (const Value* list = c.get("attacks"); list && list->is_array())
    for (const auto& a : list->get_array())
      if (a.is_object()) out.push_back(a);
  for (auto& a : inventoryAttacks(c)) out.push_back(std::move(a));
  for (auto& a : automaticAttacks(c)) out.push_back(std::move(a));
  return out;
}

// The typed number is rounded, clamped to 1–10 and defaults to 1. Each automated row may raise it
// to its class minimum, and the best row wins without summing: with 1 typed, a Fighter 11 row
// gives 3 and a Monk 5 row gives 2, so the result is 3.
int attackCount(const Ctx& c) {
  int entered = static_cast<int>(clampNumber(std::round(num(c.get("extraAttacks"), 1)), 1, 10));
  int best = 1;
  for (auto& r : c.rows()) {
    int n = entered;
    if (c.automated(r)) {
      auto atLeast = [&](int k) { n = std::max(n, k); };
      int l = r.level;
      if (r.key == "fighter") atLeast(l >= 20 ? 4 : l >= 11 ? 3 : l >= 5 ? 2 : 1);
      if ((r.key == "barbarian" || r.key == "monk" || r.key == "paladin" || r.key == "ranger") && l >= 5) atLeast(2);
      if (r.key == "wizard" && r.subclass == "Bladesinger" && l >= 6) atLeast(2);
      if (r.key == "artificer" && (r.subclass == "Armorer" || r.subclass == "Battle Smith") && l >= 5) atLeast(2);
      if (r.key == "gunslinger" && l >= 5) atLeast(2);
      if (r.key == "warlock") {
        bool thirsting = false, devouring = false;
        if (const Value* o = c.rule(r, "options"); o && o->is_array())
          for (const auto& v : o->get_array()) {
            thirsting = thirsting || str(&v) == "Thirsting Blade";
            devouring = devouring || str(&v) == "Devouring Blade";
          }
        // else-if: a level-12 Warlock with only Thirsting Blade gets 2, and Devouring Blade gives
        // 3 only from level 12.
        if (l >= 12 && devouring) atLeast(3);
        else if (l >= 5 && thirsting) atLeast(2);
      }
    }
    best = std::max(best, n);
  }
  return best;
}

// Any proficiencyMode other than "auto" trusts the stored flag alone. In auto mode, proficiency
// comes from the stored flag, an unarmed strike, a trained weapon matched by key or by lowercased
// letters of its name, a trained category, class rows, or Gun-Mage Adept for ranged weapons.
bool weaponTrained(const Ctx& c, const Value& a) {
  if (std::string(str(member(a, "proficiencyMode"), "auto")) != "auto") return flag(a, "proficient");
  if (flag(a, "proficient") || flag(a, "unarmed")) return true;
  std::string key = field(a, "weaponKey");
  const Array* row = weaponRow(c.D, key);
  std::string want = lettersLower(row ? text((*row)[W_NAME]) : field(a, "name"));
  if (const Value* ws = c.get("training.weapons"); ws && ws->is_array())
    for (const auto& w : ws->get_array()) {
      std::string_view s = str(&w);
      if ((!key.empty() && s == key) || (!want.empty() && lettersLower(s) == want)) return true;
    }
  std::string cat = category(c, a);
  if ((cat == "simple" || cat == "martial") && c.trained(cat)) return true;
  bool ranged = flag(a, "ranged"), heavy = flag(a, "heavy"), finesse = flag(a, "finesse");
  for (auto& r : c.rows()) {
    if (!c.automated(r)) continue;
    if (r.key == "gunslinger" && ranged) return true;
    if (c.sub(r, "wizard", "Bladesinger", 3) && cat == "martial" && !ranged && !heavy && !twoHandedProperty(c, a))
      return true;
    // Only the primary Rogue row grants these; a Rogue taken as a later class row does not.
    if (r.primary && r.key == "rogue" &&
        (finesse || key == "handcrossbow" || key == "scimitar" || key == "shortsword"))
      return true;
    if (r.key == "monk" && (key == "scimitar" || key == "shortsword")) return true;
  }
  return ranged && c.featSelected("Gun-Mage Adept");
}

// An empty result means the condition holds; any other text is the reason shown on the card. A
// when that none of the branches knows also returns empty, so the rule applies.
std::string weaponCondition(const Ctx& c, std::string_view when, const Value& a, double magic) {
  bool ranged = flag(a, "ranged"), unarmed = flag(a, "unarmed"), two = flag(a, "twoHanded");
  bool versatile = !field(a, "versatile").empty();
  if (when == "thrown")
    return flag(a, "thrownAttack") && thrownWeapon(field(a, "weaponKey")) ? ""
                                                                          : "Requires the weapon’s Thrown attack mode";
  if (when == "twoHanded")
    return two && (!ranged || isGunslinger(c)) && (flag(a, "heavy") || versatile)
               ? ""
               : "Requires an eligible weapon in two hands";
  if (when == "versatileShield")
    return versatile && c.worn().shield ? "" : "Requires a versatile weapon and a shield";
  if (when == "heavyMelee") return !ranged && flag(a, "heavy") ? "" : "Requires a Heavy melee weapon";
  if (when == "finesse") return flag(a, "finesse") ? "" : "Requires a Finesse weapon";
  if (when == "ranged") return ranged ? "" : "Requires a ranged weapon";
  if (when == "unarmed") return unarmed ? "" : "Requires an Unarmed Strike";
  if (when == "melee") return !ranged ? "" : "Requires a melee weapon or Unarmed Strike";
  // The loop overwrites, so the choice of the last Paladin row that has choices decides; ranged
  // attacks never qualify.
  if (when == "sacred") {
    std::string chosen;
    for (auto& r : c.rows())
      if (r.key == "paladin")
        if (const Value* ch = c.rule(r, "choices")) chosen = std::string(str(member(*ch, "sacredWeapon")));
    return !ranged && !chosen.empty() && chosen == field(a, "id") ? "" : "This is not the selected Sacred Weapon";
  }
  if (when == "dueling") {
    if (unarmed) return "Requires a weapon";
    if (two) return "Weapon is held in two hands";
    if (flag(a, "otherWeapon")) return "Another weapon is in the other hand";
    if (ranged && !isGunslinger(c)) return "Requires a melee weapon";
    return "";
  }
  if (when == "magicWeapon") {
    if (unarmed) return "Requires a weapon";
    bool target = truthy(c.get("combat.buffs.magicWeapon")) && c.textAt("combat.buffs.magicWeaponId") == field(a, "id");
    return magic > 0 || target ? "" : "Requires a magic weapon (set its enchantment bonus, or cast Magic Weapon on it)";
  }
  if (when == "trainedWeapon") {
    if (unarmed) return "Requires a weapon";
    return weaponTrained(c, a) ? "" : "Requires a weapon you are proficient with";
  }
  return "";
}

// A weapon without a mastery entry has none. Otherwise the mastery is given when some row lists
// this weapon, that row's masteryLimit is above 0, and the character is trained with it.
std::string masteryFor(const Ctx& c, const Value& a) {
  std::string key = field(a, "weaponKey");
  if (key.empty() || !c.D.MASTERIES.contains(key)) return "";
  // The Big Game Hunter always has the Elephant Gun's mastery.
  if (field(a, "id") == "gs-elephant" && gsSub(c, "Big Game Hunter")) return text(c.D.MASTERIES.at(key));
  for (auto& r : c.rows()) {
    const Value* chosen = c.rule(r, "masteries");
    if (!chosen || !chosen->is_array()) continue;
    bool listed = std::any_of(chosen->get_array().begin(), chosen->get_array().end(),
                              [&](const Value& v) { return str(&v) == key; });
    if (listed && masteryLimit(c, r) > 0 && weaponTrained(c, a)) return text(c.D.MASTERIES.at(key));
  }
  return "";
}

// Claims outside 1–19 are dropped, the rest are sorted lowest first (ties keep their order), and
// low takes the smallest. A Gunslinger 9 using a ranged weapon claims 18 and Champion 15 also
// claims 18, giving "Critical on 18–20".
CritRange attackCritRange(const Ctx& c, const Registry& reg, const Value& a) {
  CritRange out;
  auto claim = [&](std::string name, std::string note, int v) {
    if (v < 1 || v > 19) return;
    out.sources.push_back({std::move(name), std::move(note), v});
  };
  if (flag(a, "ranged")) {
    int gs = c.levelIn("gunslinger");
    if (c.anyAt("gunslinger", 2)) {
      // Gunslinger 2–8 gives 19, 9–16 gives 18 and 17 or higher gives 17, but only for ranged
      // attacks.
      int v = gs >= 17 ? 17 : gs >= 9 ? 18 : 19;
      claim("Critical Shot", "Gunslinger " + std::to_string(gs) + " · ranged weapon attacks", v);
    }
  }
  if (c.anySub("fighter", "Champion", 3)) claim("Improved Critical", "Champion 3", 19);
  if (c.anySub("fighter", "Champion", 15)) claim("Superior Critical", "Champion 15", 18);
  for (auto& row : reg.rows())
    for (auto& e : row.applies)
      if (e.target == "critRange" && reg.effectRequires(row).empty())
        claim(row.source.name, row.note, static_cast<int>(e.value));
  std::stable_sort(out.sources.begin(), out.sources.end(),
                   [](const CritClaim& x, const CritClaim& y) { return x.value < y.value; });
  if (!out.sources.empty()) out.low = out.sources.front().value;
  if (out.low < 20) out.text = "Critical on " + std::to_string(out.low) + "–20";
  return out;
}

// A Heavy weapon compares the raw score, not the modifier, with 13: Strength for melee and
// Dexterity for ranged. Armour and shield warnings apply only to Strength or Dexterity attacks,
// and the shield one only under the campaign's legacyShield rule.
std::vector<AttackSituation> attackDisadvantages(const Ctx& c, const Value& a, std::string_view ability) {
  std::vector<AttackSituation> out;
  if (flag(a, "heavy")) {
    bool ranged = flag(a, "ranged");
    double score = c.score(ranged ? "dex" : "str");
    if (score < 13)
      out.push_back({"Heavy weapon", std::string("A Heavy ") + (ranged ? "ranged" : "melee") + " weapon requires " +
                                         (ranged ? "Dexterity" : "Strength") + " 13; yours is " + formatNumber(score) +
                                         "."});
  }
  if (ability == "str" || ability == "dex") {
    if (auto w = c.armourWarning(); !w.empty()) out.push_back({"Untrained armour", w});
    if (truthy(c.get("tableRules.legacyShield")))
      if (auto w = c.shieldWarning(); !w.empty()) out.push_back({"Untrained shield · campaign rule", w});
  }
  return out;
}

namespace {

// Holds a copy of the attack and fills one AttackData. Its phases share the fields below, so run
// must call them in this order: magic and the rules decided in prepare are read by every later
// phase.
class Pipeline {
 public:
  Pipeline(const Ctx& c, const Registry& reg, const Value& a) : c(c), reg(reg), a(a) {}

  AttackData run() {
    d.id = field(a, "id");
    d.name = text(member(a, "name"));
    d.type = text(member(a, "type"));
    d.record = a;
    prepare();
    abilityAndTraining();
    sourceRules();
    situation();
    expressions();
    return std::move(d);
  }

 private:
  const Ctx& c;
  const Registry& reg;
  Value a;
  AttackData d;
  double magic = 0;
  std::string magicName = "Weapon enchantment";
  std::string base;  // the ability before rules
  bool addMod = true;
  std::string die;
  std::vector<std::string> attackDice;
  bool versatileRule = false;
  const ClassRow* monk = nullptr;

  void add(Line l) { d.contributors.push_back(std::move(l)); }

  // Rules of the registry that change weapon attacks, each with why it does not apply here.
  struct WeaponRule {
    const RegRow* row;
    const Effect* e;
    std::string reason;
  };
  // Every matching effect of every row belonging to the character, including those that do not
  // apply; an empty reason means the rule applies.
  std::vector<WeaponRule> rules;

  // Takes effects with no pipeline of their own whose target is a weapon target. The reason is
  // decided in this order: the row's requirement (asked once per row), the effect's own inactive
  // reason, a different weaponId, then weaponCondition. That last check reads magic, so this must
  // run after magic is known.
  void collectRules() {
    static const char* const targets[] = {"attackAbility", "attack", "damage", "extra", "attackDice",
                                          "damageReroll", "versatile", "weaponDie"};
    for (auto& row : reg.rows()) {
      if (!reg.belongsToCharacter(row)) continue;
      std::string rowReason;
      bool asked = false;
      for (auto& e : row.applies) {
        if (!e.pipeline.empty()) continue;
        if (std::none_of(std::begin(targets), std::end(targets), [&](const char* t) { return e.target == t; })) continue;
        if (!asked) rowReason = reg.effectRequires(row), asked = true;
        std::string reason = rowReason;
        if (reason.empty()) reason = e.inactiveReason;
        if (reason.empty() && !e.weaponId.empty() && e.weaponId != field(a, "id")) reason = "Applies to a different weapon";
        if (reason.empty()) reason = weaponCondition(c, e.when, a, magic);
        rules.push_back({&row, &e, std::move(reason)});
      }
    }
  }

  // Phase 1: which weapon, held how, with which die.
  void prepare() {
    // Starts from the attack's own enchantment (never below 0). An active item linked through
    // mechanics.weaponId raises it only when its magic is higher, and that item's name then labels
    // the enchantment line.
    magic = std::max(0.0, num(member(a, "magic")));
    if (const Value* inv = c.get("inventory"); inv && inv->is_array() && !d.id.empty())
      for (const auto& item : inv->get_array()) {
        // Only an item linked to this attack matters: look at the link before anything dearer.
        const Value* block = member(item, "mechanics");
        if (!block || str(member(*block, "weaponId")) != d.id || !c.itemActive(item)) continue;
        double m = num(member(*block, "magic"));
        if (m > magic) {
          magic = m;
          magicName = text(member(item, "name"));
        }
      }
    // Ranged uses Dexterity; finesse uses it only when its modifier is strictly higher, so a tie
    // stays Strength; Martial Arts can also move the attack to Dexterity.
    bool ranged = flag(a, "ranged");
    if (ranged) base = "dex";
    else if (flag(a, "finesse") && c.mod("dex") > c.mod("str")) base = "dex";
    else base = "str";
    monk = martialArtsRow(c, a);
    if (monk && c.mod("dex") > c.mod(base)) base = "dex";

    // A number typed as the dice (an unarmed strike's flat 1) reads as its text.
    die = truthy(member(a, "dice")) ? text(member(a, "dice")) : "1d4";
    if (die.empty()) die = "1d4";
    // A missing addMod means the modifier is added.
    addMod = member(a, "addMod") ? flag(a, "addMod") : true;
    // Firearms add the modifier only once Overkill is learned, whatever the stored switch says.
    if (auto g = c.D.GSWEAPONS.find(field(a, "weaponKey")); g != c.D.GSWEAPONS.end() && truthy(member(g->value(), "firearm")))
      addMod = c.levelIn("gunslinger") >= 11;
    // A versatile rule (one hand and a shield, say) decides the die, so rules are judged first.
    collectRules();
    for (auto& r : rules)
      if (r.e->target == "versatile" && r.reason.empty()) versatileRule = true;
    std::string versatile = field(a, "versatile");
    // The versatile die is used when the weapon is held in two hands or an applying rule grants
    // it.
    if (!versatile.empty() && (flag(a, "twoHanded") || versatileRule)) die = versatile;
    if (monk) {
      std::string md;
      if (const Value* p = c.progression("monk", monk->level)) md = text(member(*p, "martialDie"));
      if (!md.empty()) {
        Line l = textLine("Monk · Martial Arts", "weapon dice", md, "class");
        // Replaces the die only when its diceAverage is strictly higher: a martial die of 1d6
        // (3.5) beats a dagger's 1d4 (2.5), while against a 1d8 the Monk line stays inactive.
        if (diceAverage(md) > diceAverage(die)) die = md;
        else l = inactive(l, "An equal or larger weapon die is already in use");
        add(l);
      }
    }
    // Each applying weaponDie rule is compared with the die as already raised, so the largest die
    // wins whatever the rule order.
    for (auto& r : rules) {
      if (r.e->target != "weaponDie") continue;
      Line l = textLine(r.row->source.name, "weapon dice", r.e->dice, r.row->source.type);
      if (!r.reason.empty()) l = inactive(l, r.reason);
      else if (diceAverage(r.e->dice) > diceAverage(die)) die = r.e->dice;
      else l = inactive(l, "An equal or larger unarmed damage die is already in use");
      add(l);
    }
    // The Elephant Gun's scaling and a mounted gun's dice.
    std::string gunLine;
    // The gun's dice come last and replace whatever was chosen before.
    if (std::string gd = gunDice(c, a, die, gunLine); !gd.empty()) {
      die = gd;
      add(textLine(gunLine, "weapon dice", gd, "subclass"));
    }
    d.dice = die;
  }

  // Phase 2: ability, proficiency, enchantment, manual adjustments and flat bonuses.
  void abilityAndTraining() {
    // A recognised ability stored on the attack is manual and overrides every rule. Otherwise an
    // applying override whose modifier is at least the current one takes over (so the later of
    // equal rules wins), and a forced override then replaces it regardless of modifiers.
    std::string fixed = field(a, "ability");
    bool manual = !fixed.empty() && fixed != "auto" && isAbility(fixed);
    std::string ability = manual ? fixed : base;
    const WeaponRule* won = nullptr;
    if (!manual) {
      for (auto& r : rules)
        if (r.e->target == "attackAbility" && r.reason.empty() && isAbility(r.e->abilityOverride) &&
            c.mod(r.e->abilityOverride) >= c.mod(ability)) {
          ability = r.e->abilityOverride;
          won = &r;
        }
      for (auto& r : rules)
        if (r.e->target == "attackAbility" && r.reason.empty() && r.e->force && isAbility(r.e->abilityOverride)) {
          ability = r.e->abilityOverride;
          won = &r;
        }
    }
    d.ability = ability;
    // Rider conditions may ask which ability the attack uses, so they are judged only now.
    if (riderHooks().reason)
      for (auto& r : rules)
        if (r.reason.empty() && r.e->target != "attackAbility" && r.e->target != "weaponDie" &&
            r.e->target != "versatile")
          r.reason = riderHooks().reason(c, *r.e, a, ability);
    // An applying ability rule that did not win is listed as inactive, either because the ability
    // was chosen by hand or because another one won.
    for (auto& r : rules) {
      if (r.e->target != "attackAbility") continue;
      std::string shown = r.e->abilityOverride;
      std::transform(shown.begin(), shown.end(), shown.begin(), [](unsigned char ch) { return std::toupper(ch); });
      Line l = textLine(r.row->source.name, "ability", shown, r.row->source.type);
      if (!r.reason.empty()) l = inactive(l, r.reason);
      else if (manual) l = inactive(l, "Weapon ability was manually selected");
      else if (&r != won) l = inactive(l, "Another eligible ability gives a higher modifier");
      add(l);
    }

    d.proficient = weaponTrained(c, a);
    double mod = c.mod(ability);
    double pb = c.pb();
    double hit = num(member(a, "hitBonus")), dmgBonus = num(member(a, "damageBonus"));
    bool includesMagic = flag(a, "damageIncludesMagic");
    double penalty = c.penalty();
    // With modifier 3, proficiency 2, enchantment 1 and no other bonus or penalty, atk is 6. dmg
    // is 3 + 1 = 4, or just 3 when the item formula already includes the enchantment.
    d.atk = mod + (d.proficient ? pb : 0) + magic + hit + reg.bonus("attack") - penalty;
    d.dmg = (addMod ? mod : 0) + (includesMagic ? 0 : magic) + dmgBonus + reg.bonus("damage");

    std::string abil = abilityName(ability);
    add(contributor(abil + " modifier", "attack", mod, "ability"));
    Line prof = contributor("Weapon proficiency", "proficiency", pb, "training");
    add(d.proficient ? prof : inactive(prof, "Not proficient"));
    Line dm = contributor(abil + " modifier", "damage", mod, "ability");
    // When the modifier is not added, the line gets a generic name and says why.
    add(addMod ? dm : inactive(contributor("Ability modifier to damage", "damage", mod, "ability"),
                               "This weapon does not add it at this class level"));
    if (magic > 0)
      add(contributor(magicName, includesMagic ? "attack (damage already in item formula)" : "attack / damage", magic,
                      "item"));
    if (hit) add(contributor("Manual weapon attack adjustment", "attack", hit, "record"));
    if (dmgBonus) add(contributor("Manual weapon damage adjustment", "damage", dmgBonus, "record"));
    // Registry bonus rows are already summed into atk and dmg above; this only lists them. A
    // non-applying row that does not belong to the character is left off the card.
    for (const char* k : {"attack", "damage"})
      for (auto& b : reg.bonusRows(k)) {
        if (!b.reason.empty() && !reg.belongsToCharacter(*b.row)) continue;
        Line l = contributor(b.row->source.name, k, b.e->value, b.row->source.type);
        add(b.reason.empty() ? l : inactive(l, b.reason));
      }
    if (penalty) add(contributor("Exhaustion / binding penalty", "attack", -penalty, "condition"));
  }

  // Phase 3: the weapon rules of the character's features.
  void sourceRules() {
    // Ability and die rules were listed in earlier phases. Versatile rules only add a line here,
    // since they already chose the die.
    for (auto& r : rules) {
      const Effect& e = *r.e;
      if (e.target == "attackAbility" || e.target == "weaponDie") continue;
      bool on = r.reason.empty();
      std::string dice = e.dice;
      if (!dice.empty() && riderHooks().dice) dice = riderHooks().dice(e, die);
      // Dice typed into an item or a bonus rule may not parse; such a rule adds nothing and says so.
      bool negative = !dice.empty() && (dice[0] == '-' || dice.starts_with("−"));
      std::string_view unsigned_ = negative ? std::string_view(dice).substr(dice[0] == '-' ? 1 : 3) : dice;
      // Only extra and attackDice rules are parsed; a formula that does not parse turns the rule
      // inactive with kDiceError instead of failing the card.
      if (on && !dice.empty() && (e.target == "extra" || e.target == "attackDice") &&
          !readDiceExpression(unsigned_).ok())
        on = false, r.reason = kDiceError;
      Line l;
      if (!e.text.empty()) l = textLine(r.row->source.name, e.target, e.text, r.row->source.type);
      else if (!dice.empty()) l = textLine(r.row->source.name, e.target, dice, r.row->source.type);
      else l = contributor(r.row->source.name, e.target, e.value, r.row->source.type);
      add(on ? l : inactive(l, r.reason));
      if (!on) continue;
      // Attack and damage rules add their value; attackDice adds "+dice" to the d20 roll; extra
      // damage adds "+dice", or the signed term as it is when negative, and is also listed by name
      // and damage type.
      if (e.target == "attack") d.atk += e.value;
      else if (e.target == "damage") d.dmg += e.value;
      else if (e.target == "attackDice" && !dice.empty()) attackDice.push_back("+" + dice);
      else if (e.target == "extra" && !dice.empty()) {
        std::string term = negative ? dice : "+" + dice;
        d.extra += term;
        d.extras.push_back({r.row->source.name, dice, e.damageType, r.row->id});
      }
    }
  }

  // Phase 4: spells received this turn.
  void situation() {
    // Bless and Bane add their 1d4 only as text on the attack roll, not to atk.
    if (c.selfSpell("Bless")) {
      attackDice.push_back("+1d4");
      add(textLine("Bless · receiving your concentration spell", "attack dice", "+1d4", "spell"));
    }
    if (c.selfSpell("Bane")) {
      attackDice.push_back("-1d4");
      add(textLine("Bane · receiving your concentration spell", "attack dice", "−1d4", "spell"));
    }
    if (truthy(c.get("combat.buffs.magicWeapon"))) {
      // The bonus is floored and clamped to 1–3 (2.7 gives 2; missing gives 1) and counts only for
      // the selected weapon when that weapon has no enchantment of its own.
      double v = clampNumber(std::floor(c.numAt("combat.buffs.magicWeaponBonus", 1)), 1, 3);
      std::string reason;
      if (c.textAt("combat.buffs.magicWeaponId") != d.id) reason = "Not the selected weapon";
      else if (magic > 0) reason = "Weapon already has an enchantment";
      Line dl = contributor("Magic Weapon", "damage", v, "spell");
      Line al = contributor("Magic Weapon", "attack", v, "spell");
      add(reason.empty() ? dl : inactive(dl, reason));
      add(reason.empty() ? al : inactive(al, reason));
      if (reason.empty()) {
        d.atk += v;
        d.dmg += v;
      }
    }
  }

  // Phase 5: the texts a card prints.
  void expressions() {
    // If the die cannot be combined with the flat damage, the problem is recorded and both damage
    // texts stay empty, while the attack text is still built.
    DiceText weapon = combineDamage(die, d.dmg);
    if (!weapon.ok()) {
      d.problem = "Damage dice “" + die + "” cannot be read. " + weapon.error;
    } else {
      d.weaponDamage = weapon.text;
      d.damageExpr = weapon.text + d.extra;
    }
    // For example atk 6 with Bless gives "1d20+6+1d4".
    d.attackExpr = "1d20" + sign(d.atk);
    for (auto& t : attackDice) d.attackExpr += t;
    // Only active lines feed the notes and the explanation, which reads like "Strength modifier +3
    // · Weapon proficiency +2".
    for (auto& l : d.contributors) {
      if (!l.active) continue;
      d.notes.push_back(l.name);
      std::string v = l.textValue.empty() ? sign(l.value) : l.textValue;
      d.explain += (d.explain.empty() ? "" : " · ") + l.name + " " + v;
    }
    d.crit = attackCritRange(c, reg, a);
    d.disadvantage = attackDisadvantages(c, a, d.ability);
    d.mastery = masteryFor(c, a);
    offers();
  }

  // The player-toggled riders of the character, once per switch: a later row sharing a switch
  // replaces the earlier one, so the card shows one box per switch.
  void offers() {
    for (auto& r : rules) {
      const RegRow& row = *r.row;
      if (row.automation != "player-toggled" || row.control.empty() || !reg.effectRequires(row).empty()) continue;
      std::erase_if(d.offers, [&](const RiderOffer& o) { return o.control == row.control; });
      RiderOffer o;
      o.rowId = row.id;
      o.name = row.source.name;
      o.control = row.control;
      o.reason = r.reason;
      o.note = row.note;
      o.on = truthy(c.get(row.control));
      o.once = r.e->once;
      o.classState = row.control.find("rules.active.") != std::string::npos;
      d.offers.push_back(std::move(o));
    }
    for (auto& o : d.offers) d.riders.push_back(Value(o.name));
  }
};

}  // namespace

// Any exception becomes the card's problem text, so one bad stored attack does not stop the others
// from being drawn.
AttackData attackData(const Ctx& c, const Registry& reg, const Value& a) {
  try {
    return Pipeline(c, reg, a).run();
  } catch (const std::exception& ex) {
    // A card is drawn whatever the stored attack holds; what cannot be worked out is named.
    AttackData d;
    d.id = field(a, "id");
    d.name = field(a, "name");
    d.record = a;
    d.problem = ex.what();
    return d;
  }
}

// Builds a new Registry for a single attack; attackSummaries shares one Registry across all
// attacks instead.
AttackData attackData(const Ctx& c, const Value& a) {
  Registry reg(c, false);
  return attackData(c, reg, a);
}

// One summary per attack, in allAttacks order; the full AttackData is moved into a shared pointer
// after the summary fields are copied from it.
std::vector<AttackSummary> attackSummaries(const Ctx& c, const Registry& reg) {
  std::vector<AttackSummary> out;
  for (auto& a : allAttacks(c)) {
    AttackData d = attackData(c, reg, a);
    AttackSummary s;
    s.id = d.id;
    s.name = d.name;
    s.toHit = d.atk;
    s.damage = d.damageExpr;
    s.type = d.type;
    s.mastery = d.mastery;
    s.critRange = d.crit.low;
    s.critText = d.crit.text;
    s.proficient = d.proficient;
    s.problem = d.problem;
    s.riders = d.riders;
    s.full = std::make_shared<const AttackData>(std::move(d));
    out.push_back(std::move(s));
  }
  return out;
}

}  // namespace hm
