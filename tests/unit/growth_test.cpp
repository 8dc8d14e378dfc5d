// Growing a character: the guided level up (one level, one undo step, a file that loads), the
// player's own features and bonus rules counted like built-in ones, and custom subclasses with
// their pools and bonuses.
#include <gtest/gtest.h>

#include "characters.hpp"
#include "sheet/app/app.hpp"
#include "sheet/rules/custom_features.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/rules/subclass_library.hpp"
#include "sheet/ui/dialogs/level_up.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Builds a select change inside a dialog. The data entry named attr holds key, or "1" when key is
// empty. The exception is "lu", whose entry is always key as given, even when empty.
Event planChange(std::string attr, std::string value, bool checked = false, std::string key = "") {
  Event e = typed("change", "", std::move(value), "select");
  e.data[attr] = key.empty() ? "1" : key;
  if (attr == "lu") e.data[attr] = key;
  e.checked = checked;
  e.inDialog = true;
  return e;
}
// Sets one level-up field: data["lu"] names the field and value holds the choice, so lu("asi2",
// "") clears the second increase.
Event lu(std::string field, std::string value) { return planChange("lu", std::move(value), false, std::move(field)); }

// Edits the custom subclass draft at a dotted path such as "features.0.name".
Event subInput(std::string path, std::string value, std::string type = "text") {
  Event e = typed("change", "", std::move(value), std::move(type));
  e.data["sub-input"] = std::move(path);
  e.inDialog = true;
  return e;
}

// Attaches submitted form fields, which the save buttons of the bonus and feat dialogs read their
// values from.
Event withForm(Event e, std::map<std::string, std::string> form) {
  e.form = std::move(form);
  e.inDialog = true;
  return e;
}

// Returns the id of the first multiclass row with the given class key, or an empty string when
// there is none.
std::string rowId(const Value& r, std::string_view key) {
  for (auto& row : r.at("multiclass").as_array())
    if (text(row.at("key")) == key) return text(row.at("id"));
  return "";
}

// Returns the first breakdown line with that name, or nullptr.
const Line* lineNamed(const Stat& s, std::string_view name) {
  for (auto& l : s.lines)
    if (l.name == name) return &l;
  return nullptr;
}

class Growth : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};
  // The live record saved as a file and loaded through the import checks.
  Value reloaded() {
    // Writes the live record as a save would, pretty-printed, then parses it back and runs
    // validateImport, which throws Refusal on anything it rejects.
    Value parsed = parseJson(stringifyPretty(app.store.S));
    return validateImport(parsed, p);
  }
  void expectLoadsBack() {
    Value back;
    // ASSERT_NO_THROW leaves only this helper on failure. Comparing derived snapshots instead of
    // records lets the import change the data's form, as long as every number comes out the same.
    ASSERT_NO_THROW(back = reloaded());
    EXPECT_EQ(derive(back).toJson(), derive(app.store.S).toJson());
  }
  // One undo gives back the character as it was, its log apart.
  void expectUndoneTo(const Value& before) {
    app.handle(click("undo"));
    Value undone = app.store.S;
    // The log is left out by copying the earlier log into the undone record. Every other member
    // must match exactly.
    undone.as_object()["log"] = before.at("log");
    EXPECT_EQ(undone, before);
  }
  std::string notice(const Event& e) { return Fx{app.handle(e)}.text("notice"); }
  std::string dialogTitle(const Event& e) { return Fx{app.handle(e)}.text("dialog", "title"); }
  // One click applies the level; one undo gives back exactly the character before.
  void applyAsOneStep(const Value& before) {
    Fx fx{app.handle(click("v13-level-confirm"))};
    EXPECT_EQ(fx.text("notice"), "");
    EXPECT_NE(app.store.S, before);
    expectUndoneTo(before);
  }
};

}  // namespace

TEST_F(Growth, FighterFourToFive) {
  app.store.replace(character("fighter", 4, {{"hpAuto", true}, {"hd", 4}}));
  Value before = app.store.S;
  // Opening the assistant only builds a preview, and its title shows the class and the level step.
  EXPECT_EQ(dialogTitle(click("v13-level-up", {{"id", "primary"}})), "Gain a level · Fighter 4 → 5");
  EXPECT_EQ(app.store.S, before);  // the preview never touches the live record
  Fx fx{app.handle(click("v13-level-confirm"))};
  EXPECT_EQ(fx.text("dialog", "title"), "Level 5 applied");
  const Value& S = app.store.S;
  EXPECT_EQ(num(S.at("level")), 5);
  EXPECT_EQ(text(S.at("log").at(0).at("text")), "Fighter advanced to level 5.");
  Snapshot s = derive(S);
  EXPECT_EQ(s.stat("hp"), 12 + 4 * 8);  // d10: 10 + CON 2, then 6 + 2 per level
  EXPECT_EQ(s.proficiencyBonus, 3);
  // Hit dice rise with the level, from 4 to 5.
  EXPECT_EQ(num(S.at("hd")), 5);
  const Value& entry = S.at("advancementLog").at(0);
  // Entry ids take the form level:<row id>:<level reached>.
  EXPECT_EQ(text(entry.at("id")), "level:primary:5");
  EXPECT_TRUE(entry.at("asi").as_object().empty());  // level 5 brings no improvement
  expectLoadsBack();
  expectUndoneTo(before);
}

TEST_F(Growth, WizardThreeToFourWithAnImprovement) {
  app.store.replace(character("wizard", 3, {{"subclass", "Evoker"}, {"hpAuto", true}, {"abilities.int", 15}}));
  Value before = app.store.S;
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  // The improvement must be chosen; a refused apply changes nothing.
  EXPECT_EQ(notice(click("v13-level-confirm")), "Choose an ability increase or a feat.");
  EXPECT_EQ(app.store.S, before);
  // Choosing int then con splits the increase. Clearing asi2 then puts the whole +2 on int, so the
  // preview table and the applied score both show 15 becoming 17.
  app.handle(lu("asi1", "int"));
  app.handle(lu("asi2", "con"));
  Fx fx{app.handle(lu("asi2", ""))};
  std::string body = fx.text("dialog", "body");
  EXPECT_NE(body.find("New spell choices"), std::string::npos);  // a Wizard always chooses spells
  EXPECT_NE(body.find("Cantrip allowance 3 → 4; prepared spells 6 → 7"), std::string::npos);
  EXPECT_NE(body.find("<td>Intelligence</td><td>15</td><td>17</td>"), std::string::npos);
  EXPECT_EQ(app.store.S, before);
  app.handle(click("v13-level-confirm"));
  Snapshot s = derive(app.store.S);
  EXPECT_EQ(s.score("int"), 17);
  // The spell save DC is 8, plus proficiency +2 at level 4, plus the INT modifier +3 from a score
  // of 17.
  EXPECT_EQ(s.stat("dc"), 8 + 2 + 3);
  // The log records the increase per ability as it was actually applied.
  EXPECT_EQ(app.store.S.at("advancementLog").at(0).at("asi"), (Object{{"int", 2}}));
  expectLoadsBack();
  // Undo restores both the score and the level.
  app.handle(click("undo"));
  EXPECT_EQ(derive(app.store.S).score("int"), 15);
  EXPECT_EQ(num(app.store.S.at("level")), 3);
}

TEST_F(Growth, ImprovementChecks) {
  struct Case {
    double str;
    std::string asi1, asi2;
    std::string error;  // "" when the level applies
  } cases[] = {
      {15, "str", "", ""},
      {19, "str", "", "Strength would exceed this increase’s ability cap of 20."},
      {19, "str", "dex", ""},  // +1 each stays within 20
  };
  // Each case takes a Champion fighter from level 3 to 4, with a cap of 20. One ability alone
  // takes +2, so 15 becomes 17 and passes, while 19 would reach 21 and is refused. Split with DEX,
  // each ability takes +1, so 19 reaches 20 and passes.
  for (auto& c : cases) {
    app.store.replace(character("fighter", 3, {{"subclass", "Champion"}, {"abilities.str", c.str}}));
    app.handle(click("v13-level-up", {{"id", "primary"}}));
    app.handle(lu("asi1", c.asi1));
    app.handle(lu("asi2", c.asi2));
    EXPECT_EQ(notice(click("v13-level-confirm")), c.error) << c.str << c.asi2;
    // Checked only when the level applied. An empty asi2 means both points went to STR.
    if (c.error.empty()) EXPECT_EQ(derive(app.store.S).score("str"), c.str + (c.asi2.empty() ? 2 : 1));
  }
}

TEST_F(Growth, HitPointsByRollAndConstitution) {
  // Stored HP: the roll is added, and raising CON from 13 to 14 adds one per earlier level.
  app.store.replace(character("fighter", 3, {{"subclass", "Champion"}, {"abilities.con", 13}, {"hpAuto", false}, {"hpBase", 30}, {"hp", 30}}));
  // DEX and CON each take +1, moving CON from 13 to 14 and its modifier from +1 to +2.
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  app.handle(lu("asi1", "dex"));
  app.handle(lu("asi2", "con"));
  app.handle(lu("hpMode", "rolled"));
  // Zero, eleven and an empty roll are all outside 1 to 10 for the d10, and each blocks the apply.
  for (std::string bad : {"0", "11", ""}) {
    app.handle(lu("hpRoll", bad));
    EXPECT_EQ(notice(click("v13-level-confirm")), "Enter your rolled d10 result (1–10).");
  }
  app.handle(lu("hpRoll", "7"));
  app.handle(click("v13-level-confirm"));
  // The stored 30, plus the roll 7 with the new modifier +2, plus 1 for each of the three earlier
  // levels now that the modifier rose, gives 42. HP stays in manual mode, and current HP becomes
  // 42 as well.
  EXPECT_EQ(num(app.store.S.at("hpBase")), 30 + (7 + 2) + 3);
  EXPECT_FALSE(truthy(app.store.S.at("hpAuto")));
  EXPECT_EQ(num(app.store.S.at("hp")), 42);
}

TEST_F(Growth, FighterFiveTakesAWizardLevel) {
  app.store.replace(character("fighter", 5, {{"abilities.int", 14}, {"hpAuto", true}}));
  // The new-class control appends a wizard row at level 1, raising the total level from 5 to 6.
  Event add = click("v7-add-class", {{"with", "mcNewClass"}});
  add.value = "wizard";
  app.handle(add);
  std::string wiz = rowId(app.store.S, "wizard");
  EXPECT_EQ(num(app.store.S.at("level")), 6);
  // The added row must survive a save and reload.
  expectLoadsBack();
  // Its second level through the assistant, for that row only.
  Value before = app.store.S;
  // The id in the event picks which row gains the level.
  EXPECT_EQ(dialogTitle(click("v13-level-up", {{"id", wiz}})), "Gain a level · Wizard 1 → 2");
  // Scholar: one expertise at Wizard 2.
  EXPECT_EQ(notice(click("v13-level-confirm")), "Choose the expertise granted at this level.");
  app.handle(planChange("lu-core-choice", "Arcana", true, "expertise"));
  // The apply raises the wizard row only: total level 7, primary level still 5, the row at 2, and
  // the log id carries the row's id.
  app.handle(click("v13-level-confirm"));
  const Value& S = app.store.S;
  EXPECT_EQ(num(S.at("level")), 7);
  EXPECT_EQ(num(S.at("primaryLevel")), 5);
  EXPECT_EQ(num(S.at("multiclass").at(0).at("level")), 2);
  EXPECT_EQ(text(S.at("advancementLog").at(0).at("id")), "level:" + wiz + ":2");
  expectLoadsBack();
  expectUndoneTo(before);
}

TEST_F(Growth, CancelStaleAndLimits) {
  app.store.replace(character("fighter", 4));
  Value before = app.store.S;
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  app.handle(lu("hpMode", "rolled"));
  // Cancelling discards the plan, including the rolled HP mode, without touching the record.
  app.handle(click("v13-level-cancel"));
  EXPECT_EQ(app.store.S, before);
  // A change made behind the open assistant makes it stale.
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  // Renaming outside the dialog changes the live record, so the plan built from the old record is
  // refused and the level stays 4.
  app.handle(typed("change", "name", "Renamed"));
  EXPECT_EQ(notice(click("v13-level-confirm")),
            "The character changed while this preview was open. Close and reopen the assistant.");
  EXPECT_EQ(num(app.store.S.at("level")), 4);
  // Typing a higher level goes one level at a time; at level 20 nothing opens.
  Event typedLevel = typed("change", "", "7", "number");
  typedLevel.data = {{"v7-level", "primary"}};
  Fx fx{app.handle(typedLevel)};
  EXPECT_EQ(fx.text("dialog", "title"), "Gain a level · Fighter 4 → 5");
  // At total level 20 the assistant refuses to open.
  app.store.replace(character("fighter", 20));
  EXPECT_EQ(notice(click("v13-level-up", {{"id", "primary"}})),
            "Choose a class with room to gain a level (maximum total level 20).");
}

TEST_F(Growth, SubclassAndFeatChoices) {
  app.store.replace(character("rogue", 2));
  // Going from rogue 2 to 3 reaches the subclass level, so apply is blocked until a subclass is
  // chosen.
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  EXPECT_EQ(notice(click("v13-level-confirm")), "Choose the subclass / Binder cult gained at class level 3.");
  app.handle(lu("subclass", "Thief"));
  app.handle(click("v13-level-confirm"));
  EXPECT_EQ(text(app.store.S.at("subclass")), "Thief");

  // Skilled needs three skills or tools; its skills count as trained from that level.
  app.store.replace(character("fighter", 3, {{"subclass", "Champion"}}));
  // The feat needs three skills or tools in all. One skill checkbox alone is refused, and the two
  // tools typed as a comma-separated list then make three.
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  app.handle(lu("asiKind", "feat"));
  app.handle(lu("feat", "Skilled"));
  app.handle(planChange("lu-feat-skill", "", true, "Arcana"));
  EXPECT_EQ(notice(click("v13-level-confirm")), "Skilled grants three skills/tools in total.");
  app.handle(lu("featTools", "Smith’s Tools, Dice Set"));
  app.handle(click("v13-level-confirm"));
  const Value& entry = app.store.S.at("advancementLog").at(0);
  EXPECT_EQ(text(entry.at("feat")), "Skilled");
  // Only the checked skill is kept under skills in the log entry.
  EXPECT_EQ(entry.at("skills"), (Array{"Arcana"}));
  EXPECT_EQ(derive(app.store.S).stat("skill:Arcana"), 1 + 3);  // INT 14 and proficiency
  expectLoadsBack();

  // A custom feat is added once, as a switched-off feature with an id.
  for (int level : {4, 6}) {
    // Starting one level lower makes the apply land on 4 or 6, where the improvement step allows a
    // feat.
    app.store.replace(character("fighter", level - 1, {{"subclass", "Champion"}}));
    if (level == 6) {
      put(app.store.S, "rules.feats", Array{"Lucky Streak"});
      put(app.store.S, "effects", Array{Object{{"id", "x"}, {"name", "Lucky Streak"}, {"active", false}, {"max", 0}, {"recovery", "long"}}});
    }
    app.handle(click("v13-level-up", {{"id", "primary"}}));
    app.handle(lu("asiKind", "feat"));
    app.handle(lu("feat", "Custom feat"));
    Event name = planChange("custom-level", "Lucky Streak", false, "name");
    app.handle(name);
    app.handle(planChange("custom-level", "Reroll one die a day.", false, "text"));
    app.handle(click("v13-level-confirm"));
    const Value& S = app.store.S;
    EXPECT_EQ(S.at("rules").at("feats"), (Array{"Lucky Streak"}));
    ASSERT_EQ(S.at("effects").as_array().size(), 1u);
    EXPECT_FALSE(text(S.at("effects").at(0).at("id")).empty());
    expectLoadsBack();
  }
}

TEST_F(Growth, AdvancementLogStaysLoadable) {
  // The log is filled by hand to its bound, so the next level goes past it.
  app.store.replace(character("fighter", 4));
  Array log;
  // There are 101 entries: 100 for class rows that do not exist, then the real level-4 entry with
  // +2 STR. Erasing the first leaves exactly 100.
  for (int i = 0; i < 100; ++i)
    log.push_back(Object{{"id", "level:gone" + std::to_string(i) + ":2"}, {"classId", "gone" + std::to_string(i)},
                         {"classKey", "wizard"}, {"to", 2}, {"asi", Object{}}});
  log.push_back(Object{{"id", "level:primary:4"}, {"classId", "primary"}, {"classKey", "fighter"}, {"to", 4}, {"asi", Object{{"str", 2}}}});
  log.erase(log.begin());
  app.store.S.as_object()["advancementLog"] = log;
  double str = derive(app.store.S).score("str");
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  // Leveling adds one more entry, and afterwards the log holds kMaxAdvancement entries.
  app.handle(click("v13-level-confirm"));
  EXPECT_EQ(app.store.S.at("advancementLog").as_array().size(), kMaxAdvancement);
  EXPECT_EQ(derive(app.store.S).score("str"), str);  // the held level's increase stays
  expectLoadsBack();
  // The import checks refuse a longer log or a broken entry.
  Value over = app.store.S;
  // One entry past that bound makes validateImport refuse the whole file.
  over.as_object()["advancementLog"].as_array().push_back(log.back());
  Value parsed = parseJson(stringifyPretty(over));
  EXPECT_THROW(validateImport(parsed, p), Refusal);
}

TEST_F(Growth, CustomFeatureCountsAndExplainsItself) {
  app.store.replace(character("fighter", 3));
  double ac = derive(app.store.S).stat("ac");
  // add-effect opens the feature editor. Each edit below is a dialog field, and nothing is written
  // until editor-save.
  app.handle(click("add-effect"));
  Event name = typed("input", "", "Warding Charm");
  name.data["edit"] = "name";
  name.inDialog = true;
  app.handle(name);
  Event bonus = typed("input", "", "1", "number");
  bonus.data["bonus"] = "ac";
  bonus.inDialog = true;
  app.handle(bonus);
  Event active = typed("input", "", "on", "checkbox");
  active.data["edit"] = "active";
  active.checked = true;
  active.inDialog = true;
  app.handle(active);
  app.handle(click("editor-save"));
  // Saving assigns the feature an id.
  const Value& f = app.store.S.at("effects").at(0);
  EXPECT_FALSE(text(f.at("id")).empty());
  Snapshot on = derive(app.store.S);
  EXPECT_EQ(on.stat("ac"), ac + 1);
  // The feature appears by name as its own line in the AC breakdown.
  const Line* l = lineNamed(*on.find("ac"), "Warding Charm");
  ASSERT_NE(l, nullptr);
  EXPECT_TRUE(l->active);
  // Switched off it still shows, inactive with its reason.
  Event off = typed("change", "effects.0.active", "", "checkbox");
  off.checked = false;
  app.handle(off);
  Snapshot offSnap = derive(app.store.S);
  EXPECT_EQ(offSnap.stat("ac"), ac);
  l = lineNamed(*offSnap.find("ac"), "Warding Charm");
  ASSERT_NE(l, nullptr);
  EXPECT_FALSE(l->active);
  EXPECT_EQ(l->reason, "Feature disabled");
  expectLoadsBack();
  // The toggle reports and spends the turn's action for an action feature.
  app.store.S.as_object()["effects"].as_array()[0].as_object()["cost"] = "bonus";
  app.handle(click("gh-effect-toggle", {{"id", "0"}}));
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Warding Charm on. Its bonuses are applied.");
  EXPECT_TRUE(truthy(app.store.get("rules.turn.bonus")));
  // Placing it under reminders logs the section where it now appears.
  app.handle(click("gh-effect-place", {{"id", "0"}, {"place", "reminders"}}));
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Warding Charm now shows in: At the table · Situational features.");
}

TEST_F(Growth, WhereAFeatureShows) {
  struct Case {
    Object f;
    const char* place;
  } cases[] = {
      {{{"cost", "action"}}, "main"},
      {{{"max", 3}}, "main"},
      {{{"when", "While raging"}}, "reminders"},
      {{}, "character"},
      {{{"when", "While raging"}, {"place", "main"}}, "main"},
  };
  // A cost or a use maximum puts a feature on the main table, a condition puts it under reminders,
  // and neither puts it on the character page. An explicit place overrides what the condition
  // would choose.
  for (auto& c : cases) EXPECT_EQ(effectPlace(c.f), c.place);
}

TEST_F(Growth, QuickBonus) {
  app.store.replace(character("fighter", 3));
  double init = derive(app.store.S).stat("initiative");
  // The dialog rejects each form below with its notice and leaves the record unchanged: no name,
  // an unknown target, a fraction, a value above 100, and an empty value.
  EXPECT_EQ(dialogTitle(click("v5-adjust")), "Add a bonus");
  for (auto& [form, message] : std::vector<std::pair<std::map<std::string, std::string>, std::string>>{
           {{{"name", ""}, {"target", "initiative"}, {"value", "2"}}, "Give the bonus a name."},
           {{{"name", "Lucky"}, {"target", "nothing"}, {"value", "2"}}, "Enter a whole-number bonus between −100 and 100."},
           {{{"name", "Lucky"}, {"target", "initiative"}, {"value", "1.5"}}, "Enter a whole-number bonus between −100 and 100."},
           {{{"name", "Lucky"}, {"target", "initiative"}, {"value", "101"}}, "Enter a whole-number bonus between −100 and 100."},
           {{{"name", "Lucky"}, {"target", "initiative"}, {"value", ""}}, "Enter a whole-number bonus between −100 and 100."}}) {
    Value before = app.store.S;
    EXPECT_EQ(notice(withForm(click("v5-adjust-save"), form)), message);
    EXPECT_EQ(app.store.S, before);
  }
  // A valid form adds an effect with an id, logs the name, target and signed value, and raises
  // initiative by exactly 2.
  app.handle(withForm(click("v5-adjust-save"), {{"name", "Lucky"}, {"target", "initiative"}, {"value", "2"}, {"note", "Ring"}}));
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Lucky: Initiative +2.");
  EXPECT_FALSE(text(app.store.S.at("effects").at(0).at("id")).empty());
  EXPECT_EQ(derive(app.store.S).stat("initiative"), init + 2);
  expectLoadsBack();
}

TEST_F(Growth, ConditionalBonusRules) {
  app.store.replace(character("fighter", 3));
  double speed = derive(app.store.S).stat("speed");
  app.handle(click("v7-effect-new"));
  // The base form is valid, and each case spoils one field: a d7, a hundred dice, a fractional
  // bonus, and a bonus below −100.
  std::map<std::string, std::string> form{{"name", "Charge"}, {"target", "melee"}, {"condition", "always"}, {"dice", "1d6"},
                                          {"bonus:speed", "10"}};
  for (auto& [key, bad, message] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"dice", "1d7", "Enter a name and valid damage dice, such as 1d6."},
           {"dice", "100d6", "Enter a name and valid damage dice, such as 1d6."},
           {"bonus:ac", "2.5", "Bonuses must be whole numbers from −100 to 100."},
           {"bonus:hp", "-101", "Bonuses must be whole numbers from −100 to 100."}}) {
    auto f = form;
    f[key] = bad;
    EXPECT_EQ(notice(withForm(click("v7-effect-save"), f)), message);
  }
  // Saving with a melee target adds the rule, but its speed bonus does not reach the general
  // speed.
  EXPECT_EQ(notice(withForm(click("v7-effect-save"), form)), "");
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Conditional bonus saved.");
  // Only rules for all attacks and stats feed general numbers.
  EXPECT_EQ(derive(app.store.S).stat("speed"), speed);
  // Editing rule 0 and saving it with target "all" replaces that rule, so speed gains 10 and there
  // is still one rule.
  app.handle(click("v7-effect-edit", {{"i", "0"}}));
  form["target"] = "all";
  app.handle(withForm(click("v7-effect-save"), form));
  EXPECT_EQ(derive(app.store.S).stat("speed"), speed + 10);
  EXPECT_EQ(app.store.S.at("combat").at("effects").as_array().size(), 1u);
  expectLoadsBack();
  // A stored rule the editor could never write is refused on load.
  Value bad = app.store.S;
  // The 1d7 that the editor refused is written into the copy directly, and import must catch it.
  bad.as_object()["combat"].as_object()["effects"].as_array()[0].as_object()["dice"] = "1d7";
  Value parsed = parseJson(stringifyPretty(bad));
  try {
    validateImport(parsed, p);
    ADD_FAILURE();
  } catch (const Refusal& r) {
    EXPECT_EQ(r.message, "Invalid conditional effect.");
  }
  app.handle(click("v7-effect-edit", {{"i", "0"}}));
  // Delete acts on the rule opened for editing, by index.
  app.handle(click("v7-effect-delete", {{"i", "0"}}));
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Conditional effect deleted.");
  EXPECT_TRUE(app.store.S.at("combat").at("effects").as_array().empty());
}

TEST_F(Growth, CustomSubclassWithPoolAndBonus) {
  app.store.replace(character("fighter", 3));
  double ac = derive(app.store.S).stat("ac");
  // The editor opens for the primary row. Below, one feature gets a pool scaled by proficiency
  // bonus and one rule with value 1. The AC checks show that the rule's default target is AC.
  EXPECT_EQ(dialogTitle(click("v15-subclass-edit", {{"row", "primary"}})), "Custom subclass · Fighter");
  app.handle(subInput("name", "Shieldwarden"));
  app.handle(click("v15-sub-new"));
  app.handle(subInput("features.0.name", "Bulwark"));
  app.handle(click("v15-sub-optional", {{"i", "0"}, {"kind", "pool"}}));
  app.handle(subInput("features.0.pool.max.scale", "pb"));
  app.handle(click("v15-sub-add-rule", {{"i", "0"}}));
  app.handle(subInput("features.0.mechanics.0.value", "1", "number"));
  // A spell grant line without its bar is refused until corrected.
  Fx bad{app.handle(subInput("features.0.spellLines", "3 Shield"))};
  EXPECT_NE(bad.text("dialog", "body").find("Spell grants: use class level | spell name."), std::string::npos);
  EXPECT_EQ(notice(click("v15-sub-save")), "");
  EXPECT_FALSE(app.store.get("subclassLibrary"));
  app.handle(subInput("features.0.spellLines", "3 | Shield"));
  app.handle(click("v15-sub-save"));
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Custom subclass saved.");
  const Value& S = app.store.S;
  EXPECT_EQ(text(S.at("subclass")), "Shieldwarden");
  // Saving stores a definition and assigns its id to the primary row under
  // subclassLibrary.assignments.
  std::string def = text(S.at("subclassLibrary").at("assignments").at("primary"));
  EXPECT_FALSE(def.empty());

  // Runs the same checks on any record. The pool named "<subclass> · <feature>" has max 2 at level
  // 3, matching proficiency bonus +2, and its key starts with psub, the row and the definition id.
  // AC rises by 1 with its own line. The granted spell appears once, prepared and credited to the
  // subclass.
  auto check = [&](const Value& record) {
    Ctx c(record, datasets());
    bool pool = false;
    for (auto& pl : corePools(c))
      if (pl.name == "Shieldwarden · Bulwark") pool = pl.max == 2 && pl.key.starts_with("psub:primary:" + def + ":");
    EXPECT_TRUE(pool);
    Snapshot s = derive(record);
    EXPECT_EQ(s.stat("ac"), ac + 1);
    EXPECT_NE(lineNamed(*s.find("ac"), "Shieldwarden · Bulwark"), nullptr);
    int shields = 0;
    for (auto& e : knownCoreSpells(c)) shields += e.name == "Shield" && e.source == "Shieldwarden" && e.prepared ? 1 : 0;
    EXPECT_EQ(shields, 1);
  };
  check(S);
  // The saved file must load back to the same pool, bonus, spell and library.
  Value back = reloaded();
  check(back);
  EXPECT_EQ(back.at("subclassLibrary"), S.at("subclassLibrary"));

  // A published subclass takes its place and the assignment goes; the definition stays.
  Event pick = typed("change", "", "Champion", "select");
  pick.data["v7-subclass"] = "primary";
  app.handle(pick);
  EXPECT_FALSE(app.store.S.at("subclassLibrary").at("assignments").as_object().contains("primary"));
  EXPECT_EQ(app.store.S.at("subclassLibrary").at("definitions").as_array().size(), 1u);
  EXPECT_EQ(derive(app.store.S).stat("ac"), ac);
  expectLoadsBack();
}

TEST_F(Growth, SubclassValidation) {
  // A minimal definition that passes. Each case changes one member at a path and expects a refusal
  // naming that path in bracket form.
  Value good = Object{{"id", "def1"}, {"name", "Oathkeeper"}, {"classKey", "paladin"},
                      {"features", Array{Object{{"id", "f1"}, {"name", "Vow"}, {"level", 3},
                                                {"mechanics", Array{Object{{"target", "ac"}, {"value", 1}}}}}}}};
  EXPECT_NO_THROW(validateSubclassDefinition(good, "subclass"));
  struct Case {
    const char* path;
    Value v;
    const char* message;
  } cases[] = {
      {"features.0.mechanics.0.target", "luck", "subclass.features[0].mechanics[0].target: expected a supported stat, skill, save, attack or damage target."},
      {"features.0.level", 21, "subclass.features[0].level: expected a class level from 1 to 20."},
      {"classKey", "bard-ish", "subclass.classKey: expected an installed class key, including binder, gunslinger or custom."},
      {"features.0.mechanics.0.dice", "1d7", "subclass.features[0].mechanics[0].dice: expected a dice expression such as 1d6 or 2d6+1d8."},
      {"id", "has space", "subclass.id: expected a stable identifier using letters, numbers, colon, underscore or dash."},
  };
  for (auto& c : cases) {
    Value d = good;
    std::string path = c.path;
    Value* cur = &d;
    // Walks the dotted path: a part starting with a digit indexes an array, and any other part
    // names a member. The last part is always set as an object member.
    for (size_t from = 0;;) {
      size_t dot = path.find('.', from);
      std::string part = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
      if (dot == std::string::npos) {
        cur->as_object()[part] = c.v;
        break;
      }
      cur = std::isdigit(static_cast<unsigned char>(part[0])) ? &cur->as_array()[std::stoul(part)] : &cur->as_object()[part];
      from = dot + 1;
    }
    try {
      validateSubclassDefinition(d, "subclass");
      ADD_FAILURE() << c.path;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.message, c.message);
    }
  }
  // Scaling: half the class level, rounded down, at least 1.
  Value scale = Object{{"scale", "classLevel"}, {"multiplier", 0.5}, {"min", 1}};
  // At level 5, half the class level is 2.5, rounded down to 2. At level 1 it is 0.5, rounded down
  // to 0 and then raised to the minimum of 1.
  for (auto [level, want] : {std::pair{5, 2}, {1, 1}}) {
    Value r = character("paladin", level);
    Ctx c(r, datasets());
    EXPECT_EQ(personalScaleValue(c, scale, c.primary()), want);
  }
}

TEST_F(Growth, RemovingARowOrDefinitionLeavesNoAssignment) {
  app.store.replace(character("fighter", 5, {{"abilities.int", 14}}));
  Event add = click("v7-add-class", {{"with", "mcNewClass"}});
  add.value = "wizard";
  app.handle(add);
  std::string wiz = rowId(app.store.S, "wizard");
  // The custom subclass is built for the wizard row, so the assignment is keyed by that row's id.
  app.handle(click("v15-subclass-edit", {{"row", wiz}}));
  app.handle(subInput("name", "Runesmith"));
  app.handle(click("v15-sub-new"));
  app.handle(subInput("features.0.name", "Runes"));
  app.handle(click("v15-sub-save"));
  std::string def = text(app.store.S.at("subclassLibrary").at("assignments").at(wiz));
  EXPECT_EQ(text(app.store.S.at("multiclass").at(0).at("subclass")), "Runesmith");
  expectLoadsBack();
  Value withRow = app.store.S;
  // Removing the row leaves no assignment behind.
  app.handle(click("v7-remove-confirm", {{"id", wiz}}));
  EXPECT_TRUE(app.store.S.at("subclassLibrary").at("assignments").as_object().empty());
  expectLoadsBack();
  // Back on the record with the row, deleting the definition clears both the assignment and the
  // row's subclass name.
  app.store.S = withRow;
  app.handle(click("v15-sub-remove", {{"id", def}}));
  EXPECT_TRUE(app.store.S.at("subclassLibrary").at("assignments").as_object().empty());
  EXPECT_EQ(text(app.store.S.at("multiclass").at(0).at("subclass")), "");
  expectLoadsBack();
  // An assignment naming a row of another class is refused on load.
  Value wrong = withRow;
  // The definition is for a wizard, while primary is the fighter row, so import refuses the
  // mismatch.
  wrong.as_object()["subclassLibrary"].as_object()["assignments"].as_object()["primary"] = def;
  Value parsed = parseJson(stringifyPretty(wrong));
  try {
    validateImport(parsed, p);
    ADD_FAILURE();
  } catch (const Refusal& r) {
    EXPECT_EQ(r.message, "subclassLibrary.assignments.primary: expected a matching character class row and subclass definition.");
  }
}

TEST_F(Growth, CustomFeatOnlyOnce) {
  app.store.replace(character("fighter", 3));
  EXPECT_EQ(dialogTitle(click("v15-custom-content", {{"kind", "feat"}})), "Custom feat");
  Event add = withForm(click("v15-custom-save", {{"kind", "feat"}}), {{"name", "Iron Will"}, {"text", "Table ruling."}});
  // A name that is only a space counts as empty.
  EXPECT_EQ(notice(withForm(click("v15-custom-save", {{"kind", "feat"}}), {{"name", " "}})), "Enter a name.");
  EXPECT_EQ(notice(add), "");
  Value once = app.store.S;
  // Saving the same name again is refused and changes nothing.
  EXPECT_EQ(notice(add), "Iron Will is already one of this character’s feats.");
  EXPECT_EQ(app.store.S, once);
  EXPECT_EQ(once.at("rules").at("feats"), (Array{"Iron Will"}));
  // The feat is also added as an effect credited to "Custom feat", switched off and given an id.
  const Value& f = once.at("effects").at(0);
  EXPECT_EQ(text(f.at("source")), "Custom feat");
  EXPECT_FALSE(truthy(f.at("active")));
  EXPECT_FALSE(text(f.at("id")).empty());
  expectLoadsBack();
}

TEST_F(Growth, PlayerToggledSubclassEffect) {
  app.store.replace(character("fighter", 3));
  double speed = derive(app.store.S).stat("speed");
  app.handle(click("v15-subclass-edit", {{"row", "primary"}}));
  app.handle(subInput("name", "Stormrider"));
  app.handle(click("v15-sub-new"));
  app.handle(subInput("features.0.name", "Gale Step"));
  app.handle(click("v15-sub-add-rule", {{"i", "0"}}));
  app.handle(subInput("features.0.mechanics.0.target", "speed"));
  app.handle(subInput("features.0.mechanics.0.value", "10", "number"));
  // With player-toggled automation, the rule counts only once the player switches it on.
  app.handle(subInput("features.0.mechanics.0.automation", "player-toggled"));
  app.handle(click("v15-sub-save"));
  EXPECT_EQ(derive(app.store.S).stat("speed"), speed);  // off until switched on
  app.tab = "classplay";
  // The class play page renders a checkbox whose data-field starts with
  // rules.active.personal:primary:. The test reads that full path out of the markup and sends a
  // change to it.
  Fx page{app.handle(click("tab", {{"tab", "classplay"}}))};
  std::string markup = page.text("render", "main");
  size_t at = markup.find("data-field=\"rules.active.personal:primary:");
  ASSERT_NE(at, std::string::npos);
  // The path is the attribute value, running from the quote after data-field= to the next quote.
  size_t from = markup.find('"', at) + 1;
  std::string path = markup.substr(from, markup.find('"', from) - from);
  Event on = typed("change", path, "on", "checkbox");
  on.checked = true;
  // mc names the class row that the change belongs to.
  on.mc = "primary";
  app.handle(on);
  EXPECT_EQ(derive(app.store.S).stat("speed"), speed + 10);
  expectLoadsBack();
}

TEST_F(Growth, PersonalAdditionsStayLoadable) {
  app.store.replace(character("wizard", 3, {{"subclass", "Evoker"}}));
  // Adds a tracker to this subclass only. It is stored as a module entry that carries an edition
  // and is counted as a pool named after the subclass.
  Event tracker = click("v4-sub-new", {{"kind", "resource"}});
  tracker.mc = "primary";
  app.handle(tracker);
  EXPECT_EQ(text(app.store.S.at("log").at(0).at("text")), "Added to this subclass only.");
  Event feature = click("v4-sub-new", {{"kind", "feature"}});
  feature.mc = "primary";
  app.handle(feature);
  const Value& entry = app.store.S.at("rules").at("subclassModules").at(0);
  EXPECT_EQ(text(entry.at("edition")), "2024");
  EXPECT_EQ(entry.at("resources").as_array().size(), 1u);
  Ctx c(app.store.S, datasets());
  bool pool = false;
  for (auto& pl : corePools(c)) pool = pool || pl.name == "Evoker · Subclass resource";
  EXPECT_TRUE(pool);
  expectLoadsBack();
  // Typed numbers are kept within what the file may hold.
  Event max = typed("change", "rules.subclassModules.0.resources.0.max", "500", "number");
  max.mc = "primary";
  app.handle(max);
  EXPECT_EQ(num(app.store.S.at("rules").at("subclassModules").at(0).at("resources").at(0).at("max")), 100);
  expectLoadsBack();
  // Deleting by kind and index empties the module's resources.
  Event del = click("v4-sub-delete", {{"kind", "resource"}, {"i", "0"}});
  del.mc = "primary";
  app.handle(del);
  EXPECT_TRUE(app.store.S.at("rules").at("subclassModules").at(0).at("resources").as_array().empty());
}

TEST_F(Growth, LeavingAFieldForTheApplyButtonKeepsTheClick) {
  app.store.replace(character("fighter", 4, {{"hpAuto", true}}));
  app.handle(click("v13-level-up", {{"id", "primary"}}));
  app.handle(lu("hpMode", "rolled"));
  Event press;
  // A press on a button arrives before the field being left sends its change.
  press.type = "pointerdown";
  press.inButton = true;
  app.handle(press);
  // The hpRoll change arrives after the press. While the press is pending, it emits no dialog op,
  // so the apply click that follows still finds its button.
  Fx blur{app.handle(lu("hpRoll", "9"))};
  EXPECT_FALSE(blur.has("dialog"));  // the button under the pointer stays
  Fx applied{app.handle(click("v13-level-confirm"))};
  EXPECT_EQ(applied.text("dialog", "title"), "Level 5 applied");
  // The rolled 9 is applied, and hpBase then matches the derived HP.
  EXPECT_EQ(num(app.store.S.at("hpBase")), derive(app.store.S).stat("hp"));
}
