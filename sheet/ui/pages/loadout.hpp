// The Loadout page and the equipment controls: its page state, the item editor, and the folded
// section that manages items, coins and weapon records.
#pragma once
#include <string>

namespace hm {

class App;
struct Snapshot;

// Page state of the Loadout page (never saved; a record with another id starts afresh).
struct LoadoutView {
  std::string recordId;
  std::string selected;        // item key, "" for none
  std::string category = "all";  // all, weapons, armour, gear, consumables, attuned
  std::string search;
  std::string manageSearch;    // the filter of the inventory list in the managed section
  std::string armourKey = "leather", armourMagic = "0";
  bool armourAttune = false;
};
LoadoutView& loadoutView(App& app);

std::string renderGear(App& app);
std::string manageSection(App& app, const Snapshot& snap);
// The armour presets and shield controls of the Character page's defences.
std::string armourPresets(App& app);

void registerEquipment(App& app);
void registerItemEditor(App& app);

}  // namespace hm
