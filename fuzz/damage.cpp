// The damage expressions of attacks: any text reads as an expression or as a clear error, an
// expression reads back as itself, and combining it with a modifier always answers.
#include "fuzz/common.hpp"
#include "sheet/rules/dice.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  hm::DiceText once = hm::readDiceExpression(text);
  if (!once.ok()) {
    if (once.error != "Use an expression such as 2d6+3.") hm::fuzz::fail("damage: unexpected error " + once.error);
    return 0;
  }
  hm::DiceText twice = hm::readDiceExpression(once.text);
  if (!twice.ok() || twice.text != once.text) hm::fuzz::fail("damage: not stable: " + once.text + " then " + twice.text);
  // Combining with a modifier must always answer; what it prints is checked by the unit tests.
  for (double modifier : {-3.0, 0.0, 5.0}) (void)hm::combineDamage(once.text, modifier);
  (void)hm::diceAverage(once.text);
  return 0;
}
