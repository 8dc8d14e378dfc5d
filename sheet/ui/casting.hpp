// Casting on the page: the cast dialogs and their handlers, slot recovery, custom spells, the
// class spell panel of the Class page, and the view state of the Spellbook page. The rules they
// apply live in rules/casting.
#pragma once
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"
#include "sheet/rules/casting.hpp"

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

// "Level 3 Evocation", "Evocation cantrip": how a spell entry is labelled on cards and lists.
std::string spellLevelSchool(const SpellEntry& e);
// The ability's full name, or the key itself when it names none.
std::string castingAbilityLabel(std::string_view ability);

// The spell sections of one class row on the Class page: its spells with their numbers, the
// catalogue, and slot recovery. Drawn inside that row's class scope by the caller.
std::string classSpellsPanel(App& app, const Ctx& c, const ClassRow& r);
// The editor body of one custom spell.
std::string customSpellEditor(App& app, const Value& spell);

void registerSpells(App& app);
void registerSpellbook(App& app);

}  // namespace hm
