/*
 * Builds the character record's starting values and a few small helpers around it. defaults
 * assembles the whole record from grouped sections, drawing on ruleDefaults, combatDefaults,
 * emptyTraining and the two static tables, and gives it a fresh id through uid. entryTemplate does
 * the same for a single new list entry. uid, and so defaults and most entryTemplate lists, asks
 * the Platform for a random UUID and falls back to the clock plus the platform's localIdCounter.
 * isoTime and boonHeld are standalone conversions.
 */
#include "sheet/record/record.hpp"

#include <cmath>
#include <cstdio>
#include <ctime>

namespace hm {

// Linear check against the six names in ABILITIES; only an exact, case-sensitive match counts, so
// "STR" or "strength" is refused.
bool isAbilityKey(std::string_view k) {
  for (auto a : ABILITIES)
    if (k == a) return true;
  return false;
}

// Splits ms into whole seconds by flooring, so negative times still get a milliseconds part from 0
// to 999: 1500.7 gives second 1 and 500 ms (the fraction is truncated), and -0.5 gives second -1
// and 999 ms.
std::string isoTime(double ms) {
  auto whole = static_cast<long long>(std::floor(ms / 1000));
  int milli = static_cast<int>(ms - static_cast<double>(whole) * 1000);
  std::time_t t = static_cast<std::time_t>(whole);
  std::tm tm{};
  // gmtime_r is the POSIX reentrant form: it fills tm in UTC without using a shared static buffer.
  gmtime_r(&t, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
  return buf;
}

// An empty UUID counts as none. The fallback writes the clock in base 36, inserting each digit at
// the front so the most significant comes first: nowMs 71 gives 71 % 36 = 35, "z", then 1, "1", so
// "1z". The counter is raised before use, so the first fallback id of a window is "local-1z-1",
// and ids made in the same millisecond still differ.
std::string uid(Platform& p) {
  if (auto u = p.randomUUID(); u && !u->empty()) return *u;
  auto t = static_cast<unsigned long long>(p.nowMs());
  std::string b36;
  // do-while so a clock of 0 still yields the digit "0".
  do {
    b36.insert(b36.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[t % 36]);
    t /= 36;
  } while (t);
  return "local-" + b36 + "-" + std::to_string(++p.localIdCounter);
}

namespace {
// One member per entry of ABILITIES, each set to v, so defaults gets six scores of 10 and six save
// flags of false.
Object abilityMap(const Value& v) {
  Object o;
  for (auto a : ABILITIES) o[a] = v;
  return o;
}
}  // namespace

// Every armour and weapon category starts untrained and no individual weapons are listed.
Value emptyTraining() {
  return Object{{"simple", false}, {"martial", false}, {"light", false}, {"medium", false},
                {"heavy", false},  {"shields", false}, {"weapons", Array{}}};
}

// Text choices start empty and lists and maps start empty, apart from a few chosen starting
// values: origin ability "cha", bonus method "2+1", size "Medium", era "Industrial", and round 1
// in both turn and guns.
Value ruleDefaults() {
  Object r;
  r["automatic"] = true;
  r["manualClass"] = false;
  r["subclassNotes"] = "";
  r["order"] = "";
  r["strike"] = "";
  r["style"] = "";
  r["style2"] = "";
  r["masteries"] = Array{};
  r["options"] = Array{};
  r["classSkills"] = Array{};
  r["expertise"] = Array{};
  r["feats"] = Array{};
  r["species"] = "";
  r["lineage"] = "";
  r["ancestry"] = "";
  r["speciesSkill"] = "";
  r["background"] = "";
  r["backgroundFeat"] = "";
  r["originAbility"] = "cha";
  r["bonusMethod"] = "2+1";
  r["bonus1"] = "";
  r["bonus2"] = "";
  r["bonus3"] = "";
  r["backgroundApplied"] = false;
  r["originNotes"] = "";
  r["alignment"] = "";
  r["active"] = Object{};
  r["choices"] = Object{};
  r["spellSelection"] = Array{};
  r["slotExtras"] = Object{};
  r["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
  r["wild"] = Object{{"name", ""}, {"ac", 10}, {"str", 10}, {"dex", 10}, {"con", 10},
                     {"speed", 30}, {"notes", ""}, {"active", false}};
  r["companions"] = Array{};
  r["cooldowns"] = Object{};
  r["showAllFeatures"] = false;
  r["guns"] = Object{{"preferStr", false}, {"weapons", Object{}}, {"named", ""}, {"modeA", ""},
                     {"modeB", ""}, {"skills", Array{}}, {"agentAbility", "int"}, {"era", "Industrial"},
                     {"extraBonusUsed", false}, {"round", 1}, {"finger", false}, {"highCaliber", false},
                     {"turnUsed", Object{}}, {"timers", Object{}}, {"gunMageSpells", Array{}}};
  r["subclassModules"] = Array{};
  r["originState"] = Object{{"active", Object{}}, {"devices", Array{}}, {"highElfCantrip", ""},
                            {"humanFeat", ""}, {"sizeChoice", "Medium"}, {"previousSpecies", ""}};
  r["customBackground"] = Object{{"skills", Array{}}, {"tool", ""}};
  return r;
}

// Combat toggles start off except attackAction, which starts true. acChoice "best" and enlargeMode
// "enlarge" are the starting choices, and magicWeaponBonus starts at 1 while its switch is off.
Value combatDefaults() {
  Object c;
  c["riders"] = Object{};
  c["riderChoices"] = Object{};
  c["offhand"] = false;
  c["targetMarked"] = false;
  c["targetHexed"] = false;
  c["targetGrappled"] = false;
  c["sneakEligible"] = false;
  c["firstHit"] = false;
  c["selfConcentration"] = false;
  c["attackAction"] = true;
  c["acChoice"] = "best";
  c["effects"] = Array{};
  c["featBonuses"] = Object{};
  c["featSaves"] = Object{};
  c["featSkills"] = Array{};
  c["disabled"] = Array{};
  c["skilled"] = Array{};
  c["spellLevels"] = Object{};
  c["skilledTools"] = "";
  c["initiate"] = Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{}}, {"spell", ""}};
  c["dimLight"] = false;
  c["enlargeMode"] = "enlarge";
  c["buffs"] = Object{{"divineFavor", false}, {"magicWeapon", false}, {"magicWeaponId", ""},
                      {"magicWeaponBonus", 1}, {"shieldSpell", false}, {"longstrider", false},
                      {"hasteLethargy", false}};
  return c;
}

// Built once, on the first call, as a function-local static, whose initialisation C++ makes
// thread-safe; every later call returns the same constant object.
const Object& tableRuleDefaults() {
  static const Object t{{"spiritArcanaMany", false}, {"bladeMany", true},   {"tiloHeavy", true},
                        {"sunkillerNine", true},     {"binderMastery", false}, {"masteryMode", "vestige"},
                        {"masteryCount", 2},         {"savageSneak", false}, {"legacyShield", false},
                        {"noDipping", false}};
  return t;
}

// Same pattern as tableRuleDefaults: one constant object shared by all callers, with empty layout
// lists and the tour not done, at step 0.
const Object& dashboardDefaults() {
  static const Object d{{"order", Array{}}, {"collapsed", Array{}}, {"pinned", Array{}},
                        {"tourDone", false}, {"tourStep", 0}};
  return d;
}

// Every call yields a complete record with a new id, so two records made in one window never share
// an id; app and version tie the record to APP and VERSION.
Value defaults(Platform& p) {
  Object r;
  // Identity and file
  r["app"] = APP;
  r["version"] = VERSION;
  r["textSize"] = "normal";
  // uid may read the platform's clock and raise its counter, so defaults depends on more than its
  // argument.
  r["id"] = uid(p);
  r["name"] = "";
  r["player"] = "";
  r["species"] = "";
  r["background"] = "";
  // Class and level
  r["className"] = "";
  r["classKey"] = "custom";
  r["subclass"] = "";
  r["castingAbility"] = "int";
  r["classNotes"] = "";
  r["classReference"] = "";
  r["resources"] = Array{};
  r["classData"] = Object{};
  r["spellSlots"] = Object{};
  r["level"] = 3;
  r["primaryLevel"] = 0;
  r["multiclass"] = Array{};
  r["xp"] = 0;
  r["hdSize"] = 8;
  // Abilities, training and skills
  r["abilities"] = abilityMap(10);
  r["saves"] = abilityMap(false);
  r["skills"] = Object{};
  r["training"] = emptyTraining();
  r["proficiencies"] = "";
  r["languages"] = "";
  r["shieldTrained"] = false;
  // Health
  r["hp"] = 18;
  r["hpBase"] = 18;
  r["hpAuto"] = false;
  r["temp"] = 0;
  r["hd"] = 3;
  r["ds"] = 0;
  r["df"] = 0;
  r["exhaustion"] = 0;
  r["inspiration"] = false;
  // Defence, movement and senses
  r["acMode"] = "unarmoured";
  r["acBase"] = 10;
  r["acBonus"] = 0;
  r["shield"] = false;
  r["initBonus"] = 0;
  r["speed"] = 30;
  r["darkvision"] = 0;
  r["size"] = "Medium";
  r["resistances"] = "";
  // Conditions and concentration
  r["conditions"] = "";
  r["concentration"] = "";
  r["concentrationSource"] = "";
  // Resources, lists and use counters
  r["used"] = Object{};
  r["spells"] = Array{};
  r["attacks"] = Array{};
  r["effects"] = Array{};
  r["inventory"] = Array{};
  r["coins"] = Object{{"cp", 0}, {"sp", 0}, {"gp", 0}, {"pp", 0}};
  r["attuneMax"] = 3;
  r["carryingMult"] = 1;
  r["extraAttacks"] = 1;
  r["autoAttacks"] = true;
  // Story and notes
  r["portrait"] = "";
  // The ten story fields all start as empty text.
  for (auto k : {"appearance", "personality", "backstory", "bonds", "flaws", "ideals", "hook", "origin", "trade", "notes"})
    r[k] = "";
  r["tableNotes"] =
      "Binder uses the supplied Complete Binder class progression and feature text. Core play follows 2024 rules. "
      "Agree changed spell versions, fighting styles, Heavy weapon requirements, and campaign-specific binding lore "
      "with the DM.";
  r["log"] = Array{};
  // Campaign chronicle
  r["factions"] = Array{};
  r["licences"] = Array{};
  r["quests"] = Array{};
  r["journal"] = Array{};
  r["year"] = 1043;
  r["season"] = "Unspecified";
  r["dateNote"] = "";
  r["location"] = "Quellmar Crossing";
  // Rules, combat, table rulings and layout
  r["rules"] = ruleDefaults();
  r["combat"] = combatDefaults();
  r["tableRules"] = tableRuleDefaults();
  r["dashboard"] = dashboardDefaults();
  r["customSections"] = Array{};
  // migration.from starts at 10, the same number as VERSION, with no notes.
  r["migration"] = Object{{"from", 10}, {"notes", Array{}}};
  // Inert fields of the supplement Binder class
  r["binderLevel"] = 0;
  r["cult"] = "none";
  // The six Binder lists start empty and the ten flags below start false, alongside binderLevel 0
  // and cult "none".
  for (auto k : {"bound", "plan", "spirits", "burned", "suppressed", "hiddenTraits"}) r[k] = Array{};
  r["spiritForms"] = Object{};
  r["featureNotes"] = Object{};
  for (auto k : {"ritualUsed", "hideSigns", "voidUsed", "qadirLocked", "avatar", "aegis", "transcendent",
                 "rostamArmour", "tiloEnlarged", "remusFury"})
    r[k] = false;
  r["rebindUsed"] = 0;
  r["stolenLuck"] = 0;
  r["brand"] = "";
  r["brandFeature"] = "";
  r["voidVestige"] = "";
  r["options"] = Object{{"wisdom", false},         {"grudges", false},          {"forgotten", Array{}},
                        {"addForgotten", false},   {"reliquaries", false},      {"ownedReliquaries", Array{}},
                        {"dmOverride", false}};
  return r;
}

// Picks the template by exact list name; a name it does not know falls back to a bare name and
// notes object. Attacks, effects, spells, inventory, resources, guilds, jobs and artificer plans
// get a fresh uid on each call, while journal, factions, licences, quests and the fallback carry
// no id. Only journal reads the record.
Value entryTemplate(std::string_view list, const Value& record, Platform& p) {
  if (list == "attacks")
    return Object{{"id", uid(p)},        {"name", ""},         {"ability", "auto"},  {"proficient", true},
                  {"dice", "1d6"},       {"type", "piercing"}, {"range", "5 ft"},    {"addMod", true},
                  {"magic", 0},          {"hitBonus", 0},      {"damageBonus", 0},   {"ranged", false},
                  {"finesse", false},    {"heavy", false},     {"unarmed", false},   {"dueling", false},
                  {"notes", ""},         {"proficiencyMode", "manual"}};
  if (list == "effects")
    return Object{{"id", uid(p)}, {"name", ""}, {"text", ""}, {"active", false}, {"source", ""}, {"duration", ""},
                  {"cost", ""}, {"when", ""}, {"place", ""}, {"max", 0}, {"recovery", "long"},
                  {"bonuses", Object{{"ac", 0}, {"attack", 0}, {"damage", 0}, {"dc", 0}, {"spellAttack", 0},
                                     {"magic", 0}, {"saves", 0}, {"checks", 0}, {"speed", 0},
                                     {"initiative", 0}, {"hp", 0}}}};
  if (list == "spells")
    return Object{{"id", uid(p)}, {"name", ""}, {"level", 0}, {"school", ""}, {"time", "Action"}, {"range", ""},
                  {"components", ""}, {"duration", ""}, {"source", ""}, {"text", ""}, {"concentration", false},
                  {"ritual", false}, {"max", 0}, {"recovery", "long"}};
  if (list == "inventory")
    return Object{{"id", uid(p)}, {"name", ""}, {"qty", 1}, {"weight", 0}, {"container", "On person"},
                  {"grade", "Ordinary"}, {"carried", true}, {"equipped", false}, {"attuned", false},
                  {"weightless", false}, {"paperwork", ""}, {"notes", ""}};
  if (list == "resources")
    return Object{{"id", uid(p)}, {"name", ""}, {"max", 1}, {"recovery", "long"}, {"notes", ""}};
  if (list == "journal") {
    // The date joins the record's current year and season with a middle dot, so a new entry is
    // dated from the campaign calendar at the moment it is made.
    std::string date = text(member(record, "year")) + " · " + text(member(record, "season"));
    return Object{{"title", ""}, {"date", date}, {"text", ""}};
  }
  if (list == "factions") return Object{{"name", ""}, {"relationship", ""}, {"notes", ""}};
  if (list == "licences") return Object{{"name", ""}, {"issuer", ""}, {"notes", ""}};
  if (list == "quests") return Object{{"name", ""}, {"status", "Open"}, {"notes", ""}};
  if (list == "guilds") return Object{{"id", uid(p)}, {"name", ""}, {"rank", "F"}, {"active", true}, {"notes", ""}};
  if (list == "jobs") {
    // A job starts with its id, then eleven text fields, all empty.
    Object j{{"id", uid(p)}};
    for (auto k : {"name", "guild", "cross", "rank", "client", "terms", "bonus", "mustNot", "expires", "status", "notes"})
      j[k] = "";
    return j;
  }
  if (list == "artificerPlans")
    return Object{{"id", uid(p)}, {"name", ""}, {"made", false}, {"attune", false}, {"holder", ""}, {"notes", ""}};
  return Object{{"name", ""}, {"notes", ""}};
}

// A missing or non-number member, NaN, infinity, zero or a negative count all give 0; otherwise
// the count is floored, so 3.7 gives 3.
double boonHeld(const Value& record) {
  const Value* b = member(record, "boonPoints");
  if (!b || !b->is_number()) return 0;
  double v = asDouble(*b);
  if (!std::isfinite(v) || v <= 0) return 0;
  return std::floor(v);
}

}  // namespace hm
