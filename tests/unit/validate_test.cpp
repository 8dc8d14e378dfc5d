/*
 * Unit tests for validateImport and validateDiceExpression. Most cases start from a valid saved
 * record built on a fake platform, change one member, and run it through validateImport. They then
 * compare either the Refusal message or the normalised value that comes back. The helpers in the
 * anonymous namespace hold the shared steps: base makes a fresh record, with replaces one dotted
 * path in it, nested builds deep arrays, and refusal turns any outcome into one string so
 * table-driven cases can compare it. Later tests cover upgrades from older versions and repairs of
 * loose values. The last test saves and reloads the largest character the app's editors can build.
 */
#include <gtest/gtest.h>

#include "characters.hpp"
#include "fake_platform.hpp"
#include "sheet/app/app.hpp"
#include "sheet/rules/multiclass.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Returns the Refusal message, or "accepted" when validateImport returns normally. Any other
// exception passes through to gtest and fails the test, so a crash never looks like a refusal.
std::string refusal(Value input) {
  // A new platform for each call, so no platform state carries over from one table case to the
  // next.
  FakePlatform p;
  try {
    validateImport(input, p);
  } catch (const Refusal& r) {
    return r.message;
  }
  return "accepted";
}

// Each call builds a new saved record, so cases never share edits. It is the valid starting point
// that every mutated case changes in one place.
Value base() {
  FakePlatform p;
  return savedRecord(p);
}

// Example: "abilities.str" splits at the first dot and steps into member "abilities". Then "str"
// has no dot left, so v is assigned there and the whole record is returned. Only dots separate
// keys, so "used.core:rage" reaches member "core:rage" of "used".
Value with(std::string_view path, Value v) {
  Value r = base();
  Value* cur = &r;
  std::string_view rest = path;
  for (;;) {
    // When no dot remains, find returns npos, and substr(0, npos) takes the whole remaining text
    // as the last key.
    auto dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      cur->as_object()[key] = std::move(v);
      return r;
    }
    // cur points into r itself, not into a copy, so the final assignment edits the record that is
    // returned.
    cur = &cur->as_object()[key];
    rest = rest.substr(dot + 1);
  }
}

// Builds depth levels of arrays under the record's "deep" member: depth 1 gives [] and depth 3
// gives [[[]]]. The tests put the depth limit between nested(60), which is accepted, and
// nested(61), which is refused.
Value nested(int depth) {
  Value inner = Array{};
  // The loop starts at 1 because the first empty array already counts as one level; each pass
  // wraps the previous array in a new one-element array.
  for (int i = 1; i < depth; ++i) inner = Array{inner};
  return with("deep", inner);
}

}  // namespace

// Each case gives an input and the exact message expected. Some cases are not records at all, such
// as an empty array or a bare string, and are refused before any member is looked at.
TEST(Import, RefusesWithTheMessageOfTheFirstFailingCheck) {
  // Notes on the table: 1.5 is refused for boonPoints just as -1 is, so the value must be whole.
  // The string "10" is refused as a version just as 11 is, so the version must be a number.
  // "__proto__" and "constructor" are refused even one level below the root. Extra attacks given
  // as "02" are refused here, while a later test shows "2" turned into the number 2.
  struct Case { Value input; std::string message; } cases[] = {
      {with("boonPoints", -1), "Invalid boonPoints. Use a whole number, 0 or more."},
      {with("boonPoints", 1.5), "Invalid boonPoints. Use a whole number, 0 or more."},
      {Value(Array{}), "This is not a character object."},
      {Value("text"), "This is not a character object."},
      {with("app", "other"), "This JSON belongs to a different sheet. Use a save made by this character tool; a Dark Matter file is not a compatible character."},
      {with("classKey", "binder"), "This is a Binder character. The Binder class was removed when the campaign moved to Hollmere, so this version of the tool cannot open it. The file itself is unchanged."},
      {with("multiclass", Array{Object{{"key", "binder"}}}), "This is a Binder character. The Binder class was removed when the campaign moved to Hollmere, so this version of the tool cannot open it. The file itself is unchanged."},
      {with("version", 11), "This save uses an unsupported version. Keep the file and use its matching HTML."},
      {with("version", "10"), "This save uses an unsupported version. Keep the file and use its matching HTML."},
      {with("abilities.str", 31), "Invalid ability scores."},
      {with("abilities.dex", "12"), "Invalid ability scores."},
      {with("level", 21), "Character and Binder levels are invalid."},
      {with("binderLevel", 4), "Character and Binder levels are invalid."},
      {with("hp", "18"), "A character field has the wrong type (hp)."},
      {with("extraAttacks", "02"), "A character field has the wrong type (extraAttacks)."},
      {with("dashboard.tourDone", 1), "A character field has the wrong type (dashboard.tourDone)."},
      {with("inventory", Object{}), "A character list has invalid data (inventory)."},
      {with("coins", Array{}), "Invalid character data (coins)."},
      {with("used.core:rage", -1), "Invalid spent-use count."},
      {with("classKey", "necromancer"), "Unknown class profile."},
      {with("castingAbility", "luck"), "Unknown casting ability."},
      {with("cult", "moon"), "Unknown cult \"moon\". Use \"none\" for a character with no Binder cult."},
      {with("bound", Array{"ishtar"}), "Invalid vestige selection."},
      {with("plan", Array{"gyx", "gyx"}), "Invalid vestige selection."},
      {with("spirits", Array{"ghost"}), "Invalid minor spirit."},
      {with("brand", "nobody"), "Invalid special binding."},
      {with("acMode", "plate"), "Unknown armour calculation."},
      {with("journal", Array{Object{{"title", "x"}}}), "Invalid journal entry. Each record needs: title (string), date (string), text (string)."},
      {with("inventory", Array{Object{{"name", "Rope"}, {"qty", 1}, {"weight", 1}}}), "Invalid inventory entry. Each item needs name (string), qty (number), weight (number) and carried (boolean). Setting equipped alone is not enough."},
      {with("effects", Array{Object{{"id", "e"}, {"name", "x"}, {"active", false}, {"max", 101}, {"recovery", "long"}}}), "Invalid resource maximum."},
      {with("attacks", Array{Object{{"name", "x"}, {"dice", "1d6"}, {"ability", "luck"}, {"proficient", true}, {"addMod", true}}}), "Invalid attack ability."},
      {with("effects", Array{Object{{"id", "e"}, {"name", "x"}, {"active", false}, {"max", 1}, {"recovery", "long"}, {"bonuses", Object{{"ac", "1"}}}}}), "Invalid effect bonuses."},
      {with("options.forgotten", Array{"gyx"}), "Invalid optional-rule selection."},
      {with("portrait", "data:image/gif;base64,AAAA"), "Portrait must be an embedded PNG, JPG or WebP."},
      {with("portrait", "data:image/png;base64,<script>"), "Portrait must be an embedded PNG, JPG or WebP."},
      {with("temp", -1), "A resource cannot be negative."},
      {with("resources", Array{Object{{"id", "r"}, {"name", "Luck"}, {"max", 0}, {"recovery", "long"}, {"notes", ""}}}), "A resource tracker is invalid."},
      {with("spellSlots", Object{{"10", Object{{"max", 1}, {"recovery", "long"}}}}), "Spell slot data is invalid. Each level needs {max, recovery} where recovery is \"short\" or \"long\"."},
      {with("extraAttacks", 11), "Invalid attacks per action."},
      {with("deep", Object{{"__proto__", 1}}), "Invalid character property."},
      {with("x", Object{{"constructor", Array{}}}), "Invalid character property."},
      {nested(61), "Character data is nested too deeply."},
  };
  // On failure, the first 200 characters of the input are printed to show which table row broke.
  for (auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << stringify(c.input).substr(0, 200);
}

TEST(Import, HostileFilesAreRefusedNotCrashed) {
  FakePlatform p;
  // 1e400 is outside the range of a double. The test expects parsing to succeed and validateImport
  // to refuse the number with its own message instead of crashing.
  Value inf = parseJson(R"({"app":"quellmar-binder-folio","version":10,"xp":1e400})");
  EXPECT_EQ(refusal(inf), "Invalid numeric value.");
  Value list = base();
  // 3001 copies of one log entry. The test expects this count to exceed the size allowed for the
  // log list.
  list.as_object()["log"] = Array(3001, Object{{"time", "1"}, {"text", "x"}});
  EXPECT_EQ(refusal(list), "Character list is too large (log).");
  // Sixty levels still load, so together with the nested(61) case this fixes the depth limit
  // exactly.
  EXPECT_EQ(refusal(nested(60)), "accepted");
}

TEST(Import, CompletesNormalisesAndKeepsUnknownMembers) {
  FakePlatform p;
  Value in = base();
  auto& o = in.as_object();
  // With hp removed, the missing value is filled in; for the base record the expected value is 18.
  o.erase("hp");
  // A numeric string is accepted here and comes back as the number 2.
  o["extraAttacks"] = "2";
  // A member the validator does not know survives unchanged, as the stringify comparison below
  // shows.
  o["future"] = Object{{"kept", true}};
  // An empty cult reads as "none".
  o["cult"] = "";
  // An exhaustion of 9 comes back as 6, so values above that are lowered rather than refused.
  o["exhaustion"] = 9;
  // This note text is replaced by the default table note expected below, not kept.
  o["tableNotes"] = "Binder uses the supplied rules.";
  Value wolf = Object{{"name", "Wolf"}, {"notes", ""}, {"hp", 11}, {"maxhp", 11}, {"ac", 13}};
  // The wolf has no id and is given "companion-main-1"; the owl copy carries "c2", which is kept.
  Value owl = wolf;
  owl.as_object()["id"] = "c2";
  o["rules"].as_object()["companions"] = Array{wolf, owl};
  Value out = validateImport(in, p);
  EXPECT_EQ(out.at("hp"), 18);
  EXPECT_EQ(num(out.at("extraAttacks")), 2);
  EXPECT_EQ(stringify(out.at("future")), R"({"kept":true})");
  EXPECT_EQ(out.at("cult"), "none");
  EXPECT_EQ(num(out.at("exhaustion")), 6);
  EXPECT_EQ(out.at("tableNotes"), "Core play follows 2024 rules. Record your class and campaign rulings here.");
  EXPECT_EQ(out.at("rules").at("companions").at(0).at("id"), "companion-main-1");
  EXPECT_EQ(out.at("rules").at("companions").at(1).at("id"), "c2");
}

// The name includes a non-ASCII letter and an ampersand, and tableNotes and savedAt hold custom
// text. All of it must come back character for character.
TEST(Import, ASavedRecordComesBackUnchanged) {
  FakePlatform p;
  Value in = savedRecord(p, "Élan & Co.");
  in.as_object()["tableNotes"] = "Our table rulings.";
  in.as_object()["savedAt"] = "2026-01-31T18:04:05.123Z";
  std::string before = stringify(in);
  // The expected string is taken before the call and the call gets a copy, so the comparison holds
  // even if validateImport edits its argument.
  Value copy = in;
  EXPECT_EQ(stringify(validateImport(copy, p)), before);
}

// A version-1 record has no classKey, a padded className and an empty castingAbility. It comes
// back at version 10, with the class key taken from the trimmed name and the casting ability set
// to "cha".
TEST(Import, OldVersionsUpgradeToTheCurrentOne) {
  FakePlatform p;
  Value v1 = base();
  auto& o = v1.as_object();
  o["version"] = 1;
  o.erase("classKey");
  o["className"] = "  wizard ";
  o["castingAbility"] = "";
  Value out = validateImport(v1, p);
  EXPECT_EQ(out.at("version"), 10);
  EXPECT_EQ(out.at("classKey"), "wizard");
  EXPECT_EQ(out.at("castingAbility"), "cha");

  // A version-1 record with a Binder level and no class key is not upgraded; it is refused as an
  // unknown class profile.
  Value binder = base();
  binder.as_object()["version"] = 1;
  binder.as_object()["binderLevel"] = 2;
  binder.as_object().erase("classKey");
  EXPECT_EQ(refusal(binder), "Unknown class profile.");
}

TEST(Dice, ExpressionsAreCheckedAndSpacesRemoved) {
  // Spaces around and between terms are removed before the expression is returned.
  EXPECT_EQ(validateDiceExpression(" 2d6 + 3 "), "2d6+3");
  // A bare signed constant is a valid expression.
  EXPECT_EQ(validateDiceExpression("-1"), "-1");
  // The die count may be left out, as in "d20", and terms can mix dice and constants.
  EXPECT_EQ(validateDiceExpression("d20+1d4-2"), "d20+1d4-2");
  // Each input fails for its own reason: no sides, empty text, no count or sides, a trailing
  // operator, the wrong letter, a lone sign, a doubled operator. A failing one is printed.
  for (auto bad : {"2d", "", "d", "2d6+", "2x6", "+", "1d6++2"}) EXPECT_THROW(validateDiceExpression(bad), Refusal) << bad;
}

TEST(Import, ChecksEveryListAndRuleFieldWithItsOwnMessage) {
  Value sword = Object{{"name", "Sword"}, {"dice", "1d8"}, {"ability", "auto"}, {"proficient", true}, {"addMod", true}};
  // Builds a record whose only attack is the sword with one member replaced, so each attack check
  // can be reached alone.
  auto attack = [&](std::string_view key, Value v) {
    Value a = sword;
    a.as_object()[key] = std::move(v);
    return with("attacks", Array{a});
  };
  Value effect = Object{{"id", "e1"}, {"name", "Bless"}, {"active", true}, {"target", "all"}, {"condition", "always"},
                        {"dice", "1d4"}, {"bonuses", Object{}}};
  // Same pattern for one combat effect placed under combat.effects, used for the
  // conditional-effect checks.
  auto conditional = [&](std::string_view key, Value v) {
    Value e = effect;
    e.as_object()[key] = std::move(v);
    return with("combat.effects", Array{e});
  };
  Value section = Object{{"id", "s1"}, {"type", "notes"}, {"name", "Notes"}};
  // Same pattern for one custom section. Changing its type without adding the members that type
  // needs triggers that type's own check.
  auto custom = [&](std::string_view key, Value v) {
    Value s = section;
    s.as_object()[key] = std::move(v);
    return with("customSections", Array{s});
  };
  // One further class row of level 1 with primaryLevel 2, whose rules object holds only the given
  // key. The row's rules then meet the same checks and messages as the top-level rules.
  auto rowWith = [](std::string_view key, Value v) {
    Value r = with("primaryLevel", 2);
    r.as_object()["multiclass"] = Array{Object{{"id", "r1"}, {"key", "wizard"}, {"level", 1}, {"subclass", ""},
                                              {"castingAbility", "int"}, {"rules", Object{{key, std::move(v)}}}}};
    return r;
  };
  // The masteries message shows that the list takes weapon keys, not mastery property names. A
  // custom section typed "resource" or "bonus" fails with the resource or bonus-target message,
  // not the custom-section one.
  struct Case { Value input; std::string message; } cases[] = {
      {with("attacks", Array{Object{{"name", "x"}}}), "Invalid attacks entry. Each weapon needs name (string), dice (string), ability (\"auto\" or an ability key), proficient (boolean) and addMod (boolean)."},
      {with("rules.classSkills", Array{"Stealth", "Stealth"}), "Invalid classSkills choices."},
      {with("rules.expertise", Array{"Swimming"}), "Unknown skill choice."},
      {with("rules.masteries", Array{"Vex"}), "Unknown mastered weapon. rules.masteries holds weapon keys such as \"mhp-handgun\" or \"longbow\", not mastery property names such as \"Vex\"."},
      {with("rules.spellSelection", Array{"Shield"}), "Invalid spell selection."},
      {with("rules.spellSelection", Array{Object{{"id", "no-such-spell"}, {"prepared", true}}}), "Invalid spell selection."},
      {with("rules.slotExtras", Object{{"0", 1}}), "Invalid extra spell slots."},
      {with("rules.originAbility", "luck"), "Invalid origin spellcasting ability."},
      {with("rules.active", Object{{"rage", 1}}), "Invalid active class effect."},
      {with("rules.cooldowns", Object{{"x", 1001}}), "Invalid feature cooldown."},
      {with("rules.companions", Array{Object{{"id", "c"}, {"name", "Wolf"}, {"notes", ""}, {"hp", -1}, {"maxhp", 11}, {"ac", 13}}}), "Invalid companion."},
      {with("rules.originState", Object{{"devices", Array(4, Object{{"name", "Toy"}, {"expires", ""}})}}), "Invalid species state."},
      {with("burned", Array{"nobody"}), "Invalid or duplicate minor spirits."},
      {with("rules.customBackground", Object{{"skills", Array{"Stealth", "Arcana", "History"}}, {"tool", ""}}), "Invalid custom background."},
      {rowWith("expertise", Array{"Swimming"}), "Unknown skill choice."},
      {rowWith("guns", Object{{"agentAbility", "str"}}), "Invalid Gunslinger settings."},
      {rowWith("subclassModules", Array{Object{{"id", "m"}}}), "Invalid personal subclass module."},
      {with("combat.effects", Array(201, effect)), "Invalid combat configuration."},
      {with("combat.offhand", "yes"), "A character field has the wrong type (combat.offhand)."},
      {conditional("dice", "1d7"), "Invalid conditional effect."},
      {conditional("bonuses", Object{{"ac", 101}}), "Invalid conditional effect."},
      {with("combat.featBonuses", Object{{"Resilient", Object{{"con", 3}}}}), "Invalid feat ability increase."},
      {with("combat.skilled", Array{"Arcana", "History", "Nature", "Religion"}), "Invalid Skilled choices."},
      {with("combat.initiate", Object{{"list", "bard"}, {"ability", "cha"}, {"cantrips", Array{}}, {"spell", ""}}), "Invalid Magic Initiate choices."},
      {with("combat.initiate", Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{}}, {"spell", "fireball"}}), "Invalid Magic Initiate choices."},
      {with("combat.buffs.magicWeaponBonus", 4), "Invalid spell benefit."},
      {conditional("notes", 3), "Invalid conditional-effect text."},
      {with("combat.featSaves", Object{{"Resilient", "luck"}}), "Invalid feat save proficiency."},
      {with("dashboard.order", Array{"a", "a"}), "Invalid dashboard layout."},
      {with("dashboard.tourStep", 5), "Invalid introduction state."},
      {with("tableRules.masteryMode", "always"), "Invalid Binder mastery setting."},
      {with("customSections", Array(201, section)), "Too many custom sections."},
      {custom("id", "has space"), "Invalid custom section."},
      {custom("items", Array(201, Object{{"text", "x"}, {"done", false}})), "Invalid custom section."},
      {custom("type", "resource"), "Invalid resource maximum."},
      {custom("type", "bonus"), "Unknown bonus target."},
      {attack("otherWeapon", "yes"), "Invalid weapon grip."},
      {with("rules.backgroundIncreases", Object{{"str", 2}, {"dex", 2}}), "Invalid background increase split: use up to three points, maximum two per ability."},
      {attack("thrownAttack", 1), "Invalid thrown attack mode."},
      {with("coins.ep", -1), "Electrum cannot be converted safely. Keep this save and correct the coin values."},
      {with("seasonLog", Array{Object{{"id", "a"}, {"year", 1043}, {"season", "Monsoon"}, {"date", ""}, {"title", ""}, {"text", ""}, {"petition", ""}}}), "Invalid season entry."},
      {with("travel", Object{{"bright", -5}}), "Invalid travel record."},
      {with("advancementLog", Array(101, Object{})), "Invalid advancement history."},
      {with("advancementLog", Array{Object{{"id", "a"}, {"classId", "primary"}, {"classKey", "fighter"}, {"to", 4}, {"asi", Object{{"str", 2}, {"dex", 1}}}}}), "Invalid level-up record."},
      {with("lexiconCantrips", Array{"fireball"}), "Invalid Lexicon cantrips."},
      {with("training.weapons", Array{"whip", "whip"}), "Invalid structured equipment training."},
      {with("textSize", "huge"), "Text size must be Normal or Large."},
      {with("artificerPlans", Array(61, Object{{"name", "Bag"}})), "Invalid artificer plan. Each entry in artificerPlans needs name (text); made and attune are true or false; holder and notes are text."},
  };
  // The window is 300 characters here because these inputs are longer.
  for (auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << stringify(c.input).substr(0, 300);

  // Two faults: the earlier check speaks, however the checks were registered.
  Value both = with("textSize", "huge");
  both.as_object()["rules"].as_object()["expertise"] = Array{"Swimming"};
  EXPECT_EQ(refusal(both), "Unknown skill choice.");
}

TEST(Import, UpgradesKeepTheFileAsReadAndRepairWhatOlderSavesHold) {
  FakePlatform p;
  // Version 7, with a companion the repair gives an id: the original offered back is the file as read.
  Value v7 = base();
  // Version 7 with no migration member, so the upgrade must create one.
  v7.as_object()["version"] = 7;
  v7.as_object().erase("migration");
  Value wolf = Object{{"name", "Wolf"}, {"notes", ""}, {"hp", 11}, {"maxhp", 11}, {"ac", 13}};
  v7.as_object()["rules"].as_object()["companions"] = Array{wolf};
  // Taken before the call, so the "original" stored in the migration record can be checked against
  // the file as read. The companion id repair must not appear in it.
  std::string asRead = stringify(v7);
  Value out = validateImport(v7, p);
  // The migration records the version it started from.
  EXPECT_EQ(num(out.at("migration").at("from")), 7);
  EXPECT_EQ(out.at("migration").at("notes").at(0), "Updated layout and explicit table rulings. Base scores and spent resources were preserved. Review the table rulings before play.");
  EXPECT_EQ(stringify(out.at("migration").at("original")), asRead);
  EXPECT_EQ(out.at("rules").at("companions").at(0).at("id"), "companion-main-1");

  // Version 8: its own note, and weapon grips from the old offhand setting.
  Value v8 = with("version", 8);
  // The old offhand flag is set. The upgrade carries it onto each attack's otherWeapon, except for
  // the two-handed maul, which gets false.
  v8.as_object()["combat"].as_object()["offhand"] = true;
  v8.as_object()["attacks"] = Array{Object{{"name", "Dagger"}, {"dice", "1d4"}, {"ability", "auto"}, {"proficient", true}, {"addMod", true}},
                                    Object{{"name", "Maul"}, {"dice", "2d6"}, {"ability", "auto"}, {"proficient", true}, {"addMod", true}, {"twoHanded", true}}};
  out = validateImport(v8, p);
  EXPECT_EQ(out.at("migration").at("notes").at(0), "Moved live scores and training to At the table. Target-dependent damage is now listed separately; weapon grips retain the previous offhand setting.");
  EXPECT_EQ(out.at("attacks").at(0).at("otherWeapon"), true);
  EXPECT_EQ(out.at("attacks").at(1).at("otherWeapon"), false);

  // Electrum becomes silver with a note; an empty text size reads as normal.
  Value coins = with("coins", Object{{"cp", 0}, {"sp", 2}, {"ep", 3}, {"gp", 0}, {"pp", 0}});
  // An empty text size reads as "normal".
  coins.as_object()["textSize"] = "";
  out = validateImport(coins, p);
  EXPECT_EQ(num(out.at("coins").at("sp")), 17);
  EXPECT_FALSE(out.at("coins").as_object().contains("ep"));
  EXPECT_EQ(out.at("migration").at("notes").at(0), "Campaign currency: 3 EP converted to 15 SP.");
  EXPECT_EQ(out.at("textSize"), "normal");

  // A class row's missing class-local members come from the defaults, not the starting class.
  Value row = with("rules.expertise", Array{"Stealth"});
  // The starting class has its own expertise and class skills. The check below shows these are not
  // copied into the new row.
  row.as_object()["rules"].as_object()["classSkills"] = Array{"Stealth", "Perception"};
  row.as_object()["level"] = 5;
  row.as_object()["primaryLevel"] = 4;
  row.as_object()["multiclass"] = Array{Object{{"id", "r1"}, {"key", "wizard"}, {"level", 1}, {"subclass", ""}, {"castingAbility", "int"}, {"rules", Object{}}}};
  out = validateImport(row, p);
  // The row had an empty rules object, so its expertise and classSkills come back as empty lists.
  const Value& rr = out.at("multiclass").at(0).at("rules");
  EXPECT_EQ(stringify(rr.at("expertise")), "[]");
  EXPECT_EQ(stringify(rr.at("classSkills")), "[]");
  EXPECT_EQ(stringify(out.at("rules").at("expertise")), R"(["Stealth"])");
}

// The largest and most tangled character the editors allow: twelve further class rows added in the
// page, and every list at the length its editor stops at, filled from the editors' own templates.
// Saved, it loads back unchanged.
TEST(Import, TheLargestCharacterTheEditorsAllowLoadsBackUnchanged) {
  // The app runs on its own fake platform, the same one later used for templates and the import.
  FakePlatform p;
  App app(p);
  app.start();
  Value start = savedRecord(p, "Everything");
  start.as_object()["classKey"] = "fighter";
  start.as_object()["level"] = 8;
  start.as_object()["tableNotes"] = "Our rulings.";
  // The record is put into the store after start, so the add-class events below act on this
  // fighter.
  app.store.replace(std::move(start));
  // Adds one row for each class in the table except the fighter, stopping at kMaxFurtherClasses.
  // Each add goes through the same click event the page uses.
  for (const auto& m : mcTable()) {
    if (std::string_view(m.key) == "fighter" || app.store.S.at("multiclass").as_array().size() >= kMaxFurtherClasses) continue;
    Event add = click("v7-add-class");
    add.value = m.key;
    app.handle(add);
  }
  ASSERT_EQ(app.store.S.at("multiclass").as_array().size(), kMaxFurtherClasses);
  // After the rows are added, the total level is expected to be 20.
  ASSERT_EQ(num(app.store.S.at("level")), 20);
  // Builds n entries from the editor's template for the list, using the current state. It changes
  // each one through tweak and writes the list back with put.
  auto fill = [&](std::string_view list, size_t n, auto&& tweak) {
    Array out;
    for (size_t i = 0; i < n; ++i) {
      Value e = entryTemplate(list, app.store.S, p);
      tweak(e, i);
      out.push_back(std::move(e));
    }
    put(app.store.S, list, Value(std::move(out)));
  };
  // Sets "title" if the template has one and "name" otherwise, so every entry differs by its
  // index.
  auto named = [](Value& e, size_t i) { e.as_object()[e.as_object().contains("title") ? "title" : "name"] = "Entry " + std::to_string(i); };
  fill("guilds", 50, named);
  fill("jobs", 500, named);
  fill("journal", 300, named);
  fill("inventory", 1500, named);
  fill("effects", 200, named);
  Array rules;
  // 200 conditional effects, each with a compound dice expression and an attack bonus.
  for (int i = 0; i < 200; ++i)
    rules.push_back(Object{{"id", "r" + std::to_string(i)}, {"name", "Rule"}, {"active", true}, {"target", "all"},
                           {"condition", "always"}, {"dice", "1d4+2d6"}, {"bonuses", Object{{"attack", 1}}}});
  put(app.store.S, "combat.effects", Value(std::move(rules)));
  Array log;
  // 100 level-up records whose target level runs through 1 to 20 again and again.
  for (int i = 0; i < 100; ++i)
    log.push_back(Object{{"id", "a" + std::to_string(i)}, {"classId", "primary"}, {"classKey", "fighter"}, {"to", 1 + i % 20},
                         {"asi", Object{{"str", 1}, {"dex", 1}}}});
  put(app.store.S, "advancementLog", Value(std::move(log)));

  // A fixed savedAt string keeps the saved text the same on every run.
  std::string saved = fileText(app.store.S, "2026-12-17T00:00:00.000Z");
  // The save must stay below the file size limit, or the round trip would not reflect a file that
  // can be loaded.
  ASSERT_LT(saved.size(), kMaxFileBytes);
  Value parsed = parseJson(saved);
  Value loaded = validateImport(parsed, p);
  // The expected text is parsed and stringified again, so both sides go through the same
  // serialiser.
  std::string got = stringify(loaded), want = stringify(parseJson(saved));
  // Finds the first position where the two strings differ, and prints up to 240 characters around
  // it.
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  EXPECT_EQ(at, want.size()) << "first difference:\n loaded " << got.substr(at > 120 ? at - 120 : 0, 240) << "\n saved  "
                              << want.substr(at > 120 ? at - 120 : 0, 240);
  // Needed as well: if the loaded text is the saved text plus extra content at the end, the prefix
  // check above still passes.
  EXPECT_EQ(got.size(), want.size());
}
