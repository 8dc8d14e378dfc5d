// The player's own subclasses: definitions in the record's subclass library, their validation,
// the editor that works on a private copy, templates, and what an assigned definition gives a
// class row at run time (registry rows, pools, the level-up feature list).
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "sheet/rules/context.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

class App;

// The options of a row's subclass select, "custom" last.
Options subclassChoiceOptions(std::string_view classKey, const std::string& current);
// Whether the tool carries the rules of that subclass.
bool subclassHasRules(std::string_view classKey, std::string_view subclass);

// The definition assigned to a row, when its class matches; null otherwise.
const Value* personalSubclassFor(const Ctx& c, const ClassRow& r);
// A number, or a scaling value worked out for the row.
double personalScaleValue(const Ctx& c, const Value& v, const ClassRow& r);
// The features of the row's definition gained at exactly that class level (name, text).
std::vector<std::pair<std::string, std::string>> personalFeaturesAt(const Value& record, const ClassRow& r, int level);

// The older per-subclass additions of a row with a published or named subclass.
std::string personalAdditionsPanel(const Ctx& c, const ClassRow& r);
// The row's player-toggled custom subclass effects, each with its switch or why it is unavailable.
std::string subclassEffectsPanel(const Ctx& c, const ClassRow& r);

// Validation: throws a Refusal reading path + ": expected " + expectation + ".".
void validateSubclassDefinition(const Value& def, const std::string& path);
void validateSubclassLibrary(const Value& record);

// Removes a definition and every assignment naming it.
void removeSubclassDefinition(Value& record, std::string_view id);

void registerCustomSubclass(App& app);

}  // namespace hm
