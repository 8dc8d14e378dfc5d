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
  ClassProfile = 1,  // new, profile-create, resource-*, slots-*, slot-spend, weapon-new, weapon-add
  CoreClass,         // core-*, editor-delete, core-armour
  Gunslinger,        // gs-*, v4-*
  Backdrop,          // the dialog backdrop rule (in the platform layer; never stops the event)
  Adjust,            // v5-adjust*, v5-pal-*, v5-load-continue
  Equipment,         // editor-save of inventory entries, v6-*
  Multiclass,        // v7-*
  Layout,            // v8-*
  TabInDialog,       // tab pressed inside the dialog: closes it and lets the event go on
  Later,             // v9-flow-move, v10-*, v13-*, v14-*, v15-sub*, v15-custom-*
  Presentation,      // gh-*
  General,           // everything else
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
