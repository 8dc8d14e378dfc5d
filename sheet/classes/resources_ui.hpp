// Pool cards and the resources panel of the Class page.
#pragma once
#include <string>

#include "sheet/classes/pools.hpp"

namespace hm {

class App;
std::string poolCard(App& app, const Pool& p);
std::string rowPoolCards(App& app, const Ctx& c, const ClassRow& r);
// `withSlots` false leaves the spell slots to a page that shows them apart.
std::string sharedResourcesPanel(App& app, bool withSlots = true);
std::string originPowersPanel(App& app);
void registerOriginPowers(App& app);

}  // namespace hm
