// The derived numbers as a player checks them against the 2024 rules, their breakdowns, and the
// class build choices.
#include <gtest/gtest.h>

#include <cmath>

#include "characters.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/rules/features/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/registry.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Adds up the numeric lines that are switched on. A line carrying a textValue is skipped, so a
// breakdown can hold notes and still be compared with the stat it explains.
double sumActive(const std::vector<Line>& lines) {
  double s = 0;
  for (auto& l : lines)
    if (l.active && l.textValue.empty()) s += l.value;
  return s;
}

// Builds one carried inventory entry whose mechanics name an armour key ("plate", "scale",
// "chainmail") and take effect when equipped. Equipped defaults to true, so passing false keeps
// the armour from counting. Weight 20 and magic 0 are the same on every call.
Value armourItem(std::string id, std::string name, std::string key, bool equipped = true) {
  return Object{{"id", id},      {"name", name},        {"qty", 1},          {"weight", 20},
                {"carried", true}, {"equipped", equipped}, {"attuned", false}, {"weightless", false},
                {"mechanics", Object{{"enabled", true}, {"activation", "equipped"}, {"armour", key}, {"magic", 0}}}};
}

}  // namespace

// Every class at levels 1, 5 and 20 with all scores 14 (+2): numbers checked by hand against
// the published class tables.
TEST(Derive, EveryClassAtOneFiveAndTwenty) {
  // Each row gives the expected values for a character with every score 14 (+2). prof names a save
  // the class is proficient in and other one it is not. At level 1 they read 2+2=4 and 2, at level
  // 5 the proficient one is 2+3=5, and at level 20 it is 2+6=8.
  struct Case {
    const char* cls;
    int level;
    double ac, hp, speed, dc;  // dc 0: no spellcasting
    const char* prof;
    double profSave;
    const char* other;
    double otherSave, initiative;
  } cases[] = {
      {"barbarian", 1, 14, 14, 30, 0, "str", 4, "int", 2, 2},  {"barbarian", 5, 14, 50, 40, 0, "str", 5, "int", 2, 2},
      // Primal Champion: Strength and Constitution 18.
      {"barbarian", 20, 16, 225, 40, 0, "str", 10, "int", 2, 2},
      {"bard", 1, 12, 10, 30, 12, "dex", 4, "int", 2, 2},      {"bard", 5, 12, 38, 30, 13, "dex", 5, "int", 2, 2},
      {"bard", 20, 12, 143, 30, 16, "dex", 8, "int", 2, 2},    {"cleric", 1, 12, 10, 30, 12, "wis", 4, "int", 2, 2},
      {"cleric", 5, 12, 38, 30, 13, "wis", 5, "int", 2, 2},    {"cleric", 20, 12, 143, 30, 16, "wis", 8, "int", 2, 2},
      {"druid", 1, 12, 10, 30, 12, "int", 4, "str", 2, 2},     {"druid", 5, 12, 38, 30, 13, "int", 5, "str", 2, 2},
      {"druid", 20, 12, 143, 30, 16, "int", 8, "str", 2, 2},   {"fighter", 1, 12, 12, 30, 0, "str", 4, "int", 2, 2},
      {"fighter", 5, 12, 44, 30, 0, "str", 5, "int", 2, 2},    {"fighter", 20, 12, 164, 30, 0, "str", 8, "int", 2, 2},
      {"monk", 1, 14, 10, 30, 0, "str", 4, "int", 2, 2},       {"monk", 5, 14, 38, 40, 0, "str", 5, "int", 2, 2},
      // Body and Mind: Dexterity and Wisdom 18; Disciplined Survivor: every save proficient.
      {"monk", 20, 18, 143, 60, 0, "str", 8, "int", 8, 4},
      {"paladin", 1, 12, 12, 30, 12, "wis", 4, "int", 2, 2},   {"paladin", 5, 12, 44, 30, 13, "wis", 5, "int", 2, 2},
      // Aura of Protection +2 on every save.
      {"paladin", 20, 12, 164, 30, 16, "wis", 10, "int", 4, 2},
      {"ranger", 1, 12, 12, 30, 12, "str", 4, "int", 2, 2},    {"ranger", 5, 12, 44, 30, 13, "str", 5, "int", 2, 2},
      {"ranger", 20, 12, 164, 40, 16, "str", 8, "int", 2, 2},  {"rogue", 1, 12, 10, 30, 0, "dex", 4, "wis", 2, 2},
      {"rogue", 5, 12, 38, 30, 0, "dex", 5, "wis", 2, 2},
      // Slippery Mind: Wisdom and Charisma saves.
      {"rogue", 20, 12, 143, 30, 0, "dex", 8, "wis", 8, 2},
      {"sorcerer", 1, 12, 8, 30, 12, "con", 4, "int", 2, 2},   {"sorcerer", 5, 12, 32, 30, 13, "con", 5, "int", 2, 2},
      {"sorcerer", 20, 12, 122, 30, 16, "con", 8, "int", 2, 2}, {"warlock", 1, 12, 10, 30, 12, "wis", 4, "int", 2, 2},
      {"warlock", 5, 12, 38, 30, 13, "wis", 5, "int", 2, 2},   {"warlock", 20, 12, 143, 30, 16, "wis", 8, "int", 2, 2},
      {"wizard", 1, 12, 8, 30, 12, "int", 4, "str", 2, 2},     {"wizard", 5, 12, 32, 30, 13, "int", 5, "str", 2, 2},
      {"wizard", 20, 12, 122, 30, 16, "int", 8, "str", 2, 2},
  };
  // Unarmoured AC is 10+2=12. Barbarian and Monk add a second modifier for 14, and Monk 20 with
  // Dexterity and Wisdom 18 reaches 10+4+4=18 with initiative 4. Save DC is 8+proficiency+2,
  // giving 12, 13 and 16.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + std::to_string(c.level));
    // hpAuto makes hit points fixed per-level gains. Fighter 5 is (10+2)+4×(6+2)=44, Wizard 20 is
    // (6+2)+19×(4+2)=122, and Barbarian 20 with Constitution 18 is (12+4)+19×(7+4)=225.
    Snapshot s = derive(character(c.cls, c.level, {{"hpAuto", true}}));
    // Only levels 1, 5 and 20 appear, so the nested choice covers the three bonuses 2, 3 and 6
    // those levels reach.
    EXPECT_EQ(s.proficiencyBonus, c.level >= 17 ? 6 : c.level >= 5 ? 3 : 2);
    EXPECT_EQ(s.stat("ac"), c.ac);
    EXPECT_EQ(s.stat("hp"), c.hp);
    EXPECT_EQ(s.stat("speed"), c.speed);
    // casts must be false exactly where dc is 0, and the DC is read only for classes that cast.
    EXPECT_EQ(s.casts, c.dc != 0);
    if (c.dc) EXPECT_EQ(s.stat("dc"), c.dc);
    EXPECT_EQ(s.stat(std::string("save:") + c.prof), c.profSave);
    EXPECT_EQ(s.stat(std::string("save:") + c.other), c.otherSave);
    EXPECT_EQ(s.stat("initiative"), c.initiative);
  }
}

// The bonus rises by one every four levels from 5: levels 1–4 give 2, 5–8 give 3, 9–12 give 4,
// 13–16 give 5 and 17–20 give 6. Several pairs sit on the first or last level of a step.
TEST(Derive, ProficiencyFollowsTotalLevel) {
  for (auto [level, pb] : {std::pair{1, 2}, {4, 2}, {5, 3}, {8, 3}, {9, 4}, {13, 5}, {17, 6}, {20, 6}})
    EXPECT_EQ(derive(character("fighter", level)).proficiencyBonus, pb) << level;
}

TEST(Derive, EffectiveScoresRespectTheirCaps) {
  // featBonus is written under combat.featBonuses.<feat>.str and bg under
  // rules.backgroundIncreases.str, so each row adds both to base Strength. In the second row
  // 19+2+2=23 is held at 20. In the third, 22 plus 1 stays 22 and is neither lowered nor raised.
  struct Case {
    double base;
    Value featBonus, bg;
    const char* feat;
    double expected;
  } cases[] = {
      {15, 2, 2, "Alert", 19},   // ordinary increases add up
      {19, 2, 2, "Alert", 20},   // and stop at 20
      {22, 1, 0, "Alert", 22},   // a score already above 20 stays
      {20, 1, 0, "Boon of Fate", 21},  // an Epic Boon may pass 20
  };
  for (auto& c : cases) {
    // The feat is both listed in rules.feats and given a Strength bonus under its own name.
    Value r = character("fighter", 5, {{"abilities.str", c.base}, {"rules.feats", Array{c.feat}},
                                       {std::string("combat.featBonuses.") + c.feat + ".str", c.featBonus},
                                       {"rules.backgroundIncreases", Object{{"str", c.bg}}}});
    Snapshot s = derive(r);
    EXPECT_EQ(s.score("str"), c.expected) << c.base << " " << c.feat;
    // The ability breakdown must total the same capped score, so the cap shows in the lines and
    // not only in the final number.
    EXPECT_EQ(sumActive(s.find("ability:str")->lines), c.expected);
  }
  // An increase gained at a level the class row no longer holds stops counting.
  Value r = character("fighter", 3, {{"abilities.str", 15},
                                     {"advancementLog", Array{Object{{"id", "a1"}, {"classId", "primary"},
                                                                     {"classKey", "fighter"}, {"to", 4},
                                                                     {"asi", Object{{"str", 1}}}, {"cap", 20}}}}});
  // The log entry is an increase reached at primary class level 4. At level 3 the test expects
  // base 15 alone.
  EXPECT_EQ(derive(r).score("str"), 15);
  put(r, "level", 4);
  // At level 4 the same entry counts: 15+1=16, under its cap of 20.
  EXPECT_EQ(derive(r).score("str"), 16);
}

TEST(Derive, ScoreItemCountsOnlyWhileAttuned) {
  // The item starts unattuned, so base Strength 12 stands.
  Value item = Object{{"id", "g"}, {"name", "Gauntlets of Ogre Power"}, {"qty", 1}, {"weight", 0}, {"carried", true},
                      {"equipped", true}, {"attuned", false}};
  Value r = character("fighter", 5, {{"abilities.str", 12}, {"inventory", Array{item}}});
  EXPECT_EQ(derive(r).score("str"), 12);
  put(r, "inventory", Array{Value(item)});
  // The attuned flag is set in place on the record's own copy of the entry before deriving again.
  r.at("inventory").as_array()[0].as_object()["attuned"] = true;
  Snapshot s = derive(r);
  // Attuned, the gauntlets set Strength to 19 rather than adding to 12. Carrying capacity follows
  // the effective score: 19×15=285.
  EXPECT_EQ(s.score("str"), 19);
  EXPECT_EQ(s.capacity, 19 * 15);
  EXPECT_EQ(sumActive(s.find("ability:str")->lines), 19);
}

TEST(Derive, ExhaustionAndSpeed) {
  // Exhaustion 3 takes 2 per level, 6 in all, from each d20 test, and 5 feet per level from speed.
  // The Strength save is 2+3−6=−1, untrained Athletics is 2−6=−4, and speed is 30−15=15.
  Snapshot s = derive(character("fighter", 5, {{"exhaustion", 3}}));
  EXPECT_EQ(s.stat("save:str"), 2 + 3 - 6);
  EXPECT_EQ(s.stat("skill:Athletics"), 2 - 6);
  EXPECT_EQ(s.stat("speed"), 15);
  // Exhaustion 6 takes 30 feet from a speed of 25, and the test expects 0 rather than a negative
  // speed.
  EXPECT_EQ(derive(character("fighter", 5, {{"exhaustion", 6}, {"speed", 25}})).stat("speed"), 0);
  // Plate with too little Strength slows; Haste on oneself doubles after that; lethargy stops.
  Value r = character("fighter", 5, {{"abilities.str", 13}, {"inventory", Array{armourItem("p", "Plate armour", "plate")}}});
  s = derive(r);
  // Plate gives 18 whatever the Dexterity, and Strength 13 costs 10 feet: 30−10=20.
  EXPECT_EQ(s.stat("ac"), 18);
  EXPECT_EQ(s.stat("speed"), 20);
  put(r, "concentration", "Haste");
  put(r, "combat.selfConcentration", true);
  // With Haste concentrated on oneself, the slowed 20 doubles to 40 and AC gains 2. The armour
  // penalty therefore comes before the doubling.
  s = derive(r);
  EXPECT_EQ(s.stat("speed"), 40);
  EXPECT_EQ(s.stat("ac"), 20);
  put(r, "combat.buffs.hasteLethargy", true);
  // Lethargy overrides both the armour penalty and Haste, leaving speed 0.
  EXPECT_EQ(derive(r).stat("speed"), 0);
  // Heavy armour takes away Fast Movement.
  Value b = character("barbarian", 5, {{"abilities.str", 16}, {"inventory", Array{armourItem("p", "Plate armour", "plate")}}});
  // Strength 16 brings no plate slowdown, yet the test expects base 30 rather than 40 with Fast
  // Movement.
  EXPECT_EQ(derive(b).stat("speed"), 30);
}

TEST(Derive, SkillsCountProficiencyOnce) {
  // Guard background gives Perception; Skilled picks it again: proficiency still counts once.
  Value r = character("fighter", 5, {{"rules.background", "Guard"}, {"rules.feats", Array{"Skilled"}},
                                     {"combat.skilled", Array{"Perception"}}});
  // Perception comes from two sources here, but the expected +5 is Wisdom 2 plus proficiency 3
  // counted a single time.
  Snapshot s = derive(r);
  EXPECT_EQ(s.stat("skill:Perception"), 2 + 3);
  // Passive Perception is 10 plus the skill: 10+5=15.
  EXPECT_EQ(s.stat("passivePerception"), 15);
  // Expertise doubles; Jack of All Trades adds half proficiency only to untrained skills.
  Value bard = character("bard", 5, {{"rules.classSkills", Array{"Arcana"}}, {"rules.expertise", Array{"Arcana"}}});
  s = derive(bard);
  // Expertise doubles proficiency: 2+2×3=8.
  EXPECT_EQ(s.stat("skill:Arcana"), 2 + 6);
  // History is untrained, so half of 3, rounded down to 1, is added.
  EXPECT_EQ(s.stat("skill:History"), 2 + 1);
  // At Bard level 1 the test expects nothing extra on History. The next check, Cleric 1 Religion,
  // is Intelligence 2 plus Wisdom 2 from Thaumaturge, making 4.
  EXPECT_EQ(derive(character("bard", 1)).stat("skill:History"), 2);
  // Thaumaturge adds the Wisdom modifier to Arcana and Religion.
  EXPECT_EQ(derive(character("cleric", 1, {{"rules.order", "Thaumaturge"}})).stat("skill:Religion"), 4);
}

TEST(Derive, SavesAuraOnceAndFeatSaves) {
  // Paladin 6 / Fighter 2 with Charisma 16: +3 on every save, once.
  Value r = character("paladin", 8, {{"abilities.cha", 16}, {"primaryLevel", 6},
                                     {"multiclass", Array{Object{{"id", "m1"}, {"key", "fighter"}, {"level", 2},
                                                                 {"subclass", ""}, {"castingAbility", "int"},
                                                                 {"rules", Object{{"automatic", true}}}}}}});
  // The record is level 8 in all, so proficiency is 3, and Charisma 16 gives the aura +3.
  Snapshot s = derive(r);
  EXPECT_EQ(s.stat("save:int"), 2 + 3);
  // Wisdom is a proficient Paladin save: 2+3+3=8.
  EXPECT_EQ(s.stat("save:wis"), 2 + 3 + 3);
  put(r, "conditions", "Incapacitated");
  // Incapacitated removes the aura, leaving the bare modifier 2.
  EXPECT_EQ(derive(r).stat("save:int"), 2);
  // A feat granting a save already proficient adds nothing more.
  Value f = character("fighter", 5, {{"rules.feats", Array{"Resilient"}}, {"combat.featSaves.Resilient", "con"}});
  // Fighter is already proficient in Constitution, so Resilient leaves 2+3=5.
  EXPECT_EQ(derive(f).stat("save:con"), 5);
  put(f, "combat.featSaves.Resilient", "wis");
  // Moved to Wisdom, which Fighter lacks, Resilient supplies the proficiency, again giving 2+3=5.
  EXPECT_EQ(derive(f).stat("save:wis"), 5);
}

TEST(Derive, ArmourClassAndItsName) {
  struct Case {
    const char* cls;
    std::initializer_list<std::pair<std::string_view, Value>> set;
    double ac;
    const char* formula;
  };
  // Barbarian with Dexterity 14 and Constitution 16.
  Value barb = character("barbarian", 3, {{"abilities.con", 16}});
  // Unarmored Defense here is 10+Dexterity 2+Constitution 3=15, and the formula names the class
  // and the added ability.
  EXPECT_EQ(derive(barb).stat("ac"), 15);
  EXPECT_EQ(derive(barb).acFormula, "Barbarian · Unarmored Defense (Constitution)");
  put(barb, "shield", true);
  // A shield keeps this class's Unarmored Defense and adds 2: 17.
  EXPECT_EQ(derive(barb).stat("ac"), 17);
  // A Monk holding a shield has no Unarmored Defense and is not labelled as having it.
  Value monk = character("monk", 3, {{"abilities.wis", 16}});
  // Monk Unarmored Defense: 10+2+Wisdom 3=15.
  EXPECT_EQ(derive(monk).stat("ac"), 15);
  put(monk, "shield", true);
  Snapshot s = derive(monk);
  EXPECT_EQ(s.stat("ac"), 12);  // untrained shield: nothing under the 2024 rule
  // The formula falls back to plain 10 + Dexterity, and exactly one warning explains the lost
  // shield bonus.
  EXPECT_EQ(s.acFormula, "Unarmoured · 10 + Dexterity");
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0], "Untrained shield · 2024: no shield AC benefit until you have shield training.");
  put(monk, "tableRules.legacyShield", true);
  // legacyShield restores the shield's +2 on top of 12, giving 14.
  EXPECT_EQ(derive(monk).stat("ac"), 14);
  // Medium armour caps Dexterity at +2.
  Value f = character("fighter", 3, {{"abilities.dex", 18}, {"inventory", Array{armourItem("s", "Scale mail", "scale")}}});
  s = derive(f);
  // Scale mail 14 plus Dexterity 4 limited to 2 gives 16.
  EXPECT_EQ(s.stat("ac"), 16);
  EXPECT_EQ(s.acFormula, "Scale mail · 14 + DEX (max 2)");
  // Defense counts only in armour.
  put(f, "rules.style", "Defense");
  // Defense adds 1 while the scale mail is worn: 17.
  EXPECT_EQ(derive(f).stat("ac"), 17);
  put(f, "inventory", Array{});
  s = derive(f);
  // With no armour, AC is 10+Dexterity 4=14. Defense stays in the breakdown, inactive, with its
  // reason.
  EXPECT_EQ(s.stat("ac"), 14);
  bool shown = false;
  for (auto& l : s.find("ac")->lines) shown = shown || (l.name == "Defense" && !l.active && l.reason == "Requires worn armour");
  EXPECT_TRUE(shown);
}

TEST(Derive, BreakdownsAddUpToTheirNumbers) {
  Value r = character("paladin", 9, {{"abilities.cha", 17}, {"inventory", Array{armourItem("c", "Chain mail", "chainmail")}},
                                     {"rules.feats", Array{"Alert", "Tough"}}, {"exhaustion", 1}, {"acBonus", 1},
                                     {"rules.background", "Sage"}, {"skills.Athletics", 2},
                                     {"effects", Array{Object{{"id", "e1"}, {"name", "Cloak"}, {"active", true}, {"max", 0},
                                                              {"bonuses", Object{{"ac", 1}, {"saves", 1}, {"skill:Perception", 2}}}},
                                                       Object{{"id", "e2"}, {"name", "Off"}, {"active", false}, {"max", 0},
                                                              {"bonuses", Object{{"ac", 1}}}}}}});
  // The record mixes chain mail, Alert, Tough, exhaustion 1, a flat AC bonus, a Sage background, a
  // skill entry and two effects, one of them switched off.
  Snapshot s = derive(r);
  // Every stat's active numeric lines must sum to its value, and no line may carry the
  // unresolved-contribution name.
  for (auto& [key, st] : s.stats) {
    EXPECT_DOUBLE_EQ(sumActive(st.lines), st.value) << key;
    for (auto& l : st.lines) EXPECT_NE(l.name, "Unresolved contribution · review source") << key;
  }
  // Chain mail 16, plus acBonus 1, plus the active Cloak 1. The inactive Off effect is left out of
  // the sum.
  EXPECT_EQ(s.stat("ac"), 16 + 1 + 1);
  bool off = false;
  // Off still appears in the AC breakdown, marked inactive with the disabled reason.
  for (auto& l : s.find("ac")->lines) off = off || (l.name == "Off" && !l.active && l.reason == "Feature disabled");
  EXPECT_TRUE(off);
  // With Constitution 14 this is 12+64+18=94.
  EXPECT_EQ(s.stat("hp"), (10 + 2) + 8 * (6 + 2) + 18);  // Tough: twice the level
  EXPECT_EQ(s.stat("initiative"), 2 + 4 - 2);           // Alert, exhaustion 1
}

TEST(Derive, HitPointsDarkvisionAndCarrying) {
  Value r = character("fighter", 5, {{"hpAuto", true}, {"primaryLevel", 3},
                                     {"multiclass", Array{Object{{"id", "w"}, {"key", "wizard"}, {"level", 2}, {"subclass", ""},
                                                                 {"castingAbility", "int"}, {"rules", Object{}}}}}});
  // The Fighter row uses its own die for two further levels and the Wizard row its own for two,
  // totalling 40.
  EXPECT_EQ(derive(r).stat("hp"), 12 + 2 * 8 + 2 * 6);  // (10+2) + 2×(6+2) + 2×(4+2)
  put(r, "abilities.con", 1);
  // Constitution 1 is −5, so the first level gives 10−5=5. Each later level would give 6−5=1 or
  // 4−5=−1, and every one counts 1, so the total is 9.
  EXPECT_EQ(derive(r).stat("hp"), 5 + 2 + 2);  // every level still gives at least 1
  // casts comes from the Wizard row even though the primary Fighter does not cast.
  EXPECT_EQ(derive(r).casts, true);     // the Wizard row casts
  Value d = character("ranger", 3, {{"darkvision", 60}, {"subclass", "Gloom Stalker"}});
  // Gloom Stalker adds 60 feet to an existing 60 for 120. With none stored, it grants 60.
  EXPECT_EQ(derive(d).darkvision, 120);
  put(d, "darkvision", 0);
  EXPECT_EQ(derive(d).darkvision, 60);
  Value g = character("fighter", 1, {{"abilities.str", 15}, {"carryingMult", 2}});
  // Strength 15 × 15 × carryingMult 2 = 450.
  EXPECT_EQ(derive(g).capacity, 450);
}

TEST(Derive, MagicBonusIsTreatedAlikeForDcAndAttack) {
  Value r = character("wizard", 5, {{"effects", Array{Object{{"id", "m"}, {"name", "Cursed"}, {"active", true}, {"max", 0},
                                                            {"bonuses", Object{{"magic", -2}}}}}}});
  Snapshot s = derive(r);
  // Wizard 5 with Intelligence 14 has DC 8+3+2=13 and attack 3+2=+5, and the −2 effect leaves both
  // unchanged.
  EXPECT_EQ(s.stat("dc"), 13);
  EXPECT_EQ(s.stat("spellAttack"), 5);
  put(r, "effects", Array{Object{{"id", "m"}, {"name", "Staff"}, {"active", true}, {"max", 0}, {"bonuses", Object{{"magic", 2}}}}});
  s = derive(r);
  // A +2 effect raises both by the same amount, to 15 and +7.
  EXPECT_EQ(s.stat("dc"), 15);
  EXPECT_EQ(s.stat("spellAttack"), 7);
}

// Whatever a stored value holds, the numbers are still answered.
TEST(Derive, BadStoredValuesNeverThrow) {
  // Each entry puts a value of the wrong type or shape at one path of a fresh Monk 5 record.
  std::vector<std::pair<std::string_view, Value>> bad = {
      {"abilities.str", "abc"}, {"abilities", Array{1, 2}}, {"level", "x"},       {"rules", 5},
      {"multiclass", Array{Value(nullptr), Object{{"key", 3}}}}, {"rules.species", "Nonesuch"},
      {"inventory", Object{}}, {"inventory", Array{5, Object{{"mechanics", "on"}}}}, {"combat", Array{}},
      {"effects", Array{Object{{"bonuses", Array{1}}}}}, {"exhaustion", Object{}}, {"skills", "all"},
      {"advancementLog", Array{Object{{"asi", 7}}, 9}}, {"customSections", Array{Object{{"type", "bonus"}}}},
  };
  for (auto& [path, v] : bad) {
    Value r = character("monk", 5);
    put(r, path, v);
    // The check covers serialising the snapshot to JSON as well as deriving it.
    EXPECT_NO_THROW({
      Snapshot s = derive(r);
      (void)s.toJson();
    }) << path;
  }
  // Whole records of the wrong kind, null and an array, are checked too.
  EXPECT_NO_THROW(derive(Value(nullptr)));
  EXPECT_NO_THROW(derive(Value(Array{})));
}

TEST(ClassView, ReshapesForARowAndWritesItsChangesBack) {
  // Fighter 5 primary plus a Wizard 2 row, for level 7 in all.
  Value r = character("fighter", 7, {{"primaryLevel", 5},
                                     {"multiclass", Array{Object{{"id", "w"}, {"key", "wizard"}, {"level", 2}, {"subclass", ""},
                                                                 {"castingAbility", "int"},
                                                                 {"rules", Object{{"expertise", Array{}}, {"automatic", true}}}}}}});
  // The copy taken before the view opens is used later to show the primary rules kept their
  // expertise.
  Value before = r;
  {
    // Opening the view on row "w" rewrites the record in place to look like that row: class key
    // wizard, level 2, hit die 6.
    ClassView v(r, "w");
    ASSERT_TRUE(v.open());
    EXPECT_EQ(r.at("classKey"), "wizard");
    EXPECT_EQ(num(r.at("level")), 2);
    EXPECT_EQ(num(r.at("hdSize")), 6);
    r.at("rules").as_object()["expertise"] = Array{"Arcana"};  // class-local: the row's
    r.at("rules").as_object()["feats"] = Array{"Alert"};       // shared: the record's
    // outside() still exposes the record as it stood outside the view.
    EXPECT_EQ(v.outside().at("classKey"), "fighter");
  }
  // Once the view leaves scope, the record is back to Fighter 7. Expertise went to the row, while
  // feats stayed on the record.
  EXPECT_EQ(r.at("classKey"), "fighter");
  EXPECT_EQ(num(r.at("level")), 7);
  EXPECT_EQ(r.at("multiclass").at(0).at("rules").at("expertise"), Array{"Arcana"});
  EXPECT_EQ(r.at("rules").at("expertise"), before.at("rules").at("expertise"));
  EXPECT_EQ(r.at("rules").at("feats"), Array{"Alert"});
  // An exception inside the view still restores the record.
  try {
    // The view is destroyed during unwinding, and that alone must restore the record.
    ClassView v(r, "w");
    throw std::runtime_error("x");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(r.at("classKey"), "fighter");
}

class ChoicesTest : public ::testing::Test {
 protected:
  // Each test owns a fake platform and an App built on it.
  FakePlatform p;
  App app{p};
  // Builds a checkbox change event for the named core-choice list. mc names a class row id and is
  // empty for the primary class; checked false unticks.
  Event tick(std::string list, std::string value, bool checked = true, std::string mc = "") {
    Event e;
    e.type = "change";
    e.data["core-choice"] = list;
    e.value = value;
    e.checked = checked;
    e.inputType = "checkbox";
    e.mc = mc;
    return e;
  }
  // Replaces the stored record wholesale, so each scenario starts from a new character.
  void load(Value r) { app.store.replace(std::move(r)); }
};

TEST_F(ChoicesTest, LimitsAndPrerequisites) {
  // Rogue 6 already holds four expertise picks, so a fifth is refused with the limit notice.
  load(character("rogue", 6, {{"rules.classSkills", Array{"Stealth", "Perception", "Insight", "Acrobatics"}},
                              {"rules.expertise", Array{"Stealth", "Perception", "Insight", "Acrobatics"}}}));
  Fx fx{app.handle(tick("expertise", "Athletics"))};
  EXPECT_EQ(fx.text("notice"), "Selection limit reached.");
  load(character("rogue", 6, {{"rules.classSkills", Array{"Stealth"}}}));
  fx = Fx{app.handle(tick("expertise", "History"))};
  EXPECT_EQ(fx.text("notice"), "Gain proficiency in this skill before choosing expertise.");
  fx = Fx{app.handle(tick("expertise", "Stealth"))};
  // Stealth is proficient and within the limit, so it is stored.
  EXPECT_EQ(app.store.S.at("rules").at("expertise"), Array{"Stealth"});
  load(character("warlock", 1));
  // Warlock 1 takes one option, and the second is refused for the count.
  app.handle(tick("options", "Armor of Shadows"));
  fx = Fx{app.handle(tick("options", "Devil’s Sight"))};
  EXPECT_EQ(fx.text("notice"), "Selection limit reached.");
  load(character("warlock", 2));
  fx = Fx{app.handle(tick("options", "Ascendant Step"))};
  // At Warlock 2, Ascendant Step is refused for its level rather than for the count.
  EXPECT_EQ(fx.text("notice"), "You have not reached this option’s level prerequisite.");
  load(character("sorcerer", 1));
  fx = Fx{app.handle(tick("options", "Careful Spell"))};
  // For Sorcerer 1 the test expects the limit notice, not the level notice.
  EXPECT_EQ(fx.text("notice"), "Selection limit reached.");
  // Unticking always works, and undo restores the choice.
  load(character("fighter", 1, {{"rules.classSkills", Array{"Athletics"}}}));
  // Unticking empties classSkills, and undo brings the previous list back.
  app.handle(tick("classSkills", "Athletics", false));
  EXPECT_EQ(app.store.S.at("rules").at("classSkills"), Array{});
  app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("rules").at("classSkills"), Array{"Athletics"});
}

TEST_F(ChoicesTest, ATickInAFurtherClassScopeChangesThatRow) {
  // Fighter 1 primary with a Rogue 2 row whose classSkills start empty.
  load(character("fighter", 3, {{"primaryLevel", 1}, {"multiclass", Array{Object{{"id", "r"}, {"key", "rogue"}, {"level", 2},
                                                                                 {"subclass", ""}, {"castingAbility", "int"},
                                                                                 {"rules", Object{{"automatic", true},
                                                                                                  {"classSkills", Array{}}}}}}}}));
  // mc "r" routes the tick to that row's rules, so the primary list and class key stay as they
  // were.
  app.handle(tick("classSkills", "Stealth", true, "r"));
  EXPECT_EQ(app.store.S.at("multiclass").at(0).at("rules").at("classSkills"), Array{"Stealth"});
  EXPECT_EQ(app.store.S.at("rules").at("classSkills"), Array{});
  EXPECT_EQ(app.store.S.at("classKey"), "fighter");
  // A further Rogue chooses one class skill.
  Fx fx{app.handle(tick("classSkills", "Acrobatics", true, "r"))};
  // The second pick goes past the row's limit of one.
  EXPECT_EQ(fx.text("notice"), "Selection limit reached.");
}

TEST(RulesUi, EveryNumberOpensItsBreakdownAndTheFileStillLoads) {
  FakePlatform p;
  App app(p);
  // Cleric 5 Thaumaturge: Religion is 2+2=4, and AC is 10+2=12.
  app.store.replace(character("cleric", 5, {{"rules.order", "Thaumaturge"}}));
  app.tab = "character";
  app.render();
  // Clicking a stat by key opens a dialog titled by the stat and its signed value, and its body
  // names each source.
  Fx fx{app.handle(click("v8-stat", {{"key", "skill:Religion"}}))};
  EXPECT_EQ(fx.text("dialog", "title"), "Religion checks · +4");
  EXPECT_NE(fx.text("dialog", "body").find("Cleric · Thaumaturge"), std::string::npos);
  fx = Fx{app.handle(click("v8-stat", {{"key", "ac"}}))};
  EXPECT_EQ(fx.text("dialog", "title"), "Armour Class · 12");
  fx = Fx{app.handle(click("v10-source-audit"))};
  // The source audit button opens its own dialog.
  EXPECT_EQ(fx.text("dialog", "title"), "Character sources · automation audit");
  // A field path naming a reserved member is never stored, so the saved file loads again.
  app.handle(typed("change", "rules.__proto__", "x"));
  app.handle(typed("change", "constructor", "x"));
  {
    Value parsed = parseJson(stringifyPretty(app.store.S));
    EXPECT_NO_THROW(validateImport(parsed, p));
  }
  // Typed limits match the import checks.
  app.handle(typed("change", "hpBase", "-5", "number"));
  // A typed −5 is stored as 0.
  EXPECT_EQ(num(app.store.get("hpBase")), 0);
  // Each of these pages must still render after the edits above.
  for (auto page : {"character", "classplay", "features", "play"}) {
    app.tab = page;
    EXPECT_NO_THROW(app.render()) << page;
  }
}

// Common origins as a player builds them: species, background and feats change the numbers the
// published rules say they change.
TEST(Derive, CommonOriginsAndFeats) {
  // Expected values are read after applyOrigin. Capacity is Strength 14 × 15, doubled by Powerful
  // Build to 420. Wood Elf speed is 35+10=45, and its hit points are (10+2)+5×(6+2)=52.
  struct Case {
    const char* cls;
    int level;
    const char* species;
    const char* lineage;
    const char* backgroundName;
    std::vector<const char*> feats;
    double hp, speed, darkvision, capacity, initiative, perception;
  } cases[] = {
      // Dwarf: Dwarven Toughness adds the level; Soldier grants Savage Attacker (no number).
      {"fighter", 5, "Dwarf", "", "Soldier", {}, 44 + 5, 30, 120, 14 * 15, 2, 12},
      // Goliath: 35 ft, Powerful Build doubles capacity; Farmer's Tough adds twice the level.
      {"barbarian", 5, "Goliath", "", "Farmer", {}, 50 + 10, 45, 0, 14 * 30, 2, 12},
      // Wood Elf Ranger 6: 35 ft plus Roving; Guard gives Perception and Alert.
      {"ranger", 6, "Elf", "Wood Elf", "Guard", {}, 12 + 5 * 8, 45, 60, 14 * 15, 2 + 3, 12 + 3},
      // Drow Wizard with Speedy from a later level.
      {"wizard", 20, "Elf", "Drow", "Sage", {"Speedy"}, 122, 40, 120, 14 * 15, 2, 12},
      // Human Rogue with a Criminal background: Alert adds the proficiency bonus to initiative.
      {"rogue", 1, "Human", "", "Criminal", {}, 10, 30, 0, 14 * 15, 2 + 2, 12},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.cls) + " " + c.species + " " + c.backgroundName);
    Array feats;
    // The feat names are copied into Values, so an empty list yields an empty rules.feats array.
    for (auto f : c.feats) feats.push_back(Value(f));
    Value r = character(c.cls, c.level, {{"hpAuto", true}, {"rules.species", c.species}, {"rules.lineage", c.lineage},
                                         {"rules.background", c.backgroundName}, {"rules.feats", feats}});
    // applyOrigin runs on the record first, and derive then reads what it wrote.
    applyOrigin(r);
    Snapshot s = derive(r);
    EXPECT_EQ(s.stat("hp"), c.hp);
    EXPECT_EQ(s.stat("speed"), c.speed);
    EXPECT_EQ(s.darkvision, c.darkvision);
    EXPECT_EQ(s.capacity, c.capacity);
    EXPECT_EQ(s.stat("initiative"), c.initiative);
    EXPECT_EQ(s.stat("passivePerception"), c.perception);
  }
}

TEST_F(ChoicesTest, SubclassOfARowSwitchesItsEffectsOff) {
  // Fighter 3 with a Wizard 3 row whose rules have bladesong switched on.
  load(character("fighter", 6, {{"primaryLevel", 3},
                                {"multiclass", Array{Object{{"id", "w"}, {"key", "wizard"}, {"level", 3}, {"subclass", ""},
                                                            {"castingAbility", "int"},
                                                            {"rules", Object{{"automatic", true}, {"active", Object{{"bladesong", true}}}}}}}}}));
  Event e;
  e.type = "change";
  // Both the v7-subclass data field and mc name row "w".
  e.data["v7-subclass"] = "w";
  e.mc = "w";
  e.value = "Champion";  // not a Wizard subclass: ignored
  app.handle(e);
  EXPECT_EQ(app.store.S.at("multiclass").at(0).at("subclass"), "");
  e.value = "Bladesinger";
  Fx fx{app.handle(e)};
  // Bladesinger is accepted for the row, and its active toggles are cleared to an empty object.
  // The primary subclass stays empty, and the first log entry explains the change.
  EXPECT_EQ(app.store.S.at("multiclass").at(0).at("subclass"), "Bladesinger");
  EXPECT_EQ(app.store.S.at("multiclass").at(0).at("rules").at("active"), Object{});
  EXPECT_EQ(app.store.S.at("subclass"), "");
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Subclass updated. Features unlock at their class levels.");
}

// A stored value of the wrong kind never stops a page from drawing.
TEST(RulesUi, EveryPageDrawsWhateverTheRecordHolds) {
  // Each bad value goes into a fresh Wizard 5 record with its own App.
  std::vector<std::pair<std::string_view, Value>> bad = {
      {"abilities.str", "abc"},
      {"multiclass", Array{Value(nullptr), Object{{"key", 3}, {"id", "x"}}, Object{{"id", "y"}, {"key", "wizard"}, {"level", "q"}}}},
      {"rules.species", "Nonesuch"},
      {"rules.classSkills", "Stealth"},
      {"rules.options", Object{}},
      {"inventory", Array{5, Object{{"mechanics", Object{{"enabled", true}, {"armour", "plate"}}}}}},
      {"used", Array{}},
      {"resources", Array{Object{{"max", "x"}}}},
      {"spellSlots", Object{{"1", 7}}},
      {"rules.spellSelection", Array{Object{{"id", "no-such-spell"}}, 4}},
      {"subclass", 12},
      {"skills", Object{{"Stealth", "lots"}}},
      {"customSections", Array{Object{{"type", "resource"}, {"max", -4}}}},
  };
  for (auto& [path, v] : bad) {
    FakePlatform p;
    App app(p);
    Value r = character("wizard", 5);
    put(r, path, v);
    app.store.replace(std::move(r));
    for (auto page : {"character", "classplay", "features", "magic", "play"}) {
      app.tab = page;
      // Clearing the recorded ops first means the check reads only this page's render.
      app.fx.ops = Array{};
      EXPECT_NO_THROW(app.render()) << path << " on " << page;
      Fx fx{app.fx.ops};
      // Each page must still put some text in the main area.
      EXPECT_FALSE(fx.text("render", "main").empty()) << path << " on " << page;
    }
  }
}

// A class's chosen spells are stored by id: True Strike chosen that way is known to the rules.
TEST(Registry, SpellsChosenByIdAreKnown) {
  // The Wizard's selection holds True Strike by id, prepared, with its rider switched on.
  Value r = character("wizard", 3, {{"rules.spellSelection", Array{Object{{"id", "true-strike"}, {"prepared", true}}}},
                                    {"combat.riders.trueStrike", true}});
  // The registry is built from a context over this record and the loaded datasets.
  Ctx c(r, datasets());
  Registry reg(c, false);
  bool found = false;
  // Scans for the True Strike ability row. It must exist, report an empty requirement string and
  // make its first application use Intelligence, the Wizard's casting ability.
  for (auto& row : reg.rows())
    if (row.id == "spell:true-strike:ability") {
      found = true;
      EXPECT_EQ(reg.effectRequires(row), "");
      EXPECT_EQ(row.applies.at(0).abilityOverride, "int");
    }
  EXPECT_TRUE(found);
}
