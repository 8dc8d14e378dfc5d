// The species' powers with uses: what using one changes and what it tells the player.
#pragma once
#include <functional>
#include <string>

#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"

namespace hm {

struct SpeciesPowerUse {
  std::function<void(Value& record)> change;  // empty: `id` is no power of the character's species
  std::string note;                           // shown and logged
};
// Using the power `id` spends a use of its pool, takes its part of the turn and applies what it
// does; `s` is the snapshot of `record`. Refuses before any change.
SpeciesPowerUse useSpeciesPower(const Value& record, const Ctx& c, const Snapshot& s, const std::string& id);

}  // namespace hm
