// Timings for the benchmarks, which run this same code natively and in WebAssembly so that the
// two can be compared in one run.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

// Microseconds one operation on the record takes, averaged over n runs: "derive" (every number
// with its breakdowns), "attacks" (every attack card's data) or "long-rest" / "short-rest" (the rest
// on a fresh copy each time).
// Negative for an unknown operation.
double timeMicros(const std::string& what, const Value& record, int n);

}  // namespace hm
