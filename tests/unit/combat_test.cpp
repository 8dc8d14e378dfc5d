// Hit points, death saves, conditions, concentration, the turn and the end of an encounter, as a
// player drives them through the page's events.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "page_driver.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

class Play : public AppTest {
 protected:
  // Wraps whatever `app.handle` returns in `Fx`, so a test can ask for the notice, the dialog or
  // whether a render happened.
  Fx act(Event e) { return Fx{app.handle(e)}; }
  // The damage, heal and temporary-hit-point buttons carry the typed amount in the event's
  // `value`. This builds that click and sends it.
  Fx amount(std::string action, std::string value) {
    Event e = click(std::move(action));
    e.value = std::move(value);
    return act(e);
  }
  // Sends an `input` event and then a `change` event for the same field, and returns only the
  // effects of the `change`. Coercion and clamping are read back from the store after it.
  Fx change(std::string field, std::string value, std::string inputType = "text") {
    act(typed("input", field, value, inputType));
    return act(typed("change", field, value, inputType));
  }
  // Returns the store's live record by reference, so it always shows the latest state. To compare
  // against an earlier state, take a copy first, as `before` does.
  const Value& S() { return app.store.S; }
  // The Character page as the last render drew it.
  std::string page() { return pageOf("character"); }
  // Log index 0 is the newest entry: after a damage click, `logAt(0)` is the `Damage:` line and
  // any earlier lines sit at higher indexes.
  std::string logAt(size_t i) { return text(S().at("log").at(i).at("text")); }
  double n(std::string_view path) { return num(app.store.get(path)); }
};

// Builds an inventory entry that is carried and equipped, with its mechanics forced on. Only
// `mechanics` varies between callers.
Value item(std::string id, std::string name, Object mechanics) {
  mechanics["enabled"] = true;
  return Object{{"id", id},         {"name", name},       {"qty", 1},          {"weight", 1},
                {"carried", true},  {"equipped", true},   {"attuned", false},  {"weightless", false},
                {"mechanics", mechanics}};
}

}  // namespace

// Damage drains temporary hit points before hit points. For example, 5 damage on 20+3 leaves 18+0,
// while on 20+8 it leaves 20+3.
TEST_F(Play, DamageTakesTemporaryHitPointsFirstAndAsksForConcentrationSaves) {
  struct Case {
    double hp, temp;
    const char* concentration;
    const char* amount;
    double hpAfter, tempAfter;
    std::vector<std::string> lines;  // log lines before the commit line, oldest first
    // Whether a concentration spell should still be recorded once the damage has been taken.
    bool concentrating;
  } cases[] = {
      {20, 3, "", "5", 18, 0, {}, false},
      {20, 8, "", "5", 20, 3, {}, false},
      {100, 0, "Bless", "25", 75, 0, {"Concentration save: CON DC 12. Resolve and end concentration if failed."}, true},
      {100, 0, "Bless", "70", 30, 0, {"Concentration save: CON DC 30. Resolve and end concentration if failed."}, true},
      {100, 0, "Bless", "1", 99, 0, {"Concentration save: CON DC 10. Resolve and end concentration if failed."}, true},
      // Fully absorbed by temporary hit points still calls for a save.
      {100, 10, "Bless", "4", 100, 6, {"Concentration save: CON DC 10. Resolve and end concentration if failed."}, true},
      {100, 0, "Bless", "0", 100, 0, {}, true},
      {6, 2, "Bless", "30",  0, 0,
       {"Concentration save: CON DC 15. Resolve and end concentration if failed.",
        "At 0 HP: check unconsciousness, death-save failures and massive damage."},
       false},
  };
  // Every case loads a fresh character, so no case inherits hit points, log lines or undo steps
  // from another.
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.amount) + " damage at " + formatNumber(c.hp) + "+" + formatNumber(c.temp));
    // The source is `core:bless` only when a spell name is given; `*c.concentration` is false for
    // the empty name.
    load(character("fighter", 20, {{"hp", Value(c.hp)}, {"temp", Value(c.temp)}, {"concentration", Value(c.concentration)},
                                    {"concentrationSource", Value(*c.concentration ? "core:bless" : "")}}));
    // The save DC is half the damage, at least 10 and at most 30. So 25 gives 12, 70 gives 35
    // capped to 30, and 1 gives 10. A damage of 0 asks for no save. In the last case, 30 on 6+2
    // ends at 0 HP, asks for DC 15, and ends concentration.
    amount("damage", c.amount);
    EXPECT_EQ(n("hp"), c.hpAfter);
    EXPECT_EQ(n("temp"), c.tempAfter);
    EXPECT_EQ(logAt(0), "Damage: " + std::string(c.amount) + ".");
    // `c.lines` is oldest first, so its first line sits at the highest log index, `lines.size()`,
    // and its last at index 1, just below the damage line.
    for (size_t i = 0; i < c.lines.size(); ++i) EXPECT_EQ(logAt(c.lines.size() - i), c.lines[i]);
    EXPECT_EQ(!text(S().at("concentration")).empty(), c.concentrating);
    // Wherever concentration ends, its source must be cleared with it.
    if (!c.concentrating) EXPECT_EQ(S().at("concentrationSource"), "");
    // One damage event is one undo step, even when it also writes save and 0 HP lines. The undo
    // brings back both hit points and temporary hit points.
    EXPECT_EQ(app.store.undo.size(), 1u);
    app.handle(click("undo"));
    EXPECT_EQ(n("hp"), c.hp);
    EXPECT_EQ(n("temp"), c.temp);
  }
}

// Each of the eight rejected texts, sent to each of the three amount actions, must leave the
// record equal, render nothing and push no undo step.
TEST_F(Play, AmountsThatAreNotWholeSaneNumbersStoreNothing) {
  load(character("cleric", 5, {{"hp", 10}, {"temp", 8}}));
  Value before = S();
  for (auto action : {"damage", "heal", "gh-temp"})
    for (auto value : {"2.5", "-3", "1e9", "abc", "", " ", "Infinity", "10000"}) {
      SCOPED_TRACE(std::string(action) + " '" + value + "'");
      Fx fx = amount(action, value);
      // Only the temporary-hit-point action has a separate notice for amounts that are too large.
      // "10000" is one past the 9999 limit, and "Infinity" counts as large. Damage and healing
      // share one message for every rejected text.
      bool large = std::string(value) == "1e9" || std::string(value) == "10000" || std::string(value) == "Infinity";
      std::string want = std::string(action) == "damage" ? "Enter the damage as a whole number from 0 to 9999."
                         : std::string(action) == "heal" ? "Enter the healing as a whole number from 0 to 9999."
                         : large ? "Temporary hit points above 9999 cannot be recorded."
                                 : "Enter a whole number of temporary hit points, 0 or more.";
      EXPECT_EQ(fx.text("notice"), want);
      EXPECT_FALSE(fx.has("render"));
      EXPECT_EQ(S(), before);
      EXPECT_TRUE(app.store.undo.empty());
    }
  // Exponent and padded forms of a sane whole number are still numbers.
  amount("damage", " 1e1 ");
  EXPECT_EQ(n("hp"), 8);
  EXPECT_EQ(n("temp"), 0);
}

TEST_F(Play, HealingAndDeathSaves) {
  load(character("fighter", 5, {{"hp", 0}, {"ds", 1}, {"df", 2}}));
  // The maximum is taken before any healing, for the check that a heal of 500 stops there.
  double maxHp = derive(S()).stat("hp");
  // At 0 HP the page offers death saves.
  EXPECT_NE(page().find("Down. Record death saves below."), std::string::npos);
  // The dots: a marked one removes, an empty one adds, within 0..3.
  app.handle(click("v10-death", {{"key", "df"}, {"delta", "1"}}));
  app.handle(click("v10-death", {{"key", "df"}, {"delta", "1"}}));
  EXPECT_EQ(n("df"), 3);
  // Successes go from 1 to 0, and the second −1 cannot go below 0.
  app.handle(click("v10-death", {{"key", "ds"}, {"delta", "-1"}}));
  app.handle(click("v10-death", {{"key", "ds"}, {"delta", "-1"}}));
  EXPECT_EQ(n("ds"), 0);
  // `hp` is not a death-save key, and a delta of 5 on successes leaves them at 0.
  app.handle(click("v10-death", {{"key", "hp"}, {"delta", "1"}}));
  app.handle(click("v10-death", {{"key", "ds"}, {"delta", "5"}}));
  EXPECT_EQ(n("ds"), 0);
  // Six clicks leave four undo steps, so not every click records one.
  EXPECT_EQ(app.store.undo.size(), 4u);
  // Brings failures back to 2, so the heal below has nonzero counts to clear.
  app.handle(click("v10-death", {{"key", "df"}, {"delta", "-1"}}));
  // Healing from 0 clears both counts; healing never passes the maximum.
  amount("heal", "3");
  EXPECT_EQ(n("hp"), 3);
  EXPECT_EQ(n("ds"), 0);
  EXPECT_EQ(n("df"), 0);
  EXPECT_EQ(logAt(0), "Healing: 3.");
  amount("heal", "500");
  EXPECT_EQ(n("hp"), maxHp);
  // A heal of 0 at 0 HP keeps the counts: the character is still down.
  load(character("fighter", 5, {{"hp", 0}, {"ds", 2}, {"df", 2}}));
  amount("heal", "0");
  EXPECT_EQ(n("df"), 2);
}

TEST_F(Play, TemporaryHitPointsReplaceAndNeverStack) {
  load(character("wizard", 5, {{"temp", 8}}));
  // A lower value still replaces the higher one. The notice names both the old and the new value,
  // and undo restores the old one.
  Fx fx = amount("gh-temp", "5");
  EXPECT_EQ(n("temp"), 5);
  EXPECT_EQ(logAt(0), "Temporary hit points: 5.");
  EXPECT_EQ(fx.text("notice"), "Temporary hit points do not stack: 8 replaced by 5. Undo keeps the 8.");
  app.handle(click("undo"));
  EXPECT_EQ(n("temp"), 8);
  // Setting 0 clears the pool, with its own notice.
  fx = amount("gh-temp", "0");
  EXPECT_EQ(fx.text("notice"), "Temporary hit points cleared.");
  // Starting from 0 nothing is replaced, so no notice is shown.
  fx = amount("gh-temp", "5");
  EXPECT_EQ(n("temp"), 5);
  EXPECT_FALSE(fx.has("notice"));
}

TEST_F(Play, IncapacitatingConditionsEndConcentrationAndTheAura) {
  // The typed lists differ in case and in separators. Each of these four texts ends concentration
  // and its source.
  for (auto typed : {"stunned", "not stunned", "Petrified", "frightened, unconscious"}) {
    SCOPED_TRACE(typed);
    load(character("paladin", 6, {{"concentration", "Bless"}, {"concentrationSource", "core:bless"}}));
    // Measured while still conscious, so the Aura of Protection bonus is included. After the
    // condition it must be 2 lower.
    double withAura = derive(S()).stat("save:wis");
    change("conditions", typed);
    EXPECT_EQ(S().at("concentration"), "");
    EXPECT_EQ(S().at("concentrationSource"), "");
    EXPECT_EQ(derive(S()).stat("save:wis"), withAura - 2) << "Aura of Protection off";
  }
  load(character("paladin", 6, {{"concentration", "Bless"}}));
  // Neither Frightened nor Prone is incapacitating, so concentration on Bless stays.
  change("conditions", "Frightened; prone");
  EXPECT_EQ(S().at("concentration"), "Bless");
  // `Ctx` is built from the record and the datasets. `hasCondition` reports what the typed
  // conditions imply, for example no Incapacitated here.
  Ctx c(S(), datasets());
  EXPECT_FALSE(c.hasCondition("Incapacitated"));
  EXPECT_TRUE(c.hasCondition("Prone"));
  // Splits on both `;` and `,`, trims each piece and drops empty ones.
  EXPECT_EQ(conditionParts(" Frightened; prone ,, "), (std::vector<std::string>{"Frightened", "prone"}));
}

TEST_F(Play, ConcentrationLine) {
  struct Case {
    Value record;
    std::string line;
  } cases[] = {
      {character("wizard", 5), "Concentration save: Constitution +2 · DC 10 or half the damage taken, maximum 30."},
      {character("sorcerer", 5, {{"rules.feats", Array{"War Caster"}}}),
       "Concentration save: Constitution +5 · advantage (War Caster) · DC 10 or half the damage taken, maximum 30."},
      {character("wizard", 3, {{"subclass", "Bladesinger"}, {"rules.active.bladesong", true}}, 16),
       "Concentration save: Constitution +6 · includes Bladesong +3 · DC 10 or half the damage taken, maximum 30."},
      // Bladesong does not hold while Incapacitated.
      {character("wizard", 3, {{"subclass", "Bladesinger"}, {"rules.active.bladesong", true}, {"conditions", "stunned"}}, 16),
       "Concentration save: Constitution +3 · DC 10 or half the damage taken, maximum 30."},
      {character("custom", 5), ""},
  };
  for (auto& c : cases) {
    // The class key labels each case, so a failing line shows which character it came from.
    SCOPED_TRACE(text(c.record.at("classKey")));
    Ctx ctx(c.record, datasets());
    // The line is built from the context and the derived Constitution save bonus. The "custom"
    // class gets an empty line. Bladesong adds +3 and is named in the line, but not while a
    // condition that incapacitates is present.
    EXPECT_EQ(concentrationLine(ctx, derive(c.record).stat("save:con")), c.line);
  }
  load(character("wizard", 5, {{"concentration", "Haste"}}));
  // 19 damage halves to 9, which is raised to the minimum of 10. 61 halves to 30, the maximum.
  EXPECT_EQ(concentrationDc(19), 10);
  EXPECT_EQ(concentrationDc(61), 30);
  // Ending concentration clears the spell name and writes its own log line.
  app.handle(click("end-concentration"));
  EXPECT_EQ(S().at("concentration"), "");
  EXPECT_EQ(logAt(0), "Concentration ended.");
}

TEST_F(Play, TurnChecklistAndTurnStart) {
  load(character("fighter", 10, {{"subclass", "Champion"}, {"inspiration", false}, {"rules.active.reckless", true}}));
  // Bonus is switched on and reaction is switched twice, back to off. The four clicks leave three
  // undo steps.
  app.handle(click("gh-turn", {{"key", "bonus"}}));
  app.handle(click("gh-turn", {{"key", "reaction"}}));
  app.handle(click("gh-turn", {{"key", "reaction"}}));
  app.handle(click("gh-turn", {{"key", "round"}}));
  const Value& turn = S().at("rules").at("turn");
  EXPECT_EQ(turn.at("bonus"), true);
  EXPECT_EQ(turn.at("reaction"), false);
  EXPECT_EQ(app.store.undo.size(), 3u);
  // The next turn raises the round to 2 and clears every box, logging that the actions are ready.
  app.handle(click("gh-turn-next"));
  EXPECT_EQ(num(S().at("rules").at("turn").at("round")), 2);
  EXPECT_EQ(S().at("rules").at("turn").at("bonus"), false);
  EXPECT_EQ(logAt(0), "New turn. Action, bonus action and reaction are ready.");
  // Start my turn: Heroic Warrior gives inspiration, Reckless Attack ends.
  app.handle(click("gh-turn", {{"key", "action"}}));
  // Starting the turn also raises the round, here to 3, and clears the boxes. For this level-10
  // Champion it also gives inspiration and turns Reckless Attack off, with a different log line
  // from `gh-turn-next`.
  app.handle(click("core-turn"));
  EXPECT_EQ(num(S().at("rules").at("turn").at("round")), 3);
  EXPECT_EQ(S().at("rules").at("turn").at("action"), false);
  EXPECT_EQ(S().at("inspiration"), true);
  EXPECT_EQ(S().at("rules").at("active").at("reckless"), false);
  EXPECT_EQ(logAt(0), "Turn checklist reset. Review durations.");
  // Survivor heals 5 + Constitution modifier at half HP or less, above 0, never past the maximum.
  for (auto [hp, after] : {std::pair{40.0, 47.0}, std::pair{0.0, 0.0}, std::pair{100.0, 100.0}}) {
    load(character("fighter", 18, {{"subclass", "Champion"}, {"hp", hp}}));
    double maxHp = derive(S()).stat("hp");
    // Without this, 40 could be above half the maximum and the first pair would not test the
    // healing.
    ASSERT_GE(maxHp, 100);
    app.handle(click("core-turn"));
    EXPECT_EQ(n("hp"), after) << hp;
  }
  // Other classes only reset the checklist.
  load(character("wizard", 18, {{"hp", 10}, {"inspiration", false}}));
  app.handle(click("core-turn"));
  EXPECT_EQ(n("hp"), 10);
  EXPECT_EQ(S().at("inspiration"), false);
}

TEST_F(Play, EndingEffectsOneAtATime) {
  load(character("wizard", 5, {{"rules.spellSelection", Array{Object{{"id", "mage-armor"}, {"prepared", true}}}},
                               {"combat.buffs.shieldSpell", true}, {"combat.riders.trueStrike", true}}));
  app.handle(click("gh-effect-end", {{"id", "buff:shieldSpell"}}));
  // Measured after the Shield spell is ended, so this is the unarmoured Armour Class used in the
  // expected lines below.
  double ac = derive(S()).stat("ac");
  EXPECT_EQ(S().at("combat").at("buffs").at("shieldSpell"), false);
  EXPECT_EQ(logAt(0), "Ended.");
  app.handle(click("gh-effect-end", {{"id", "rider:trueStrike"}}));
  EXPECT_EQ(S().at("combat").at("riders").at("trueStrike"), false);
  // Undo depth after the two real changes. None of the ids below may add to it.
  size_t steps = app.store.undo.size();
  // Switches that are off, unknown or reserved change nothing.
  for (auto id : {"buff:shieldSpell", "buff:magicWeaponBonus", "rider:__proto__", "rider:nothing", "mage:off", "other"})
    app.handle(click("gh-effect-end", {{"id", id}}));
  EXPECT_EQ(app.store.undo.size(), steps);
  // Mage Armour replaces the unarmoured base of 10 with 13. With an unarmoured AC of 12, for
  // example, the log would read 15.
  app.handle(click("gh-effect-end", {{"id", "mage:on"}}));
  EXPECT_EQ(S().at("acMode"), "mage");
  EXPECT_EQ(logAt(0), "Mage Armour on. Armour Class is " + formatNumber(ac - 10 + 13) +
                          ". No slot was spent: cast it from the Spellbook to spend one.");
  app.handle(click("gh-effect-end", {{"id", "mage:off"}}));
  EXPECT_EQ(logAt(0), "Mage Armour ended. Armour Class is " + formatNumber(ac) + ".");
  // Without the spell known, Mage Armour cannot be switched on here.
  load(character("wizard", 5));
  app.handle(click("gh-effect-end", {{"id", "mage:on"}}));
  EXPECT_EQ(S().at("acMode"), "unarmoured");
}

TEST_F(Play, EndingSpellBenefitsClassEffectsAndPerTurnFeats) {
  load(character("barbarian", 5,
                 {{"combat.buffs.divineFavor", true}, {"combat.buffs.longstrider", true}, {"combat.riders.trueStrike", true},
                  {"combat.riders.huntersMark", true}, {"rules.active.rage", true}, {"rules.active.reckless", true},
                  {"rules.feats", Array{"Savage Attacker", "Lucky"}},
                  {"used", Object{{"feat:savage", 1}, {"feat:lucky", 2}}}}));
  // Turns off every spell benefit and the True Strike rider, but leaves Hunter's Mark on.
  app.handle(click("v7-end-buffs"));
  for (auto& b : spellBenefits()) EXPECT_FALSE(truthy(S().at("combat").at("buffs").at(b.key))) << b.key;
  EXPECT_EQ(S().at("combat").at("riders").at("trueStrike"), false);
  EXPECT_EQ(S().at("combat").at("riders").at("huntersMark"), true);
  EXPECT_EQ(logAt(0), "Spell benefits ended.");
  // A second click finds nothing to end and only gives a notice.
  EXPECT_EQ(act(click("v7-end-buffs")).text("notice"), "No spell benefits are on.");
  // Class effects of the row the button sits in.
  Event end = click("core-end-effects");
  // `mc` names the class row whose effects end, here the primary class.
  end.mc = "primary";
  app.handle(end);
  EXPECT_EQ(S().at("rules").at("active").at("rage"), false);
  EXPECT_EQ(S().at("rules").at("active").at("reckless"), false);
  EXPECT_EQ(logAt(0), "Class effects ended.");
  EXPECT_EQ(act(end).text("notice"), "No class effects are switched on.");
  // Once-per-turn feat uses come back; others stay spent.
  app.handle(click("v7-feat-turn"));
  EXPECT_EQ(usedCount(S(), "feat:savage"), 0);
  EXPECT_EQ(usedCount(S(), "feat:lucky"), 2);
  EXPECT_EQ(act(click("v7-feat-turn")).text("notice"), "No once-per-turn feat uses are spent.");
}

TEST_F(Play, ActiveEffectNamesInOrder) {
  Value r = character(
      "paladin", 8,
      {{"primaryLevel", 5},
       {"multiclass",
        Array{Object{{"id", "d"}, {"key", "druid"}, {"level", 3}, {"subclass", ""}, {"castingAbility", "wis"}, {"cult", "none"},
                     {"rules", Object{{"automatic", true}, {"manualClass", false}, {"active", Object{{"innate", true}}},
                                      {"wild", Object{{"active", true}}}}}}}},
       {"concentration", "Bless"},
       {"combat.buffs.shieldSpell", true},
       {"combat.buffs.magicWeapon", true},
       {"rules.active.sacred", true},
       {"rules.active.smiteProtection", true},
       {"rules.originState.active.flight", true},
       {"effects", Array{Object{{"id", "e"}, {"name", "Blessed ward"}, {"active", true}}}},
       {"combat.effects", Array{Object{{"id", "r"}, {"name", "Marked prey"}, {"active", true}}}},
       {"inventory", Array{item("i", "Flame blade", {{"weaponExtraDice", "1d6"}, {"weaponExtraEnabled", true}, {"activation", "carried"}})}},
       {"combat.riders.testRider", true}});
  // The damage riders name theirs first.
  addActiveRiderNames([](const Ctx& c, std::vector<std::string>& out) {
    if (truthy(c.get("combat.riders.testRider"))) out.push_back("Test rider · preview");
  });
  // Built-in order after the riders: concentration, spell benefits, the primary class, the
  // multiclass entries, species features, effects, combat effects, then items with extra damage.
  std::vector<std::string> want{"Test rider · preview",     "Concentration: Bless",  "Spell benefit: magicWeapon",
                                "Spell benefit: shieldSpell", "Paladin: Sacred Weapon", "Paladin: Smite of Protection",
                                "Druid: Innate Sorcery",     "Druid · Wild Shape",    "Species feature: flight",
                                "Blessed ward",              "Marked prey",           "Flame blade · additional damage"};
  std::vector<std::string> got = activeEffectNames(Ctx(r, datasets()));
  // Spell benefits follow the stored order of the switches.
  EXPECT_EQ(got, want);
}

TEST_F(Play, EndOfEncounterPreviewsOnACopyAndIsOneUndoStep) {
  Value r = character("paladin", 5,
                      {{"concentration", "Bless"},
                       {"concentrationSource", "core:bless"},
                       {"hp", 20},
                       {"temp", 4},
                       {"used", Object{{"core:paladin:channel", 1}}},
                       {"combat.attackAction", false},
                       {"combat.targetMarked", true},
                       {"combat.sneakEligible", true},
                       {"combat.firstHit", true},
                       {"combat.riders.divineSmite", true},
                       {"combat.buffs.divineFavor", true},
                       {"combat.buffs.longstrider", true},
                       {"rules.active.sacred", true},
                       {"rules.active.reckless", true},
                       {"effects", Array{Object{{"id", "a"}, {"name", "Battle trance"}, {"active", true}, {"duration", "1 Minute"}},
                                         Object{{"id", "b"}, {"name", "Ward"}, {"active", true}, {"duration", "8 hours"}}}},
                       {"combat.effects", Array{Object{{"id", "r"}, {"name", "Marked prey"}, {"active", true}}}},
                       {"customSections", Array{Object{{"id", "s1"}, {"type", "bonus"}, {"condition", "marked"}, {"active", true}},
                                                Object{{"id", "s2"}, {"type", "bonus"}, {"condition", "always"}, {"active", true}}}}});
  load(r);
  Value before = S();
  // The end-of-encounter button only opens a preview. The record stays equal and no undo step is
  // pushed.
  Fx fx = act(click("v7-clear-conditions"));
  EXPECT_EQ(S(), before);
  EXPECT_TRUE(app.store.undo.empty());
  EXPECT_EQ(fx.text("dialog", "title"), "End of encounter");
  std::string body = fx.text("dialog", "body");
  // Each name is placed by where it appears in the dialog body: between "Will end" and "Will
  // remain", or after "Will remain".
  size_t willEnd = body.find("Will end"), willRemain = body.find("Will remain");
  ASSERT_NE(willRemain, std::string::npos);
  // Ends at the encounter: concentration, Divine Favor, Sacred Weapon, the one-minute effect and
  // the combat effect.
  for (auto name : {"Concentration: Bless", "Spell benefit: divineFavor", "Paladin: Sacred Weapon", "Battle trance", "Marked prey"}) {
    size_t at = body.find(name);
    EXPECT_TRUE(at > willEnd && at < willRemain) << name;
  }
  // Remains: Longstrider and the eight-hour ward.
  for (auto name : {"Spell benefit: longstrider", "Ward"}) EXPECT_GT(body.find(name), willRemain) << name;

  // Confirming applies every change as one undo step.
  app.handle(click("v13-encounter-confirm"));
  EXPECT_EQ(logAt(0), "Encounter ended. Combat effects cleared; uses remain spent.");
  EXPECT_EQ(app.store.undo.size(), 1u);
  const Value& c = S().at("combat");
  EXPECT_EQ(S().at("concentration"), "");
  EXPECT_EQ(c.at("attackAction"), false);
  // The per-attack targeting flags are all reset.
  for (auto k : {"targetMarked", "sneakEligible", "firstHit"}) EXPECT_EQ(c.at(k), false) << k;
  EXPECT_EQ(c.at("riders").at("divineSmite"), false);
  EXPECT_EQ(c.at("buffs").at("divineFavor"), false);
  EXPECT_EQ(c.at("buffs").at("longstrider"), true);
  EXPECT_EQ(S().at("rules").at("active").at("sacred"), false);
  // Reckless Attack stays on, though Sacred Weapon ends.
  EXPECT_EQ(S().at("rules").at("active").at("reckless"), true);
  EXPECT_EQ(S().at("effects").at(0).at("active"), false);
  EXPECT_EQ(S().at("effects").at(1).at("active"), true);
  EXPECT_EQ(c.at("effects").at(0).at("active"), false);
  // The custom section that holds only while the target is marked is switched off. The one marked
  // "always" stays on.
  EXPECT_EQ(S().at("customSections").at(0).at("active"), false);
  EXPECT_EQ(S().at("customSections").at(1).at("active"), true);
  // Hit points, temporary hit points and spent uses are left as they were.
  EXPECT_EQ(n("hp"), 20);
  EXPECT_EQ(n("temp"), 4);
  EXPECT_EQ(usedCount(S(), "core:paladin:channel"), 1);
  // A single undo restores the whole combat object and the concentration spell.
  app.handle(click("undo"));
  EXPECT_EQ(S().at("combat"), before.at("combat"));
  EXPECT_EQ(S().at("concentration"), "Bless");

  // A spell of an hour outlasts the fight; the Attack-action switch stays on too.
  load(character("ranger", 5, {{"concentration", "Hunter's Mark"}, {"combat.attackAction", true}}));
  app.handle(click("v7-clear-conditions"));
  app.handle(click("v13-encounter-confirm"));
  EXPECT_EQ(S().at("concentration"), "Hunter's Mark");
  EXPECT_EQ(S().at("combat").at("attackAction"), true);
  // Nothing active: the preview says so.
  load(character("fighter", 1));
  std::string quiet = act(click("v7-clear-conditions")).text("dialog", "body");
  EXPECT_NE(quiet.find("No tracked short combat effects are active."), std::string::npos);
  EXPECT_NE(quiet.find("No remaining active effects"), std::string::npos);
}

TEST_F(Play, LaterAreasJoinTheTurnAndTheEncounter) {
  // Steps others add run on the record, in order, and leave records without their state alone.
  addTurnStartStep([](Value& r) {
    if (Value* g = member(r, "testGuns")) g->as_object()["turns"] = num(member(*g, "turns")) + 1;
  });
  addEncounterResetStep([](Value& r) {
    if (Value* g = member(r, "testGuns")) g->as_object()["hot"] = false;
  });
  load(character("fighter", 3, {{"testGuns", Object{{"turns", 0}, {"hot", true}}}}));
  // The turn-start step runs once per `core-turn`, raising `turns` from 0 to 1.
  app.handle(click("core-turn"));
  EXPECT_EQ(num(S().at("testGuns").at("turns")), 1);
  // Confirming works without opening the preview first, and the reset step runs as part of it.
  app.handle(click("v13-encounter-confirm"));
  EXPECT_EQ(S().at("testGuns").at("hot"), false);
}

TEST_F(Play, SpellBenefitFieldsKeepWhatTheImportChecksRequire) {
  load(character("cleric", 5, {{"concentration", "Bless"}, {"concentrationSource", "core:bless"}}));
  // Text such as "yes" or "on" becomes `true`.
  change("combat.buffs.shieldSpell", "yes");
  EXPECT_EQ(S().at("combat").at("buffs").at("shieldSpell"), true);
  // A bonus of 7 is clamped to 3.
  change("combat.buffs.magicWeaponBonus", "7", "select");
  EXPECT_EQ(num(S().at("combat").at("buffs").at("magicWeaponBonus")), 3);
  // An unknown mode falls back to "enlarge".
  change("combat.enlargeMode", "giant", "select");
  EXPECT_EQ(S().at("combat").at("enlargeMode"), "enlarge");
  change("inspiration", "on");
  EXPECT_EQ(S().at("inspiration"), true);
  // A hand-typed concentration spell has no spell-list source.
  change("concentration", "Shield of Faith");
  EXPECT_EQ(S().at("concentrationSource"), "");
  // Exhaustion above 6 is stored as 6.
  change("exhaustion", "9", "number");
  EXPECT_EQ(n("exhaustion"), 6);
}

TEST_F(Play, TheVitalityPanelOffersItsControls) {
  load(character("wizard", 5, {{"rules.spellSelection", Array{Object{{"id", "mage-armor"}, {"prepared", true}}}},
                               {"concentration", "Haste"}, {"conditions", "Poisoned; <b>prone</b>"}, {"exhaustion", 2},
                               {"combat.buffs.longstrider", true}}));
  std::string main = page();
  // Collects the page's controls, each with its data attributes. `has` matches the `data-action`
  // and, when a key is given, that data value.
  auto controls = harvest(main, false);
  auto has = [&](std::string action, std::string key = "", std::string value = "") {
    for (auto& c : controls)
      if (c.get("data-action") == action && (key.empty() || c.data[key] == value)) return true;
    return false;
  };
  for (auto a : {"damage", "heal", "gh-temp", "undo", "gh-turn-next", "end-concentration", "v7-clear-conditions", "v7-end-buffs"})
    EXPECT_TRUE(has(a)) << a;
  EXPECT_TRUE(has("gh-turn", "key", "reaction"));
  EXPECT_TRUE(has("gh-effect-end", "id", "mage:on"));
  EXPECT_TRUE(has("gh-effect-end", "id", "buff:longstrider"));
  // The typed conditions are shown HTML-escaped, so markup in them appears as text. Mage Armour is
  // offered because the spell is prepared.
  for (auto t : {"Concentrating on Haste", "Concentration save: Constitution -2", ">Poisoned<", "&lt;b&gt;prone&lt;/b&gt;",
                 "Exhaustion 2", "Mage Armour is off", "Longstrider"})
    EXPECT_NE(main.find(t), std::string::npos) << t;
  // The raw tag must not reach the page.
  EXPECT_EQ(main.find("<b>prone"), std::string::npos);
}
