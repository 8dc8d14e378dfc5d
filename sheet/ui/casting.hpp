// Casting: the cast dialogs and their recording, slot recovery, custom spells, the class spell
// panel of the Class page, and the view state of the Spellbook page.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sheet/rules/spells.hpp"

namespace hm {

class App;

// View state of one window: never saved, reset when another record becomes live.
struct SpellView {
  std::string recordId;
  std::string filter = "ready";  // ready, unprepared, ritual, concentration, all
  std::string search;
  std::set<int> collapsed;  // spell levels folded away
  std::string selected;     // entry key (spellKey)
  struct Catalogue {
    std::string search, level;  // level "" for all, "0" cantrips, "1".."9"
    bool mine = true;
  };
  std::map<std::string, Catalogue> catalogue;  // by class row id
};
SpellView& spellView(App& app);

// The key that names one entry in the Spellbook (spell id and source).
std::string spellKey(const SpellEntry& e);

// A cast method offered for an entry: value sent back, label shown.
struct CastMethod {
  std::string value, label;
};
std::vector<CastMethod> castMethods(const Ctx& c, const SpellEntry& e);
std::vector<CastMethod> customCastMethods(const Ctx& c, const SpellEntry& e);
// The warning that stops spellcasting (untrained armour, or an untrained shield under the legacy
// ruling), or "".
std::string castingBlocked(const Ctx& c);

// The spell sections of one class row on the Class page: its spells with their numbers, the
// catalogue, and slot recovery. Drawn inside that row's class scope by the caller.
std::string classSpellsPanel(App& app, const Ctx& c, const ClassRow& r);

void registerSpells(App& app);
void registerSpellbook(App& app);

}  // namespace hm
