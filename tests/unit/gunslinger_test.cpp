// The Gunslinger: its progression, guns fired and reloaded through events, the gun states and their
// countdowns, Risk Dice and maneuvers. A refusal leaves the record exactly as it was, and whatever
// arrives, the counts stay within what a saved file may hold.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "characters.hpp"
#include "sheet/app/app.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;
using namespace hm::test;

namespace {

Value gun(std::string key, std::string id) { return weaponObject(datasets(), key, std::move(id)); }

// A Gunslinger of that level and subclass carrying the guns given as weapon key and attack id.
Value gunslinger(int level, std::string subclass, std::vector<std::pair<std::string, std::string>> guns = {},
                 std::initializer_list<std::pair<std::string_view, Value>> set = {}) {
  Value r = character("gunslinger", level, set);
  auto& o = r.as_object();
  o["subclass"] = subclass;
  Array attacks;
  for (auto& [key, id] : guns) attacks.push_back(gun(key, id));
  o["attacks"] = std::move(attacks);
  return r;
}

Event fire(std::string id, bool automatic = false) {
  Event e = click("v7-ammo", {{"id", std::move(id)}});
  if (automatic) e.data["auto"] = "true";
  return e;
}
Event act(std::string action, std::string id) { return click(std::move(action), {{"id", std::move(id)}}); }
Event gunField(std::string which, std::string id, std::string value) {
  Event e = typed("change", "", std::move(value), "number");
  e.data = {{"gun-field", std::move(which)}, {"id", std::move(id)}};
  return e;
}
Event gunCheck(std::string which, std::string id, bool on) {
  Event e = typed("change", "", "", "checkbox");
  e.data = {{"gun-check", std::move(which)}, {"id", std::move(id)}};
  e.checked = on;
  return e;
}

std::string lastLog(const App& app) { return text(app.store.S.at("log").at(0).at("text")); }

class Gunslinger : public AppTest {
 protected:
  Value state(std::string_view id) { return gsState(app.store.S, id); }
  double count(std::string_view id, const char* which) { return num(state(id).at(which)); }
  double risk() { return usedCount(app.store.S, riskPoolKey()); }
  const Value& guns() { return app.store.S.at("rules").at("guns"); }
  bool turn(const char* part) { return truthy(member(app.store.S.at("rules").at("turn"), part)); }
  void setState(std::string id, Object s) {
    auto& w = app.store.S.as_object()["rules"].as_object()["guns"].as_object()["weapons"].as_object();
    w[id] = std::move(s);
  }
  // The live record saved and loaded back through the import checks.
  void savesAndLoads() {
    Value parsed = parseJson(stringifyPretty(app.store.S));
    EXPECT_NO_THROW(validateImport(parsed, p));
  }
};

}  // namespace

TEST(GunslingerProgression, FollowsTheClassTable) {
  struct Case {
    int level;
    const char* subclass;
    int riskCount, riskSize, crit;
    std::vector<std::string> maneuvers;  // beyond the six base maneuvers
    std::vector<std::string> recharges;
  } cases[] = {
      {1, "", 0, 8, 20, {}, {}},
      {5, "Pistolero", 4, 8, 19, {"fan-the-hammer"}, {}},
      {11, "Laserist", 5, 10, 18, {"beam-shot", "energetic-shield"}, {}},
      {20, "Spellslinger", 6, 12, 17, {"magic-bullet", "arcane-shot"}, {"gs-cheat", "gs-headshot"}},
      {14, "Trick Shot", 6, 10, 18, {"ricochet", "deft-deflection"}, {"gs-pinball", "gs-cheat"}},
  };
  for (auto& k : cases) {
    Value r = gunslinger(k.level, k.subclass);
    Ctx c(r, datasets());
    Value snap = derive(r).toJson();
    EXPECT_EQ(num(snap.at("riskDice").at("count")), k.riskCount) << k.level;
    EXPECT_EQ(num(snap.at("riskDice").at("size")), k.riskSize) << k.level;
    EXPECT_EQ(criticalFloor(c), k.crit) << k.level;
    auto ms = gsManeuvers(c);
    std::vector<std::string> extra;
    for (size_t i = 6; i < ms.size(); ++i) extra.push_back(ms[i].id);
    EXPECT_EQ(ms.size(), k.level < 2 ? 0u : 6 + k.maneuvers.size()) << k.level;
    if (k.level >= 2) EXPECT_EQ(extra, k.maneuvers) << k.level;
    std::vector<std::string> recharges;
    for (auto& pl : corePools(c))
      if (pl.id.starts_with("gs-")) recharges.push_back(pl.id);
    EXPECT_EQ(recharges, k.recharges) << k.level;
    bool riskPool = false;
    for (auto& pl : corePools(c)) riskPool = riskPool || (pl.key == riskPoolKey() && pl.max == k.riskCount);
    EXPECT_EQ(riskPool, k.level >= 2) << k.level;
  }
  // The maneuver actions follow the features' own texts.
  Value r = gunslinger(10, "Laserist");
  Ctx c(r, datasets());
  for (auto& m : gsManeuvers(c)) {
    if (m.id == "beam-shot") EXPECT_EQ(m.action, "bonus");
    if (m.id == "energetic-shield") EXPECT_EQ(m.action, "reaction");
  }
  // Not a Gunslinger: no Risk Dice and no guns in the snapshot.
  Value fighter = derive(character("fighter", 5)).toJson();
  EXPECT_TRUE(fighter.at("riskDice").is_null());
  EXPECT_TRUE(fighter.at("guns").as_array().empty());
}

TEST_F(Gunslinger, PlaysAsAFurtherClassBesideAFighter) {
  load(character("fighter", 5));
  Event add = click("v7-add-class", {{"with", "mcNewClass"}});
  add.value = "gunslinger";
  app.handle(add);
  std::string row;
  for (auto& x : app.store.S.at("multiclass").as_array())
    if (text(x.at("key")) == "gunslinger") row = text(x.at("id"));
  ASSERT_FALSE(row.empty());
  raiseRow(app.store.S, row, 5);
  app.store.S.as_object()["attacks"] = Array{gun("mhp-revolver", "rev")};
  setState("rev", Object{{"loaded", 2}, {"reserve", 0}});
  Value snap = derive(app.store.S).toJson();
  EXPECT_EQ(num(snap.at("riskDice").at("count")), 4);
  ASSERT_EQ(snap.at("guns").as_array().size(), 1u);
  EXPECT_EQ(snap.at("guns").at(0).at("ammo"), 2);
  EXPECT_EQ(snap.at("guns").at(0).at("capacity"), 6);
  // Both rows keep their pools; a maneuver in the Gunslinger's scope spends its Risk Die.
  Ctx c(app.store.S, datasets());
  bool surge = false;
  for (auto& pl : corePools(c)) surge = surge || pl.id == "surge";
  EXPECT_TRUE(surge);
  Event m = act("gs-maneuver", "dodge-roll");
  m.mc = row;
  app.handle(m);
  EXPECT_EQ(risk(), 1);
  Event f = fire("rev");
  f.mc = row;
  app.handle(f);
  EXPECT_EQ(count("rev", "loaded"), 1);
  // The Class page shows the Gunslinger's panels inside its own row's scope.
  app.handle(click("v7-focus", {{"id", row}}));
  Fx fx{app.handle(click("tab", {{"tab", "classplay"}}))};
  std::string main = fx.text("render", "main");
  EXPECT_NE(main.find("Maneuvers · shared Risk Dice"), std::string::npos);
  EXPECT_NE(main.find("Gunslinger actions"), std::string::npos);
  savesAndLoads();
}

TEST_F(Gunslinger, SpendsAndReloadsAmmunition) {
  load(gunslinger(5, "Pistolero", {{"mhp-revolver", "rev"}, {"mhp-submachine-gun", "smg"}, {"mhp-pistol", "pis"}},
                  {{"rules.masteries", Array{"mhp-submachine-gun"}}}));
  setState("rev", Object{{"loaded", 1}, {"reserve", 5}});
  app.handle(fire("rev"));
  EXPECT_EQ(count("rev", "loaded"), 0);
  EXPECT_EQ(count("rev", "reserve"), 5);
  EXPECT_EQ(lastLog(app), "Ammunition spent. Resolve the attack and damage externally.");
  EXPECT_FALSE(text(state("rev").at("lastDamage")).empty());
  refused(fire("rev"), "Not enough ammunition.");
  app.handle(gunCheck("autoReload", "rev", true));
  app.handle(fire("rev"));
  EXPECT_EQ(count("rev", "reserve"), 4);

  // Automatic: four rounds, the reserve only with Jethro's switch.
  setState("smg", Object{{"loaded", 3}, {"reserve", 0}});
  refused(fire("smg", true), "Not enough ammunition.");
  setState("smg", Object{{"loaded", 3}, {"reserve", 2}, {"autoReload", true}});
  app.handle(fire("smg", true));
  EXPECT_EQ(count("smg", "loaded"), 0);
  EXPECT_EQ(count("smg", "reserve"), 1);
  // The revolver has no Automatic mastery: four rounds at once change nothing.
  setState("rev", Object{{"loaded", 6}, {"reserve", 0}});
  Value before = app.store.S;
  app.handle(fire("rev", true));
  EXPECT_EQ(app.store.S, before);

  // Reloading a trained gun costs the bonus action; the Loading property costs nothing.
  setState("rev", Object{{"loaded", 4}, {"reserve", 1}});
  app.handle(act("gs-reload", "rev"));
  EXPECT_EQ(count("rev", "loaded"), 5);
  EXPECT_EQ(count("rev", "reserve"), 0);
  EXPECT_EQ(lastLog(app), "Revolver: loaded 1 Bullet.");
  EXPECT_TRUE(turn("bonus"));
  setState("rev", Object{{"loaded", 6}, {"reserve", 3}});
  refused(act("gs-reload", "rev"), "No ammunition to load, or already full.");
  app.handle(click("core-turn"));
  setState("pis", Object{{"loaded", 0}, {"reserve", 3}});
  app.handle(act("gs-reload", "pis"));
  EXPECT_EQ(count("pis", "loaded"), 1);
  EXPECT_FALSE(turn("bonus"));
  // A Dodge Roll makes the next reload free, once.
  app.handle(act("gs-maneuver", "dodge-roll"));
  app.store.S.as_object()["rules"].as_object()["turn"].as_object()["bonus"] = false;
  setState("rev", Object{{"loaded", 0}, {"reserve", 12}});
  app.handle(act("gs-reload", "rev"));
  EXPECT_FALSE(turn("bonus"));
  setState("rev", Object{{"loaded", 0}, {"reserve", 12}});
  app.handle(act("gs-reload", "rev"));
  EXPECT_TRUE(turn("bonus"));
  savesAndLoads();
}

TEST_F(Gunslinger, TypedCountsStayWithinTheGunAndTheFile) {
  load(gunslinger(3, "Deadeye", {{"mhp-revolver", "rev"}}));
  app.handle(gunField("loaded", "rev", "4"));
  EXPECT_EQ(count("rev", "loaded"), 4);
  for (auto [which, value] : std::vector<std::pair<std::string, std::string>>{
           {"loaded", "7"}, {"loaded", "-1"}, {"loaded", "2.5"}, {"reserve", "100001"}, {"reserve", "abc"}, {"reserve", ""}})
    refused(gunField(which, "rev", value), "Enter a valid ammunition count.");
  app.handle(gunField("reserve", "rev", "100000"));
  EXPECT_EQ(count("rev", "reserve"), 100000);
  // Rounds beyond the cylinder (a file from a gun that held more) go back to the carried rounds.
  setState("rev", Object{{"loaded", 30}, {"reserve", 99990}});
  app.handle(fire("rev"));
  EXPECT_EQ(count("rev", "loaded"), 5);
  EXPECT_EQ(count("rev", "reserve"), 100000);
  // A gun that is not the character's is never given a state.
  app.handle(gunField("loaded", "nope", "1"));
  EXPECT_FALSE(guns().at("weapons").as_object().contains("nope"));
  savesAndLoads();
}

TEST_F(Gunslinger, OverheatLastsUntilTheTurnAfterNext) {
  // Round 5: a plain Gunslinger's overheated gun is out in rounds 5 and 6, back in round 7.
  load(gunslinger(5, "Deadeye", {{"mhp-plasma-pistol", "pp"}}, {{"rules.masteries", Array{"mhp-plasma-pistol"}}}));
  app.store.S.as_object()["rules"].as_object()["guns"].as_object()["round"] = 5;
  app.handle(act("gs-overheat", "pp"));
  EXPECT_EQ(count("pp", "overheat"), 7);
  EXPECT_EQ(text(app.store.S.at("log").at(1).at("text")), "Overheat: add 3 damage to the hit.");
  refused(fire("pp"), "Weapon is not ready.");
  app.handle(click("core-turn"));
  refused(fire("pp"), "Weapon is not ready.");
  app.handle(click("core-turn"));
  app.handle(fire("pp"));
  EXPECT_TRUE(truthy(guns().at("turnUsed").at("attack")));

  // A Space Cowboy of level 14 cools down when its turn ends.
  load(gunslinger(14, "Space Cowboy", {{"mhp-plasma-pistol", "pp"}}));
  app.store.S.as_object()["rules"].as_object()["guns"].as_object()["round"] = 5;
  app.handle(act("gs-overheat", "pp"));
  EXPECT_EQ(count("pp", "overheat"), 6);
  refused(fire("pp"), "Weapon is not ready.");
  app.handle(act("gs-special", "endturn"));
  app.handle(fire("pp"));
  EXPECT_EQ(count("pp", "overheat"), 0);
}

TEST_F(Gunslinger, ChargeShotAndRemovedGuns) {
  load(gunslinger(6, "Laserist", {{"mhp-laser-pistol", "lp"}, {"mhp-laser-carbine", "lc"}}));
  app.handle(act("gs-charge", "lp"));
  EXPECT_EQ(text(state("lp").at("charge")), "charging");
  refused(fire("lp"), "Weapon is not ready.");
  app.handle(click("core-turn"));
  EXPECT_EQ(text(state("lp").at("charge")), "ready");
  {
    // Both blasters deal 2d6; only the charged one adds the Charge Shot's two weapon dice.
    Ctx c(app.store.S, datasets());
    std::string charged = attackData(c, app.store.S.at("attacks").at(0)).damageExpr;
    std::string plain = attackData(c, app.store.S.at("attacks").at(1)).damageExpr;
    EXPECT_NE(charged, plain);
    EXPECT_NE(charged.find("2d6"), charged.rfind("2d6")) << charged;
  }
  app.handle(act("gs-special", "endturn"));
  EXPECT_EQ(text(state("lp").at("charge")), "");
  // The carbine starts charging, then leaves the character: no countdown runs on for it.
  app.handle(act("gs-charge", "lc"));
  app.store.S.as_object()["attacks"].as_array().pop_back();
  app.handle(click("core-turn"));
  EXPECT_EQ(text(state("lc").at("charge")), "");
  // Only a Laserist of level 6 charges, and only a blaster.
  load(gunslinger(5, "Laserist", {{"mhp-laser-pistol", "lp"}}));
  Value before = app.store.S;
  app.handle(act("gs-charge", "lp"));
  EXPECT_EQ(app.store.S, before);
}

TEST_F(Gunslinger, MalfunctionAndHighCaliber) {
  load(gunslinger(3, "Big Game Hunter", {{"mhp-revolver", "rev"}}));
  setState("rev", Object{{"loaded", 6}, {"reserve", 0}});
  setState("gs-elephant", Object{{"loaded", 2}, {"reserve", 0}});
  app.handle(gunCheck("malfunction", "rev", true));
  refused(fire("rev"), "Weapon is not ready.");
  app.handle(act("gs-repair", "rev"));
  EXPECT_FALSE(truthy(state("rev").at("malfunction")));
  EXPECT_TRUE(turn("action"));
  // The Elephant Gun first: nothing else fires this turn.
  app.handle(fire("gs-elephant"));
  EXPECT_EQ(count("gs-elephant", "loaded"), 1);
  refused(fire("rev"), "High Caliber attack limit reached.");
  app.handle(click("core-turn"));
  // Another gun first: the Elephant Gun refuses until the next turn.
  app.handle(fire("rev"));
  refused(fire("gs-elephant"), "High Caliber attack limit reached.");
  // The Elephant Gun goes through the attack pipeline with its own dice.
  Value snap = derive(app.store.S).toJson();
  bool elephant = false;
  for (auto& a : snap.at("attacks").as_array())
    if (text(a.at("name")) == "Elephant Gun")
      elephant = text(a.at("damage")).starts_with("2d8") && a.at("mastery") == "Push";
  EXPECT_TRUE(elephant);
  savesAndLoads();
}

TEST_F(Gunslinger, CountersStayWithinTheirLimits) {
  load(gunslinger(10, "Gun Tank", {{"mhp-light-machine-gun", "lmg"}, {"mhp-plasma-pistol", "pp"}},
                  {{"rules.masteries", Array{"mhp-plasma-pistol"}}}));
  auto& g = app.store.S.as_object()["rules"].as_object()["guns"].as_object();
  g["round"] = 99997;
  g["timers"] = Object{{"bulletproof", 1}};
  for (int i = 0; i < 3; ++i) app.handle(click("core-turn"));
  EXPECT_LE(num(guns().at("round")), 99998);
  EXPECT_EQ(num(guns().at("timers").at("bulletproof")), 0);
  app.handle(act("gs-overheat", "pp"));
  EXPECT_LE(count("pp", "overheat"), 100000);
  // A file with counts out of range, or an unreadable last damage, is refused on load.
  struct Bad {
    Object state;
    const char* message;
  } bad[] = {{{{"loaded", 100001}}, "Invalid firearm state."},
             {{{"reserve", -1}}, "Invalid firearm state."},
             {{{"charge", "hot"}}, "Invalid firearm state."},
             {{{"lastDamage", "2d6+<b>"}}, "Invalid last weapon damage."}};
  for (auto& b : bad) {
    Value file = app.store.S;
    file.as_object()["rules"].as_object()["guns"].as_object()["weapons"].as_object()["x"] = b.state;
    Value parsed = parseJson(stringifyPretty(file));
    try {
      validateImport(parsed, p);
      ADD_FAILURE() << b.message;
    } catch (const Refusal& r) {
      EXPECT_EQ(r.message, b.message);
    }
  }
  // Mounting and Bite the Bullet as a Gun Tank: dice one size larger, two turns of Bulletproof.
  app.handle(act("gs-mount", "lmg"));
  EXPECT_TRUE(truthy(state("lmg").at("mounted")));
  Ctx c(app.store.S, datasets());
  EXPECT_EQ(attackData(c, app.store.S.at("attacks").at(0)).dice, "2d8");
  app.handle(act("gs-maneuver", "bite-the-bullet"));
  EXPECT_EQ(num(guns().at("timers").at("bulletproof")), 2);
  EXPECT_NE(lastLog(app).find("Temporary HP = die + 10."), std::string::npos);
  savesAndLoads();
  // The end of an encounter clears the short-lived gun state and keeps the ammunition.
  setState("lmg", Object{{"loaded", 9}, {"mounted", true}, {"charge", "ready"}, {"overheat", 4}});
  resetEncounterState(app.store.S);
  EXPECT_EQ(count("lmg", "loaded"), 9);
  EXPECT_FALSE(truthy(state("lmg").at("mounted")));
  EXPECT_EQ(count("lmg", "overheat"), 0);
  EXPECT_TRUE(guns().at("timers").as_object().empty());
}

TEST_F(Gunslinger, ManeuversSpendRiskDice) {
  load(gunslinger(10, "High Roller", {}, {{"used", Object{{"core:gunslinger:risk", 5}}}}));
  refused(act("gs-maneuver", "bite-the-bullet"), "Not enough uses remaining.");
  // A High Roller of level 10 uses Maverick Spirit for a free d6, once per turn.
  app.handle(act("gs-maneuver", "maverick-spirit"));
  EXPECT_EQ(risk(), 5);
  EXPECT_TRUE(lastLog(app).starts_with("Maverick Spirit: roll 1d6 externally. "));
  refused(act("gs-maneuver", "maverick-spirit"), "Already used this turn.");
  app.handle(click("core-turn"));
  app.handle(act("gs-maneuver", "maverick-spirit"));
  // Risky Business gives a Risk Die back, once per turn.
  app.handle(act("gs-special", "risky"));
  EXPECT_EQ(risk(), 4);
  refused(act("gs-special", "risky"), "Already used this turn.");
  app.handle(act("gs-maneuver", "bite-the-bullet"));
  EXPECT_EQ(risk(), 5);
  EXPECT_TRUE(lastLog(app).starts_with("Bite the Bullet: roll 1d10 externally."));
  // An unknown maneuver does nothing.
  Value before = app.store.S;
  app.handle(act("gs-maneuver", "nope"));
  EXPECT_EQ(app.store.S, before);

  // The maneuver DC uses Strength for a Gun Tank with the switch on.
  Value tank = gunslinger(5, "Gun Tank", {}, {{"abilities.str", 18}, {"abilities.dex", 12}});
  Ctx plain(tank, datasets());
  EXPECT_EQ(maneuverDC(plain), 8 + 3 + 1);
  tank.as_object()["rules"].as_object()["guns"].as_object()["preferStr"] = true;
  Ctx strong(tank, datasets());
  EXPECT_EQ(maneuverAbility(strong), "str");
  EXPECT_EQ(maneuverDC(strong), 8 + 3 + 4);

  // Deft Maneuver: at level 18 a maneuver may take a second bonus action.
  load(gunslinger(18, "Pistolero"));
  app.handle(act("gs-maneuver", "dodge-roll"));
  EXPECT_TRUE(turn("bonus"));
  app.handle(act("gs-maneuver", "blindfire"));
  EXPECT_TRUE(truthy(guns().at("extraBonusUsed")));
  EXPECT_EQ(num(guns().at("timers").at("blindsight")), 1);
}

TEST_F(Gunslinger, SpecialActionsAndRecharges) {
  load(gunslinger(14, "Trick Shot", {}, {{"hp", 5}}));
  refused(act("gs-special", "cheat"), "Use Cheat Death at 0 HP when not killed outright.");
  app.store.S.as_object()["hp"] = 0;
  app.store.S.as_object()["df"] = 2;
  app.handle(act("gs-special", "cheat"));
  EXPECT_EQ(num(app.store.S.at("hp")), 15);
  EXPECT_EQ(num(app.store.S.at("df")), 0);
  EXPECT_EQ(lastLog(app), "Cheat Death: 1 HP, then heal 14 HP.");
  app.store.S.as_object()["hp"] = 0;
  refused(act("gs-special", "cheat"), "Not enough uses remaining.");
  // Pinball Shot costs 2 Risk Dice to restore: all or nothing.
  app.store.S.as_object()["used"] = Object{{"core:gunslinger:gs-pinball", 1}, {"core:gunslinger:risk", 5}};
  refused(act("gs-recharge", "pinball"), "Not enough uses remaining.");
  app.store.S.as_object()["used"].as_object()["core:gunslinger:risk"] = 4;
  app.handle(act("gs-recharge", "pinball"));
  EXPECT_EQ(usedCount(app.store.S, "core:gunslinger:gs-pinball"), 0);
  EXPECT_EQ(risk(), 6);
  EXPECT_EQ(lastLog(app), "Pinball Shot restored for 2 Risk Dice.");
  // Nothing to restore: nothing happens.
  Value before = app.store.S;
  app.handle(act("gs-recharge", "pinball"));
  EXPECT_EQ(app.store.S, before);

  // License to Kill opens its dialog and pays one or two Risk Dice.
  load(gunslinger(14, "Secret Agent"));
  Fx fx{app.handle(act("gs-special", "license"))};
  EXPECT_EQ(fx.text("dialog", "title"), "License to Kill");
  app.handle(click("gs-license", {{"count", "2"}}));
  EXPECT_EQ(risk(), 2);
  EXPECT_EQ(lastLog(app), "License to Kill: roll 2d10 externally. Maximum faces explode; no more than 5 dice total.");

  // Finger Guns: a Spellslinger's special gun, with its range by level.
  for (auto [level, range] : std::vector<std::pair<int, std::string>>{{4, "60/240"}, {5, "90/360"}, {17, "150/600"}}) {
    load(gunslinger(level, "Spellslinger"));
    app.handle(act("gs-special", "finger"));
    EXPECT_TRUE(truthy(guns().at("finger")));
    Ctx c(app.store.S, datasets());
    auto fg = gunById(c, "gs-finger");
    ASSERT_TRUE(fg.has_value());
    EXPECT_EQ(text(fg->at("range")), range);
  }
  app.handle(act("gs-special", "finger"));
  EXPECT_EQ(lastLog(app), "Finger Guns ended.");
}

TEST_F(Gunslinger, FirearmsPageListsEveryGun) {
  load(character("fighter", 3));
  auto fighterPages = app.pageList();
  EXPECT_EQ(std::count(fighterPages.begin(), fighterPages.end(), "arsenal"), 0);
  load(gunslinger(3, "Big Game Hunter", {{"mhp-revolver", "rev"}}));
  auto pages = app.pageList();
  EXPECT_NE(std::find(pages.begin(), pages.end(), "arsenal"), pages.end());
  Fx fx{app.handle(click("tab", {{"tab", "arsenal"}}))};
  std::string main = fx.text("render", "main");
  EXPECT_NE(main.find("The gunsmith’s bench"), std::string::npos);
  EXPECT_NE(main.find("data-gun=\"rev\""), std::string::npos);
  EXPECT_NE(main.find("data-gun=\"gs-elephant\""), std::string::npos);
  EXPECT_NE(main.find("Loaded / 6"), std::string::npos);
  EXPECT_EQ(main.find(">Elephant Gun</strong><p"), std::string::npos);  // the subclass gun is not in the catalogue
  // Adding a gun from the catalogue makes it an attack.
  app.handle(click("gs-add-gun", {{"key", "mhp-derringer"}}));
  EXPECT_EQ(text(app.store.S.at("attacks").as_array().back().at("name")), "Derringer");
  EXPECT_EQ(lastLog(app), "Added Derringer. Configure ammunition and Inventory.");
  size_t n = app.store.S.at("attacks").as_array().size();
  app.handle(click("gs-add-gun", {{"key", "longsword"}}));
  EXPECT_EQ(app.store.S.at("attacks").as_array().size(), n);
}

TEST_F(Gunslinger, GrantedSpellsAndGunMageChoices) {
  auto granted = [](const Value& r) {
    Ctx c(r, datasets());
    std::vector<std::string> out;
    for (auto& e : knownCoreSpells(c))
      if (e.granted) out.push_back(text(member(e.spell(), "name")) + " · " + e.source + " · " + e.ability);
    return out;
  };
  EXPECT_EQ(granted(gunslinger(3, "Spellslinger")), std::vector<std::string>{"Finger Guns · Bang, You’re Dead! · int"});
  EXPECT_EQ(granted(gunslinger(3, "Secret Agent", {}, {{"rules.guns.agentAbility", "wis"}})),
            std::vector<std::string>{"Concealed Shot · Operative Training · wis"});
  EXPECT_TRUE(granted(gunslinger(2, "Spellslinger")).empty());
  // The Class page lists the subclass's own features, each with its page of the book.
  load(gunslinger(3, "Spellslinger"));
  std::string classPage = Fx{app.handle(click("tab", {{"tab", "classplay"}}))}.text("render", "main");
  EXPECT_NE(classPage.find("Level 3 · Spellslinger"), std::string::npos);
  EXPECT_NE(classPage.find("Original rules · p. "), std::string::npos);

  // Gun-Mage Adept: as many spells of level 1 or more as the proficiency bonus, each always prepared.
  load(gunslinger(4, "Deadeye", {}, {{"rules.feats", Array{"Gun-Mage Adept"}}}));
  auto tick = [](std::string id, bool on) {
    Event e = typed("change", "", std::move(id), "checkbox");
    e.data = {{"gunmage", "1"}};
    e.checked = on;
    return e;
  };
  app.handle(tick("mhp-heat-seeker", true));
  app.handle(tick("mhp-finger-guns", true));  // a cantrip is not among the choices
  app.handle(tick("mhp-silver-bullet", true));
  refused(tick("mhp-bullet-time", true), "Preparation limit reached.");
  EXPECT_EQ(guns().at("gunMageSpells"), (Array{"mhp-heat-seeker", "mhp-silver-bullet"}));
  auto names = granted(app.store.S);
  EXPECT_NE(std::find(names.begin(), names.end(), "Heat Seeker · Gun-Mage Adept · int"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "Finger Guns · Gun-Mage Adept · int"), names.end());
  app.handle(tick("mhp-heat-seeker", false));
  EXPECT_EQ(guns().at("gunMageSpells"), (Array{"mhp-silver-bullet"}));
  Fx fx{app.handle(click("tab", {{"tab", "features"}}))};
  EXPECT_NE(fx.text("render", "main").find("Gun-Mage Adept · always prepared"), std::string::npos);
  savesAndLoads();
}
