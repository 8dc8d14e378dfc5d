// Page functions and shell pieces shared between areas.
#pragma once
#include <string>

namespace hm {
class App;
std::string ghIcon(std::string_view name);
std::string renderCharacter(App& app);
std::string portraitPanel(App& app);
void registerShell(App& app);
}  // namespace hm
