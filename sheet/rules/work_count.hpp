// How much rules work this process has done: rules contexts built and derivations run. An event is
// meant to cost one of each; the tests read these counts around an event to hold it to that.
#pragma once
#include <cstdint>

namespace hm {

struct RulesWork {
  std::uint64_t contexts = 0, derivations = 0;
};
RulesWork& rulesWork();

}  // namespace hm
