// The item catalogue (entries, search, texts, what adding an item builds) and the chronicle
// (guilds, jobs, journal, travel, their editors and the file checks), driven through the App.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/catalogue.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/rules/guilds.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Fixture for the chronicle tests. Each test gets a fresh App on a FakePlatform. SetUp creates a
// level 3 fighter named Ada through the profile-create dialog, so store.S already holds a full
// record when a test body starts.
class Sheet : public ::testing::Test {
 protected:
  // p must stay declared above app. Members are built in declaration order, and app is constructed
  // from p.
  FakePlatform p;
  App app{p};
  void SetUp() override {
    // The App is started before the create event is handled, so the dialog event has a running app
    // to go to.
    app.start();
    Event e = click("profile-create");
    e.inDialog = true;
    // Every form field travels as a string, level included. Player and species are sent blank.
    e.form = {{"classKey", "fighter"}, {"level", "3"}, {"name", "Ada"}, {"player", ""}, {"species", ""}};
    app.handle(e);
  }
  // Wraps the ops returned by handle so tests can ask for the notice, dialog, render and patch ops
  // by name.
  Fx send(Event e) { return Fx{app.handle(e)}; }
  // Opens the catalogue on an entry and adds it with the dialog's inputs.
  Fx add(std::string name, std::map<std::string, std::string> form = {}) {
    // The entry is opened first because gh-cat-add reads the dialog that gh-cat-open put up.
    // inDialog marks the add as coming from that dialog, and form carries its inputs.
    send(click("gh-cat-open", {{"name", name}}));
    Event e = click("gh-cat-add");
    e.inDialog = true;
    e.form = std::move(form);
    return send(e);
  }
  // Reads straight from the live record, so the result reflects every event handled so far,
  // including direct edits to store.S.
  const Array& list(std::string_view key) { return app.store.S.at(key).as_array(); }
  // add appends to the inventory, so after an add the last entry is the item just built.
  const Value& lastItem() { return list("inventory").back(); }
  // Saves the live record as the tool does and loads it back through the file checks.
  Value roundTrip() {
    // The record is written as the tool writes a file, parsed, and checked as an imported file
    // would be. savedAt is then erased so comparisons against the live record are not thrown off
    // by the stamp the save added.
    Value parsed = parseJson(fileText(app.store.S, "2026-01-01T00:00:00.000Z"));
    Value loaded = validateImport(parsed, p);
    loaded.as_object().erase("savedAt");
    return loaded;
  }
  // Builds a typed input event from the open editor. data.edit names the field of app.EDIT->value
  // to change, and type is "select" for select fields.
  Event edit(std::string key, std::string value, std::string type = "text") {
    Event e = typed("input", "", std::move(value), std::move(type));
    e.data = {{"edit", std::move(key)}};
    e.inDialog = true;
    return e;
  }
};

// Returns the html of the first patch op whose id matches. It returns "" when there is none, so a
// find on the result simply fails the expectation.
std::string patched(const Fx& fx, std::string_view id) {
  for (const auto& op : fx.ops)
    if (str(member(op, "op")) == "patch" && str(member(op, "id")) == id) return text(member(op, "html"));
  return "";
}

size_t count(const std::string& html, std::string_view needle) {
  size_t n = 0;
  // Each search restarts one past the previous hit, so overlapping matches count: "aa" in "aaa"
  // gives 2.
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Catalogue, EntriesTextsAndBases) {
  const auto& all = catalogueItems();
  // Each entry's i equals its position. The add form's base field sends that i, as
  // std::to_string(itemByName(...)->i) does below.
  ASSERT_EQ(all.size(), 632u);
  for (size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].i, static_cast<int>(i));
  EXPECT_EQ(datasets().spells().size(), 522u);

  // Searching: case, accents, word order, punctuation; +1 finds the 13 graded entries.
  auto names = [](std::string q) {
    // Collects entry names for a query, with the other filter fields held fixed.
    std::vector<std::string> out;
    for (auto* e : catalogueFilter({q, "all", "", ""})) out.push_back(e->n);
    return out;
  };
  EXPECT_EQ(names("+1").size(), 13u);
  // A search for "+2" returns exactly the "+1" results, so a graded entry is found by any of its
  // grades.
  EXPECT_EQ(names("+2"), names("+1"));
  // Every spelling must still find Longsword: upper case, accented letters, split words, reversed
  // words and a hyphen.
  for (std::string q : {"LONGSWORD", "lóngswórd", "long sword", "sword long", "long-sword"})
    EXPECT_NE(std::find(names(q).begin(), names(q).end(), std::string("Longsword")), names(q).end()) << q;
  auto plate = names("plate");
  EXPECT_NE(std::find(plate.begin(), plate.end(), std::string("Armor, +1, +2, or +3")), plate.end());
  EXPECT_TRUE(names("zzqx").empty());
  // Filtering the Legendary magic items by "X" and by "S" gives two counts that add up to the
  // count with that last filter empty.
  EXPECT_EQ(catalogueFilter({"", "Magic items", "Legendary", "X"}).size() + catalogueFilter({"", "Magic items", "Legendary", "S"}).size(),
            catalogueFilter({"", "Magic items", "Legendary", ""}).size());

  // Rarities named by a graded text, and none by "Rarity Varies".
  CatEntry graded;
  // itemRarities pulls each rarity out of a graded text in order. A single rarity gives one entry,
  // and "Rarity Varies" gives none.
  graded.r = "Uncommon (+1), Rare (+2), or Very Rare (+3)";
  EXPECT_EQ(itemRarities(graded), (std::vector<std::string>{"Uncommon", "Rare", "Very Rare"}));
  graded.r = "Very Rare";
  EXPECT_EQ(itemRarities(graded), (std::vector<std::string>{"Very Rare"}));
  graded.r = "Rarity Varies";
  EXPECT_TRUE(itemRarities(graded).empty());

  // Texts cut from the rules document; a summary entry gives its summary.
  auto text = itemText(*itemByName("Amulet of Health"));
  ASSERT_FALSE(text.empty());
  // rfind at position 0 returning 0 is a starts-with check on the first paragraph.
  EXPECT_EQ(text.front().rfind("Your Constitution is 19 while you wear", 0), 0u);
  const CatEntry* summary = itemByName("Bead of Nourishment");
  ASSERT_TRUE(summary && summary->summary);
  // An entry flagged as a summary yields exactly one paragraph.
  EXPECT_EQ(itemText(*summary).size(), 1u);

  // Bases, staffs and flat bonuses.
  EXPECT_EQ(catalogueBases(*itemByName("Armor, +1, +2, or +3")).list.size(), 12u);
  auto adamantine = catalogueBases(*itemByName("Adamantine Armor"));
  EXPECT_EQ(adamantine.kind, "armour");
  // Adamantine Armor's bases are armour, but Hide Armor is never among them.
  for (auto* b : adamantine.list) EXPECT_NE(b->n, "Hide Armor");
  EXPECT_EQ(catalogueBases(*itemByName("Ammunition, +1, +2, or +3")).kind, "");
  EXPECT_EQ(catalogueBases(*itemByName("Shield, +1, +2, or +3")).kind, "shield");
  int staffs = 0;
  // Counts the entries catalogueWield returns a result for. Staff of Power's carries a bonus of 2.
  for (const auto& e : all)
    if (auto w = catalogueWield(e)) ++staffs;
  EXPECT_EQ(staffs, 6);
  EXPECT_EQ(catalogueWield(*itemByName("Staff of Power"))->bonus, 2);
  // cataloguePlus drops the graded suffix, leaving the base name.
  EXPECT_EQ(cataloguePlus("Shield, +1, +2, or +3"), "Shield");
  EXPECT_EQ(catalogueApplies(*itemByName("Longsword")), "Adds the weapon to your inventory and its attack to the Attacks panel.");
  EXPECT_EQ(catalogueApplies(*itemByName("Bracers of Defense")),
            "Adds +2 Armour Class once it is equipped and attuned, only while you wear no armour and use no shield. Anything "
            "else in its text is yours to track.");
}

// Typing a query in the open catalogue sends only a patch of ghCatList, with no dialog or render
// op. The patched list includes the total "of 632 items".
TEST_F(Sheet, CatalogueSearchPatchesOnlyTheList) {
  send(click("gh-cat-open"));
  Event typedQuery = typed("input", "", "longsw");
  typedQuery.data = {{"gh-cat-search", ""}};
  typedQuery.inDialog = true;
  Fx fx = send(typedQuery);
  EXPECT_FALSE(fx.has("dialog"));
  EXPECT_FALSE(fx.has("render"));
  std::string html = patched(fx, "ghCatList");
  EXPECT_NE(html.find(">Longsword<"), std::string::npos);
  EXPECT_NE(html.find(" of 632 items"), std::string::npos);
  // A rarity outside the list clears the filter; the spell list reads all 522 spells.
  Event rar = typed("change", "", "Mythic", "select");
  // "Mythic" is not one of the list's rarities, so the rarity filter is cleared. In spells mode,
  // the same query event, emptied, then lists all 522 spells, each with a core-spell-read button.
  rar.data = {{"gh-cat", "rar"}};
  send(rar);
  send(click("gh-cat-mode", {{"id", "spells"}}));
  typedQuery.value = "";
  Fx spells = send(typedQuery);
  html = patched(spells, "ghCatList");
  EXPECT_EQ(count(html, "data-action=\"core-spell-read\""), 522u);
}

TEST_F(Sheet, EverySpellOpensItsReader) {
  // Every spell in the dataset must open a dialog whose title starts with its name and whose body
  // has installed text.
  for (const auto& s : datasets().spells()) {
    std::string id = text(member(s, "id"));
    Fx fx = send(click("core-spell-read", {{"id", id}}));
    ASSERT_TRUE(fx.has("dialog")) << id;
    EXPECT_EQ(fx.text("dialog", "title").rfind(text(member(s, "name")), 0), 0u) << id;
    EXPECT_EQ(fx.text("dialog", "body").find("No source description is installed"), std::string::npos) << id;
  }
}

TEST_F(Sheet, AddingItemsBuildsTheirMechanics) {
  // A longsword found by search: one item, its attack linked by id, equippable in hand.
  Fx sword = add("Longsword", {{"qty", "1"}});
  EXPECT_EQ(sword.text("notice"), "Longsword added to your inventory.");
  // The item's mechanics hold weaponId, the id of the attack the add appended. That is how the
  // inventory entry and the Attacks panel entry stay paired.
  const Value& item = lastItem();
  EXPECT_EQ(item.at("name"), "Longsword");
  EXPECT_EQ(item.at("cat"), "Longsword");
  ASSERT_TRUE(item.at("mechanics").is_object());
  EXPECT_TRUE(validItemRules(item.at("mechanics"), datasets()));
  std::string link(item.at("mechanics").at("weaponId").as_string());
  EXPECT_EQ(text(list("attacks").back().at("id")), link);
  EXPECT_EQ(list("attacks").back().at("weaponKey"), "longsword");
  Ctx c(app.store.S, datasets());
  EXPECT_EQ(itemFacts(c, item).kind, ItemKind::Weapon);
  send(click("gh-compare", {{"id", std::string(item.at("id").as_string())}}));
  // The compare view comes first, then gh-apply with mode "on" equips the item.
  send(click("gh-apply", {{"id", std::string(item.at("id").as_string())}, {"mode", "on"}}));
  EXPECT_EQ(lastItem().at("equipped"), true);

  // block says whether the item gets a mechanics object, and attack whether one attack is
  // appended. armour is the mechanics' armour text. magic is read from the new attack when there
  // is one, otherwise from the mechanics. The shield's bonus of "9" becomes Shield +3, so the
  // chosen grade is held within +1 to +3.
  struct Case {
    std::string entry;
    std::map<std::string, std::string> form;
    std::string name, armour;
    double magic;
    bool block, attack;
  } cases[] = {
      {"Armor, +1, +2, or +3", {{"bonus", "2"}, {"base", std::to_string(itemByName("Plate Armor")->i)}}, "Plate Armor +2", "plate", 2, true, false},
      {"Weapon, +1, +2, or +3", {{"bonus", "3"}, {"base", std::to_string(itemByName("Longsword")->i)}}, "Longsword +3", "", 3, true, true},
      {"Ammunition, +1, +2, or +3", {{"bonus", "2"}}, "Ammunition +2", "", 0, false, false},
      {"Staff of Striking", {}, "Staff of Striking", "", 3, true, true},
      {"Ring of Protection", {}, "Ring of Protection", "", 0, true, false},
      {"Shield, +1, +2, or +3", {{"bonus", "9"}}, "Shield +3", "shield", 3, true, false},
      {"Amulet of Health", {}, "Amulet of Health", "", 0, false, false},
  };
  for (auto& k : cases) {
    // The attack count is taken before each add, so growth is measured per case.
    size_t attacks = list("attacks").size();
    Fx fx = add(k.entry, k.form);
    EXPECT_EQ(fx.text("notice"), k.name + " added to your inventory.") << k.entry;
    const Value& x = lastItem();
    EXPECT_EQ(text(x.at("name")), k.name);
    const Value* m = member(x, "mechanics");
    EXPECT_EQ(m != nullptr, k.block) << k.entry;
    if (m) {
      EXPECT_TRUE(validItemRules(*m, datasets())) << k.entry;
      EXPECT_EQ(text(member(*m, "armour")), k.armour) << k.entry;
    }
    if (k.attack) {
      const Value& a = list("attacks").back();
      // Every case with attack set also has block set, so m is non-null here.
      EXPECT_EQ(a.at("id"), m->at("weaponId")) << k.entry;
      EXPECT_EQ(num(a.at("magic")), k.magic) << k.entry;
    } else if (m) {
      EXPECT_EQ(num(m->at("magic")), k.magic) << k.entry;
    }
    EXPECT_EQ(list("attacks").size(), attacks + (k.attack ? 1 : 0)) << k.entry;
  }
  // The last three cases added the ring, the shield and the amulet, so size() - 3 is the Ring of
  // Protection.
  const Value& ring = list("inventory").at(list("inventory").size() - 3);
  EXPECT_EQ(ring.at("mechanics").at("activation"), "attuned");
  EXPECT_EQ(ring.at("mechanics").at("requiresAttunement"), true);
  EXPECT_EQ(num(ring.at("mechanics").at("bonuses").at("ac")), 1);
  EXPECT_EQ(num(ring.at("mechanics").at("bonuses").at("save:wis")), 1);
  // The same magic weapon again reuses its attack; several bases need a choice.
  size_t attacks = list("attacks").size();
  // The same base at the same grade links to the existing attack instead of adding another.
  add("Weapon, +1, +2, or +3", {{"bonus", "3"}, {"base", std::to_string(itemByName("Longsword")->i)}});
  EXPECT_EQ(list("attacks").size(), attacks);
  size_t items = list("inventory").size();
  // A graded weapon with no base chosen is refused, and the inventory keeps its size.
  EXPECT_EQ(add("Weapon, +1, +2, or +3", {{"bonus", "1"}}).text("notice"), "Choose an item first.");
  EXPECT_EQ(list("inventory").size(), items);
  // Three daggers: one record and one attack; a mount is stabled, not carried.
  EXPECT_EQ(add("Dagger", {{"qty", "3"}}).text("notice"), "Dagger \u00D73 added to your inventory.");
  EXPECT_EQ(num(lastItem().at("qty")), 3);
  // A quantity of -2 becomes 1. A mount goes to the stable container and is not carried.
  add("Camel", {{"qty", "-2"}});
  EXPECT_EQ(lastItem().at("container"), "Stabled or moored");
  EXPECT_EQ(lastItem().at("carried"), false);
  EXPECT_EQ(num(lastItem().at("qty")), 1);

  // The amulet sets Constitution only while carried, equipped and attuned.
  auto& inventory = app.store.S.as_object()["inventory"].as_array();
  auto found = std::find_if(inventory.begin(), inventory.end(), [](const Value& x) { return x.at("name") == "Amulet of Health"; });
  ASSERT_NE(found, inventory.end());
  auto& amulet = found->as_object();
  amulet["equipped"] = true;
  // Equipped but not attuned, the amulet leaves Constitution below 19.
  EXPECT_LT(Ctx(app.store.S, datasets()).score("con"), 19);
  amulet["attuned"] = true;
  EXPECT_EQ(Ctx(app.store.S, datasets()).score("con"), 19);

  // Everything added survives saving and loading.
  Value loaded = roundTrip();
  EXPECT_EQ(stringify(loaded.at("inventory")), stringify(app.store.S.at("inventory")));
  EXPECT_EQ(stringify(loaded.at("attacks")), stringify(app.store.S.at("attacks")));
  // One undo step per add.
  send(click("undo"));
  EXPECT_EQ(list("inventory").size(), items + 1);
}

TEST_F(Sheet, GuildsJobsAndJournalSurviveSaveAndLoad) {
  // A new character starts in the first listed guild at rank F.
  ASSERT_EQ(list("guilds").size(), 1u);
  EXPECT_EQ(list("guilds").at(0).at("rank"), "F");
  // guildLine writes each guild's short label and rank, joined by " · " once there are two.
  EXPECT_EQ(guildLine(app.store.S), "Tagged F");
  send(click("tab", {{"tab", "journal"}}));

  // Joining a second guild from its banner's card.
  send(click("gh-guild", {{"id", "2"}}));
  // gh-guild opens the guild's card. add-record then opens the editor with the name prefilled, and
  // the rank is picked through a select edit.
  Fx open = send(click("add-record", {{"list", "guilds"}, {"name", "Carters\u2019 Guild"}}));
  EXPECT_EQ(open.text("dialog", "title"), "Add record");
  EXPECT_EQ(app.EDIT->value.at("name"), "Carters\u2019 Guild");
  send(edit("rank", "D", "select"));
  send(click("editor-save"));
  EXPECT_EQ(guildLine(app.store.S), "Tagged F · Wheel D");

  // A job: blank names are refused, then it is recorded and sorted by status.
  send(click("add-record", {{"list", "jobs"}}));
  // A new job defaults to status "Taken". Saving it with no name is refused with a notice.
  EXPECT_EQ(app.EDIT->value.at("status"), "Taken");
  EXPECT_EQ(send(click("editor-save")).text("notice"), "Enter a name or title.");
  send(edit("name", "Rats in the cellar"));
  send(edit("terms", "Clear the cellar\nof the Three Barrels."));
  send(click("editor-save"));
  ASSERT_EQ(list("jobs").size(), 1u);
  // These jobs are pushed directly, outside the editor. sortedJobs returns indexes, not copies:
  // per the expected {1, 0, 2}, the blank status comes first, then Taken, then Someday. Only the
  // Taken job counts as in hand.
  app.store.S.as_object()["jobs"].as_array().push_back(Object{{"name", "Lost ledger"}, {"status", ""}});
  app.store.S.as_object()["jobs"].as_array().push_back(Object{{"name", "Odd one"}, {"status", "Someday"}});
  EXPECT_EQ(sortedJobs(app.store.S), (std::vector<size_t>{1, 0, 2}));
  EXPECT_EQ(jobsInHand(app.store.S), 1);

  // A journal entry and the travel record.
  send(click("add-journal"));
  // A new journal entry starts with this date text.
  EXPECT_EQ(app.EDIT->value.at("date"), "1043 · Unspecified");
  send(edit("title", "Session 1"));
  send(edit("text", "We met at the gate."));
  send(click("editor-save"));
  // A negative value typed for bright becomes 0. Pace keeps its "Normal" default.
  Event bright = typed("change", "", "-20", "number");
  bright.data = {{"v13-travel", "bright"}};
  send(bright);
  EXPECT_EQ(num(app.store.S.at("travel").at("bright")), 0);
  EXPECT_EQ(app.store.S.at("travel").at("pace"), "Normal");

  Fx page = send(click("tab", {{"tab", "journal"}}));
  std::string main = page.text("render", "main");
  // The page text is HTML-escaped, so the ampersand in the heading appears as &amp;.
  EXPECT_NE(main.find("World &amp; journal"), std::string::npos);
  EXPECT_NE(main.find("Rats in the cellar"), std::string::npos);
  EXPECT_NE(main.find("We met at the gate."), std::string::npos);

  Value loaded = roundTrip();
  // Each of the four chronicle lists must come back from the file checks unchanged.
  for (auto key : {"guilds", "jobs", "journal", "travel"}) EXPECT_EQ(stringify(loaded.at(key)), stringify(app.store.S.at(key))) << key;
}

TEST_F(Sheet, EditorsStopWhereTheFileChecksDo) {
  auto& S = app.store.S.as_object();
  Array jobs;
  // With the job list already at MAX_JOBS, add-record is refused with a notice naming the limit,
  // and no editor is opened.
  for (size_t i = 0; i < MAX_JOBS; ++i) jobs.push_back(Object{{"name", "Job " + std::to_string(i)}});
  S["jobs"] = jobs;
  Fx refused = send(click("add-record", {{"list", "jobs"}}));
  EXPECT_NE(refused.text("notice").find("500 records"), std::string::npos);
  EXPECT_FALSE(app.EDIT);
  // Every listed guild recorded: a new record starts blank and cannot be saved blank.
  Array guilds;
  // With every listed guild recorded there is no name left to prefill, so the new record starts
  // blank and its save is refused.
  for (const auto& g : datasets().HOLLMERE_GUILDS) guilds.push_back(Object{{"name", g.at("name")}, {"rank", "F"}});
  S["guilds"] = guilds;
  send(click("add-record", {{"list", "guilds"}}));
  EXPECT_EQ(app.EDIT->value.at("name"), "");
  EXPECT_EQ(send(click("editor-save")).text("notice"), "Enter a name or title.");
  app.closeDialog();
  // A guild list holding every listed guild still passes the file checks.
  EXPECT_NO_THROW(roundTrip());

  // The file checks.
  struct Case {
    std::string key;
    Value value;
    std::string message;
  } cases[] = {
      {"campaign", "elsewhere", "Unknown campaign setting \"elsewhere\". Use \"quellmar\" or \"hollmere\"."},
      {"guilds", Array{Object{{"name", "X"}, {"rank", "Z"}}},
       "Invalid guild record. Each entry in guilds needs name (text) and rank (one of F, E, D, C, B, A, S, SS, SSS)."},
      {"guilds", Array(51, Object{{"name", "X"}, {"rank", "F"}}), "Invalid guild record. Each entry in guilds needs name (text) and rank (one of F, E, D, C, B, A, S, SS, SSS)."},
      {"jobs", Array{Object{{"name", "X"}, {"client", 3}}}, "Invalid job record. Each entry in jobs needs name (text); its other fields are text."},
      {"jobs", Array(501, Object{{"name", "X"}}), "Invalid job record. Each entry in jobs needs name (text); its other fields are text."},
  };
  for (auto& k : cases) {
    // A new saved record for each case, so only one key is wrong at a time.
    Value file = savedRecord(p);
    file.as_object()[k.key] = k.value;
    try {
      validateImport(file, p);
      ADD_FAILURE() << k.message;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.message, k.message);
    }
  }
}

TEST(FeatureCards, PointAtTheirRulesPage) {
  // book set switches the rules link to the gs-page action and the detail key to a "gs-" prefix. A
  // feature with a page gets a page link. A subclass feature with no page or note gets the summary
  // disclaimer. A note is shown as written. A url is attribute-escaped and opens in a new tab.
  struct Case {
    Value feature;
    std::string subclass;
    bool book;
    std::string want, key;
  } cases[] = {
      {Object{{"name", "Second Wind"}, {"level", 1}, {"text", "Regain **hit points**."}, {"page", 47}}, "", false,
       "data-action=\"core-page\" data-page=\"47\">Original rules · p. 47<", "core-fighter-1-Second Wind"},
      {Object{{"name", "Improved Critical"}, {"level", 3}, {"text", "Crit on 19."}}, "Champion", false,
       "Summary written for this tool. Check the exact wording in your book.", "core-fighter-3-Improved Critical"},
      {Object{{"name", "Vow"}, {"level", 3}, {"text", "x"}, {"note", "From the campaign notes."}}, "", false,
       "From the campaign notes.", "core-fighter-3-Vow"},
      {Object{{"name", "Old way"}, {"level", 3}, {"text", "x"}, {"url", "https://example.org/a?b=<c>"}}, "", false,
       "href=\"https://example.org/a?b=&lt;c&gt;\" target=\"_blank\" rel=\"noopener noreferrer\">Source reference<", "core-fighter-3-Old way"},
      {Object{{"name", "Quick Draw"}, {"level", 1}, {"text", "<b>fast</b>"}, {"page", 7}}, "", true,
       "data-action=\"gs-page\" data-page=\"7\">Original rules · p. 4<", "gs-Quick Draw"},
  };
  for (auto& k : cases) {
    std::string html = coreFeatureCard(k.feature, "fighter", k.subclass, k.book);
    EXPECT_NE(html.find(k.want), std::string::npos) << html;
    EXPECT_NE(html.find("data-detail=\"" + k.key + "\""), std::string::npos) << html;
    // No card may carry a raw <b> tag from the feature's text, even the one whose text is markup.
    EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
  }
  // The meta line gives the level and the subclass. A feature with only a url is labelled as
  // legacy. **text** in a feature's text becomes a strong element.
  EXPECT_NE(coreFeatureCard(cases[1].feature, "fighter", "Champion").find("Level 3 · Champion"), std::string::npos);
  EXPECT_NE(coreFeatureCard(cases[3].feature, "fighter", "").find("Level 3 · 5e legacy"), std::string::npos);
  EXPECT_NE(coreFeatureCard(cases[0].feature, "fighter", "").find("<strong>hit points</strong>"), std::string::npos);
}

TEST_F(Sheet, ClassFeaturesOpenTheirRulesPage) {
  // The classplay tab for the fixture's level 3 fighter shows the Second Wind card with its
  // core-page link.
  Fx fx = send(click("tab", {{"tab", "classplay"}}));
  std::string main = fx.text("render", "main");
  EXPECT_NE(main.find("data-detail=\"core-fighter-1-Second Wind\""), std::string::npos);
  EXPECT_NE(main.find("data-action=\"core-page\""), std::string::npos);
}
