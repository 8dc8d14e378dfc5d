// Import validation and migration: every record that enters the window from outside (a file, the
// stored draft) passes through validateImport before it becomes the live record.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "sheet/record/platform.hpp"
#include "sheet/record/json.hpp"

namespace hm {

// The most entries a character list may hold; imports refuse longer lists, so editors stop here.
inline constexpr size_t MAX_LIST_ENTRIES = 3000;

// State shared by the checks of one import.
struct ImportContext {
  Platform& platform;
  const Value& input;     // the parsed input, after the companion repair
  double inputVersion;    // the version the input declared (NaN when it had none)
  Value result;           // the record being built
  Value original;         // the file as it was read, kept only when an upgrade will offer it back
  void note(std::string text);
};

// Checks that run after the base record (3) and shared trackers (4), in the order of their
// numbers: the first failing check decides the message, so each area's checks keep their place
// however the program is linked (rules choices 5, Gunslinger state 7, item mechanics 10, class
// rows 11, combat 12, layout 13, upgrades 14, currency and records 16, training 17, text size 18,
// riders 19, subclass library 20, chronicle 21, plans 22).
// A step marked `perRow` reads only the rules and class of the record, so it runs again for each
// further class row as if that row were a character of its own (its rules laid over the primary's).
struct ImportStep {
  std::string name;
  std::function<void(ImportContext&)> run;
  double order = 100;
  bool perRow = false;
};
std::vector<ImportStep>& importSteps();
// The registered steps sorted by their numbers (the registration order among equal numbers).
std::vector<const ImportStep*> importStepsInOrder();

// Returns the validated record or throws Refusal with the message the player sees. The input may
// be modified by the companion repair; nothing else of it is changed.
Value validateImport(Value& input, Platform& platform);

// "2d6 + 3" gives "2d6+3"; anything that is not a dice expression throws
// "Use an expression such as 2d6+3.".
std::string validateDiceExpression(std::string_view text);

// Names of the list checks' hints, shared with the editors that build those entries.
std::string listHint(std::string_view list);

}  // namespace hm
