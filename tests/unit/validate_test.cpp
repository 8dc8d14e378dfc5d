#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

std::string refusal(Value input) {
  FakePlatform p;
  try {
    validateImport(input, p);
  } catch (const Refusal& r) {
    return r.message;
  }
  return "accepted";
}

Value base() {
  FakePlatform p;
  return savedRecord(p);
}

Value with(std::string_view path, Value v) {
  Value r = base();
  Value* cur = &r;
  std::string_view rest = path;
  for (;;) {
    auto dot = rest.find('.');
    std::string key(rest.substr(0, dot));
    if (dot == std::string_view::npos) {
      cur->as_object()[key] = std::move(v);
      return r;
    }
    cur = &cur->as_object()[key];
    rest = rest.substr(dot + 1);
  }
}

Value nested(int depth) {
  Value inner = Array{};
  for (int i = 1; i < depth; ++i) inner = Array{inner};
  return with("deep", inner);
}

}  // namespace

TEST(Import, RefusesWithTheMessageOfTheFirstFailingCheck) {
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
      {with("hp", "18"), "A character field has the wrong type."},
      {with("extraAttacks", "02"), "A character field has the wrong type."},
      {with("inventory", Object{}), "A character list has invalid data."},
      {with("coins", Array{}), "Invalid character data."},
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
  for (auto& c : cases) EXPECT_EQ(refusal(c.input), c.message) << stringify(c.input).substr(0, 200);
}

TEST(Import, HostileFilesAreRefusedNotCrashed) {
  FakePlatform p;
  Value inf = parseJson(R"({"app":"quellmar-binder-folio","version":10,"xp":1e400})");
  EXPECT_EQ(refusal(inf), "Invalid numeric value.");
  Value list = base();
  list.as_object()["log"] = Array(3001, Object{{"time", "1"}, {"text", "x"}});
  EXPECT_EQ(refusal(list), "Character list is too large.");
  EXPECT_EQ(refusal(nested(60)), "accepted");
}

TEST(Import, CompletesNormalisesAndKeepsUnknownMembers) {
  FakePlatform p;
  Value in = base();
  auto& o = in.as_object();
  o.erase("hp");
  o["extraAttacks"] = "2";
  o["future"] = Object{{"kept", true}};
  o["cult"] = "";
  o["exhaustion"] = 9;
  o["tableNotes"] = "Binder uses the supplied rules.";
  o["rules"].as_object()["companions"] = Array{Object{{"name", "Wolf"}}, Object{{"id", "c2"}}};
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

TEST(Import, ASavedRecordComesBackUnchanged) {
  FakePlatform p;
  Value in = savedRecord(p, "Élan & Co.");
  in.as_object()["tableNotes"] = "Our table rulings.";
  in.as_object()["savedAt"] = "2026-01-31T18:04:05.123Z";
  std::string before = stringify(in);
  Value copy = in;
  EXPECT_EQ(stringify(validateImport(copy, p)), before);
}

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

  Value binder = base();
  binder.as_object()["version"] = 1;
  binder.as_object()["binderLevel"] = 2;
  binder.as_object().erase("classKey");
  EXPECT_EQ(refusal(binder), "Unknown class profile.");
}

TEST(Dice, ExpressionsAreCheckedAndSpacesRemoved) {
  EXPECT_EQ(validateDiceExpression(" 2d6 + 3 "), "2d6+3");
  EXPECT_EQ(validateDiceExpression("-1"), "-1");
  EXPECT_EQ(validateDiceExpression("d20+1d4-2"), "d20+1d4-2");
  for (auto bad : {"2d", "", "d", "2d6+", "2x6", "+", "1d6++2"}) EXPECT_THROW(validateDiceExpression(bad), Refusal) << bad;
}
