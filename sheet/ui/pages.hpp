// Page functions and shell pieces shared between areas.
#pragma once
#include <string>

namespace hm {
class App;
std::string ghIcon(std::string_view name);
std::string renderCharacter(App& app);
std::string portraitPanel(App& app);
void registerShell(App& app);
// The Chronicle page, and its pieces the table dashboard shows: the party practicalities (with
// the travel inputs when `controls`) and the place and guilds strip.
std::string renderChronicle(App& app);
std::string partyPracticalities(App& app, bool controls);
std::string seasonSummary(App& app);
}  // namespace hm
