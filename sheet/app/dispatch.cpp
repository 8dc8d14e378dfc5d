#include "sheet/app/dispatch.hpp"

#include <algorithm>

namespace hm {

void Dispatch::add(Family f) {
  // Keep listener order: by slot, then by registration within a slot.
  auto pos = std::upper_bound(families_.begin(), families_.end(), f.slot,
                              [](Slot s, const Family& g) { return static_cast<int>(s) < static_cast<int>(g.slot); });
  families_.insert(pos, std::move(f));
}

}  // namespace hm
