#include "sheet/app/timing.hpp"

#include <algorithm>
#include <chrono>

#include "sheet/rules/rest.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/derive.hpp"

namespace hm {

double timeMicros(const std::string& what, const Value& record, int n) {
  n = std::max(1, n);
  const Datasets& d = datasets();
  derive(record, d);  // tables built on first use are not part of the timing
  double sink = 0;
  std::chrono::steady_clock::duration spent{};
  for (int i = 0; i < n; ++i) {
    if (what == "derive") {
      auto start = std::chrono::steady_clock::now();
      sink += derive(record, d).stat("ac");
      spent += std::chrono::steady_clock::now() - start;
    } else if (what == "attacks") {
      // Every attack card's data, as a snapshot works it out: the context, the registry, each attack.
      auto start = std::chrono::steady_clock::now();
      Ctx c(record, d);
      Registry reg(c, false);
      sink += static_cast<double>(attackSummaries(c, reg).size());
      spent += std::chrono::steady_clock::now() - start;
    } else if (what == "long-rest" || what == "short-rest") {
      Value copy = record;  // the copy is made outside the timing
      auto start = std::chrono::steady_clock::now();
      applyRestState(copy, what == "long-rest");
      spent += std::chrono::steady_clock::now() - start;
      sink += copy.is_object() ? 1 : 0;
    } else {
      return -1;
    }
  }
  volatile double keep = sink;
  (void)keep;
  return std::chrono::duration<double, std::micro>(spent).count() / n;
}

}  // namespace hm
