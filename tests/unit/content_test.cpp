/*
 * Tests the embedded data files and the tables built from them. The checker must find no problems
 * in the supplied data. Each small text edit to one embedded file must give a problem that names
 * that file. The loaded tables, name lookup, the extra spell and item line parsers, and item
 * placement on pages must match fixed counts and published facts.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "sheet/content/check.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/ui/reader.hpp"

using namespace hm;

namespace {

// True when some problem belongs to exactly this file and its text contains `what` anywhere. A
// problem reported under a different file name does not count.
bool mentions(const DataReport& r, const std::string& file, const std::string& what) {
  for (const auto& p : r.problems)
    if (p.file == file && p.text().find(what) != std::string::npos) return true;
  return false;
}

// With `all` false only the first match is replaced. The search resumes after the inserted text,
// so a replacement that contains `from` is not rescanned and cannot loop. If `from` never occurs,
// the string comes back unchanged, which the caller uses to detect a stale fixture.
std::string replaceAll(std::string s, const std::string& from, const std::string& to, bool all) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
    if (!all) break;
  }
  return s;
}

}  // namespace

// Each problem becomes its own failure carrying its text, so an empty report is the only passing
// result.
TEST(Content, TheSuppliedDataPassesItsChecks) {
  DataReport r = checkData(DataFiles::embedded());
  for (const auto& p : r.problems) ADD_FAILURE() << p.text();
}

// Each case swaps `from` for `to` in one embedded file and expects a problem in that same file
// whose text contains `expect`.
TEST(Content, TheCheckerNamesTheFileAndRecordOfBrokenData) {
  struct Case { std::string file, from, to, expect; } cases[] = {
      {"core2024/weapons.jsonl", "\"Versatile (1d10)\",\"mastery\":\"Sap\"", "\"Versatile (1d10)\"", "(Longsword): missing key mastery"},
      {"core2024/weapons.jsonl", "\"key\":\"shortsword\"", "\"key\":\"longsword\"", "repeats the key longsword"},
      {"core2024/classes/fighter.jsonl", "Ability Score Improvement", "Feat", "row 4: must list \"Ability Score Improvement\""},
      {"core2024/classes/cleric.jsonl", "Channel Divinity", "Divine Channel", "Channel Divinity"},
      {"core2024/classes/warlock.jsonl", "Prerequisite: Level 5", "Prerequisite: a pact", "must say \"Level 5\""},
      {"core2024/origins.jsonl", "Ability Score Increase.", "Scores.", "must say \"Ability Score Increase.\""},
      {"core2024/spells-2.jsonl", "\"fireball\"", "\"fire-ball\"", "(Fireball): id must be fireball"},
      {"gunslinger/weapons.jsonl", "\"key\":\"mhp-musket\"", "\"key\":\"mhp-pistol\"", "repeats the key mhp-pistol"},
      {"source/vestiges.jsonl", "\"id\":\"gyx\"", "\"id\":\"gix\"", "32 vestige ids"},
      {"core2024/weapons.jsonl", "{\"key\":\"club\"", "{\"key\":\"club\",", "is not valid JSON"},
      {"extra/spells.txt", "|Evo|", "|Xyz|", "lines: bad spell data: "},
      {"reminders.jsonl", "\"Danger Sense\"", "\"Danger Sensing\"", "names no class feature"},
      {"reminders.jsonl", "\"Iron Mind\"", "\"Steel Mind\"", "names no feature of that module: Steel Mind"},
      // spell facts that must agree with each other
      {"core2024/spells-2.jsonl", "\"Concentration, up to 1 minute\", \"concentration\": true", "\"1 minute\", \"concentration\": true",
       "concentration must agree with the duration"},
      {"core2024/spells-1.jsonl", "\"time\": \"1 minute or Ritual\"", "\"time\": \"1 minute\"", "(Alarm): ritual must agree"},
      {"core2024/spells-1.jsonl", "\"range\": \"Self\"", "\"range\": \"Self (15-foot Cone)\"", "must be a distance, Self"},
      {"core2024/spells-1.jsonl", "\"classes\": [\"wizard\"]", "\"classes\": [\"wizzard\"]", "(Acid Arrow): unknown class wizzard"},
      {"core2024/spells-1.jsonl", "\"Level 2 Evocation (Wizard)", "\"Level 2 Evocation (Sorcerer, Wizard)",
       "(Acid Arrow): text must open with \"Level 2 Evocation (Wizard)\""},
      {"core2024/spells-1.jsonl", "\"page\": 108", "\"page\": 120", "(Animal Shapes): pages must follow the document's order"},
      {"extra/spells.txt", "Blade Ward|0|", "Fire Bolt|0|", "line 1 (Fire Bolt): repeats a spell name"},
      {"summary-spells.jsonl", "\"duration\":\"Concentration, up to 1 hour\"", "\"duration\":\"Concentration 1 hour\"",
       "(Summon Beast): duration \"Concentration 1 hour\" is not in the rules' form"},
      {"core2024/classes/paladin.jsonl", "\"level\":13,\"features\":\"—\"", "\"level\":13,\"features\":\"Subclass feature\"",
       "row 13: names a subclass feature"},
  };
  // A fresh embedded set per case keeps each edit isolated, so a broken record from one case
  // cannot cause or hide the problem expected in the next.
  for (const auto& c : cases) {
    DataFiles files = DataFiles::embedded();
    // The case's file must exist in the embedded set; the reference lets the edit land in the copy
    // that is checked.
    std::string& text = files.files.at(c.file);
    // Only the cleric case renames every occurrence, so "Channel Divinity" vanishes from the whole
    // file. Every other case changes the first occurrence only.
    std::string changed = replaceAll(text, c.from, c.to, c.file.find("cleric") != std::string::npos);
    // ASSERT returns from the whole test, so a fixture string that no longer appears stops the
    // remaining cases too.
    ASSERT_TRUE(changed != text) << c.file << ": fixture text not found: " << c.from;
    text = changed;
    DataReport r = checkData(files);
    // On failure the message shows the first problem found, cut to 300 characters, or says none
    // was found.
    EXPECT_TRUE(mentions(r, c.file, c.expect)) << c.file << " / " << c.expect << "\n"
                                               << (r.problems.empty() ? "no problems" : r.problems[0].text().substr(0, 300));
  }
}

// Reads the shared startup tables from datasets() rather than loading the files again.
TEST(Content, StartUpCompletesTheTables) {
  const Datasets& d = datasets();
  EXPECT_EQ(d.CORE2024.at("classes").as_object().size(), 14u);
  EXPECT_EQ(d.WEAPONS.size(), 71u);
  EXPECT_EQ(d.MASTERIES.size(), 71u);
  // The same 32 that the vestige id case in the checker test relies on.
  EXPECT_EQ(d.BYID.size(), 32u);
  EXPECT_TRUE(d.BYID.contains("ishtar"));
  EXPECT_FALSE(d.BYID.contains("nobody"));
  // Weapon entries are positional arrays; module weapons get " · MHP" appended to their name.
  const auto& pistol = d.WEAPONS.at("mhp-pistol").as_array();
  EXPECT_TRUE(text(pistol[0]).ends_with(" · MHP"));
  EXPECT_EQ(pistol[4], true);   // ranged
  EXPECT_EQ(pistol[5], false);  // not finesse
  const auto& gs = d.CORE2024.at("classes").at("gunslinger");
  EXPECT_EQ(gs.at("table").as_array().size(), 20u);
  EXPECT_EQ(gs.at("subclass"), "Big Game Hunter");
  EXPECT_EQ(d.SUBMODULES.size(), 33u);  // 14 Gunslinger, the Bladesinger, the legacy oath and 17 campaign modules
  EXPECT_EQ(d.SUBMODULES.at("gunslinger:Deadeye").at("edition"), "2024 · Mage Hand Press");
  size_t gunFeats = 0;
  // Adding the comparison result to a size_t counts one per origin whose category matches.
  for (const auto& o : d.CORE2024.at("origins").as_array()) gunFeats += text(member(o, "category")) == "Gunslinger Feats";
  EXPECT_EQ(gunFeats, 4u);
  const Value* ballistic = spellByName("ballistic smite");
  ASSERT_TRUE(ballistic);
  // The first block of this module spell is a heading block, the `h` form rendered as <h3>
  // elsewhere.
  EXPECT_TRUE(ballistic->at("blocks").at(0).as_object().contains("h"));
}

// The lookup ignores case, extra spaces and the apostrophe form. The straight apostrophe and
// double space in "hunter's  MARK" still find "Hunter’s Mark". The apostrophe becomes a hyphen in
// the id.
TEST(Content, SpellsAreFoundByNormalisedName) {
  const Value* s = spellByName("hunter's  MARK");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->at("name"), "Hunter’s Mark");
  EXPECT_EQ(s->at("id"), "hunter-s-mark");
  EXPECT_EQ(spellByName("no such spell"), nullptr);
}

// Fields are pipe separated: name, level with an optional r for ritual, school code, class
// letters, casting time, range, component letters, duration code, text, and source letter. Passing
// the loaded datasets lets the parser see spells that already exist.
TEST(Content, ExtraSpellLines) {
  Datasets d = loadDatasets(DataFiles::embedded());
  Array out = parseExtraSpells(
      "Zephyr Test|2r|Tra|RW|A|Self|VS|C1m|A gust carries you. ¶ It lasts.|X\n"
      "\n"
      "Small Trick|0|Ill|BSKW|B:when you move|30 feet|VSM|10m|You make a trick.|P\n"
      "Fireball|3|Evo|SW|A|150 feet|VSM|I|Copy.|P\n"
      "Long Ward|1|Abj|W|1h|Touch|VS|Until dispelled|A lasting ward.|T\n"
      "Quick Ward|1|Abj|W|R:when you are hit|Self|VS|1r|A ward.|T\n"
      "Day Ward|1|Abj|W|A|Self|V|24h|A ward.|T\n",
      d);
  ASSERT_EQ(out.size(), 5u);  // Fireball already exists: the earlier record wins
  const auto& z = out[0];
  // "2r" gives level 2 with ritual true; "C1m" gives the concentration duration below and sets
  // concentration. The name becomes the id "zephyr-test".
  EXPECT_EQ(z.at("level"), 2);
  EXPECT_EQ(z.at("ritual"), true);
  EXPECT_EQ(z.at("duration"), "Concentration, up to 1 minute");
  EXPECT_EQ(z.at("concentration"), true);
  EXPECT_EQ(z.at("id"), "zephyr-test");
  std::string t = text(z.at("text"));
  // "Tra" expands to Transmutation and "RW" to Ranger, Wizard. Casting time "A" on a ritual
  // becomes "Action or Ritual".
  EXPECT_TRUE(t.starts_with("Level 2 Transmutation (Ranger, Wizard) · Ritual\n\nCasting Time: Action or Ritual\n\n"));
  // The ¶ mark in the text field becomes a paragraph break.
  EXPECT_NE(t.find("A gust carries you.\n\nIt lasts."), std::string::npos);
  // Source X puts "(2014 rules)" into the text.
  EXPECT_NE(t.find("(2014 rules)"), std::string::npos);
  const auto& trick = out[1];
  EXPECT_TRUE(text(trick.at("text")).starts_with("Illusion Cantrip (Bard, Sorcerer, Warlock, Wizard)"));
  // A "B:" prefix yields Bonus Action followed by the condition after the colon; "VSM" becomes "V,
  // S, M" and "10m" becomes "10 minutes".
  EXPECT_EQ(trick.at("time"), "Bonus Action, when you move");
  EXPECT_EQ(trick.at("components"), "V, S, M");
  EXPECT_EQ(trick.at("duration"), "10 minutes");
  // A duration that is not a code passes through unchanged, while "1h" as a casting time becomes
  // "1 hour".
  EXPECT_EQ(out[2].at("duration"), "Until dispelled");
  EXPECT_EQ(out[2].at("time"), "1 hour");
  // "R:" yields Reaction; "1r" is one round and "24h" is 24 hours.
  EXPECT_EQ(out[3].at("time"), "Reaction, when you are hit");
  EXPECT_EQ(out[3].at("duration"), "1 round");
  EXPECT_EQ(out[4].at("duration"), "24 hours");

  // Nine fields instead of ten fail as a bad line. An unknown school, class letter or source
  // letter, or level 10, fail as bad data. Both messages end with the spell's name.
  for (auto [line, message] : std::vector<std::pair<std::string, std::string>>{
           {"Broken|1|Abj|W|A|Self|V|I|Text", "bad spell line: Broken"},
           {"Odd School|1|Xyz|W|A|Self|V|I|Text|P", "bad spell data: Odd School"},
           {"Odd Class|1|Abj|Q|A|Self|V|I|Text|P", "bad spell data: Odd Class"},
           {"Odd Source|1|Abj|W|A|Self|V|I|Text|Q", "bad spell data: Odd Source"},
           {"Odd Level|10|Abj|W|A|Self|V|I|Text|P", "bad spell data: Odd Level"}}) {
    // Returning without an exception is itself a failure; the DataError message must match
    // exactly.
    try {
      parseExtraSpells(line, d);
      ADD_FAILURE() << line;
    } catch (const DataError& e) {
      EXPECT_EQ(e.message, message);
    }
  }
}

TEST(Content, ExtraItemLines) {
  // Fields: name, category, type, rarity, attunement, weight, cost, text and source. The leading
  // blank line and space do not stop the ring from being read.
  Array items = parseExtraItems("\n Ring of Tests|Magic items|Ring|Rare|Y|||Guards you.|D\n"
                                "Staff of Tests|Magic items|Staff|Rare|by a Wizard|4|50 GP|Hits.|X\n"
                                "Rope Test|Adventuring gear|Gear||||1 GP|Ties.|P14\n");
  ASSERT_EQ(items.size(), 3u);
  // Attunement "Y" becomes true, other non-empty text is kept as a string, and an empty field
  // becomes false. An empty weight reads as 0.
  EXPECT_EQ(items[0].at("a"), true);
  EXPECT_EQ(num(items[0].at("w")), 0);
  EXPECT_EQ(items[1].at("a"), "by a Wizard");
  EXPECT_EQ(num(items[1].at("w")), 4);
  EXPECT_EQ(items[2].at("a"), false);
  EXPECT_EQ(items[2].at("r"), "");
  // With source P14 the item carries summary true.
  EXPECT_EQ(items[2].at("summary"), true);
}

// Built from two hand-written files instead of the embedded set, so the page holds only this item.
TEST(Content, ItemTextsArePlacedOnTheirPagesWithOffsets) {
  DataFiles files;
  files.files["core2024/pages-001.jsonl"] = "{\"page\":1,\"blocks\":[{\"h\":\"Magic Items\"},{\"p\":\"Rules.\"}]}\n";
  files.files["items/magic.jsonl"] =
      "{\"n\":\"Ring of Tests\",\"c\":\"Magic items\",\"t\":\"Ring\",\"cost\":\"\",\"w\":0,\"r\":\"Rare\",\"a\":true,\"page\":1,"
      "\"text\":\"It guards you.\\n\\nIt has +1 bonus to AC.\"}\n";
  // Loading appends each item's text to its page. The item's `p` array records where it landed:
  // p[0] is the page number, and p[1] to p[3] are the start and end offsets in the page text.
  Datasets d = loadDatasets(files);
  const auto& page = d.CORE2024.at("pages").at(0);
  std::string text = hm::text(page.at("text"));
  const auto& p = d.HM_ITEMS_SRD[0].at("p").as_array();
  // The length is end minus start, so the slice reproduces the item text exactly.
  EXPECT_EQ(text.substr(static_cast<size_t>(num(p[1])), static_cast<size_t>(num(p[3]) - num(p[1]))),
            "It guards you.\n\nIt has +1 bonus to AC.");
  // The item's own text member is dropped once it lives on the page.
  EXPECT_FALSE(d.HM_ITEMS_SRD[0].as_object().contains("text"));
  // The item adds a heading with its name and one paragraph per part split at the blank line.
  EXPECT_EQ(blocksHtml(page.at("blocks")),
            "<h3>Magic Items</h3><p>Rules.</p><h3>Ring of Tests</h3><p>It guards you.</p><p>It has +1 bonus to AC.</p>");
}

// Every spell the class, subclass, land, lineage and Artificer rules grant by name is in the catalogue.
TEST(Content, EverySpellGrantedByNameResolves) {
  const char* granted =
      // subclass spell tables
      "Aid, Bless, Cure Wounds, Lesser Restoration, Mass Healing Word, Revivify, Aura of Life, Death Ward, Greater Restoration, "
      "Mass Cure Wounds, Protection from Evil and Good, Shield of Faith, Zone of Truth, Beacon of Hope, Dispel Magic, "
      "Freedom of Movement, Guardian of Faith, Commune, Flame Strike, Alter Self, Chromatic Orb, Command, Dragon’s Breath, Fear, "
      "Fly, Arcane Eye, Charm Monster, Legend Lore, Summon Dragon, Burning Hands, Scorching Ray, Suggestion, Fireball, "
      "Stinking Cloud, Fire Shield, Wall of Fire, Geas, Insect Plague, Charm Person, Misty Step, Summon Fey, Dimension Door, "
      "Mislead, Disguise Self, Rope Trick, Greater Invisibility, Seeming, Ensnaring Strike, Speak with Animals, Moonbeam, "
      "Plant Growth, Protection from Energy, Ice Storm, Stoneskin, Commune with Nature, Tree Stride, Guiding Bolt, Heroism, "
      "Enhance Ability, Magic Weapon, Haste, Compulsion, Hellish Rebuke, Witch Bolt, Crown of Madness, Darkness, Summon Undead, "
      "Blight, Phantasmal Killer, Contagion, Steel Wind Strike, Bane, Hunter’s Mark, Hold Person, Banishment, Hold Monster, "
      "Scrying, Create or Destroy Water, Expeditious Retreat, Augury, Call Lightning, Control Water, Counterspell, Minor Illusion, "
      "Summon Beast, Healing Word, Ray of Sickness, Flaming Sphere, Acid Arrow, Gaseous Form, Vitriolic Sphere, Cloudkill, "
      "Raise Dead, Magic Missile, Thunderwave, Mirror Image, Shatter, Hypnotic Pattern, Lightning Bolt, Passwall, Wall of Force, "
      "Shield, Wind Wall, Cone of Cold, Shining Smite, Warding Bond, Aura of Vitality, Conjure Barrage, Aura of Purity, "
      "Banishing Smite, "
      // lands
      "Blur, Fire Bolt, Wall of Stone, Fog Cloud, Ray of Frost, Sleet Storm, Shocking Grasp, Sleep, Acid Splash, Web, Polymorph, "
      // lineages and species
      "Dancing Lights, Faerie Fire, Prestidigitation, Detect Magic, Druidcraft, Longstrider, Pass without Trace, Poison Spray, "
      "Chill Touch, False Life, Ray of Enfeeblement, Mending, Thaumaturgy, "
      // the Artificer list
      "Elementalism, Guidance, Light, Mage Hand, Message, Resistance, Spare the Dying, Thorn Whip, True Strike, Alarm, "
      "Feather Fall, Grease, Identify, Jump, Purify Food and Drink, Sanctuary, Arcane Lock, Continual Flame, Darkvision, "
      "Enlarge/Reduce, Heat Metal, Invisibility, Levitate, Magic Mouth, Protection from Poison, See Invisibility, Spider Climb, "
      "Blink, Create Food and Water, Glyph of Warding, Water Breathing, Water Walk, Fabricate, Secret Chest, Faithful Hound, "
      "Private Sanctum, Resilient Sphere, Stone Shape, Animate Objects, Arcane Hand, Creation, "
      // damage riders and feats
      "Booming Blade, Green-Flame Blade, Absorb Elements, Hex";
  // The list is split at each ", ", so no spell name may contain a comma followed by a space. For
  // "Aid, Bless" the loop reads "Aid", moves past the separator, reads "Bless" and stops when no
  // separator remains.
  std::string all = granted;
  size_t start = 0;
  while (start < all.size()) {
    size_t comma = all.find(", ", start);
    std::string name = all.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    // The failure names the spell, so each unresolved name is reported separately.
    EXPECT_TRUE(spellByName(name)) << name;
    if (comma == std::string::npos) break;
    start = comma + 2;
  }
}

// Spot checks against the published tables.
TEST(Content, PublishedFactsHold) {
  const Datasets& d = datasets();
  // Level 1 maps to row index 0 of the class table.
  auto row = [&](const char* cls, int level) -> const Value& {
    return d.CORE2024.at("classes").at(cls).at("table").at(static_cast<size_t>(level - 1));
  };
  struct Case { const char* cls; int level; const char* column; double value; } numbers[] = {
      {"barbarian", 1, "rages", 2}, {"barbarian", 6, "rages", 4}, {"barbarian", 17, "rages", 6},
      {"fighter", 1, "secondwind", 2}, {"fighter", 10, "secondwind", 4}, {"fighter", 16, "masteries", 6},
      {"wizard", 5, "cantrips", 4}, {"wizard", 5, "prepared", 9}, {"wizard", 5, "3", 2}, {"wizard", 1, "1", 2},
      {"warlock", 2, "invocations", 3}, {"warlock", 11, "pactLevel", 5}, {"warlock", 17, "pactSlots", 4},
      {"paladin", 5, "2", 2}, {"cleric", 20, "9", 1}, {"monk", 2, "focus", 2},
  };
  // `num` reads the cell as a number, including the columns named by digits. A failure names the
  // class, level and column.
  for (const auto& c : numbers) EXPECT_EQ(num(row(c.cls, c.level).at(c.column)), c.value) << c.cls << " " << c.level << " " << c.column;
  EXPECT_EQ(row("barbarian", 9).at("rageDamage"), "+3");
  EXPECT_EQ(row("rogue", 9).at("sneak"), "5d6");
  EXPECT_EQ(row("monk", 5).at("martialDie"), "1d8");
  EXPECT_EQ(row("bard", 10).at("inspirationDie"), "D10");
  // The lambda returns the array by value, since `auto` deduces a non-reference type.
  auto weapon = [&](const char* key) { return d.WEAPONS.at(key).as_array(); };
  // Compact JSON fixes the field order. The last field is the versatile damage, empty when there
  // is none, and the first eight fields run name, damage, damage type, category, ranged, finesse,
  // a further flag, then range.
  EXPECT_EQ(stringify(weapon("longsword")), R"(["Longsword","1d8","slashing","martial",false,false,false,"5 ft","1d10"])");
  EXPECT_EQ(stringify(weapon("longbow")), R"(["Longbow","1d8","piercing","martial",true,false,true,"150/600 ft",""])");
  EXPECT_EQ(stringify(weapon("rapier")), R"(["Rapier","1d8","piercing","martial",false,true,false,"5 ft",""])");
  EXPECT_EQ(text(d.MASTERIES.at("greatsword")), "Graze");
  EXPECT_EQ(text(d.MASTERIES.at("dagger")), "Nick");
  // Blowgun damage is a flat "1", not a die expression.
  EXPECT_EQ(text(weapon("blowgun")[1]), "1");
  // Indices count from 0, so at(13) is level 14 and at(9) is level 10.
  const auto& gs = d.CORE2024.at("classes").at("gunslinger").at("table");
  EXPECT_EQ(gs.at(13).at("risk"), "6d10");
  EXPECT_EQ(num(gs.at(9).at("masteries")), 4);
}

// The item texts keep the phrases the catalogue reads.
TEST(Content, ItemPhrasesFindTheScoreItemsAndStaffs) {
  const Datasets& d = datasets();
  const auto& pages = d.CORE2024.at("pages").as_array();
  // Anchored at the start of the item's body text; group 1 is the ability and group 2 the score.
  std::regex score("^Your (Strength|Dexterity|Constitution|Intelligence|Wisdom|Charisma) is (\\d+) while you wear");
  // In ECMAScript regex [^] matches any character including newlines, and the lazy *? keeps the
  // match to the nearest "that grants" phrase.
  std::regex wield("(wielded|functions) as a magic (Quarterstaff|Mace)[^]*? that grants a \\+\\d bonus to attack rolls and damage rolls");
  std::set<std::string> scores, staffs;
  for (const auto& item : d.HM_ITEMS_SRD) {
    const Value* p = member(item, "p");
    // Items never placed on a page have no `p` and are skipped.
    if (!p) continue;
    const auto& a = p->as_array();
    // p[0] is a 1-based page number, hence the minus one.
    std::string page = text(pages.at(static_cast<size_t>(num(a[0]) - 1)).at("text"));
    std::string body = page.substr(static_cast<size_t>(num(a[1])), static_cast<size_t>(num(a[3]) - num(a[1])));
    std::smatch m;
    // Entries read like "Amulet of Health Constitution 19". The exact set comparison below fails
    // on any extra match as well as a missing one.
    if (std::regex_search(body, m, score)) scores.insert(text(item.at("n")) + " " + m[1].str() + " " + m[2].str());
    if (std::regex_search(body, wield)) staffs.insert(text(item.at("n")));
  }
  EXPECT_EQ(scores, (std::set<std::string>{"Amulet of Health Constitution 19", "Gauntlets of Ogre Power Strength 19",
                                           "Headband of Intellect Intelligence 19"}));
  EXPECT_EQ(staffs, (std::set<std::string>{"Rod of Lordly Might", "Staff of Power", "Staff of Striking", "Staff of the Magi",
                                           "Staff of the Woodlands", "Staff of Thunder and Lightning"}));
}

// Spot checks of spell facts against the published rules.
TEST(Content, PublishedSpellFactsHold) {
  struct Case { const char* name; double level; const char* school; const char* time; const char* range; bool conc; } cases[] = {
      {"Fireball", 3, "Evocation", "Action", "150 feet", false},
      {"Cure Wounds", 1, "Abjuration", "Action", "Touch", false},
      {"Healing Word", 1, "Abjuration", "Bonus Action", "60 feet", false},
      {"Eldritch Blast", 0, "Evocation", "Action", "120 feet", false},
      {"Hunter’s Mark", 1, "Divination", "Bonus Action", "90 feet", true},
      {"Wish", 9, "Conjuration", "Action", "Self", false},
      {"Bless", 1, "Enchantment", "Action", "30 feet", true},
      {"Misty Step", 2, "Conjuration", "Bonus Action", "Self", false},
  };
  for (const auto& c : cases) {
    const Value* s = spellByName(c.name);
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(num(s->at("level")), c.level) << c.name;
    EXPECT_EQ(text(s->at("school")), c.school) << c.name;
    EXPECT_EQ(text(s->at("time")), c.time) << c.name;
    EXPECT_EQ(text(s->at("range")), c.range) << c.name;
    // as_bool requires concentration to be stored as a boolean, not a string or number.
    EXPECT_EQ(s->at("concentration").as_bool(), c.conc) << c.name;
  }
  EXPECT_NE(text(spellByName("Fireball")->at("text")).find("8d6"), std::string::npos);
  EXPECT_NE(text(spellByName("Eldritch Blast")->at("text")).find("1d10"), std::string::npos);
  // The total size of the spell catalogue, a count that changes whenever a spell is added to or
  // removed from the data.
  EXPECT_EQ(datasets().spells().size(), 522u);
}
