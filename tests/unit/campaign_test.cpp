// The campaign's subclasses, feats, backgrounds and species as a player at the table meets them:
// the subclass choices, when Bladesong holds, True Strike's ability and dice, the Divine Favor
// switch, the summaries entered at start-up and what a personal subclass switches off.
#include <gtest/gtest.h>

#include <algorithm>

#include "characters.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/ui/reader.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/registry.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// The closing note every built-in feat summary, Protection and Aasimar must end with; the checks
// use ends_with, so the leading space is part of the match.
const char* kBookNote = " Summary written for this tool from the 2024 Player’s Handbook, from memory: check the book.";

// Walks the CORE2024 origins in order and returns the first entry whose name matches and, when
// category is non-empty, whose category matches too; an empty category accepts any. Gives nullptr
// when nothing matches, which is why callers ASSERT_TRUE before dereferencing.
const Value* origin(std::string_view name, std::string_view category = "") {
  for (const auto& o : datasets().CORE2024.at("origins").as_array())
    if (str(member(o, "name")) == name && (category.empty() || str(member(o, "category")) == category)) return &o;
  return nullptr;
}

// Counts by name alone across every category, so a name filed under two categories counts twice;
// the feat check below expects exactly one.
int originCount(std::string_view name) {
  int n = 0;
  for (const auto& o : datasets().CORE2024.at("origins").as_array()) n += str(member(o, "name")) == name;
  return n;
}

// True when any registry row carries exactly this id; an empty registry gives false.
bool hasRow(const Registry& reg, std::string_view id) {
  return std::any_of(reg.rows().begin(), reg.rows().end(), [&](auto& r) { return r.id == id; });
}

}  // namespace

TEST(Campaign, ModulesJoinTheSubclassTable) {
  const Object& mods = datasets().SUBMODULES;
  // Submodules are keyed "class:Subclass", the same key form used for every lookup in this test.
  const Value& blade = mods.at("wizard:Bladesinger");
  EXPECT_EQ(blade.at("edition"), "2024 · Heroes of Faerûn");
  std::vector<int> levels;
  // Levels come back through num and are cast to int; the expected list has two features at level
  // 3.
  for (const auto& f : blade.at("features").as_array()) levels.push_back(static_cast<int>(num(f.at("level"))));
  EXPECT_EQ(levels, (std::vector<int>{3, 3, 6, 10, 14}));
  EXPECT_FALSE(member(blade, "campaign"));

  // The legacy oath links every feature to one outside page and has no rules page.
  const auto& sea = mods.at("paladin:Oath of the Open Sea [5e]").at("features").as_array();
  // ASSERT rather than EXPECT, so the loop never reads sea[0] from an empty array.
  ASSERT_EQ(sea.size(), 5u);
  for (const auto& f : sea) {
    EXPECT_TRUE(text(member(f, "url")).starts_with("https://")) << text(f.at("name"));
    // Each feature's link must equal the first one's, so all five share a single outside page.
    EXPECT_EQ(text(member(f, "url")), text(sea[0].at("url")));
    EXPECT_FALSE(member(f, "page"));
  }
  const auto& breaker = mods.at("paladin:Oathbreaker");
  EXPECT_EQ(breaker.at("edition"),
            "2025 · Unearthed Arcana: Updated Subclasses · playtest material, summary, check the article");
  EXPECT_EQ(breaker.at("features").as_array().size(), 6u);
  // All six Oathbreaker features must carry the identical playtest note, word for word.
  for (const auto& f : breaker.at("features").as_array())
    EXPECT_EQ(f.at("note"), "Playtest material: Unearthed Arcana 2025, Updated Subclasses. Summary written for this "
                            "tool; check the article, and expect it to change.");
  EXPECT_EQ(mods.at("artificer:Armorer").at("features").as_array().size(), 7u);
  EXPECT_EQ(mods.at("rogue:Soulknife").at("edition"), "2024 · Player’s Handbook · summary, check the book");

  // Exactly these features are Channel Divinity options.
  std::vector<std::string> channel;
  // Only the first 110 characters of each feature's text are searched, so a later mention of
  // Channel Divinity in a long text does not count; a new feature naming it early changes the
  // expected list below.
  for (const auto& kv : mods)
    for (const auto& f : kv.value().at("features").as_array())
      if (text(f.at("text")).substr(0, 110).find("Channel Divinity") != std::string::npos) channel.push_back(text(f.at("name")));
  // Sorted so the comparison does not depend on the order in which the submodules are iterated.
  std::sort(channel.begin(), channel.end());
  EXPECT_EQ(channel, (std::vector<std::string>{"Conjure Undead", "Dreadful Aspect", "Fury of the Tides", "Inspiring Smite",
                                               "Marine Layer", "Nature’s Wrath", "Peerless Athlete", "Vow of Enmity"}));
}

TEST(Campaign, SubclassChoiceLists) {
  auto labels = [](std::string_view key) {
    std::vector<std::string> out;
    // Each option is joined as "value=label", so the placeholder with an empty value shows as
    // "=Choose…".
    for (auto& [v, l] : subclassChoiceOptions(key, "")) out.push_back(v + "=" + l);
    return out;
  };
  // The catalogue (free-rules subclass, Bladesinger), then the class list by bare name.
  EXPECT_EQ(labels("wizard"), (std::vector<std::string>{"=Choose…", "Evoker=Evoker", "Bladesinger=Bladesinger",
                                                        "Abjurer=Abjurer", "Diviner=Diviner", "Illusionist=Illusionist",
                                                        "custom=Custom subclass"}));
  auto paladin = labels("paladin");
  // Counting rather than finding catches the same subclass being listed twice.
  EXPECT_EQ(std::count(paladin.begin(), paladin.end(), "Oathbreaker=Oathbreaker"), 1);
  EXPECT_EQ(paladin[2], "Oath of the Open Sea [5e]=Oath of the Open Sea [5e]");
  // Cartographer's label says it has no rules, which agrees with subclassHasRules returning false
  // for it below.
  EXPECT_EQ(labels("artificer"),
            (std::vector<std::string>{"=Choose…", "Alchemist=Alchemist", "Armorer=Armorer", "Artillerist=Artillerist",
                                      "Battle Smith=Battle Smith", "Cartographer=Cartographer · name only, no rules in the tool",
                                      "custom=Custom subclass"}));
  EXPECT_TRUE(subclassHasRules("rogue", "Assassin"));
  EXPECT_FALSE(subclassHasRules("artificer", "Cartographer"));
}

TEST(Campaign, WhenBladesongHolds) {
  // Builds a Bladesinger wizard of the given level with the bladesong switch on; the dotted paths
  // in more are put afterwards, so they can override the subclass switch.
  auto blade = [](int level, std::initializer_list<std::pair<std::string_view, Value>> more = {}) {
    Value r = character("wizard", level, {{"subclass", "Bladesinger"}, {"rules.active.bladesong", true}}, 16);
    for (auto& [path, v] : more) put(r, path, v);
    return r;
  };
  struct Case {
    const char* label;
    Value record;
    const char* reason;
  } cases[] = {
      {"Wizard 2", blade(2), "Requires Bladesinger (Wizard 3)"},
      {"automation off", blade(3, {{"rules.automatic", false}}), "Requires Bladesinger (Wizard 3)"},
      {"manual class", blade(3, {{"rules.manualClass", true}}), "Requires Bladesinger (Wizard 3)"},
      {"not switched on", blade(3, {{"rules.active.bladesong", false}}), "Bladesong is not active"},
      {"Mage Armour", blade(3, {{"acMode", "mage"}}), ""},
      {"light armour", blade(3, {{"acMode", "light"}}), "Bladesong cannot be used while wearing armour"},
      {"stunned in armour", blade(3, {{"acMode", "medium"}, {"conditions", "stunned"}}),
       "Bladesong cannot be used while wearing armour"},
      {"stunned", blade(3, {{"conditions", "stunned"}}), "Bladesong ends while Incapacitated"},
  };
  for (auto& k : cases) {
    Ctx c(k.record, datasets());
    EXPECT_EQ(bladesongReason(c), k.reason) << k.label;
    // bladesongOn must be true exactly when the reason is empty, keeping the two functions in step
    // for every case.
    EXPECT_EQ(bladesongOn(c), std::string(k.reason).empty()) << k.label;
  }

  // Donning light armour suspends the effects; taking it off brings them back, the switch and the
  // spent use untouched.
  Value song = blade(3, {{"acMode", "mage"}, {"used", Object{{"core:wizard:bladesong", 1}}}});
  Value off = blade(3, {{"acMode", "mage"}, {"rules.active.bladesong", false}});
  Value armoured = blade(3, {{"acMode", "light"}, {"acBase", 11}, {"used", Object{{"core:wizard:bladesong", 1}}}});
  Value armouredOff = blade(3, {{"acMode", "light"}, {"acBase", 11}, {"rules.active.bladesong", false}});
  EXPECT_EQ(derive(song).stat("ac"), derive(off).stat("ac") + 3);
  EXPECT_EQ(derive(song).stat("speed"), derive(off).stat("speed") + 10);
  EXPECT_EQ(derive(armoured).stat("ac"), derive(armouredOff).stat("ac"));
  Ctx inArmour(armoured, datasets());
  // The switch itself still reads as on in armour, which is what lets the effects return when the
  // armour comes off without switching again.
  EXPECT_TRUE(inArmour.ruleActive(inArmour.primary(), "bladesong"));
}

TEST(Campaign, TrueStrikeAbilityAndDice) {
  // A level-4 character with an empty initiate ability: the case expects "int" and 0 dice.
  Value initiate = character("fighter", 4, {{"rules.feats", Array{"Magic Initiate"}},
                                            {"combat.initiate.cantrips", Array{"True Strike"}},
                                            {"combat.initiate.ability", ""}});
  // True Strike known both from the cleric's own list and from Magic Initiate set to cha; the case
  // expects wis, so the class row wins.
  Value both = character("cleric", 5, {{"rules.spellSelection", Array{"true-strike"}},
                                       {"rules.feats", Array{"Magic Initiate"}},
                                       {"combat.initiate.cantrips", Array{"True Strike"}},
                                       {"combat.initiate.ability", "cha"}});
  // Fighter 4 with one wizard level: the total of 5 gives 1 die, so the dice follow character
  // level, not wizard level.
  Value mixed = character("fighter", 5, {{"primaryLevel", 4}, {"multiclass", Array{row("w", "wizard", 1)}}});
  // The spell goes on the multiclass wizard row, not the top-level record, so only that row knows
  // True Strike and its ability, int, is used.
  put(mixed.as_object()["multiclass"].as_array()[0], "rules.spellSelection", Array{"true-strike"});
  struct Case {
    const char* label;
    Value record;
    const char* ability;
    int dice;
  } cases[] = {
      {"not known", character("wizard", 4), "", 0},
      {"Magic Initiate, no ability", initiate, "int", 0},
      {"class row before Magic Initiate", both, "wis", 1},
      {"Fighter 4 / Wizard 1", mixed, "int", 1},
      {"level 11", character("wizard", 11, {{"rules.spellSelection", Array{"true-strike"}}}), "int", 2},
      {"level 16", character("wizard", 16, {{"rules.spellSelection", Array{"true-strike"}}}), "int", 2},
      {"level 17", character("sorcerer", 17, {{"rules.spellSelection", Array{"true-strike"}}}), "cha", 3},
  };
  for (auto& k : cases) {
    Ctx c(k.record, datasets());
    EXPECT_EQ(trueStrikeAbility(c), k.ability) << k.label;
    EXPECT_EQ(trueStrikeDice(c), k.dice) << k.label;
    // hmCantripDice must give the same count as trueStrikeDice in every case.
    EXPECT_EQ(hmCantripDice(c), k.dice) << k.label;
  }
  // Reasons come in order: not known at all, then known but not chosen for this attack, then empty
  // once combat.riders.trueStrike is set.
  EXPECT_EQ(trueStrikeReason(Ctx(cases[0].record, datasets())), "True Strike is not known");
  EXPECT_EQ(trueStrikeReason(Ctx(initiate, datasets())), "True Strike is not selected for this attack");
  put(initiate, "combat.riders.trueStrike", true);
  EXPECT_EQ(trueStrikeReason(Ctx(initiate, datasets())), "");
}

TEST(Campaign, DivineFavorIsOffered) {
  struct Case {
    const char* label;
    Value record;
    bool offered;
  } cases[] = {
      {"Cleric without the spell", character("cleric", 5), false},
      {"Cleric with the benefit on", character("cleric", 5, {{"combat.buffs.divineFavor", true}}), true},
      {"Paladin 1", character("paladin", 1), true},
      {"Paladin 1 without automation", character("paladin", 1, {{"rules.automatic", false}}), true},
      {"Wizard who chose it", character("wizard", 3, {{"rules.spellSelection", Array{"divine-favor"}}}), true},
  };
  for (auto& k : cases) EXPECT_EQ(canDivineFavor(Ctx(k.record, datasets())), k.offered) << k.label;
}

TEST(Campaign, SummariesFillAndAppendOrigins) {
  // Every feat summary is there once, with its closing note; Boon of Speed moved to the boons.
  for (const auto& f : datasets().CAMPAIGN.at("feats").as_array()) {
    std::string name = text(f.at("name"));
    // Each campaign feat must appear exactly once among the origins, so a summary is never added a
    // second time.
    EXPECT_EQ(originCount(name), 1) << name;
    const Value* o = origin(name);
    ASSERT_TRUE(o) << name;
    EXPECT_FALSE(truthy(member(*o, "sourceNeeded"))) << name;
    EXPECT_TRUE(text(member(*o, "text")).ends_with(kBookNote)) << name;
  }
  // Boon of Speed must be found only under Epic Boon Feats, not under General Feats.
  EXPECT_TRUE(origin("Boon of Speed", "Epic Boon Feats"));
  EXPECT_FALSE(origin("Boon of Speed", "General Feats"));
  EXPECT_TRUE(origin("Boon of Fortitude", "Epic Boon Feats"));
  EXPECT_TRUE(origin("Sharpshooter", "General Feats"));
  const Value* protection = origin("Protection");
  ASSERT_TRUE(protection);
  EXPECT_EQ(protection->at("category"), "Fighting Style Feats");
  EXPECT_TRUE(text(protection->at("text")).ends_with(kBookNote));

  // Backgrounds: the origin text is built from the row, and the background table agrees with it.
  for (const auto& b : datasets().CAMPAIGN.at("backgrounds").as_array()) {
    std::string name = text(b.at("name"));
    // The background table entry must agree with the campaign row: the same feat, the three
    // ability scores and the two skills, in order.
    const BackgroundData* row = background(name);
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->feat, text(b.at("feat"))) << name;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row->scores[i], text(b.at("scores").at(i))) << name;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(row->skills[i], text(b.at("skills").at(i))) << name;
    ASSERT_TRUE(origin(name, "Character Backgrounds")) << name;
  }
  const Value* farmer = origin("Farmer", "Character Backgrounds");
  // Shows how the origin text is assembled from the row: the three scores joined by commas, the
  // two skills joined by "and", the feat, a fixed sentence about tools and equipment, then the
  // closing note.
  EXPECT_EQ(text(farmer->at("text")),
            std::string("Ability scores: Strength, Constitution, Wisdom. Skill proficiencies: Animal Handling and Nature. "
                        "Origin feat: Tough. Tool proficiency and starting equipment are in the book.") + kBookNote);
  EXPECT_EQ(num(farmer->at("page")), 0);

  const Value* aasimar = origin("Aasimar");
  ASSERT_TRUE(aasimar);
  EXPECT_TRUE(text(aasimar->at("text")).ends_with(kBookNote));
  const Value* reborn = origin("Reborn", "Character Species");
  ASSERT_TRUE(reborn);
  // Reborn ends with its own note, not kBookNote.
  EXPECT_TRUE(text(reborn->at("text")).ends_with(" Summary written for this tool from memory, not the book text: check the book."));
}

TEST(Campaign, ArtificerSpellList) {
  for (auto name : {"Cure Wounds", "Enlarge/Reduce", "Arcane Hand", "Thorn Whip", "True Strike"}) {
    const Value* s = spellByName(name);
    ASSERT_TRUE(s) << name;
    const auto& cl = s->at("classes").as_array();
    // Counting whole Values means each listed spell names artificer exactly once, and Fireball not
    // at all.
    EXPECT_EQ(std::count(cl.begin(), cl.end(), Value("artificer")), 1) << name;
  }
  const Value* fireball = spellByName("Fireball");
  ASSERT_TRUE(fireball);
  const auto& cl = fireball->at("classes").as_array();
  EXPECT_EQ(std::count(cl.begin(), cl.end(), Value("artificer")), 0);
}

TEST(Campaign, PersonalSubclassSwitchesOffTheBuiltInGloomStalker) {
  // The plain record uses the built-in Gloom Stalker; the personal copy adds a library definition
  // with the same class and name, no features, assigned to the primary class through its id.
  Value plain = character("ranger", 3, {{"subclass", "Gloom Stalker"}}, 14);
  Value personal = plain;
  put(personal, "subclassLibrary",
      Object{{"version", 1},
             {"definitions", Array{Object{{"id", "shade"}, {"classKey", "ranger"}, {"name", "Gloom Stalker"}, {"features", Array{}}}}},
             {"templates", Array{}},
             {"assignments", Object{{"primary", "shade"}}}});
  Value manual = plain;
  put(manual, "rules.automatic", false);

  // Five flags in a fixed order: the initiative row, the Dreadful Strike rider row, the Dread
  // Ambusher feature row, the Dreadful Strike pool, and Disguise Self among the known spells.
  auto look = [](const Value& record) {
    Ctx c(record, datasets());
    Registry reg(c, true);
    bool pool = false, spell = false;
    for (auto& p : corePools(c)) pool = pool || p.name == "Dreadful Strike";
    for (auto& e : knownCoreSpells(c)) spell = spell || e.name == "Disguise Self";
    return std::vector<bool>{hasRow(reg, "sub:gloom:init"), hasRow(reg, "rider:dreadful"),
                             hasRow(reg, "sub:ranger:Gloom Stalker:Dread Ambusher"), pool, spell};
  };
  EXPECT_EQ(look(plain), (std::vector<bool>{true, true, true, true, true}));
  // The personal subclass switches off every built-in piece except Disguise Self, which stays
  // known.
  EXPECT_EQ(look(personal), (std::vector<bool>{false, false, false, false, true}));
  // The plain record's initiative is 2 higher, so the built-in initiative bonus goes away with the
  // personal subclass.
  EXPECT_EQ(derive(plain).stat("initiative"), derive(personal).stat("initiative") + 2);
  // Automation off: no built-in rows either.
  std::vector<bool> m = look(manual);
  // Only the three registry rows are checked with automation off; the pool and spell flags are
  // left unchecked.
  EXPECT_EQ(std::vector<bool>(m.begin(), m.begin() + 3), (std::vector<bool>{false, false, false}));
}

TEST(Campaign, ModuleFeatureCards) {
  const auto& mods = datasets().SUBMODULES;
  std::string sea = coreFeatureCard(mods.at("paladin:Oath of the Open Sea [5e]").at("features").at(0), "paladin",
                                    "Oath of the Open Sea [5e]", false);
  // The Open Sea card links out to its page in a new tab and carries no data-page attribute.
  EXPECT_NE(sea.find(">Source reference</a>"), std::string::npos);
  EXPECT_NE(sea.find("target=\"_blank\" rel=\"noopener noreferrer\""), std::string::npos);
  EXPECT_EQ(sea.find("data-page"), std::string::npos);
  std::string breaker = coreFeatureCard(mods.at("paladin:Oathbreaker").at("features").at(0), "paladin", "Oathbreaker", false);
  EXPECT_NE(breaker.find("Playtest material: Unearthed Arcana 2025"), std::string::npos);
  std::string abjurer = coreFeatureCard(mods.at("wizard:Abjurer").at("features").at(0), "wizard", "Abjurer", false);
  // Abjurer gets the generic summary note on its card.
  EXPECT_NE(abjurer.find("Summary written for this tool. Check the exact wording in your book."), std::string::npos);
}
