// The action-family registry and the field-path rules. Listener order is fixed here; each area
// only registers into its slot.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sheet/app/event.hpp"

namespace hm {

class App;

// Click listeners run in this order; the first that owns an action handles it.
enum class Slot {
  Resources = 1,  // a new character, class trackers, spell slot tokens, the weapon list (new, profile-create,
                  // resource-*, slots-*, slot-spend, weapon-new, weapon-add)
  ClassActions,   // class actions and the entry editor's delete (core-*, editor-delete, core-armour)
  Additions,      // firearms, species powers and a subclass's own additions (gs-*, v4-*)
  Backdrop,       // the dialog backdrop rule (in the platform layer; never stops the event)
  Adjustments,    // quick bonuses, the Paladin's choices, a load that waits for an answer (v5-*)
  Tokens,         // pool tokens, smites cleared, inventory entries saved (v6-*, editor-save)
  Multiclass,     // class rows (v7-*)
  Layout,         // breakdowns and the card layout (v8-*)
  TabInDialog,    // tab pressed inside the dialog: closes it and lets the event go on
  Growth,         // level up, settings, filters, print, custom content and subclasses, the chronicle
                  // (v9-flow-move, v10-*, v13-*, v14-*, v15-*)
  Pages,          // the pages' own controls (gh-*)
  General,        // everything else
};

struct Family {
  std::string name;
  Slot slot;
  std::function<bool(const Event&, App&)> owns;
  std::function<void(App&, const Event&)> handle;
  // Families that catch errors show the message, or this text when there is none. Empty: errors
  // pass on (the app reports them to the console).
  std::string fallback;
  bool classScoped = false;
  bool passThrough = false;  // handles, then lets later listeners see the event
};

class Dispatch {
 public:
  void add(Family f);
  // Families in listener order (slot, then registration order).
  const std::vector<Family>& families() const { return families_; }

 private:
  std::vector<Family> families_;
};

// Limits applied to a typed value by its field path, and hooks on change, registered by owners.
struct FieldRule {
  std::function<bool(std::string_view path)> matches;
  // Returns the value to store; sets writeBack when the control must show the limited value.
  std::function<Value(App&, std::string_view path, Value typed, bool& writeBack)> limit;
};

// Listeners for specific attributes, run before the general input and change listeners. A
// listener returns true when it handled the event.
using AttrListener = std::function<bool(App&, const Event&)>;

}  // namespace hm
