/*
 * Builds the character's damage riders and the controls around them. Providers registered with an
 * order each add rows to a RiderTable, and conditionalDamageRegistry runs them in that order on a
 * fresh table. Each row carries an Effect plus the reason it does not count now, drawn from the
 * combat record's switches and the once-per-turn flag. conditionalWeaponReason then tests a
 * rider's `when` against one attack, and riderDice and criticalDamageExpression turn rider dice
 * into text. riderControlValue checks a switch or choice on a copy of combat before returning it.
 * A static initializer registers the built-in providers, an import step and the preview names.
 */
#include "sheet/rules/riders.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "sheet/rules/rider_table.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/dice.hpp"

namespace hm {

namespace {

// One registered provider: `order` sets its place in the run, and `name` lets a later registration
// under the same name replace it.
struct NamedRiders {
  int order;
  std::string name;
  RiderProvider add;
};
// A function-local static is built on first use, so registrations made during static
// initialization, such as `installed` below, find the list constructed whatever order initializers
// run in.
std::vector<NamedRiders>& riderProviders() {
  static std::vector<NamedRiders> v;
  return v;
}
// Keyed by a rider's `when`; the transparent comparator allows lookup without building a
// std::string key.
std::map<std::string, RiderCondition, std::less<>>& riderConditions() {
  static std::map<std::string, RiderCondition, std::less<>> m;
  return m;
}

std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }
bool flag(const Value& a, std::string_view k) { return truthy(member(a, k)); }

// Both the concentration text and the spell name pass through lettersLower before they are
// compared; an empty concentration never matches.
bool concentratingOn(const Ctx& c, std::string_view spell) {
  std::string now = lettersLower(c.textAt("concentration"));
  return !now.empty() && now == lettersLower(spell);
}

// The Risk Die: d8, d10 from Gunslinger 10, d12 from 18.
int riskSize(const Ctx& c) {
  // Example: Gunslinger level 12 gives 10, so riskDie(c, 2) is "2d10"; with no Gunslinger levels
  // it falls to 8.
  int l = c.levelIn("gunslinger");
  return l >= 18 ? 12 : l >= 10 ? 10 : 8;
}
std::string riskDie(const Ctx& c, int count = 1) { return std::to_string(count) + "d" + std::to_string(riskSize(c)); }

// The class row holding a subclass with automation on, not replaced by a custom definition.
const ClassRow* subRow(const Ctx& c, std::string_view key, std::string_view subclass, int level) {
  // The first qualifying row wins; a row whose subclass has a custom definition is skipped, so the
  // built-in rider is not added for it.
  for (auto& r : c.rows())
    if (c.sub(r, key, subclass, level) && !customSubclassFor(c, r)) return &r;
  return nullptr;
}

std::string choiceOf(const Ctx& c, const ClassRow& r, std::string_view key) {
  // Reads choices.<key> from the row's rules; with no choices object the result is an empty
  // string.
  const Value* ch = c.rule(r, "choices");
  return ch ? std::string(str(member(*ch, key))) : std::string();
}

const Value* gunWeapon(const Ctx& c, const Value& a) {
  // Looks the attack's weaponKey up in the Gunslinger weapon dataset; an attack with no matching
  // key gets nullptr, so the blaster and firearm tests read false.
  auto it = c.D.GSWEAPONS.find(field(a, "weaponKey"));
  return it == c.D.GSWEAPONS.end() ? nullptr : &it->value();
}

bool isBlaster(const Ctx& c, const Value& a) {
  const Value* g = gunWeapon(c, a);
  return g && truthy(member(*g, "blaster"));
}

// The cantrip dice count by total level: 1 from 5, 2 from 11, 3 from 17.
int cantripDice(const Ctx& c) { return hmCantripDice(c); }

// The class riders before Rage in the table.
void classRidersBeforeRage(RiderTable& b) {
  const Ctx& c = b.c;
  // (rogue + 1) / 2 rounds up: Rogue 5 gives 3d6, Rogue 6 also 3d6, Rogue 1 gives 1d6. Its switch
  // is combat.sneakEligible rather than combat.riders.sneak, and once = true puts it under First
  // qualifying hit.
  if (int rogue = c.levelIn("rogue"); rogue > 0)
    b.rider("sneak", "class", "rogue", "Sneak Attack", riderExtra(std::to_string((rogue + 1) / 2) + "d6", "", "sneak", true),
            {"class:rogue:1"}, "Confirm advantage or an eligible adjacent enemy, with no disadvantage.",
            "Once per turn, on a hit with a Finesse or ranged weapon.", "combat.sneakEligible");

  bool markConc = concentratingOn(c, "Hunter’s Mark");
  // Any Ranger, or anyone concentrating on the spell, gets the row; a Ranger who is not
  // concentrating keeps it, with concentration as the reason it does not count.
  if (c.levelIn("ranger") > 0 || markConc) {
    std::string reason = markConc ? b.off("combat.targetHexed", "Confirm this is your marked target.")
                                  : "Requires concentration on Hunter’s Mark.";
    b.add("rider:mark", "spell", "Hunter’s Mark", "Hunter’s Mark",
          riderExtra(c.anyAt("ranger", 20) ? "1d10" : "1d6", "Force", ""), "combat.targetHexed", {}, reason,
          "Each hit on the marked creature while you concentrate.");
  }
  if (concentratingOn(c, "Conjure Minor Elementals"))
    b.rider("cme", "spell", "Conjure Minor Elementals", "Conjure Minor Elementals", riderExtra("2d8", "", ""), {},
            "Confirm that this concentration spell affects you.", "Each hit while the spirits surround you.",
            "combat.selfConcentration");
  if (concentratingOn(c, "Hex"))
    b.rider("hex", "spell", "Hex", "Hex", riderExtra("1d6", "Necrotic", ""), {}, "Confirm this is your cursed target.",
            "Each hit on the cursed creature while you concentrate.", "combat.targetHexed");

  if (c.levelIn("paladin") >= 2) {
    // The slot level is floored and clamped to 1–9 with a default of 1; the dice are 1 + level,
    // plus 1 against a foe, so a level 3 slot against an Undead gives 1 + 3 + 1 = 5d8.
    int level = static_cast<int>(clampNumber(std::floor(c.numAt("combat.riderChoices.smiteLevel", 1)), 1, 9));
    bool foe = truthy(c.get("combat.riders.smiteFoe"));
    std::string reason = b.off("combat.riders.smite", "Enable Divine Smite after a melee weapon or Unarmed Strike hit.");
    // The slot is checked only while the switch is on, so an off switch reports its own text; a
    // level with no configured slot then blocks the row.
    if (reason.empty()) {
      auto choices = smiteSlotChoices(c);
      if (std::none_of(choices.begin(), choices.end(), [&](const SmiteChoice& s) { return s.level == level; }))
        reason = "No slot of the selected level is configured.";
    }
    b.add("rider:smite", "class", "paladin", "Divine Smite",
          riderExtra(std::to_string(1 + level + (foe ? 1 : 0)) + "d8", "Radiant", "melee"), "combat.riders.smite",
          {"class:paladin:2"}, reason, "Bonus Action. Spend the selected slot, or the level-1 free casting, in Spells.");
  }

  if (c.featSelected("Great Weapon Master")) {
    std::string reason = b.off("combat.riders.gwm", "Confirm Heavy Weapon Mastery applies to this hit.");
    // The switch is tested first and the Attack action second; the first unmet condition becomes
    // the reason. The bonus is the proficiency bonus written as a plain number in the dice
    // expression.
    if (reason.empty() && !truthy(c.get("combat.attackAction"))) reason = "Requires your Attack action on your turn.";
    b.add("rider:gwm", "feat", "Great Weapon Master", "Great Weapon Master · Heavy Weapon Mastery",
          riderExtra(formatNumber(c.pb()), "", "heavy"), "combat.riders.gwm", {"feat:Great Weapon Master"}, reason,
          "A Heavy weapon hit as part of the Attack action on your turn adds your proficiency bonus.");
  }
  if (c.featSelected("Charger"))
    b.rider("charger", "feat", "Charger", "Charger", riderExtra("1d8", "", "", true), {"feat:Charger"},
            "Confirm at least 10 feet of straight movement immediately before the hit; choose damage.",
            "Once per turn, instead of pushing the target.");
  // weapon-die is resolved per attack by riderDice into one die of the weapon's size, and
  // criticalDamageExpression adds it at factor 1.
  if (c.featSelected("Piercer"))
    b.rider("piercer", "feat", "Piercer", "Piercer · critical die", riderExtra("weapon-die", "", "piercing"),
            {"feat:Piercer"}, "Confirm this is a critical hit dealing Piercing damage.",
            "One more damage die on a Piercing critical hit; it is not doubled again.");

  if (const ClassRow* hunter = subRow(c, "ranger", "Hunter", 3)) {
    // Every Hunter gets the row; unless Colossus Slayer is the chosen prey, it carries a reason
    // and does not count.
    std::string reason = choiceOf(c, *hunter, "prey") == "Colossus Slayer"
                             ? b.off("combat.riders.colossus", "Confirm the target is missing HP.")
                             : "Select Colossus Slayer as Hunter’s Prey in Class & subclass.";
    b.add("rider:colossus", "subclass", "Hunter", "Hunter · Colossus Slayer", riderExtra("1d8", "", "weapon", true),
          "combat.riders.colossus", {"sub:ranger:Hunter:3"}, reason,
          "Once per turn, a weapon hit on a creature below its Hit Point maximum.");
  }

}

// The class riders after Rage in the table.
void classRidersAfterRage(RiderTable& b) {
  const Ctx& c = b.c;
  for (auto& r : c.rows()) {
    // Only the first cleric row at level 7 or above whose strike rule is Divine Strike adds the
    // rider, and break keeps a second cleric row from adding the same id; the type defaults to
    // Radiant and the dice rise to 2d8 at 14.
    if (r.key != "cleric" || r.level < 7 || text(c.rule(r, "strike")) != "Divine Strike") continue;
    std::string type(str(c.get("combat.riderChoices.divineStrikeType"), "Radiant"));
    b.rider("clericStrike", "class", "cleric", "Divine Strike",
            riderExtra(r.level >= 14 ? "2d8" : "1d8", type, "weapon", true), {"class:cleric:7"},
            "Enable Divine Strike on a qualifying hit.", "Once on each of your turns, a weapon hit.");
    break;
  }
  for (auto& r : c.rows()) {
    if (r.key != "druid" || r.level < 7 || text(c.rule(r, "strike")) != "Primal Strike") continue;
    // Same test as Divine Strike, for the druid, with Cold as the default type and 2d8 from level
    // 15.
    std::string type(str(c.get("combat.riderChoices.primalType"), "Cold"));
    b.rider("druidStrike", "class", "druid", "Primal Strike",
            riderExtra(r.level >= 15 ? "2d8" : "1d8", type, "weapon", true), {"class:druid:7"},
            "Enable Primal Strike on a qualifying hit.", "Once on each of your turns, a weapon or Wild Shape hit.");
    break;
  }

  if (concentratingOn(c, "Enlarge/Reduce")) {
    // Reduce writes the dice with a leading minus, which criticalDamageExpression reads as a sign
    // flip for every term of the rider.
    bool reduce = c.textAt("combat.enlargeMode") == "reduce";
    b.rider("enlarge", "spell", "Enlarge/Reduce", "Enlarge/Reduce", riderExtra(reduce ? "-1d4" : "1d4", "", "weapon"), {},
            "Confirm that this concentration spell affects you.",
            reduce ? "Reduced: weapon damage is lower (minimum 1)." : "Enlarged: weapon damage is higher.",
            "combat.selfConcentration");
  }
  if (const ClassRow* r = subRow(c, "ranger", "Gloom Stalker", 3))
    b.rider("dreadful", "subclass", "Gloom Stalker", "Gloom Stalker · Dreadful Strike",
            riderExtra(r->level >= 11 ? "2d8" : "2d6", "Psychic", "weapon", true), {"sub:ranger:Gloom Stalker:3"},
            "Tick on a weapon hit to add it. Spend a use At the table.", "Once per turn, on a weapon hit.");
  if (const ClassRow* r = subRow(c, "ranger", "Fey Wanderer", 3))
    b.rider("feystrike", "subclass", "Fey Wanderer", "Fey Wanderer · Dreadful Strikes",
            riderExtra(r->level >= 11 ? "1d6" : "1d4", "Psychic", "weapon"), {"sub:ranger:Fey Wanderer:3"},
            "Tick on a weapon hit. Once per turn for each creature.", "Once per turn against each creature.");
  if (subRow(c, "paladin", "Oathbreaker", 7))
    b.rider("hate", "subclass", "Oathbreaker", "Oathbreaker · Aura of Hate",
            riderFlat(std::max(0.0, c.mod("cha")), "melee", "Necrotic"), {"sub:paladin:Oathbreaker:7"},
            "Tick to add it to your melee hits.", "Your Charisma modifier on melee weapon damage.");
  if (subRow(c, "rogue", "Assassin", 3))
    b.rider("assassinate", "subclass", "Assassin", "Assassin · Assassinate", riderFlat(c.levelIn("rogue"), "sneak"),
            {"sub:rogue:Assassin:3"}, "Tick for a Sneak Attack hit in the first round of combat.",
            "Your Rogue level, during the first round of a combat.");
  if (const ClassRow* r = subRow(c, "artificer", "Battle Smith", 9))
    b.rider("jolt", "subclass", "Battle Smith", "Battle Smith · Arcane Jolt",
            riderExtra(r->level >= 15 ? "4d6" : "2d6", "Force", "weapon", true), {"sub:artificer:Battle Smith:9"},
            "Tick on a magic weapon hit to add it. Spend a use At the table.", "Once per turn, on a magic weapon hit.");
}

void spellRiders(RiderTable& b) {
  const Ctx& c = b.c;
  // n is 0 before the first step; each cantrip then gets a flat 0 rider that only carries its
  // before5 text, so the row and its switch still appear.
  int n = cantripDice(c);
  struct Cantrip {
    const char* key;
    const char* spell;
    int size;
    const char* type;
    const char* when;
    const char* offText;
    const char* before5;
    const char* note;
  };
  // Each entry holds switch key, spell, die size, damage type, weapon condition, off text, text
  // before level 5, and note; with n = 2 Booming Blade becomes 2d8 Thunder on melee hits.
  for (auto& k : {Cantrip{"booming", "Booming Blade", 8, "Thunder", "melee",
                          "Tick when you cast Booming Blade with this attack.",
                          "no extra dice on the hit before level 5",
                          "The target also takes Thunder damage if it moves willingly before your next turn (1d8, "
                          "more at levels 5, 11 and 17)."},
                  Cantrip{"greenflame", "Green-Flame Blade", 8, "Fire", "melee",
                          "Tick when you cast Green-Flame Blade with this attack.",
                          "no extra dice on the hit before level 5",
                          "Fire also leaps to a second creature within 5 feet (your spellcasting modifier, more dice "
                          "at levels 5, 11 and 17)."},
                  Cantrip{"trueStrike", "True Strike", 6, "Radiant", "trainedWeapon",
                          "Tick when you cast True Strike with this weapon.", "no extra dice before level 5",
                          "The attack uses your spellcasting ability; extra Radiant dice from levels 5, 11 and 17."}}) {
    // Only cantrips the character knows are listed.
    if (!knowsSpell(c, k.spell)) continue;
    Effect e;
    if (n > 0) {
      e = riderExtra(std::to_string(n) + "d" + std::to_string(k.size), k.type, k.when);
    } else {
      e = riderFlat(0, k.when);
      e.text = k.before5;
    }
    b.rider(k.key, "spell", k.spell, k.spell, e, {}, k.offText, k.note);
  }
  if (knowsSpell(c, "Absorb Elements"))
    b.rider("absorb", "spell", "Absorb Elements", "Absorb Elements", riderExtra("1d6", "", "melee", true), {},
            "Tick for your first melee hit on the turn after you cast Absorb Elements.",
            "The damage is of the absorbed type.");
  // Divine Favor's switch lives under combat.buffs rather than combat.riders.
  if (canDivineFavor(c))
    b.rider("favor", "spell", "Divine Favor", "Divine Favor", riderExtra("1d4", "Radiant", "weapon"), {},
            "Divine Favor is not enabled.", "Each weapon hit while the spell lasts.", "combat.buffs.divineFavor");
}

void gunslingerRiders(RiderTable& b) {
  const Ctx& c = b.c;
  int level = c.levelIn("gunslinger");
  // Without Gunslinger levels no Gunslinger rider is added.
  if (level <= 0) return;
  const char* maneuver = "Confirm the maneuver’s trigger and pay its cost.";
  // Overkill and Charge Shot pass an empty control, so add marks them automatic and their only
  // gate is the weapon condition of their `when`.
  if (level >= 11)
    b.add("rider:overkill", "class", "gunslinger", "Overkill", riderExtra("1d8", "", "overkill"), "", {"class:gunslinger:11"},
          "", "A ranged weapon that is not a firearm and adds its modifier deals 1d8 more.");
  if (subRow(c, "gunslinger", "Laserist", 6))
    b.add("rider:chargeShot", "subclass", "Laserist", "Charge Shot", riderExtra("two-weapon-dice", "", "charge"), "",
          {"sub:gunslinger:Laserist:6"}, "", "A charged blaster's next shot deals two more weapon dice.");
  if (subRow(c, "gunslinger", "Grenadier", 3))
    b.rider("heavyOrdnance", "subclass", "Grenadier", "Heavy Ordnance", riderExtra(riskDie(c), "", ""),
            {"sub:gunslinger:Grenadier:3"}, maneuver, "Bonus Action after an Explode blast: 1 Risk Die.");
  if (subRow(c, "gunslinger", "Laserist", 3))
    b.rider("beamShot", "subclass", "Laserist", "Beam Shot", riderExtra(riskDie(c), "", "blaster"),
            {"sub:gunslinger:Laserist:3"}, maneuver, "Bonus Action after a blaster hit: 1 Risk Die.");
  if (subRow(c, "gunslinger", "Pistolero", 10))
    b.rider("showdown", "subclass", "Pistolero", "Showdown", riderExtra(riskDie(c), "", ""),
            {"sub:gunslinger:Pistolero:10"}, maneuver, "Your first hit on the called-out creature: 1 Risk Die.");
  if (subRow(c, "gunslinger", "Secret Agent", 3))
    b.rider("partingShot", "subclass", "Secret Agent", "Parting Shot", riderExtra(riskDie(c), "", "ranged"),
            {"sub:gunslinger:Secret Agent:3"}, maneuver, "Bonus Action after a ranged weapon hit: 1 Risk Die, then Hide.");
  if (subRow(c, "gunslinger", "Spellslinger", 3))
    b.rider("bang", "subclass", "Spellslinger", "Bang, You’re Dead!", riderExtra(riskDie(c), "", "finger"),
            {"sub:gunslinger:Spellslinger:3"}, maneuver, "Bonus Action after a Finger Guns hit: 1 Risk Die.");
  if (subRow(c, "gunslinger", "Secret Agent", 14)) {
    // Maximum faces explode, but never past the proficiency bonus in dice.
    int dice = static_cast<int>(clampNumber(std::floor(c.numAt("combat.riderChoices.licenseDice", 1)), 1, 2));
    int more = static_cast<int>(clampNumber(std::floor(c.numAt("combat.riderChoices.licenseExplosions", 0)), 0, 6));
    // Spent dice are clamped to 1–2 and explosions to 0–6, then the total is capped at the
    // proficiency bonus: 2 spent plus 3 exploded with bonus 4 gives riskDie(c, 4).
    int count = std::min(c.pb(), dice + more);
    b.rider("license", "subclass", "Secret Agent", "License to Kill", riderExtra(riskDie(c, count), "", "ranged"),
            {"sub:gunslinger:Secret Agent:14"}, "Confirm a ranged weapon hit and spend 1 or 2 Risk Dice.",
            "Risk Dice that show their highest face are rolled again, up to your proficiency bonus in dice.");
  }
  if (subRow(c, "gunslinger", "Spellslinger", 14)) {
    Effect e = riderExtra(riskDie(c), "", "ranged");
    // Target attackDice sends the Risk Die to the attack roll rather than to damage.
    e.target = "attackDice";
    b.rider("magicBullet", "subclass", "Spellslinger", "Magic Bullet", e, {"sub:gunslinger:Spellslinger:14"},
            "Confirm a spell attack is being replaced by this ranged weapon attack.",
            "One Risk Die added to the attack roll.");
  }
  if (level >= 20)
    b.rider("headshot", "class", "gunslinger", "Headshot", riderExtra("10d10", "", "ranged"), {"class:gunslinger:20"},
            "Confirm a ranged critical hit against a target with at least 100 HP.",
            "A target below 100 HP dies instead. Spend Headshot At the table.");
}

// The player's conditional bonus rules: their dice, attack and damage bonuses ride the attack.
void customRiders(RiderTable& b) {
  const Value* list = b.c.get("combat.effects");
  // A missing or non-array combat.effects adds no rows.
  if (!list || !list->is_array()) return;
  const char* offText = "Effect disabled or its feat, item, target, turn or concentration requirement is not met.";
  for (size_t i = 0; i < list->get_array().size(); ++i) {
    const Value& rule = list->get_array()[i];
    // Non-object entries are skipped, but i keeps counting, so each control path names the entry's
    // real index.
    if (!rule.is_object()) continue;
    std::string id = text(member(rule, "id"));
    std::string name = text(member(rule, "name"));
    if (name.empty()) name = "Bonus rule";
    std::string target(str(member(rule, "target")));
    // Only melee, ranged and spell targets become a weapon condition; any other target leaves
    // `when` empty.
    std::string when = target == "melee" || target == "ranged" || target == "spell" ? target : "";
    // A firstHit condition makes every row of the rule once per turn, so add gives it the First
    // qualifying hit reason.
    bool once = str(member(rule, "condition")) == "firstHit";
    // All rows of one rule share this switch, for instance combat.effects.2.active for the third
    // entry.
    std::string control = "combat.effects." + std::to_string(i) + ".active";
    std::string reason = conditionalRuleOn(b.c, rule) ? "" : offText;
    // finish stamps the rule's weapon condition, once flag and weapon id onto each Effect, so the
    // dice row and the bonus rows test the attack alike.
    auto finish = [&](Effect e) {
      e.when = when;
      e.once = once;
      e.weaponId = std::string(str(member(rule, "weapon")));
      return e;
    };
    std::string dice;
    // Whitespace is dropped and letters lowered, so " 1D6 + 2 " becomes "1d6+2".
    for (char ch : text(member(rule, "dice")))
      if (!std::isspace(static_cast<unsigned char>(ch))) dice += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (!dice.empty())
      b.add("custom-" + id, "custom", id, name, finish(riderExtra(dice, "", "")), control, {}, reason,
            text(member(rule, "notes")));
    const Value* bonuses = member(rule, "bonuses");
    // Attack and damage bonuses each get their own row with an id such as combat:<id>:damage; a
    // zero or missing bonus adds none.
    for (const char* k : {"attack", "damage"}) {
      double v = bonuses ? num(member(*bonuses, k)) : 0;
      if (v == 0) continue;
      Effect e;
      e.target = k;
      e.value = v;
      b.add("combat:" + id + ":" + k, "custom", id, name, finish(e), control, {}, reason, text(member(rule, "notes")));
    }
  }
}

// Holds the rider switches above and the replacing-damage offers of replacingDamage;
// riderControlValue returns nullopt for a combat.riders key outside it.
bool knownSwitch(std::string_view key) {
  static const char* const keys[] = {
      "smite",       "smiteFoe",     "gwm",           "charger",    "piercer",   "colossus",   "clericStrike",
      "druidStrike", "dreadful",     "feystrike",     "hate",       "assassinate", "jolt",     "booming",
      "greenflame",  "absorb",       "trueStrike",    "heavyOrdnance", "beamShot", "showdown", "partingShot",
      "bang",        "license",      "magicBullet",   "headshot",   "graze",     "cleave",     "grazing",
      "focused",     "double",       "refraction",    "superiorHunter", "cluster", "exotic"};
  return std::any_of(std::begin(keys), std::end(keys), [&](const char* k) { return key == k; });
}

// A whole list index of an existing entry of `list` in the record.
bool entryExists(const Value& record, std::string_view list, std::string_view index) {
  // Only one to six decimal digits are accepted, so stoul below stays within range; an empty,
  // signed or longer index counts as no entry.
  if (index.empty() || index.size() > 6 || !std::all_of(index.begin(), index.end(), ::isdigit)) return false;
  const Value* l = member(record, list);
  // combat.effects is read as the effects member of combat; the other lists are read straight from
  // the record.
  if (list == "combat.effects") {
    const Value* combat = member(record, "combat");
    l = combat ? member(*combat, "effects") : nullptr;
  }
  size_t i = std::stoul(std::string(index));
  return l && l->is_array() && i < l->get_array().size() && l->get_array()[i].is_object();
}

}  // namespace

Effect riderExtra(std::string dice, std::string damageType, std::string when, bool once) {
  Effect e;
  e.target = "extra";
  e.dice = std::move(dice);
  e.damageType = std::move(damageType);
  e.when = std::move(when);
  e.once = once;
  return e;
}

Effect riderFlat(double value, std::string when, std::string damageType) {
  Effect e;
  e.target = "damage";
  e.value = value;
  e.when = std::move(when);
  e.damageType = std::move(damageType);
  return e;
}

const ClassRow* firstClassRow(const Ctx& c, std::string_view key, int level) {
  for (auto& r : c.rows())
    if (r.key == key && r.level >= level) return &r;
  return nullptr;
}

std::string rowRulePath(const Ctx& c, const ClassRow& r, std::string_view rest) {
  // A non-primary row's rules live in the multiclass entry whose id matches, for instance
  // multiclass.1.rules.choices; the primary row, or one with no matching entry, uses the record's
  // own rules.
  if (!r.primary)
    if (const Value* mc = c.get("multiclass"); mc && mc->is_array())
      for (size_t i = 0; i < mc->get_array().size(); ++i)
        if (str(member(mc->get_array()[i], "id")) == r.id)
          return "multiclass." + std::to_string(i) + ".rules." + std::string(rest);
  return "rules." + std::string(rest);
}

// The once-per-turn flag is read once when the table is built, so every row added through it sees
// the same value.
RiderTable::RiderTable(const Ctx& c) : c(c), firstHit(truthy(c.get("combat.firstHit"))) {}

std::string RiderTable::off(std::string_view path, std::string text) const {
  // An on switch gives the empty reason, which lets the row count; an off or missing switch gives
  // `text`.
  return truthy(c.get(path)) ? std::string() : std::move(text);
}

std::string RiderTable::once() const { return firstHit ? "" : kOnceReason; }

void RiderTable::add(std::string id, std::string type, std::string sourceKey, std::string name, Effect e,
                     std::string control, std::vector<std::string> reqs, std::string reason, std::string note) {
  // A once-per-turn rider that is otherwise on still waits for First qualifying hit; a reason
  // already given is kept.
  if (reason.empty() && e.once) reason = once();
  e.inactiveReason = std::move(reason);
  // An empty control marks the row automatic and any other player-toggled; the path itself is kept
  // on the row for switchedOnRiderNames.
  RegRow row = declaredEffect(std::move(id), std::move(type), std::move(sourceKey), std::move(name), {std::move(e)},
                              std::move(reqs), control.empty() ? "automatic" : "player-toggled", std::move(note));
  row.control = std::move(control);
  rows.push_back(std::move(row));
}

void RiderTable::rider(std::string key, std::string type, std::string sourceKey, std::string name, Effect e,
                       std::vector<std::string> reqs, std::string offText, std::string note, std::string control) {
  // Key smite defaults to the switch combat.riders.smite and the row id rider:smite.
  if (control.empty()) control = "combat.riders." + key;
  std::string reason = off(control, std::move(offText));
  add("rider:" + key, std::move(type), std::move(sourceKey), std::move(name), std::move(e), control, std::move(reqs),
      std::move(reason), std::move(note));
}

void addRiders(int order, std::string name, RiderProvider provider) {
  auto& v = riderProviders();
  // A provider of the same name is removed first, so registering a name again replaces it instead
  // of running both.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const NamedRiders& p) { return p.name == name; }), v.end());
  v.push_back({order, std::move(name), std::move(provider)});
  // The stable sort keeps providers with equal orders in the order they were registered.
  std::stable_sort(v.begin(), v.end(), [](const NamedRiders& a, const NamedRiders& b) { return a.order < b.order; });
}

void addRiderCondition(std::string when, RiderCondition condition) {
  riderConditions()[std::move(when)] = std::move(condition);
}

RiderHooks defaultRiderHooks() {
  RiderHooks h;
  h.reason = conditionalWeaponReason;
  h.dice = [](const Effect& e, const std::string& die) { return riderDice(e, die); };
  return h;
}

namespace {
// Riders are part of every registry, with or without a page (the command-line tool, benchmarks):
// they join the registry and the import checks as soon as the program starts.
const bool installed = [] {
  addRiders(10, "class riders before Rage", classRidersBeforeRage);
  addRiders(30, "class riders after Rage", classRidersAfterRage);
  addRiders(40, "spell riders", spellRiders);
  addRiders(50, "Gunslinger riders", gunslingerRiders);
  addRiders(60, "the player's conditional rules", customRiders);
  // The whole rider table joins the registry as provider 100; the third argument of the callback
  // is not used.
  addRegistryProvider({100, "damage riders", [](const Ctx& c, std::vector<RegRow>& out, bool) {
                         for (auto& row : conditionalDamageRegistry(c)) out.push_back(std::move(row));
                       }});
  // Import step 19 adds empty riders and riderChoices objects where they are missing, then refuses
  // the import with the first problem riderStateProblem reports; a missing or non-object combat is
  // left as it is.
  importSteps().push_back({"damage riders", [](ImportContext& ctx) {
                             Value* combat = member(ctx.result, "combat");
                             if (!combat || !combat->is_object()) return;
                             auto& o = combat->as_object();
                             if (!o.contains("riders")) o["riders"] = Object{};
                             if (!o.contains("riderChoices")) o["riderChoices"] = Object{};
                             if (auto problem = riderStateProblem(*combat); !problem.empty()) throw Refusal(problem);
                           },
                           19});
  // The end-of-encounter and rest previews name the riders left switched on.
  addActiveRiderNames([](const Ctx& c, std::vector<std::string>& out) {
    // Each switched-on rider name gets " · preview" appended.
    for (auto& name : switchedOnRiderNames(c)) out.push_back(name + " · preview");
  });
  return true;
}();
}  // namespace

std::vector<RegRow> conditionalDamageRegistry(const Ctx& c) {
  // Each call builds a fresh table, so the rows reflect the record as it is now.
  RiderTable b(c);
  for (auto& p : riderProviders()) p.add(b);
  return std::move(b.rows);
}

std::string conditionalWeaponReason(const Ctx& c, const Effect& e, const Value& a, const std::string& ability) {
  const std::string& w = e.when;
  // A condition registered for the `when` is used instead of the built-in tests below, even for
  // keys they handle.
  if (!riderConditions().empty())
    if (auto it = riderConditions().find(w); it != riderConditions().end()) return it->second(c, a, ability);
  bool unarmed = flag(a, "unarmed"), ranged = flag(a, "ranged");
  if (w == "weapon") return unarmed ? "Requires a weapon." : "";
  if (w == "meleeWeapon") return unarmed || ranged ? "Requires a melee weapon." : "";
  // The lowered damage type is searched for substrings, so "Piercing" or "slashing, fire" both
  // qualify.
  if (w == "bps") {
    std::string t = lower(field(a, "type"));
    for (auto k : {"bludgeoning", "piercing", "slashing"})
      if (t.find(k) != std::string::npos) return "";
    return "Requires Bludgeoning, Piercing or Slashing damage.";
  }
  if (w == "piercing") return lower(field(a, "type")).find("piercing") != std::string::npos ? "" : "Requires Piercing damage.";
  if (w == "sneak") return flag(a, "finesse") || ranged ? "" : "Requires a Finesse or ranged weapon.";
  if (w == "heavy") return flag(a, "heavy") ? "" : "Requires a Heavy weapon.";
  if (w == "spell") return "Requires a spell attack, not this weapon.";
  if (w == "blaster") return isBlaster(c, a) ? "" : "Requires a Blaster.";
  if (w == "finger")
    return field(a, "id") == "gs-finger" || field(a, "weaponKey") == "finger-guns" ? "" : "Requires Finger Guns.";
  if (w == "overkill") {
    const Value* g = gunWeapon(c, a);
    bool firearm = g && truthy(member(*g, "firearm"));
    // An attack without an addMod member counts as adding its modifier.
    bool addsMod = member(a, "addMod") ? flag(a, "addMod") : true;
    return ranged && !firearm && addsMod ? "" : "This weapon adds its ability modifier instead.";
  }
  if (w == "charge") {
    // Gun state is read where it stands and never created by reading.
    const Value* guns = c.get("rules.guns");
    const Value* weapons = guns ? member(*guns, "weapons") : nullptr;
    // Charge state is keyed by the attack's id under rules.guns.weapons, and only "ready" passes.
    const Value* state = weapons ? member(*weapons, field(a, "id")) : nullptr;
    bool ready = state && str(member(*state, "charge")) == "ready";
    return isBlaster(c, a) && ready ? "" : "Requires a charged Blaster ready to fire.";
  }
  // Any `when` not handled above gives the empty reason, so the rider qualifies.
  return "";
}

std::string riderDice(const Effect& e, std::string_view weaponDie) {
  if (e.dice != "weapon-die" && e.dice != "two-weapon-dice") return e.dice;
  // The first dice term of the weapon die sets the size: "1d10+2" gives 10, so weapon-die becomes
  // 1d10 and two-weapon-dice 2d10; with no dice term it stays 4.
  long long size = 4;
  for (auto& t : parseDice(weaponDie))
    if (t.dice()) {
      size = t.sides;
      break;
    }
  return (e.dice == "weapon-die" ? "1d" : "2d") + std::to_string(size);
}

std::string criticalDamageExpression(const AttackData& d, int factor) {
  std::string out;
  auto append = [&](std::string_view expr, int times) {
    // A rider that lowers damage (Reduce) is written with a leading minus.
    int flip = 1;
    // Both the ASCII hyphen and the Unicode minus sign mark a lowering rider; flip then negates
    // every term that follows.
    if (!expr.empty() && expr[0] == '-') expr.remove_prefix(1), flip = -1;
    else if (expr.starts_with("−")) expr.remove_prefix(std::string_view("−").size()), flip = -1;
    // Dice counts are multiplied by `times` and flat numbers are not: "1d8+3" at factor 2 becomes
    // "+2d8+3".
    for (auto& t : parseDice(expr)) {
      out += t.sign * flip < 0 ? "-" : "+";
      if (t.dice()) out += std::to_string(t.count * times) + "d" + std::to_string(t.sides);
      else out += std::to_string(t.count);
    }
  };
  DiceText weapon = combineDamage(d.dice, d.dmg);
  // Weapon damage that does not combine gives an empty expression for the whole critical.
  if (!weapon.ok()) return "";
  append(weapon.text, factor);
  // Piercer's die is added once whatever the factor; every other rider's dice scale with it.
  for (auto& x : d.extras) append(x.dice, x.rowId == "rider:piercer" ? 1 : factor);
  if (!out.empty() && out[0] == '+') out.erase(0, 1);
  return out;
}

std::vector<SmiteChoice> smiteSlotChoices(const Ctx& c) {
  // Level 1 is always offered, even with no slots, because the list starts with it.
  std::vector<int> levels{1};
  for (auto& s : coreSlots(c))
    if (s.max > 0) levels.push_back(s.level);
  if (auto pact = pactSlots(c); pact && pact->max > 0) levels.push_back(pact->level);
  std::vector<SmiteChoice> out;
  std::sort(levels.begin(), levels.end());
  for (int l : levels) {
    // Levels are sorted, then repeats are skipped against the last kept level and levels outside
    // 1–9 dropped: slots at 1 and 3 plus a pact slot at 3 give choices 1 and 3, the latter
    // labelled "Level 3 · 4d8 Radiant".
    if (l < 1 || l > 9 || (!out.empty() && out.back().level == l)) continue;
    out.push_back({l, "Level " + std::to_string(l) + " · " + std::to_string(l + 1) + "d8 Radiant" +
                          (l == 1 ? " (slot or free casting)" : "")});
  }
  return out;
}

std::vector<std::string> switchedOnRiderNames(const Ctx& c) {
  std::vector<std::string> out;
  for (auto& row : conditionalDamageRegistry(c)) {
    // Automatic rows and controls under rules.active. are left out; a source appears once even
    // when several of its rows are on.
    if (row.control.empty() || row.control.find("rules.active.") != std::string::npos) continue;
    if (!truthy(c.get(row.control))) continue;
    if (std::find(out.begin(), out.end(), row.source.name) == out.end()) out.push_back(row.source.name);
  }
  return out;
}

std::string riderStateProblem(const Value& combat) {
  if (const Value* riders = member(combat, "riders")) {
    // riders must be an object holding only booleans; a missing riders member is allowed.
    if (!riders->is_object()) return "Invalid damage rider toggles.";
    for (const auto& kv : riders->get_object())
      if (!kv.value().is_bool()) return "Invalid damage rider toggles.";
  }
  const Value* choices = member(combat, "riderChoices");
  if (!choices) return "";
  if (!choices->is_object()) return "Invalid damage rider choices.";
  struct Range {
    const char* name;
    double lo, hi;
  };
  // Each present choice must pass isWholeIn for its range, smiteLevel 1–9 for instance; absent
  // choices are not checked.
  for (auto [name, lo, hi] : {Range{"smiteLevel", 1, 9}, Range{"sacrificeDice", 1, 10}, Range{"licenseDice", 1, 2},
                              Range{"licenseExplosions", 0, 6}})
    if (const Value* v = member(*choices, name); v && !isWholeIn(*v, lo, hi)) return "Invalid " + std::string(name) + ".";
  // A missing key passes; a present one must be a string from the allowed list, so a number is
  // refused.
  auto oneOf = [&](const char* k, std::initializer_list<std::string_view> allowed) {
    const Value* v = member(*choices, k);
    if (!v) return true;
    return v->is_string() && std::find(allowed.begin(), allowed.end(), std::string_view(v->get_string())) != allowed.end();
  };
  if (!oneOf("divineStrikeType", {"Radiant", "Necrotic"})) return "Invalid Divine Strike type.";
  if (!oneOf("primalType", {"Cold", "Fire", "Lightning", "Thunder"})) return "Invalid Primal Strike type.";
  if (!oneOf("judgmentType", {"Radiant", "Necrotic"})) return "Invalid Judgment damage type.";
  return "";
}

DamageSettings damageSettings(const Ctx& c, bool onceOffered) {
  DamageSettings s;
  bool marked = false, grappled = false, firstHitSection = false;
  if (const Value* fx = c.get("effects"); fx && fx->is_array())
    for (size_t i = 0; i < fx->get_array().size(); ++i) {
      const Value& f = fx->get_array()[i];
      const Value* b = member(f, "bonuses");
      if (!b || num(member(*b, "damage")) == 0) continue;
      std::string name = text(member(f, "name"));
      s.custom.push_back({name.empty() ? "Custom feature" : name, "effects." + std::to_string(i) + ".active",
                          truthy(member(f, "active"))});
    }
  if (const Value* secs = c.get("customSections"); secs && secs->is_array())
    for (size_t i = 0; i < secs->get_array().size(); ++i) {
      const Value& sec = secs->get_array()[i];
      // Only bonus sections count; their conditions are noted before the damage-target test, so a
      // section with a marked condition adds that situation even when it does not bonus damage.
      if (str(member(sec, "type")) != "bonus") continue;
      std::string_view cond = str(member(sec, "condition"));
      marked = marked || cond == "marked";
      grappled = grappled || cond == "grappled";
      firstHitSection = firstHitSection || cond == "firstHit";
      if (str(member(sec, "target")) != "damage") continue;
      std::string name = text(member(sec, "name"));
      s.custom.push_back({name.empty() ? "Bonus section" : name, "customSections." + std::to_string(i) + ".active",
                          truthy(member(sec, "active"))});
    }
  // Conditional rules in combat.effects only add situations here; their own switches come from
  // customRiders.
  if (const Value* rules = c.get("combat.effects"); rules && rules->is_array())
    for (const auto& r : rules->get_array()) {
      std::string_view cond = str(member(r, "condition"));
      marked = marked || cond == "marked";
      grappled = grappled || cond == "grappled";
    }
  if (marked)
    s.situations.push_back({"Custom feature · this is my marked target", "combat.targetMarked",
                            truthy(c.get("combat.targetMarked"))});
  if (grappled)
    s.situations.push_back({"Custom feature · I am grappling this target", "combat.targetGrappled",
                            truthy(c.get("combat.targetGrappled"))});
  // The First qualifying hit switch is shown when the caller offers a once rider, a bonus section
  // asks for it, or a Gunslinger 2 or a Hunter is present.
  s.firstHit = onceOffered || firstHitSection || c.anyAt("gunslinger", 2) || subRow(c, "ranger", "Hunter", 3);

  if (c.anyAt("paladin", 2)) {
    SelectControl smite{"Divine Smite slot level", "combat.riderChoices.smiteLevel", {}, "", true};
    for (auto& ch : smiteSlotChoices(c)) smite.options.emplace_back(std::to_string(ch.level), ch.label);
    // The value is floored and clamped to 1–9 as in classRidersBeforeRage, so the select shows the
    // level the rider uses.
    smite.value = formatNumber(clampNumber(std::floor(c.numAt("combat.riderChoices.smiteLevel", 1)), 1, 9));
    s.selects.push_back(std::move(smite));
    s.afterSelects.push_back({"Smite target is an Undead or Fiend · +1d8", "combat.riders.smiteFoe",
                              truthy(c.get("combat.riders.smiteFoe"))});
  }
  if (subRow(c, "gunslinger", "Secret Agent", 14)) {
    SelectControl dice{"License to Kill · Risk Dice spent", "combat.riderChoices.licenseDice", {{"1", "1"}, {"2", "2"}}, "", true};
    dice.value = formatNumber(clampNumber(std::floor(c.numAt("combat.riderChoices.licenseDice", 1)), 1, 2));
    SelectControl more{"License to Kill · dice that exploded", "combat.riderChoices.licenseExplosions", {}, "", true};
    // Explosion options 0–6 match the range riderStateProblem enforces.
    for (int i = 0; i <= 6; ++i) more.options.emplace_back(std::to_string(i), std::to_string(i));
    more.value = formatNumber(clampNumber(std::floor(c.numAt("combat.riderChoices.licenseExplosions", 0)), 0, 6));
    s.selects.push_back(std::move(dice));
    s.selects.push_back(std::move(more));
  }
  // The Primal and Divine Strike selects use the same tests and defaults as their riders in
  // classRidersAfterRage.
  for (auto& r : c.rows())
    if (r.key == "druid" && r.level >= 7 && text(c.rule(r, "strike")) == "Primal Strike") {
      SelectControl t{"Primal Strike damage type", "combat.riderChoices.primalType", {}, "", false};
      for (const char* k : {"Cold", "Fire", "Lightning", "Thunder"}) t.options.emplace_back(k, k);
      t.value = std::string(str(c.get("combat.riderChoices.primalType"), "Cold"));
      s.selects.push_back(std::move(t));
      break;
    }
  for (auto& r : c.rows())
    if (r.key == "cleric" && r.level >= 7 && text(c.rule(r, "strike")) == "Divine Strike") {
      SelectControl t{"Divine Strike damage type", "combat.riderChoices.divineStrikeType", {}, "", false};
      for (const char* k : {"Radiant", "Necrotic"}) t.options.emplace_back(k, k);
      t.value = std::string(str(c.get("combat.riderChoices.divineStrikeType"), "Radiant"));
      s.selects.push_back(std::move(t));
      break;
    }
  for (auto& r : c.rows())
    if (c.sub(r, "paladin", "Oath of Devotion", 20) && c.ruleActive(r, "nimbus")) {
      // Charisma modifier plus proficiency bonus: +4 with bonus 5 gives "Holy Nimbus · 9 Radiant".
      s.holyNimbus = "Holy Nimbus · " + formatNumber(c.mod("cha") + c.pb()) + " Radiant";
      break;
    }
  return s;
}

std::vector<ReplacingDamage> replacingDamage(const Ctx& c, const Value& a, const AttackData& d) {
  std::vector<ReplacingDamage> out;
  bool ranged = flag(a, "ranged");
  // offer appends a choice with its switch at combat.riders.<key> and returns a reference to it;
  // each reference is used before the next offer, since a later push_back may move the vector's
  // elements.
  auto offer = [&](std::string key, std::string label) -> ReplacingDamage& {
    ReplacingDamage r;
    r.on = truthy(c.get("combat.riders." + key));
    r.key = std::move(key);
    r.label = std::move(label);
    out.push_back(std::move(r));
    return out.back();
  };
  std::string type = d.type.empty() ? "weapon damage" : d.type;
  if (d.mastery == "Graze") {
    auto& r = offer("graze", "Graze · this attack missed");
    // The ability modifier is floored at 0 and followed by the type: Strength +3 with Slashing
    // gives "3 Slashing".
    r.expression = formatNumber(std::max(0.0, c.mod(d.ability))) + " " + type;
    r.explanation = "your ability modifier (never below 0) as the weapon's damage type";
  }
  if (d.mastery == "Cleave") {
    auto& r = offer("cleave", "Cleave · qualifying second target");
    // The second hit is worked out only while the switch is on and the first attack has no
    // problem.
    if (r.on && d.problem.empty()) {
      // The second hit is worked out on a copy of the record that is never written back.
      Value copy = c.R;
      // With firstHit off on the copy, once-per-turn riders do not count on the second hit.
      if (Value* combat = member(copy, "combat"); combat && combat->is_object()) combat->as_object()["firstHit"] = false;
      Value second = a;
      // addMod is turned off only for a positive modifier, so a zero or negative one still
      // applies.
      if (second.is_object() && c.mod(d.ability) > 0) second.as_object()["addMod"] = false;
      Ctx c2(copy, c.D);
      AttackData d2 = attackData(c2, second);
      r.expression = d2.problem.empty() ? d2.damageExpr : d2.problem;
    }
    r.explanation = "the same attack without once-per-turn riders, adding the ability modifier only when it is 0 or less";
  }
  double dexMod = c.mod("dex");
  if (c.anyAt("gunslinger", 2) && ranged) {
    auto& r = offer("grazing", "Grazing Shot · this ranged attack missed");
    // Grazing Shot is once per turn: without First qualifying hit it carries the once reason.
    r.reason = truthy(c.get("combat.firstHit")) ? "" : kOnceReason;
    // With Gunslinger 10 and Dexterity +4 this gives "1d10+4"; Dexterity −1 gives "1d10+1".
    r.expression = riskDie(c) + "+" + formatNumber(std::max(1.0, dexMod));
    r.explanation = "one Risk Die plus your Dexterity modifier (at least 1)";
  }
  if (c.anySub("gunslinger", "Deadeye", 14) && ranged) {
    auto& r = offer("focused", "Focused Shot · replace my whole Attack action");
    // Every die is doubled except Piercer's, which criticalDamageExpression adds once.
    r.expression = criticalDamageExpression(d, 2);
    r.explanation = "critical damage";
  }
  if (c.anySub("gunslinger", "High Roller", 14) && ranged) {
    auto& r = offer("double", "Double or Nothing · critical and gamble succeeded (10+)");
    r.expression = criticalDamageExpression(d, 4);
    r.explanation = "every damage die four times";
  }
  if (c.anySub("gunslinger", "Laserist", 14) && isBlaster(c, a)) {
    auto& r = offer("refraction", "Refraction Shot · hit and second creature selected");
    r.expression = formatNumber(std::max(1.0, dexMod));
    r.explanation = "your Dexterity modifier (at least 1) to the second creature";
  }
  if (c.anySub("ranger", "Hunter", 11)) {
    auto& r = offer("superiorHunter", "Superior Hunter’s Prey · second creature selected");
    // The reasons are tried in order: concentration, then the marked target, then First qualifying
    // hit; the first missing one is kept.
    if (!concentratingOn(c, "Hunter’s Mark")) r.reason = "Requires concentration on Hunter’s Mark.";
    else if (!truthy(c.get("combat.targetHexed"))) r.reason = "Confirm this is your marked target.";
    else if (!truthy(c.get("combat.firstHit"))) r.reason = kOnceReason;
    r.expression = std::string(c.anyAt("ranger", 20) ? "1d10" : "1d6") + " Force";
    r.explanation = "Hunter’s Mark damage dealt to a second creature within 30 feet";
  }
  if (c.anySub("gunslinger", "Grenadier", 14)) {
    auto& r = offer("cluster", "Clusterbomb · replace an Explode blast");
    r.expression = "10d6 Fire";
    r.explanation = "in place of the blast's damage";
  }
  if (c.anySub("gunslinger", "Big Game Hunter", 14) &&
      (field(a, "weaponKey") == "mhp-elephant-gun" || field(a, "id") == "gs-elephant")) {
    auto& r = offer("exotic", "Exotic Caliber · use a chambered special shot");
    r.expression = d.damageExpr;
    r.explanation = "the attack's own damage, with the special shot's effect";
  }
  return out;
}

std::optional<Value> riderControlValue(const Value& record, std::string_view path, bool checked,
                                       const std::string& value) {
  // indexOf returns the nonempty text between prefix and suffix: "effects.3.active" gives "3".
  auto starts = [&](std::string_view p) { return path.substr(0, p.size()) == p; };
  auto indexOf = [&](std::string_view prefix, std::string_view suffix) -> std::optional<std::string_view> {
    if (!starts(prefix) || path.size() <= prefix.size() + suffix.size()) return std::nullopt;
    if (path.substr(path.size() - suffix.size()) != suffix) return std::nullopt;
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  };
  auto refuse = [] { return Refusal(kBadDamageOption); };
  const Value* combatNow = member(record, "combat");
  // Changes are made on a copy of combat, or an empty object, so riderStateProblem can check the
  // result; the record itself is never written.
  Value combat = combatNow && combatNow->is_object() ? *combatNow : Value(Object{});
  auto& co = combat.as_object();

  // Switches of the combat record.
  for (const char* k : {"firstHit", "attackAction", "sneakEligible", "targetHexed", "targetMarked", "targetGrappled",
                        "selfConcentration"})
    if (path == std::string("combat.") + k) return Value(checked);
  if (path == "combat.buffs.divineFavor") return Value(checked);
  if (starts("combat.riders.")) {
    // 14 is the length of "combat.riders."; the key after it must pass knownSwitch.
    std::string_view key = path.substr(14);
    if (!knownSwitch(key)) return std::nullopt;
    if (!co.contains("riders") || !co["riders"].is_object()) co["riders"] = Object{};
    co["riders"].as_object()[key] = checked;
    // A riders object that fails the check refuses the change with kBadDamageOption.
    if (!riderStateProblem(combat).empty()) throw refuse();
    return Value(checked);
  }
  // Custom damage sources.
  for (std::string_view list : {"combat.effects.", "effects.", "customSections."}) {
    auto index = indexOf(list, ".active");
    if (!index) continue;
    // The list name without its trailing dot is the path entryExists reads; an index naming no
    // object entry refuses the change.
    std::string_view name = list.substr(0, list.size() - 1);
    if (!entryExists(record, name, *index)) throw refuse();
    return Value(checked);
  }
  if (starts("combat.riderChoices.")) {
    // 20 is the length of "combat.riderChoices.".
    std::string_view key = path.substr(20);
    Value v;
    if (key == "smiteLevel" || key == "licenseDice" || key == "licenseExplosions") {
      // Numeric choices must parse as numbers; their range is checked by riderStateProblem after
      // writing.
      auto n = textToNumber(value);
      if (!n) throw refuse();
      v = *n;
    } else if (key == "divineStrikeType" || key == "primalType") {
      // Type choices are stored as given, then checked against their allowed list.
      v = value;
    } else {
      return std::nullopt;
    }
    if (!co.contains("riderChoices") || !co["riderChoices"].is_object()) co["riderChoices"] = Object{};
    co["riderChoices"].as_object()[key] = v;
    if (!riderStateProblem(combat).empty()) throw refuse();
    return v;
  }
  // Paths matching none of the forms above give nullopt.
  return std::nullopt;
}

}  // namespace hm
