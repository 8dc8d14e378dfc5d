// The player's own subclasses at run time: what a definition of the subclass library assigned to a
// class row gives that row (registry rows, pools, always-prepared spells, the features of each
// level), and the older per-subclass additions (`rules.subclassModules`) of a row with a published
// or named subclass. Also what a row's subclass choice offers.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/record/platform.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

// The options of a row's subclass select (value, label), "custom" last.
std::vector<std::pair<std::string, std::string>> subclassChoiceOptions(std::string_view classKey, const std::string& current);
// Whether the tool carries the rules of that subclass.
bool subclassHasRules(std::string_view classKey, std::string_view subclass);
// The class levels at which the class gains subclass features, in order.
std::vector<int> standardSubclassLevels(std::string_view classKey);

// The definition assigned to a row, when its class matches; null otherwise.
const Value* personalSubclassFor(const Ctx& c, const ClassRow& r);
// A number, or a scaling value worked out for the row.
double personalScaleValue(const Ctx& c, const Value& v, const ClassRow& r);
// The features of the row's definition gained at exactly that class level (name, text).
std::vector<std::pair<std::string, std::string>> personalFeaturesAt(const Value& record, const ClassRow& r, int level);

// A player-toggled effect of the row's definition: its registry row, what it gives, why it is
// unavailable (empty when it is available) and whether it is switched on.
struct SubclassToggle {
  std::string id, name, gives, blocked;
  bool on = false;
};
std::vector<SubclassToggle> subclassToggles(const Ctx& c, const ClassRow& r);

// The older per-subclass additions, edited inside a row's class view (`view` is the record as the
// view shows it). Every function does nothing for a row without a subclass or another kind than
// "feature" or "resource".
// The entry of the view's class and subclass in `rules.subclassModules`, if there is one.
std::optional<size_t> personalAdditionsEntry(const Value& view);
// The addition `index` of that kind names (entry, index in its list), when it exists.
std::optional<std::pair<size_t, size_t>> personalAdditionAt(const Value& view, std::string_view kind, const std::string& index);
void deletePersonalAddition(Value& view, std::string_view kind, std::pair<size_t, size_t> at);
// Whether the view's row can take an addition of that kind; throws Refusal when its list is full.
bool personalAdditionAllowed(const Value& view, std::string_view kind);
// Adds a feature or tracker at the row's level (3 at least), making the entry on first use.
void addPersonalAddition(Value& view, Platform& p, std::string_view kind);
// The numbers of the additions stay within what a saved file may hold: a feature's or tracker's
// level is a whole number from 1 to 20, a tracker's fixed maximum one from 1 to 100.
bool isPersonalAdditionLevelPath(std::string_view path);
bool isPersonalAdditionMaxPath(std::string_view path);
double personalAdditionLevel(const Value& typed);
double personalAdditionMax(const Value& typed);

}  // namespace hm
