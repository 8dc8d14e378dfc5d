// The dice expression check of item rules, attacks and damage: accepted expressions lose their
// spaces and are accepted again unchanged.
#include "fuzz/common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string once;
  try {
    once = hm::validateDiceExpression(text);
  } catch (const hm::Refusal& r) {
    if (r.message != "Use an expression such as 2d6+3.") hm::fuzz::fail("dice: unexpected refusal " + r.message);
    return 0;
  }
  if (once.find(' ') != std::string::npos) hm::fuzz::fail("dice: spaces kept in " + once);
  std::string twice = hm::validateDiceExpression(once);
  if (twice != once) hm::fuzz::fail("dice: not stable: " + once + " then " + twice);
  return 0;
}
