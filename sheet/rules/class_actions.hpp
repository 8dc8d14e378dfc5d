// Class actions as pure commands: the one-press features of the automated classes. A command reads
// the whole character and the row it acts for, and returns the change to make to the record, the
// line to log and the dialog to open (by name); it refuses before anything changes. Each class's
// feature file registers its buttons and its commands here; the page applies the outcome.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/context.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/slots.hpp"

namespace hm {

inline constexpr const char* kActionNotAvailable = "This class cannot use that action.";
inline constexpr const char* kActionNotEnough = "Not enough uses remaining.";

// One button of a row's action panel. `action` is core-special unless a family of its own handles it.
struct ActionButton {
  std::string group, label, id;
  std::string action = "core-special";
  bool disabled = false;
};

// The buttons a class row offers, in panel order: its level, subclass and switched-on effects, read
// from the whole character (never from a reshaped view).
std::vector<ActionButton> coreActions(const Ctx& c, const ClassRow& r);
// A class's buttons, added by its feature file in panel order.
using ButtonProvider = std::function<void(const Ctx&, const ClassRow&, std::vector<ActionButton>&)>;
void addClassButtons(std::string classKey, ButtonProvider provider);

// The row's Channel Divinity options: subclass features that spend a use of the row's pool.
std::vector<std::string> channelOptions(const Ctx& c, const ClassRow& r);
// The save DC of a row's spells and features as its own view computes it.
int rowSpellDc(const Ctx& c, const ClassRow& r);

// What a command does. `change` writes into the record of the view the action runs in (class-local
// fields are the row's, the rest is shared); it is empty when nothing changes.
struct ActionOutcome {
  std::function<void(Value& view)> change;
  std::string note;         // the log line of the commit
  std::string dialog;       // the dialog to open by name, "" for none
  bool closeDialog = false;  // the action was a dialog's confirmation
};

// What a command reads: the record outside any class view, its rules context, the row the event
// was routed to, the action id, and the form of a dialog's confirmation.
struct ActionInput {
  const Value& whole;
  const Ctx& c;
  const ClassRow& row;
  const std::string& id;
  std::function<std::string(const char*)> form = [](const char*) { return std::string(); };
};

using ActionCommand = std::function<ActionOutcome(const ActionInput&)>;
// A command is found by the page action that carries it and, for core-special, the id of its
// button. Both are the page's protocol and never change.
inline constexpr const char* kCoreSpecial = "core-special";
struct ClassAction {
  std::string pageAction;  // "core-special", or the action of a family of its own ("v5-pal-heal")
  std::string id;          // core-special's id, or its prefix when `prefix` ("meta:", "songdef")
  bool prefix = false;
  bool mustBeOffered = true;  // refused unless the row's panel offers the id
  // Asked when the id is not offered: true ends the action quietly instead of refusing.
  std::function<bool(const ActionInput&)> quietWhenNotOffered;
  ActionCommand run;
};
void addClassAction(ClassAction action);
// A core-special button's command.
inline void addCoreSpecial(std::string id, ActionCommand run, bool prefix = false, bool mustBeOffered = true) {
  addClassAction({kCoreSpecial, std::move(id), prefix, mustBeOffered, nullptr, std::move(run)});
}
// A command of a page action of its own; the id is not read.
inline void addPageCommand(std::string pageAction, ActionCommand run) {
  addClassAction({std::move(pageAction), "", false, false, nullptr, std::move(run)});
}
const ClassAction* findClassAction(std::string_view pageAction, std::string_view id);
bool isPageCommand(std::string_view pageAction);

// Runs the command registered for the page action and `in.id` on row `in.row`: "Use the resource
// tracker" for a core-special id no feature claims, "cannot use" for one the row does not offer.
ActionOutcome runClassAction(std::string_view pageAction, const ActionInput& in);

// ---- what commands share ----

std::optional<Pool> rowPool(const Ctx& c, const ClassRow& r, std::string_view id);
// Refuses unless the pool exists with `n` uses left.
void requireUses(const Value& whole, const std::optional<Pool>& p, int n = 1);
int slotsLeft(const Value& whole, const SpellSlot& s);
const SpellSlot* slotOf(const std::vector<SpellSlot>& slots, int level);
bool wearingArmour(const Ctx& c);

// Writes into a view record.
Object& viewRulesObject(Value& view, const char* key);  // a member of its rules, made an object
void spendUses(Value& view, const Pool& p, int n);
void markTurn(Value& view, const char* part);
void switchOn(Value& view, const char* effect);
// A switched-on effect of the row off, with its note.
ActionOutcome switchOff(std::string effect, std::string note);
// The common shape of an action: refuse unless the row's pool `poolId` has `cost` uses left, then
// spend them, mark `turnPart` of the turn (nullptr: none), make the feature's own change `more`,
// and log `note`.
ActionOutcome spendAndLog(const ActionInput& in, std::string_view poolId, int cost, const char* turnPart,
                          std::string note, std::function<void(Value& view)> more = {});

}  // namespace hm
