// Pools, spell slots and rests as the class tables and the rest rules say.
#include <gtest/gtest.h>

#include "characters.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/ui/rest.hpp"
#include "sheet/rules/rest.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Finds a pool by id; returns nullptr when none matches.
const Pool* pool(const std::vector<Pool>& pools, std::string_view id) {
  for (auto& p : pools)
    if (p.id == id) return &p;
  return nullptr;
}

// Returns the named pool's max, or 0 when the pool is absent, so the monk 1 focus and cleric 1
// channel cases pass whether the pool is missing or has a max of 0.
int poolMax(const Value& r, std::string_view id) {
  Ctx c(r, datasets());
  auto pools = corePools(c);
  const Pool* p = pool(pools, id);
  return p ? p->max : 0;
}

// Keeps only the non-zero slot counts, in their derived order, so a wizard 5 reads {4, 3, 2}.
std::vector<int> slots(const Value& r) {
  Snapshot s = derive(r);
  std::vector<int> out;
  for (int n : s.slots)
    if (n) out.push_back(n);
  return out;
}

}  // namespace

// For example, barbarian rage rises 2, 3, 4, 5, 6 at levels 1, 3, 6, 12 and 17.
TEST(Pools, FollowTheClassTables) {
  struct Case {
    const char* cls;
    int level;
    const char* id;
    int max;
  } cases[] = {
      {"barbarian", 1, "rage", 2},      {"barbarian", 3, "rage", 3},     {"barbarian", 6, "rage", 4},
      {"barbarian", 12, "rage", 5},     {"barbarian", 17, "rage", 6},    {"cleric", 2, "channel", 2},
      {"cleric", 6, "channel", 3},      {"cleric", 18, "channel", 4},    {"fighter", 1, "secondwind", 2},
      {"fighter", 4, "secondwind", 3},  {"fighter", 10, "secondwind", 4}, {"fighter", 17, "surge", 2},
      {"fighter", 13, "indomitable", 2}, {"druid", 2, "wildshape", 2},   {"druid", 17, "wildshape", 4},
      {"ranger", 1, "huntersmark", 2},  {"ranger", 17, "huntersmark", 6}, {"paladin", 3, "channel", 2},
      {"paladin", 11, "channel", 3},    {"paladin", 7, "layonhands", 35}, {"monk", 9, "focus", 9},
      {"sorcerer", 7, "sorcery", 7},    {"bard", 1, "inspiration", 2},   {"wizard", 1, "recovery", 1},
      {"monk", 1, "focus", 0},          {"cleric", 1, "channel", 0},
  };
  for (auto& c : cases) EXPECT_EQ(poolMax(character(c.cls, c.level), c.id), c.max) << c.cls << " " << c.level << " " << c.id;
  // Species and feat pools follow the proficiency bonus.
  Value orc = character("fighter", 5, {{"rules.species", "Orc"}, {"rules.feats", Array{"Lucky"}}});
  // At fighter 5 both pools come to 3.
  EXPECT_EQ(poolMax(orc, "adrenaline"), 3);
  EXPECT_EQ(poolMax(orc, "feat-lucky"), 3);
}

TEST(Slots, EveryCasterKind) {
  // Expected non-zero shared slots, plus the Pact Magic count and slot level, which derive reports
  // apart from the shared slots.
  struct Case {
    Value record;
    std::vector<int> slots;
    int pact, pactLevel;
  } cases[] = {
      {character("wizard", 5), {4, 3, 2}, 0, 0},
      {character("paladin", 5), {4, 2}, 0, 0},
      {character("rogue", 3, {{"subclass", "Arcane Trickster"}}), {2}, 0, 0},
      {character("fighter", 7, {{"subclass", "Eldritch Knight"}}), {4, 2}, 0, 0},
      {character("fighter", 2), {}, 0, 0},
      {character("warlock", 5), {}, 2, 3},
      // Wizard 5 / Cleric 3: a caster of level 8.
      {character("wizard", 8, {{"primaryLevel", 5}, {"multiclass", Array{row("c", "cleric", 3)}}}), {4, 3, 3, 2}, 0, 0},
      // Paladin 3 / Ranger 3: 2 + 2.
      {character("paladin", 6, {{"primaryLevel", 3}, {"multiclass", Array{row("r", "ranger", 3)}}}), {4, 3}, 0, 0},
      // Fighter 5 / Wizard 1: one caster, its own table.
      {character("fighter", 6, {{"primaryLevel", 5}, {"multiclass", Array{row("w", "wizard", 1)}}}), {2}, 0, 0},
      // Warlock 3 / Sorcerer 2: Pact Magic stays apart.
      {character("warlock", 5, {{"primaryLevel", 3}, {"multiclass", Array{row("s", "sorcerer", 2)}}}), {3}, 2, 2},
      // An Eldritch Knight counts a third of its levels beside a Wizard: 3 + 3.
      {character("fighter", 12, {{"subclass", "Eldritch Knight"}, {"primaryLevel", 9}, {"multiclass", Array{row("w", "wizard", 3)}}}),
       {4, 3, 3},
       0,
       0},
  };
  // For multiclass cases the level shown is the total, with primaryLevel holding the first class's
  // share.
  for (auto& c : cases) {
    SCOPED_TRACE(text(member(c.record, "classKey")) + " " + text(member(c.record, "level")));
    EXPECT_EQ(slots(c.record), c.slots);
    Snapshot s = derive(c.record);
    EXPECT_EQ(s.pactCount, c.pact);
    EXPECT_EQ(s.pactLevel, c.pactLevel);
  }
}

TEST(Rest, RecoversAsTheRulesSay) {
  // Rage: one back on a short rest, all on a long rest.
  Value r = character("barbarian", 5, {{"used", Object{{"core:barbarian:rage", 2}}}});
  // Two rages spent: the short rest returns one, the long rest the other.
  applyRestState(r, false);
  EXPECT_EQ(usedCount(r, "core:barbarian:rage"), 1);
  applyRestState(r, true);
  EXPECT_EQ(usedCount(r, "core:barbarian:rage"), 0);
  // Bardic Inspiration recovers on a short rest from level 5.
  for (auto [level, after] : {std::pair{4, 2.0}, std::pair{5, 0.0}}) {
    // At bard 4 both spent uses stay spent after a short rest; at bard 5 they all return.
    Value b = character("bard", level, {{"used", Object{{"core:bard:inspiration", 2}}}});
    applyRestState(b, false);
    EXPECT_EQ(usedCount(b, "core:bard:inspiration"), after) << level;
  }
  // A counter pool restarts; a manual feat pool is kept.
  Value c = character("barbarian", 11, {{"rules.background", "Soldier"},
                                        {"used", Object{{"core:barbarian:relentless", 3}, {"feat:savage", 1}}}});
  Ctx ctx(c, datasets());
  auto pools = corePools(ctx);
  // With 3 counted, the relentless line reads Next DC 25, and the short rest that follows resets
  // the count to 0.
  EXPECT_EQ(counterLine(*pool(pools, "relentless"), 3), "Next DC 25");
  applyRestState(c, false);
  EXPECT_EQ(usedCount(c, "core:barbarian:relentless"), 0);
  applyRestState(c, true);
  // The manual feat pool keeps its one spent use even through a long rest.
  EXPECT_EQ(usedCount(c, "feat:savage"), 1);
  // Hit dice: all back on a long rest, none on a short one.
  Value m = character("fighter", 8, {{"primaryLevel", 5}, {"multiclass", Array{row("w", "wizard", 3)}},
                                     {"used", Object{{"hitdie:10", 4}, {"hitdie:6", 3}}}, {"hd", 1}});
  Ctx mc(m, datasets());
  // Fighter 5 / Wizard 3 gives two hit-die pools, d10 with max 5 and then d6 with max 3. A short
  // rest leaves 4 and 3 spent; a long rest clears both.
  auto dice = hitDicePools(mc);
  ASSERT_EQ(dice.size(), 2u);
  EXPECT_EQ(dice[0].max, 5);
  EXPECT_EQ(dice[1].max, 3);
  applyRestState(m, false);
  EXPECT_EQ(usedCount(m, "hitdie:10"), 4);
  applyRestState(m, true);
  EXPECT_EQ(usedCount(m, "hitdie:10"), 0);
  EXPECT_EQ(usedCount(m, "hitdie:6"), 0);
  // hd goes from 1 to 8, matching the total level.
  EXPECT_EQ(num(m.at("hd")), 8);
}

TEST(Rest, ConcentrationCooldownsAndExhaustion) {
  // Bless lasts up to a minute: a short rest ends it. Mage Armor lasts 8 hours: only a long rest.
  for (auto [spell, shortEnds] : {std::pair{"Bless", true}, std::pair{"Mage Armor", false}}) {
    Value r = character("cleric", 5, {{"concentration", spell}});
    applyRestState(r, false);
    EXPECT_EQ(r.at("concentration") == "", shortEnds) << spell;
    applyRestState(r, true);
    EXPECT_EQ(r.at("concentration"), "");
  }
  Value cleric = character("cleric", 20, {{"rules.cooldowns", Object{{"intervention", 2}}}});
  // The cooldown drops by one per long rest. While it is 1 the intervention use stays spent; only
  // at 0 does the use come back.
  applyRestState(cleric, true);
  EXPECT_EQ(num(cleric.at("rules").at("cooldowns").at("intervention")), 1);
  EXPECT_EQ(usedCount(cleric, "core:cleric:intervention"), 1);
  applyRestState(cleric, true);
  EXPECT_EQ(num(cleric.at("rules").at("cooldowns").at("intervention")), 0);
  EXPECT_EQ(usedCount(cleric, "core:cleric:intervention"), 0);
  Value ranger = character("ranger", 12, {{"primaryLevel", 10}, {"multiclass", Array{row("f", "fighter", 2)}}, {"exhaustion", 2}});
  // Exhaustion 2 drops to 1 on a short rest.
  applyRestState(ranger, false);
  EXPECT_EQ(num(ranger.at("exhaustion")), 1);
  // A Warlock / Sorcerer's short rest brings back only the Pact slots.
  Value ws = character("warlock", 5, {{"primaryLevel", 3}, {"multiclass", Array{row("s", "sorcerer", 2)}},
                                      {"used", Object{{"core:pact", 2}, {"core:slot:1", 3}}}});
  // The 2 spent pact slots return, while the 3 spent level-1 slots stay spent.
  applyRestState(ws, false);
  EXPECT_EQ(usedCount(ws, "core:pact"), 0);
  EXPECT_EQ(usedCount(ws, "core:slot:1"), 3);
}

class RestFlow : public ::testing::Test {
 protected:
  // Declared before app, so the platform is constructed before App is built from it.
  FakePlatform p;
  App app{p};
};

TEST_F(RestFlow, PreviewTouchesNothingAndTheRestIsOneUndoStep) {
  // Fighter 5 with 2 Second Wind uses and 1 Action Surge spent, at 3 hp and concentrating on
  // Bless.
  app.store.replace(character("fighter", 5, {{"used", Object{{"core:fighter:secondwind", 2}, {"core:fighter:surge", 1}}},
                                             {"hp", 3}, {"hpAuto", true}, {"concentration", "Bless"}}));
  Value before = app.store.S;
  Fx fx{app.handle(click("long"))};
  EXPECT_EQ(fx.text("dialog", "title"), "Long Rest preview");
  std::string body = fx.text("dialog", "body");
  // 2 of 3 Second Wind uses spent shows 1 remaining rising to 3 / 3; with hpAuto set, hp goes to
  // the maximum of 44.
  EXPECT_NE(body.find("Second Wind: 1 → 3 / 3"), std::string::npos);
  EXPECT_NE(body.find("HP 3 → 44 / 44."), std::string::npos);
  EXPECT_NE(body.find("Concentration: Bless"), std::string::npos);
  // The preview has not touched the record.
  EXPECT_EQ(app.store.S, before);
  // v8-rest with long true applies what the preview showed.
  fx = Fx{app.handle(click("v8-rest", {{"long", "true"}}))};
  EXPECT_EQ(num(app.store.S.at("hp")), 44);
  EXPECT_EQ(usedCount(app.store.S, "core:fighter:secondwind"), 0);
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Long rest completed. Resources and effects updated as previewed.");
  // A single undo restores both hp and the spent uses.
  app.handle(click("undo"));
  EXPECT_EQ(num(app.store.S.at("hp")), 3);
  EXPECT_EQ(usedCount(app.store.S, "core:fighter:secondwind"), 2);
}

TEST_F(RestFlow, SpendingAndRecovering) {
  app.store.replace(character("bard", 3, {{"abilities.cha", 16}, {"used", Object{{"core:bard:inspiration", 3}}}}));
  // Charisma falls: 3 spent of a maximum of 1 shows none left; recovering one leaves two spent.
  put(app.store.S, "abilities.cha", 12);
  // After the refund, 2 spent still exceed the maximum of 1, so a further use is refused.
  EXPECT_EQ(derive(app.store.S).pools.at(0).max, 1);
  app.handle(click("core-refund", {{"id", "inspiration"}}));
  EXPECT_EQ(usedCount(app.store.S, "core:bard:inspiration"), 2);
  Fx fx{app.handle(click("core-use", {{"id", "inspiration"}}))};
  EXPECT_EQ(fx.text("notice"), "Not enough uses remaining.");
  // Pips: malformed ones are ignored, good ones clamp to the maximum.
  app.handle(click("v6-pip", {{"key", "__proto__"}, {"max", "3"}, {"delta", "1"}}));
  app.handle(click("v6-pip", {{"key", "x"}, {"max", "101"}, {"delta", "1"}}));
  // Neither pip changed anything, so used still holds only the inspiration entry.
  EXPECT_EQ(app.store.S.at("used").as_object().size(), 1u);
  // One level-1 slot is spent and then restored, leaving 0 spent and writing the log line.
  app.handle(click("v6-pip", {{"key", "core:slot:1"}, {"max", "4"}, {"delta", "1"}}));
  fx = Fx{app.handle(click("v6-pip", {{"key", "core:slot:1"}, {"max", "4"}, {"delta", "-1"}}))};
  EXPECT_EQ(usedCount(app.store.S, "core:slot:1"), 0);
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "One use restored.");
  // A slot spent by level, and refused when none is left.
  app.handle(click("core-slot-spend", {{"level", "2"}}));
  // Bard 3 spends two level-2 slots; the third press is refused and the count stays at 2.
  app.handle(click("core-slot-spend", {{"level", "2"}}));
  fx = Fx{app.handle(click("core-slot-spend", {{"level", "2"}}))};
  EXPECT_EQ(fx.text("notice"), "No uses remaining.");
  EXPECT_EQ(usedCount(app.store.S, "core:slot:2"), 2);
}

TEST_F(RestFlow, CustomTrackers) {
  Event save = click("resource-save");
  // A name of spaces alone is refused.
  save.form = {{"name", "  "}, {"max", "4"}, {"recovery", "short"}};
  Fx fx{app.handle(save)};
  EXPECT_EQ(fx.text("notice"), "Name the resource.");
  save.form["name"] = "Lucky coin";
  // A max of 250 is clamped to 100.
  save.form["max"] = "250";
  app.handle(save);
  const Value& t = app.store.S.at("resources").at(0);
  EXPECT_EQ(t.at("name"), "Lucky coin");
  EXPECT_EQ(num(t.at("max")), 100);
  app.handle(click("resource-spend", {{"i", "0"}}));
  EXPECT_EQ(usedCount(app.store.S, "resource:" + text(t.at("id"))), 1);
  // short opens the preview, and v8-rest with long false applies it, clearing the tracker that
  // recovers on short rests.
  app.handle(click("short"));
  app.handle(click("v8-rest", {{"long", "false"}}));
  EXPECT_EQ(usedCount(app.store.S, "resource:" + text(app.store.S.at("resources").at(0).at("id"))), 0);
}

TEST_F(RestFlow, SpeciesPowers) {
  app.store.replace(character("fighter", 5, {{"rules.species", "Orc"}, {"hp", 5}, {"ds", 2}, {"df", 1}}));
  // Relentless Endurance is refused at 5 hp.
  Fx fx{app.handle(click("v4-origin-use", {{"id", "endurance"}}))};
  EXPECT_EQ(fx.text("notice"), "Use Relentless Endurance only when reduced to 0 HP, without being killed outright.");
  put(app.store.S, "hp", 0);
  // At 0 hp it leaves 1 hp, resets ds and df to 0 and spends the origin use.
  app.handle(click("v4-origin-use", {{"id", "endurance"}}));
  EXPECT_EQ(num(app.store.S.at("hp")), 1);
  EXPECT_EQ(num(app.store.S.at("ds")), 0);
  EXPECT_EQ(num(app.store.S.at("df")), 0);
  EXPECT_EQ(usedCount(app.store.S, "origin:Orc:endurance"), 1);
  // Adrenaline Rush: temporary HP of the proficiency bonus, and the bonus action is used.
  app.handle(click("v4-origin-use", {{"id", "adrenaline"}}));
  // At level 5 that comes to 3.
  EXPECT_EQ(num(app.store.S.at("temp")), 3);
  EXPECT_EQ(app.store.S.at("rules").at("turn").at("bonus"), true);
  // Goliath Large Form raises speed until the transformations end.
  app.store.replace(character("fighter", 5, {{"rules.species", "Goliath"}, {"speed", 35}}));
  // Large Form takes speed from 35 to 45, and v4-origin-end returns it to 35.
  app.handle(click("v4-origin-use", {{"id", "large"}}));
  EXPECT_EQ(derive(app.store.S).stat("speed"), 45);
  app.handle(click("v4-origin-end"));
  EXPECT_EQ(derive(app.store.S).stat("speed"), 35);
  // A Rock Gnome keeps three devices at most.
  app.store.replace(character("wizard", 3, {{"rules.species", "Gnome"}, {"rules.lineage", "Rock Gnome"}}));
  // Four new-device clicks leave three devices; deleting index 1 leaves two.
  for (int i = 0; i < 4; ++i) app.handle(click("v4-device-new"));
  EXPECT_EQ(app.store.S.at("rules").at("originState").at("devices").as_array().size(), 3u);
  app.handle(click("v4-device-delete", {{"i", "1"}}));
  EXPECT_EQ(app.store.S.at("rules").at("originState").at("devices").as_array().size(), 2u);
}
