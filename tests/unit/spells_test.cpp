/*
 * Tests the spellcasting rules and pages of a character sheet: class limits and slot tables, which
 * lists allow which spells, granted and feat spells, spell DC and attack, casting and its
 * spending, slot recovery, spell selection, custom spells and the spellbook page. Each test builds
 * a fresh App on a FakePlatform and writes the character straight into app.store.S through the
 * helpers below. It then either builds a Ctx over the store and datasets() to call rule functions
 * directly, or sends Events through app.handle and reads the returned Fx and the store. A refused
 * action is checked by comparing the whole store, or the undo stack, before and after.
 */
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/rules/casting.hpp"
#include "sheet/ui/casting.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/registry.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// A character of one class, as a player would have built it.
void setClass(App& app, std::string key, int level, std::string subclass = "", std::string ability = "") {
  // Writes the primary class straight into the store root, bypassing any event handling, so tests
  // can start from any level or subclass without going through the builder pages.
  auto& S = app.store.S.as_object();
  S["classKey"] = key;
  S["level"] = level;
  S["subclass"] = subclass;
  // The casting ability is written only when one is given, so otherwise any castingAbility already
  // in the store stays as it was.
  if (!ability.empty()) S["castingAbility"] = ability;
  // The scores are fixed so expected numbers are stable: 16 in Intelligence, Wisdom and Charisma
  // gives +3, which the sorcerer DC of 14 and the Arcana bonus of 3 + 2 later rely on.
  S["abilities"] = Object{{"str", 10}, {"dex", 14}, {"con", 12}, {"int", 16}, {"wis", 16}, {"cha", 16}};
}

// Builds one entry of the "multiclass" array. Its id is what known entries report as their owner
// and what Event.mc names to scope an action to that row. Its rules start with an empty selection,
// no active states and no choices.
Value classRow(std::string id, std::string key, int level, std::string subclass = "") {
  return Object{{"id", id},
                {"key", key},
                {"level", level},
                {"subclass", subclass},
                {"castingAbility", ""},
                {"rules", Object{{"spellSelection", Array{}}, {"active", Object{}}, {"choices", Object{}}, {"automatic", true}}}};
}

// Replaces the primary's whole rules.spellSelection with {id, prepared} records in the given
// order. Ids are not checked here, so an unknown id reaches the rules as it stands; the
// CustomSpells test relies on that.
void choose(App& app, std::initializer_list<std::pair<const char*, bool>> spells) {
  Array sel;
  for (auto& [id, prepared] : spells) sel.push_back(Object{{"id", id}, {"prepared", prepared}});
  app.store.S.as_object()["rules"].as_object()["spellSelection"] = std::move(sel);
}

// Reads one spend counter from the store's "used" object. When "used" is missing, nullptr goes to
// num; tests expect a counter that was never spent to read 0.
double used(App& app, std::string key) { return num(app.store.get("used") ? member(*app.store.get("used"), key) : nullptr); }

// Builds the confirm event of a cast dialog: a click carrying the spell id and source, marked as
// coming from the dialog, with the chosen method ("slot:3", "cantrip", "ritual", "feature") in its
// form. The Confirm test passes "core-cast-confirm" as the action in place of the default.
Event cast(std::string id, std::string source, std::string method, std::string action = "v7-cast") {
  Event e = click(std::move(action), {{"id", id}, {"source", source}});
  e.inDialog = true;
  e.form = {{"method", method}};
  return e;
}

// Lists the values of the cast methods offered for one known entry. A new Ctx is built on each
// call, so the result follows the store as it is now. An empty result means either that no entry
// matched id and source or that none of its methods is available.
std::vector<std::string> methodValues(App& app, std::string id, std::string source) {
  Ctx c(app.store.S, datasets());
  auto all = knownCoreSpells(c);
  const SpellEntry* e = findSpellEntry(all, id, source);
  std::vector<std::string> out;
  if (!e) return out;
  for (auto& m : castMethods(c, *e)) out.push_back(m.value);
  return out;
}

std::vector<std::string> names(const std::vector<SpellEntry>& entries) {
  std::vector<std::string> out;
  for (auto& e : entries) out.push_back(e.name);
  return out;
}

// Matches the display name exactly, so names with a curly apostrophe, such as "Hunter’s Mark",
// must use the same character as the dataset.
bool hasName(const std::vector<SpellEntry>& entries, std::string_view n) {
  for (auto& e : entries)
    if (e.name == n) return true;
  return false;
}

}  // namespace

// Each row gives class, subclass, level and rules.order, and the expected prepared and cantrip
// limits of the primary row. At cleric level 1, Thaumaturge gives 4 cantrips against Protector's
// 3. The third casters give 0 and 0 at level 2 and begin at level 3. A Champion gets nothing, and
// a Paladin 5 prepares 6 but has no cantrips.
TEST(SpellLimits, PreparedAndCantripsByClassAndLevel) {
  struct Case {
    std::string key, subclass;
    int level;
    std::string order;
    int prepared, cantrips;
  } cases[] = {
      {"wizard", "", 5, "", 9, 4},
      {"cleric", "", 1, "Thaumaturge", 4, 4},
      {"cleric", "", 1, "Protector", 4, 3},
      {"druid", "", 1, "Magician", 4, 3},
      {"rogue", "Arcane Trickster", 2, "", 0, 0},
      {"rogue", "Arcane Trickster", 3, "", 3, 3},
      {"rogue", "Arcane Trickster", 10, "", 7, 4},
      {"fighter", "Eldritch Knight", 2, "", 0, 0},
      {"fighter", "Eldritch Knight", 3, "", 3, 2},
      {"fighter", "Eldritch Knight", 7, "", 5, 2},
      {"fighter", "Eldritch Knight", 10, "", 7, 3},
      {"fighter", "Eldritch Knight", 20, "", 13, 3},
      {"fighter", "Champion", 10, "", 0, 0},
      {"paladin", "", 5, "", 6, 0},
  };
  // Every row gets its own platform and app, so nothing one case writes can leak into the next.
  for (auto& k : cases) {
    FakePlatform p;
    App app(p);
    setClass(app, k.key, k.level, k.subclass);
    // "order" is written even when it is empty, so every case sets the same fields.
    app.store.S.as_object()["rules"].as_object()["order"] = k.order;
    Ctx c(app.store.S, datasets());
    // The streamed message names the case, so a failure points at its row of the table.
    EXPECT_EQ(preparedLimit(c, c.primary()), k.prepared) << k.key << " " << k.subclass << " " << k.level;
    EXPECT_EQ(cantripLimit(c, c.primary()), k.cantrips) << k.key << " " << k.subclass << " " << k.level;
  }
}

// An Eldritch Knight 7 has two slot levels, 4 first-level and 2 second-level. Magic Missile is on
// the list that knight draws from, while Bless, which is not, is refused.
TEST(SpellLimits, EldritchKnightCastsFromTheThirdCasterTable) {
  FakePlatform p;
  App app(p);
  setClass(app, "fighter", 7, "Eldritch Knight");
  Ctx c(app.store.S, datasets());
  auto slots = coreSlots(c);
  // ASSERT ends the test here when the count differs, so the lines below never index past the end
  // of slots.
  ASSERT_EQ(slots.size(), 2u);
  EXPECT_EQ(slots[0].max, 4);
  EXPECT_EQ(slots[1].max, 2);
  EXPECT_TRUE(spellAllowed(c, c.primary(), *spellById(datasets(), "magic-missile")));
  EXPECT_FALSE(spellAllowed(c, c.primary(), *spellById(datasets(), "bless")));
}

// A wizard of total level 8, with primaryLevel 5 and a cleric row of 3. Slots follow the combined
// caster level 8, giving 4, 3, 3, 2. Each class keeps its own list and its own spell ceiling:
// cleric 3 reaches Aid but not Revivify, and wizard 5 reaches Fireball but not Ice Storm.
TEST(SpellLimits, ClassListAndSpellCeilingWithSeveralClasses) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 8);
  auto& S = app.store.S.as_object();
  S["primaryLevel"] = 5;
  S["multiclass"] = Array{classRow("row-cleric", "cleric", 3)};
  Ctx c(app.store.S, datasets());
  auto slots = coreSlots(c);
  ASSERT_EQ(slots.size(), 4u);
  EXPECT_EQ(slots[3].max, 2);  // caster level 8: 4, 3, 3, 2
  // The primary row comes first in c.rows() and the multiclass rows follow in array order, which
  // is how these two references are taken.
  const ClassRow& wizard = c.rows()[0];
  const ClassRow& cleric = c.rows()[1];
  struct Case {
    const ClassRow* row;
    const char* id;
    bool allowed;
  } cases[] = {
      {&cleric, "aid", true},          {&cleric, "revivify", false},    {&cleric, "magic-missile", false},
      {&wizard, "fireball", true},     {&wizard, "ice-storm", false},   {&wizard, "bless", false},
  };
  for (auto& k : cases)
    EXPECT_EQ(spellAllowed(c, *k.row, *spellById(datasets(), k.id)), k.allowed) << k.row->key << " " << k.id;

  // A third caster among several classes still adds level-1 wizard spells.
  S["multiclass"] = Array{classRow("row-rogue", "rogue", 3, "Arcane Trickster")};
  S["primaryLevel"] = 5;
  Ctx c2(app.store.S, datasets());
  EXPECT_TRUE(spellAllowed(c2, c2.rows()[1], *spellById(datasets(), "magic-missile")));
  EXPECT_FALSE(spellAllowed(c2, c2.rows()[1], *spellById(datasets(), "hold-person")));
}

// A bard may take Guiding Bolt from another class's list at level 10 but not at 9. Fire Bolt, a
// cantrip from another list, stays refused at either level.
TEST(SpellLimits, BardTakesOtherListsFromLevelTen) {
  for (auto [level, allowed] : {std::pair{9, false}, std::pair{10, true}}) {
    FakePlatform p;
    App app(p);
    setClass(app, "bard", level);
    Ctx c(app.store.S, datasets());
    EXPECT_EQ(spellAllowed(c, c.primary(), *spellById(datasets(), "guiding-bolt")), allowed) << level;
    EXPECT_FALSE(spellAllowed(c, c.primary(), *spellById(datasets(), "fire-bolt"))) << "cantrips stay on the bard list";
  }
}

// Each row lists names that grantedSpells must include and names it must leave out. The levels
// mark thresholds: Life Domain 2 grants nothing yet, and an Abjurer has Counterspell at 10 but not
// at 9. The Circle of the Land rows depend on the land read from rules.choices.
TEST(GrantedSpells, SubclassLandClassAndOrigin) {
  struct Case {
    std::string key, subclass;
    int level;
    std::string land;
    std::vector<std::string> has, lacks;
  } cases[] = {
      {"cleric", "Life Domain", 5, "", {"Aid", "Bless", "Revivify", "Mass Healing Word"}, {"Aura of Life", "Death Ward"}},
      {"cleric", "Life Domain", 2, "", {}, {"Aid", "Bless"}},
      {"druid", "Circle of the Land", 3, "Arid", {"Blur", "Burning Hands", "Fire Bolt"}, {"Fireball", "Fog Cloud"}},
      {"druid", "Circle of the Land", 9, "Polar", {"Fog Cloud", "Sleet Storm", "Ice Storm", "Cone of Cold"}, {"Blur"}},
      {"paladin", "Oath of Devotion", 5, "", {"Divine Smite", "Find Steed", "Protection from Evil and Good", "Aid"}, {"Dispel Magic"}},
      {"ranger", "", 1, "", {"Hunter’s Mark"}, {}},
      {"wizard", "Abjurer", 9, "", {}, {"Counterspell"}},
      {"wizard", "Abjurer", 10, "", {"Counterspell", "Dispel Magic"}, {}},
      {"warlock", "Fiend Patron", 9, "", {"Contact Other Plane", "Geas", "Fireball"}, {}},
  };
  for (auto& k : cases) {
    FakePlatform p;
    App app(p);
    setClass(app, k.key, k.level, k.subclass);
    // Replaces rules.choices with only the land; the classes without a land get an empty one.
    app.store.S.as_object()["rules"].as_object()["choices"] = Object{{"land", k.land}};
    Ctx c(app.store.S, datasets());
    auto g = grantedSpells(c, c.primary());
    for (auto& n : k.has) EXPECT_TRUE(hasName(g, n)) << k.subclass << " " << k.level << " lacks " << n;
    for (auto& n : k.lacks) EXPECT_FALSE(hasName(g, n)) << k.subclass << " " << k.level << " has " << n;
    // Every granted entry must be marked both granted and prepared.
    for (auto& e : g) {
      EXPECT_TRUE(e.granted && e.prepared) << e.name;
    }
  }
  // Paladin's Smite is looked up by id and source. It carries the pool "smite" and the key
  // "core:paladin:smite", which is the same counter the Casting test spends with the "feature"
  // method.
  FakePlatform p;
  App app(p);
  setClass(app, "paladin", 5, "Oath of Devotion");
  Ctx c(app.store.S, datasets());
  auto g = grantedSpells(c, c.primary());
  const SpellEntry* smite = findSpellEntry(g, "divine-smite", "Paladin’s Smite");
  ASSERT_TRUE(smite);
  EXPECT_EQ(smite->pool, "smite");
  EXPECT_EQ(smite->poolKey, "core:paladin:smite");
}

// A Fighter 3 who is a High Elf and has Magic Initiate. The lineage grants its spells by level, so
// Misty Step waits until level 5. The initiate record names three cantrips, but only the first two
// in array order become known.
TEST(GrantedSpells, LineageAndMagicInitiate) {
  FakePlatform p;
  App app(p);
  setClass(app, "fighter", 3);
  auto& rules = app.store.S.as_object()["rules"].as_object();
  rules["species"] = "Elf";
  rules["lineage"] = "High Elf";
  rules["originAbility"] = "int";
  rules["feats"] = Array{"Magic Initiate"};
  // combat.initiate is written directly rather than through the picker, so the third cantrip gets
  // in here even though the picker refuses it.
  app.store.S.as_object()["combat"].as_object()["initiate"] =
      Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{"Fire Bolt", "Light", "Mending"}}, {"spell", "Shield"}};
  Ctx c(app.store.S, datasets());
  auto known = knownCoreSpells(c);
  EXPECT_TRUE(hasName(known, "Prestidigitation"));
  EXPECT_TRUE(hasName(known, "Detect Magic"));
  EXPECT_FALSE(hasName(known, "Misty Step")) << "the third lineage spell comes at level 5";
  EXPECT_TRUE(hasName(known, "Fire Bolt"));
  EXPECT_TRUE(hasName(known, "Light"));
  EXPECT_FALSE(hasName(known, "Mending")) << "two cantrips at most";
  const SpellEntry* shield = findSpellEntry(known, "shield", "Magic Initiate");
  ASSERT_TRUE(shield);
  EXPECT_TRUE(shield->feat);
  EXPECT_EQ(shield->poolKey, "feat:initiate");
  // Lineage entries carry the source "High Elf lineage" and a pool key made from the species and
  // the lineage spell's place, here "origin:Elf:lineage3".
  EXPECT_EQ(findSpellEntry(known, "detect-magic", "High Elf lineage")->poolKey, "origin:Elf:lineage3");
}

// Builds a change event. data maps the attribute, such as "v7-initiate", to the field or spell
// key. value carries a typed or selected value, and checked carries the state of a checkbox.
Event choiceChange(std::string attr, std::string key, std::string value = "", bool checked = false) {
  Event e;
  e.type = "change";
  e.data = {{attr, key}};
  e.value = std::move(value);
  e.checked = checked;
  return e;
}

// Drives the Magic Initiate picker with events. It chooses the cleric list and Wisdom, ticks two
// cleric cantrips and takes Bless, then snapshots the record. A third cantrip is refused with a
// notice, and a wizard cantrip or spell does not fit the chosen list, so the snapshot must stay
// unchanged.
TEST(FeatChoices, MagicInitiatePickerKeepsTheFeatsLimits) {
  FakePlatform p;
  App app(p);
  setClass(app, "fighter", 3);
  app.store.S.as_object()["rules"].as_object()["feats"] = Array{"Magic Initiate"};
  EXPECT_NE(featsPanel(app).find("data-v7-initiate-cantrip"), std::string::npos);
  // The lambda rereads combat.initiate on every call, so it sees the store as it is now. It is
  // first called only after choices have created the record.
  auto initiate = [&] { return *member(*app.store.get("combat"), "initiate"); };

  app.handle(choiceChange("v7-initiate", "list", "cleric"));
  app.handle(choiceChange("v7-initiate", "ability", "wis"));
  app.handle(choiceChange("v7-initiate-cantrip", "guidance", "", true));
  app.handle(choiceChange("v7-initiate-cantrip", "sacred-flame", "", true));
  app.handle(choiceChange("v7-initiate", "spell", "bless"));
  Value before = initiate();
  // Fx wraps what handle returns so the test can read the effects by name, here the notice text.
  Fx third{app.handle(choiceChange("v7-initiate-cantrip", "thaumaturgy", "", true))};
  EXPECT_EQ(third.text("notice"), "Choose two cantrips.");
  app.handle(choiceChange("v7-initiate-cantrip", "fire-bolt", "", true));  // a wizard cantrip
  app.handle(choiceChange("v7-initiate", "spell", "shield"));              // a wizard spell
  EXPECT_EQ(initiate(), before) << "refusals store nothing";

  Ctx c(app.store.S, datasets());
  auto known = knownCoreSpells(c);
  const SpellEntry* bless = findSpellEntry(known, "bless", "Magic Initiate");
  ASSERT_TRUE(bless);
  EXPECT_EQ(bless->ability, "wis");
  EXPECT_EQ(bless->poolKey, "feat:initiate");
  EXPECT_TRUE(hasName(known, "Guidance") && hasName(known, "Sacred Flame"));

  // Switching the list clears the cantrips and the spell but keeps the ability. One undo then
  // brings back the whole earlier record, so each choice is a single undo step.
  app.handle(choiceChange("v7-initiate", "list", "druid"));
  EXPECT_EQ(initiate(), Value(Object{{"list", "druid"}, {"ability", "wis"}, {"cantrips", Array{}}, {"spell", ""}}));
  app.handle(click("undo"));
  EXPECT_EQ(initiate(), before) << "each choice is one undo step";
}

// Skilled takes three skills: a fourth tick is refused with a notice, and the tick on "Juggling"
// is not stored either. The tools text is stored trimmed. Arcana comes to Intelligence +3 plus
// proficiency +2 at level 3.
TEST(FeatChoices, SkilledTakesThreeSkillsAndTools) {
  FakePlatform p;
  App app(p);
  setClass(app, "fighter", 3);
  app.store.S.as_object()["rules"].as_object()["feats"] = Array{"Skilled"};
  for (auto sk : {"Arcana", "History", "Nature"}) app.handle(choiceChange("v7-skilled", sk, "", true));
  Fx fourth{app.handle(choiceChange("v7-skilled", "Religion", "", true))};
  EXPECT_EQ(fourth.text("notice"), "Skilled gives three skills. Untick one first.");
  app.handle(choiceChange("v7-skilled", "Juggling", "", true));
  EXPECT_EQ(*member(*app.store.get("combat"), "skilled"), Value(Array{"Arcana", "History", "Nature"}));
  app.handle(choiceChange("v7-skilled-tools", "", "  Thieves' Tools  "));
  EXPECT_EQ(text(member(*app.store.get("combat"), "skilledTools")), "Thieves' Tools");
  EXPECT_EQ(derive(app.store.S).stat("skill:Arcana"), 3 + 2) << "Intelligence 16 and proficiency";
}

// A wizard with primaryLevel 5 and a Life Domain cleric row of 3 that has its own selection. Known
// entries carry source "Class · Class" or "Subclass · Class", a localSource, an owner ("primary"
// or the row id) and the row's ability, here Wisdom for the cleric. findSpellEntry matches either
// the full source or the local one.
TEST(KnownSpells, SeveralClassesTagTheirSources) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 8);
  auto& S = app.store.S.as_object();
  S["primaryLevel"] = 5;
  Value cleric = classRow("row-cleric", "cleric", 3, "Life Domain");
  cleric.as_object()["rules"].as_object()["spellSelection"] = Array{Object{{"id", "guiding-bolt"}, {"prepared", true}}};
  S["multiclass"] = Array{cleric};
  choose(app, {{"fireball", true}});
  Ctx c(app.store.S, datasets());
  auto known = knownCoreSpells(c);
  const SpellEntry* fb = findSpellEntry(known, "fireball", "Wizard · Wizard");
  ASSERT_TRUE(fb);
  EXPECT_EQ(fb->owner, "primary");
  EXPECT_EQ(fb->localSource, "Wizard");
  const SpellEntry* gb = findSpellEntry(known, "guiding-bolt", "Cleric");
  ASSERT_TRUE(gb) << "the local source finds it too";
  EXPECT_EQ(gb->source, "Cleric · Cleric");
  EXPECT_EQ(gb->owner, "row-cleric");
  EXPECT_EQ(gb->ability, "wis");
  EXPECT_TRUE(findSpellEntry(known, "bless", "Life Domain · Cleric"));
}

// A Draconic sorcerer 5 with Charisma 16 has DC 14 and attack +6. Innate Sorcery being active
// lifts the chosen Fireball to DC 15, and one level of exhaustion takes 2 off, leaving attack 4.
// The granted Chromatic Orb stays at DC 14.
TEST(SpellStats, DcAttackAndInnateSorcery) {
  FakePlatform p;
  App app(p);
  setClass(app, "sorcerer", 5, "Draconic Sorcery", "cha");
  choose(app, {{"fireball", true}});
  auto& S = app.store.S.as_object();
  S["exhaustion"] = 1;
  S["rules"].as_object()["active"] = Object{{"innate", true}};
  Ctx c(app.store.S, datasets());
  Registry reg(c, false);
  auto known = knownCoreSpells(c);
  // Proficiency +3, Charisma +3: DC 14, attack +6; Innate Sorcery raises the chosen spell's DC.
  SpellStats fb = spellEntryStats(c, reg, *findSpellEntry(known, "fireball", "Sorcerer"));
  EXPECT_EQ(fb.dc, 15);
  EXPECT_EQ(fb.attack, 4) << "two per level of exhaustion comes off the attack";
  SpellStats granted = spellEntryStats(c, reg, *findSpellEntry(known, "chromatic-orb", "Draconic Sorcery"));
  EXPECT_EQ(granted.dc, 14) << "grants do not gain Innate Sorcery";
}

// A wizard 5 with all three level-2 slots spent. Magic Missile is offered slot:1 and slot:3 but
// not slot:2. An unprepared Fireball gets nothing, an unprepared Detect Magic gets only "ritual",
// and the prepared cantrip gets "cantrip". A cleric with the same unprepared ritual is offered
// nothing.
TEST(Casting, MethodsOfferedForEachKindOfEntry) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"magic-missile", true}, {"detect-magic", false}, {"fire-bolt", true}, {"fireball", false}});
  // Slot counters use the key "core:slot:<level>"; this is the same key used() reads later.
  app.store.S.as_object()["used"] = Object{{"core:slot:2", 3}};
  EXPECT_EQ(methodValues(app, "magic-missile", "Wizard"), (std::vector<std::string>{"slot:1", "slot:3"}))
      << "spent level-2 slots are not offered";
  EXPECT_EQ(methodValues(app, "fireball", "Wizard"), std::vector<std::string>{}) << "unprepared: no slot";
  EXPECT_EQ(methodValues(app, "detect-magic", "Wizard"), std::vector<std::string>{"ritual"}) << "a Wizard's ritual from its book";
  EXPECT_EQ(methodValues(app, "fire-bolt", "Wizard"), std::vector<std::string>{"cantrip"});

  FakePlatform q;
  App cleric(q);
  setClass(cleric, "cleric", 5);
  choose(cleric, {{"detect-magic", false}});
  EXPECT_EQ(methodValues(cleric, "detect-magic", "Cleric"), std::vector<std::string>{}) << "a Cleric prepares its rituals";
}

// Upcasting Magic Missile at level 3 spends one level-3 slot, logs the cast, marks the turn's slot
// and closes the dialog, while concentration on Bless stays. Hold Person then takes over
// concentration and records its source as "core:<id>". A wizard 5 has two level-3 slots, so the
// next cast uses the last one and the one after is refused.
TEST(Casting, SpendsTheChosenSlotAndRecordsTheCast) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"magic-missile", true}, {"hold-person", true}});
  app.store.S.as_object()["concentration"] = "Bless";
  Fx fx{app.handle(cast("magic-missile", "Wizard", "slot:3"))};
  EXPECT_EQ(used(app, "core:slot:3"), 1);
  EXPECT_EQ(used(app, "core:slot:1"), 0);
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Cast Magic Missile · Level 3 slot. Resolve effects at the table.");
  EXPECT_EQ(app.store.get("rules.turn.slot")->as_bool(), true);
  EXPECT_EQ(app.store.S.at("concentration"), "Bless") << "Magic Missile needs no concentration";
  EXPECT_TRUE(fx.has("dialogClose"));

  app.handle(cast("hold-person", "Wizard", "slot:2"));
  EXPECT_EQ(app.store.S.at("concentration"), "Hold Person");
  EXPECT_EQ(app.store.S.at("concentrationSource"), "core:hold-person");

  // Requirements that fail change nothing: a slot below the spell, a cantrip method for a levelled spell.
  Value before = app.store.S;
  for (auto m : {"slot:1", "cantrip", "ritual", "nonsense", "slot:x"}) {
    app.handle(cast("hold-person", "Wizard", m));
    EXPECT_EQ(app.store.S, before) << m;
  }
  // The last level-3 slot, then a refusal.
  app.handle(cast("magic-missile", "Wizard", "slot:3"));
  Fx none{app.handle(cast("magic-missile", "Wizard", "slot:3"))};
  EXPECT_EQ(none.text("notice"), "No uses remaining.");
  EXPECT_EQ(used(app, "core:slot:3"), 2);
}

TEST(Casting, ConfirmOfTheCastDialogRecordsLikeCastAndTrack) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"magic-missile", true}});
  Fx dialog{app.handle(click("core-cast", {{"id", "magic-missile"}, {"source", "Wizard"}}))};
  EXPECT_EQ(dialog.text("dialog", "title"), "Magic Missile");
  EXPECT_NE(dialog.text("dialog", "body").find("<option value=\"slot:1\">Level 1 slot</option>"), std::string::npos);
  app.handle(cast("magic-missile", "Wizard", "slot:1", "core-cast-confirm"));
  EXPECT_EQ(used(app, "core:slot:1"), 1);
}

// Magic Weapon cast by a wizard 11, who has slots up to level 6: the bonus is 1 from a level-2
// slot, 2 from levels 3 to 5, and 3 from level 6. The buff flag and its bonus are both stored
// under combat.buffs.
TEST(Casting, MagicWeaponBonusFollowsTheSlot) {
  struct Case {
    std::string method;
    int bonus;
  } cases[] = {{"slot:2", 1}, {"slot:3", 2}, {"slot:4", 2}, {"slot:5", 2}, {"slot:6", 3}};
  for (auto& k : cases) {
    FakePlatform p;
    App app(p);
    setClass(app, "wizard", 11);
    choose(app, {{"magic-weapon", true}});
    app.handle(cast("magic-weapon", "Wizard", k.method));
    EXPECT_EQ(app.store.get("combat.buffs.magicWeapon")->as_bool(), true) << k.method;
    EXPECT_EQ(num(app.store.get("combat.buffs.magicWeaponBonus")), k.bonus) << k.method;
  }
}

// Casting switches on what a spell gives: Shield sets combat.buffs.shieldSpell, Mage Armor sets
// acMode to "mage", and True Strike sets combat.riders.trueStrike.
TEST(Casting, BenefitsSwitchedOnByCasting) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"shield", true}, {"mage-armor", true}, {"true-strike", true}});
  app.handle(cast("shield", "Wizard", "slot:1"));
  app.handle(cast("mage-armor", "Wizard", "slot:1"));
  app.handle(cast("true-strike", "Wizard", "cantrip"));
  EXPECT_EQ(app.store.get("combat.buffs.shieldSpell")->as_bool(), true);
  EXPECT_EQ(app.store.S.at("acMode"), "mage");
  EXPECT_EQ(app.store.get("combat.riders.trueStrike")->as_bool(), true);

  // Casting Divine Smite from the free use as a Devotion Paladin 15 raises Smite of Protection.
  FakePlatform q;
  App pal(q);
  setClass(pal, "paladin", 15, "Oath of Devotion");
  // The "feature" method spends the smite pool rather than a slot. Here one cast uses it up, so
  // the second cast is refused.
  pal.handle(cast("divine-smite", "Paladin’s Smite", "feature"));
  EXPECT_EQ(used(pal, "core:paladin:smite"), 1);
  EXPECT_EQ(pal.store.get("rules.active.smiteProtection")->as_bool(), true);
  Fx again{pal.handle(cast("divine-smite", "Paladin’s Smite", "feature"))};
  EXPECT_EQ(again.text("notice"), "No uses remaining.");
}

// Rage blocks casting only through a row whose class has it, so the rage flag is set on the
// barbarian row as well as on the primary. The source is given in its full form, "Wizard ·
// Wizard".
TEST(Casting, RageAndUntrainedArmourStopIt) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"magic-missile", true}});
  app.store.S.as_object()["rules"].as_object()["active"] = Object{{"rage", true}};
  // Rage counts only for a class that has it; a Barbarian row does.
  app.store.S.as_object()["multiclass"] = Array{classRow("row-barb", "barbarian", 1)};
  app.store.S.as_object()["multiclass"].as_array()[0].as_object()["rules"].as_object()["active"] = Object{{"rage", true}};
  // primaryLevel 5 out of a total of 6 leaves one level for the barbarian row.
  app.store.S.as_object()["primaryLevel"] = 5;
  app.store.S.as_object()["level"] = 6;
  Fx fx{app.handle(cast("magic-missile", "Wizard · Wizard", "slot:1"))};
  EXPECT_EQ(fx.text("notice"), "End Rage before casting.");
  EXPECT_EQ(used(app, "core:slot:1"), 0);

  FakePlatform q;
  App armoured(q);
  setClass(armoured, "wizard", 5);
  choose(armoured, {{"magic-missile", true}});
  // In heavy armour, opening the cast dialog shows an unavailable title instead of methods, and a
  // direct confirm is refused with a notice.
  armoured.store.S.as_object()["acMode"] = "heavy";
  Fx blocked{armoured.handle(click("core-cast", {{"id", "magic-missile"}, {"source", "Wizard"}}))};
  EXPECT_EQ(blocked.text("dialog", "title"), "Spellcasting unavailable");
  Fx refused{armoured.handle(cast("magic-missile", "Wizard", "slot:1"))};
  EXPECT_NE(refused.text("notice").find("you cannot cast spells"), std::string::npos);
}

// A wizard 5 with 4, 3 and 2 slots spent at levels 1 to 3, and an allowance of 3 levels of slots.
// The first block recovers one level-3 slot, which uses all 3 levels, then finds the feature
// spent. The second block recovers one level-1 and one level-2 slot, which is also 3 levels. The
// bad forms must each be refused with no change to the store.
TEST(Recovery, ArcaneRecoveryAllowance) {
  // Each call gives a fresh app bound to the caller's platform. Inside each block, p is declared
  // before app, so app is destroyed first.
  auto wizard = [](FakePlatform& p) {
    auto app = std::make_unique<App>(p);
    setClass(*app, "wizard", 5);
    app->store.S.as_object()["used"] = Object{{"core:slot:1", 4}, {"core:slot:2", 3}, {"core:slot:3", 2}};
    return app;
  };
  auto recover = [](App& app, std::map<std::string, std::string> form) {
    // The recovery form maps "level1" to "level3" to how many slots of that level to restore.
    Event e = click("core-recover-slots", {{"id", "recovery"}});
    e.inDialog = true;
    e.form = std::move(form);
    return Fx{app.handle(e)};
  };
  {
    FakePlatform p;
    auto app = wizard(p);
    Fx d{app->handle(click("core-special", {{"id", "recovery"}}))};
    EXPECT_EQ(d.text("dialog", "title"), "Recover spell slots");
    EXPECT_NE(d.text("dialog", "body").find("Choose up to 3 levels of expended slots"), std::string::npos);
    EXPECT_NE(d.text("dialog", "body").find("Level 3 · 2 spent"), std::string::npos);
    recover(*app, {{"level1", "0"}, {"level2", "0"}, {"level3", "1"}});
    EXPECT_EQ(used(*app, "core:slot:3"), 1);
    EXPECT_EQ(used(*app, "core:wizard:recovery"), 1);
    EXPECT_EQ(app->store.S.at("log").at(0).at("text"), "Recovered 3 levels of spell slots.");
    Fx spent{app->handle(click("core-special", {{"id", "recovery"}}))};
    EXPECT_EQ(spent.text("notice"), "This recovery feature is already spent.");
  }
  {
    FakePlatform p;
    auto app = wizard(p);
    recover(*app, {{"level1", "1"}, {"level2", "1"}, {"level3", "0"}});
    EXPECT_EQ(used(*app, "core:slot:1"), 3);
    EXPECT_EQ(used(*app, "core:slot:2"), 2);
  }
  struct Bad {
    std::map<std::string, std::string> form;
  } bad[] = {{{{"level1", "2"}, {"level2", "1"}}},  // 4 levels
             {{{"level1", "0"}}},                    // nothing
             {{{"level1", "1.5"}}},
             {{{"level1", "-1"}, {"level2", "2"}}},
             {{{"level1", "5"}}}};  // more than spent
  for (auto& b : bad) {
    FakePlatform p;
    auto app = wizard(p);
    Value before = app->store.S;
    Fx fx = recover(*app, b.form);
    EXPECT_EQ(fx.text("notice"), "Choose valid spent slots within your recovery allowance.");
    EXPECT_EQ(app->store.S, before);
  }
}

// Adding appends {id, prepared: true} and logs. The undo stack size shows that a repeated or
// unknown id records nothing. core-prepare turns prepared off, and delete empties the selection
// and logs that undo can restore it.
TEST(Selection, AddPrepareRemove) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 3);
  app.handle(click("core-spell-add", {{"id", "magic-missile"}}));
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Magic Missile added. Check class preparation and level limits.");
  EXPECT_EQ(*app.store.get("rules.spellSelection"), (Value{Object{{"id", "magic-missile"}, {"prepared", true}}}));
  size_t undo = app.store.undo.size();
  app.handle(click("core-spell-add", {{"id", "magic-missile"}}));
  app.handle(click("core-spell-add", {{"id", "no-such-spell"}}));
  EXPECT_EQ(app.store.undo.size(), undo) << "a repeated or unknown id changes nothing";
  app.handle(click("core-prepare", {{"id", "magic-missile"}}));
  EXPECT_EQ(app.store.get("rules.spellSelection.0.prepared")->as_bool(), false);
  app.handle(click("core-spell-delete", {{"id", "magic-missile"}}));
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Spell removed. Undo can restore it.");
  EXPECT_TRUE(app.store.get("rules.spellSelection")->as_array().empty());

  // Inside a further class's scope the selection is that row's own.
  app.store.S.as_object()["multiclass"] = Array{classRow("row-cleric", "cleric", 1)};
  app.store.S.as_object()["primaryLevel"] = 3;
  Event add = click("core-spell-add", {{"id", "bless"}});
  // With mc naming a row, the add goes into that row's selection and the primary's stays empty.
  add.mc = "row-cleric";
  app.handle(add);
  EXPECT_EQ(app.store.get("multiclass.0.rules.spellSelection.0.id")->as_string(), "bless");
  EXPECT_TRUE(app.store.get("rules.spellSelection")->as_array().empty());
}

// Three stored custom spells. Id "a<b>" becomes "custom:ab". The level-0 spell counts as prepared
// even though prepared is stored as false. Level "x" reads as 0, and both "x" and max -3 are
// quoted in the problem text. The unknown selected id gives the one known entry, which carries its
// own problem.
TEST(CustomSpells, EntriesAndStoredFaults) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  app.store.S.as_object()["spells"] = Array{
      Object{{"id", "a<b>"}, {"name", "<Zap>"}, {"level", 0}, {"prepared", false}, {"max", 0}, {"recovery", "long"}},
      Object{{"id", "c1"}, {"name", "Odd"}, {"level", "x"}, {"max", -3}, {"recovery", "long"}},
      Object{{"id", "c2"}, {"name", "Later"}, {"level", 2}, {"prepared", false}, {"max", 2}, {"recovery", "long"}}};
  choose(app, {{"no-such-spell", true}});
  Ctx c(app.store.S, datasets());
  auto custom = customSpellEntries(c);
  ASSERT_EQ(custom.size(), 3u);
  EXPECT_EQ(custom[0].id, "custom:ab");
  EXPECT_TRUE(custom[0].prepared) << "a cantrip is always prepared";
  EXPECT_EQ(custom[0].source, "Custom spell");
  EXPECT_EQ(custom[1].level, 0);
  EXPECT_NE(custom[1].problem.find("\"x\""), std::string::npos);
  EXPECT_NE(custom[1].problem.find("\"-3\""), std::string::npos);
  EXPECT_FALSE(custom[2].prepared);
  auto known = knownCoreSpells(c);
  ASSERT_EQ(known.size(), 1u);
  EXPECT_EQ(known[0].problem, "This spell is not in the installed spell list.");

  // The pages draw every faulty entry with its problem and escape what the player typed.
  for (auto tab : {"magic", "classplay"}) {
    app.tab = tab;
    // The "all" filter is set before switching tab, so the magic page also draws the unprepared
    // entries and their problems.
    app.handle(click("gh-spell-filter", {{"key", "all"}}));
    Fx fx{app.handle(click("tab", {{"tab", tab}}))};
    std::string main = fx.text("render", "main");
    ASSERT_FALSE(main.empty()) << tab;
    // The name the player typed must never appear raw on either tab; on the magic tab it must
    // appear escaped.
    EXPECT_EQ(main.find("<Zap>"), std::string::npos) << tab;
    if (std::string(tab) == "magic") {
      EXPECT_NE(main.find("&lt;Zap&gt;"), std::string::npos);
      EXPECT_NE(main.find("not a whole number from 0 to 9"), std::string::npos);
      EXPECT_NE(main.find("This spell is not in the installed spell list."), std::string::npos);
    }
  }
  // The class panel draws the faulty selection too.
  std::string panel = classSpellsPanel(app, c, c.primary());
  EXPECT_NE(panel.find("This spell is not in the installed spell list."), std::string::npos);
}

// Ember Veil is level 2 with concentration and one use of its own, and a wizard 5 has slots up to
// level 3. So four methods are offered: two slot levels, its own uses and a cast with no slot.
// Quiet Rite is an unprepared ritual, so no slots are offered for it.
TEST(CustomSpells, CastDialogAndConfirm) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  app.store.S.as_object()["concentration"] = "Bless";
  app.store.S.as_object()["spells"] = Array{
      Object{{"id", "k1"}, {"name", "Ember Veil"}, {"level", 2}, {"time", "Bonus Action"}, {"concentration", true}, {"ritual", false},
             {"max", 1}, {"recovery", "long"}},
      Object{{"id", "k2"}, {"name", "Quiet Rite"}, {"level", 1}, {"time", "1 minute"}, {"ritual", true}, {"prepared", false},
             {"max", 0}, {"recovery", "long"}}};
  {
    // Slots of the spell's level and above, its own use, and a cast without a slot.
    Ctx c(app.store.S, datasets());
    // Custom spells are found by their index as a string, so "0" is the first stored spell.
    auto e = customSpellAt(c, "0");
    ASSERT_TRUE(e);
    std::vector<std::string> labels;
    for (auto& m : customCastMethods(c, *e)) labels.push_back(m.label);
    EXPECT_EQ(labels, (std::vector<std::string>{"Level 2 slot", "Level 3 slot", "Its own uses · 1 left",
                                                "No slot · an item, a boon or the DM provides it"}));
  }
  Fx d{app.handle(click("gh-custom-cast", {{"i", "0"}}))};
  EXPECT_EQ(d.text("dialog", "title"), "Cast Ember Veil");
  std::string body = d.text("dialog", "body");
  EXPECT_NE(body.find("This replaces concentration on Bless."), std::string::npos);
  EXPECT_NE(body.find("Its own uses · 1 left"), std::string::npos);

  Event confirm = click("gh-custom-cast-confirm", {{"i", "0"}});
  confirm.inDialog = true;
  confirm.form = {{"method", "own"}};
  // Casting with "own" spends customspell:<id>. The Bonus Action time marks the turn's bonus, and
  // concentration moves from Bless with source "custom:<id>". The second confirm is refused
  // because max is 1.
  app.handle(confirm);
  EXPECT_EQ(used(app, "customspell:k1"), 1);
  EXPECT_EQ(app.store.get("rules.turn.bonus")->as_bool(), true);
  EXPECT_EQ(app.store.S.at("concentration"), "Ember Veil");
  EXPECT_EQ(app.store.S.at("concentrationSource"), "custom:k1");
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Cast Ember Veil · its own uses. Resolve spell effects.");
  Fx again{app.handle(confirm)};
  EXPECT_EQ(again.text("notice"), "No uses remaining.");

  Fx rite{app.handle(click("gh-custom-cast", {{"i", "1"}}))};
  EXPECT_NE(rite.text("dialog", "body").find("Not prepared, so spell slots are not offered."), std::string::npos);
  confirm = click("gh-custom-cast-confirm", {{"i", "1"}});
  confirm.inDialog = true;
  confirm.form = {{"method", "ritual"}};
  app.handle(confirm);
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Cast Quiet Rite · ritual. Resolve spell effects.");
  // The ritual is logged, but rules.turn.action stays false.
  EXPECT_EQ(app.store.get("rules.turn.action")->as_bool(), false) << "a ritual takes no action of the turn";

  app.handle(click("gh-spell-prepare", {{"i", "1"}}));
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Quiet Rite prepared.");
  // Preparing removes the "prepared" key from the record rather than storing true; a second click
  // unprepares it again.
  EXPECT_FALSE(app.store.get("spells.1")->as_object().contains("prepared"));
  app.handle(click("gh-spell-prepare", {{"i", "1"}}));
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Quiet Rite is no longer prepared. It stays in your spellbook.");

  // The older card: Cast spends an own use, Ritual spends nothing.
  app.handle(click("custom-cast", {{"i", "1"}, {"ritual", "true"}}));
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Ritual: Quiet Rite");
  Fx noUse{app.handle(click("custom-cast", {{"i", "0"}}))};
  EXPECT_EQ(noUse.text("notice"), "No uses remaining.");
}

// Saving an empty editor is refused with a notice. A max of 400 is stored as 100. Effect uses are
// spent one at a time through a single counter, "effect:<id>", whether the click names the effect
// by index or by id.
TEST(CustomSpells, EditorAndEffectUse) {
  FakePlatform p;
  App app(p);
  Fx d{app.handle(click("add-spell"))};
  EXPECT_EQ(d.text("dialog", "title"), "Add spell");
  EXPECT_NE(d.text("dialog", "body").find("Uses of its own, without a slot (0 = none)"), std::string::npos);
  Fx none{app.handle(click("editor-save"))};
  EXPECT_EQ(none.text("notice"), "Enter a name or title.");
  Event name = typed("input", "", "Frost Lace");
  name.data = {{"edit", "name"}};
  app.handle(name);
  // The fourth argument gives the input type "number", so the value goes in as a number and is
  // then limited on save.
  Event max = typed("input", "", "400", "number");
  max.data = {{"edit", "max"}};
  app.handle(max);
  app.handle(click("editor-save"));
  EXPECT_EQ(app.store.get("spells.0.name")->as_string(), "Frost Lace");
  EXPECT_EQ(num(app.store.get("spells.0.max")), 100);

  // A custom feature's own uses are spent one at a time.
  app.store.S.as_object()["effects"] = Array{Object{{"id", "fx1"}, {"name", "Lucky Coin"}, {"max", 2}, {"recovery", "long"}}};
  app.handle(click("effect-use", {{"i", "0"}}));
  app.handle(click("effect-use", {{"id", "fx1"}}));
  EXPECT_EQ(used(app, "effect:fx1"), 2);
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Lucky Coin · one use spent.");
  Fx out{app.handle(click("effect-use", {{"i", "0"}}))};
  EXPECT_EQ(out.text("notice"), "No uses remaining.");
}

// By default the page shows ready spells: the two prepared spells and the cantrip, 3 in all, while
// the unprepared Fireball is hidden. The summary counts 2 of 9 prepared, leaving the cantrip out,
// and 1 of 4 cantrips. A spell is chosen by the key "<id>|<source>", and only the chosen spell is
// drawn in full.
TEST(Spellbook, FiltersGroupsAndSelection) {
  FakePlatform p;
  App app(p);
  setClass(app, "wizard", 5);
  choose(app, {{"magic-missile", true}, {"fireball", false}, {"fire-bolt", true}, {"detect-magic", true}});
  app.tab = "magic";
  Fx first{app.handle(click("tab", {{"tab", "magic"}}))};
  std::string main = first.text("render", "main");
  EXPECT_NE(main.find("3 shown"), std::string::npos) << "Ready: the prepared spells and the cantrip";
  EXPECT_NE(main.find("Wizard: 2 of 9 prepared · 1 of 4 cantrips"), std::string::npos);
  EXPECT_NE(main.find("Level 1 · 4 of 4 available"), std::string::npos);
  EXPECT_EQ(main.find(">Fireball<"), std::string::npos);

  Fx sel{app.handle(click("gh-spell", {{"key", "magic-missile|Wizard"}}))};
  main = sel.text("render", "main");
  EXPECT_NE(main.find("data-key=\"magic-missile|Wizard\" aria-pressed=\"true\""), std::string::npos);
  EXPECT_NE(main.find("<h3>Magic Missile</h3>"), std::string::npos);
  EXPECT_EQ(main.find("<h3>Fire Bolt</h3>"), std::string::npos) << "only the chosen spell is drawn in full";
  // The "unprepared" filter shows only Fireball, labelled as not prepared and as in the spellbook.
  Fx filt{app.handle(click("gh-spell-filter", {{"key", "unprepared"}}))};
  main = filt.text("render", "main");
  EXPECT_NE(main.find("1 shown"), std::string::npos);
  EXPECT_NE(main.find("Wizard · not prepared"), std::string::npos);
  EXPECT_NE(main.find("In the spellbook, not prepared"), std::string::npos);

  app.handle(click("gh-spell-filter", {{"key", "all"}}));
  // Folding level 1 sets aria-expanded to false, yet Magic Missile, which is chosen, is still
  // drawn in full. The chosen key also survives a fold after the choice changes to Fireball.
  Fx fold{app.handle(click("gh-spell-level", {{"level", "1"}}))};
  main = fold.text("render", "main");
  EXPECT_NE(main.find("aria-expanded=\"false\""), std::string::npos);
  // The chosen spell stays chosen across the redraw, even folded away.
  EXPECT_NE(main.find("<h3>Magic Missile</h3>"), std::string::npos);
  app.handle(click("gh-spell", {{"key", "fireball|Wizard"}}));
  Fx again{app.handle(click("gh-spell-level", {{"level", "1"}}))};
  EXPECT_NE(again.text("render", "main").find("data-key=\"fireball|Wizard\" aria-pressed=\"true\""), std::string::npos);

  // A crystal spends like a pip.
  app.handle(click("v6-pip", {{"key", "core:slot:1"}, {"max", "4"}, {"delta", "1"}}));
  EXPECT_EQ(used(app, "core:slot:1"), 1);
}

// A Fighter 2 has no spells and no slots, so the magic tab draws the empty message.
TEST(Spellbook, EmptyWithoutSpellsOrSlots) {
  FakePlatform p;
  App app(p);
  setClass(app, "fighter", 2);
  app.tab = "magic";
  Fx fx{app.handle(click("tab", {{"tab", "magic"}}))};
  EXPECT_NE(fx.text("render", "main").find("No spells yet"), std::string::npos);
}
