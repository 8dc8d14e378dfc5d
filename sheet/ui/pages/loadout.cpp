// The Loadout page: the inventory on the left, the equipped figure with its six slots, the
// attunement sockets and the selected item on the right. Everything is done by a button or by a
// drag; a drop arrives as one event (gh-drop) that the rules check and apply.
#include "sheet/ui/pages/loadout.hpp"

#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

LoadoutView& loadoutView(App& app) {
  LoadoutView& v = app.view<LoadoutView>("LoadoutView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = LoadoutView{};
    v.recordId = id;
  }
  return v;
}

namespace {

const char* const kTargets[] = {"armour", "main", "off", "belt", "worn", "tag", "attune", "pack"};

// Counts as enabled only when the item has a "mechanics" object whose "enabled" member is truthy;
// a missing or non-object "mechanics" gives false.
bool enabledItem(const Value& x) {
  const Value* m = member(x, "mechanics");
  return m && m->is_object() && truthy(member(*m, "enabled"));
}

// A missing or non-array "inventory" yields a shared static empty array, so callers always get a
// reference they can index and loop over.
const Array& items(const App& app) {
  static const Array none;
  const Value* inv = member(app.store.S, "inventory");
  return inv && inv->is_array() ? inv->get_array() : none;
}

// Checks run in order: armour and shields first, then weapons, then any stack above one, then a
// name match. A single "Healing potion" is a consumable by its name, and a single "Rope" falls
// through to gear.
std::string category(const Value& x, const ItemFacts& f) {
  if (f.kind == ItemKind::Armour || f.kind == ItemKind::Shield) return "armour";
  if (f.kind == ItemKind::Weapon) return "weapons";
  if (num(member(x, "qty"), 0) > 1) return "consumables";
  // The name is lower-cased so the word match is case-insensitive: "Torch" matches "torch".
  std::string n = lower(text(member(x, "name")));
  for (auto w : {"bolt", "arrow", "bullet", "potion", "ration", "oil", "torch"})
    if (n.find(w) != std::string::npos) return "consumables";
  return "gear";
}

// Carried is checked first, so an uncarried item reads "Stored" even if it is also flagged
// equipped. An equipped item reads by kind, and a carried, unequipped item shows its container
// name or "Carried".
std::string stateText(const Value& x, const ItemFacts& f) {
  std::string s;
  if (!truthy(member(x, "carried"))) s = "Stored";
  else if (truthy(member(x, "equipped")))
    s = f.kind == ItemKind::Shield ? "Off hand" : f.kind == ItemKind::Weapon ? "Ready" : "Worn";
  else if (std::string c = text(member(x, "container")); !c.empty()) s = c;
  else s = "Carried";
  // Attunement is appended to whichever state was chosen, e.g. "Worn · attuned".
  if (truthy(member(x, "attuned"))) s += " · attuned";
  return s;
}

// The targets a drag of this item from `from` could drop on: the page outlines them while dragging.
std::string accepts(const DropView& view, size_t i, std::string_view from) {
  // An empty block reason means the drop is allowed, so each allowed target is added to a
  // space-separated list, in the order of kTargets.
  std::string out;
  for (auto t : kTargets)
    if (dropBlock(view, i, t, from).empty()) out += (out.empty() ? "" : " ") + std::string(t);
  return out;
}

// An item the player can select (press) or pick up (drag).
std::string chip(App& app, const DropView& view, size_t i, std::string_view from, std::string_view cls = "gh-chip") {
  // The item's key, not its index, is what the events carry, and it is compared with the view's
  // selection to mark the chip as pressed.
  const Value& x = items(app)[i];
  std::string key = itemKey(x, i);
  std::string name = itemName(app.store.S, i);
  bool selected = loadoutView(app).selected == key;
  return "<button type=\"button\"" + attr("class", std::string(cls) + (selected ? " selected" : "")) +
         " data-action=\"gh-inv-select\"" + attr("data-id", key) + " draggable=\"true\"" + attr("data-drag-item", key) +
         attr("data-drag-from", from) + attr("data-drag-name", name) + attr("data-accepts", accepts(view, i, from)) +
         attr("aria-pressed", selected ? "true" : "false") + ">" + esc(name) + "</button>";
}

// Each slot carries its own data-drop target, so a drop is reported against that slot's name; the
// sub line is left out when empty.
std::string slot(std::string_view target, std::string_view label, std::string_view content, std::string_view sub) {
  return "<div class=\"gh-slot\"" + attr("data-drop", target) + "><span class=\"slot-label\">" + esc(label) + "</span>" +
         std::string(content) + (sub.empty() ? "" : "<span class=\"small\">" + esc(sub) + "</span>") + "</div>";
}

std::string emptySlot(std::string_view text) { return "<span class=\"slot-empty\">" + esc(text) + "</span>"; }

// A worn shield counts toward Armour Class only with shield training or when the table rule
// "legacyShield" is set.
bool shieldCounts(const Ctx& c) {
  return c.worn().shield && (c.trained("shields") || truthy(c.get("tableRules.legacyShield")));
}

std::string coinPouch(const App& app) {
  std::string out;
  // Denominations run from platinum down to copper, and zero amounts are skipped. For 3 gp and 0
  // of the others the text is "3 gp", and with no coins at all it is "Empty".
  for (auto [k, label] : {std::pair{"pp", "pp"}, std::pair{"gp", "gp"}, std::pair{"sp", "sp"}, std::pair{"cp", "cp"}}) {
    const Value* coins = member(app.store.S, "coins");
    double n = coins ? num(member(*coins, k)) : 0;
    if (n != 0) out += (out.empty() ? "" : " · ") + formatNumber(n) + " " + label;
  }
  return out.empty() ? "Empty" : out;
}

// Rows are filtered by category and search, and the buttons only raise events. The whole panel is
// the "pack" drop target.
std::string inventoryPanel(App& app, const Snapshot& snap, const DropView& view) {
  LoadoutView& v = loadoutView(app);
  const Array& inv = items(app);
  std::string out = "<div class=\"panel-head\"><h2>Your inventory</h2></div>";
  out += "<label class=\"field\"><span>Search the pack</span><input type=\"search\" data-gh-inv-search=\"\"" +
         attr("value", v.search) + "></label><div class=\"filters\" role=\"group\" aria-label=\"Categories\">";
  for (auto [key, label] : {std::pair{"all", "All"}, std::pair{"weapons", "Weapons"}, std::pair{"armour", "Armour"},
                            std::pair{"gear", "Gear"}, std::pair{"consumables", "Consumables"}, std::pair{"attuned", "Attuned"}})
    out += "<button type=\"button\" class=\"ghost small\" data-action=\"gh-inv-cat\"" + attr("data-key", key) +
           attr("aria-pressed", v.category == key ? "true" : "false") + ">" + label + "</button>";
  out += "</div>";
  // The search is lower-cased once here and matched against each lower-cased name, making it a
  // case-insensitive substring search.
  std::string query = lower(v.search);
  std::string rows;
  for (size_t i = 0; i < inv.size(); ++i) {
    const Value& x = inv[i];
    // Non-object entries are skipped but keep their index, so view.facts and the item keys stay
    // aligned with the inventory positions.
    if (!x.is_object()) continue;
    const ItemFacts& f = view.facts[i];
    // "attuned" filters on the item's attuned flag, not on a category. "all" keeps everything, and
    // any other key must equal category().
    if (v.category == "attuned" ? !truthy(member(x, "attuned")) : v.category != "all" && category(x, f) != v.category)
      continue;
    if (!query.empty() && lower(text(member(x, "name"))).find(query) == std::string::npos) continue;
    std::string key = itemKey(x, i);
    double qty = num(member(x, "qty"));
    rows += "<li class=\"inv-row" + std::string(v.selected == key ? " selected" : "") + "\">" + chip(app, view, i, "pack", "gh-chip inv-name") +
            "<span class=\"small\">" + esc(stateText(x, f)) + "</span><span class=\"qty\">×" + esc(formatNumber(qty)) + "</span>";
    // Only consumables with a positive quantity get the "Use one" button.
    if (category(x, f) == "consumables" && qty > 0)
      rows += btn("Use one", "gh-use-one", attr("data-id", key).substr(1), "ghost small");
    rows += "</li>";
  }
  // Two empty messages are kept apart: an empty inventory asks for a first item, while a filter
  // that hides everything asks to clear the search.
  if (!rows.empty()) out += "<ul class=\"inv-list\">" + rows + "</ul>";
  else if (inv.empty()) out += "<p class=\"empty\">The pack is empty. Add your first item.</p>";
  else out += "<p class=\"empty\">Nothing matches. Clear the search or pick another category.</p>";
  out += "<p class=\"small\"><strong>Coin pouch</strong> " + esc(coinPouch(app)) + "</p>";
  // The weight line gets the "warn" class only when carried weight is strictly above capacity;
  // equal is not a warning.
  out += "<p class=\"small" + std::string(snap.carried > snap.capacity ? " warn" : "") + "\"><strong>Carried weight</strong> " +
         formatNumber(snap.carried) + " of " + formatNumber(snap.capacity) + " lb</p>";
  out += "<div class=\"card-actions\">" + btn("+ Add item", "add-item", "", "ghost small") +
         btn("Item catalogue", "gh-cat-open", "", "ghost small") + "</div>";
  return "<section class=\"panel loadout-pack\" data-drop=\"pack\">" + out + "</section>";
}

// Six slots are built in a fixed order: armour, main hand, belt, worn, off hand and guild tag.
// After them come an Armour Class total and, when the selected item has an attack, its to-hit
// line.
std::string figurePanel(App& app, const Snapshot& snap, const Ctx& c, const DropView& view) {
  const Array& inv = items(app);
  const Hands& h = view.hands;
  std::string slots;

  // Armour.
  if (const Value* worn = c.worn().armourItem) {
    // armourItem points into the same inventory array, so subtracting the array's start gives its
    // index.
    size_t i = static_cast<size_t>(worn - inv.data());
    slots += slot("armour", "Armour", chip(app, view, i, "armour"), "Worn");
  } else {
    std::string mode = c.worn().mode;
    // With no armour item, the "unarmoured" and "mage" modes mean none is worn. Any other mode
    // means the armour was entered by hand, and the Armour Class formula is shown beneath.
    slots += slot("armour", "Armour", emptySlot(mode == "unarmoured" || mode == "mage" ? "No armour worn" : "Armour entered by hand"),
                  snap.acFormula);
  }
  // Main hand.
  slots += slot("main", "Main hand", h.main ? chip(app, view, *h.main, "main") : emptySlot("Empty hand"),
                h.main && view.facts[*h.main].twoHanded ? "Both hands" : "");
  // At the belt: the swap weapons, then weapons held beyond two hands.
  std::vector<size_t> belt = beltWeapons(c);
  // swaps is counted before the extra held weapons are appended, so it tells whether the first
  // belt entry is a swap weapon.
  size_t swaps = belt.size();
  for (size_t i : h.rest) belt.push_back(i);
  if (belt.empty()) {
    slots += slot("belt", "At the belt", emptySlot("No swap weapon"), "");
  } else {
    // Only the first belt weapon gets a chip, and "Draw" appears only when it is a swap weapon.
    std::string content = chip(app, view, belt.front(), "belt");
    if (swaps > 0) content += btn("Draw", "gh-draw", attr("data-id", itemKey(inv[belt.front()], belt.front())).substr(1), "ghost small");
    // With one swap weapon and two extra held weapons the belt holds three, so the sub reads "and
    // 2 more". With no swap weapon and one extra held weapon it reads "Also in hand".
    std::string sub = belt.size() > 1 ? "and " + std::to_string(belt.size() - 1) + " more" : swaps == 0 ? "Also in hand" : "Swap weapon";
    slots += slot("belt", "At the belt", content, sub);
  }
  // Worn: other equipped items.
  std::vector<size_t> worn;
  std::optional<size_t> tag;
  // Only the first worn guild tag fills the tag slot. Later items join the Worn slot only if their
  // kind is Other, so armour, shields and weapons never appear there.
  for (size_t i = 0; i < inv.size(); ++i) {
    if (!isWorn(inv[i])) continue;
    if (view.facts[i].guildTag && !tag) tag = i;
    else if (view.facts[i].kind == ItemKind::Other) worn.push_back(i);
  }
  if (worn.empty()) slots += slot("worn", "Worn", emptySlot("Nothing worn"), "");
  else {
    std::string content;
    for (size_t i : worn) content += chip(app, view, i, "worn");
    slots += slot("worn", "Worn", content, "");
  }
  // Off hand.
  if (h.shield) slots += slot("off", "Off hand", chip(app, view, *h.shield, "off"), shieldCounts(c) ? "+2 Armour Class" : "No Armour Class without shield training");
  else if (h.second) slots += slot("off", "Off hand", chip(app, view, *h.second, "off"), "Second weapon");
  else if (truthy(member(app.store.S, "shield")))
    slots += slot("off", "Off hand", emptySlot("Shield"), shieldCounts(c) ? "+2 Armour Class · set in Character" : "Set in Character");
  else slots += slot("off", "Off hand", emptySlot("Free hand"), "");
  // Guild tag.
  slots += slot("tag", "Guild tag", tag ? chip(app, view, *tag, "tag") : emptySlot("No guild tag worn"), "");

  std::string totals = "<div class=\"stat-grid\"><div class=\"stat\"><span class=\"stat-label\">Armour Class</span>" +
                       statButton("ac", formatNumber(snap.stat("ac"))) + "<span class=\"small\">" + esc(snap.acFormula) +
                       "</span></div>";
  LoadoutView& v = loadoutView(app);
  auto sel = itemIndex(app.store.S, v.selected);
  // The to-hit stat appears only when an item is selected and attackFor finds an attack for it; a
  // problem text replaces the damage when present.
  if (sel) {
    if (auto a = attackFor(c, inv[*sel])) {
      AttackData d = attackData(c, a->attack);
      totals += "<div class=\"stat\"><span class=\"stat-label\">" + esc(itemName(app.store.S, *sel)) + "</span><strong>" +
                esc(sign(d.atk)) + " to hit</strong><span class=\"small\">" + esc(d.problem.empty() ? d.damageExpr + " " + d.type : d.problem) +
                "</span></div>";
    }
  }
  totals += "</div>";
  return "<section class=\"panel loadout-figure\"><div class=\"panel-head\"><h2>Equipped loadout</h2></div><div class=\"gh-slots\">" +
         slots + "</div>" + totals + "</section>";
}

std::string socketsPanel(App& app, const DropView& view) {
  const Array& inv = items(app);
  LoadoutView& v = loadoutView(app);
  std::vector<size_t> attuned;
  for (size_t i = 0; i < inv.size(); ++i)
    if (truthy(member(inv[i], "attuned"))) attuned.push_back(i);
  int limit = view.limit;
  // There are as many sockets as the larger of the limit and the attuned count. With a limit of 3
  // and 4 attuned items, 4 sockets are drawn and the fourth reads "Over the limit".
  size_t n = std::max<size_t>(static_cast<size_t>(limit), attuned.size());
  auto sel = itemIndex(app.store.S, v.selected);
  // The "Attune selected" button is offered in every empty socket, but only when an item is
  // selected and attuneBlock gives no reason against it.
  bool canAttune = sel && attuneBlock(app.store.S, sel).empty();
  std::string out;
  for (size_t k = 0; k < n; ++k) {
    out += "<div class=\"gh-socket" + std::string(k < attuned.size() ? " filled" : "") + "\" data-drop=\"attune\">";
    if (k < attuned.size()) {
      out += chip(app, view, attuned[k], "attune") + "<span class=\"small" + std::string(k >= static_cast<size_t>(limit) ? " warn" : "") +
             "\">" + (k >= static_cast<size_t>(limit) ? "Over the limit" : "Attuned") + "</span>";
    } else {
      out += "<span class=\"slot-empty\">Slot " + std::to_string(k + 1) + "</span>";
      if (canAttune) out += btn("Attune selected", "gh-attune-slot", "", "ghost small");
    }
    out += "</div>";
  }
  // With no limit and nothing attuned, the socket list is replaced by a single message.
  if (n == 0) out = "<p class=\"small\">This character has no attunement slots.</p>";
  // The header count compares attuned items with the limit, so it can read above the limit, e.g.
  // "4 of 3".
  return "<section class=\"panel loadout-attune\"><div class=\"panel-head\"><h2>Attunement</h2><span class=\"small\">" +
         std::to_string(attuned.size()) + " of " + std::to_string(limit) + "</span></div><div class=\"gh-sockets\">" + out +
         "</div></section>";
}

std::string detailPanel(App& app, const Snapshot& snap, const Ctx& c, const DropView& view) {
  LoadoutView& v = loadoutView(app);
  auto sel = itemIndex(app.store.S, v.selected);
  // Nothing is selected, or the selected key no longer matches an item, so only a hint is shown.
  if (!sel)
    return "<section class=\"panel loadout-detail\"><p class=\"small\">Select an item or a slot to see what it changes. "
           "Selecting never equips it.</p></section>";
  const Value& x = items(app)[*sel];
  const ItemFacts& f = view.facts[*sel];
  std::string key = itemKey(x, *sel);
  std::string idAttr = attr("data-id", key).substr(1);
  std::string out = "<h2>" + esc(itemName(app.store.S, *sel)) + "</h2>";
  std::string notes = text(member(x, "notes"));
  out += "<p>" + esc(notes.empty() ? std::string("No notes recorded.") : notes) + "</p>";
  if (auto a = attackFor(c, x)) {
    AttackData d = attackData(c, a->attack);
    if (!d.explain.empty()) out += "<p class=\"small\">" + esc(d.explain) + "</p>";
  }
  Value rules = c.itemRules(x);
  const Value* bonuses = member(rules, "bonuses");
  // An item counts as affecting Armour Class if it is armour or a shield, or if its rules list a
  // non-zero "ac" bonus.
  bool acItem = f.kind == ItemKind::Armour || f.kind == ItemKind::Shield || (bonuses && num(member(*bonuses, "ac")) != 0);
  if (acItem) out += "<p class=\"small\">" + esc(snap.acFormula + (shieldCounts(c) ? " · shield +2" : "")) + "</p>";
  // The warning appears only when the rules require attunement and the item is not yet attuned.
  if (truthy(member(rules, "requiresAttunement")) && !truthy(member(x, "attuned")))
    out += "<p class=\"small warn\">Needs attunement before its bonuses apply.</p>";
  if (enabledItem(x)) out += "<p class=\"small\">" + esc(itemSummary(c, x)) + "</p>";
  std::string buttons;
  // Equip and belt buttons are offered only for carried items, and belt buttons only for weapons.
  // The attune and edit buttons below are offered for every selected item.
  if (truthy(member(x, "carried"))) {
    bool on = truthy(member(x, "equipped"));
    // The label follows the equipped flag. An equipped shield offers "Stow it", any other equipped
    // item "Take it off", and an unequipped one "Equip it".
    std::string label = !on ? "Equip it" : f.kind == ItemKind::Shield ? "Stow it" : "Take it off";
    // This button opens the comparison dialog rather than equipping directly.
    buttons += btn(label, "gh-compare", idAttr, "primary");
    if (f.kind == ItemKind::Weapon)
      buttons += btn(truthy(member(x, "stowed")) ? "Remove from belt" : "Keep at the belt", "gh-stow", idAttr, "ghost");
  }
  buttons += btn(truthy(member(x, "attuned")) ? "End attunement" : "Attune", "gh-attune", idAttr, "ghost");
  // Editing is addressed by index (data-i), unlike the other buttons, which pass the item key.
  buttons += btn("Edit item", "edit-item", attr("data-i", std::to_string(*sel)).substr(1), "ghost");
  // The catalogue button appears only when the item names a catalogue entry in "cat".
  if (std::string cat = text(member(x, "cat")); !cat.empty())
    buttons += btn("Catalogue entry", "gh-cat-open", attr("data-name", cat).substr(1), "ghost");
  out += "<div class=\"card-actions\">" + buttons + "</div>";
  return "<section class=\"panel loadout-detail\">" + out + "</section>";
}

std::string boonPanel(App& app) {
  double held = boonHeld(app.store.S);
  // Tiers start at 1, 4 and 20 points. Five points gives "some", and zero gives no data-tier
  // attribute at all.
  std::string tier = held >= 20 ? "hoard" : held >= 4 ? "some" : held >= 1 ? "few" : "";
  return "<section class=\"panel boon\"" + (tier.empty() ? std::string() : attr("data-tier", tier)) +
         "><div class=\"panel-head\"><h2>Boon Points</h2><strong>" + formatNumber(held) +
         "</strong></div><div class=\"card-actions\"><label class=\"field\"><span>Amount</span><input id=\"ghBoonAmount\" "
         "type=\"number\" min=\"1\" step=\"1\" value=\"1\"></label>" +
         btn("Add", "gh-boon", "data-delta=\"1\" data-with=\"ghBoonAmount\"", "ghost small") +
         btn("Remove", "gh-boon", std::string("data-delta=\"-1\" data-with=\"ghBoonAmount\"") + (held > 0 ? "" : " disabled"),
             "ghost small") +
         "</div></section>";
}

}  // namespace

// One DropView is built from the context and shared by all panels, so the drag targets, facts and
// hands they show agree.
std::string renderGear(App& app) {
  const Snapshot& snap = app.snapshot();
  const Ctx& c = app.ctx();
  DropView view(c);
  std::string out = heading("Loadout", "Equipment");
  out += "<div class=\"loadout\">" + inventoryPanel(app, snap, view) + "<div class=\"loadout-side\">" +
         figurePanel(app, snap, c, view) + socketsPanel(app, view) + detailPanel(app, snap, c, view) + "</div></div>";
  out += boonPanel(app);
  out += manageSection(app, snap);
  return out;
}

namespace {

// A stale key, such as one for an item deleted since rendering, ends the action with a Refusal.
size_t needItem(App& app, const Event& e) {
  auto i = itemIndex(app.store.S, e.get("id"));
  if (!i) throw Refusal("That item is no longer in the inventory.");
  return *i;
}

// Refuses any item that is not on hand, with a message telling the player to carry it first.
void stored(App& app, size_t i) {
  if (!onHand(items(app)[i])) throw Refusal(itemName(app.store.S, i) + " is stored, not carried. Carry it first.");
}

// The page does not show the log: what a Loadout change did is also shown as a notice.
void done(App& app, const std::string& line) {
  // The line is committed to the store and then shown as a notice.
  app.store.commit(line);
  app.store.notify(line);
}

// A fresh context is built from the given record, so this works on the live record or on a preview
// copy; it assumes "inventory" exists and index i is in range.
ItemFacts factsOf(const Value& record, size_t i) {
  Ctx c(record, datasets());
  return itemFacts(c, member(record, "inventory")->get_array()[i]);
}

// Equip (with room-making) or take off, on the live record or on a copy for the preview.
std::vector<Moved> change(Value& record, size_t i, bool on) {
  if (on) return equipItem(record, datasets(), i);
  unequip(record, datasets(), i);
  return {};
}

// Armour Class is derived from the record as it is after the change, and appended to the message.
std::string withAc(const Value& record, std::string line) {
  return line + " Armour Class " + formatNumber(derive(record).stat("ac")) + ".";
}

// The defaulted equality compares every field, so an attack counts as unchanged only if name,
// to-hit, damage and state all match.
struct AttackLine {
  std::string name, toHit, damage, state;
  bool operator==(const AttackLine&) const = default;
};

std::map<std::string, AttackLine> attackLines(const Value& record) {
  Ctx c(record, datasets());
  Registry reg(c, false);
  std::map<std::string, AttackLine> out;
  for (auto& a : allAttacks(c)) {
    AttackData d = attackData(c, reg, a);
    // Attacks without an id are keyed by "name:" plus their name, so two such attacks with the
    // same name share one entry and the later one wins.
    std::string key = d.id.empty() ? "name:" + d.name : d.id;
    out[key] = {d.name, sign(d.atk), d.problem.empty() ? d.damageExpr + " " + d.type : d.problem, attackState(c, a)};
  }
  return out;
}

// Builds a preview dialog. It equips or unequips a copy, then compares Armour Class and every
// attack between the live record and the copy.
void compare(App& app, const Event& e) {
  size_t i = needItem(app, e);
  stored(app, i);
  std::string name = itemName(app.store.S, i);
  // The direction is the opposite of the current equipped flag.
  bool on = !truthy(member(items(app)[i], "equipped"));
  std::string verb = on ? "Equip" : factsOf(app.store.S, i).kind == ItemKind::Shield ? "Stow" : "Take off";
  // The preview changes a copy: the live record is never touched.
  Value after = app.store.S;
  std::vector<Moved> moved = change(after, i, on);
  // The current value comes from the app's snapshot, while the after value is derived from the
  // changed copy.
  double acNow = app.snapshot().stat("ac"), acAfter = derive(after).stat("ac");
  std::string body = "<div class=\"stat-grid\"><div class=\"stat\"><span class=\"stat-label\">Armour Class now</span><strong>" +
                     formatNumber(acNow) + "</strong></div><div class=\"stat\"><span class=\"stat-label\">After</span><strong>" +
                     formatNumber(acAfter) + "</strong></div></div>";
  body += "<p>" + (acNow == acAfter ? std::string("Armour Class does not change.")
                                    : "Armour Class " + formatNumber(acNow) + " becomes " + formatNumber(acAfter) + ".") +
          "</p>";
  auto before = attackLines(app.store.S), later = attackLines(after);
  std::string lines;
  auto stateNote = [](const std::string& s) {
    return s == "hand" ? std::string("in hand") : s == "belt" ? std::string("at the belt") : std::string("put away");
  };
  // An attack is listed if it is new or differs in any field. The state note is added only when an
  // existing attack's state changed.
  for (auto& [key, l] : later) {
    auto was = before.find(key);
    if (was != before.end() && was->second == l) continue;
    std::string note = was != before.end() && was->second.state != l.state ? " · " + stateNote(l.state) : "";
    lines += "<li>" + esc(l.name + " " + l.toHit + " · " + l.damage + note) + "</li>";
  }
  // Attacks in the live record but missing from the copy are listed as no longer available.
  for (auto& [key, l] : before)
    if (!later.count(key)) lines += "<li>" + esc(l.name + " · no longer available") + "</li>";
  body += lines.empty() ? "<p>Your attacks do not change.</p>" : "<ul class=\"plain-list\">" + lines + "</ul>";
  for (auto& m : moved) body += "<p class=\"small\">" + esc(movedText({m})) + "</p>";
  body += "<div class=\"dialog-actions\">" +
          btn("Apply", "gh-apply", attr("data-id", e.get("id")).substr(1) + attr("data-mode", on ? "on" : "off"), "primary") +
          btn("Cancel", "close") + "</div>";
  app.openDialog(verb + " " + name + "?", body);
}

// Mode "on" or "off" comes from the preview; without a mode the equipped flag is toggled. The
// stored check applies only to equipping.
void apply(App& app, const Event& e) {
  size_t i = needItem(app, e);
  bool equipped = truthy(member(items(app)[i], "equipped"));
  bool on = e.has("mode") ? e.get("mode") == "on" : !equipped;
  if (on) stored(app, i);
  // If the item is already in the requested state, nothing changes; only an open dialog is closed.
  if (on == equipped) {
    if (app.dialogOpen) app.closeDialog();
    return;
  }
  std::string name = itemName(app.store.S, i);
  // store.remember() runs before each mutation in these handlers, ahead of any change to the live
  // record.
  app.store.remember();
  // Equipping may move other items, and their description is added to the message.
  std::string more = movedText(change(app.store.S, i, on));
  if (app.dialogOpen) app.closeDialog();
  done(app, withAc(app.store.S, name + (on ? " equipped." : " stowed.") + (more.empty() ? "" : " " + more)));
}

void stow(App& app, const Event& e) {
  size_t i = needItem(app, e);
  std::string name = itemName(app.store.S, i);
  // An item already kept at the belt is cleared without the carried check; the clearing call
  // passes no index.
  if (truthy(member(items(app)[i], "stowed"))) {
    app.store.remember();
    setSwapWeapon(app.store.S, std::nullopt);
    done(app, name + " is no longer kept at the belt.");
    return;
  }
  stored(app, i);
  // The weapon check happens after the carried check, so a stored weapon is refused for being
  // stored first.
  if (factsOf(app.store.S, i).kind != ItemKind::Weapon) throw Refusal(name + " does not go in the belt slot.");
  app.store.remember();
  // An equipped weapon is taken out of the hand before it becomes the swap weapon.
  if (truthy(member(items(app)[i], "equipped"))) unequip(app.store.S, datasets(), i);
  setSwapWeapon(app.store.S, i);
  done(app, name + " is now your swap weapon, at the belt.");
}

void draw(App& app, const Event& e) {
  size_t i = needItem(app, e);
  stored(app, i);
  // Drawing a weapon that is already equipped does nothing and logs nothing.
  if (truthy(member(items(app)[i], "equipped"))) return;
  std::string name = itemName(app.store.S, i);
  app.store.remember();
  std::vector<Moved> moved = equipItem(app.store.S, datasets(), i);
  std::string names;
  // The moved items' names are joined with commas, e.g. "Dagger, Shield put away."
  for (size_t k = 0; k < moved.size(); ++k) names += (k ? ", " : "") + moved[k].name;
  done(app, name + " drawn." + (names.empty() ? "" : " " + names + " put away."));
}

// An item already attuned is un-attuned. Otherwise attuneBlock decides, and its reason becomes a
// Refusal.
void attuneItem(App& app, std::optional<size_t> i) {
  if (i && truthy(member(items(app)[*i], "attuned"))) {
    app.store.remember();
    member(app.store.S, "inventory")->get_array()[*i].as_object()["attuned"] = false;
    done(app, "Attunement to " + itemName(app.store.S, *i) + " ended.");
    return;
  }
  if (std::string why = attuneBlock(app.store.S, i); !why.empty()) throw Refusal(why);
  app.store.remember();
  member(app.store.S, "inventory")->get_array()[*i].as_object()["attuned"] = true;
  // The message gives the counts after attuning, e.g. "2 of 3 attunement slots used."
  done(app, itemName(app.store.S, *i) + " attuned. " + std::to_string(attunedCount(app.store.S)) + " of " +
                std::to_string(attuneLimit(app.store.S)) + " attunement slots used.");
}

// Attunes the item currently selected on the page, unlike the gh-attune event, which names its
// item by id.
void attuneSlot(App& app) {
  LoadoutView& v = loadoutView(app);
  auto i = itemIndex(app.store.S, v.selected);
  // An empty selection is refused with guidance, and an attuned selection is refused rather than
  // toggled off as attuneItem would.
  if (v.selected.empty()) throw Refusal("Select an item first, or drag one onto the slot.");
  if (i && truthy(member(items(app)[*i], "attuned"))) throw Refusal(itemName(app.store.S, *i) + " is already attuned.");
  attuneItem(app, i);
}

void useOne(App& app, const Event& e) {
  size_t i = needItem(app, e);
  std::string name = itemName(app.store.S, i);
  double qty = num(member(items(app)[i], "qty"));
  // A quantity of zero or less is refused before anything changes.
  if (qty <= 0) throw Refusal("You have no " + name + " left.");
  app.store.remember();
  // The result is clamped at zero, so a quantity of 0.5 becomes 0, not -0.5.
  double left = std::max(0.0, qty - 1);
  member(app.store.S, "inventory")->get_array()[i].as_object()["qty"] = left;
  done(app, "Used one " + name + ". " + formatNumber(left) + " left.");
}

void drop(App& app, const Event& e) {
  auto i = itemIndex(app.store.S, e.get("id"));
  // The target is one of the kTargets names, and "from" names the slot the drag started in.
  std::string target = e.get("target"), from = e.get("from");
  std::string why;
  {
    // The context reference is limited to the check, so it is not used once the record changes
    // below.
    const Ctx& c = app.ctx();
    why = dropBlock(c, i, target, from);
  }
  // The reason "-" means the drop is ignored silently, with no refusal shown.
  if (why == "-") return;
  if (!why.empty()) throw Refusal(why);
  app.store.remember();
  // dropApply changes the record and returns the line to log and show.
  done(app, dropApply(app.store.S, datasets(), *i, target, from));
}

// Plain exact comparison against each name, used both to route actions and to check category keys.
bool isOneOf(const std::string& a, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (a == n) return true;
  return false;
}

}  // namespace

// Resets the page state, registers the item editor, and adds a dispatch entry with a matching
// predicate, a handler and a fallback error message. It also adds listeners for both search
// fields.
void registerEquipment(App& app) {
  loadoutView(app) = LoadoutView{};
  registerItemEditor(app);
  app.dispatch.add({"loadout", Slot::Pages,
                    [](const Event& e, App&) {
                      return isOneOf(e.action, {"gh-inv-select", "gh-inv-cat", "gh-use-one", "gh-compare", "gh-apply",
                                                "gh-stow", "gh-draw", "gh-attune", "gh-attune-slot", "gh-drop"});
                    },
                    [](App& a, const Event& e) {
                      LoadoutView& v = loadoutView(a);
                      const std::string& n = e.action;
                      if (n == "gh-inv-select") {
                        std::string key = e.get("id");
                        // Selecting the item already selected clears the selection, so the chip
                        // works as a toggle.
                        v.selected = v.selected == key ? std::string() : key;
                        a.render();
                      } else if (n == "gh-inv-cat") {
                        std::string k = e.get("key");
                        // Unknown category keys are ignored without a render.
                        if (!isOneOf(k, {"all", "weapons", "armour", "gear", "consumables", "attuned"})) return;
                        v.category = k;
                        a.render();
                      } else if (n == "gh-use-one") useOne(a, e);
                      else if (n == "gh-compare") compare(a, e);
                      else if (n == "gh-apply") apply(a, e);
                      else if (n == "gh-stow") stow(a, e);
                      else if (n == "gh-draw") draw(a, e);
                      else if (n == "gh-attune") attuneItem(a, itemIndex(a.store.S, e.get("id")));
                      else if (n == "gh-attune-slot") attuneSlot(a);
                      else drop(a, e);
                    },
                    "Could not complete that action."});
  // One factory makes both listeners: input events update the text without a redraw, and change
  // events update it and redraw.
  auto search = [](bool redraw) {
    return [redraw](App& a, const Event& e) {
      std::string* into = e.has("gh-inv-search")      ? &loadoutView(a).search
                          : e.has("gh-manage-search") ? &loadoutView(a).manageSearch
                                                      : nullptr;
      // Events from neither search field return false and are left untouched.
      if (!into) return false;
      *into = e.value.substr(0, 200);
      if (redraw) a.render();
      return true;
    };
  };
  app.inputListeners.push_back(search(false));
  app.changeListeners.push_back(search(true));
}

}  // namespace hm
