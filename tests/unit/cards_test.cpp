// The player's own sections and the card arrangement of At the table: sections are made, edited
// and deleted through the same events the page sends, the editor keeps within what a file may
// hold, and the arrangement travels with the saved file.
#include <gtest/gtest.h>

#include "characters.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Each test starts from a Fighter 3 with the undo history cleared, so undo sizes count only the
// test's own actions.
class Cards : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};

  void SetUp() override {
    app.store.replace(character("fighter", 3));
    app.store.undo.clear();
  }
  // Wraps the effects that handle returns, so notices and dialogs can be read from them.
  Fx send(const Event& e) { return Fx{app.handle(e)}; }
  // Typing into the open section editor; a change of a select redraws it.
  void edit(const std::string& key, const std::string& value, std::string attr = "v8-edit") {
    for (auto type : {"input", "change"}) {
      Event e;
      e.type = type;
      e.data = {{attr, key}};
      e.value = value;
      e.inDialog = true;
      app.handle(e);
    }
  }
  // Opens a new editor, types each field, then saves, returning the save's effects so a refusal
  // notice can be checked.
  Fx addSection(std::initializer_list<std::pair<std::string, std::string>> fields) {
    send(click("v8-section-new"));
    for (auto& [k, v] : fields) edit(k, v);
    return send(click("v8-section-save"));
  }
  const Value& sections() { return *app.store.get("customSections"); }
  std::string sectionId(size_t i) { return text(sections().at(i).at("id")); }
  std::vector<std::string> ids(const char* key) {
    std::vector<std::string> out;
    for (const auto& v : app.store.get(std::string("dashboard.") + key)->get_array()) out.push_back(text(v));
    return out;
  }
  // Index 0 of the log is the newest entry.
  std::string lastLog() { return text(app.store.get("log.0.text")); }
  // Renders the play tab, then takes and empties the pending effect ops, so each call sees only
  // its own render of the main area.
  std::string page() {
    app.tab = "play";
    app.render();
    Fx fx{app.fx.ops};
    app.fx.ops = Array{};
    return fx.text("render", "main");
  }
};

}  // namespace

TEST_F(Cards, SectionsAreAddedEditedAndDeletedThroughEvents) {
  addSection({{"type", "checklist"}, {"name", "Before the heist"}, {"home", "play"}});
  EXPECT_EQ(lastLog(), "Section saved.");
  ASSERT_EQ(sections().get_array().size(), 1u);
  std::string id = sectionId(0);
  EXPECT_EQ(str(&sections().at(0).at("type")), "checklist");

  // Lines typed into the editor; ticks survive an edit that keeps a line's text.
  send(click("v8-section-edit", {{"id", id}}));
  // Four lines with one blank: the blank is dropped, leaving three items.
  edit("lines", "Rope\nLantern\n\nBribe", "v8-edit-items");
  send(click("v8-section-save"));
  ASSERT_EQ(sections().at(0).at("items").get_array().size(), 3u);
  Event tick;
  tick.type = "change";
  // Ticks the item at index 1, which is "Lantern".
  tick.data = {{"v8-check", "1"}, {"id", id}, {"i", "1"}};
  tick.checked = true;
  tick.inputType = "checkbox";
  send(tick);
  EXPECT_EQ(sections().at(0).at("items").at(1).at("done"), true);
  send(click("v8-section-edit", {{"id", id}}));
  // Lantern moves from index 1 to 0 and keeps its tick, so ticks follow a line's text; the new
  // Crowbar starts unticked.
  edit("lines", "Lantern\nRope\nCrowbar", "v8-edit-items");
  edit("name", "Heist kit");
  send(click("v8-section-save"));
  const Value& items = sections().at(0).at("items");
  EXPECT_EQ(items.at(0).at("text"), "Lantern");
  EXPECT_EQ(items.at(0).at("done"), true);
  EXPECT_EQ(items.at(2).at("done"), false);
  EXPECT_EQ(sections().at(0).at("name"), "Heist kit");
  EXPECT_EQ(sections().get_array().size(), 1u);
  std::string html = page();
  EXPECT_NE(html.find("data-card=\"custom:" + id + "\""), std::string::npos);
  EXPECT_NE(html.find("Heist kit"), std::string::npos);

  // A counter with a cap; a bonus section counts through the registry.
  addSection({{"type", "counter"}, {"name", "Favours owed"}, {"max", "2"}, {"value", "1"}});
  std::string counter = sectionId(1);
  // The counter starts at 1 with a cap of 2: two +1 clicks leave it at 2, not 3.
  send(click("v8-counter", {{"id", counter}, {"delta", "1"}}));
  send(click("v8-counter", {{"id", counter}, {"delta", "1"}}));
  EXPECT_EQ(num(sections().at(1).at("value")), 2);
  double ac = app.snapshot().stat("ac");
  // A bonus section aimed at ac with 2 raises the derived AC by exactly 2.
  addSection({{"type", "bonus"}, {"name", "Ward"}, {"target", "ac"}, {"bonus", "2"}});
  EXPECT_EQ(app.snapshot().stat("ac"), ac + 2);

  send(click("v8-section-delete", {{"id", id}}));
  EXPECT_EQ(lastLog(), "Section deleted. Undo restores it.");
  EXPECT_EQ(sections().get_array().size(), 2u);
  // The delete leaves two sections, and one undo brings the third back.
  send(click("undo"));
  EXPECT_EQ(sections().get_array().size(), 3u);
}

TEST_F(Cards, TheEditorKeepsWithinWhatAFileMayHold) {
  struct Case {
    std::initializer_list<std::pair<std::string, std::string>> fields;
    const char* notice;
  } cases[] = {
      {{{"name", "  "}}, "Give the section a name."},
      {{{"name", "Pool"}, {"max", "0"}}, "Resource pools need 1–100 uses."},
      {{{"name", "Pool"}, {"max", "101"}}, "Resource pools need 1–100 uses."},
      {{{"name", "Pool"}, {"max", "2.5"}}, "Resource pools need 1–100 uses."},
      {{{"name", "Tally"}, {"type", "counter"}, {"max", "100001"}}, "Check the counter and bonus values."},
      {{{"name", "Tally"}, {"type", "counter"}, {"value", "lots"}}, "Check the counter and bonus values."},
      {{{"name", "Edge"}, {"type", "bonus"}, {"bonus", "101"}}, "Check the counter and bonus values."},
      {{{"name", "Edge"}, {"type", "bonus"}, {"target", "nonsense"}}, "Check the counter and bonus values."},
  };
  for (auto& c : cases) {
    Fx fx = addSection(c.fields);
    EXPECT_EQ(fx.text("notice"), c.notice);
    // A refused save stores nothing.
    EXPECT_TRUE(sections().get_array().empty());
    // Cancelling closes the editor before the next case opens a new one.
    send(Event{.type = "dialogCancel"});
  }
  // Two hundred sections is the most a file holds: a further one is refused before the editor opens.
  Array full;
  // Two hundred sections are written straight into the store, not through events, to reach the
  // limit.
  for (int i = 0; i < 200; ++i)
    full.push_back(Object{{"id", "s" + std::to_string(i)}, {"type", "notes"}, {"name", "N"}, {"home", "journal"}});
  app.store.S.as_object()["customSections"] = full;
  Fx fx = send(click("v8-section-new"));
  EXPECT_EQ(fx.text("notice"), "A character can keep at most 200 custom sections.");
  // The refusal comes as a notice alone; no editor dialog opens.
  EXPECT_FALSE(fx.has("dialog"));
  // Whatever the editor saved passes the file checks.
  app.store.S.as_object()["customSections"] = Array{};
  addSection({{"type", "resource"}, {"name", "Luck"}, {"max", "4"}, {"recovery", "short"}});
  addSection({{"type", "bonus"}, {"name", "Hunter"}, {"condition", "concentration"}, {"spell", "Hunter's Mark"}});
  // An item section with a max of 0 is saved, unlike a resource pool.
  addSection({{"type", "item"}, {"name", "Potions"}, {"max", "0"}, {"value", "3"}});
  EXPECT_EQ(sections().get_array().size(), 3u);
  // A round trip through JSON text, so validateImport checks what a saved file would hold.
  Value file = parseJson(stringify(app.store.S));
  EXPECT_NO_THROW(validateImport(file, p));
}

TEST_F(Cards, TheArrangementTravelsWithTheFileAndADeletedSectionLeavesNoIdBehind) {
  for (auto name : {"First", "Second", "Third"}) addSection({{"type", "notes"}, {"name", name}});
  std::string a = sectionId(0), b = sectionId(1), c = sectionId(2);
  // From a, b, c, moving c up twice gives c, a, b; pinning b then puts it ahead of all of them on
  // the page.
  send(click("v8-move", {{"id", "custom:" + c}, {"dir", "-1"}}));
  send(click("v8-move", {{"id", "custom:" + c}, {"dir", "-1"}}));
  send(click("v8-pin", {{"id", "custom:" + b}}));
  send(click("v8-collapse", {{"id", "custom:" + a}}));
  // Spend a use of a resource section too: its counter goes with the section.
  addSection({{"type", "resource"}, {"name", "Grit"}, {"max", "3"}});
  std::string d = sectionId(3);
  // Spending a pip under the key "section:" plus the id stores the use at used.section:<id>, which
  // the delete below must remove.
  send(click("v6-pip", {{"key", "section:" + d}, {"max", "3"}, {"delta", "1"}}));
  send(click("v8-pin", {{"id", "custom:" + d}}));
  send(click("v8-collapse", {{"id", "custom:" + d}}));
  std::string html = page();
  // Pinned first, then the stored order; a collapsed card keeps only its header.
  size_t pb = html.find("custom:" + b), pc = html.find("data-card=\"custom:" + c), pa = html.find("data-card=\"custom:" + a);
  EXPECT_LT(pb, pc);
  EXPECT_LT(pc, pa);
  EXPECT_NE(html.find("dash-card collapsed\" data-card=\"custom:" + a + "\"><header"), std::string::npos);
  EXPECT_NE(html.find("dash-card\" data-card=\"custom:" + c + "\""), std::string::npos);

  // Save, then load the file in a fresh window: the arrangement is the same.
  Fx saved = send(click("save"));
  // Depending on the platform the save arrives as saveFile or as download; either carries the file
  // text.
  std::string file = saved.has("saveFile") ? saved.text("saveFile", "text") : saved.text("download", "text");
  ASSERT_FALSE(file.empty());
  FakePlatform q;
  App other(q);
  other.start();
  // fileChosen comes before fileText, in the order the page sends them.
  other.handle(async("fileChosen", Object{{"source", "input"}, {"name", "c.json"}, {"size", static_cast<double>(file.size())}}));
  Fx loaded{other.handle(async("fileText", Object{{"source", "input"}, {"name", "c.json"}, {"text", file}}))};
  ASSERT_EQ(loaded.text("notice"), "Character loaded.");
  for (auto k : {"order", "pinned", "collapsed"})
    EXPECT_EQ(stringify(*other.store.get(std::string("dashboard.") + k)), stringify(*app.store.get(std::string("dashboard.") + k)));
  EXPECT_EQ(stringify(*other.store.get("customSections")), stringify(sections()));

  send(click("v8-section-delete", {{"id", d}}));
  // The deleted section's id must be gone from all three arrangement lists.
  for (auto k : {"order", "pinned", "collapsed"})
    for (const auto& id : ids(k)) EXPECT_NE(id, "custom:" + d) << k;
  EXPECT_EQ(app.store.get("used.section:" + d), nullptr);

  // Reset clears pins, collapses and order; moves at either end do nothing.
  send(click("v8-layout-reset"));
  for (auto k : {"order", "pinned", "collapsed"}) EXPECT_TRUE(ids(k).empty()) << k;
  // After the reset, a is first and c last, so moving a up, c down or an unknown id must each
  // change nothing and add no undo entry.
  auto before = app.store.undo.size();
  send(click("v8-move", {{"id", "custom:" + a}, {"dir", "-1"}}));
  send(click("v8-move", {{"id", "custom:" + c}, {"dir", "1"}}));
  send(click("v8-move", {{"id", "custom:nothing"}, {"dir", "1"}}));
  EXPECT_EQ(app.store.undo.size(), before);
}

TEST_F(Cards, AnItemSectionCountsTheLinkedItemsQuantity) {
  Value r = character("fighter", 3);
  r.as_object()["inventory"] = Array{Object{{"id", "pot"}, {"name", "Potion of Healing"}, {"qty", 2}, {"weight", 0.5}, {"carried", true}}};
  app.store.replace(r);
  send(click("v8-section-new"));
  edit("type", "item");
  edit("name", "Potions");
  // The inventory item has a quantity of 2, so the section's value starts at 2.
  edit("item", "pot");  // linking copies the quantity in
  send(click("v8-section-save"));
  std::string id = sectionId(0);
  EXPECT_EQ(num(sections().at(0).at("value")), 2);
  // The counter writes through to the item: 2 becomes 3 in the inventory.
  send(click("v8-counter", {{"id", id}, {"delta", "1"}}));
  EXPECT_EQ(num(app.store.get("inventory.0.qty")), 3);
  send(click("v8-section-delete", {{"id", id}}));
  // Deleting the section leaves the item and its quantity of 3 in place.
  EXPECT_EQ(num(app.store.get("inventory.0.qty")), 3);
}

TEST_F(Cards, APresetStartsInTheJournalAndAPinBringsItToTheTable) {
  Fx fx = send(click("v8-presets"));
  EXPECT_EQ(fx.text("dialog", "title"), "Campaign section presets");
  // The wantfear preset has two fields; only want is typed, so fear is saved as an empty string.
  send(click("v8-preset", {{"key", "wantfear"}}));
  edit("want", "A ship of my own", "v8-preset-field");
  send(click("v8-section-save"));
  ASSERT_EQ(sections().get_array().size(), 1u);
  const Value& s = sections().at(0);
  EXPECT_EQ(s.at("home"), "journal");
  EXPECT_EQ(s.at("source"), "Player Setting Guide");
  EXPECT_EQ(s.at("fields").at("want"), "A ship of my own");
  EXPECT_EQ(s.at("fields").at("fear"), "");
  std::string card = "data-card=\"custom:" + sectionId(0) + "\"";
  // A journal section is not shown at the table until it is pinned.
  EXPECT_EQ(page().find(card), std::string::npos);
  send(click("v8-pin", {{"id", "custom:" + sectionId(0)}}));
  std::string html = page();
  EXPECT_NE(html.find(card), std::string::npos);
  EXPECT_NE(html.find("One want"), std::string::npos);
}
