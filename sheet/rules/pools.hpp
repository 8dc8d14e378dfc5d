// Limited-use resources: every pool's maximum is computed from the rules on each read, and only
// the spent count is stored, under the pool's key in the record's `used` map.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

struct Pool {
  std::string id, key, name;
  int max = 0;
  std::string recovery = "long";  // long, short or manual
  int shortAmount = 0;            // uses a short rest regains when recovery is long
  std::string note, group = "Class", action, owner;
  bool counter = false;  // counts uses instead of limiting them (maximum 100)
  bool power = false;    // a species power with an effect to resolve
};

std::string corePoolKey(std::string_view classKey, std::string_view id);

// The pools of one class row (its own level, subclass and choices).
std::vector<Pool> classPools(const Ctx& c, const ClassRow& r);
std::vector<Pool> speciesPools(const Ctx& c);
std::vector<Pool> featPools(const Ctx& c);
// Every class row's pools (tagged with their row when there are several), then species and feat
// pools; one pool per key, the later winning.
std::vector<Pool> corePools(const Ctx& c);
// Later areas (custom subclasses) add their pools to corePools here.
using PoolProvider = std::function<void(const Ctx&, std::vector<Pool>&)>;
std::vector<PoolProvider>& poolProviders();
// One pool per hit die size, holding the levels of the rows with that die.
std::vector<Pool> hitDicePools(const Ctx& c);
// Every counter a rest can touch: pools, hit dice, trackers, slots, custom effects and spells
// with uses, resource sections.
std::vector<Pool> recoveryPools(const Ctx& c);

double usedCount(const Value& record, std::string_view key);
int usesLeft(const Value& record, const Pool& p);
// The line under a counter pool: the next Relentless Rage DC, the next Overchannel cost.
std::string counterLine(const Pool& p, double used);
std::string recoveryText(const Pool& p);

}  // namespace hm
