/*
 * Drives the origin pages of the sheet through the same App that handles page events: species and
 * lineage pickers, size, hit-point clamping, passive reminders, the ability-score builder,
 * background increases, background presets, feats, reserved names, escaping and the start-feat
 * table. Helper functions build Events, which go to App::handle. The fixture's send wraps the
 * result so notices, dialogs and render requests can be checked. Assertions read the record
 * through S() and rules(), or search the HTML strings returned by the panel functions. Each TEST_F
 * gets a fresh FakePlatform and App, so no record state carries from one test to the next.
 */
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/content/start_feats.hpp"
#include "sheet/content/datasets.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Builds a bare change event. The data map names the control that owns the change, such as
// v6-species. An empty map, as in the lineage test, leaves the event with no owner. The default
// input type "select" stands for a dropdown.
Event changed(std::map<std::string, std::string> data, std::string value, std::string inputType = "select") {
  Event e;
  e.type = "change";
  e.data = std::move(data);
  e.value = std::move(value);
  e.inputType = std::move(inputType);
  return e;
}
// The value stays "on" whether or not the box is ticked, so unticking sends the same value with
// checked set to false. Only the checked flag tells the two apart.
Event ticked(std::string skill, bool on) {
  Event e = changed({{"v6-background", skill}}, "on", "checkbox");
  e.checked = on;
  return e;
}
// Submits the score builder dialog. inDialog is set because the apply button lives inside the open
// dialog. a, b and c are the increase picks and stay empty when the method needs fewer.
Event builder(std::string method, std::vector<std::string> scores, std::string increases, std::string a = "",
              std::string b = "", std::string c = "") {
  Event e = click("core-scores-apply");
  e.inDialog = true;
  e.form = {{"method", method}, {"increases", increases}, {"a", a}, {"b", b}, {"c", c}};
  // Scores must hold at least six entries, and they follow ABILITIES order. Sending 15,15,15,8,8,8
  // stores str, dex and con as 15 and int, wis and cha as 8, as the builder test later checks.
  for (size_t i = 0; i < 6; ++i) e.form[ABILITIES[i]] = scores[i];
  return e;
}
// Index 0 of the log is the newest entry, which is why every check of the message just produced
// reads it.
std::string lastLog(App& app) { return text(app.store.get("log.0.text")); }
size_t count(const std::string& haystack, const std::string& needle) {
  size_t n = 0;
  // The search resumes one character past each match, so overlapping matches are counted. For
  // example, "aa" occurs twice in "aaa".
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// S() and rules() return mutable references, so tests can seed or break the record directly
// without sending any event.
class Origins : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};
  Object& S() { return app.store.S.as_object(); }
  Object& rules() { return S()["rules"].as_object(); }
  // Only the returned effects are kept. The record changes stay in app.store.
  Fx send(const Event& e) { return Fx{app.handle(e)}; }
};

}  // namespace

// Case fields: choice is the option value sent, rulesSpecies is what rules.species must hold,
// species is the display name, and carrying is the expected carryingMult.
TEST_F(Origins, SpeciesPickerSetsTheTableValuesAndClearsEarlierChoices) {
  struct Case {
    std::string choice, rulesSpecies, species;
    double speed, darkvision;
    std::string size;
    double carrying;
  } cases[] = {
      {"Dwarf", "Dwarf", "Dwarf", 30, 120, "Medium", 1},   {"Goliath", "Goliath", "Goliath", 35, 0, "Medium", 2},
      {"Gnome", "Gnome", "Gnome", 30, 60, "Small", 1},     {"Halfling", "Halfling", "Halfling", 30, 0, "Small", 1},
      {"Orc", "Orc", "Orc", 30, 120, "Medium", 1},         {"Reborn", "Reborn", "Reborn", 30, 0, "Medium", 1},
      {"Elf", "Elf", "Elf", 30, 60, "Medium", 1},          {"warforged", "", "Warforged", 30, 0, "Medium", 1},
      {"custom", "", "", 30, 0, "Medium", 1},
  };
  // Before every pick, stale lineage, ancestry, species skill, origin state, the large flag and an
  // impossible size are seeded. Each species choice must reset all of them, not only set its own
  // table values.
  for (auto& c : cases) {
    rules()["lineage"] = "Drow";
    rules()["ancestry"] = "Fire Giant";
    rules()["speciesSkill"] = "Insight";
    rules()["originState"].as_object()["active"] = Object{{"flight", true}};
    rules()["originState"].as_object()["highElfCantrip"] = "Light";
    rules()["active"].as_object()["large"] = true;
    S()["size"] = "Gargantuan";
    // The species select carries an empty v6-species attribute; the picked option arrives as the
    // event value.
    Fx fx = send(changed({{"v6-species", ""}}, c.choice));
    EXPECT_EQ(rules()["species"], c.rulesSpecies.c_str()) << c.choice;
    EXPECT_EQ(S()["species"], c.species.c_str()) << c.choice;
    EXPECT_EQ(num(S()["speed"]), c.speed) << c.choice;
    EXPECT_EQ(num(S()["darkvision"]), c.darkvision) << c.choice;
    EXPECT_EQ(S()["size"], c.size.c_str()) << c.choice;
    EXPECT_EQ(num(S()["carryingMult"]), c.carrying) << c.choice;
    EXPECT_EQ(rules()["lineage"], "");
    EXPECT_EQ(rules()["ancestry"], "");
    EXPECT_EQ(rules()["speciesSkill"], "");
    EXPECT_TRUE(rules()["originState"].at("active").as_object().empty());
    EXPECT_EQ(rules()["originState"].at("highElfCantrip"), "");
    EXPECT_FALSE(rules()["active"].as_object().contains("large"));
    EXPECT_EQ(lastLog(app), "Species updated. Custom traits are entered in Features.");
    EXPECT_TRUE(fx.has("render"));
  }
  // Unknown choices change nothing; the picker shows the stored choice.
  std::string before = stringify(app.store.S);
  // Kobold is not a known choice, so the whole record is compared as text to prove nothing moved.
  send(changed({{"v6-species", ""}}, "Kobold"));
  EXPECT_EQ(stringify(app.store.S), before);
  // A stored display name of "Warforged Envoy" still selects the warforged option in the picker.
  S()["species"] = "Warforged Envoy";
  EXPECT_NE(speciesPanel(app).find("<option value=\"warforged\" selected>"), std::string::npos);
  // The Kobold pick changed nothing, and the direct write above is not an event. Undo therefore
  // reverts the last loop pick ("custom") and returns the Warforged record, dropping the direct
  // write as well.
  app.handle(click("undo"));
  EXPECT_EQ(S()["species"], "Warforged");  // the state before the last change
}

TEST_F(Origins, LineageIsTakenOnChangeAndAChangeOfSpeciesClearsIt) {
  send(changed({{"v6-species", ""}}, "Elf"));
  send(changed({}, "Drow"));  // no owner: ignored
  // While the user is typing, an input event neither stores the lineage nor asks for a render;
  // only the change event commits it.
  Event typing = typed("input", "rules.lineage", "Drow");
  Fx quiet = send(typing);
  EXPECT_EQ(rules()["lineage"], "");
  EXPECT_FALSE(quiet.has("render"));
  send(typed("change", "rules.lineage", "Drow", "select-one"));
  // Drow raises darkvision from the Elf's 60 to 120. Wood Elf, next, lowers it back to 60 and
  // raises speed from 30 to 35.
  EXPECT_EQ(num(S()["darkvision"]), 120);
  EXPECT_EQ(num(S()["speed"]), 30);
  EXPECT_EQ(lastLog(app), "Origin updated. Traits and available uses follow your selection.");
  send(typed("change", "rules.lineage", "Wood Elf", "select-one"));
  EXPECT_EQ(num(S()["darkvision"]), 60);
  EXPECT_EQ(num(S()["speed"]), 35);
  std::string panel = speciesPanel(app);
  for (auto label : {"Lineage", "Species skill", "Species spellcasting ability"})
    EXPECT_NE(panel.find(std::string("<span>") + label + "</span>"), std::string::npos) << label;
  // The cantrip control appears only after the High Elf lineage is chosen.
  EXPECT_EQ(panel.find("High Elf cantrip"), std::string::npos);
  send(typed("change", "rules.lineage", "High Elf", "select-one"));
  EXPECT_NE(speciesPanel(app).find("High Elf cantrip"), std::string::npos);
  // A species change clears the lineage, and both numbers return to the Gnome table (60
  // darkvision, 30 speed), not to the lineage values.
  send(changed({{"v6-species", ""}}, "Gnome"));
  EXPECT_EQ(rules()["lineage"], "");
  EXPECT_EQ(num(S()["darkvision"]), 60);
  EXPECT_EQ(num(S()["speed"]), 30);
}

TEST_F(Origins, HumanStaysMediumUnlessSmallIsChosen) {
  send(changed({{"v6-species", ""}}, "Gnome"));
  EXPECT_EQ(S()["size"], "Small");
  send(changed({{"v6-species", ""}}, "Human"));
  EXPECT_EQ(S()["size"], "Medium");
  // Changing the background leaves a Human's size as it was. Only sizeChoice moves it, and
  // clearing the background keeps the chosen Small.
  send(typed("change", "rules.background", "Sage", "select-one"));
  EXPECT_EQ(S()["size"], "Medium");
  send(typed("change", "rules.originState.sizeChoice", "Small"));
  EXPECT_EQ(S()["size"], "Small");
  send(typed("change", "rules.background", "", "select-one"));
  EXPECT_EQ(S()["size"], "Small");
  // A cleared choice means the default, not the size the character had before.
  send(typed("change", "rules.originState.sizeChoice", "  "));
  // A whitespace-only choice is stored as the default Medium, not kept as typed.
  EXPECT_EQ(rules()["originState"].at("sizeChoice"), "Medium");
  EXPECT_EQ(S()["size"], "Medium");
}

TEST_F(Origins, OriginChangesClampHitPointsToTheNewMaximum) {
  // The level is set directly so that the Dwarf's maximum is clearly above the Human's. Hit points
  // sitting at the old maximum must drop to the new one.
  S()["level"] = 4;
  send(changed({{"v6-species", ""}}, "Dwarf"));
  double dwarfMax = app.snapshot().stat("hp");
  S()["hp"] = dwarfMax;
  send(changed({{"v6-species", ""}}, "Human"));
  double humanMax = app.snapshot().stat("hp");
  ASSERT_LT(humanMax, dwarfMax);  // Dwarven Toughness is gone
  EXPECT_EQ(num(S()["hp"]), humanMax);
}

TEST_F(Origins, PassiveRemindersFollowTheSpecies) {
  // Each case sets rules directly and checks that the joined passive lines mention the expected
  // trait or damage type.
  struct Case { std::string species, lineage, ancestry, expect; } cases[] = {
      {"Tiefling", "Chthonic", "", "Necrotic"},
      {"Dragonborn", "", "Silver", "Cold (Silver ancestry)"},
      {"Dwarf", "", "", "Dwarven Toughness"},
      {"Human", "", "", "Heroic Inspiration"},
      {"Goliath", "", "", "Powerful Build"},
  };
  for (auto& c : cases) {
    rules()["species"] = c.species;
    rules()["lineage"] = c.lineage;
    rules()["ancestry"] = c.ancestry;
    std::string all;
    for (auto& line : originPassives(app.store.S, app.snapshot())) all += line + "\n";
    EXPECT_NE(all.find(c.expect), std::string::npos) << c.species << ": " << all;
  }
  rules()["species"] = "Dragonborn";
  rules()["originState"].as_object()["active"] = Object{{"flight", true}};
  // Both the passives and the snapshot are recomputed on every call, so the condition written
  // afterwards is seen.
  auto has = [&](std::string_view what) {
    for (auto& line : originPassives(app.store.S, app.snapshot()))
      if (line.find(what) != std::string::npos) return true;
    return false;
  };
  EXPECT_TRUE(has("fly speed of 30 ft"));
  S()["conditions"] = "Stunned";
  // While the character is Stunned, the flight reminder is no longer listed.
  EXPECT_FALSE(has("fly speed"));
}

// Calls the score check without an App. A nullopt result means the scores are accepted, and
// value_or maps that to the empty expected failure. Point buy at 15,15,15,8,8,8 costs 3×9 = 27.
// Raising one 8 to a 9 adds 1 for 28, which is refused.
TEST(ScoreApplication, ChecksInOrder) {
  using Scores = std::vector<std::optional<double>>;
  using Inc = std::vector<std::pair<std::string, int>>;
  std::vector<std::string> all{"str", "dex", "con", "int", "wis", "cha"};
  std::vector<std::string> acolyte{"int", "wis", "cha"};
  struct Case {
    Scores scores;
    std::string method;
    Inc increases;
    std::vector<std::string> eligible;
    // The whole-number 3 to 20 check comes first: 21 under "array" and 10.5 under "point" get that
    // message rather than their method's own. The array may be assigned in any order. Increases
    // fail when they repeat an ability, name one outside the eligible list, or are blank.
    std::string failure;
  } cases[] = {
      {{15, 15, 15, 8, 8, 8}, "point", {{"str", 2}, {"dex", 1}}, all, ""},
      {{15, 15, 15, 9, 8, 8}, "point", {}, all, "This costs 28 points; the budget is 27."},
      {{16, 8, 8, 8, 8, 8}, "point", {}, all, "Point-buy scores must be from 8 to 15."},
      {{15, 14, 13, 12, 10, 8}, "array", {}, all, ""},
      {{8, 10, 12, 13, 14, 15}, "array", {}, all, ""},
      {{15, 15, 13, 12, 10, 8}, "array", {}, all, "Assign the standard array once each: 15, 14, 13, 12, 10, 8."},
      {{3, 20, 18, 17, 4, 11}, "rolled", {}, all, ""},
      {{2, 10, 10, 10, 10, 10}, "rolled", {}, all, "Use whole-number base scores from 3 to 20."},
      {{21, 10, 10, 10, 10, 10}, "array", {}, all, "Use whole-number base scores from 3 to 20."},
      {{10.5, 10, 10, 10, 10, 10}, "point", {}, all, "Use whole-number base scores from 3 to 20."},
      {{std::nullopt, 10, 10, 10, 10, 10}, "rolled", {}, all, "Use whole-number base scores from 3 to 20."},
      {{10, 10, 10, 10, 10, 10}, "rolled", {{"str", 2}, {"str", 1}}, all, "Choose distinct eligible background abilities."},
      {{10, 10, 10, 10, 10, 10}, "rolled", {{"str", 2}, {"int", 1}}, acolyte, "Choose distinct eligible background abilities."},
      {{10, 10, 10, 10, 10, 10}, "rolled", {{"int", 1}, {"wis", 1}, {"cha", 1}}, acolyte, ""},
      {{10, 10, 10, 10, 10, 10}, "rolled", {{"int", 1}, {"", 1}, {"cha", 1}}, acolyte, "Choose distinct eligible background abilities."},
  };
  for (auto& c : cases) {
    // increases pairs each ability with its bonus. An empty list stands for "none" and passes.
    auto failure = scoreApplication(c.scores, c.method, c.increases, c.eligible);
    EXPECT_EQ(failure.value_or(""), c.failure) << c.method << " " << c.failure;
  }
}

TEST_F(Origins, ScoreBuilderStoresBaseScoresAndSeparateIncreases) {
  send(typed("change", "rules.background", "Acolyte", "select-one"));
  Fx open = send(click("core-scores"));
  EXPECT_EQ(open.text("dialog", "title"), "Build ability scores · 2024");
  std::string body = open.text("dialog", "body");
  // Each of the three increase selects offers the background's three abilities only.
  for (auto a : {"int", "wis", "cha"}) EXPECT_EQ(count(body, "<option value=\"" + std::string(a) + "\""), 3u) << a;
  for (auto a : {"str", "dex", "con"}) EXPECT_EQ(count(body, "<option value=\"" + std::string(a) + "\""), 0u) << a;
  for (auto label : {"27-point buy", "Standard array", "Rolled / manual", "+2 and +1", "+1 to three scores",
                     "None (already accounted for)", "Increase A (+2 or +1)", "Calculate &amp; apply scores"})
    EXPECT_NE(body.find(label), std::string::npos) << label;

  std::string before = stringify(app.store.S);
  Fx refused = send(builder("point", {"15", "15", "15", "9", "8", "8"}, "2+1", "int", "wis"));
  EXPECT_EQ(refused.text("notice"), "This costs 28 points; the budget is 27.");
  // A refusal keeps the dialog open, with no dialogClose, so the user can correct the form.
  EXPECT_FALSE(refused.has("dialogClose"));
  Fx same = send(builder("point", {"15", "15", "15", "8", "8", "8"}, "2+1", "int", "int"));
  EXPECT_EQ(same.text("notice"), "Choose distinct eligible background abilities.");
  Fx notOffered = send(builder("point", {"15", "15", "15", "8", "8", "8"}, "2+1", "str", "int"));
  EXPECT_EQ(notOffered.text("notice"), "Choose distinct eligible background abilities.");
  Fx blank = send(builder("rolled", {"", "10", "10", "10", "10", "10"}, "none"));
  EXPECT_EQ(blank.text("notice"), "Use whole-number base scores from 3 to 20.");
  // None of the four refused submissions changed the record.
  EXPECT_EQ(stringify(app.store.S), before);

  Fx ok = send(builder("point", {"15", "15", "15", "8", "8", "8"}, "2+1", "int", "wis"));
  EXPECT_TRUE(ok.has("dialogClose"));
  // Base scores are stored untouched. The +2 on int and +1 on wis go to backgroundIncreases, so
  // the derived int is 8 + 2 = 10.
  EXPECT_EQ(S()["abilities"], (Value{{"str", 15}, {"dex", 15}, {"con", 15}, {"int", 8}, {"wis", 8}, {"cha", 8}}));
  EXPECT_EQ(rules()["backgroundIncreases"],
            (Value{{"str", 0}, {"dex", 0}, {"con", 0}, {"int", 2}, {"wis", 1}, {"cha", 0}}));
  EXPECT_EQ(rules()["backgroundApplied"], true);
  EXPECT_EQ(lastLog(app), "Ability scores updated from the builder.");
  EXPECT_EQ(app.snapshot().score("int"), 10);
  send(builder("array", {"15", "14", "13", "12", "10", "8"}, "none"));
  // Choosing "none" marks the background increases as not applied.
  EXPECT_EQ(rules()["backgroundApplied"], false);
  app.handle(click("undo"));
  // Undo reverts the array application, bringing back the point-buy dex of 15 instead of the
  // array's 14.
  EXPECT_EQ(num(S()["abilities"].at("dex")), 15);
}

TEST_F(Origins, BackgroundSplitAndScoreRecord) {
  std::string panel = scorePanel(app);
  EXPECT_NE(panel.find("Entered score"), std::string::npos);
  // Before the split, the panel shows one entered score per ability and no increase fields.
  EXPECT_EQ(panel.find("rules.backgroundIncreases."), std::string::npos);
  EXPECT_NE(panel.find("data-action=\"v8-stat\" data-key=\"ability:wis\""), std::string::npos);
  send(click("v10-background-split"));
  EXPECT_EQ(rules()["backgroundIncreases"],
            (Value{{"str", 0}, {"dex", 0}, {"con", 0}, {"int", 0}, {"wis", 0}, {"cha", 0}}));
  EXPECT_EQ(lastLog(app),
            "Background increases are now separate. Reallocate existing points from base scores; this does not add "
            "points automatically.");
  // When the increases are already separate, the split is a no-op: it adds no undo step and leaves
  // the stored str +2 as it is.
  size_t undoDepth = app.store.undo.size();
  rules()["backgroundIncreases"].as_object()["str"] = 2;
  send(click("v10-background-split"));  // already separate: nothing to do
  EXPECT_EQ(app.store.undo.size(), undoDepth);
  EXPECT_EQ(num(rules()["backgroundIncreases"].at("str")), 2);

  Fx typed9 = send(typed("input", "rules.backgroundIncreases.dex", "9", "number"));
  // Typing 9 for dex stores 1, and the control's value is rewritten to "1" so the field shows what
  // was kept.
  EXPECT_EQ(num(rules()["backgroundIncreases"].at("dex")), 1);
  EXPECT_EQ(typed9.text("control", "value"), "1");
  S()["abilities"].as_object()["str"] = 14;
  panel = scorePanel(app);
  EXPECT_NE(panel.find("Base score"), std::string::npos);
  EXPECT_NE(panel.find("data-field=\"rules.backgroundIncreases.str\" value=\"2\""), std::string::npos);
  // Once split, the button shows base plus increase: 14 + 2 = 16.
  EXPECT_NE(panel.find(">16</button>"), std::string::npos);  // 14 + 2
}

TEST_F(Origins, BackgroundPresetsAndCustomSkills) {
  S()["abilities"].as_object()["int"] = 13;
  send(typed("input", "rules.background", "Sage"));
  // An input event on the background select is ignored; only change commits the preset.
  EXPECT_EQ(rules()["background"], "");
  send(typed("change", "rules.background", "Sage", "select-one"));
  EXPECT_EQ(S()["background"], "Sage");
  EXPECT_EQ(rules()["backgroundFeat"], "Magic Initiate");
  // The Sage preset sets its feat and skills but leaves ability scores as they were.
  EXPECT_EQ(num(S()["abilities"].at("int")), 13);
  std::string panel = backgroundPanel(app);
  EXPECT_NE(panel.find("Arcana, History"), std::string::npos);
  EXPECT_NE(panel.find("Magic Initiate"), std::string::npos);
  // A preset background shows no custom skill checkboxes.
  EXPECT_EQ(panel.find("data-v6-background"), std::string::npos);
  EXPECT_NE(panel.find("<option value=\"Sage\" selected>Sage · 2024 preset</option>"), std::string::npos);

  send(typed("change", "rules.background", "", "select-one"));
  EXPECT_EQ(rules()["backgroundFeat"], "");
  EXPECT_EQ(num(S()["abilities"].at("int")), 13);
  panel = backgroundPanel(app);
  for (auto label : {"Background name", "Background Origin feat", "Choose / enter another feat in Features",
                     "Background tool proficiency", "Background skills · 0/2"})
    EXPECT_NE(panel.find(label), std::string::npos) << label;
  // A cleared background shows the custom fields with 18 skill checkboxes.
  EXPECT_EQ(count(panel, "data-v6-background="), 18u);

  send(ticked("Stealth", true));
  send(ticked("Arcana", true));
  Fx third = send(ticked("History", true));
  // The third tick is refused with a notice and a render, so the box is redrawn unticked. The list
  // keeps the first two skills in tick order.
  EXPECT_EQ(third.text("notice"), "Choose two background skills.");
  EXPECT_TRUE(third.has("render"));
  EXPECT_EQ(rules()["customBackground"].at("skills"), (Value{"Stealth", "Arcana"}));
  send(ticked("Stealth", false));
  send(ticked("History", true));
  // Unticking frees a slot. The stored list keeps tick order, so History follows Arcana.
  EXPECT_EQ(rules()["customBackground"].at("skills"), (Value{"Arcana", "History"}));
  EXPECT_NE(backgroundPanel(app).find("Background skills · 2/2"), std::string::npos);
  // A made-up background value counts as a custom background.
  send(typed("change", "rules.background", "Pirate King", "select-one"));
  // A background name that is not a preset is stored as empty, the same as a custom background.
  EXPECT_EQ(rules()["background"], "");
}

TEST_F(Origins, FeatsAddIncreasesAndSaves) {
  std::string panel = featsPanel(app);
  for (auto cat : {"Origin Feats", "General Feats", "Fighting Style Feats", "Epic Boon Feats", "Gunslinger Feats"})
    EXPECT_NE(panel.find(std::string("<summary>") + cat + "</summary>"), std::string::npos) << cat;
  EXPECT_NE(panel.find("data-core-choice=\"feats\" value=\"Lucky\""), std::string::npos);
  // The feat panel must not contain the heading "Character Backgrounds".
  EXPECT_EQ(panel.find("Character Backgrounds"), std::string::npos);

  Event add = click("v7-feat-add");
  // Empty, whitespace-only and 121-character names are each refused, leaving the feat list empty.
  for (std::string name : {std::string(), std::string("   "), std::string(121, 'x')}) {
    add.value = name;
    send(add);
    EXPECT_TRUE(rules()["feats"].as_array().empty()) << name.size();
  }
  add.value = "  Fey Touched ";
  send(add);
  send(add);
  // The name is trimmed before storing, and adding the same feat again does not duplicate it.
  EXPECT_EQ(rules()["feats"], (Value{"Fey Touched"}));
  EXPECT_EQ(lastLog(app), "Feat selected. Add its rules and eligible bonuses.");

  Event inc = changed({{"v7-feat", "Fey Touched"}, {"ability", "wis"}}, "1", "number");
  inc.type = "input";
  // An input event does not create a feat bonus; only the change event stores it.
  send(inc);
  EXPECT_FALSE(S()["combat"].at("featBonuses").as_object().contains("Fey Touched"));
  inc.type = "change";
  send(inc);
  EXPECT_EQ(num(S()["combat"].at("featBonuses").at("Fey Touched").at("wis")), 1);
  // The default wis of 10 plus the feat's +1 gives 11.
  EXPECT_EQ(app.snapshot().score("wis"), 11);
  for (std::string bad : {"3", "-1", "1.5", "abc"}) {
    inc.value = bad;
    Fx fx = send(inc);
    // Values outside 0 to 2, fractions and text are refused with a notice and a render, and the
    // stored +1 stays.
    EXPECT_EQ(fx.text("notice"), "Choose an increase from 0 to 2.") << bad;
    EXPECT_TRUE(fx.has("render"));
    EXPECT_EQ(num(S()["combat"].at("featBonuses").at("Fey Touched").at("wis")), 1);
  }
  send(changed({{"v7-feat-save", "Fey Touched"}}, "wis"));
  EXPECT_EQ(S()["combat"].at("featSaves").at("Fey Touched"), "wis");
  // Only an ability key is accepted as a feat's saving throw; "luck" leaves wis in place.
  send(changed({{"v7-feat-save", "Fey Touched"}}, "luck"));  // not an ability: ignored
  EXPECT_EQ(S()["combat"].at("featSaves").at("Fey Touched"), "wis");

  // Every selected feat (chosen, background, Human bonus) gets its controls once.
  rules()["backgroundFeat"] = "Alert";
  rules()["species"] = "Human";
  rules()["originState"].as_object()["humanFeat"] = "Alert";
  panel = featsPanel(app);
  // Alert is both the background feat and the Human bonus feat, but it still gets one set of
  // controls. The result is two save selects (Fey Touched and Alert) and six increase inputs for
  // Alert, one per ability.
  EXPECT_EQ(count(panel, "data-v7-feat-save="), 2u);
  EXPECT_EQ(count(panel, "data-v7-feat=\"Alert\""), 6u);
  EXPECT_NE(panel.find("<option value=\"wis\" selected>Wisdom</option>"), std::string::npos);
  // The background's feat appears as a ticked box that cannot be unticked.
  EXPECT_NE(panel.find("value=\"Alert\" checked disabled"), std::string::npos);
  EXPECT_NE(scorePanel(app).find("Feats +1"), std::string::npos);
}

TEST_F(Origins, ReservedNamesNeverBecomeMembersAndTheFileStillLoads) {
  Event add = click("v7-feat-add");
  // Each reserved name is refused with a notice and never enters the feat list.
  for (std::string name : {"constructor", "prototype", "__proto__"}) {
    add.value = name;
    Fx fx = send(add);
    EXPECT_FALSE(fx.text("notice").empty()) << name;
    EXPECT_TRUE(rules()["feats"].as_array().empty()) << name;
  }
  // Names that reach the record other ways (a custom background feat, typed names) stay values only.
  rules()["backgroundFeat"] = "constructor";
  // Typed into plain fields, these names are stored as string values only.
  send(typed("change", "species", "prototype"));
  send(typed("change", "background", "__proto__"));
  // An increase for a feat named constructor is refused and creates no member in featBonuses.
  Fx inc = send(changed({{"v7-feat", "constructor"}, {"ability", "str"}}, "2", "number"));
  EXPECT_FALSE(inc.text("notice").empty());
  send(changed({{"v7-feat-save", "constructor"}}, "str"));
  EXPECT_FALSE(S()["combat"].at("featBonuses").as_object().contains("constructor"));
  EXPECT_FALSE(S()["combat"].at("featSaves").as_object().contains("constructor"));
  EXPECT_EQ(featsPanel(app).find("data-v7-feat=\"constructor\""), std::string::npos);

  // Save, then load the file in a fresh window; the stored draft restores too.
  Fx saved = send(click("save"));
  // Saving yields a saveFile effect carrying the file's text.
  const Object* op = saved.find("saveFile");
  ASSERT_TRUE(op);
  std::string file = text(op->if_contains("text"));
  FakePlatform p2;
  App other(p2);
  // A fresh App on its own platform loads the file through the same fileChosen then fileText
  // events a file input sends.
  other.start();
  other.handle(async("fileChosen", Object{{"source", "input"}, {"name", "a.json"}, {"size", static_cast<double>(file.size())}}));
  Fx loaded{other.handle(async("fileText", Object{{"source", "input"}, {"name", "a.json"}, {"text", file}}))};
  EXPECT_FALSE(loaded.text("notice").starts_with("Could not load")) << loaded.text("notice");
  EXPECT_EQ(other.store.S.at("species"), "prototype");
  EXPECT_EQ(other.store.S.at("rules").at("backgroundFeat"), "constructor");
  // A third App on the first platform starts and reports that it restored the draft that platform
  // kept from this test.
  App again(p);
  Fx restored{again.start()};
  EXPECT_NE(restored.text("status").find("restored from this device"), std::string::npos);
}

TEST_F(Origins, PanelsEscapeTextsAndSurviveBadStoredValues) {
  S()["species"] = "<b>Sprite</b>";
  rules()["feats"] = Array{"<img src=x>"};
  rules()["originNotes"] = "</textarea><script>";
  std::string all = speciesPanel(app) + featsPanel(app);
  // Stored markup must come out escaped, such as &lt;img src=x&gt;, and never as live tags.
  EXPECT_EQ(all.find("<b>Sprite"), std::string::npos);
  EXPECT_EQ(all.find("<img src=x>"), std::string::npos);
  EXPECT_EQ(all.find("<script>"), std::string::npos);
  EXPECT_NE(all.find("&lt;img src=x&gt;"), std::string::npos);

  // Each case breaks one top-level member with a value of the wrong type. When rules is still an
  // object, its nested origin members are broken too.
  struct Case { std::string path; Value bad; } cases[] = {
      {"abilities", Value{{"str", "abc"}, {"dex", nullptr}}},
      {"rules", Value(5)},
      {"combat", Value("x")},
      {"size", Value(Array{1})},
  };
  for (auto& c : cases) {
    FakePlatform fp;
    App a(fp);
    a.store.S.as_object()[c.path] = c.bad;
    auto& r = a.store.S.as_object()["rules"];
    // Only the "rules" case replaces rules with a non-object, so the nested members are seeded in
    // every other case.
    if (r.is_object()) {
      auto& ro = r.as_object();
      ro["feats"] = Object{{"x", 1}};
      ro["backgroundIncreases"] = Array{1};
      ro["customBackground"] = 3;
      ro["species"] = 7;
      ro["background"] = Object{};
      ro["originState"] = "none";
    }
    // Rendering all four panels and the passives must not throw on any of these records.
    EXPECT_NO_THROW({
      speciesPanel(a);
      backgroundPanel(a);
      scorePanel(a);
      featsPanel(a);
      originPassives(a.store.S, a.snapshot());
    }) << c.path;
  }
  // The species and background picks still work on a record with broken members.
  rules()["originState"] = "none";
  rules()["customBackground"] = 3;
  send(changed({{"v6-species", ""}}, "Tiefling"));
  EXPECT_EQ(rules()["species"], "Tiefling");
  send(ticked("Arcana", true));
  // The tick replaces the non-object customBackground with a fresh skill list holding only Arcana.
  EXPECT_EQ(rules()["customBackground"].at("skills"), (Value{"Arcana"}));
}

TEST(StartFeats, AddedOnceWithTheirMarks) {
  // The tables as the feats of the bonus registry leave them: the campaign summaries fill the
  // marked ones later.
  Datasets d = loadDatasets(DataFiles::embedded());
  for (const auto& step : completionSteps())
    if (step.order < 10) step.run(d);
  struct Case { std::string name, category; double page; bool sourceNeeded; } cases[] = {
      {"Lucky", "Origin Feats", 0, false},           {"Tough", "Origin Feats", 0, false},
      {"Tavern Brawler", "Origin Feats", 0, false},   {"Dueling", "Fighting Style Feats", 1, false},
      {"Blind Fighting", "Fighting Style Feats", 0, false}, {"Interception", "Fighting Style Feats", 0, true},
      {"Unarmed Fighting", "Fighting Style Feats", 0, true}, {"Resilient", "General Feats", 0, true},
      {"Boon of Speed", "General Feats", 0, true},    {"War Caster", "General Feats", 0, false},
  };
  for (auto& c : cases) {
    // Each name must occur exactly once, with its category, page, sourceNeeded flag and non-empty
    // text.
    size_t found = 0;
    for (const auto& o : d.CORE2024.at("origins").as_array()) {
      if (text(member(o, "name")) != c.name) continue;
      ++found;
      EXPECT_EQ(text(member(o, "category")), c.category) << c.name;
      EXPECT_EQ(num(member(o, "page")), c.page) << c.name;
      EXPECT_EQ(truthy(member(o, "sourceNeeded")), c.sourceNeeded) << c.name;
      EXPECT_FALSE(text(member(o, "text")).empty()) << c.name;
    }
    EXPECT_EQ(found, 1u) << c.name;
  }
  for (const auto& o : d.CORE2024.at("origins").as_array())
    if (text(member(o, "name")) == "Observant")
      EXPECT_EQ(text(member(o, "text")),
                "Source needed: add the full 2024 feature before applying its unverified benefits. Existing entered "
                "ability choices remain preserved.");

  // An origin that already carries the name is kept as it stands.
  Datasets small;
  small.CORE2024.as_object()["origins"] = Array{Object{{"name", "Lucky"}, {"category", "Origin Feats"}, {"page", 9}, {"text", "mine"}}};
  // Two calls leave 23 origins. The second call adds nothing, and the existing Lucky stays first
  // with its own text.
  addStartFeats(small);
  addStartFeats(small);
  const auto& list = small.CORE2024.at("origins").as_array();
  EXPECT_EQ(list.size(), 23u);
  EXPECT_EQ(list[0].at("text"), "mine");
}
