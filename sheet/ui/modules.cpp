// Every area registers its families, rules, pages and steps here, in listener order.
#include "sheet/app/app.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/ui/rest.hpp"
#include "sheet/ui/files.hpp"
#include "sheet/ui/pages.hpp"
#include "sheet/ui/vitality.hpp"

namespace hm {

// These registration functions are declared here, not through a header; each one adds its own
// area's handlers to the App.
void registerActions(App& app);
void registerAttacksPanel(App& app);
void registerCreate(App& app);
void registerSettings(App& app);
void registerClassView(App& app);
void registerRulesUi(App& app);
void registerSpells(App& app);
void registerFeatChoices(App& app);
void registerReaders(App& app);
void registerEquipment(App& app);
void registerMulticlass(App& app);
void registerClassActions(App& app);
void registerCompanions(App& app);
void registerPrint(App& app);
void registerCatalogue(App& app);
void registerChronicle(App& app);
void registerGunslinger(App& app);
void registerLevelUp(App& app);
void registerCustomFeatures(App& app);
void registerCustomSubclass(App& app);
void registerCards(App& app);
void registerArtificer(App& app);
void registerTraining(App& app);


// Calls each area's registration once, in this fixed order. Areas that push_back listeners are
// reached in this same order, so moving a call changes which area sees an event first.
// registerMulticlass inserts its panel and change listener at the front of their lists, so those
// lead no matter where it sits here.
void registerModules(App& app) {
  registerShell(app);
  registerClassView(app);
  registerCreate(app);
  registerFiles(app);
  registerActions(app);
  registerSettings(app);
  registerEquipment(app);
  registerRulesUi(app);
  registerAttacksPanel(app);
  registerOrigins(app);
  registerResources(app);
  registerSpells(app);
  registerFeatChoices(app);
  registerReaders(app);
  registerVitality(app);
  registerMulticlass(app);
  registerClassActions(app);
  registerCompanions(app);
  registerTable(app);
  registerPrint(app);
  registerCatalogue(app);
  registerChronicle(app);
  registerGunslinger(app);
  registerLevelUp(app);
  registerCustomFeatures(app);
  registerCustomSubclass(app);
  registerCards(app);
  registerArtificer(app);
  registerTraining(app);
}

}  // namespace hm
