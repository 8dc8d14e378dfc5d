// The vitality panel: hit points with the damage, healing and temporary HP controls, death saves,
// the turn checklist, concentration, the active effects and the spell benefits; the end of an
// encounter; and the actions behind them. Pages call the panel; the actions are registered once.
#pragma once
#include <string>
#include <string_view>

namespace hm {

class App;

// The whole panel. `extra` is markup a page adds at its foot (the Character page's hit point
// build fields).
// With the vial, it adds the liquid picture the table page shows beside the numbers.
std::string vitalityPanel(App& app, std::string_view extra = {}, bool withVial = false);
// The vial: its liquid's level follows current over maximum hit points.
std::string vialPicture(double hp, double maxHp);
// Its parts, for pages that lay them out apart.
std::string turnStrip(App& app);
std::string concentrationBlock(App& app);
std::string effectsStrip(App& app);
// The switches of the ongoing spell benefits (concentration recipient, Enlarge/Reduce, Divine
// Favor, Shield, Longstrider, Magic Weapon).
std::string ongoingBenefits(App& app);

void registerVitality(App& app);

}  // namespace hm
