// Equipment training as a player meets it: old training notes read once on load (and never again),
// the grants of starting and further classes and of subclasses, weapon training, the untrained
// armour warning, and the training controls of the Character page.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "sheet/rules/casting.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

std::vector<std::string> strings(const Value& list) {
  std::vector<std::string> out;
  for (const auto& v : list.as_array()) out.emplace_back(v.as_string());
  return out;
}

// The six kinds a training record grants, in label order, as "simple martial ...".
std::string kinds(const Value& training) {
  std::string out;
  for (const auto& l : trainingLabels())
    if (truthy(member(training, l.key))) out += (out.empty() ? "" : " ") + std::string(l.key);
  return out;
}

// A file of an older version of the tool: no training record, only the notes.
Value oldFile(Platform& p, std::string notes, bool shieldBox = false) {
  Value r = savedRecord(p);
  auto& o = r.as_object();
  o.erase("training");
  o["proficiencies"] = std::move(notes);
  o["shieldTrained"] = shieldBox;
  return r;
}

Value reload(Platform& p, const Value& record) {
  Value parsed = parseJson(stringifyPretty(record));
  return validateImport(parsed, p);
}

std::vector<std::string> notesOf(const Value& record) {
  const Value* n = record.is_object() ? member(record, "migration") : nullptr;
  return n && member(*n, "notes") ? strings(*member(*n, "notes")) : std::vector<std::string>{};
}

// A starting class at `first` levels and one further class at `second` levels.
Value twoClasses(std::string_view start, int first, std::string further, int second, std::string subclass = "") {
  Value r = character(start, first + second, {{"primaryLevel", first}}, 14);
  r.as_object()["multiclass"] = Array{row("row-2", std::move(further), second, std::move(subclass))};
  return r;
}

Value weapon(std::string_view key) { return weaponObject(datasets(), key, "w-" + std::string(key)); }

bool trainedWith(const Value& record, const Value& attack) {
  Ctx c(record, datasets());
  return weaponTrained(c, attack);
}

}  // namespace

TEST(Training, OldNotesAreReadClauseByClause) {
  struct Case {
    const char* notes;
    const char* kinds;
    std::vector<std::string> weapons, inferred, skipped;
  };
  const std::vector<Case> cases = {
      {"Simple and martial weapons; light and medium armour; shields", "simple martial light medium shields", {},
       {"Simple weapons", "Martial weapons", "Light armour", "Medium armour", "Shields"}, {}},
      {"Proficient with longswords and shortbows", "", {"longsword", "shortbow"}, {"Longsword", "Shortbow"}, {}},
      {"Martial weapons while bound", "", {}, {}, {"Martial weapons while bound"}},
      {"Armor: Light, medium, and heavy armor & shield.\nWeapons: martial & simple weapons",
       "simple martial light medium heavy shields", {}, {"Light armour", "Medium armour", "Heavy armour", "Shields",
       "Martial weapons", "Simple weapons"}, {}},
      // What the tool wrote for a new Monk: the second clause is conditional and stays for review.
      {"Simple weapons; martial melee weapons with the Light property", "simple", {}, {"Simple weapons"},
       {"martial melee weapons with the Light property"}},
      {"Trained in daggers, Dagger, thieves' tools; can't wear heavy armour", "", {"dagger"}, {"Dagger"},
       {"thieves' tools", "can't wear heavy armour"}},
      {"", "", {}, {}, {}},
  };
  for (const auto& k : cases) {
    LegacyTraining t = inferLegacyTraining(k.notes);
    EXPECT_EQ(kinds(t.training), k.kinds) << k.notes;
    EXPECT_EQ(strings(t.training.at("weapons")), k.weapons) << k.notes;
    EXPECT_EQ(t.inferred, k.inferred) << k.notes;
    EXPECT_EQ(t.skipped, k.skipped) << k.notes;
  }
}

TEST(Training, AnOlderFileGetsItsTrainingOnceWithANote) {
  FakePlatform p;
  Value loaded = reload(p, oldFile(p, "Light armor, shields; Simple weapons; thieves' tools"));
  EXPECT_EQ(kinds(loaded.at("training")), "simple light shields");
  EXPECT_EQ(notesOf(loaded), (std::vector<std::string>{
                                 "Structured training migration: inferred Light armour, Shields, Simple weapons. Class "
                                 "grants are calculated separately. Notes no longer change training. Not inferred "
                                 "(review if needed): thieves' tools."}));
  EXPECT_EQ(trainingMigrationNoteOf(loaded), notesOf(loaded)[0]);
  // Loading the upgraded record again changes nothing and adds no second note.
  EXPECT_EQ(reload(p, loaded), loaded);

  // The old explicit shield box counts as shield training, and says so.
  Value boxed = reload(p, oldFile(p, "", true));
  EXPECT_EQ(kinds(boxed.at("training")), "shields");
  EXPECT_EQ(notesOf(boxed), (std::vector<std::string>{
                                "Structured training migration: inferred Shields (legacy explicit checkbox). Class grants "
                                "are calculated separately. Notes no longer change training."}));
  Value nothing = reload(p, oldFile(p, ""));
  EXPECT_EQ(kinds(nothing.at("training")), "");
  EXPECT_EQ(notesOf(nothing)[0],
            "Structured training migration: inferred no permanent equipment grants. Class grants are calculated "
            "separately. Notes no longer change training.");

  // A long list of unread parts is cut for the note; the note still closes its sentence.
  std::string many;
  for (int i = 0; i < 400; ++i) many += "tool kit " + std::to_string(i) + "; ";
  std::string note = notesOf(reload(p, oldFile(p, many)))[0];
  std::string head = "Structured training migration: inferred no permanent equipment grants. Class grants are calculated "
                     "separately. Notes no longer change training. Not inferred (review if needed): ";
  ASSERT_TRUE(note.starts_with(head));
  EXPECT_EQ(note.size(), head.size() + 1600 + 1);
  EXPECT_TRUE(note.ends_with("."));
}

TEST(Training, RecordedTrainingIsNeverInferredAgain) {
  FakePlatform p;
  // The player untied the notes from the training: martial stays off whatever the notes say.
  Value r = savedRecord(p);
  r.as_object()["proficiencies"] = "Martial weapons; heavy armour";
  r.as_object()["shieldTrained"] = true;
  put(r, "training.light", true);
  put(r, "training.weapons", Array{"whip", "Boomerang"});
  Value loaded = reload(p, r);
  EXPECT_EQ(loaded.at("training"), r.at("training"));
  EXPECT_TRUE(notesOf(loaded).empty());
}

TEST(Training, AFreshCharacterReloadsWithoutInferredGrants) {
  FakePlatform p;
  App app(p);
  app.start();
  Event e = click("profile-create");
  e.inDialog = true;
  e.form = {{"classKey", "fighter"}, {"level", "1"}, {"name", "Ada"}, {"player", "Jo"}, {"species", ""}};
  app.handle(e);
  // The notes describe the class's training; the class rows grant it.
  EXPECT_EQ(app.store.S.at("proficiencies"), "Simple and martial weapons; Light, medium and heavy armour; shields");
  EXPECT_EQ(app.store.S.at("training"), emptyTraining());
  Value loaded = reload(p, app.store.S);
  EXPECT_EQ(loaded.at("training"), emptyTraining());
  EXPECT_TRUE(notesOf(loaded).empty());
  // The class row grants the Fighter's training, not a permanent record.
  Ctx c(loaded, datasets());
  EXPECT_EQ(c.trainingSources("heavy"), std::vector<std::string>{"Fighter · starting training"});
}

TEST(Training, StartingAndFurtherClassesGrantDifferently) {
  Value fighterFirst = twoClasses("fighter", 1, "wizard", 2);
  Value wizardFirst = twoClasses("wizard", 1, "fighter", 2);
  Ctx a(fighterFirst, datasets()), b(wizardFirst, datasets());
  EXPECT_TRUE(a.trained("heavy"));
  EXPECT_TRUE(b.trained("light"));
  EXPECT_TRUE(b.trained("medium"));
  EXPECT_FALSE(b.trained("heavy"));
  EXPECT_EQ(b.trainingSources("medium"), std::vector<std::string>{"Fighter · multiclass training"});

  // A Rogue as the starting class trains the rapier; a Rogue taken later does not.
  EXPECT_TRUE(trainedWith(character("rogue", 3), weapon("rapier")));
  EXPECT_FALSE(trainedWith(twoClasses("wizard", 1, "rogue", 2), weapon("rapier")));
  // A Battle Smith is trained with martial weapons.
  Value smith = twoClasses("wizard", 1, "artificer", 3, "Battle Smith");
  Ctx s(smith, datasets());
  EXPECT_EQ(s.trainingSources("martial"), std::vector<std::string>{"Battle Smith · Battle Ready"});
  EXPECT_TRUE(trainedWith(smith, weapon("longsword")));
  EXPECT_FALSE(trainedWith(twoClasses("wizard", 1, "artificer", 2, "Battle Smith"), weapon("longsword")));
}

TEST(Training, ACheckboxAttackFollowsItsBox) {
  Value fighter = character("fighter", 5);
  Value custom = weapon("longsword");
  custom.as_object()["proficiencyMode"] = "manual";
  custom.as_object()["proficient"] = false;
  EXPECT_FALSE(trainedWith(fighter, custom));
  custom.as_object()["proficient"] = true;
  EXPECT_TRUE(trainedWith(fighter, custom));
  // From the weapon training, the same longsword is trained.
  EXPECT_TRUE(trainedWith(fighter, weapon("longsword")));
}

TEST(Training, UntrainedMediumArmourWarnsBarsCastingAndHampersDexterityAttacks) {
  // A Wizard who became a Battle Smith has no medium armour training.
  Value r = twoClasses("wizard", 1, "artificer", 3, "Battle Smith");
  put(r, "abilities.dex", 16);
  put(r, "abilities.int", 18);
  put(r, "acMode", "medium");
  put(r, "acBase", 14);
  const std::string warning =
      "Untrained medium armour: disadvantage on Strength and Dexterity D20 Tests; you cannot cast spells.";
  Ctx c(r, datasets());
  EXPECT_EQ(c.armourWarning(), warning);
  EXPECT_EQ(castingBlocked(c), warning);
  Snapshot s = derive(r);
  EXPECT_NE(std::find(s.warnings.begin(), s.warnings.end(), warning), s.warnings.end());

  Value rapier = weapon("rapier");
  AttackData dex = attackData(c, rapier);
  EXPECT_EQ(dex.ability, "dex");
  ASSERT_EQ(dex.disadvantage.size(), 1u);
  EXPECT_EQ(dex.disadvantage[0].reason, warning);
  // A magic weapon of the Battle Smith attacks with Intelligence: no disadvantage.
  rapier.as_object()["magic"] = 1;
  AttackData smith = attackData(c, rapier);
  EXPECT_EQ(smith.ability, "int");
  EXPECT_TRUE(smith.disadvantage.empty());

  // A permanent grant lifts all of it.
  put(r, "training.medium", true);
  Ctx trained(r, datasets());
  EXPECT_EQ(trained.armourWarning(), "");
  EXPECT_EQ(castingBlocked(trained), "");
}

namespace {

class TrainingPanel : public AppTest {
 protected:
  Fx change(std::string attribute, std::string key, bool checked, std::string value = "on") {
    Event e;
    e.type = "change";
    e.data = {{attribute, key}};
    e.checked = checked;
    e.value = std::move(value);
    e.inputType = attribute == "v14-training-custom" ? "text" : "checkbox";
    return Fx{app.handle(e)};
  }
  std::string lastLog() { return text(app.store.S.at("log").at(0).at("text")); }
};

}  // namespace

TEST_F(TrainingPanel, ControlsChangeTheRecordAndTheSavedFileLoads) {
  app.start();
  Value r = character("wizard", 3);
  r.as_object().erase("training");
  r.as_object()["migration"] =
      Object{{"from", 10}, {"notes", Array{trainingMigrationNote({"Shields"}, {"thieves' tools"})}}};
  load(std::move(r));
  std::string page = pageOf("character");
  EXPECT_NE(page.find("<h2>Training &amp; languages</h2>"), std::string::npos);
  EXPECT_EQ(page.find("<h2>Saving throws</h2>"), std::string::npos);
  EXPECT_NE(page.find("Imported training · review"), std::string::npos);
  EXPECT_NE(page.find("Individually trained weapons · 0"), std::string::npos);
  EXPECT_NE(page.find("Simple weapons · permanent"), std::string::npos);
  EXPECT_NE(page.find("Trained · Wizard · starting training"), std::string::npos);
  for (auto path : {"skills.Arcana", "saves.int", "proficiencies", "languages"})
    EXPECT_NE(page.find(std::string("data-field=\"") + path + "\""), std::string::npos) << path;

  // A permanent grant creates the record when it is absent.
  change("v14-training-grant", "heavy", true);
  EXPECT_EQ(kinds(app.store.S.at("training")), "heavy");
  EXPECT_EQ(lastLog(), "Permanent equipment training updated.");
  change("v14-training-weapon", "whip", true);
  EXPECT_EQ(lastLog(), "Permanent weapon training updated.");
  change("v14-training-custom", "", false, " Boomerang, , Sling staff ,Boomerang");
  EXPECT_EQ(lastLog(), "Custom weapon training updated.");
  EXPECT_EQ(strings(app.store.S.at("training").at("weapons")), (std::vector<std::string>{"whip", "Boomerang", "Sling staff"}));
  // Unticking a weapon keeps the custom names; editing the names keeps the ticked weapons.
  change("v14-training-weapon", "longsword", true);
  change("v14-training-weapon", "whip", false);
  change("v14-training-custom", "", false, "Sling staff");
  EXPECT_EQ(strings(app.store.S.at("training").at("weapons")), (std::vector<std::string>{"longsword", "Sling staff"}));
  page = pageOf("character");
  EXPECT_NE(page.find("Individually trained weapons · 2"), std::string::npos);
  EXPECT_NE(page.find("data-v14-training-custom=\"\" value=\"Sling staff\""), std::string::npos);
  EXPECT_TRUE(trainedWith(app.store.S, weapon("longsword")));

  // Names beyond what a file may hold are refused whole, nothing stored.
  Event tooLong;
  tooLong.type = "change";
  tooLong.data = {{"v14-training-custom", ""}};
  tooLong.value = std::string(101, 'x');
  refused(tooLong, "A weapon name can be at most 100 characters long.");
  std::string many;
  for (int i = 0; i < 500; ++i) many += "blade " + std::to_string(i) + ",";
  tooLong.value = many;
  refused(tooLong, "At most 500 weapons can be trained individually.");

  FakePlatform q;
  EXPECT_EQ(reload(q, app.store.S).at("training"), app.store.S.at("training"));
}
