// Pool cards and the resources panel of the Class page.
#pragma once
#include <string>
#include <string_view>

#include "sheet/rules/pools.hpp"

namespace hm {

class App;
// TOKENS false leaves out the token row, for a card shown under a row that has it.
std::string poolCard(App& app, const Pool& p, bool tokens = true);
// One button per use of the counter `key` (at most 100), as pips or, for spell slots, crystals.
std::string poolPips(const Value& record, const std::string& key, int max, std::string_view name, bool crystals = false);
// The art a pool's tokens are drawn with, by pool id ("generic" for pools without their own).
std::string tokenArt(std::string_view poolId);
// The table's compact row for a pool: name, group, uses left, one token per use, the recovery
// words, and the full card behind a "?". Large pools and counters keep the full card, with a badge.
std::string poolRow(App& app, const Pool& p, std::string_view classKey = {});
// `rows` draws the table's compact rows instead of the cards.
std::string rowPoolCards(App& app, const Ctx& c, const ClassRow& r, bool rows = false);
// `withSlots` false leaves the spell slots to a page that shows them apart.
std::string sharedResourcesPanel(App& app, bool withSlots = true, bool rows = false);
std::string originPowersPanel(App& app);
void registerOriginPowers(App& app);

}  // namespace hm
