// Equipment through the App, as the page drives it: armour and shields in the Armour Class, one
// suit at a time, hands and the swap weapon, attunement, the item editor and its check shared with
// the loader, the equip preview and the drops of the Loadout page.
#include <gtest/gtest.h>

#include "characters.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/ui/pages/loadout.hpp"

using namespace hm;
using namespace hm::test;

namespace {

Value block(std::initializer_list<std::pair<std::string_view, Value>> set) {
  Value b = itemRulesOf(Object{});
  b.as_object()["enabled"] = true;
  for (auto& [k, v] : set) b.as_object()[k] = v;
  return b;
}

Value item(std::string id, std::string name, std::initializer_list<std::pair<std::string_view, Value>> set = {}) {
  Value x = Object{{"id", id},         {"name", name},          {"qty", 1},           {"weight", 0},
                   {"container", "On person"}, {"carried", true}, {"equipped", false}, {"attuned", false},
                   {"weightless", false}, {"notes", ""}};
  for (auto& [k, v] : set) put(x, k, v);
  return x;
}

Value armourItem(std::string id, std::string name, std::string key, bool equipped = true, double magic = 0) {
  return item(id, name, {{"equipped", equipped}, {"mechanics", block({{"armour", Value(std::string_view(key))}, {"magic", magic}})}});
}

Value weapon(std::string id, std::string name, std::string key, bool equipped = false) {
  return item(id, name, {{"equipped", equipped}, {"mechanics", block({{"weaponKey", Value(std::string_view(key))}})}});
}

// A fighter with Dexterity 16 (every armour and shield trained) carrying `items`.
Value fighter(Array items, std::initializer_list<std::pair<std::string_view, Value>> set = {}) {
  Value r = character("fighter", 5, {{"abilities.dex", 16}, {"abilities.str", 16}}, 10);
  r.as_object()["inventory"] = std::move(items);
  for (auto& [k, v] : set) put(r, k, v);
  return r;
}

// An App holding one character, driven by the events the page sends.
struct Table {
  FakePlatform p;
  App app{p};
  explicit Table(Value record) {
    app.start();
    app.store.replace(std::move(record));
    app.closeDialog();
  }
  Fx send(Event e) { return Fx{app.handle(e)}; }
  Fx press(std::string action, std::map<std::string, std::string> data = {}) { return send(click(action, data)); }
  Fx drop(std::string id, std::string target, std::string from = "pack") {
    return press("gh-drop", {{"id", id}, {"target", target}, {"from", from}});
  }
  Fx change(std::string field, std::string value, std::string type = "text", bool checked = false) {
    Event e = typed("change", field, value, type);
    e.checked = checked;
    return send(e);
  }
  const Value& S() const { return app.store.S; }
  const Value& inv(size_t i) const { return S().at("inventory").at(i); }
  bool flag(size_t i, std::string_view k) const { return truthy(member(inv(i), k)); }
  double ac() { return derive(S()).stat("ac"); }
  std::string lastLog() const { return text(S().at("log").at(0).at("text")); }
};

// A member of an inventory item (put would turn the list into an object).
void setItem(Value& r, size_t i, std::string_view key, Value v) {
  r.at("inventory").as_array().at(i).as_object()[key] = std::move(v);
}

Event edit(std::string attrName, std::string key, std::string value, std::string type = "text", bool checked = false) {
  Event e = typed("input", "", value, type);
  e.data[attrName] = key;
  e.checked = checked;
  e.inDialog = true;
  return e;
}

}  // namespace

TEST(Equipment, ArmourClassFollowsEachArmourKind) {
  // Dexterity 16 (+3): light armour adds it all, medium at most 2, heavy none.
  struct Case {
    const char* key;
    double ac;
  } cases[] = {{"padded", 14},   {"leather", 14},     {"studded", 15},     {"hide", 14},
               {"chainshirt", 15}, {"scale", 16},     {"breastplate", 16}, {"halfplate", 17},
               {"ringmail", 14},   {"chainmail", 16}, {"splint", 17},      {"plate", 18}};
  for (auto& c : cases) {
    EXPECT_EQ(derive(fighter(Array{armourItem("a", "Suit", c.key)})).stat("ac"), c.ac) << c.key;
    // A shield with training adds 2; a +1 suit adds its enchantment.
    EXPECT_EQ(derive(fighter(Array{armourItem("a", "Suit", c.key), armourItem("s", "Shield", "shield")})).stat("ac"), c.ac + 2)
        << c.key;
    EXPECT_EQ(derive(fighter(Array{armourItem("a", "Suit", c.key, true, 1)})).stat("ac"), c.ac + 1) << c.key;
  }
  // Unarmoured: 10 + Dexterity. A wizard has no shield training: no benefit and the warning.
  EXPECT_EQ(derive(fighter(Array{})).stat("ac"), 13);
  Value wizard = character("wizard", 5, {{"abilities.dex", 16}}, 10);
  wizard.as_object()["inventory"] = Array{armourItem("s", "Shield", "shield")};
  Snapshot w = derive(wizard);
  EXPECT_EQ(w.stat("ac"), 13);
  ASSERT_FALSE(w.warnings.empty());
  EXPECT_EQ(w.warnings.back(), "Untrained shield · 2024: no shield AC benefit until you have shield training.");
  Ctx c(wizard, datasets());
  EXPECT_FALSE(shieldPreventsCasting(c));
  put(wizard, "tableRules.legacyShield", true);
  EXPECT_EQ(derive(wizard).stat("ac"), 15);
  EXPECT_TRUE(shieldPreventsCasting(Ctx(wizard, datasets())));
  // Heavy armour too heavy for the entered Strength slows the wearer.
  Value weak = fighter(Array{armourItem("p", "Plate armour", "plate")}, {{"abilities.str", 13}});
  EXPECT_EQ(derive(weak).stat("speed"), 20);
}

TEST(Equipment, OneSuitOfArmourAtATime) {
  Table t(fighter(Array{armourItem("a", "Chain mail", "chainmail"), armourItem("b", "Old chain mail", "chainmail", true, 1),
                        armourItem("s", "Shield", "shield"), armourItem("h", "Spare shield", "shield", false)}));
  // Both worn: only the first in inventory order counts.
  EXPECT_EQ(t.ac(), 18);
  // The Equipped box of another suit takes the others off.
  t.change("inventory.1.equipped", "", "checkbox", true);
  EXPECT_FALSE(t.flag(0, "equipped"));
  EXPECT_TRUE(t.flag(1, "equipped"));
  EXPECT_TRUE(t.flag(2, "equipped"));  // a shield is not body armour
  EXPECT_EQ(t.lastLog(), "Equipment updated. Active bonuses recalculated.");
  EXPECT_EQ(t.ac(), 19);
  // Shields are exclusive among themselves.
  t.change("inventory.3.equipped", "", "checkbox", true);
  EXPECT_FALSE(t.flag(2, "equipped"));
  // Undo restores the suit as it was.
  t.press("undo");
  t.press("undo");
  EXPECT_TRUE(t.flag(0, "equipped"));
  EXPECT_TRUE(t.flag(1, "equipped"));

  // Adding armour equips it and takes the worn suit off.
  Event pick = typed("change", "", "plate", "select");
  pick.data["v6-armour"] = "key";
  t.send(pick);
  Event magic = typed("change", "", "1", "number");
  magic.data["v6-armour"] = "magic";
  t.send(magic);
  t.press("v6-armour-add");
  const Value& added = t.S().at("inventory").as_array().back();
  EXPECT_EQ(added.at("name"), "Plate armour +1");
  EXPECT_EQ(added.at("notes"), "Record weight and any additional properties from your item.");
  EXPECT_EQ(t.lastLog(), "Plate armour +1 added and equipped.");
  EXPECT_FALSE(t.flag(0, "equipped"));
  EXPECT_FALSE(t.flag(1, "equipped"));
  EXPECT_EQ(t.ac(), 18 + 1 + 2);
  // A magic bonus outside 0..10 is refused silently.
  size_t before = t.S().at("inventory").as_array().size();
  magic.value = "11";
  t.send(magic);
  t.press("v6-armour-add");
  EXPECT_EQ(t.S().at("inventory").as_array().size(), before);
}

TEST(Equipment, HandsMakeRoom) {
  // Longsword and shield in hand; a greatsword needs both hands.
  Table t(fighter(Array{weapon("ls", "Longsword", "longsword", true), armourItem("sh", "Shield", "shield"),
                        weapon("gs", "Greatsword", "greatsword"), weapon("dg", "Dagger", "dagger")}));
  EXPECT_EQ(t.ac(), 13 + 2);
  t.press("gh-apply", {{"id", "gs"}, {"mode", "on"}});
  EXPECT_TRUE(t.flag(2, "equipped"));
  EXPECT_FALSE(t.flag(0, "equipped"));
  EXPECT_TRUE(t.flag(0, "stowed"));  // the longsword went to the belt
  EXPECT_FALSE(t.flag(1, "equipped"));
  EXPECT_EQ(t.lastLog(), "Greatsword equipped. Your hands are full, so Longsword goes to the belt. Shield comes off. Armour Class 13.");
  {
    Ctx c(t.S(), datasets());
    Hands h = handsInUse(c);
    ASSERT_TRUE(h.main);
    EXPECT_EQ(*h.main, 2u);
    EXPECT_FALSE(h.second);
    EXPECT_EQ(beltWeapons(c), std::vector<size_t>{0});
  }
  // Drawing the one-handed swap weapon while the greatsword is held puts the greatsword at the belt.
  Fx fx = t.press("gh-draw", {{"id", "ls"}});
  EXPECT_EQ(fx.text("notice"), "Longsword drawn. Greatsword put away.");
  EXPECT_TRUE(t.flag(0, "equipped"));
  EXPECT_FALSE(t.flag(0, "stowed"));
  EXPECT_TRUE(t.flag(2, "stowed"));
  // With a hand free, a drawn swap weapon simply joins it.
  t.press("gh-stow", {{"id", "dg"}});
  EXPECT_TRUE(t.flag(3, "stowed"));
  EXPECT_FALSE(t.flag(2, "stowed"));  // only one swap weapon
  t.press("gh-draw", {{"id", "dg"}});
  EXPECT_TRUE(t.flag(0, "equipped"));
  EXPECT_TRUE(t.flag(3, "equipped"));
  {
    Ctx c(t.S(), datasets());
    Hands h = handsInUse(c);
    EXPECT_EQ(h.main, std::optional<size_t>(0));
    EXPECT_EQ(h.second, std::optional<size_t>(3));
  }
  // Keep at the belt takes a held weapon out of the hand.
  t.press("gh-stow", {{"id", "dg"}});
  EXPECT_FALSE(t.flag(3, "equipped"));
  EXPECT_TRUE(t.flag(3, "stowed"));
  EXPECT_EQ(t.lastLog(), "Dagger is now your swap weapon, at the belt.");
  t.press("gh-stow", {{"id", "dg"}});
  EXPECT_EQ(t.lastLog(), "Dagger is no longer kept at the belt.");
  EXPECT_FALSE(member(t.inv(3), "stowed"));  // removed rather than set false
}

TEST(Equipment, AttacksFollowTheHands) {
  // A typed attack with an item of its name is shown only while that item is in hand.
  Value r = fighter(Array{item("ls", "Longsword"), item("ax", "Handaxe")});
  r.as_object()["attacks"] = Array{Object{{"id", "a1"}, {"name", "Longsword"}, {"dice", "1d8"}, {"type", "slashing"},
                                          {"ability", "auto"}, {"proficient", true}, {"addMod", true}},
                                   Object{{"id", "a2"}, {"name", "Unarmed strike"}, {"dice", "1"}, {"type", "bludgeoning"},
                                          {"ability", "auto"}, {"proficient", true}, {"addMod", true}}};
  Table t(r);
  auto state = [&](size_t a) {
    Ctx c(t.S(), datasets());
    return attackState(c, t.S().at("attacks").at(a));
  };
  EXPECT_EQ(state(0), "away");
  EXPECT_EQ(state(1), "hand");  // no item goes with it
  t.press("gh-stow", {{"id", "ls"}});
  EXPECT_EQ(state(0), "belt");
  t.press("gh-draw", {{"id", "ls"}});
  EXPECT_EQ(state(0), "hand");
  EXPECT_EQ(t.lastLog(), "Longsword drawn.");
}

TEST(Equipment, PlainShieldWorksTheManualShield) {
  Table t(fighter(Array{item("ts", "Tower shield")}));
  t.press("gh-apply", {{"id", "ts"}, {"mode", "on"}});
  EXPECT_TRUE(t.flag(0, "equipped"));
  EXPECT_EQ(t.S().at("shield"), true);
  EXPECT_EQ(t.ac(), 15);
  EXPECT_EQ(t.lastLog(), "Tower shield equipped. Armour Class 15.");
  t.press("gh-apply", {{"id", "ts"}, {"mode", "off"}});
  EXPECT_EQ(t.S().at("shield"), false);
  EXPECT_EQ(t.lastLog(), "Tower shield stowed. Armour Class 13.");
}

TEST(Equipment, AttunementHasALimit) {
  Value r = fighter(Array{item("r1", "Ring of Warmth"), item("r2", "Cloak"), item("r3", "Wand", {{"qty", 0}}),
                          item("r4", "Amulet", {{"attuned", true}})},
                    {{"attuneMax", 2}});
  Table t(r);
  EXPECT_EQ(t.press("gh-attune", {{"id", "r1"}}).text("notice"), "Ring of Warmth attuned. 2 of 2 attunement slots used.");
  EXPECT_EQ(t.press("gh-attune", {{"id", "r2"}}).text("notice"), "All 2 attunement slots are in use. End one attunement first.");
  EXPECT_EQ(t.press("gh-attune", {{"id", "r1"}}).text("notice"), "Attunement to Ring of Warmth ended.");
  EXPECT_EQ(t.press("gh-attune", {{"id", "r3"}}).text("notice"), "You have no Wand left.");
  EXPECT_EQ(t.press("gh-attune", {{"id", "gone"}}).text("notice"), "That item is no longer in the inventory.");
  EXPECT_EQ(t.drop("r4", "attune").text("notice"), "Amulet is already attuned.");
  // The socket button attunes the selected item.
  EXPECT_EQ(t.press("gh-attune-slot").text("notice"), "Select an item first, or drag one onto the slot.");
  t.press("gh-inv-select", {{"id", "r2"}});
  EXPECT_EQ(t.press("gh-attune-slot").text("notice"), "Cloak attuned. 2 of 2 attunement slots used.");
  // Dragging from a socket to the pack ends an attunement.
  EXPECT_EQ(t.drop("r2", "pack", "attune").text("notice"), "Attunement to Cloak ended.");
  // The plain box does not hold the limit; the page says so.
  t.change("inventory.0.attuned", "", "checkbox", true);
  t.change("inventory.1.attuned", "", "checkbox", true);
  EXPECT_EQ(attunedCount(t.S()), 3);
  t.press("tab", {{"tab", "gear"}});
  Fx page = t.press("gh-inv-cat", {{"key", "attuned"}});
  EXPECT_NE(page.text("render", "main").find("Over attunement limit."), std::string::npos);
  EXPECT_NE(page.text("render", "main").find("Over the limit"), std::string::npos);
  // No slots at all.
  Table none(fighter(Array{item("r1", "Ring")}, {{"attuneMax", 0}}));
  EXPECT_EQ(none.press("gh-attune", {{"id", "r1"}}).text("notice"), "This character has no attunement slots.");
}

TEST(Equipment, AttunementGatesMagicNotTheArmour) {
  Value sword = weapon("ls", "Longsword +1", "longsword", true);
  put(sword, "mechanics.magic", 1);
  put(sword, "mechanics.requiresAttunement", true);
  Value plate = armourItem("p", "Plate +1", "plate", true, 1);
  put(plate, "mechanics.requiresAttunement", true);
  Value r = fighter(Array{sword, plate});
  r.as_object()["attacks"] = Array{};
  Snapshot before = derive(r);
  EXPECT_EQ(before.stat("ac"), 18);  // the suit counts, its +1 waits
  EXPECT_TRUE(before.attacks.empty());  // the sword's mechanics wait too
  setItem(r, 0, "attuned", true);
  setItem(r, 1, "attuned", true);
  Snapshot after = derive(r);
  EXPECT_EQ(after.stat("ac"), 19);
  ASSERT_EQ(after.attacks.size(), 1u);
  // Strength 16 (+3) + proficiency 3 + 1.
  EXPECT_EQ(after.attacks[0].toHit, 7);
  // A quantity of 0 counts for nothing.
  setItem(r, 1, "qty", 0);
  EXPECT_EQ(derive(r).stat("ac"), 13);
}

TEST(Equipment, ThePreviewLeavesTheRecordUntouched) {
  Table t(fighter(Array{weapon("ls", "Longsword", "longsword", true), armourItem("sh", "Shield", "shield"),
                        weapon("gs", "Greatsword", "greatsword"), armourItem("cm", "Chain mail", "chainmail", false)}));
  std::string before = stringify(t.S());
  Fx fx = t.press("gh-compare", {{"id", "gs"}});
  EXPECT_EQ(stringify(t.S()), before);
  EXPECT_EQ(fx.text("dialog", "title"), "Equip Greatsword?");
  std::string body = fx.text("dialog", "body");
  EXPECT_NE(body.find("Armour Class 15 becomes 13."), std::string::npos);
  EXPECT_NE(body.find("Your hands are full, so Longsword goes to the belt."), std::string::npos);
  EXPECT_NE(body.find("Shield comes off."), std::string::npos);
  EXPECT_NE(body.find("Greatsword +6"), std::string::npos);
  // Armour: the change and the one-suit rule are both named; still nothing is changed.
  fx = t.press("gh-compare", {{"id", "cm"}});
  EXPECT_EQ(stringify(t.S()), before);
  EXPECT_NE(fx.text("dialog", "body").find("Armour Class 15 becomes 18."), std::string::npos);
  EXPECT_NE(fx.text("dialog", "body").find("Your attacks do not change."), std::string::npos);
  fx = t.press("gh-compare", {{"id", "sh"}});
  EXPECT_EQ(fx.text("dialog", "title"), "Stow Shield?");
  EXPECT_EQ(stringify(t.S()), before);
  // Apply makes the change the dialog showed.
  t.press("gh-apply", {{"id", "sh"}, {"mode", "off"}});
  EXPECT_FALSE(t.flag(1, "equipped"));
  EXPECT_EQ(t.lastLog(), "Shield stowed. Armour Class 13.");
  EXPECT_FALSE(t.app.dialogOpen);
}

TEST(Equipment, DropsAreCheckedThenApplied) {
  Table t(fighter(Array{weapon("ls", "Longsword", "longsword", true), armourItem("sh", "Shield", "shield"),
                        weapon("dg", "Dagger", "dagger"), item("rope", "Rope"), item("tag", "Guild tag of the Wicks"),
                        weapon("bow", "Shortbow", "shortbow", false), armourItem("cm", "Chain mail", "chainmail", false)}));
  setItem(t.app.store.S, 5, "carried", false);
  EXPECT_EQ(t.drop("dg", "off").text("notice"), "The off hand holds Shield. Put the shield away first.");
  EXPECT_EQ(t.drop("rope", "main").text("notice"), "Rope does not go in the main hand slot.");
  EXPECT_EQ(t.drop("bow", "main").text("notice"), "Shortbow is stored, not carried. Carry it first.");
  EXPECT_EQ(t.drop("nope", "main").text("notice"), "That item is no longer in the inventory.");
  // Changing nothing is silent and leaves the record as it was.
  std::string before = stringify(t.S());
  EXPECT_FALSE(t.drop("ls", "main").has("notice"));
  EXPECT_FALSE(t.drop("rope", "pack").has("notice"));
  EXPECT_EQ(stringify(t.S()), before);
  // Allowed drops: armour, worn, tag, main hand, back to the pack.
  EXPECT_EQ(t.drop("cm", "armour").text("notice"), "Chain mail equipped. Armour Class 18.");
  EXPECT_EQ(t.drop("rope", "worn").text("notice"), "Rope equipped. Armour Class 18.");
  EXPECT_EQ(t.drop("tag", "tag").text("notice"), "Guild tag of the Wicks equipped. Armour Class 18.");
  EXPECT_EQ(t.drop("sh", "pack", "off").text("notice"), "Shield put away. Armour Class 16.");
  // The dagger into the main hand: the longsword moves to the off hand.
  EXPECT_EQ(t.drop("dg", "main").text("notice"), "Dagger equipped in the main hand. Armour Class 16.");
  {
    Ctx c(t.S(), datasets());
    Hands h = handsInUse(c);
    EXPECT_EQ(h.main, std::optional<size_t>(2));
    EXPECT_EQ(h.second, std::optional<size_t>(0));
  }
  // Held weapons change hands.
  t.drop("ls", "main", "off");
  {
    Ctx c(t.S(), datasets());
    Hands h = handsInUse(c);
    EXPECT_EQ(h.main, std::optional<size_t>(0));
    EXPECT_EQ(h.second, std::optional<size_t>(2));
  }
  EXPECT_EQ(t.drop("dg", "belt", "off").text("notice"), "Dagger is now your swap weapon, at the belt.");
  EXPECT_EQ(t.drop("dg", "pack", "belt").text("notice"), "Dagger is no longer kept at the belt.");
  // The Loadout page offers exactly the targets a drop would accept.
  t.press("tab", {{"tab", "gear"}});
  std::string page = t.press("gh-inv-cat", {{"key", "all"}}).text("render", "main");
  EXPECT_NE(page.find("data-drag-item=\"dg\" data-drag-from=\"pack\" data-drag-name=\"Dagger\" data-accepts=\"main off belt attune\""),
            std::string::npos);
}

TEST(Equipment, ItemRulesCheckAgreesWithTheLoader) {
  struct Case {
    Value rules;
    bool ok;
  } cases[] = {
      {block({}), true},
      {block({{"armour", "plate"}, {"magic", 3}}), true},
      {block({{"armour", "none"}}), true},
      {block({{"weaponKey", "longsword"}, {"weaponDamage", "1d8 + 2"}, {"weaponExtraDice", " 1d6 + 2d4 "}}), true},
      {block({{"bonuses", Object{{"ac", 1}, {"skill:Stealth", -2}}}}), true},
      {block({{"activation", "attuned"}, {"weaponHands", "dual"}, {"bladeSpirit", true}}), true},
      {Value(Object{}), false},
      {Value(Array{}), false},
      {block({{"enabled", "yes"}}), false},
      {block({{"activation", "worn"}}), false},
      {block({{"armour", "mithral"}}), false},
      {block({{"magic", 1.5}}), false},
      {block({{"magic", 101}}), false},
      {block({{"bonuses", Object{{"luck", 1}}}}), false},
      {block({{"bonuses", Object{{"ac", 200}}}}), false},
      {block({{"bonuses", Array{}}}), false},
      {block({{"weaponKey", "lightsaber"}}), false},
      {block({{"weaponKey", "longsword"}, {"armour", "shield"}}), false},
      {block({{"weaponKey", "longsword"}, {"weaponId", "a1"}}), false},
      {block({{"weaponHands", "three"}}), false},
      {block({{"weaponDamage", "two dice"}}), false},
      {block({{"weaponDamage", Value(std::string_view(std::string(101, '1')))}}), false},
      {block({{"weaponExtraDice", "1d6+3"}}), false},
      {block({{"weaponExtraDice", "01d6"}}), false},
      {block({{"weaponExtraDice", "1000d6"}}), false},
      {block({{"weaponExtraType", Value(std::string_view(std::string(81, 'x')))}}), false},
      {block({{"weaponExtraEnabled", 1}}), false},
      {block({{"weaponId", 7}}), false},
  };
  FakePlatform p;
  for (auto& c : cases) {
    SCOPED_TRACE(stringify(c.rules));
    EXPECT_EQ(validItemRules(c.rules, datasets()), c.ok);
    Value r = savedRecord(p);
    r.as_object()["inventory"] = Array{item("x", "Thing", {{"mechanics", c.rules}})};
    Value parsed = parseJson(stringify(r));
    std::string refusal;
    try {
      validateImport(parsed, p);
    } catch (const Refusal& e) {
      refusal = e.message;
    }
    EXPECT_EQ(refusal, c.ok ? "" : "Invalid equipment mechanics.");
  }
}

TEST(Equipment, TheItemEditorChecksBeforeItSaves) {
  Table t(fighter(Array{armourItem("cm", "Chain mail", "chainmail")}));
  t.press("add-item");
  ASSERT_TRUE(t.app.EDIT);
  std::string before = stringify(t.S());
  // Typing edits only the open editor.
  t.send(edit("edit", "name", "Breastplate"));
  t.send(edit("item-rule", "enabled", "", "checkbox", true));
  t.send(edit("item-rule", "armour", "breastplate", "select"));
  t.send(edit("item-rule", "magic", "1.5", "number"));
  t.send(edit("item-bonus", "skill:Stealth", "1", "number"));
  EXPECT_EQ(stringify(t.S()), before);
  // The checks, in order: a name, the rules block, quantity and weight.
  t.send(edit("edit", "name", "  "));
  EXPECT_EQ(t.press("editor-save").text("notice"), "Enter an item name.");
  t.send(edit("edit", "name", "Breastplate"));
  EXPECT_EQ(t.press("editor-save").text("notice"), "Check the item bonus numbers and activation options.");
  t.send(edit("item-rule", "magic", "1", "number"));
  t.send(edit("edit", "weight", "-2", "number"));
  EXPECT_EQ(t.press("editor-save").text("notice"), "Enter valid quantity and weight.");
  EXPECT_EQ(stringify(t.S()), before);
  t.send(edit("edit", "weight", "20", "number"));
  t.send(edit("edit", "equipped", "", "checkbox", true));
  t.press("editor-save");
  EXPECT_EQ(t.lastLog(), "Item saved; active bonuses updated.");
  EXPECT_FALSE(t.app.EDIT);
  const Value& saved = t.inv(1);
  EXPECT_EQ(saved.at("mechanics").at("armour"), "breastplate");
  EXPECT_EQ(num(saved.at("mechanics").at("bonuses").at("skill:Stealth")), 1);
  EXPECT_FALSE(t.flag(0, "equipped"));  // one suit at a time
  // Breastplate 14 + 2 (medium) + 1.
  EXPECT_EQ(t.ac(), 17);
  // What the editor saves, the loader takes.
  Value parsed = parseJson(stringify(t.S()));
  EXPECT_NO_THROW(validateImport(parsed, t.p));
  // Editing keeps the item's place and its block.
  t.press("edit-item", {{"i", "1"}});
  ASSERT_TRUE(t.app.EDIT);
  EXPECT_NE(t.app.EDIT->index, std::nullopt);
  t.send(edit("edit", "name", "Breastplate of Dawn"));
  t.press("editor-save");
  EXPECT_EQ(t.inv(1).at("name"), "Breastplate of Dawn");
}

TEST(Equipment, ArmourPresetSetsTheCalculation) {
  Table t(fighter(Array{}, {{"abilities.str", 13}}));
  t.press("core-armour", {{"key", "splint"}});
  EXPECT_EQ(t.S().at("acMode"), "heavy");
  EXPECT_EQ(num(t.S().at("acBase")), 17);
  EXPECT_EQ(t.S().at("rules").at("choices").at("armour"), "splint");
  EXPECT_EQ(t.ac(), 17);
  EXPECT_EQ(t.lastLog(), "Splint armour set as the armour you wear. Armour Class follows it.");
  // The older preset still carries the Strength rule: Strength 13 is below 15.
  EXPECT_EQ(derive(t.S()).stat("speed"), 20);
  t.press("core-armour", {{"key", "chainshirt"}});
  EXPECT_EQ(t.ac(), 15);
  EXPECT_EQ(derive(t.S()).stat("speed"), 30);
  t.press("core-armour", {{"key", "none"}});
  EXPECT_EQ(t.S().at("acMode"), "unarmoured");
  EXPECT_FALSE(t.S().at("rules").at("choices").as_object().contains("armour"));
  EXPECT_EQ(t.ac(), 13);
  std::string before = stringify(t.S());
  t.press("core-armour", {{"key", "mithral"}});
  EXPECT_EQ(stringify(t.S()), before);
}

TEST(Equipment, WeightWarningsAndConsumables) {
  EXPECT_EQ(encumbranceWarning(50, 100), "");
  EXPECT_EQ(encumbranceWarning(76, 100), "Approaching carrying capacity · 76% used · 24.0 lb remaining");
  EXPECT_EQ(encumbranceWarning(101, 100),
            "Over carrying capacity · 101% used · 1.0 lb over · Reduce the load or resolve movement with the DM.");
  EXPECT_EQ(encumbranceWarning(5, 0),
            "Over carrying capacity · >100% used · 5.0 lb over · Reduce the load or resolve movement with the DM.");
  EXPECT_EQ(encumbranceWarning(0, 0), "");
  Table t(fighter(Array{item("p", "Potion of healing", {{"qty", 2}})}));
  EXPECT_EQ(t.press("gh-use-one", {{"id", "p"}}).text("notice"), "Used one Potion of healing. 1 left.");
  t.press("gh-use-one", {{"id", "p"}});
  EXPECT_EQ(t.press("gh-use-one", {{"id", "p"}}).text("notice"), "You have no Potion of healing left.");
  EXPECT_EQ(num(t.inv(0).at("qty")), 0);
  // Capacity multiplier and attunement limit are held to their ranges as they are typed.
  t.send(typed("input", "carryingMult", "0.1", "number"));
  EXPECT_EQ(num(t.S().at("carryingMult")), 0.25);
  t.send(typed("input", "attuneMax", "-3", "number"));
  EXPECT_EQ(num(t.S().at("attuneMax")), 0);
  t.send(typed("input", "coins.gp", "-5", "number"));
  EXPECT_EQ(num(t.S().at("coins").at("gp")), 0);
}

TEST(Equipment, ItemSummaries) {
  Value r = fighter(Array{});
  Ctx c(r, datasets());
  Value sword = weapon("s", "Flame tongue", "longsword");
  put(sword, "mechanics.magic", 1);
  put(sword, "mechanics.requiresAttunement", true);
  put(sword, "mechanics.weaponExtraDice", "2d6");
  put(sword, "mechanics.weaponExtraType", "fire");
  put(sword, "mechanics.weaponExtraEnabled", false);
  EXPECT_EQ(itemSummary(c, sword),
            "Longsword · 1d8+1 before ability / class · +1 magic to hit · attunement required · +2d6 fire (disabled)");
  EXPECT_EQ(itemSummary(c, armourItem("p", "Plate", "plate", true, 2)),
            "Plate armour +2 · Stealth disadvantage · STR 15 to avoid reduced speed");
  Value cloak = item("c", "Cloak", {{"mechanics", block({{"bonuses", Object{{"saves", 1}, {"ac", 1}}}})}});
  EXPECT_EQ(itemSummary(c, cloak), "All saving throws +1 · Armour Class +1");
  EXPECT_EQ(itemSummary(c, item("r", "Rope", {{"mechanics", block({})}})), "No numeric bonuses configured");
}
