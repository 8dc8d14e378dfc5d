// Weapon attacks as a player checks them against the 2024 rules: dice expressions, the to-hit
// and damage of each weapon, the fighting styles, mastery, critical range and exhaustion.
#include <gtest/gtest.h>

#include <functional>

#include "characters.hpp"
#include "page_driver.hpp"
#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/dice.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// A character of one class with its class training, Strength 16, Dexterity 14, the rest 10.
Value attacker(std::string_view cls, int level) {
  return character(cls, level, {{"abilities.str", 16}, {"abilities.dex", 14}}, 10);
}

Value weapon(std::string_view key) { return weaponObject(datasets(), key, "w-" + std::string(key)); }

AttackData attack(const Value& record, const Value& a) {
  Ctx c(record, datasets());
  return attackData(c, a);
}

const Line* lineNamed(const AttackData& d, std::string_view name, std::string_view target = "") {
  for (auto& l : d.contributors)
    if (l.name == name && (target.empty() || l.target == target)) return &l;
  return nullptr;
}

}  // namespace

// Each case folds the plain numbers in the expression into the modifier. "1" with 3 gives "4",
// "2d6+2" with 4 gives "2d6+6", and "1d6-1" with 1 sums to zero, so the sign drops. Dice move in
// front of the number, so "3-1d4" becomes "-1d4+3". Spaces, a capital D and the non-ASCII minus
// are accepted, and "5" with -5 leaves "0".
TEST(Dice, CombineDamageFoldsNumbersIntoTheModifier) {
  struct Case {
    const char* expr;
    double mod;
    const char* want;
  };
  for (auto [expr, mod, want] : {Case{"1d8", 3, "1d8+3"}, Case{"1d8", 0, "1d8"}, Case{"1d8", -1, "1d8-1"},
                                 Case{"1", 3, "4"}, Case{"2d6+2", 4, "2d6+6"}, Case{" 2d6 + 1d4 ", 0, "2d6+1d4"},
                                 Case{"1d6-1", 1, "1d6"}, Case{"d6", 2, "d6+2"}, Case{"3-1d4", 0, "-1d4+3"},
                                 Case{"2D6−1", 0, "2d6-1"}, Case{"5", -5, "0"}}) {
    DiceText t = combineDamage(expr, mod);
    EXPECT_TRUE(t.ok()) << expr;
    EXPECT_EQ(t.text, want) << expr << " with " << mod;
  }
}

TEST(Dice, MalformedExpressionsGiveTheErrorTextNotAThrow) {
  // The list covers a zero-sided die, a die count too large to read, trailing words, a fractional
  // count, a doubled or dangling sign and an empty expression. Every one must come back as the
  // shared error text rather than an exception.
  for (const char* bad : {"", "d", "2d", "1d8+", "+1d8", "1d8++2", "2x6", "1d0", "1d8 fire", "1.5d6",
                          "1234567890d6", "--", "1d6+-2"}) {
    DiceText t = combineDamage(bad, 3);
    EXPECT_FALSE(t.ok()) << bad;
    EXPECT_EQ(t.error, "Use an expression such as 2d6+3.") << bad;
    // readDiceExpression reports the same message as combineDamage, so the editor and the sheet
    // show one wording.
    EXPECT_EQ(readDiceExpression(bad).error, "Use an expression such as 2d6+3.") << bad;
  }
  // Reading only strips the spaces. No modifier is added here.
  EXPECT_EQ(readDiceExpression(" 2d6 + 3 ").text, "2d6+3");
}

// The average is count times (sides+1)/2 plus any flat part. So 1d4 gives 2.5 and 2d6+1 gives
// 2×3.5+1 = 8. Text that cannot be read averages 0.
TEST(Dice, AveragesDecideWhichDieIsLarger) {
  EXPECT_DOUBLE_EQ(diceAverage("1d4"), 2.5);
  EXPECT_DOUBLE_EQ(diceAverage("2d6+1"), 8);
  EXPECT_DOUBLE_EQ(diceAverage("1"), 1);
  EXPECT_DOUBLE_EQ(diceAverage("nonsense"), 0);
}

// Fighter 5: proficiency +3, Strength +3, Dexterity +2.
TEST(Attacks, WeaponNumbersFollowAbilityTrainingAndGrip) {
  struct Case {
    const char* label;
    const char* key;
    // The setup edits the copied record and attack before derivation, so each case changes only
    // what it names.
    std::function<void(Value& record, Value& attack)> setup;
    double atk;
    const char* damage;
    const char* ability;
  };
  auto none = [](Value&, Value&) {};
  // Traced with proficiency +3: longsword 3+3 = 6; versatile two-handed swaps to 1d10; Dexterity
  // 18 (+4) gives the rapier 3+4 = 7; bows use Dex +2 for 5. The +1 weapon raises both numbers,
  // giving 7 and +4. hitBonus touches only the roll and damageBonus only the damage, giving 7 and
  // 1d8+1.
  std::vector<Case> cases = {
      {"Strength melee", "longsword", none, 6, "1d8+3", "str"},
      {"versatile in two hands", "longsword", [](Value&, Value& a) { put(a, "twoHanded", true); }, 6, "1d10+3", "str"},
      {"finesse keeps the better Strength", "rapier", none, 6, "1d8+3", "str"},
      {"finesse takes the better Dexterity", "rapier", [](Value& r, Value&) { put(r, "abilities.dex", 18); }, 7,
       "1d8+4", "dex"},
      {"ranged uses Dexterity", "longbow", none, 5, "1d8+2", "dex"},
      {"ranged ignores a higher Strength", "shortbow", [](Value& r, Value&) { put(r, "abilities.str", 20); }, 5,
       "1d6+2", "dex"},
      {"chosen ability wins", "longsword", [](Value&, Value& a) { put(a, "ability", "dex"); }, 5, "1d8+2", "dex"},
      {"+1 weapon", "longsword", [](Value&, Value& a) { put(a, "magic", 1); }, 7, "1d8+4", "str"},
      {"manual adjustments", "longsword",
       [](Value&, Value& a) {
         put(a, "hitBonus", 1);
         put(a, "damageBonus", -2);
       },
       7, "1d8+1", "str"},
      {"thrown javelin", "javelin", [](Value&, Value& a) { put(a, "thrownAttack", true); }, 6, "1d6+3", "str"},
      {"heavy greatsword", "greatsword", none, 6, "2d6+3", "str"},
  };
  Value base = attacker("fighter", 5);
  for (auto& k : cases) {
    // Copying base for each case keeps one case's edits from leaking into the next.
    Value r = base, a = weapon(k.key);
    k.setup(r, a);
    AttackData d = attack(r, a);
    EXPECT_EQ(d.problem, "") << k.label;
    EXPECT_EQ(d.atk, k.atk) << k.label;
    EXPECT_EQ(d.damageExpr, k.damage) << k.label;
    EXPECT_EQ(d.ability, k.ability) << k.label;
    // The fighter is trained with every weapon in the table, so each case counts proficiency.
    EXPECT_TRUE(d.proficient) << k.label;
  }
}

TEST(Attacks, UntrainedWeaponGetsNoProficiencyBonus) {
  Value r = attacker("wizard", 5);
  AttackData d = attack(r, weapon("longsword"));
  EXPECT_FALSE(d.proficient);
  // Without proficiency only Strength +3 is left for the roll.
  EXPECT_EQ(d.atk, 3);
  EXPECT_EQ(d.damageExpr, "1d8+3");
  const Line* prof = lineNamed(d, "Weapon proficiency");
  ASSERT_NE(prof, nullptr);
  // An untrained weapon still lists the proficiency line, but inactive and with its reason, so the
  // breakdown shows why the +3 is missing.
  EXPECT_FALSE(prof->active);
  EXPECT_EQ(prof->reason, "Not proficient");
  // The same wizard's dagger is a simple weapon it is trained with.
  EXPECT_EQ(attack(r, weapon("dagger")).atk, 6);
  // Naming the weapon in the training record trains it.
  put(r, "training.weapons", Array{"longsword"});
  // With the longsword named in the training record, proficiency returns: 3+3 = 6.
  EXPECT_EQ(attack(r, weapon("longsword")).atk, 6);
}

TEST(Attacks, FightingStylesApplyOnlyWhereTheirWeaponFits) {
  struct Case {
    const char* style;
    const char* key;
    bool twoHanded;
    double atk;
    const char* damage;
    const char* reason;  // of the style's line, "" when it applies
  };
  // Archery adds +2 to hit only, so the longbow goes 5 → 7. Dueling adds +2 damage only, so the
  // longsword goes 1d8+3 → 1d8+5. Each case a style refuses keeps the base numbers, and its line
  // carries the reason.
  for (auto& k : {Case{"Archery", "longbow", false, 7, "1d8+2", ""},
                  Case{"Archery", "longsword", false, 6, "1d8+3", "Requires a ranged weapon"},
                  Case{"Dueling", "longsword", false, 6, "1d8+5", ""},
                  Case{"Dueling", "longsword", true, 6, "1d10+3", "Weapon is held in two hands"},
                  Case{"Dueling", "greatsword", false, 6, "2d6+3", "Weapon is held in two hands"},
                  Case{"Dueling", "handcrossbow", false, 5, "1d6+2", "Requires a melee weapon"},
                  Case{"Thrown Weapon Fighting", "javelin", false, 6, "1d6+3",
                       "Requires the weapon’s Thrown attack mode"}}) {
    Value r = attacker("fighter", 5);
    put(r, "rules.style", k.style);
    Value a = weapon(k.key);
    // The weapon's own twoHanded flag is kept when the case does not force it. That is why the
    // greatsword is refused Dueling for being held in two hands.
    put(a, "twoHanded", k.twoHanded || a.at("twoHanded").as_bool());
    AttackData d = attack(r, a);
    std::string label = std::string(k.style) + " / " + k.key;
    EXPECT_EQ(d.atk, k.atk) << label;
    EXPECT_EQ(d.damageExpr, k.damage) << label;
    // Both branches give the style's own name, so the line is always looked up by the style.
    const Line* l = lineNamed(d, k.style == std::string("Thrown Weapon Fighting") ? "Thrown Weapon Fighting" : k.style);
    ASSERT_NE(l, nullptr) << label;
    EXPECT_EQ(l->reason, k.reason) << label;
    // A style line is active exactly when it carries no reason.
    EXPECT_EQ(l->active, std::string(k.reason).empty()) << label;
  }
  // Thrown Weapon Fighting counts once the javelin is thrown.
  Value r = attacker("fighter", 5);
  put(r, "rules.style", "Thrown Weapon Fighting");
  Value a = weapon("javelin");
  put(a, "thrownAttack", true);
  // Once the javelin is thrown, the style's +2 lands on damage: 1d6+3+2 = 1d6+5.
  EXPECT_EQ(attack(r, a).damageExpr, "1d6+5");
  // A style the character lacks is not listed at all.
  EXPECT_EQ(lineNamed(attack(attacker("fighter", 5), weapon("longbow")), "Archery"), nullptr);
}

TEST(Attacks, ChampionCriticalRange) {
  struct Case {
    const char* subclass;
    int level;
    int low;
    const char* text;
  };
  // Champion lowers the critical range to 19 from level 3 through 14, and to 18 at level 15. Other
  // subclasses keep 20 with empty text.
  for (auto& k : {Case{"", 20, 20, ""}, Case{"Champion", 3, 19, "Critical on 19–20"},
                  Case{"Champion", 14, 19, "Critical on 19–20"}, Case{"Champion", 15, 18, "Critical on 18–20"},
                  Case{"Battle Master", 15, 20, ""}}) {
    Value r = attacker("fighter", k.level);
    put(r, "subclass", k.subclass);
    AttackData d = attack(r, weapon("longsword"));
    EXPECT_EQ(d.crit.low, k.low) << k.subclass << " " << k.level;
    EXPECT_EQ(d.crit.text, k.text) << k.subclass << " " << k.level;
  }
  Value r = attacker("fighter", 15);
  put(r, "subclass", "Champion");
  AttackData d = attack(r, weapon("longsword"));
  // At level 15 both features are listed as sources, the one setting the lower number first.
  ASSERT_EQ(d.crit.sources.size(), 2u);
  EXPECT_EQ(d.crit.sources[0].name, "Superior Critical");
  EXPECT_EQ(d.crit.sources[1].name, "Improved Critical");
}

TEST(Attacks, ExhaustionLowersTheRollOnly) {
  // Each exhaustion level takes 2 from the roll. Level 6 gives 6−12 = −6, while damage stays
  // 1d8+3.
  for (int level : {0, 1, 2, 6}) {
    Value r = attacker("fighter", 5);
    put(r, "exhaustion", level);
    AttackData d = attack(r, weapon("longsword"));
    EXPECT_EQ(d.atk, 6 - 2 * level) << level;
    EXPECT_EQ(d.damageExpr, "1d8+3") << level;
    const Line* l = lineNamed(d, "Exhaustion / binding penalty");
    // With no exhaustion the penalty line is left out entirely.
    if (level == 0) EXPECT_EQ(l, nullptr);
    else {
      ASSERT_NE(l, nullptr);
      EXPECT_EQ(l->value, -2 * level);
    }
  }
}

TEST(Attacks, ContributorsExplainTheAttackBonus) {
  Value r = attacker("fighter", 5);
  put(r, "rules.style", "Archery");
  Value a = weapon("longbow");
  put(a, "magic", 1);
  AttackData d = attack(r, a);
  double sum = 0;
  for (auto& l : d.contributors)
    if (l.active && l.textValue.empty() && (l.target == "attack" || l.target == "proficiency" ||
                                            l.target == "attack / damage"))
      sum += l.value;
  EXPECT_EQ(sum, d.atk);
  // Dex 2, proficiency 3, magic 1 and Archery 2 make 8. Damage gets Dex and magic only, 1d8+3,
  // because Archery never adds to damage.
  EXPECT_EQ(d.atk, 2 + 3 + 1 + 2);
  EXPECT_EQ(d.attackExpr, "1d20+8");
  EXPECT_EQ(d.damageExpr, "1d8+3");
  EXPECT_NE(d.explain.find("Archery +2"), std::string::npos);
}

TEST(Attacks, MasteryShowsOnlyWhenChosen) {
  Value r = attacker("fighter", 5);
  // Mastery needs the weapon ticked in rules.masteries, so nothing shows before that.
  EXPECT_EQ(attack(r, weapon("longsword")).mastery, "");
  put(r, "rules.masteries", Array{"longsword"});
  EXPECT_EQ(attack(r, weapon("longsword")).mastery, "Sap");
  EXPECT_EQ(attack(r, weapon("greatsword")).mastery, "");
  // A class without Weapon Mastery shows none even when the weapon is ticked.
  Value w = attacker("wizard", 5);
  put(w, "rules.masteries", Array{"dagger"});
  // Both the ticked weapon and a class that grants Weapon Mastery are needed.
  EXPECT_EQ(attack(w, weapon("dagger")).mastery, "");
}

TEST(Attacks, SnapshotListsStoredAndInventoryAttacksAndContainsBrokenDice) {
  Value r = attacker("fighter", 5);
  Value broken = weapon("longsword");
  put(broken, "name", "Chipped blade");
  put(broken, "dice", "2d");
  Array list{broken, weapon("rapier")};
  put(r, "attacks", list);
  put(r, "rules.masteries", Array{"rapier"});
  Object item{{"id", "it1"}, {"name", "Flame tongue shortsword"}, {"qty", 1}, {"carried", true},
              {"equipped", true}, {"attuned", false},
              {"mechanics", Object{{"enabled", true}, {"weaponKey", "shortsword"}, {"magic", 1}}}};
  put(r, "inventory", Array{item});

  Snapshot s = derive(r);
  // Stored attacks come first, in their order, then equipped inventory weapons, for 3 in all. A
  // broken attack stays in the list with its problem.
  ASSERT_EQ(s.attacks.size(), 3u);
  EXPECT_EQ(s.attacks[0].name, "Chipped blade");
  EXPECT_EQ(s.attacks[0].problem.find("Use an expression such as 2d6+3.") != std::string::npos, true);
  EXPECT_EQ(s.attacks[1].damage, "1d8+3");
  EXPECT_EQ(s.attacks[1].mastery, "Vex");
  EXPECT_EQ(s.attacks[2].name, "Flame tongue shortsword");
  // The inventory shortsword counts its own +1: 3+3+1 = 7 to hit, and 1d6+3+1 = 1d6+4 damage.
  EXPECT_EQ(s.attacks[2].toHit, 7);
  EXPECT_EQ(s.attacks[2].damage, "1d6+4");

  Value j = s.toJson();
  const Array& at = j.at("attacks").as_array();
  ASSERT_EQ(at.size(), 3u);
  // In the JSON, an attack whose dice failed has null damage plus a problem field. A mastery not
  // chosen is null, not an empty string.
  EXPECT_TRUE(at[0].at("damage").is_null());
  EXPECT_TRUE(at[0].as_object().contains("problem"));
  EXPECT_EQ(at[1].at("damage").as_string(), "1d8+3");
  EXPECT_EQ(at[1].at("mastery").as_string(), "Vex");
  EXPECT_TRUE(at[2].at("mastery").is_null());
  // critRange defaults to 20, and riders is always present as an array, even when empty.
  EXPECT_EQ(at[2].at("critRange").to_number<double>(), 20);
  EXPECT_TRUE(at[2].at("riders").as_array().empty());
  // The other numbers are still there.
  EXPECT_TRUE(j.as_object().contains("breakdowns"));
}

TEST(Attacks, LinkedEnchantmentAndMagicWeaponNeverStack) {
  Value r = attacker("fighter", 5);
  Value a = weapon("longsword");
  put(a, "magic", 2);
  Object ring{{"id", "it9"}, {"name", "Ember rune"}, {"qty", 1}, {"carried", true}, {"equipped", true},
              {"mechanics", Object{{"enabled", true}, {"weaponId", "w-longsword"}, {"magic", 1}}}};
  put(r, "inventory", Array{ring});
  // The item is linked by the attack's id "w-longsword". Only the larger of its +1 and the
  // weapon's own +2 counts: 3+3+2 = 8, and 1d8+3+2 = 1d8+5.
  AttackData d = attack(r, a);
  EXPECT_EQ(d.atk, 8);
  EXPECT_EQ(d.damageExpr, "1d8+5");
  EXPECT_NE(lineNamed(d, "Weapon enchantment"), nullptr);
  EXPECT_EQ(lineNamed(d, "Ember rune"), nullptr);
  // The item's bonus names the line only when it is the higher one.
  put(a, "magic", 0);
  d = attack(r, a);
  // With the weapon at +0, the item's +1 wins and the line takes the item's name: 3+3+1 = 7.
  EXPECT_EQ(d.atk, 7);
  EXPECT_NE(lineNamed(d, "Ember rune"), nullptr);

  // Magic Weapon on an enchanted weapon adds nothing, and says why on both lines.
  put(r, "combat.buffs.magicWeapon", true);
  put(r, "combat.buffs.magicWeaponId", "w-longsword");
  put(r, "combat.buffs.magicWeaponBonus", 2);
  d = attack(r, a);
  // The buff adds nothing while the linked item already enchants the weapon, so the total stays at
  // 7.
  EXPECT_EQ(d.atk, 7);
  int lines = 0;
  for (auto& l : d.contributors)
    if (l.name == "Magic Weapon") {
      ++lines;
      EXPECT_FALSE(l.active);
      EXPECT_EQ(l.reason, "Weapon already has an enchantment");
    }
  // The Magic Weapon buff gives two lines, and both must be inactive with the same reason.
  EXPECT_EQ(lines, 2);
  // On a plain weapon it applies, clamped to +3 at most.
  put(r, "inventory", Array{});
  put(r, "combat.buffs.magicWeaponBonus", 9);
  d = attack(r, a);
  // With no enchantment left, the requested 9 is held to +3: 3+3+3 = 9 to hit, and 1d8+6 damage.
  EXPECT_EQ(d.atk, 9);
  EXPECT_EQ(d.damageExpr, "1d8+6");
  put(r, "combat.buffs.magicWeaponId", "someone-else");
  // The buff applies only to the weapon whose id it names.
  EXPECT_EQ(attack(r, a).atk, 6);
}

TEST(Attacks, TavernBrawlerUnarmedStrikeUsesTheLargerDie) {
  Value r = attacker("fighter", 5);
  put(r, "rules.feats", Array{"Tavern Brawler"});
  Ctx c(r, datasets());
  // With no weapons stored, the feat's unarmed strike is the only automatic attack.
  auto autos = automaticAttacks(c);
  ASSERT_EQ(autos.size(), 1u);
  AttackData d = attackData(c, autos[0]);
  EXPECT_EQ(d.dice, "1d4");
  // The feat's 1d4, averaging 2.5, beats the flat 1 of a plain strike, so 1d4+3 is shown.
  EXPECT_EQ(d.damageExpr, "1d4+3");
  EXPECT_EQ(d.atk, 6);
  // Without the feat an unarmed strike keeps its flat 1, folded into the modifier.
  Value plain = attacker("fighter", 5);
  Value fist = autos[0];
  // The flat 1 folds into Strength +3, giving "4".
  EXPECT_EQ(attack(plain, fist).damageExpr, "4");
}

TEST(Attacks, InventoryWeaponsFollowTheirGripAndOverride) {
  struct Case {
    const char* grip;
    const char* override_;
    const char* damage;
  };
  // "two" takes the versatile 1d10, while "dual" keeps 1d8 and marks the attack as the other
  // weapon. A damage override replaces the die, and its +1 folds with +3 into 2d6+4.
  for (auto& k : {Case{"default", "", "1d8+3"}, Case{"two", "", "1d10+3"}, Case{"dual", "", "1d8+3"},
                  Case{"two", "2d6+1", "2d6+4"}}) {
    Value r = attacker("fighter", 5);
    Object item{{"id", "it1"}, {"name", "Family sword"}, {"qty", 1}, {"carried", true}, {"equipped", true},
                {"mechanics", Object{{"enabled", true}, {"weaponKey", "longsword"}, {"weaponHands", k.grip},
                                     {"weaponDamage", k.override_}}}};
    put(r, "inventory", Array{item});
    Ctx c(r, datasets());
    auto list = inventoryAttacks(c);
    ASSERT_EQ(list.size(), 1u) << k.grip;
    EXPECT_EQ(attackData(c, list[0]).damageExpr, k.damage) << k.grip << " " << k.override_;
    EXPECT_EQ(truthy(member(list[0], "otherWeapon")), std::string(k.grip) == "dual");
  }
  // An unequipped weapon is no attack.
  Value r = attacker("fighter", 5);
  Object item{{"id", "it1"}, {"name", "Spare"}, {"qty", 1}, {"carried", true}, {"equipped", false},
              {"mechanics", Object{{"enabled", true}, {"weaponKey", "longsword"}}}};
  put(r, "inventory", Array{item});
  // An unequipped item yields no attack, even when its mechanics name a weapon.
  EXPECT_TRUE(inventoryAttacks(Ctx(r, datasets())).empty());
}

TEST(Attacks, HeavyWeaponBelowThirteenRollsWithDisadvantage) {
  Value r = attacker("fighter", 5);
  put(r, "abilities.str", 12);
  AttackData d = attack(r, weapon("greatsword"));
  // Strength 12 is below 13, so the greatsword gets one disadvantage entry. The default Strength
  // 16 gives none.
  ASSERT_EQ(d.disadvantage.size(), 1u);
  EXPECT_EQ(d.disadvantage[0].source, "Heavy weapon");
  EXPECT_EQ(d.disadvantage[0].reason, "A Heavy melee weapon requires Strength 13; yours is 12.");
  EXPECT_TRUE(attack(attacker("fighter", 5), weapon("greatsword")).disadvantage.empty());
}

TEST(Attacks, GarbageInAStoredAttackNeverThrows) {
  Value r = attacker("fighter", 5);
  std::vector<Value> odd = {
      Object{{"name", "Blank"}},
      Object{{"name", "Odd"}, {"dice", 7}, {"magic", "lots"}, {"ability", "luck"}, {"hitBonus", nullptr}},
      Object{{"name", "Huge"}, {"dice", "99999999999d6"}},
      Object{{"name", "Nested"}, {"dice", Array{1, 2}}, {"weaponKey", Object{}}},
      Object{{"name", "Unset"}, {"dice", false}, {"addMod", false}},
  };
  // Each malformed attack must derive without throwing. Each one, including an unknown ability
  // name, falls back to Strength.
  for (auto& a : odd) {
    AttackData d;
    EXPECT_NO_THROW(d = attack(r, a)) << stringify(a);
    EXPECT_EQ(d.ability, "str") << stringify(a);
  }
  // A missing die falls back to 1d4.
  EXPECT_EQ(attack(r, odd[0]).damageExpr, "1d4+3");  // no dice: the default die
  // The numeric 7 is read as a flat damage of 7, and Strength +3 folds in for "10". The unreadable
  // magic value adds nothing.
  EXPECT_EQ(attack(r, odd[1]).damageExpr, "10");
  EXPECT_NE(attack(r, odd[2]).problem, "");
  EXPECT_NE(attack(r, odd[3]).problem, "");                  // a list is no expression
  // addMod false drops the Strength modifier, so only the default die is left.
  EXPECT_EQ(attack(r, odd[4]).damageExpr, "1d4");            // no dice, no modifier
}

TEST(AttacksPanel, CharacterPageListsAttacksAndOpensTheirBreakdown) {
  FakePlatform p;
  App app(p);
  Value r = attacker("fighter", 5);
  put(r, "rules.style", "Dueling");
  put(r, "rules.masteries", Array{"longsword"});
  Value broken = weapon("dagger");
  put(broken, "id", "bad");
  put(broken, "name", "Bent <dagger>");
  put(broken, "dice", "1d");
  put(r, "attacks", Array{weapon("longsword"), broken});
  app.store.replace(r);
  Fx page{app.handle(click("tab", {{"tab", "character"}}))};
  std::string main = page.text("render", "main");
  EXPECT_NE(main.find("Attacks"), std::string::npos);
  // Each attack row carries its id in data-id, so the click below can open that attack's
  // breakdown.
  EXPECT_NE(main.find("data-action=\"v8-attack\" data-id=\"w-longsword\""), std::string::npos);
  EXPECT_NE(main.find("1d8+5"), std::string::npos);
  // The page text is HTML, so the angle brackets in the name are escaped. The dialog title at the
  // end is plain text and keeps them.
  EXPECT_NE(main.find("Bent &lt;dagger&gt;"), std::string::npos);
  EXPECT_NE(main.find("Use an expression such as 2d6+3."), std::string::npos);

  Fx fx{app.handle(click("v8-attack", {{"id", "w-longsword"}}))};
  EXPECT_EQ(fx.text("dialog", "title"), "Longsword · +6 to hit");
  std::string body = fx.text("dialog", "body");
  EXPECT_NE(body.find("1d20+6 · 1d8+5 damage"), std::string::npos);
  EXPECT_NE(body.find("Dueling"), std::string::npos);
  EXPECT_NE(body.find("Sap mastery:"), std::string::npos);
  fx = Fx{app.handle(click("v8-attack", {{"id", "bad"}}))};
  // Only the broken dice fail, so the to-hit is still 3+3 = +6.
  EXPECT_EQ(fx.text("dialog", "title"), "Bent <dagger> · +6 to hit");
}

TEST(Attacks, RiderConditionsAreAskedWithTheAbilityInUse) {
  // Restore saves the global rider hooks and puts them back when it goes out of scope. This
  // happens even when an ASSERT leaves early, so later tests see the default hooks.
  struct Restore {
    RiderHooks saved = riderHooks();
    ~Restore() { riderHooks() = saved; }
  } restore;
  Value r = attacker("fighter", 5);
  put(r, "rules.style", "Dueling");
  put(r, "attacks", Array{weapon("longsword")});
  EXPECT_EQ(derive(r).attacks.at(0).damage, "1d8+5");

  // The hook sets a reason only for dueling effects used with Strength. Once it does, the +2 is
  // dropped and damage falls from 1d8+5 back to 1d8+3.
  riderHooks().reason = [](const Ctx&, const Effect& e, const Value&, const std::string& ability) {
    return e.when == "dueling" && ability == "str" ? std::string("Confirm the hit first.") : std::string();
  };
  EXPECT_EQ(derive(r).attacks.at(0).damage, "1d8+3");
  AttackData d = attack(r, weapon("longsword"));
  const Line* l = lineNamed(d, "Dueling");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->reason, "Confirm the hit first.");
}

// Monk 5: Martial Arts die 1d8, Dexterity 18 (+4) beats Strength 16 (+3) for Monk weapons.
TEST(Attacks, MartialArtsUnarmouredMonkWeapons) {
  struct Case {
    const char* key;
    bool armour;
    double atk;
    const char* damage;
    bool martialArts;  // the Martial Arts die line counts
  };
  // Unarmoured, each Monk weapon takes Dex +4 and proficiency +3 for 7, with the 1d8 die. The
  // greatsword is neither a Monk weapon nor trained, so it gets Strength +3 only. In light armour
  // the quarterstaff loses the die and the Dexterity choice: 3+3 = 6, and 1d6+3.
  for (auto& k : {Case{"dagger", false, 7, "1d8+4", true}, Case{"quarterstaff", false, 7, "1d8+4", true},
                  Case{"shortsword", false, 7, "1d8+4", true}, Case{"greatsword", false, 3, "2d6+3", false},  // not a Monk weapon, not trained
                  Case{"quarterstaff", true, 6, "1d6+3", false}}) {
    Value r = attacker("monk", 5);
    put(r, "abilities.dex", 18);
    if (k.armour) put(r, "acMode", "light");
    AttackData d = attack(r, weapon(k.key));
    EXPECT_EQ(d.atk, k.atk) << k.key << (k.armour ? " in armour" : "");
    EXPECT_EQ(d.damageExpr, k.damage) << k.key << (k.armour ? " in armour" : "");
    const Line* l = lineNamed(d, "Monk · Martial Arts");
    // A missing line counts the same as an inactive one.
    EXPECT_EQ(l && l->active, k.martialArts) << k.key;
  }
  // A weapon die already as large keeps its own, and says why.
  Value r = attacker("monk", 5);
  Value big = weapon("quarterstaff");
  put(big, "dice", "2d6");
  // 2d6 averages 7 against the 1d8's 4.5, so the weapon keeps its own die.
  AttackData d = attack(r, big);
  EXPECT_EQ(d.dice, "2d6");
  const Line* l = lineNamed(d, "Monk · Martial Arts");
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->reason, "An equal or larger weapon die is already in use");
}

TEST(Attacks, BlessAndBaneAddAttackDice) {
  Value r = attacker("fighter", 5);
  put(r, "combat.selfConcentration", true);
  put(r, "concentration", "Bless");
  // Bless and Bane append a d4 to the roll only while the character is concentrating on them
  // itself. Turning selfConcentration off removes it.
  EXPECT_EQ(attack(r, weapon("longsword")).attackExpr, "1d20+6+1d4");
  put(r, "concentration", "Bane");
  EXPECT_EQ(attack(r, weapon("longsword")).attackExpr, "1d20+6-1d4");
  put(r, "combat.selfConcentration", false);
  EXPECT_EQ(attack(r, weapon("longsword")).attackExpr, "1d20+6");
}

TEST(Attacks, FirearmsAddTheModifierFromOverkillAndCritFromCriticalShot) {
  struct Case {
    int level;
    double atk;
    const char* damage;
    int crit;
  };
  // Proficiency 2/3/4/6 plus Dex +2 gives 4/5/6/8 to hit. The modifier joins the 2d6 only from
  // level 11 on. Critical Shot lowers the range to 19, then 18, then 17.
  for (auto& k : {Case{1, 4, "2d6", 20}, Case{5, 5, "2d6", 19}, Case{11, 6, "2d6+2", 18}, Case{17, 8, "2d6+2", 17}}) {
    Value r = attacker("gunslinger", k.level);
    AttackData d = attack(r, weapon("mhp-revolver"));
    EXPECT_EQ(d.atk, k.atk) << k.level;
    EXPECT_EQ(d.damageExpr, k.damage) << k.level;
    EXPECT_EQ(d.crit.low, k.crit) << k.level;
  }
  // A melee weapon gets no Critical Shot.
  EXPECT_EQ(attack(attacker("gunslinger", 17), weapon("longsword")).crit.low, 20);
}

TEST(AttackEditor, WeaponListAddsACompleteAttackThatLoadsAgain) {
  FakePlatform p;
  App app(p);
  Fx list{app.handle(click("weapon-new"))};
  EXPECT_EQ(list.text("dialog", "title"), "Add a weapon");
  std::string body = list.text("dialog", "body");
  size_t buttons = 0;
  for (size_t at = body.find("data-action=\"weapon-add\""); at != std::string::npos;
       at = body.find("data-action=\"weapon-add\"", at + 1))
    ++buttons;
  // One add button is expected for each weapon the list offers.
  EXPECT_EQ(buttons, 71u);
  EXPECT_NE(body.find("Longsword · 1d8 slashing"), std::string::npos);

  Fx bad{app.handle(click("weapon-add", {{"key", "lightsaber"}}))};
  // A key outside the list is refused, and nothing is stored.
  EXPECT_EQ(bad.text("notice"), "Choose a weapon from the list.");
  EXPECT_TRUE(app.store.S.at("attacks").as_array().empty());

  for (auto key : {"longsword", "mhp-revolver", "dagger"}) app.handle(click("weapon-add", {{"key", key}}));
  const Array& attacks = app.store.S.at("attacks").as_array();
  ASSERT_EQ(attacks.size(), 3u);
  EXPECT_EQ(attacks[0].at("name"), "Longsword");
  EXPECT_EQ(attacks[1].at("name"), "Revolver");
  // The newest log entry sits at index 0, so the last weapon added is the one logged there.
  EXPECT_EQ(text(app.store.get("log.0.text")), "Added Dagger.");
  // Each added weapon gets its own id.
  EXPECT_NE(attacks[0].at("id"), attacks[2].at("id"));

  std::string saved = fileText(app.store.S, "2026-01-01T00:00:00.000Z");
  Value in = parseJson(saved);
  // Saving and importing again must give back exactly the stored attacks.
  Value loaded = validateImport(in, p);
  EXPECT_EQ(loaded.at("attacks"), app.store.S.at("attacks"));

  // The card offers the grip and thrown switches the weapon has.
  Fx page{app.handle(click("tab", {{"tab", "character"}}))};
  std::string main = page.text("render", "main");
  // The versatile longsword offers the grip switch, the revolver offers none, and the dagger
  // offers the thrown switch.
  EXPECT_NE(main.find("data-field=\"attacks.0.twoHanded\""), std::string::npos);
  EXPECT_EQ(main.find("data-field=\"attacks.1.twoHanded\""), std::string::npos);
  EXPECT_NE(main.find("data-field=\"attacks.2.thrownAttack\""), std::string::npos);
  bool editable = false;
  // The dagger's card must hold an edit-attack control for its own index.
  for (auto& c : harvest(main, false)) editable = editable || (c.get("data-action") == "edit-attack" && c.get("data-i") == "2");
  EXPECT_TRUE(editable);
}

TEST(AttackEditor, AddsAndEditsThroughTheEntryEditor) {
  FakePlatform p;
  App app(p);
  Fx open{app.handle(click("add-attack"))};
  EXPECT_EQ(open.text("dialog", "title"), "Add attack");
  ASSERT_TRUE(app.EDIT);
  // Each edit is sent as an input event inside the dialog, with the field named in data.edit.
  auto edit = [&](std::string key, std::string value, std::string type = "text") {
    Event e = typed("input", "", std::move(value), std::move(type));
    e.data = {{"edit", std::move(key)}};
    e.inDialog = true;
    app.handle(e);
  };
  edit("name", "Tail <lash>");
  edit("dice", "1d");
  Fx refused{app.handle(click("editor-save"))};
  // Save is refused while the dice text is unreadable, with the shared message.
  EXPECT_EQ(refused.text("notice"), "Use an expression such as 2d6+3.");
  edit("dice", "2d4 + 1");
  edit("magic", "1", "number");
  edit("ability", "dex", "select");
  app.handle(click("editor-save"));
  ASSERT_EQ(app.store.S.at("attacks").as_array().size(), 1u);
  const Value& a = app.store.S.at("attacks").at(0);
  // The saved dice are normalised, and an attack entered by hand gets proficiencyMode "manual".
  EXPECT_EQ(a.at("dice"), "2d4+1");
  EXPECT_EQ(a.at("proficiencyMode"), "manual");
  EXPECT_EQ(num(a.at("magic")), 1);

  Fx editing{app.handle(click("edit-attack", {{"i", "0"}}))};
  EXPECT_EQ(editing.text("dialog", "title"), "Edit attack");
  EXPECT_NE(editing.text("dialog", "body").find("Tail &lt;lash&gt;"), std::string::npos);
  app.handle(click("close"));
  // An index past the end of the list opens no dialog.
  Fx none{app.handle(click("edit-attack", {{"i", "4"}}))};
  EXPECT_FALSE(none.has("dialog"));
  Value in = parseJson(fileText(app.store.S, "2026-01-01T00:00:00.000Z"));
  EXPECT_NO_THROW(validateImport(in, p));
}

// Extra Attack never stacks: the most any class row gives, never fewer than the number entered.
TEST(Attacks, AttacksPerAttackAction) {
  // Fighter rows give 2, 3 and 4 attacks at levels 5, 11 and 20. Bladesinger gets 2 at 6, Battle
  // Smith at 5, and Thirsting Blade gives 2, rising to 3 with Devouring Blade. An entered 3 raises
  // a wizard to 3. Turning rules.automatic off ignores the class rows, so with nothing entered the
  // result is 1.
  struct Case { const char* name; Value record; int want; } cases[] = {
      {"fighter 4", character("fighter", 4), 1},
      {"fighter 5", character("fighter", 5), 2},
      {"fighter 11", character("fighter", 11), 3},
      {"fighter 20", character("fighter", 20), 4},
      {"bladesinger 5", character("wizard", 5, {{"subclass", "Bladesinger"}}), 1},
      {"bladesinger 6", character("wizard", 6, {{"subclass", "Bladesinger"}}), 2},
      {"battle smith 5", character("artificer", 5, {{"subclass", "Battle Smith"}}), 2},
      {"alchemist 5", character("artificer", 5, {{"subclass", "Alchemist"}}), 1},
      {"thirsting blade", character("warlock", 5, {{"rules.options", Array{"Thirsting Blade"}}}), 2},
      {"devouring blade", character("warlock", 12, {{"rules.options", Array{"Thirsting Blade", "Devouring Blade"}}}), 3},
      {"entered by hand", character("wizard", 3, {{"extraAttacks", 3}}), 3},
      {"manual class keeps the entered number", character("fighter", 11, {{"rules.automatic", false}}), 1},
  };
  for (auto& k : cases) EXPECT_EQ(derive(k.record).attacksPerAction, k.want) << k.name;
  // Two rows with Extra Attack still make two.
  Value two = character("fighter", 5, {{"primaryLevel", 5}, {"level", 10}});
  two.as_object()["multiclass"] = Array{row("r1", "paladin", 5)};
  EXPECT_EQ(derive(two).attacksPerAction, 2);
}
