// Class actions: each spends its own row's pool, marks the turn, changes what the feature changes
// and logs what to roll; a refusal leaves the record exactly as it was.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "sheet/app/app.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/ui/class_actions.hpp"
#include "sheet/rules/features/companions.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Builds a core-special press. mc names the class row whose section sent it; the tests leave it
// empty for the main class.
Event special(std::string id, std::string mc = "") {
  Event e = click("core-special", {{"id", std::move(id)}});
  e.mc = std::move(mc);
  return e;
}

// Submits the Font of Magic dialog. direction is "points" or "slot", and level stays a string, so
// a non-numeric level such as "x" can be sent.
Event convert(std::string direction, std::string level, std::string mc = "") {
  Event e = click("core-convert-apply");
  e.form = {{"direction", std::move(direction)}, {"level", std::move(level)}};
  e.mc = std::move(mc);
  e.inDialog = true;
  return e;
}

// The log keeps the newest entry at index 0.
std::string lastLog(const App& app) { return text(app.store.S.at("log").at(0).at("text")); }
bool turnUsed(const App& app, const char* part) { return truthy(member(app.store.S.at("rules").at("turn"), part)); }

// AppTest supplies app, load and refused.
class Actions : public AppTest {};

}  // namespace

TEST_F(Actions, FontOfMagicConvertsBothWays) {
  // A level 5 sorcerer with 1 Sorcery Point spent and one level-3 slot used.
  load(character("sorcerer", 5, {{"used", Object{{"core:sorcerer:sorcery", 1}, {"core:slot:3", 1}}}}));
  Fx fx{app.handle(special("convert"))};
  EXPECT_EQ(fx.text("dialog", "title"), "Font of Magic · conversion");
  EXPECT_NE(fx.text("dialog", "body").find("Minimum Sorcerer levels: 2, 3, 5, 7, 9."), std::string::npos);
  // A level-3 slot with 1 point spent regains only that one.
  app.handle(convert("points", "3"));
  EXPECT_EQ(usedCount(app.store.S, "core:sorcerer:sorcery"), 0);
  EXPECT_EQ(usedCount(app.store.S, "core:slot:3"), 2);
  EXPECT_EQ(lastLog(app), "Font of Magic conversion complete.");
  // Five points make a level-3 slot until the long rest; creating it takes the bonus action.
  app.handle(convert("slot", "3"));
  // A level-3 slot costs 5 points, so sorcery used goes from 0 to 5. slots[2] is the level-3 count
  // (index is level minus one) and rises from 2 to 3. A single undo reverses both the slot and the
  // points.
  EXPECT_EQ(usedCount(app.store.S, "core:sorcerer:sorcery"), 5);
  EXPECT_EQ(derive(app.store.S).slots[2], 3);
  EXPECT_TRUE(turnUsed(app, "bonus"));
  app.handle(click("undo"));
  EXPECT_EQ(derive(app.store.S).slots[2], 2);
  EXPECT_EQ(usedCount(app.store.S, "core:sorcerer:sorcery"), 0);
}

TEST_F(Actions, FontOfMagicRefusesASlotItCannotHoldBeforeSpending) {
  struct Case {
    Value record;
    std::string direction, level, notice;
  } cases[] = {
      {character("sorcerer", 5), "slot", "4", "You cannot create that slot level yet."},
      {character("sorcerer", 20), "slot", "6", "You cannot create that slot level yet."},
      {character("sorcerer", 20), "slot", "x", "You cannot create that slot level yet."},
      {character("sorcerer", 5, {{"used", Object{{"core:sorcerer:sorcery", 2}}}}), "slot", "3", "Not enough uses remaining."},
      {character("sorcerer", 5, {{"rules.slotExtras", Object{{"1", 20}}}}), "slot", "1",
       "You cannot hold another level 1 spell slot."},
      {character("sorcerer", 5, {{"used", Object{{"core:slot:2", 3}}}}), "points", "2", "No level 2 spell slot left."},
      {character("sorcerer", 3), "points", "3", "No level 3 spell slot left."},
      {character("wizard", 5), "slot", "1", "This class cannot use that action."},
  };
  for (auto& c : cases) {
    load(c.record);
    refused(convert(c.direction, c.level), c.notice);
  }
}

TEST_F(Actions, FontOfMagicAddsToTheSharedTableOfSeveralCasters) {
  // The sorcerer row at level 3 and the wizard row at level 3 share one table. Making a level-2
  // slot costs 3 points and takes slots[1] from 3 to 4.
  load(character("sorcerer", 6, {{"primaryLevel", 3}, {"multiclass", Array{row("w", "wizard", 3)}}}));
  EXPECT_EQ(derive(app.store.S).slots[2], 3);  // caster level 6: 4/3/3
  app.handle(convert("slot", "2"));
  EXPECT_EQ(derive(app.store.S).slots[1], 4);
  EXPECT_EQ(usedCount(app.store.S, "core:sorcerer:sorcery"), 3);
  // From the Wizard's section the Sorcerer's conversion is not there to use.
  refused(convert("slot", "1", "w"), "This class cannot use that action.");
}

TEST_F(Actions, EachClassSignatureAction) {
  struct Case {
    Value record;
    std::string id;
    std::string log;     // the start of the note committed
    std::string key;     // the counter spent ("" for none)
    double used;
    const char* turn;    // the part of the turn marked, or nullptr
  } cases[] = {
      {character("barbarian", 3), "rage", "Rage active. Check extension each round; maximum 10 minutes.", "core:barbarian:rage", 1, "bonus"},
      {character("barbarian", 3), "reckless", "Reckless Attack active.", "", 0, nullptr},
      {character("bard", 5, {{"abilities.cha", 16}}), "inspiration", "Bardic Inspiration: a creature within 60 feet", "core:bard:inspiration", 1, "bonus"},
      {character("cleric", 7, {{"abilities.wis", 16}}), "spark", "Divine Spark: 2d8+3 healing or damage; roll externally. CON save DC 14 for half damage.",
       "core:cleric:channel", 1, "action"},
      {character("druid", 5, {{"rules.wild.name", "Wolf"}}), "wildshape",
       "Wild Shape: Wolf. Temporary HP 5; lasts 2 hours. Read retained-stat and equipment rules.", "core:druid:wildshape", 1, "bonus"},
      {character("fighter", 3), "secondwind", "Second Wind: roll 1d10+3 externally, then enter that healing in Vitality.",
       "core:fighter:secondwind", 1, "bonus"},
      {character("fighter", 17), "surge", "Action Surge: take one additional action", "core:fighter:surge", 1, nullptr},
      {character("monk", 10), "flurry", "Flurry of Blows: make 3 Unarmed Strikes.", "core:monk:focus", 1, "bonus"},
      {character("monk", 5, {{"abilities.wis", 16}}), "stunning", "Stunning Strike: CON save DC 14.", "core:monk:focus", 1, nullptr},
      {character("monk", 18), "superior", "Superior Defense active for 1 minute.", "core:monk:focus", 3, nullptr},
      {character("paladin", 9, {{"abilities.cha", 16}}), "divinesense", "Divine Sense:", "core:paladin:channel", 1, "bonus"},
      {character("ranger", 10, {{"abilities.wis", 16}}), "tireless", "Tireless: roll 1d8+3 externally", "core:ranger:tireless", 1, "action"},
      {character("sorcerer", 1), "innate", "Innate Sorcery active for 1 minute.", "core:sorcerer:innate", 1, "bonus"},
      {character("sorcerer", 4, {{"rules.options", Array{"Quickened Spell"}}}), "meta:Quickened Spell",
       "Quickened Spell: 2 Sorcery Points spent.", "core:sorcerer:sorcery", 2, nullptr},
      {character("warlock", 5, {{"used", Object{{"core:pact", 2}}}}), "cunning",
       "Magical Cunning: recovered up to 1 Pact Magic slots after a 1-minute rite.", "core:pact", 1, nullptr},
      {character("warlock", 20, {{"used", Object{{"core:pact", 4}}}}), "cunning",
       "Magical Cunning: recovered up to 4 Pact Magic slots", "core:pact", 0, nullptr},
      {character("wizard", 10, {{"subclass", "Bladesinger"}}), "bladesong", "Bladesong active for 1 minute.", "core:wizard:bladesong", 1,
       "bonus"},
      {character("wizard", 10, {{"subclass", "Bladesinger"}}), "songdef2",
       "Song of Defense: reduce the damage you just took by 10. A level 2 slot is spent.", "core:slot:2", 1, "reaction"},
  };
  for (auto& c : cases) {
    load(c.record);
    Fx fx{app.handle(special(c.id))};
    EXPECT_EQ(fx.text("notice"), "") << c.id;
    // A prefix compare, since several notes carry extra text after what the table gives.
    EXPECT_EQ(lastLog(app).substr(0, c.log.size()), c.log) << c.id;
    if (!c.key.empty()) EXPECT_EQ(usedCount(app.store.S, c.key), c.used) << c.id;
    for (const char* part : {"action", "bonus", "reaction"})
      EXPECT_EQ(turnUsed(app, part), c.turn && std::string(c.turn) == part) << c.id << " " << part;
    // One undo step returns to the record before the action.
    app.handle(click("undo"));
    // Undo must land on the loaded record, whose log is empty, so the action was one undo step.
    EXPECT_EQ(app.store.S.at("log").as_array().size(), 0u) << c.id;
  }
}

TEST_F(Actions, SwitchedOnEffectsAndTheirConsequences) {
  // Rage ends concentration and toggles off with its own note.
  load(character("barbarian", 5, {{"concentration", "Bless"}}));
  app.handle(special("rage"));
  EXPECT_EQ(app.store.S.at("concentration"), "");
  EXPECT_EQ(app.store.S.at("rules").at("active").at("rage"), true);
  app.handle(special("rage"));
  EXPECT_EQ(lastLog(app), "Rage ended.");
  EXPECT_EQ(usedCount(app.store.S, "core:barbarian:rage"), 1);
  // Innate Sorcery raises the spell save DC while on.
  load(character("sorcerer", 3, {{"abilities.cha", 16}}));
  // Innate Sorcery raises the derived spell save DC by exactly 1.
  double dc = derive(app.store.S).stat("dc");
  app.handle(special("innate"));
  EXPECT_EQ(derive(app.store.S).stat("dc"), dc + 1);
  // Uncanny Metabolism restores every Focus Point.
  load(character("monk", 6, {{"used", Object{{"core:monk:focus", 5}}}}));
  app.handle(special("metabolism"));
  EXPECT_EQ(usedCount(app.store.S, "core:monk:focus"), 0);
  EXPECT_EQ(lastLog(app), "Uncanny Metabolism: Focus restored. Roll 1d8+6 externally and enter the healing in Vitality.");
  // Wild Shape keeps higher temporary hit points, sets the form's Armour Class, and ends.
  load(character("druid", 4, {{"temp", 9}, {"rules.wild.name", "Bear"}, {"rules.wild.ac", 11}}));
  app.handle(special("wildshape"));
  EXPECT_EQ(num(app.store.S.at("temp")), 9);
  EXPECT_EQ(derive(app.store.S).stat("ac"), 11);
  app.handle(special("wildend"));
  EXPECT_EQ(app.store.S.at("rules").at("wild").at("active"), false);
  // Sacred Weapon needs its target chosen, then switches on.
  load(character("paladin", 3, {{"subclass", "Oath of Devotion"},
                                {"attacks", Array{Object{{"id", "a1"}, {"name", "Longsword"}, {"dice", "1d8"}, {"type", "Slashing"},
                                                         {"category", "martial"}, {"ability", "auto"}}}}}));
  refused(special("sacred"), "Choose the Sacred Weapon target first.");
  put(app.store.S, "rules.choices.sacredWeapon", "a1");
  app.handle(special("sacred"));
  EXPECT_EQ(app.store.S.at("rules").at("active").at("sacred"), true);
  EXPECT_EQ(usedCount(app.store.S, "core:paladin:channel"), 1);
  Fx fx{app.handle(click("v5-pal-end"))};
  EXPECT_EQ(lastLog(app), "Paladin effects ended.");
  EXPECT_FALSE(truthy(member(app.store.S.at("rules").at("active"), "sacred")));
}

TEST_F(Actions, RefusalsLeaveTheRecordIdentical) {
  // The heavy acMode blocks Rage. Each press is handed to refused with the notice it must show.
  Value plate = character("barbarian", 5, {{"acMode", "heavy"}, {"acBase", 18}});
  load(plate);
  refused(special("rage"), "You cannot enter Rage in Heavy armour.");
  // 16 Focus already spent leaves too few for the 3 Superior Defense costs.
  load(character("monk", 18, {{"used", Object{{"core:monk:focus", 16}}}}));
  refused(special("superior"), "Not enough uses remaining.");
  load(character("druid", 2));
  refused(special("wildshape"), "Enter a Beast form first.");
  load(character("wizard", 10, {{"subclass", "Bladesinger"}, {"used", Object{{"core:slot:3", 3}}}}));
  refused(special("songdef3"), "No level 3 spell slot left.");
  load(character("wizard", 10, {{"subclass", "Bladesinger"}, {"acMode", "light"}}));
  refused(special("bladesong"), "Bladesong cannot be used while wearing armour.");
  load(character("fighter", 5, {{"used", Object{{"core:fighter:secondwind", 3}}}}));
  refused(special("secondwind"), "Not enough uses remaining.");
  // Rage is not the fighter's action, and an id with no action falls through to the resource
  // tracker notice.
  refused(special("rage"), "This class cannot use that action.");
  refused(special("nonsense"), "Use the resource tracker for this feature.");
  // The Fighter row's action pressed from the Wizard's section, and from a row that is gone.
  load(character("fighter", 6, {{"primaryLevel", 5}, {"multiclass", Array{row("w", "wizard", 1)}}}));
  refused(special("secondwind", "w"), "This class cannot use that action.");
  refused(special("secondwind", "gone"), "That class is no longer part of this character.");
  refused(click("v5-pal-heal-dialog"), "This class cannot use that action.");
  // Lay On Hands cannot spend more than is left.
  load(character("paladin", 2, {{"used", Object{{"core:paladin:layonhands", 8}}}}));
  Event heal = click("v5-pal-heal");
  heal.form = {{"amount", "3"}, {"target", "self"}};
  refused(heal, "Not enough uses remaining.");
}

TEST_F(Actions, PanelOffersWhatTheRowHas) {
  // Lists the ids of the actions coreActions offers for the record's main row, in panel order.
  auto ids = [&](const Value& r) {
    Ctx c(r, datasets());
    std::vector<std::string> out;
    for (auto& b : coreActions(c, c.primary())) out.push_back(b.id);
    return out;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(ids(character("barbarian", 1)), (V{"rage"}));
  EXPECT_EQ(ids(character("monk", 5)), (V{"unarmed", "flurry", "patient", "step", "stunning", "metabolism"}));
  // Song of Defense only for levels that still have a slot.
  V blade = ids(character("wizard", 10, {{"subclass", "Bladesinger"}, {"used", Object{{"core:slot:2", 3}}}}));
  EXPECT_NE(std::find(blade.begin(), blade.end(), "songdef1"), blade.end());
  EXPECT_EQ(std::find(blade.begin(), blade.end(), "songdef2"), blade.end());
  // Channel Divinity options of the subclass, each spending the row's pool.
  Value life = character("cleric", 3, {{"subclass", "Life Domain"}});
  Ctx c(life, datasets());
  EXPECT_EQ(channelOptions(c, c.primary()), (std::vector<std::string>{"Preserve Life"}));
  // The record goes into the store so the classplay render shows the Channel button and the pool
  // it spends.
  app.store.replace(life);
  Fx fx{app.handle(click("tab", {{"tab", "classplay"}}))};
  std::string main = fx.text("render", "main");
  EXPECT_NE(main.find("Divine Spark · spend Channel"), std::string::npos);
  EXPECT_NE(main.find("data-key=\"core:cleric:channel\""), std::string::npos);
}

TEST_F(Actions, UnarmedStrikeDialogAndLayOnHands) {
  // The unarmed strike dialog uses Dex 16 over Str 10 for its numbers. Opening it writes nothing
  // to the log.
  load(character("monk", 5, {{"abilities.dex", 16}, {"abilities.str", 10}}));
  Fx fx{app.handle(special("unarmed"))};
  EXPECT_EQ(fx.text("dialog", "title"), "Unarmed strike");
  EXPECT_NE(fx.text("dialog", "body").find("Attack +6 · damage 1d8+3 Bludgeoning."), std::string::npos);
  EXPECT_NE(fx.text("dialog", "body").find("save DC 14"), std::string::npos);
  EXPECT_EQ(app.store.S.at("log").as_array().size(), 0u);
  // Lay On Hands heals up to the maximum and spends only what was asked.
  load(character("paladin", 4, {{"hp", 10}}));
  double max = derive(app.store.S).stat("hp");
  app.handle(click("v5-pal-heal-dialog"));
  Event heal = click("v5-pal-heal");
  heal.form = {{"amount", "15"}, {"target", "self"}};
  heal.inDialog = true;
  app.handle(heal);
  EXPECT_EQ(num(app.store.S.at("hp")), std::min(max, 25.0));
  EXPECT_EQ(usedCount(app.store.S, "core:paladin:layonhands"), 15);
  EXPECT_TRUE(turnUsed(app, "bonus"));
}

TEST_F(Actions, Companions) {
  load(character("artificer", 5, {{"subclass", "Battle Smith"}, {"abilities.int", 16}}));
  // A new Battle Smith companion is named by its position and starts at 1 maximum hit point.
  app.handle(click("core-companion-new"));
  const Value& first = app.store.S.at("rules").at("companions").at(0);
  EXPECT_EQ(first.at("name"), "Companion 1");
  EXPECT_EQ(num(first.at("maxhp")), 1);
  // Typed numbers stay what the loader accepts.
  app.handle(typed("change", "rules.companions.0.hp", "-4", "number"));
  app.handle(typed("change", "rules.companions.0.ac", "1e9", "number"));
  EXPECT_EQ(num(app.store.S.at("rules").at("companions").at(0).at("hp")), 0);
  EXPECT_EQ(num(app.store.S.at("rules").at("companions").at(0).at("ac")), 9999);
  app.handle(click("core-companion-delete", {{"i", "0"}}));
  EXPECT_EQ(lastLog(app), "Companion deleted. Undo can restore it.");
  // Steel Defender from its starting point; a template the build lacks is ignored.
  app.handle(click("gh-companion-add", {{"id", "5"}}));
  const Value& d = app.store.S.at("rules").at("companions").at(0);
  EXPECT_EQ(d.at("name"), "Steel Defender");
  EXPECT_EQ(num(d.at("maxhp")), 30);
  EXPECT_EQ(num(d.at("ac")), 15);
  Value before = app.store.S;
  app.handle(click("gh-companion-add", {{"id", "1"}}));  // Otherworldly Steed: no Paladin
  EXPECT_EQ(app.store.S, before);
  // Synced after levelling: full stays full, wounded stays wounded.
  put(app.store.S, "level", 6);
  auto defender = [&]() -> Object& { return app.store.S.as_object()["rules"].as_object()["companions"].as_array()[0].as_object(); };
  // At 20 of 20, syncing raises both maximum and current hit points to 35. At 10 of 20, the
  // current 10 is kept.
  defender()["maxhp"] = 20;
  defender()["hp"] = 20;
  app.handle(click("gh-defender-sync", {{"path", "rules.companions.0"}}));
  EXPECT_EQ(num(app.store.S.at("rules").at("companions").at(0).at("hp")), 35);
  EXPECT_EQ(lastLog(app), "Steel Defender updated: 35 hit points, Armour Class 15.");
  defender()["maxhp"] = 20;
  defender()["hp"] = 10;
  app.handle(click("gh-defender-sync", {{"path", "rules.companions.0"}}));
  EXPECT_EQ(num(app.store.S.at("rules").at("companions").at(0).at("hp")), 10);
  app.handle(click("gh-companion-remove", {{"path", "rules.companions.0"}}));
  EXPECT_EQ(lastLog(app), "Steel Defender removed. Undo brings it back.");
  EXPECT_TRUE(app.store.S.at("rules").at("companions").as_array().empty());
}

TEST_F(Actions, ThePaladinFamilyAndEndingEffects) {
  Value devotion = character("paladin", 20, {{"subclass", "Oath of Devotion"}, {"abilities.cha", 18}});
  // A level 20 Oath of Devotion paladin with Charisma 18.
  load(devotion);
  // Holy Nimbus: on with its pool and the bonus action, off by the same button, restored with a
  // level 5 slot only once spent.
  refused(click("v5-pal-nimbus-recover"), "Holy Nimbus is not spent.");
  app.handle(click("v5-pal-nimbus"));
  EXPECT_EQ(app.store.S.at("rules").at("active").at("nimbus"), true);
  EXPECT_EQ(usedCount(app.store.S, "core:paladin:nimbus"), 1);
  EXPECT_EQ(lastLog(app).substr(0, 42), "Holy Nimbus active for 10 minutes: enemies");
  app.handle(click("v5-pal-nimbus"));
  EXPECT_EQ(lastLog(app), "Holy Nimbus ended.");
  app.handle(click("v5-pal-nimbus-recover"));
  EXPECT_EQ(usedCount(app.store.S, "core:paladin:nimbus"), 0);
  EXPECT_EQ(usedCount(app.store.S, "core:slot:5"), 1);
  // Abjure Foes spends Channel Divinity and the action; its DC is the Paladin's.
  app.handle(click("v5-pal-abjure"));
  EXPECT_EQ(usedCount(app.store.S, "core:paladin:channel"), 1);
  EXPECT_TRUE(turnUsed(app, "action"));
  EXPECT_NE(lastLog(app).find("WIS save DC 18"), std::string::npos);
  // Smite of Protection and every other switched-on effect end through their buttons.
  put(app.store.S, "rules.active", Object{{"smiteProtection", true}, {"sacred", true}});
  app.handle(click("v6-clear-smite"));
  EXPECT_EQ(lastLog(app), "Smite of Protection ended.");
  EXPECT_EQ(app.store.S.at("rules").at("active"), (Value(Object{{"sacred", true}})));
  app.handle(click("core-end-effects"));
  EXPECT_EQ(lastLog(app), "Class effects ended.");
  for (const auto& kv : app.store.S.at("rules").at("active").as_object()) EXPECT_FALSE(truthy(kv.value())) << kv.key();
  // Nothing switched on: ending changes nothing, not even the undo history.
  Value before = app.store.S;
  // With nothing switched on, ending is a no-op: the record is unchanged and no undo step is
  // pushed.
  size_t undo = app.store.undo.size();
  app.handle(click("core-end-effects"));
  EXPECT_EQ(app.store.S, before);
  EXPECT_EQ(app.store.undo.size(), undo);
  // Another oath has no Holy Nimbus.
  load(character("paladin", 20, {{"subclass", "Oath of Glory"}}));
  refused(click("v5-pal-nimbus"), "This class cannot use that action.");
}

TEST_F(Actions, ClericChannelAndIntervention) {
  load(character("cleric", 10, {{"abilities.wis", 18}}));
  // Turn Undead spends one Channel Divinity, and its DC is 16 at Wisdom 18. Divine Intervention
  // allows one use and then refuses. At cleric level 9 it is refused as not yet available.
  app.handle(special("turnundead"));
  EXPECT_EQ(usedCount(app.store.S, "core:cleric:channel"), 1);
  EXPECT_NE(lastLog(app).find("WIS save DC 16"), std::string::npos);
  app.handle(special("intervention"));
  EXPECT_EQ(usedCount(app.store.S, "core:cleric:intervention"), 1);
  refused(special("intervention"), "Not enough uses remaining.");
  load(character("cleric", 9));
  refused(special("intervention"), "This class cannot use that action.");
}
