// Several classes: adding, levelling and removing rows, each row's pools and actions acting in that
// row only, the shared numbers, and files that load again after every change.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "characters.hpp"
#include "sheet/app/app.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/ui/multiclass.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

Event addClass(std::string key) {
  Event e = click("v7-add-class", {{"with", "mcNewClass"}});
  e.value = std::move(key);
  return e;
}

Event levelTo(std::string row, std::string value) {
  Event e = typed("change", "", std::move(value), "number");
  e.data = {{"v7-level", std::move(row)}};
  return e;
}

Event inRow(Event e, std::string row) {
  e.mc = std::move(row);
  return e;
}

std::string rowId(const Value& r, std::string_view key) {
  for (auto& row : r.at("multiclass").as_array())
    if (text(row.at("key")) == key) return text(row.at("id"));
  return "";
}

std::string lastLog(const App& app) { return text(app.store.S.at("log").at(0).at("text")); }

// The record written as a file and loaded back through the import checks.
Value reloaded(Platform& p, const Value& record) {
  Value parsed = parseJson(stringifyPretty(record));
  return validateImport(parsed, p);
}

class Multiclass : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};
  void refused(const Event& e, const std::string& notice) {
    Value before = app.store.S;
    Fx fx{app.handle(e)};
    EXPECT_EQ(fx.text("notice"), notice);
    EXPECT_EQ(app.store.S, before);
  }
  // Fighter 5 / Wizard 3 / Cleric 1, built through the page's own controls.
  void buildThreeClasses() {
    app.store.replace(character("fighter", 5, {{"abilities.int", 16}, {"abilities.wis", 14}}));
    app.handle(addClass("wizard"));
    raiseRow(app.store.S, rowId(app.store.S, "wizard"), 3);
    app.handle(addClass("cleric"));
  }
};

}  // namespace

TEST_F(Multiclass, AddingAClass) {
  app.store.replace(character("fighter", 5));
  app.handle(addClass("wizard"));
  const Value& S = app.store.S;
  EXPECT_EQ(num(S.at("level")), 6);
  EXPECT_EQ(num(S.at("primaryLevel")), 5);
  const Value& w = S.at("multiclass").at(0);
  EXPECT_EQ(w.at("key"), "wizard");
  EXPECT_EQ(num(w.at("level")), 1);
  EXPECT_EQ(w.at("castingAbility"), "int");
  EXPECT_EQ(w.at("rules").at("automatic"), true);
  EXPECT_EQ(lastLog(app), "Multiclass added. Choose its class options.");
  Snapshot s = derive(S);
  EXPECT_EQ(s.proficiencyBonus, 3);
  ASSERT_EQ(s.classes.size(), 2u);
  EXPECT_EQ(s.classes[1].key, "wizard");
  EXPECT_EQ(s.toJson().at("classes").at(0).at("level"), 5);
  EXPECT_NO_THROW(reloaded(p, S));
  // Refusals, in the order they are checked.
  refused(addClass("wizard"), "That class is already present.");
  refused(addClass("fighter"), "That class is already present.");
  refused(addClass("custom"), "Choose an installed class.");
  refused(addClass(""), "Choose an installed class.");
  app.store.replace(character("fighter", 20));
  refused(addClass("wizard"), "Total level must be 1–20.");
}

TEST_F(Multiclass, ALaterClassGrantsItsFurtherClassTraining) {
  app.store.replace(character("wizard", 5));
  Ctx before(app.store.S, datasets());
  EXPECT_FALSE(before.trained("martial"));
  app.handle(addClass("fighter"));
  Ctx c(app.store.S, datasets());
  EXPECT_TRUE(c.trained("martial"));
  EXPECT_TRUE(c.trained("medium"));
  EXPECT_TRUE(c.trained("shields"));
  EXPECT_FALSE(c.trained("heavy"));  // heavy armour only as the starting class
  EXPECT_EQ(app.store.S.at("shieldTrained"), true);
}

TEST_F(Multiclass, TwelveFurtherClassesAtMost) {
  app.store.replace(character("fighter", 1));
  std::vector<std::string> keys;
  for (auto& m : mcTable())
    if (std::string(m.key) != "fighter") keys.push_back(m.key);
  ASSERT_GE(keys.size(), 13u);
  for (size_t i = 0; i < 12; ++i) app.handle(addClass(keys[i]));
  EXPECT_EQ(app.store.S.at("multiclass").as_array().size(), 12u);
  refused(addClass(keys[12]), "A character can have at most 12 further classes.");
  EXPECT_NO_THROW(reloaded(p, app.store.S));
}

TEST_F(Multiclass, ClassLevelsAndSubclasses) {
  app.store.replace(character("fighter", 5));
  app.handle(addClass("wizard"));
  std::string w = rowId(app.store.S, "wizard");
  // A higher level opens the guided level up for the next level only; the record waits for it.
  Value unraised = app.store.S;
  Fx assistant{app.handle(levelTo(w, "3"))};
  EXPECT_EQ(assistant.text("dialog", "title"), "Gain a level · Wizard 1 → 2");
  EXPECT_EQ(assistant.text("notice"), "The assistant handles one level at a time so no choices are skipped.");
  EXPECT_EQ(app.store.S, unraised);
  app.handle(click("v13-level-cancel"));
  raiseRow(app.store.S, w, 3);
  EXPECT_EQ(num(app.store.S.at("level")), 8);
  app.handle(levelTo("primary", "4"));
  EXPECT_EQ(lastLog(app), "Class level updated.");
  EXPECT_EQ(num(app.store.S.at("primaryLevel")), 4);
  EXPECT_EQ(num(app.store.S.at("level")), 7);
  for (std::string bad : {"0", "2.5", "", "abc", "21", "-1"}) {
    Value before = app.store.S;
    Fx fx{app.handle(levelTo(w, bad))};
    EXPECT_EQ(fx.text("notice"), "Each class needs at least 1 level; maximum total level is 20.") << bad;
    EXPECT_EQ(app.store.S, before) << bad;
  }
  // The subclass select of the Class progression panel names its row; a new subclass ends the
  // row's switched-on effects and any personal subclass on that row.
  app.store.S.as_object()["multiclass"].as_array()[0].as_object()["rules"].as_object()["active"] = Object{{"bladesong", true}};
  put(app.store.S, "subclassLibrary", Object{{"version", 1}, {"assignments", Object{{w, "def1"}}}});
  Event sub = typed("change", "", "Bladesinger", "select");
  sub.data = {{"v7-subclass", w}};
  app.handle(sub);
  const Value& row = app.store.S.at("multiclass").at(0);
  EXPECT_EQ(row.at("subclass"), "Bladesinger");
  EXPECT_TRUE(row.at("rules").at("active").as_object().empty());
  EXPECT_EQ(app.store.S.at("subclass"), "");
  EXPECT_FALSE(app.store.S.at("subclassLibrary").at("assignments").as_object().contains(w));
  // A subclass the class does not have is ignored.
  Value before = app.store.S;
  sub.value = "Path of the Zealot";
  app.handle(sub);
  EXPECT_EQ(app.store.S, before);
}

TEST_F(Multiclass, ThreeClassesPlayRowByRow) {
  buildThreeClasses();
  std::string w = rowId(app.store.S, "wizard"), cl = rowId(app.store.S, "cleric");
  EXPECT_EQ(num(app.store.S.at("level")), 9);
  Snapshot s = derive(app.store.S);
  // Wizard 3 + Cleric 1: caster level 4, four level-1 and three level-2 slots.
  EXPECT_EQ(s.slots[0], 4);
  EXPECT_EQ(s.slots[1], 3);
  EXPECT_EQ(s.slots[2], 0);
  EXPECT_EQ(s.proficiencyBonus, 4);
  // The Fighter's Action Surge spends the Fighter's pool only.
  app.handle(inRow(click("core-special", {{"id", "surge"}}), "primary"));
  EXPECT_EQ(usedCount(app.store.S, "core:fighter:surge"), 1);
  // The Fighter's pool is not there to spend from the Wizard's section.
  Value before = app.store.S;
  Fx fx{app.handle(inRow(click("core-use", {{"id", "secondwind"}}), w))};
  EXPECT_EQ(fx.text("notice"), "Not enough uses remaining.");
  EXPECT_EQ(app.store.S, before);
  // Arcane Recovery: the dialog opened in the Wizard's section acts for the Wizard row.
  put(app.store.S, "used.core:slot:1", 2);
  app.handle(inRow(click("core-special", {{"id", "recovery"}}), w));
  Event recover = click("core-recover-slots", {{"id", "recovery"}});
  recover.inDialog = true;
  recover.form = {{"level1", "2"}, {"level2", "0"}};
  app.handle(recover);
  EXPECT_EQ(usedCount(app.store.S, "core:wizard:recovery"), 1);
  EXPECT_EQ(usedCount(app.store.S, "core:slot:1"), 0);
  // The Cleric reaches level 2 and spends its own Channel Divinity.
  raiseRow(app.store.S, cl, 2);
  EXPECT_EQ(derive(app.store.S).slots[2], 2);  // caster level 5
  app.handle(inRow(click("core-special", {{"id", "spark"}}), cl));
  EXPECT_EQ(usedCount(app.store.S, "core:cleric:channel"), 1);
  EXPECT_EQ(lastLog(app).substr(0, 19), "Divine Spark: 1d8+2");
  EXPECT_EQ(app.store.S.at("classKey"), "fighter");
  EXPECT_EQ(num(app.store.S.at("primaryLevel")), 5);
  // The Cleric's action from the Fighter's section is refused.
  before = app.store.S;
  fx = Fx{app.handle(inRow(click("core-special", {{"id", "spark"}}), "primary"))};
  EXPECT_EQ(fx.text("notice"), "This class cannot use that action.");
  EXPECT_EQ(app.store.S, before);
  // Undo of a scoped action returns the record as it was, starting class intact.
  app.handle(click("undo"));
  EXPECT_EQ(usedCount(app.store.S, "core:cleric:channel"), 0);
  EXPECT_EQ(app.store.S.at("classKey"), "fighter");
  EXPECT_NO_THROW(reloaded(p, app.store.S));
}

TEST_F(Multiclass, RemovingAClassIsOneUndoStepAndTheFileLoads) {
  buildThreeClasses();
  std::string cl = rowId(app.store.S, "cleric");
  put(app.store.S, "used.core:cleric:channel", 1);
  put(app.store.S, "used.core:fighter:surge", 1);
  put(app.store.S, "subclassLibrary", Object{{"version", 1}, {"assignments", Object{{cl, "d"}}}});
  put(app.store.S, "combat.acChoice", "cleric");
  app.handle(click("v7-focus", {{"id", cl}}));
  EXPECT_EQ(mcFocus(app), cl);
  Fx fx{app.handle(click("v7-remove-class", {{"id", cl}}))};
  EXPECT_EQ(fx.text("dialog", "title"), "Remove Cleric?");
  Value before = app.store.S;
  Event confirm = click("v7-remove-confirm", {{"id", cl}});
  confirm.inDialog = true;
  app.handle(confirm);
  const Value& S = app.store.S;
  EXPECT_EQ(lastLog(app), "Class removed.");
  EXPECT_EQ(num(S.at("level")), 8);
  EXPECT_EQ(num(S.at("primaryLevel")), 5);
  EXPECT_EQ(S.at("multiclass").as_array().size(), 1u);
  EXPECT_FALSE(S.at("used").as_object().contains("core:cleric:channel"));
  EXPECT_EQ(usedCount(S, "core:fighter:surge"), 1);
  EXPECT_FALSE(S.at("subclassLibrary").at("assignments").as_object().contains(cl));
  EXPECT_EQ(S.at("combat").at("acChoice"), "best");
  EXPECT_EQ(mcFocus(app), "primary");
  EXPECT_FALSE(app.dialogOpen);
  EXPECT_NO_THROW(reloaded(p, S));
  // A button of the removed row does nothing to the record.
  Value after = app.store.S;
  fx = Fx{app.handle(inRow(click("core-special", {{"id", "spark"}}), cl))};
  EXPECT_EQ(fx.text("notice"), "That class is no longer part of this character.");
  EXPECT_EQ(app.store.S, after);
  // One undo step brings the row back.
  app.handle(click("undo"));
  before.as_object()["log"] = app.store.S.at("log");
  EXPECT_EQ(app.store.S, before);
  // Removing the last further class makes the character single-class again.
  app.handle(click("v7-remove-confirm", {{"id", cl}}));
  app.handle(click("v7-remove-confirm", {{"id", rowId(app.store.S, "wizard")}}));
  EXPECT_EQ(num(app.store.S.at("primaryLevel")), 0);
  EXPECT_EQ(num(app.store.S.at("level")), 5);
  EXPECT_NO_THROW(reloaded(p, app.store.S));
}

TEST_F(Multiclass, ARowWithoutItsOwnFieldsNeverTakesTheStartingRows) {
  Value r = character("barbarian", 8, {{"primaryLevel", 5}, {"rules.active", Object{{"rage", true}}}});
  put(r, "multiclass", Array{Object{{"id", "w"}, {"key", "wizard"}, {"level", 3}, {"subclass", "Bladesinger"},
                                    {"castingAbility", "int"}, {"cult", "none"}, {"rules", Object{}}}});
  app.store.replace(r);
  app.handle(inRow(click("core-special", {{"id", "bladesong"}}), "w"));
  const Value& row = app.store.S.at("multiclass").at(0).at("rules");
  EXPECT_EQ(row.at("active"), (Value(Object{{"bladesong", true}})));
  EXPECT_EQ(row.as_object().size(), 1u);
  EXPECT_EQ(app.store.S.at("rules").at("active"), (Value(Object{{"rage", true}})));
  EXPECT_EQ(usedCount(app.store.S, "core:wizard:bladesong"), 1);
}

TEST_F(Multiclass, SharedNumbersAndWarnings) {
  Value r = character("barbarian", 7, {{"primaryLevel", 5}, {"abilities.dex", 16}, {"abilities.wis", 14}, {"speed", 30}});
  put(r, "multiclass", Array{Object{{"id", "m"}, {"key", "monk"}, {"level", 2}, {"subclass", ""}, {"castingAbility", "wis"},
                                    {"cult", "none"}, {"rules", Object{{"automatic", true}, {"active", Object{}}}}}});
  Snapshot s = derive(r);
  // Barbarian Fast Movement and the Monk's Unarmored Movement, both unarmoured.
  EXPECT_EQ(s.stat("speed"), 50);
  EXPECT_EQ(s.proficiencyBonus, 3);
  // The Paladin's aura counts once however many rows there are.
  Value pal = character("paladin", 7, {{"primaryLevel", 6}, {"abilities.cha", 16}});
  put(pal, "multiclass", Array{Object{{"id", "c"}, {"key", "cleric"}, {"level", 1}, {"subclass", ""}, {"castingAbility", "wis"},
                                      {"cult", "none"}, {"rules", Object{{"automatic", true}, {"active", Object{}}}}}});
  Snapshot ps = derive(pal);
  EXPECT_EQ(ps.stat("save:str"), 2 + 3);
  EXPECT_EQ(ps.stat("save:wis"), 2 + 3 + 3);
  // Prerequisites: a Fighter lacking both scores, a Monk lacking one.
  Value low = character("wizard", 2, {{"primaryLevel", 1}}, 10);
  put(low, "multiclass", Array{Object{{"id", "f"}, {"key", "fighter"}, {"level", 1}, {"subclass", ""}, {"castingAbility", "int"},
                                      {"cult", "none"}, {"rules", Object{}}}});
  Ctx c(low, datasets());
  auto warnings = mcWarnings(c);
  ASSERT_EQ(warnings.size(), 2u);
  EXPECT_EQ(warnings[0], "Wizard: INT 13 required.");
  EXPECT_EQ(warnings[1], "Fighter: STR or DEX 13 required.");
  // The loader refuses rows that break the rules of class rows.
  FakePlatform fp;
  Value bad = low;
  put(bad, "primaryLevel", 3);
  EXPECT_THROW(reloaded(fp, bad), Refusal);
  bad = low;
  bad.as_object()["multiclass"].as_array()[0].as_object()["key"] = "wizard";
  EXPECT_THROW(reloaded(fp, bad), Refusal);
}

// The command-line replay drives the same App: the three-class benchmark character played row by row.
TEST(MulticlassReplay, ThreeClassCharacterRowByRow) {
  ASSERT_TRUE(std::filesystem::exists(SHEET_ROOT "/dist/bin/sheet")) << "build the command-line tool first";
  auto dir = std::filesystem::temp_directory_path() / ("hollmere-mc-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string events = (dir / "events.json").string();
  std::ofstream(events) << R"([
    {"type": "click", "action": "core-special", "data": {"id": "spark"}, "mc": "row-cleric"},
    {"type": "click", "action": "core-special", "data": {"id": "bladesong"}, "mc": "row-wizard"},
    {"type": "click", "action": "core-special", "data": {"id": "surge"}, "mc": "primary"},
    {"type": "click", "action": "core-use", "data": {"id": "secondwind"}, "mc": "row-wizard"},
    {"type": "click", "action": "v7-remove-confirm", "data": {"id": "row-cleric"}}
  ])";
  auto run = [&](const std::string& args) {
    std::string cmd = std::string(SHEET_ROOT "/dist/bin/sheet replay " SHEET_ROOT "/bench/fixtures/three-class-20.json ") +
                      events + args + " 2>" + (dir / "err.txt").string();
    std::string out;
    if (FILE* f = popen(cmd.c_str(), "r")) {
      char buf[4096];
      size_t n;
      while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
      pclose(f);
    }
    return out;
  };
  Value saved = parseJson(run(""));
  std::ifstream errs(dir / "err.txt");
  std::string err((std::istreambuf_iterator<char>(errs)), std::istreambuf_iterator<char>());
  EXPECT_NE(err.find("notice: Not enough uses remaining."), std::string::npos) << err;
  EXPECT_EQ(num(saved.at("level")), 16);
  EXPECT_EQ(saved.at("multiclass").as_array().size(), 1u);
  EXPECT_FALSE(saved.at("used").as_object().contains("core:cleric:channel"));
  EXPECT_EQ(usedCount(saved, "core:fighter:surge"), 1);
  EXPECT_TRUE(saved.at("multiclass").at(0).at("rules").at("active").as_object().empty());  // Bladesong ended
  FakePlatform p;
  EXPECT_NO_THROW(validateImport(saved, p));
  Value derived = parseJson(run(" --derive"));
  EXPECT_EQ(derived.at("classes").as_array().size(), 2u);
  EXPECT_EQ(derived.at("classes").at(1).at("key"), "wizard");
  EXPECT_EQ(derived.at("classes").at(1).at("level"), 6);
  EXPECT_EQ(derived.at("slots").at(0), 4);  // Wizard 6 alone: its own table
  EXPECT_EQ(derived.at("slots").at(2), 3);
  std::filesystem::remove_all(dir);
}

// The number each row's own view leads with: a caster's spell DC and attack, the Gunslinger's
// maneuver DC, or the proficiency bonus.
TEST(ClassNumbers, EachRowLeadsWithItsOwnNumber) {
  Value r = character("fighter", 8, {{"primaryLevel", 5}, {"abilities.dex", 16}});
  auto row = [](const char* id, const char* key, int level, const char* cast) {
    return Object{{"id", id}, {"key", key}, {"level", level}, {"subclass", ""}, {"castingAbility", cast},
                  {"cult", "none"}, {"rules", Object{{"automatic", true}, {"active", Object{}}}}};
  };
  put(r, "multiclass", Array{row("w", "wizard", 2, "int"), row("g", "gunslinger", 1, "dex")});
  Ctx c(r, datasets());
  ASSERT_EQ(c.totalLevel(), 8);
  ClassNumbers fighter = classNumbers(c, *c.find("primary"));
  EXPECT_EQ(fighter.kind, ClassNumbers::Proficiency);
  EXPECT_EQ(fighter.attack, 3);
  ClassNumbers wizard = classNumbers(c, *c.find("w"));
  EXPECT_EQ(wizard.kind, ClassNumbers::Spell);
  EXPECT_EQ(wizard.ability, "int");
  EXPECT_EQ(wizard.dc, 8 + 3 + 2);
  EXPECT_EQ(wizard.attack, 3 + 2);
  ClassNumbers gunslinger = classNumbers(c, *c.find("g"));
  EXPECT_EQ(gunslinger.kind, ClassNumbers::Maneuver);
  EXPECT_EQ(gunslinger.dc, 8 + 3 + 3);
}
