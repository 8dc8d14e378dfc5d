/*
 * Drives an App on a FakePlatform through start and handle, reading the effect list each call
 * returns through Fx and the record through app.store. Events come from helpers such as click and
 * typed, and many tests set record fields directly before acting, to reach ranges and edge cases.
 * Each check pairs the record with the notices, dialogs and renders the player would see,
 * including refusals that must leave the record and its undo history unchanged.
 */
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/record/files.hpp"
#include "sheet/ui/markup.hpp"

using namespace hm;
using namespace hm::test;

namespace {
// Builds a profile-create click sent from inside the dialog. The name is padded with spaces to
// show that trimming happens. Level is passed as text, so tests can send non-numbers and
// out-of-range values.
Event create(std::string classKey, std::string level, std::string name = "Ada") {
  Event e = click("profile-create");
  e.inDialog = true;
  e.form = {{"classKey", classKey}, {"level", level}, {"name", "  " + name + " "}, {"player", "Jo"}, {"species", ""}};
  return e;
}
}  // namespace

TEST(Start, WithoutADraftTheCreateDialogOpens) {
  FakePlatform p;
  App app(p);
  Fx fx{app.start()};
  EXPECT_EQ(fx.text("dialog", "title"), "Create a character");
  EXPECT_TRUE(fx.has("render"));
}

TEST(Start, ADraftIsRestoredClean) {
  FakePlatform p;
  // A saved record stored under KEY acts as the draft left on the device.
  p.storage[KEY] = stringify(savedRecord(p, "Brin"));
  App app(p);
  Fx fx{app.start()};
  EXPECT_EQ(fx.text("status"), "Brin · restored from this device · Save JSON for a backup");
  EXPECT_EQ(fx.text("title"), "Brin · Hollmere Character Tool");
  EXPECT_FALSE(app.store.dirty);
  EXPECT_TRUE(app.store.undo.empty());
}

// Three unreadable drafts are tried: a record whose classKey is "binder", broken JSON, and 5000
// nested brackets. Each must stay in storage byte for byte.
TEST(Start, AnUnreadableDraftIsLeftUntouched) {
  FakePlatform p;
  Value binder = savedRecord(p);
  binder.as_object()["classKey"] = "binder";
  for (std::string draft : {stringify(binder), std::string("{not json"), std::string(5000, '[')}) {
    p.storage[KEY] = draft;
    App app(p);
    Fx fx{app.start()};
    EXPECT_EQ(fx.text("dialog", "title"), "Could not restore your character");
    EXPECT_NE(fx.text("dialog", "body").find("It has been left untouched rather than overwritten."), std::string::npos);
    EXPECT_EQ(fx.text("console"), "could not restore the stored character");
    EXPECT_EQ(p.storage[KEY], draft);
  }
}

TEST(Create, NewCharacterFromTheDialog) {
  FakePlatform p;
  App app(p);
  app.start();
  // Level "abc" falls back to 1. Fighter hit points come to 10 with the d10 hit die at level 1.
  Fx fx{app.handle(create("fighter", "abc"))};
  auto& S = app.store.S;
  EXPECT_EQ(S.at("name"), "Ada");
  EXPECT_EQ(S.at("player"), "Jo");
  EXPECT_EQ(S.at("level"), 1);
  EXPECT_EQ(S.at("hd"), 1);
  EXPECT_EQ(S.at("className"), "Fighter");
  EXPECT_EQ(S.at("hdSize"), 10);
  EXPECT_EQ(S.at("campaign"), "hollmere");
  EXPECT_EQ(S.at("location"), "Hollmere");
  EXPECT_EQ(S.at("log").at(1).at("text"), "New Fighter character created.");
  EXPECT_EQ(S.at("log").at(0).at("text"), "2024 class training and progression applied. Choose your subclass, skills and origin.");
  // Class training: d10, Strength and Constitution saves, shields, average hit points.
  EXPECT_EQ(S.at("saves"), (Value{{"str", true}, {"dex", false}, {"con", true}, {"int", false}, {"wis", false}, {"cha", false}}));
  EXPECT_EQ(S.at("shieldTrained"), true);
  EXPECT_EQ(S.at("hpAuto"), true);
  EXPECT_EQ(num(S.at("hp")), 10);
  EXPECT_EQ(app.tab, "character");
  EXPECT_TRUE(fx.has("dialogClose"));
  // Level 25 is stored as 20.
  app.handle(create("custom", "25"));
  EXPECT_EQ(app.store.S.at("level"), 20);
  EXPECT_EQ(app.store.S.at("hp"), 18);
  EXPECT_EQ(app.store.S.at("className"), "Custom class");
  // The refused create adds no undo step, so one undo returns from the custom class to the
  // Fighter.
  app.handle(create("binder", "3"));  // not a class: nothing happens
  EXPECT_EQ(app.store.S.at("level"), 20);
  app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("className"), "Fighter");
}

TEST(Input, LimitsByPathAndNoRenderWhileTyping) {
  FakePlatform p;
  App app(p);
  // Each case gives a path, the typed text, the control type and the value stored afterwards. For
  // example, level 2.5 is stored as 3, and "abc" in xp as 0. None of these inputs triggers a
  // render.
  struct Case { std::string path, value, type; double stored; } cases[] = {
      {"level", "25", "number", 20},       {"level", "2.5", "number", 3},  {"abilities.str", "0", "number", 1},
      {"abilities.cha", "40", "number", 30}, {"hdSize", "1", "number", 2}, {"extraAttacks", "12", "number", 10},
      {"exhaustion", "9", "number", 6},    {"ds", "-2", "number", 0},      {"xp", "abc", "number", 0},
  };
  for (auto& c : cases) {
    Fx fx{app.handle(typed("input", c.path, c.value, c.type))};
    EXPECT_EQ(num(app.store.get(c.path)), c.stored) << c.path << "=" << c.value;
    EXPECT_FALSE(fx.has("render"));
  }
  // Input text is stored verbatim. Escaping happens only when a page is drawn.
  app.handle(typed("input", "name", "<img src=x onerror=alert(1)>"));
  EXPECT_EQ(app.store.S.at("name"), "<img src=x onerror=alert(1)>");
}

TEST(Input, BackgroundIncreasesShareThreePoints) {
  FakePlatform p;
  App app(p);
  // Strength 2 and Dexterity 1 already use all three points, so Constitution 9 is stored as 0, and
  // the control is told to show 0.
  app.store.S.as_object()["rules"].as_object()["backgroundIncreases"] = Object{{"str", 2}, {"dex", 1}};
  Fx fx{app.handle(typed("input", "rules.backgroundIncreases.con", "9", "number"))};
  EXPECT_EQ(num(app.store.get("rules.backgroundIncreases.con")), 0);
  EXPECT_EQ(fx.text("control", "value"), "0");
}

// This record's maximum is 18 hit points. The change clamps hp 50 to 18, temp -3 to 0 and hit dice
// 9 to 3, and clears concentration.
TEST(Change, BringsHealthInRangeEndsConcentrationAndRenders) {
  FakePlatform p;
  App app(p);
  auto& S = app.store.S.as_object();
  S["hp"] = 50;
  S["temp"] = -3;
  S["hd"] = 9;
  S["concentration"] = "Bless";
  Fx fx{app.handle(typed("change", "conditions", "Prone; STUNNED"))};
  EXPECT_EQ(num(S["hp"]), 18);
  EXPECT_EQ(num(S["temp"]), 0);
  EXPECT_EQ(num(S["hd"]), 3);
  EXPECT_EQ(text(S["concentration"]), "");
  EXPECT_TRUE(fx.has("render"));
}

// A pointerdown inside a button holds back the render a change asks for, and the following
// pointerup releases it. A second pointerup has nothing pending, so it renders nothing.
TEST(Change, RenderWaitsWhileAButtonIsHeld) {
  FakePlatform p;
  App app(p);
  Event down;
  down.type = "pointerdown";
  down.inButton = true;
  app.handle(down);
  Fx change{app.handle(typed("change", "name", "Cass"))};
  EXPECT_FALSE(change.has("render"));
  Event up;
  up.type = "pointerup";
  Fx released{app.handle(up)};
  EXPECT_TRUE(released.has("render"));
  Fx again{app.handle(up)};
  EXPECT_FALSE(again.has("render"));
}

TEST(Dispatch, TabInsideTheDialogClosesItAndShowsThePage) {
  FakePlatform p;
  App app(p);
  app.start();
  Event e = click("tab", {{"tab", "journal"}});
  e.inDialog = true;
  Fx fx{app.handle(e)};
  EXPECT_TRUE(fx.has("dialogClose"));
  EXPECT_EQ(fx.text("render", "page"), "journal");
  // A tab that is not in the page list falls back to the play page.
  Fx fallback{app.handle(click("tab", {{"tab", "arsenal"}}))};  // no Gunslinger levels: not in the page list
  EXPECT_EQ(fallback.text("render", "page"), "play");
}

TEST(Dispatch, EveryRecordTextOnAPageIsEscaped) {
  FakePlatform p;
  App app(p);
  app.store.S.as_object()["name"] = "<img src=x onerror=alert(1)>";
  app.store.S.as_object()["location"] = "\"><script>";
  Fx fx{app.handle(click("tab", {{"tab", "character"}}))};
  std::string main = fx.text("render", "main");
  EXPECT_EQ(main.find("<img src=x"), std::string::npos);
  EXPECT_EQ(main.find("<script>"), std::string::npos);
  EXPECT_NE(main.find("&lt;img src=x onerror=alert(1)&gt;"), std::string::npos);
}

// Refused saves leave the list empty. A dice text of "2d6 + 1" is stored as "2d6+1", and an effect
// max of 150 as 100.
TEST(Editor, SavesChecksAndDeletes) {
  FakePlatform p;
  App app(p);
  app.editor("attacks", std::nullopt);
  ASSERT_TRUE(app.EDIT);
  Fx refused{app.handle(click("editor-save"))};
  EXPECT_EQ(refused.text("notice"), "Enter a name or title.");
  app.EDIT->value.as_object()["name"] = "Claw";
  app.EDIT->value.as_object()["dice"] = "2d";
  Fx dice{app.handle(click("editor-save"))};
  EXPECT_EQ(dice.text("notice"), "Use an expression such as 2d6+3.");
  EXPECT_TRUE(app.store.S.at("attacks").as_array().empty());
  app.EDIT->value.as_object()["dice"] = "2d6 + 1";
  app.handle(click("editor-save"));
  ASSERT_EQ(app.store.S.at("attacks").as_array().size(), 1u);
  EXPECT_EQ(app.store.S.at("attacks").at(0).at("dice"), "2d6+1");
  EXPECT_FALSE(app.EDIT);

  app.editor("effects", std::nullopt);
  Event typedName = typed("input", "", "Blessed");
  typedName.data = {{"edit", "name"}};
  app.handle(typedName);
  Event typedMax = typed("input", "", "150", "number");
  typedMax.data = {{"edit", "max"}};
  app.handle(typedMax);
  app.handle(click("editor-save"));
  auto& effect = app.store.S.at("effects").at(0);
  EXPECT_EQ(num(effect.at("max")), 100);
  std::string id(effect.at("id").as_string());
  // Sets a usage counter keyed "effect:" plus the entry's id, so the delete below can be shown to
  // remove it too.
  app.store.S.as_object()["used"].as_object()["effect:" + id] = 2;

  app.editor("effects", 0);
  Event esc;
  esc.type = "dialogCancel";
  app.handle(esc);
  EXPECT_FALSE(app.EDIT);
  app.editor("effects", 0);
  Fx del{app.handle(click("editor-delete"))};
  EXPECT_TRUE(app.store.S.at("effects").as_array().empty());
  EXPECT_FALSE(app.store.S.at("used").as_object().contains("effect:" + id));
  EXPECT_EQ(del.text("notice"), "");
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Entry deleted. Undo can restore it.");
  // An index past the end and an unknown list name both change nothing.
  app.deleteEntry("effects", 4);  // out of range: nothing
  app.deleteEntry("nothing", 0);
}

TEST(Boon, AddAndRemoveWithTheirRefusals) {
  FakePlatform p;
  App app(p);
  // Sends a gh-boon click with a delta of +1 or -1 and the amount in the event value, and returns
  // the notice text, which is empty when the change goes through.
  auto press = [&](std::string amount, int delta) {
    Event e = click("gh-boon", {{"delta", std::to_string(delta)}});
    e.value = amount;
    return Fx{app.handle(e)}.text("notice");
  };
  EXPECT_EQ(press("0", 1), "Enter a whole number of Boon Points, 1 or more.");
  EXPECT_EQ(press("1.5", 1), "Enter a whole number of Boon Points, 1 or more.");
  EXPECT_EQ(press("1", -1), "No Boon Points held.");
  EXPECT_FALSE(app.store.S.as_object().contains("boonPoints"));
  EXPECT_EQ(press("2", 1), "");
  EXPECT_EQ(num(app.store.S.at("boonPoints")), 2);
  EXPECT_EQ(press("3", -1), "Only 2 Boon Points held. Nothing was removed.");
  EXPECT_EQ(press("1", -1), "");
  EXPECT_EQ(press("3", -1), "Only 1 Boon Point held. Nothing was removed.");
  // 9007199254740991 is 2^53−1, the largest integer a double holds exactly. Adding it to the held
  // 1 is refused, and the total stays 1.
  EXPECT_EQ(press("9007199254740991", 1), "That total is too large to record.");
  EXPECT_EQ(num(app.store.S.at("boonPoints")), 1);
}

TEST(Markup, StableDetailsKeysFollowTheSummaryText) {
  // Keys are built from the tab name and the summary's letters only: markup, spaces, digits and
  // punctuation are dropped. "Ability <b>scores</b> 2" and "Ability scores!" therefore share a key
  // stem and are numbered 1 and 2. An existing data-detail is kept, and `open` stays ahead of the
  // added attribute.
  std::string out = stableDetails(
      "<details><summary>Ability <b>scores</b> 2</summary></details><details><summary>Ability scores!</summary></details>"
      "<details data-detail=\"kept\"><summary>x</summary></details><details open><summary>Other</summary></details>",
      "character");
  EXPECT_NE(out.find("data-detail=\"character-Abilityscores-1\""), std::string::npos);
  EXPECT_NE(out.find("data-detail=\"character-Abilityscores-2\""), std::string::npos);
  EXPECT_NE(out.find("data-detail=\"kept\""), std::string::npos);
  EXPECT_NE(out.find("<details open data-detail=\"character-Other-1\""), std::string::npos);
}

TEST(Summary, ReadOnlyCharacterSummary) {
  FakePlatform p;
  App app(p);
  app.store.S.as_object()["name"] = "Ada";
  std::string before = stringify(app.store.S);
  Value s = app.summary();
  // A fresh App's record gives level 3 and 18 hit points. The summary must not change the record.
  EXPECT_EQ(stringify(s), R"({"name":"Ada","level":3,"binderLevel":0,"cult":"Choose a cult","hp":18,"maxHP":18,"ac":10,"vestigeDC":10,"bindings":[]})");
  EXPECT_EQ(stringify(app.store.S), before);
}

TEST(Settings, TextSizeIsAnUndoableChoiceOfTheCharacter) {
  FakePlatform p;
  App app(p);
  Fx open{app.handle(click("v14-settings"))};
  EXPECT_EQ(open.text("dialog", "title"), "Settings");
  // The select is marked by a data-v14-text-size key with an empty value. The option chosen
  // travels in the event value.
  Event pick = typed("change", "", "large", "select");
  pick.data = {{"v14-text-size", ""}};
  Fx fx{app.handle(pick)};
  EXPECT_EQ(app.store.S.at("textSize"), "large");
  EXPECT_EQ(fx.text("render", "textSize"), "large");
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Text size: Large.");
  // "huge" is not one of the offered sizes, so the record keeps "large".
  pick.value = "huge";
  app.handle(pick);
  EXPECT_EQ(app.store.S.at("textSize"), "large");
  app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("textSize"), "normal");
  EXPECT_EQ(Fx{app.handle(click("help"))}.text("dialog", "title"), "Hollmere Character Tool · help");
}

TEST(Dispatch, ADialogOpenedInAClassSectionActsInThatRow) {
  FakePlatform p;
  App app(p);
  std::vector<std::string> entered;
  // The enter hook records the row it is given. It runs once when the dialog opens in row-7 and
  // again when the create inside that dialog acts, both times on the owning row.
  app.classView.enter = [&](App&, const std::string& row) { entered.push_back(row); };
  app.classView.exit = [](App&) {};
  Event e = click("new");
  e.mc = "row-7";
  app.handle(e);
  EXPECT_EQ(app.dialogOwner, "row-7");
  Event inside = click("profile-create");
  inside.inDialog = true;
  inside.form = {{"classKey", "custom"}, {"level", "2"}};
  app.handle(inside);
  EXPECT_EQ(entered, (std::vector<std::string>{"row-7", "row-7"}));
  EXPECT_EQ(app.dialogOwner, "");
}

// A changed field's page shows the numbers of the record after the change, whether or not the
// change also clamped hit points.
TEST(Change, ThePageShowsTheNumbersOfTheChangedRecord) {
  FakePlatform p;
  App app(p);
  app.handle(click("tab", {{"tab", "character"}}));
  // Returns the text between the element carrying data-key and the next '<', or "missing" when the
  // page has no such key.
  auto shown = [&](const Fx& fx, const std::string& key) {
    std::string main = fx.text("render", "main");
    size_t at = main.find("data-key=\"" + key + "\"");
    if (at == std::string::npos) return std::string("missing");
    size_t open = main.find('>', at), close = main.find('<', open);
    return main.substr(open + 1, close - open - 1);
  };
  Fx dex{app.handle(typed("change", "abilities.dex", "16"))};
  EXPECT_EQ(shown(dex, "ac"), formatNumber(derive(app.store.S).stat("ac")));
  // Dexterity 16 gives +3, so AC is 13.
  EXPECT_EQ(shown(dex, "ac"), "13");
  app.store.S.as_object()["hpAuto"] = false;
  app.handle(typed("change", "hpBase", "30"));
  app.handle(typed("change", "hp", "30"));
  // Lowering hpBase below the current 30 clamps hp to the new maximum. The page must show that
  // clamped number, not the one from before the change.
  Fx lower{app.handle(typed("change", "hpBase", "12"))};
  EXPECT_EQ(num(app.store.get("hp")), derive(app.store.S).stat("hp"));
  EXPECT_EQ(shown(lower, "hp"), formatNumber(derive(app.store.S).stat("hp")));
}
