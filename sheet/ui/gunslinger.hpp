// The Gunslinger on the page: the controls of one gun, the Class page panels, the actions card and
// the paid-recharge button (the rules they show: rules/features/gunslinger).
#pragma once
#include <string>

#include "sheet/rules/features/gunslinger.hpp"

namespace hm {

class App;

// Markup pieces other pages show: the controls of one gun, the Class page panels.
std::string gunControls(App& app, const Ctx& c, const Value& gun);
std::string gunslingerClassPanels(App& app, const Ctx& c, const ClassRow& r);
// "Gunslinger actions": the dashboard's class-actions card shows it without the two turn buttons.
std::string gunslingerActionsPanel(App& app, const Ctx& c, bool turnButtons);
// The "Recharge · n Risk" button of a recharge pool card with a Risk cost, else "".
std::string rechargeButton(const Value& record, const Pool& p);

void registerGunslinger(App& app);

}  // namespace hm
