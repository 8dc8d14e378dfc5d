// Class actions: the one-press features of the automated classes. Each runs in the class view of
// the row whose controls it comes from, spends that row's pool, marks the turn and logs what to
// roll at the table.
#pragma once
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

class App;

// One button of a row's action panel. `action` is core-special unless a family of its own handles it.
struct ActionButton {
  std::string group, label, id;
  std::string action = "core-special";
  bool disabled = false;
};

// The buttons a class row offers, in panel order: its level, subclass and switched-on effects, read
// from the whole character (never from a reshaped view).
std::vector<ActionButton> coreActions(const Ctx& c, const ClassRow& r);
// The row's Channel Divinity options: subclass features that spend a use of the row's pool.
std::vector<std::string> channelOptions(const Ctx& c, const ClassRow& r);
// The panel of a class row's actions, grouped by feature; drawn inside the row's class scope.
std::string coreActionPanel(App& app, const Ctx& c, const ClassRow& r);
// The save DC of a row's spells and features as its own view computes it.
int rowSpellDc(const Ctx& c, const ClassRow& r);

// Performs one class action in the current class view. Refuses before the first change.
void coreSpecial(App& app, const std::string& id);

void registerClassActions(App& app);

}  // namespace hm
