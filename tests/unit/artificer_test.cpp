// The Artificer: its class table as the published 2024 class has it, the Replicate Magic Item
// tracker on the Class page, the workshop card and Features and stances, the plan editor and its
// limits, and the level-up choices its table brings.
#include <gtest/gtest.h>

#include <random>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "sheet/rules/features/artificer.hpp"
#include "sheet/ui/multiclass.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

bool contains(const std::string& s, std::string_view what) { return s.find(what) != std::string::npos; }

// The id is "p-" plus the name, so plans with different names get different ids.
Value plan(std::string name, bool made = false, bool attune = false, std::string holder = "", std::string notes = "") {
  return Object{{"id", "p-" + name}, {"name", name}, {"made", made}, {"attune", attune}, {"holder", holder}, {"notes", notes}};
}

// The first `made` plans are ticked as made. The rest are plans known but not made.
Value plans(int count, int made) {
  Array a;
  for (int i = 0; i < count; ++i) a.push_back(plan("Plan " + std::to_string(i), i < made));
  return a;
}

// An editor control of the open dialog typed or ticked.
Event edit(std::string key, std::string value, std::string type = "text", bool checked = false) {
  Event e = typed("input", "", std::move(value), std::move(type));
  e.data["edit"] = std::move(key);
  e.checked = checked;
  e.inDialog = true;
  return e;
}

// The index is attached only when one is given: add-record has none, while edit-record names the
// entry.
Event planList(std::string action, std::string i = "") {
  std::map<std::string, std::string> data{{"list", "artificerPlans"}};
  if (!i.empty()) data["i"] = i;
  return click(std::move(action), data);
}

// The controls of the plan tracker and its editor, wherever the page draws them.
bool planControl(const Control& c) {
  // Limits the random driver to plan controls, plus close and undo, so every step exercises the
  // tracker, its editor or its undo.
  std::string action = c.get("data-action");
  return c.get("data-list") == "artificerPlans" || c.get("data-field").starts_with("artificerPlans") || c.has("data-edit") ||
         action == "editor-save" || action == "editor-delete" || action == "close" || action == "undo";
}

class ArtificerTest : public AppTest {
 protected:
  // Returns the plan in the record itself, so tests can read and change it directly.
  Value& planAt(size_t i) { return app.store.S.as_object()["artificerPlans"].as_array()[i]; }
  size_t planCount() { return artificerPlans(app.store.S).size(); }
};

}  // namespace

// Half caster rounded up: the published 2024 table, with the pools and the Replicate Magic Item
// allowances of each level.
TEST(Artificer, TableSlotsPoolsAndAllowances) {
  // Each case gives a level, its nonzero spell slot counts from the lowest slot level up, the
  // cantrip, prepared, plan and item limits, and the expected pool maxima.
  struct Case {
    int level;
    std::vector<int> slots;
    int cantrips, prepared, plans, items;
    std::vector<std::pair<const char*, int>> pools;  // Intelligence 16
  } cases[] = {
      {1, {2}, 2, 2, 0, 0, {{"tinker", 3}, {"flash", 0}}},
      {2, {2}, 2, 3, 4, 2, {{"tinker", 3}, {"drain", 0}}},
      {5, {4, 2}, 2, 6, 4, 2, {{"tinker", 3}, {"drain", 0}, {"flash", 0}}},
      {6, {4, 2}, 2, 6, 5, 3, {{"drain", 1}, {"transmute", 1}}},
      {10, {4, 3, 2}, 3, 9, 6, 4, {{"tinker", 3}, {"drain", 1}, {"transmute", 1}, {"flash", 3}, {"storing", 0}}},
      {14, {4, 3, 3, 1}, 4, 11, 7, 5, {{"storing", 6}}},
      {18, {4, 3, 3, 3, 1}, 4, 14, 8, 6, {}},
      {20, {4, 3, 3, 3, 2}, 4, 15, 8, 6, {{"soul", 1}}},
  };
  for (auto& k : cases) {
    Value r = character("artificer", k.level, {{"abilities.int", 16}});
    Snapshot s = derive(r);
    std::vector<int> slots;
    // Slot levels with no slots are skipped. For example, level 5 gives {4, 2}.
    for (int n : s.slots)
      if (n) slots.push_back(n);
    EXPECT_EQ(slots, k.slots) << k.level;
    Ctx c(r, datasets());
    const ClassRow& row = c.primary();
    EXPECT_EQ(cantripLimit(c, row), k.cantrips) << k.level;
    EXPECT_EQ(preparedLimit(c, row), k.prepared) << k.level;
    PlanCounts n = planCounts(c, row);
    EXPECT_EQ(n.plans, k.plans) << k.level;
    EXPECT_EQ(n.items, k.items) << k.level;
    auto pools = corePools(c);
    for (auto& [id, max] : k.pools) {
      // `found` starts at 0, so a pool expected at 0 passes whether the pool is missing or present
      // with a maximum of 0.
      int found = 0;
      for (auto& p : pools)
        if (p.id == id) found = p.max;
      EXPECT_EQ(found, max) << k.level << " " << id;
    }
  }
}

TEST_F(ArtificerTest, LevelOneShowsNoTracker) {
  // Plans stored at level 1 are still hidden, on both pages.
  load(character("artificer", 1, {{"artificerPlans", plans(2, 1)}}));
  std::string cls = pageOf("classplay");
  EXPECT_FALSE(contains(cls, "<h2>Replicate Magic Item</h2>"));
  EXPECT_FALSE(contains(cls, "Plans known"));
  std::string table = pageOf("play");
  EXPECT_FALSE(contains(table, "Artificer workshop"));
  EXPECT_FALSE(contains(table, "Replicate Magic Item"));
}

TEST_F(ArtificerTest, LevelTwoWithoutPlans) {
  load(character("artificer", 2));
  std::string cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "<h2>Replicate Magic Item</h2>"));
  EXPECT_TRUE(contains(cls, "Plans known <strong>0 of 4</strong>. Items made <strong>0 of 2</strong>. Make or remake items when "
                            "you finish a Long Rest. Take the list of eligible items from the book."));
  EXPECT_TRUE(contains(cls, "<strong>No plans recorded</strong><p>Add each plan you know, then tick the ones you have made.</p>"));
  EXPECT_FALSE(contains(cls, "than your level allows"));
  std::string table = pageOf("play");
  EXPECT_TRUE(contains(table, "data-card=\"gh-workshop\""));
  EXPECT_TRUE(contains(table, "Artificer workshop"));
  EXPECT_TRUE(contains(table, "Plans known 0 of 4. Items made 0 of 2. Make or remake items when you finish a Long Rest."));
  EXPECT_TRUE(contains(table, "No plans recorded yet. Add each plan you know."));
  EXPECT_TRUE(contains(table, "<strong>Replicate Magic Item</strong><span class=\"value\">0 of 2 made</span>"));
  EXPECT_TRUE(contains(table, "Plans known: 0 of 4. Listed in the workshop below."));
}

TEST_F(ArtificerTest, WarningsFollowTheLevelsAllowance) {
  // Five plans, the first three made. At level 2 (4 plans, 2 items) both totals are over the
  // limit. At level 6 (5 and 3) they are exactly at it, and no warning shows.
  Value list = plans(5, 3);
  list.as_array()[0] = plan("Bag of Holding", true, true, "Mira", "Holds 500 lb.\nOpens with a word.");
  list.as_array()[4] = plan("Goggles of Night", false, true);
  struct Case {
    int level;
    bool warned;
  } cases[] = {{2, true}, {6, false}};
  for (auto& k : cases) {
    load(character("artificer", k.level, {{"artificerPlans", list}}));
    std::string cls = pageOf("classplay");
    EXPECT_EQ(contains(cls, "You have more plans recorded than your level allows."), k.warned) << k.level;
    EXPECT_EQ(contains(cls, "You have more items made than your level allows."), k.warned) << k.level;
    EXPECT_TRUE(contains(cls, k.level == 2 ? "<strong>5 of 4</strong>" : "<strong>5 of 5</strong>"));
    EXPECT_TRUE(contains(cls, "<h3>Bag of Holding</h3>"));
    EXPECT_TRUE(contains(cls, "Made · held by Mira · needs attunement"));
    EXPECT_TRUE(contains(cls, "Plan known, not made · needs attunement"));
    EXPECT_TRUE(contains(cls, "<p class=\"keep-lines\">Holds 500 lb.\nOpens with a word.</p>"));
    std::string table = pageOf("play");
    EXPECT_TRUE(contains(table, k.level == 2 ? "3 of 2 made" : "3 of 3 made"));
    EXPECT_TRUE(contains(table, "aria-label=\"Bag of Holding made\" checked><span>Made</span>"));
    EXPECT_TRUE(contains(table, "Needs attunement · Held by Mira"));
  }
}

TEST_F(ArtificerTest, PlayerTextIsEscaped) {
  // The name and holder text must reach both pages escaped.
  load(character("artificer", 3, {{"artificerPlans", Array{plan("<img src=x>", true, false, "\"Bo\" & co")}}}));
  for (auto page : {"classplay", "play"}) {
    std::string html = pageOf(page);
    EXPECT_FALSE(contains(html, "<img src=x>")) << page;
    EXPECT_TRUE(contains(html, "&lt;img src=x&gt;")) << page;
  }
}

// A further Artificer row: the panel follows that row's section only, the table page counts it.
TEST_F(ArtificerTest, FurtherClassRow) {
  // A level 5 Fighter with 3 levels in its primary class and a further Artificer row "a" at level
  // 2. The Class page shows the tracker only once focus moves to row "a", while the play page
  // counts the items either way.
  load(character("fighter", 5, {{"primaryLevel", 3}, {"multiclass", Array{row("a", "artificer", 2)}}}));
  EXPECT_FALSE(contains(pageOf("classplay"), "Replicate Magic Item"));
  mcFocus(app) = "a";
  std::string cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "<h2>Replicate Magic Item</h2>"));
  EXPECT_TRUE(contains(cls, "<h2>Progression</h2>"));
  EXPECT_TRUE(contains(pageOf("play"), "0 of 2 made"));
}

TEST_F(ArtificerTest, ProgressionPanel) {
  load(character("artificer", 5));
  std::string cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "<h2>Progression</h2>"));
  EXPECT_TRUE(contains(cls, "<tr><th scope=\"col\">Level</th><th scope=\"col\">Features</th><th scope=\"col\">cantrips</th>"
                            "<th scope=\"col\">prepared</th><th scope=\"col\">plans</th><th scope=\"col\">items</th></tr>"));
  // The row for the current level is the only one marked as current, and its cells are in bold.
  EXPECT_TRUE(contains(cls, "<tr class=\"now\" aria-current=\"true\"><td><strong>5</strong></td><td><strong>Subclass feature"
                            "</strong></td><td><strong>2</strong></td><td><strong>6</strong></td><td><strong>4</strong></td>"
                            "<td><strong>2</strong></td></tr>"));
  EXPECT_TRUE(contains(cls, "<tr><td>1</td><td>Spellcasting, Tinker’s Magic</td><td>2</td><td>2</td><td>0</td><td>0</td></tr>"));
  EXPECT_EQ(cls.find("aria-current=\"true\""), cls.rfind("aria-current=\"true\""));  // one row only
  load(character("fighter", 5));
  EXPECT_FALSE(contains(pageOf("classplay"), "<h2>Progression</h2>"));
}

// A subclass that has a module lists its features by level on the Class page, whatever the class.
TEST_F(ArtificerTest, ModuleSubclassFeaturesOnTheClassPage) {
  // Only features up to the character's level are listed: Battle Ready at 5, but not the level 9
  // feature.
  load(character("artificer", 5, {{"subclass", "Battle Smith"}}));
  std::string cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "Battle Ready"));
  EXPECT_FALSE(contains(cls, "Arcane Jolt"));  // level 9
  load(character("wizard", 6, {{"subclass", "Bladesinger"}}));
  cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "Training in War and Song"));
  EXPECT_FALSE(contains(cls, "Song of Defense"));  // level 10
}

TEST_F(ArtificerTest, EditorRoundTrip) {
  load(character("artificer", 2));
  ASSERT_FALSE(app.store.S.as_object().contains("artificerPlans"));
  // The list is absent before the first save. Opening the add editor must not create it, and
  // neither may the refused blank save.
  Fx open{app.handle(planList("add-record"))};
  EXPECT_EQ(open.text("dialog", "title"), "Add record");
  std::string body = open.text("dialog", "body");
  for (auto label : {"<span>Magic item</span>", "data-edit=\"made\"><span>Made, and counts towards your items</span>",
                     "data-edit=\"attune\"><span>Needs attunement</span>", "<span>Who holds it</span>",
                     "<span>What it does</span><textarea"})
    EXPECT_TRUE(contains(body, label)) << label;
  // A blank name is refused, the list is not created.
  app.handle(edit("name", "   "));
  refused(click("editor-save"), "Enter a name or title.");
  app.handle(edit("name", "Bag of Holding"));
  app.handle(edit("attune", "", "checkbox", true));
  app.handle(edit("holder", "Mira"));
  app.handle(click("editor-save"));
  ASSERT_EQ(planCount(), 1u);
  EXPECT_EQ(text(planAt(0).at("name")), "Bag of Holding");
  EXPECT_EQ(planAt(0).at("attune"), true);
  EXPECT_EQ(planAt(0).at("made"), false);
  EXPECT_EQ(text(planAt(0).at("holder")), "Mira");
  EXPECT_FALSE(app.dialogOpen);
  // Edit: the copy is changed, saving replaces the entry.
  EXPECT_EQ(Fx{app.handle(planList("edit-record", "0"))}.text("dialog", "title"), "Edit record");
  app.handle(edit("notes", "Holds 500 lb.\nOpens with a word.", "textarea"));
  app.handle(click("editor-save"));
  ASSERT_EQ(planCount(), 1u);
  EXPECT_EQ(text(planAt(0).at("notes")), "Holds 500 lb.\nOpens with a word.");
  // Ticking Made on the workshop card.
  std::string table = pageOf("play");
  ASSERT_TRUE(contains(table, "data-field=\"artificerPlans.0.made\""));
  // A change event on the made checkbox updates the record directly, without the editor, and the
  // count shown on the play page follows.
  Event tick = typed("change", "artificerPlans.0.made", "on", "checkbox");
  tick.checked = true;
  app.handle(tick);
  EXPECT_EQ(planAt(0).at("made"), true);
  EXPECT_TRUE(contains(pageOf("play"), "1 of 2 made"));
  // The file saved now loads back through the import checks with the plan as it is.
  Value parsed = parseJson(stringifyPretty(app.store.S));
  Value back;
  ASSERT_NO_THROW(back = validateImport(parsed, p));
  EXPECT_EQ(back.at("artificerPlans"), app.store.S.at("artificerPlans"));
  // Undo takes back the last saved edit.
  app.handle(click("undo"));
  EXPECT_EQ(text(planAt(0).at("notes")), "");
}

TEST_F(ArtificerTest, SixtyPlansAtMost) {
  const std::string full = "The plan list holds 60 plans, the most a character file keeps. Delete one to add another.";
  // At level 18, 59 plans leave room for one more. The 60th save fills the list.
  load(character("artificer", 18, {{"artificerPlans", plans(59, 0)}}));
  // The 60th is taken; the list a file may hold is then full.
  app.handle(planList("add-record"));
  app.handle(edit("name", "Cloak of Protection"));
  app.handle(click("editor-save"));
  ASSERT_EQ(planCount(), 60u);
  std::string cls = pageOf("classplay");
  EXPECT_TRUE(contains(cls, "data-action=\"add-record\" data-list=\"artificerPlans\" disabled"));
  refused(planList("add-record"), full);
  // An editor opened before the list filled up cannot save a 61st either.
  app.store.S.as_object()["artificerPlans"].as_array().pop_back();
  app.handle(planList("add-record"));
  app.handle(edit("name", "Sending Stones"));
  app.store.S.as_object()["artificerPlans"].as_array().push_back(plan("Wand of Magic Detection"));
  refused(click("editor-save"), full);
  EXPECT_TRUE(app.dialogOpen);
  // Editing an entry of a full list is fine, and the file still loads.
  app.handle(click("close"));
  // Index 59 is the last entry. Editing an existing entry is allowed even when the list is full.
  app.handle(planList("edit-record", "59"));
  app.handle(edit("holder", "Tam"));
  app.handle(click("editor-save"));
  EXPECT_EQ(text(planAt(59).at("holder")), "Tam");
  Value parsed = parseJson(stringifyPretty(app.store.S));
  EXPECT_NO_THROW(validateImport(parsed, p));
}

// Whatever a control sends for a plan's flag, the record keeps true or false; the list itself is
// not replaced through a field.
TEST_F(ArtificerTest, FieldWritesKeepThePlanLoadable) {
  load(character("artificer", 2, {{"artificerPlans", Array{plan("Alchemy Jug")}}}));
  // "yes" from a control is stored as true, not as text.
  app.handle(typed("change", "artificerPlans.0.made", "yes"));
  EXPECT_EQ(planAt(0).at("made"), true);
  app.handle(typed("change", "artificerPlans.0.holder", "Mira"));
  EXPECT_EQ(text(planAt(0).at("holder")), "Mira");
  Value before = app.store.S;
  // These paths would replace one plan, replace the whole list, or use a non-numeric index. Each
  // is refused with a console line, and the record is left exactly as before.
  for (auto path : {"artificerPlans.0", "artificerPlans", "artificerPlans.x.made"})
    EXPECT_EQ(Fx{app.handle(typed("change", path, "gone"))}.text("console", "text"), "That field could not be changed.") << path;
  EXPECT_EQ(app.store.S, before);
  Value parsed = parseJson(stringifyPretty(app.store.S));
  EXPECT_NO_THROW(validateImport(parsed, p));
}

// Levels 4, 8, 12 and 16 bring an Ability Score Improvement, 19 an Epic Boon; others neither.
TEST_F(ArtificerTest, LevelUpImprovements) {
  struct Case {
    int to;
    const char* choice;  // the choice panel's title, or "" for none
  } cases[] = {{4, "Ability Score Improvement or feat"}, {5, ""}, {8, "Ability Score Improvement or feat"},
               {12, "Ability Score Improvement or feat"}, {13, ""}, {16, "Ability Score Improvement or feat"},
               {19, "Epic Boon / feat choice"}, {20, ""}};
  for (auto& k : cases) {
    // Starts one level below the target with Battle Smith already chosen, levels up the primary
    // class, and reads the choice panels in the level-up dialog.
    load(character("artificer", k.to - 1, {{"subclass", "Battle Smith"}}));
    std::string body = Fx{app.handle(click("v13-level-up", {{"id", "primary"}}))}.text("dialog", "body");
    ASSERT_FALSE(body.empty()) << k.to;
    if (*k.choice) EXPECT_TRUE(contains(body, std::string("<h2>") + k.choice + "</h2>")) << k.to;
    else EXPECT_FALSE(contains(body, "feat choice") || contains(body, "Ability Score Improvement or feat")) << k.to;
    app.handle(click("close"));
  }
}

// Whatever a player does with the plans on either page, the saved file loads back as it is.
TEST(ArtificerPlans, AnySequenceSavesALoadableFile) {
  // Across 40 seeds these counters show that the random runs actually typed names and ticked
  // boxes. Without them, a run that never reached the editor or the checkboxes would pass
  // unnoticed.
  int typedNames = 0, ticked = 0;  // the sequences reached the editor and the boxes
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    SeededChooser ch(seed);
    FakePlatform p;
    App app(p);
    PageDriver page(app);
    page.start();
    // A random level from 2 up and up to three starting plans, with only the first ticked as made.
    app.store.replace(character("artificer", 2 + static_cast<int>(ch.below(19)), {{"artificerPlans", plans(static_cast<int>(ch.below(4)), 1)}}));
    // Closes the dialog start() opened before clicking the Class tab.
    page.send(click("close"));
    page.send(click("tab", {{"tab", "classplay"}}));
    for (int i = 0; i < 60; ++i) {
      // While no dialog is open, one step in five switches to the play page or the Class page.
      if (!page.dialogOpen && ch.chance(20)) page.send(click("tab", {{"tab", ch.chance(50) ? "play" : "classplay"}}));
      std::vector<Control> pick;
      for (auto& c : page.controls())
        if (planControl(c) && (c.reportable() || c.clickable())) pick.push_back(c);
      if (pick.empty()) continue;
      const Control& c = pick[ch.below(pick.size())];
      if (c.clickable()) page.click(c, ch);
      else page.edit(c, ch);
    }
    // Any console line starting "unexpected error" fails the seed, even when the file still loads.
    for (const auto& c : page.consoles) EXPECT_FALSE(c.starts_with("unexpected error")) << seed << ": " << c;
    Value parsed = parseJson(stringifyPretty(app.store.S));
    Value back;
    ASSERT_NO_THROW(back = validateImport(parsed, p)) << seed;
    EXPECT_EQ(stringify(back.at("artificerPlans")), stringify(app.store.S.at("artificerPlans"))) << seed;
    for (const auto& plan : artificerPlans(app.store.S)) {
      // Starting plans are named "Plan n", and only "p-Plan 0" began ticked. So another name means
      // text was typed, and another made plan means a box was ticked.
      if (!text(plan.at("name")).starts_with("Plan ")) ++typedNames;
      if (plan.at("made") == true && text(plan.at("id")) != "p-Plan 0") ++ticked;
    }
  }
  EXPECT_GT(typedNames, 0);
  EXPECT_GT(ticked, 0);
}
