// Equipment: the item rules block and its check, which items count and how, the hands model
// (main hand, off hand, the swap weapon at the belt), one suit of armour at a time, attunement,
// carried weight, and the checks and effects of the Loadout page's drops. Reads go through a Ctx
// (the worn-equipment view lives there); changes work on a record the caller has snapshotted.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

// Whether a rules block is acceptable: the same check the loader runs on every stored item and
// the item editor runs before it saves, so the editor can never store what a load refuses.
bool validItemRules(const Value& rules, const Datasets& d);
// Additional damage dice: one or more terms "count d size" joined by "+".
bool validExtraDice(std::string_view s);

// Carried, with a quantity above 0, and equipped.
bool isWorn(const Value& item);
// Carried with a quantity above 0: the item is on the character and can be used.
bool onHand(const Value& item);

// "Approaching carrying capacity · 80% used · 30.0 lb remaining", or "" below three quarters.
std::string encumbranceWarning(double load, double capacity);
// One line naming what an item's rules block does.
std::string itemSummary(const Ctx& c, const Value& item);
// Spellcasting is barred: untrained in the armour worn, or an untrained shield under the legacy ruling.
bool shieldPreventsCasting(const Ctx& c);

// The attack that goes with an item: the linked attack record, the item's own weapon template, or
// the attack record of the same name. recordIndex is the attack's place in `attacks` (-1 for the
// item's own template).
struct ItemAttack {
  Value attack;
  int recordIndex = -1;
};
std::optional<ItemAttack> attackFor(const Ctx& c, const Value& item);
// "hand", "belt" or "away" for an attack record (an attack no item goes with is always in hand).
std::string attackState(const Ctx& c, const Value& attack);
// Indexes of the weapons kept at the belt (carried, not in hand).
std::vector<size_t> beltWeapons(const Ctx& c);

// How the Loadout sees one item.
enum class ItemKind { Weapon, Shield, Armour, Other };
struct ItemFacts {
  ItemKind kind = ItemKind::Other;
  bool plainShield = false;  // a shield without enabled mechanics: it works the manual shield switch
  bool twoHanded = false;
  bool melee = false;
  bool guildTag = false;
  int hands() const { return kind == ItemKind::Shield ? 1 : kind == ItemKind::Weapon ? (twoHanded ? 2 : 1) : 0; }
};
ItemFacts itemFacts(const Ctx& c, const Value& item);
std::vector<ItemFacts> inventoryFacts(const Ctx& c);

// What is in hand, as inventory indexes.
struct Hands {
  std::vector<size_t> weapons;
  std::optional<size_t> shield, main, second;
  std::vector<size_t> rest;  // weapons held beyond the main and second
};
Hands handsInUse(const Ctx& c);
Hands handsInUse(const Value& record, const std::vector<ItemFacts>& facts);

// What a change moved besides the item itself.
struct Moved {
  enum What { Belt, Away, ShieldOff, ArmourOff } what;
  size_t index;
  std::string name;
};
// Sentences for the moved items: "Your hands are full, so Longsword goes to the belt." ...
std::string movedText(const std::vector<Moved>& moved);

// Inventory index of an item key: the item's id, or "#<index>" for an item without one.
std::optional<size_t> itemIndex(const Value& record, std::string_view key);
std::string itemKey(const Value& item, size_t index);
std::string itemName(const Value& record, size_t index);

// Changes. Each works on the record as given; the caller takes the undo snapshot first.
// Equip with room-making: what no longer fits in two hands is put away (`first` before all
// others); the last weapon put away becomes the swap weapon.
std::vector<Moved> equipItem(Value& record, const Datasets& d, size_t i, std::optional<size_t> first = {});
void unequip(Value& record, const Datasets& d, size_t i);
// Makes the item the one swap weapon, or clears the mark everywhere.
void setSwapWeapon(Value& record, std::optional<size_t> i);
// Takes off other worn armour (or other shields) when item i is worn: the names taken off.
std::vector<std::string> exclusiveArmour(Value& record, size_t i);

// Attunement.
int attuneLimit(const Value& record);
int attunedCount(const Value& record);
// "" when item i can be attuned now, else the refusal.
std::string attuneBlock(const Value& record, std::optional<size_t> i);

// Drag and drop. Targets: armour, main, off, belt, worn, tag (slots), attune (a socket), pack
// (the inventory list); `from` names where the item was picked up the same way.
bool isDropTarget(std::string_view t);
// "" allowed, "-" changes nothing (ignored), else the refusal shown.
std::string dropBlock(const Ctx& c, std::optional<size_t> i, std::string_view target, std::string_view from);
// The same with what every check reads worked out once, for asking about many items at a time.
struct DropView {
  explicit DropView(const Ctx& c);
  const Ctx& c;
  std::vector<ItemFacts> facts;
  Hands hands;
  int attuned, limit;
};
std::string dropBlock(const DropView& v, std::optional<size_t> i, std::string_view target, std::string_view from);
// Applies an allowed drop; returns the log line, which ends with the Armour Class after changes
// that can move it.
std::string dropApply(Value& record, const Datasets& d, size_t i, std::string_view target, std::string_view from);

// The load check of stored items, added to the import steps once.
void registerEquipmentImport();

}  // namespace hm
