// Damage riders as a player checks them against the 2024 rules: which switch adds which dice, why
// a rider does not count, critical dice, the damage that replaces a hit, the card's controls and
// what `sheet derive` reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "characters.hpp"
#include "page_driver.hpp"
#include "sheet/app/app.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/riders.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Strength 16, Dexterity 14, the rest 10, with class training.
Value fighterLike(std::string_view cls, int level) {
  // The `str` and `dex` entries override the 10 passed last, so Strength gives +3 and Dexterity
  // +2. That is where the "+3" of the melee expressions and the "+2" of the shortbow and longbow
  // below come from.
  return character(cls, level, {{"abilities.str", 16}, {"abilities.dex", 14}}, 10);
}

// Each weapon gets the id "w-" plus its key, for example "w-rapier", so weapons of different keys
// in one attacks array never share an id.
Value weapon(std::string_view key) { return weaponObject(datasets(), key, "w-" + std::string(key)); }

AttackData attack(const Value& record, const Value& a) {
  // A new `Ctx` is built on every call, so each `put` made on the record before calling `attack`
  // is seen by that call.
  Ctx c(record, datasets());
  return attackData(c, a);
}

// Returns the first offer whose name matches, or nullptr. The tests compare with nullptr to assert
// that a rider is not offered at all.
const RiderOffer* offer(const AttackData& d, std::string_view name) {
  for (auto& o : d.offers)
    if (o.name == name) return &o;
  return nullptr;
}

// Same linear search, over the contributor lines rather than the offers. A rider can have a line
// here, with `active` false or a reason, even when it adds nothing.
const Line* lineNamed(const AttackData& d, std::string_view name) {
  for (auto& l : d.contributors)
    if (l.name == name) return &l;
  return nullptr;
}

// Builds the change event a damage control would send. It defaults to a checkbox with an empty
// value; select controls pass their chosen value as text along with "select".
Event damageChange(std::string path, bool checked, std::string value = "", std::string inputType = "checkbox") {
  Event e;
  e.type = "change";
  e.data = {{"damage-field", path}};
  e.checked = checked;
  e.value = std::move(value);
  e.inputType = std::move(inputType);
  return e;
}

}  // namespace

TEST(Riders, SneakAttackDiceFollowTheRogueTable) {
  // 2024 Rogue table: 1d6 at 1, one more d6 every odd level.
  const char* want[21] = {"",    "1d6", "1d6", "2d6", "2d6", "3d6", "3d6", "4d6", "4d6", "5d6", "5d6",
                          "6d6", "6d6", "7d6", "7d6", "8d6", "8d6", "9d6", "9d6", "10d6", "10d6"};
  // The `want` table is indexed by level and slot 0 is unused. For example, level 5 expects
  // want[5], "3d6".
  for (int level = 1; level <= 20; ++level) {
    Value r = fighterLike("rogue", level);
    // Both switches are on, so the reason must be empty and the Sneak Attack dice are read from
    // the last extra.
    put(r, "combat.sneakEligible", true);
    put(r, "combat.firstHit", true);
    AttackData d = attack(r, weapon("rapier"));
    const RiderOffer* o = offer(d, "Sneak Attack");
    ASSERT_NE(o, nullptr) << level;
    EXPECT_EQ(o->reason, "") << level;
    ASSERT_FALSE(d.extras.empty()) << level;
    EXPECT_EQ(d.extras.back().dice, want[level]) << level;
  }
}

TEST(Riders, SneakAttackNeedsTheSwitchTheFirstHitAndAnEligibleWeapon) {
  struct Case {
    const char* label;
    const char* key;
    bool eligible, firstHit;
    const char* damage;
    const char* reason;
  };
  // Each case names the weapon, the two switches and the full damage expression expected at level
  // 5. When Sneak Attack counts, "3d6" is appended after the weapon's own dice and modifier.
  for (auto& k : {Case{"off", "rapier", false, true, "1d8+3",
                       "Confirm advantage or an eligible adjacent enemy, with no disadvantage."},
                  Case{"no first hit", "rapier", true, false, "1d8+3", kOnceReason},
                  Case{"counts", "rapier", true, true, "1d8+3+3d6", ""},
                  Case{"ranged counts", "shortbow", true, true, "1d6+2+3d6", ""},
                  Case{"not finesse", "greatclub", true, true, "1d8+3", "Requires a Finesse or ranged weapon."}}) {
    Value r = fighterLike("rogue", 5);
    put(r, "combat.sneakEligible", k.eligible);
    put(r, "combat.firstHit", k.firstHit);
    AttackData d = attack(r, weapon(k.key));
    EXPECT_EQ(d.damageExpr, k.damage) << k.label;
    const RiderOffer* o = offer(d, "Sneak Attack");
    ASSERT_NE(o, nullptr) << k.label;
    EXPECT_EQ(o->reason, k.reason) << k.label;
    // The offer's control is the eligibility switch in every case, whatever the reason.
    EXPECT_EQ(o->control, "combat.sneakEligible");
  }
  // A Rogue without automation is offered nothing.
  Value manual = fighterLike("rogue", 5);
  // With automation off, the offer itself is absent, not merely given a reason.
  put(manual, "rules.automatic", false);
  EXPECT_EQ(offer(attack(manual, weapon("rapier")), "Sneak Attack"), nullptr);
}

TEST(Riders, RageDamageFollowsTheBarbarianTableAndNeedsStrength) {
  // 2024 Barbarian table: +2 to level 8, +3 from 9, +4 from 16.
  for (auto [level, bonus] : {std::pair{1, 2}, {8, 2}, {9, 3}, {15, 3}, {16, 4}, {19, 4}}) {
    Value r = fighterLike("barbarian", level);
    put(r, "rules.active.rage", true);
    Value axe = weapon("greataxe");
    AttackData d = attack(r, axe);
    // For level 9 the bonus is 3, so the expected text is "1d12+" plus 3+3, which is "1d12+6".
    EXPECT_EQ(d.damageExpr, "1d12+" + std::to_string(3 + bonus)) << level;
  }
  Value r = fighterLike("barbarian", 5);
  put(r, "abilities.dex", 18);
  AttackData off = attack(r, weapon("greataxe"));
  // With Rage not switched on, the offer still exists: its reason says so, it is marked as class
  // state, and the damage keeps only the Strength +3.
  ASSERT_NE(offer(off, "Rage"), nullptr);
  EXPECT_EQ(offer(off, "Rage")->reason, "Rage is not active.");
  EXPECT_TRUE(offer(off, "Rage")->classState);
  EXPECT_EQ(off.damageExpr, "1d12+3");

  put(r, "rules.active.rage", true);
  // A Finesse rapier takes the better ability. Dexterity 18 (+4) beats Strength 16 (+3), so the
  // attack uses `dex` and Rage adds nothing, giving "1d8+4".
  AttackData dex = attack(r, weapon("rapier"));  // Dexterity 18 beats Strength 16
  EXPECT_EQ(dex.ability, "dex");
  EXPECT_EQ(offer(dex, "Rage")->reason, "Rage damage requires Strength.");
  EXPECT_EQ(dex.damageExpr, "1d8+4");
  // The Rage contributor line stays on the attack but is marked inactive.
  const Line* l = lineNamed(dex, "Rage");
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->active);

  // Heavy armour is checked on a Strength weapon, so this reason is about the armour alone.
  put(r, "acMode", "heavy");
  EXPECT_EQ(offer(attack(r, weapon("greataxe")), "Rage")->reason, "Heavy armour prevents Rage damage.");
}

TEST(Riders, DivineSmiteDiceBySlotLevelAndOnlyForConfiguredSlots) {
  // A level 9 paladin yields exactly three choices. Only the level 1 label mentions free casting.
  Value r = fighterLike("paladin", 9);  // slots of levels 1 to 3
  Ctx c(r, datasets());
  auto choices = smiteSlotChoices(c);
  ASSERT_EQ(choices.size(), 3u);
  EXPECT_EQ(choices[0].label, "Level 1 · 2d8 Radiant (slot or free casting)");
  EXPECT_EQ(choices[2].label, "Level 3 · 4d8 Radiant");

  put(r, "combat.riders.smite", true);
  struct Case {
    int level;
    bool foe;
    const char* dice;
  };
  // The dice are 2d8 at slot level 1 plus 1d8 per level above it, and the foe switch adds one
  // more. Level 3 therefore gives 4d8, and 5d8 with the foe switch on.
  for (auto k : {Case{1, false, "2d8"}, Case{2, false, "3d8"}, Case{3, false, "4d8"}, Case{3, true, "5d8"}}) {
    put(r, "combat.riderChoices.smiteLevel", k.level);
    put(r, "combat.riders.smiteFoe", k.foe);
    AttackData d = attack(r, weapon("longsword"));
    ASSERT_EQ(d.extras.size(), 1u) << k.level;
    EXPECT_EQ(d.extras[0].dice, k.dice) << k.level;
    EXPECT_EQ(d.extras[0].damageType, "Radiant");
  }
  put(r, "combat.riders.smiteFoe", false);
  // Level 5 is beyond the three configured slot levels, so the offer carries a reason and no extra
  // dice are added.
  put(r, "combat.riderChoices.smiteLevel", 5);
  AttackData noSlot = attack(r, weapon("longsword"));
  EXPECT_EQ(offer(noSlot, "Divine Smite")->reason, "No slot of the selected level is configured.");
  EXPECT_TRUE(noSlot.extras.empty());
  put(r, "combat.riderChoices.smiteLevel", 1);
  // The expected message has no final full stop and must match exactly.
  EXPECT_EQ(offer(attack(r, weapon("longbow")), "Divine Smite")->reason, "Requires a melee weapon or Unarmed Strike");
}

TEST(Riders, TwoRowsSharingASwitchShowOneBox) {
  // A Ranger concentrating on Hex: Hunter's Mark and Hex share the target switch; Hex is shown.
  Value r = fighterLike("ranger", 5);
  put(r, "concentration", "Hex");
  AttackData d = attack(r, weapon("longbow"));
  int shared = 0;
  // Counts offers bound to the shared switch: exactly one may use it, and that one must be Hex.
  for (auto& o : d.offers) shared += o.control == "combat.targetHexed";
  EXPECT_EQ(shared, 1);
  ASSERT_NE(offer(d, "Hex"), nullptr);
  EXPECT_EQ(offer(d, "Hunter’s Mark"), nullptr);

  FakePlatform p;
  App app(p);
  // The same record is rendered as a page with a single longbow attack, so exactly one checkbox
  // for the switch should appear in the markup.
  put(r, "attacks", Array{weapon("longbow")});
  app.store.replace(r);
  Fx page{app.handle(click("tab", {{"tab", "character"}}))};
  std::string main = page.text("render", "main");
  size_t boxes = 0;
  // Each search restarts one character past the previous match, so every occurrence of the
  // attribute is counted once.
  for (size_t at = main.find("data-damage-field=\"combat.targetHexed\""); at != std::string::npos;
       at = main.find("data-damage-field=\"combat.targetHexed\"", at + 1))
    ++boxes;
  EXPECT_EQ(boxes, 1u);
}

// The extras hold, in order, a name, dice, damage type and source key.
TEST(Riders, CriticalDoublesWeaponAndActiveExtraDiceButNotPiercerOrNumbers) {
  AttackData d;
  d.dice = "1d8";
  d.dmg = 3;
  d.extras = {{"Hex", "1d6", "Necrotic", "rider:hex"},
              {"Piercer · critical die", "1d8", "", "rider:piercer"},
              {"Great Weapon Master · Heavy Weapon Mastery", "3", "", "rider:gwm"},
              {"Enlarge/Reduce", "-1d4", "", "rider:enlarge"}};
  // With multiplier 2, every die count that doubles becomes 2, while Piercer's 1d8 and the flat 3
  // stay as they are. The subtracted "-1d4" becomes "-2d4". With multiplier 4 the same dice become
  // 4d8, 4d6 and -4d4.
  EXPECT_EQ(criticalDamageExpression(d, 2), "2d8+3+2d6+1d8+3-2d4");
  EXPECT_EQ(criticalDamageExpression(d, 4), "4d8+3+4d6+1d8+3-4d4");

  // Through the pipeline: a Rogue's rapier with Sneak Attack and the Piercer die switched on.
  Value r = fighterLike("rogue", 5);
  put(r, "rules.feats", Array{"Piercer"});
  for (auto path : {"combat.sneakEligible", "combat.firstHit", "combat.riders.piercer"}) put(r, path, true);
  AttackData hit = attack(r, weapon("rapier"));
  // The expression joins the rapier's 1d8+3, Sneak Attack's 3d6 at level 5 and the Piercer die. On
  // a critical only the last stays 1d8.
  EXPECT_EQ(hit.damageExpr, "1d8+3+3d6+1d8");
  EXPECT_EQ(criticalDamageExpression(hit, 2), "2d8+3+6d6+1d8");
}

TEST(Riders, CantripRidersAreAFlatZeroBeforeLevelFive) {
  struct Case {
    const char* spell;
    int level;
    // An empty string marks the flat-zero cases.
    const char* dice;  // "" for the flat zero
    const char* text;
  };
  // Booming Blade grows from none before level 5 to 1d8 at 5, 2d8 at 11 and 3d8 at 17. True Strike
  // uses d6, 2d6 at 11.
  for (auto& k : {Case{"Booming Blade", 4, "", "no extra dice on the hit before level 5"},
                  Case{"Booming Blade", 5, "1d8", ""}, Case{"Green-Flame Blade", 11, "2d8", ""},
                  Case{"Booming Blade", 17, "3d8", ""}, Case{"True Strike", 3, "", "no extra dice before level 5"},
                  Case{"True Strike", 11, "2d6", ""}}) {
    Value r = fighterLike("wizard", k.level);
    put(r, "rules.spellSelection", Array{k.spell});
    // Maps each spell to its switch name under `combat.riders`.
    std::string key = k.spell == std::string("Booming Blade")       ? "booming"
                      : k.spell == std::string("Green-Flame Blade") ? "greenflame"
                                                                     : "trueStrike";
    put(r, "combat.riders." + key, true);
    AttackData d = attack(r, weapon("dagger"));
    const RiderOffer* o = offer(d, k.spell);
    ASSERT_NE(o, nullptr) << k.spell << " " << k.level;
    EXPECT_EQ(o->reason, "") << k.spell << " " << k.level;
    const Line* l = lineNamed(d, k.spell);
    ASSERT_NE(l, nullptr) << k.spell;
    // Below level 5 the rider still has a contributor line and an empty reason. It shows its text
    // and a value of 0 while adding no extra dice.
    if (*k.dice) {
      ASSERT_EQ(d.extras.size(), 1u) << k.spell << " " << k.level;
      EXPECT_EQ(d.extras[0].dice, k.dice) << k.spell << " " << k.level;
    } else {
      EXPECT_TRUE(d.extras.empty()) << k.spell << " " << k.level;
      EXPECT_EQ(l->textValue, k.text) << k.spell << " " << k.level;
      EXPECT_EQ(l->value, 0);
    }
  }
}

TEST(Riders, ConditionsOfFeatsClassesAndGuns) {
  // Great Weapon Master: a Heavy weapon, as part of the Attack action.
  Value r = fighterLike("fighter", 5);
  put(r, "rules.feats", Array{"Great Weapon Master"});
  put(r, "combat.riders.gwm", true);
  // The greatsword is Heavy, so the feat adds a flat 3 after the Strength +3. The longsword is
  // refused on that ground.
  EXPECT_EQ(attack(r, weapon("greatsword")).damageExpr, "2d6+3+3");
  EXPECT_EQ(offer(attack(r, weapon("longsword")), "Great Weapon Master · Heavy Weapon Mastery")->reason,
            "Requires a Heavy weapon.");
  // Turning off the Attack-action switch refuses the rider even on a Heavy weapon.
  put(r, "combat.attackAction", false);
  EXPECT_EQ(offer(attack(r, weapon("greatsword")), "Great Weapon Master · Heavy Weapon Mastery")->reason,
            "Requires your Attack action on your turn.");

  // Overkill: a ranged weapon that is not a firearm gets 1d8 with no switch; a firearm does not.
  Value g = fighterLike("gunslinger", 11);
  // The longbow gets Dexterity +2 plus Overkill's 1d8 without any switch being set. The revolver
  // gets neither, and its line explains why.
  EXPECT_EQ(attack(g, weapon("longbow")).damageExpr, "1d8+2+1d8");
  EXPECT_EQ(attack(g, weapon("mhp-revolver")).damageExpr, "2d6+2");
  AttackData revolver = attack(g, weapon("mhp-revolver"));
  const Line* l = lineNamed(revolver, "Overkill");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->reason, "This weapon adds its ability modifier instead.");

  // Colossus Slayer asks for its choice first.
  Value hunter = fighterLike("ranger", 3);
  put(hunter, "subclass", "Hunter");
  put(hunter, "combat.riders.colossus", true);
  put(hunter, "combat.firstHit", true);
  // The switch and the first hit are both set, yet the rider waits for the subclass choice. Once
  // that is stored, 1d8 is added to the longbow's 1d8+2.
  EXPECT_EQ(offer(attack(hunter, weapon("longbow")), "Hunter · Colossus Slayer")->reason,
            "Select Colossus Slayer as Hunter’s Prey in Class & subclass.");
  put(hunter, "rules.choices.prey", "Colossus Slayer");
  EXPECT_EQ(attack(hunter, weapon("longbow")).damageExpr, "1d8+2+1d8");

  // A conditional bonus rule with dice for melee weapons, on the first hit only.
  Value rule = fighterLike("fighter", 5);
  // The effect targets melee weapons and needs the first hit. It adds a flat 1 and 1d6 once both
  // hold.
  put(rule, "combat.effects",
      Array{Object{{"id", "cr1"}, {"name", "Frost brand"}, {"active", true}, {"target", "melee"},
                   {"condition", "firstHit"}, {"dice", "1d6"}, {"bonuses", Object{{"damage", 1}}}}});
  // Before the first-hit switch the longsword is unchanged at 1d8+3. Afterwards it reads
  // 1d8+4+1d6, while the longbow stays 1d8+2 because it is not melee.
  EXPECT_EQ(attack(rule, weapon("longsword")).damageExpr, "1d8+3");
  put(rule, "combat.firstHit", true);
  EXPECT_EQ(attack(rule, weapon("longsword")).damageExpr, "1d8+4+1d6");
  EXPECT_EQ(attack(rule, weapon("longbow")).damageExpr, "1d8+2");
}

TEST(Riders, DamageThatReplacesAHit) {
  Value r = fighterLike("fighter", 5);
  put(r, "rules.masteries", Array{"greatsword", "greataxe"});
  put(r, "combat.riders.graze", true);
  put(r, "combat.riders.cleave", true);
  Ctx c(r, datasets());
  Value sword = weapon("greatsword");
  AttackData d = attackData(c, sword);
  // With both masteries switched on, only one replacing entry comes back for the greatsword:
  // Graze, whose expression is the Strength modifier 3 with the damage type.
  auto graze = replacingDamage(c, sword, d);
  ASSERT_EQ(graze.size(), 1u);
  EXPECT_EQ(graze[0].key, "graze");
  EXPECT_EQ(graze[0].expression, "3 slashing");

  // Cleave: the second hit leaves out a positive modifier and once-per-turn riders.
  put(r, "rules.feats", Array{"Charger"});
  put(r, "combat.riders.charger", true);
  put(r, "combat.firstHit", true);
  Ctx c2(r, datasets());
  Value axe = weapon("greataxe");
  AttackData first = attackData(c2, axe);
  // The charger feat adds 1d8 to the first hit. Cleave's expression keeps only the weapon die,
  // dropping both the +3 and that once-per-turn 1d8.
  EXPECT_EQ(first.damageExpr, "1d12+3+1d8");
  auto cleave = replacingDamage(c2, axe, first);
  ASSERT_EQ(cleave.size(), 1u);
  EXPECT_EQ(cleave[0].expression, "1d12");
  // `replacingDamage` leaves the record's first-hit switch true, so whatever it changes for the
  // second hit is not stored in the record.
  EXPECT_TRUE(truthy(r.at("combat").at("firstHit")));  // the copy was never written back
}

TEST(Riders, ControlsChangeThePreviewAndRefuseInvalidChoices) {
  FakePlatform p;
  App app(p);
  Value r = fighterLike("paladin", 9);
  put(r, "attacks", Array{weapon("longsword")});
  app.store.replace(r);

  // Switching Smite on with no level chosen gives 2d8, the level 1 dice. A log entry records the
  // preview change.
  app.handle(damageChange("combat.riders.smite", true));
  EXPECT_TRUE(truthy(app.store.get("combat.riders.smite")));
  EXPECT_EQ(app.snapshot().attacks.at(0).damage, "1d8+3+2d8");
  EXPECT_EQ(text(app.store.get("log.0.text")), "Damage preview updated.");

  // The select sends its value as text; with `numberControl` set it is stored as the number 3, and
  // the preview becomes 4d8.
  Event level = damageChange("combat.riderChoices.smiteLevel", false, "3", "select");
  level.numberControl = true;
  app.handle(level);
  EXPECT_EQ(num(app.store.get("combat.riderChoices.smiteLevel")), 3);
  EXPECT_EQ(app.snapshot().attacks.at(0).damage, "1d8+3+4d8");

  // Each of the following events must be refused with the same notice and leave the whole record
  // exactly as it was.
  Value before = app.store.S;
  for (auto bad : {damageChange("combat.riderChoices.smiteLevel", false, "12", "select"),
                   damageChange("combat.riderChoices.primalType", false, "Acid", "select"),
                   damageChange("combat.effects.4.active", true)}) {
    Fx fx{app.handle(bad)};
    EXPECT_EQ(fx.text("notice"), "Choose a valid damage option.");
    EXPECT_EQ(app.store.S, before);
  }
  // A path rider controls do not own is ignored.
  app.handle(damageChange("name", true));
  app.handle(damageChange("combat.riders.unknownThing", true));
  EXPECT_EQ(app.store.S, before);

  // One undo is expected to bring `smiteLevel` back to 0, so it steps back over the select change
  // and not over any of the refused or ignored events.
  app.handle(click("undo"));
  EXPECT_EQ(num(app.store.get("combat.riderChoices.smiteLevel")), 0);
}

TEST(Riders, ImportChecksTheRiderState) {
  FakePlatform p;
  struct Case {
    const char* path;
    Value value;
    const char* message;
  };
  // A list where a map belongs is refused by the general shape check before these.
  for (auto& k : {Case{"combat.riders", Object{{"smite", "yes"}}, "Invalid damage rider toggles."},
                  Case{"combat.riderChoices", Object{{"smiteLevel", 10}}, "Invalid smiteLevel."},
                  Case{"combat.riderChoices", Object{{"licenseExplosions", 1.5}}, "Invalid licenseExplosions."},
                  Case{"combat.riderChoices", Object{{"divineStrikeType", "Fire"}}, "Invalid Divine Strike type."},
                  Case{"combat.riderChoices", Object{{"primalType", "Acid"}}, "Invalid Primal Strike type."},
                  Case{"combat.riderChoices", Object{{"judgmentType", 1}}, "Invalid Judgment damage type."}}) {
    // Each bad value is placed into a default record, which is sent through JSON text and back.
    // Import must then throw a `Refusal` with the exact message; returning normally is a failure.
    Value r = defaults(p);
    put(r, k.path, k.value);
    Value in = parseJson(stringify(r));
    try {
      validateImport(in, p);
      ADD_FAILURE() << k.message;
    } catch (const Refusal& e) {
      EXPECT_EQ(e.message, k.message);
    }
  }
  Value r = defaults(p);
  // A record with no riders map is still accepted. The output gains an empty map there, and the
  // stored choices pass through unchanged.
  r.as_object()["combat"].as_object().erase("riders");
  put(r, "combat.riderChoices", Object{{"smiteLevel", 3}, {"primalType", "Thunder"}});
  Value in = parseJson(stringify(r));
  Value out = validateImport(in, p);
  EXPECT_TRUE(out.at("combat").at("riders").is_object());
  EXPECT_EQ(num(out.at("combat").at("riderChoices").at("smiteLevel")), 3);
}

TEST(Riders, DeriveListsTheRidersThePageOffers) {
  FakePlatform p;
  App app(p);
  Value r = fighterLike("rogue", 5);
  put(r, "rules.feats", Array{"Great Weapon Master", "Charger"});
  put(r, "concentration", "Hex");
  put(r, "attacks", Array{weapon("rapier"), weapon("greatsword")});
  app.store.replace(r);
  Value j = app.snapshot().toJson();
  const Array& attacks = j.at("attacks").as_array();
  ASSERT_EQ(attacks.size(), 2u);
  // The riders are listed per attack in this order, and the rapier card, the first one, must match
  // it exactly.
  Array want{"Sneak Attack", "Hex", "Great Weapon Master · Heavy Weapon Mastery", "Charger"};
  EXPECT_EQ(attacks[0].at("riders").as_array(), want);

  Fx page{app.handle(click("tab", {{"tab", "character"}}))};
  std::string main = page.text("render", "main");
  // Each card's rider boxes, by label, in the order derive lists them.
  auto controls = harvest(main, false);
  std::vector<std::string> labels;
  for (auto& c : controls)
    if (c.data.count("damage-field") && c.tag == "input") labels.push_back(c.data.at("damage-field"));
  std::vector<std::string> perCard;
  for (auto& l : labels)
    if (l == "combat.sneakEligible" || l == "combat.targetHexed" || l == "combat.riders.gwm" || l == "combat.riders.charger")
      perCard.push_back(l);
  // Each of the two cards must show all four switches, which gives eight in total.
  EXPECT_EQ(perCard.size(), 8u);  // four riders on each of the two cards
  // The names are looked up in their escaped form, as they appear in the markup.
  for (auto& name : want) EXPECT_NE(main.find(esc(std::string(name.as_string()))), std::string::npos) << name;
  EXPECT_NE(main.find("First qualifying hit · once-per-turn damage is available"), std::string::npos);
  EXPECT_NE(main.find("This hit is part of my Attack action"), std::string::npos);
}

TEST(Riders, SwitchedOnNamesForTheEncounterPreview) {
  Value r = fighterLike("paladin", 5);
  put(r, "rules.feats", Array{"Charger"});
  put(r, "combat.riders.smite", true);
  put(r, "combat.riders.charger", false);
  Ctx c(r, datasets());
  // Smite is switched on and Charger is switched off, so only Divine Smite is listed.
  EXPECT_EQ(switchedOnRiderNames(c), (std::vector<std::string>{"Divine Smite"}));
  Value barb = fighterLike("barbarian", 5);
  put(barb, "rules.active.rage", true);
  // An active Rage set through `rules.active` does not make a rider name appear in this list.
  EXPECT_TRUE(switchedOnRiderNames(Ctx(barb, datasets())).empty());
}
