// What a rest would change, worked out on a copy before the player confirms it.
#pragma once
#include <string>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

struct RestPreview {
  struct Counter {
    std::string name;
    int now = 0, then = 0, max = 0;
    bool manual = false;  // only the player recovers it
  };
  std::vector<Counter> recover, unchanged;  // every pool but the hit dice, by whether uses return
  bool heroicInspiration = false;           // a Human's long rest returns it
  double hpNow = 0, hpThen = 0, hpMax = 0;
  std::vector<Counter> hitDice;             // by size; `name` is the size ("8")
  std::vector<std::string> resets;          // the player's checklists and counters that reset
  std::vector<std::string> ending;          // the effects that end
};
RestPreview previewRest(const Value& record, bool longRest);

}  // namespace hm
