// The At the table page: the numbers it shows equal the derived ones, the ability wheel opens on
// the right ability and turns only forward, and the situational reminders follow the classes.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "page_driver.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/reminders.hpp"
#include "sheet/ui/cards.hpp"
#include "sheet/ui/vitality.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Fixture for the play page; each test loads a character, then reads the page HTML from page() or
// the derived numbers from derive(app.store.S).
class Table : public AppTest {
 protected:
  std::string page() { return pageOf("play"); }
  // The number a stat button shows.
  static std::string shown(const std::string& html, std::string_view key) {
    // Finds the stat button by its action and key attributes, then takes the text between the next
    // '>' and the following '<'; for example data-key="dc">15< gives "15", and a missing button
    // gives "" rather than text from elsewhere.
    size_t at = html.find("data-action=\"v8-stat\" data-key=\"" + std::string(key) + "\"");
    if (at == std::string::npos) return "";
    size_t gt = html.find('>', at);
    // The length runs from just after '>' up to, but not including, the next '<'.
    return html.substr(gt + 1, html.find('<', gt) - gt - 1);
  }
};

}  // namespace

TEST_F(Table, ShowsTheDerivedNumbersHitPointsAttacksAndReserves) {
  load(character("wizard", 5, {{"abilities.int", 18}, {"abilities.dex", 14}}));
  std::string html = page();
  // The snapshot is derived from the same record the page drew, so each shown number must match it
  // once formatted.
  Snapshot s = derive(app.store.S);
  EXPECT_EQ(shown(html, "ac"), formatNumber(s.stat("ac")));
  EXPECT_EQ(shown(html, "dc"), formatNumber(s.stat("dc")));
  // A level 5 wizard has proficiency +3, and Intelligence 18 gives +4, so 8 + 3 + 4 = 15.
  EXPECT_EQ(shown(html, "dc"), "15");  // 8 + proficiency 3 + Intelligence 4
  EXPECT_EQ(shown(html, "speed"), "30 ft");
  EXPECT_NE(html.find("Spell slots"), std::string::npos);
  EXPECT_NE(html.find("data-action=\"damage\""), std::string::npos);
  EXPECT_NE(html.find("data-action=\"gh-turn\""), std::string::npos);
  EXPECT_NE(html.find("Add a companion"), std::string::npos);
  // A fighter casts nothing: no spell numbers and no slots.
  load(character("fighter", 5));
  html = page();
  // A non-caster gets no dc button at all, so the key is missing from the whole page, not just
  // left blank.
  EXPECT_EQ(html.find("data-key=\"dc\""), std::string::npos);
  EXPECT_EQ(html.find("Spell slots"), std::string::npos);
}

TEST_F(Table, TheWheelOpensOnTheHighestScoreAndItsHandOnlyTurnsForward) {
  // Each case sets only the listed scores over the same base character and names the ability whose
  // button should open pressed.
  struct Case {
    std::vector<std::pair<const char*, double>> scores;
    const char* opens;
  } cases[] = {
      {{{"str", 16}}, "str"},
      {{{"wis", 16}, {"dex", 16}}, "dex"},  // a tie goes to the earlier in str, dex, con, int, wis, cha
      {{{"cha", 17}}, "cha"},
  };
  for (auto& c : cases) {
    // Every case starts again from a fresh record, so a score from an earlier case never leaks
    // into the next.
    Value r = character("fighter", 1, {}, 10);
    for (auto& [a, v] : c.scores) r.as_object()["abilities"].as_object()[a] = v;
    // A separate id per case makes each load a distinct character.
    r.as_object()["id"] = std::string("wheel-") + c.opens;
    load(r);
    std::string html = page();
    // The pressed flag must sit right after the key, so the check proves that this very button is
    // the pressed one.
    EXPECT_NE(html.find("data-key=\"" + std::string(c.opens) + "\" aria-pressed=\"true\""), std::string::npos) << c.opens;
  }
  load(character("fighter", 1, {{"id", "hand"}, {"abilities.str", 16}}));
  // With Strength highest, the wheel opens on the first ability, so the hand has not turned.
  EXPECT_NE(page().find("--wheel-turn:0deg"), std::string::npos);
  app.handle(click("gh-ability", {{"key", "cha"}}));  // five steps forward, never one back
  // The six abilities split the circle into 60 degree steps; str to cha is 5 steps, 5 × 60 = 300.
  EXPECT_NE(page().find("--wheel-turn:300deg"), std::string::npos);
  app.handle(click("gh-ability", {{"key", "dex"}}));  // on round to dex: two more steps
  std::string html = page();
  // From cha, going forward wraps through str to dex, 2 steps or 120 degrees, so the angle grows
  // to 420 instead of dropping back to 60.
  EXPECT_NE(html.find("--wheel-turn:420deg"), std::string::npos);
  EXPECT_NE(html.find("data-key=\"dex\" aria-pressed=\"true\""), std::string::npos);
  EXPECT_NE(html.find("<h3>Dexterity"), std::string::npos);
  for (auto skill : {"Acrobatics", "Sleight of Hand", "Stealth"}) EXPECT_NE(html.find(skill), std::string::npos);
  // An empty undo list shows that picking an ability is view state only and is never saved as an
  // edit.
  EXPECT_TRUE(app.store.undo.empty());  // choosing an ability changes nothing of the character
}

TEST_F(Table, SituationalRemindersFollowTheClassRows) {
  load(character("rogue", 5));
  std::string html = page();
  EXPECT_NE(html.find("Sneak Attack"), std::string::npos);
  // A level 5 rogue's Sneak Attack shows as exactly 3d6 in its own element.
  EXPECT_NE(html.find(">3d6<"), std::string::npos);
  load(character("paladin", 18, {{"abilities.cha", 8}}));
  html = page();
  EXPECT_NE(html.find("Aura of Protection"), std::string::npos);
  EXPECT_NE(html.find("within 30 feet"), std::string::npos);
  // Charisma 8 would give −1, so the aura shows its floor of +1.
  EXPECT_NE(html.find(">+1<"), std::string::npos);  // at least +1 whatever the Charisma
  load(character("fighter", 1));
  EXPECT_NE(page().find("Nothing situational yet."), std::string::npos);
  // The reminder tables: a class feature once reached, a module feature of the subclass, a feat, a species.
  load(character("ranger", 7, {{"subclass", "Gloom Stalker"}, {"rules.species", "Dwarf"}, {"rules.feats", Array{"Sentinel"}}}));
  html = page();
  // Each name comes from a different table: the class at level 7, the Gloom Stalker subclass, the
  // Sentinel feat and the Dwarf species.
  for (auto name : {"Iron Mind", "Umbral Sight", "Sentinel", "Dwarven Resilience"}) EXPECT_NE(html.find(name), std::string::npos) << name;
  // At level 7 the ranger has not reached this feature, so it must stay off the page.
  EXPECT_EQ(html.find("Feral Senses"), std::string::npos);  // a level-18 feature
  load(character("paladin", 7, {{"subclass", "Oathbreaker"}, {"abilities.cha", 16}}));
  html = page();
  // Searching for +3 only after the aura's name ties the number to this reminder, not to some +3
  // earlier on the page.
  size_t hate = html.find("Aura of Hate");
  ASSERT_NE(hate, std::string::npos);
  // Charisma 16 gives +3.
  EXPECT_NE(html.find(">+3<", hate), std::string::npos);
}

TEST(Reminders, TheStartOfATextEndsAtASentenceOrAWord) {
  // Runs of whitespace and newlines fold into single spaces, and the ends are trimmed; a text
  // under the limit stays whole.
  EXPECT_EQ(leadText("  One   two.\nThree ", 260), "One two. Three");
  // The first sentence ends at 27 characters, within the 40 limit, so the cut falls at the
  // sentence end and adds no ellipsis.
  EXPECT_EQ(leadText("A long first sentence here. And then a second one that runs on.", 40), "A long first sentence here.");
  // No sentence end fits within 30, so the text is cut at the last whole word and an ellipsis is
  // added.
  EXPECT_EQ(leadText("Short. Then words that go on and on without a stop", 30), "Short. Then words that go on…");
  // The curly apostrophe counts as one character, so "Ward’s ward’s" is 13 long and fits exactly.
  EXPECT_EQ(leadText("Ward’s ward’s ward’s ward", 13), "Ward’s ward’s…");  // characters, not bytes
}

TEST_F(Table, TheCompanionSeatPicksACompanionAndDrawsTheSteelDefender) {
  load(character("artificer", 5, {{"subclass", "Battle Smith"}, {"abilities.int", 16}}));
  EXPECT_NE(page().find(">Steel Defender</button>"), std::string::npos);  // offered for a Battle Smith
  // Adds the companion offered for the Battle Smith; its stat block then reflects the level 5
  // artificer.
  app.handle(click("gh-companion-add", {{"id", "5"}}));
  std::string html = page();
  EXPECT_NE(html.find("Medium Construct · Battle Smith 5"), std::string::npos);
  EXPECT_NE(html.find("of 30 · Armour Class 15 · Speed 40 ft"), std::string::npos);
  // A level 5 artificer has proficiency +3, and Intelligence 16 gives +3.
  EXPECT_NE(html.find("+6 to hit"), std::string::npos);  // proficiency 3 + Intelligence 3
  // The repair control is keyed by the stored companion's id, so the id is read back from the
  // record and not assumed.
  std::string id = text(app.store.S.at("rules").at("companions").at(0).at("id"));
  size_t repair = html.find("data-key=\"companion-repair:" + id + "\"");
  ASSERT_NE(repair, std::string::npos);
  // An id of -1 adds a blank companion, and the seat switches to the one just made.
  app.handle(click("gh-companion-add", {{"id", "-1"}}));
  html = page();
  EXPECT_NE(html.find("<h3>New companion</h3>"), std::string::npos);  // the one just added is shown
  // Here the id is the companion's position, so 0 selects the Steel Defender added first.
  app.handle(click("gh-companion", {{"id", "0"}}));
  html = page();
  EXPECT_NE(html.find("data-action=\"gh-companion\" data-id=\"0\" aria-pressed=\"true\""), std::string::npos);
  EXPECT_NE(html.find("Medium Construct"), std::string::npos);
}

TEST_F(Table, TheTourResumesWhereItWasLeftAndTermsOpenTheirExplanation) {
  load(character("fighter", 3));
  app.handle(click("v8-tour"));
  // Two next steps from the opening step reach the third of five; titles count from 1.
  Fx fx{app.handle(click("v8-tour-next"))};
  fx = Fx{app.handle(click("v8-tour-next"))};
  EXPECT_EQ(fx.text("dialog", "title"), "3 / 5 · Resource dots");
  app.handle(click("v8-tour-dismiss"));
  // Dismissing stores that the tour is done, so the page drops its Quick tour prompt.
  EXPECT_TRUE(truthy(*app.store.get("dashboard.tourDone")));
  EXPECT_EQ(page().find("Quick tour"), std::string::npos);
  // Reopening resumes at the step where the tour was left, not at the start.
  fx = Fx{app.handle(click("v8-tour"))};  // replayed from help: the stored step
  EXPECT_EQ(fx.text("dialog", "title"), "3 / 5 · Resource dots");
  app.handle(click("v8-tour-next"));
  fx = Fx{app.handle(click("v8-tour-next"))};
  EXPECT_EQ(fx.text("dialog", "title"), "5 / 5 · Rules and saving");
  app.handle(click("v8-tour-next"));  // Finish
  // Finishing leaves the stored step at 4, the last of five counted from 0.
  EXPECT_EQ(num(app.store.get("dashboard.tourStep")), 4);
  app.handle(click("undo"));
  // Undo leaves the tour step alone, so tour progress is kept outside the character's undo
  // history.
  EXPECT_EQ(num(app.store.get("dashboard.tourStep")), 4);

  fx = Fx{app.handle(click("v8-glossary", {{"key", "dc"}}))};
  EXPECT_EQ(fx.text("dialog", "title"), "Save DC");
  // Terms in the explanation are glossary buttons themselves, keyed by their lowercase term.
  EXPECT_NE(page().find("data-action=\"v8-glossary\" data-key=\"proficiency bonus\""), std::string::npos);
}

TEST_F(Table, ThePrintedRecordCarriesNumbersAttacksSpellsAndFeaturesWithLongTextsCut) {
  Value r = character("wizard", 5, {{"abilities.int", 18}});
  // An 80-character name is longer than the print limit, so it must be cut.
  r.as_object()["name"] = std::string(80, 'N');
  Array attacks;
  for (int i = 0; i < 9; ++i)
    attacks.push_back(Object{{"id", "a" + std::to_string(i)}, {"name", "Dagger " + std::to_string(i)}, {"dice", "1d4"},
                             {"type", "piercing"}, {"range", "20/60"}, {"ability", "auto"}, {"proficient", true}, {"addMod", true}});
  r.as_object()["attacks"] = attacks;
  r.as_object()["rules"].as_object()["spellSelection"] = Array{Object{{"id", "magic-missile"}, {"prepared", true}}};
  load(r);
  Fx fx{app.handle(click("v10-print"))};
  const Object* op = fx.find("print");
  ASSERT_TRUE(op);
  EXPECT_TRUE(op->at("open").as_bool());
  std::string html(op->at("html").as_string());
  // The name keeps 70 characters plus an ellipsis, and no run of 71 survives.
  EXPECT_NE(html.find(std::string(70, 'N') + "…"), std::string::npos);
  EXPECT_EQ(html.find(std::string(71, 'N')), std::string::npos);
  EXPECT_NE(html.find("Armour Class " + formatNumber(derive(app.store.S).stat("ac"))), std::string::npos);
  // Nine attacks are given, but only the first eight are printed, Dagger 0 to Dagger 7, with a
  // note saying so.
  EXPECT_NE(html.find("First 8 of 9 attacks."), std::string::npos);
  EXPECT_NE(html.find("Dagger 7"), std::string::npos);
  EXPECT_EQ(html.find("Dagger 8"), std::string::npos);
  EXPECT_NE(html.find("Magic Missile"), std::string::npos);
  EXPECT_NE(html.find("Arcane Recovery"), std::string::npos);
  EXPECT_NE(html.find("Long entries abbreviated"), std::string::npos);
  // The printed record holds no buttons.
  EXPECT_EQ(html.find("<button"), std::string::npos);
  // With prepare set, the same print operation is returned but not opened.
  fx = Fx{app.handle(click("v10-print", {{"prepare", "1"}}))};
  EXPECT_FALSE(fx.find("print")->at("open").as_bool());
}

TEST_F(Table, CustomFeaturesPlacedAtTheTableSwitchFromTheirRow) {
  Value r = character("fighter", 3);
  // The effect is placed on the main table and grants +1 AC only while active.
  r.as_object()["effects"] = Array{Object{{"id", "f1"}, {"name", "Battle Hymn"}, {"text", ""}, {"active", false},
                                          {"source", ""}, {"duration", "1 minute"}, {"cost", "bonus"}, {"when", ""},
                                          {"place", "main"}, {"max", 0}, {"recovery", "long"},
                                          {"bonuses", Object{{"ac", 1}}}}};
  load(r);
  std::string html = page();
  EXPECT_NE(html.find("Battle Hymn"), std::string::npos);
  EXPECT_NE(html.find("When on: "), std::string::npos);
  double ac = derive(app.store.S).stat("ac");
  // The id is the effect's position in the effects list.
  app.handle(click("gh-effect-toggle", {{"id", "0"}}));
  // Toggling it on raises the derived AC by exactly the effect's bonus.
  EXPECT_EQ(derive(app.store.S).stat("ac"), ac + 1);
  EXPECT_NE(page().find("Applied: "), std::string::npos);
  EXPECT_NE(page().find("No active membership"), std::string::npos);
}

TEST_F(Table, AnOriginAbilityTheLoadWouldRefuseNeverReachesTheRecord) {
  load(character("fighter", 1));
  Value before = app.store.S;
  // An ability key outside the ones the loader accepts is refused before it reaches the record, so
  // the record compares equal to the copy taken before.
  app.handle(typed("change", "rules.originAbility", "luck"));
  EXPECT_EQ(app.store.S, before);
  app.handle(typed("change", "rules.originAbility", "wis"));
  EXPECT_EQ(app.store.S.at("rules").at("originAbility"), "wis");
}

namespace {

// Replaces the inventory with one carried item per name, each qty 1 and weight 1, with ids item-0,
// item-1 and so on in order.
Value withInventory(Value r, std::initializer_list<const char*> names) {
  Array inv;
  int n = 0;
  for (auto name : names)
    inv.push_back(Object{{"id", "item-" + std::to_string(n++)}, {"name", name}, {"qty", 1}, {"weight", 1}, {"carried", true}});
  r.as_object()["inventory"] = std::move(inv);
  return r;
}

// An input event whose live-query field names the list being filtered; the typed text is the
// value.
Event liveTyped(std::string key, std::string value) {
  Event e = typed("input", "", std::move(value));
  e.data["live-query"] = std::move(key);
  return e;
}

size_t count(const std::string& html, std::string_view needle) {
  size_t n = 0;
  // The search restarts one past each hit, so overlapping matches are counted too.
  for (size_t at = html.find(needle); at != std::string::npos; at = html.find(needle, at + 1)) ++n;
  return n;
}

}  // namespace

TEST_F(Table, TheInventoryFilterNarrowsWithoutARedrawAndKeepsItsQueryPerCharacter) {
  load(withInventory(character("fighter", 3, {{"id", "filter-a"}}), {"Rope, hempen", "Healing Potion", "Rations"}));
  std::string html = pageOf("gear");
  EXPECT_NE(html.find("aria-label=\"Filter items\""), std::string::npos);
  EXPECT_NE(html.find("placeholder=\"Type to filter items…\""), std::string::npos);
  EXPECT_NE(html.find(">3 of 3 items<"), std::string::npos);
  EXPECT_NE(html.find("aria-label=\"Clear items filter\""), std::string::npos);

  // Typing is kept for the next redraw but draws nothing itself and changes nothing saved.
  Value before = app.store.S;
  // The query is matched after trimming and without regard to case, since "  POTION " still finds
  // Healing Potion.
  Fx typing{app.handle(liveTyped("inventory", "  POTION "))};
  // Typing produces no render, because the browser hides the rows itself.
  EXPECT_FALSE(typing.has("render"));
  EXPECT_EQ(app.store.S, before);
  EXPECT_TRUE(app.store.undo.empty());
  html = pageOf("gear");
  EXPECT_NE(html.find(">1 of 3 items<"), std::string::npos);
  // All three rows are still drawn; the filter only hides the two that do not match.
  EXPECT_EQ(count(html, "class=\"item-row\" data-live-text"), 3u);
  // The hidden count is 3: the two non-matching rows and the empty-state line.
  EXPECT_EQ(count(html, " hidden>"), 2u + 1u);  // two rows and the empty-state line
  // The input keeps the raw text, spaces and capitals as typed.
  EXPECT_NE(html.find("value=\"  POTION \""), std::string::npos);

  // A query nothing matches shows the count of 0 and the empty-state line.
  app.handle(liveTyped("inventory", "lantern"));
  html = pageOf("gear");
  EXPECT_NE(html.find(">0 of 3 items<"), std::string::npos);
  EXPECT_NE(html.find("<p class=\"small live-empty\">No matching items. Clear the filter to show all entries.</p>"), std::string::npos);

  // Clear empties it and redraws; another character starts unfiltered.
  Fx cleared{app.handle(click("v14-filter-clear", {{"key", "inventory"}}))};
  // Clearing does redraw, and the redrawn main area shows every item again.
  EXPECT_NE(cleared.text("render", "main").find(">3 of 3 items<"), std::string::npos);
  app.handle(liveTyped("inventory", "rope"));
  load(withInventory(character("fighter", 3, {{"id", "filter-b"}}), {"Rope, hempen", "Rations"}));
  // The query "rope" belonged to filter-a; filter-b opens unfiltered with both items shown.
  EXPECT_NE(pageOf("gear").find(">2 of 2 items<"), std::string::npos);
  load(character("fighter", 3, {{"id", "filter-c"}}));
  EXPECT_NE(pageOf("gear").find("No items in this list yet."), std::string::npos);
}

TEST_F(Table, ReadySpellsShowPreparedSpellsByLevelWithTheirCastButtons) {
  Value r = character("wizard", 3, {{"id", "ready"}});
  r.as_object()["rules"].as_object()["spellSelection"] =
      Array{Object{{"id", "fire-bolt"}, {"prepared", true}}, Object{{"id", "magic-missile"}, {"prepared", true}},
            Object{{"id", "shield"}, {"prepared", false}}, Object{{"id", "detect-magic"}, {"prepared", true}}};
  load(r);
  std::string html = page();
  size_t card = html.find("data-card=\"ready-spells\"");
  ASSERT_NE(card, std::string::npos);
  // Only the card's own article is checked, so spell names elsewhere on the page cannot satisfy
  // the checks.
  std::string body = html.substr(card, html.find("</article>", card) - card);
  EXPECT_NE(body.find("Ready spells"), std::string::npos);
  // Cantrips are listed before level 1 spells.
  EXPECT_LT(body.find("Cantrips"), body.find("Level 1"));
  EXPECT_NE(body.find("Fire Bolt"), std::string::npos);
  EXPECT_NE(body.find("Magic Missile"), std::string::npos);
  EXPECT_EQ(body.find(">Shield<"), std::string::npos);  // not prepared
  EXPECT_NE(body.find(">Ritual<"), std::string::npos);  // Detect Magic
  EXPECT_NE(body.find(">Concentration<"), std::string::npos);
  // Three of the four spells are prepared, Fire Bolt, Magic Missile and Detect Magic, so there are
  // three rows and three cast buttons.
  EXPECT_EQ(count(body, "data-action=\"core-cast\""), 3u);
  EXPECT_EQ(count(body, "class=\"ready-row\""), 3u);
  // The name opens the Spellbook on that spell.
  app.handle(click("gh-ready-read", {{"key", "magic-missile|Wizard"}}));
  EXPECT_EQ(app.tab, "magic");

  // Only custom spells: shown unless the player hid the card; no spells at all: no card.
  Value custom = character("fighter", 3, {{"id", "custom-only"}});
  custom.as_object()["spells"] = Array{Object{{"id", "c1"}, {"name", "Lantern Song"}, {"level", 0}}};
  load(custom);
  EXPECT_NE(page().find("data-card=\"ready-spells\""), std::string::npos);
  // Listing the card id under dashboard.hidden hides a card the page would otherwise show.
  put(custom, "dashboard.hidden", Array{"ready-spells"});
  load(custom);
  EXPECT_EQ(page().find("data-card=\"ready-spells\""), std::string::npos);
  load(character("fighter", 3));
  EXPECT_EQ(page().find("data-card=\"ready-spells\""), std::string::npos);
}

TEST_F(Table, ADraggedOrderIsStoredOnceAndTheWorkshopLeadsTheRemainingCards) {
  Value r = character("fighter", 3, {{"id", "drag"}});
  Array sections;
  for (auto id : {"a", "b", "c"})
    sections.push_back(Object{{"id", id}, {"type", "notes"}, {"name", std::string("Notes ") + id}, {"home", "play"}});
  r.as_object()["customSections"] = std::move(sections);
  load(r);
  std::string html = page();
  EXPECT_NE(html.find("data-drag-card=\"custom:a\""), std::string::npos);
  // With no stored order, the custom cards follow their order in customSections.
  EXPECT_LT(html.find("data-card=\"custom:a\""), html.find("data-card=\"custom:c\""));
  // The footer carries the layout buttons.
  size_t foot = html.find("table-footer");
  EXPECT_NE(html.find("data-action=\"v8-section-new\"", foot), std::string::npos);
  EXPECT_NE(html.find("data-action=\"v8-layout-reset\"", foot), std::string::npos);

  // Released where it started: nothing stored, no undo step.
  Fx same{app.handle(click("v8-drag-order", {{"ids", "custom:a\ncustom:b\ncustom:c"}}))};
  EXPECT_TRUE(app.store.undo.empty());
  // Ids that are no card on the page are dropped from the stored order.
  Fx moved{app.handle(click("v8-drag-order", {{"ids", "custom:c\ncustom:a\ncustom:b\nnot-a-card"}}))};
  // No render follows the drop, because the dragged page already shows the new order.
  EXPECT_FALSE(moved.has("render"));  // the page already shows the new order
  // The real move is one undoable change.
  EXPECT_EQ(app.store.undo.size(), 1u);
  EXPECT_EQ(*app.store.get("dashboard.order"), Value(Array{"custom:c", "custom:a", "custom:b"}));
  EXPECT_LT(page().find("data-card=\"custom:c\""), page().find("data-card=\"custom:a\""));

  // A workshop card comes first whatever the stored order.
  cardProviders().push_back([](App&, std::vector<Card>& cards) { cards.push_back(Card{"gh-workshop", "Artificer workshop", "", "", -1}); });
  html = page();
  cardProviders().pop_back();
  EXPECT_LT(html.find("data-card=\"gh-workshop\""), html.find("data-card=\"custom:c\""));
}

TEST_F(Table, EachRenderCarriesTheCharacterAndWhatTheChangeEffectsCompare) {
  load(character("fighter", 3, {{"id", "pulse"}, {"hp", 20}, {"temp", 4}}));
  app.render();
  Fx fx{app.fx.ops};
  // Clearing the collected operations leaves later handling starting from an empty list.
  app.fx.ops = Array{};
  const Object* op = fx.find("render");
  ASSERT_NE(op, nullptr);
  EXPECT_EQ(text(op->if_contains("id")), "pulse");
  const Value& pulse = op->at("pulse");
  // The pulse carries hit points and temporary hit points as stored, plus the derived AC.
  EXPECT_EQ(num(member(pulse, "hp")), 20);
  EXPECT_EQ(num(member(pulse, "temp")), 4);
  EXPECT_EQ(num(member(pulse, "ac")), derive(app.store.S).stat("ac"));
  EXPECT_TRUE(member(pulse, "used")->is_object());
}

TEST_F(Table, TheVialsLiquidFollowsHitPointsOverTheMaximum) {
  // The chamber runs from 96 to 320 of 416 units: full at 96, empty at 320.
  struct Case {
    double hp, max;
    const char* level;
  } cases[] = {{40, 40, "96"}, {10, 40, "264"}, {0, 40, "320"}, {-5, 40, "320"}, {50, 40, "96"}, {3, 0, "320"}};
  for (auto& c : cases) {
    std::string svg = vialPicture(c.hp, c.max);
    EXPECT_NE(svg.find("data-level=\"" + std::string(c.level) + "\""), std::string::npos) << c.hp << "/" << c.max;
    EXPECT_NE(svg.find("class=\"vial-liquid\" x=\"24\" y=\"" + std::string(c.level) + "\""), std::string::npos);
  }
  load(character("fighter", 5));
  // With 1 hit point, the vitality block gets the low class.
  app.store.S.as_object()["hp"] = 1;
  std::string html = page();
  EXPECT_NE(html.find("<div class=\"vitality low\"><div class=\"vial-row\"><svg class=\"vial\""), std::string::npos);
  // The vial is drawn only on the table page, not on the Character page.
  EXPECT_EQ(pageOf("character").find("class=\"vial\""), std::string::npos);  // the table's picture alone
}

TEST_F(Table, PoolsShowAsRowsOfTokensWithTheirRecoveryWordsAndLargeOnesKeepTheirCard) {
  load(character("fighter", 5));
  std::string html = page();
  size_t row = html.find("<div class=\"pool-row\" data-token=\"second-wind\" data-class=\"fighter\">");
  ASSERT_NE(row, std::string::npos);
  // The row runs up to the close of its details element, so the card under it is part of this
  // slice.
  std::string one = html.substr(row, html.find("</details></div>", row) - row);
  // A level 5 fighter's Second Wind shows three of three uses.
  EXPECT_NE(one.find("aria-label=\"3 of 3 left\">3/3</span>"), std::string::npos);
  EXPECT_NE(one.find("<p class=\"small recovery\">Short rest: +1 · Long rest: all</p>"), std::string::npos);
  EXPECT_NE(one.find("<summary aria-label=\"More about Second Wind\">?</summary><article class=\"pool-card\">"), std::string::npos);
  // Exactly three pips appear, all drawn by the row.
  EXPECT_EQ(count(one, "v6-pip"), 3u);  // the card under the row does not draw the tokens again
  EXPECT_NE(html.find("data-token=\"action-surge\""), std::string::npos);
  // A pool of more than ten uses keeps the full card.
  load(character("monk", 12));
  html = page();
  // A level 12 monk's pool has more than ten uses, so its row gets the full class and keeps the
  // whole card.
  EXPECT_NE(html.find("<div class=\"pool-row full\" data-token=\"generic\" data-class=\"monk\"><span class=\"token-badge\""), std::string::npos);
}
