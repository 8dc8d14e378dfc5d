// Pool cards and the resources panel of the Class page.
#pragma once
#include <string>
#include <string_view>

#include "sheet/classes/pools.hpp"

namespace hm {

class App;
std::string poolCard(App& app, const Pool& p);
// One button per use of the counter `key` (at most 100), as pips or, for spell slots, crystals.
std::string poolPips(const Value& record, const std::string& key, int max, std::string_view name, bool crystals = false);
std::string rowPoolCards(App& app, const Ctx& c, const ClassRow& r);
// `withSlots` false leaves the spell slots to a page that shows them apart.
std::string sharedResourcesPanel(App& app, bool withSlots = true);
std::string originPowersPanel(App& app);
void registerOriginPowers(App& app);

}  // namespace hm
