// Page functions and shell pieces shared between areas.
#pragma once
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"

namespace hm {
class App;
std::string itemIcon(std::string_view name);
// The pages, each drawn whole from the frame of the render.
std::string renderPlay(App& app);
std::string renderCharacter(App& app);
std::string renderClassPage(App& app);
std::string renderFeatures(App& app);
std::string renderSpellbook(App& app);
std::string renderGear(App& app);
std::string portraitPanel(App& app);
// The identity header over every page; `extra` is markup a page adds inside it.
std::string identityHeader(App& app, std::string_view extra = {});
// The attack cards with their editor buttons.
std::string attacksPanel(App& app);
// One level's slots as crystals, each spending or restoring one slot.
std::string slotCrystals(const Value& record, const std::string& key, int max, const std::string& label);
void registerTable(App& app);
// What the page compares between two redraws to play its one-shot change effects.
Value pulseSnapshot(App& app);
// A rules term that opens its glossary entry; an unknown key gives the text alone.
std::string term(std::string_view key, std::string_view shown);
void registerShell(App& app);
// The Chronicle page, and its pieces the table dashboard shows: the party practicalities (with
// the travel inputs when `controls`) and the place and guilds strip.
std::string renderChronicle(App& app);
std::string partyPracticalities(App& app, bool controls);
std::string seasonSummary(App& app);
}  // namespace hm
