// The character's origin on the page: the species and background panels, the ability-score
// builder and score record, the feat list with each feat's increases and save, and the actions
// and field hooks behind them.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

class App;

// Panels the Character and Features pages place.
std::string speciesPanel(App& app);
std::string backgroundPanel(App& app);
std::string scorePanel(App& app);
std::string featsPanel(App& app);
// Runs a change hook's work; a refusal becomes a notice and a redraw of the stored values.
bool guarded(App& app, const std::function<void()>& fn);

// Actions (core-scores, core-scores-apply, v10-background-split, v7-feat-add) and the change
// hooks of the species picker, origin fields, background skills and feat increases.
void registerOrigins(App& app);

// Stores one origin field (rules.species, rules.lineage, rules.ancestry,
// rules.originState.sizeChoice, rules.background), applies the origin and commits.
void updateOrigin(App& app, std::string_view path, const std::string& value);

// Always-on species reminders, with the switched-on transformations.
std::vector<std::string> originPassives(App& app);

// The builder's checks: the notice of the first failure, or nothing when the scores may be
// applied. Scores are as typed (nullopt where the text is not a number); increases are
// (ability, amount) pairs; eligible holds the abilities a background increase may go to.
std::optional<std::string> scoreApplication(const std::vector<std::optional<double>>& scores,
                                            std::string_view method,
                                            const std::vector<std::pair<std::string, int>>& increases,
                                            const std::vector<std::string>& eligible);

// Names a JavaScript-era reader treats as object machinery; a file holding one as a member name
// is refused on load, so such a name never becomes a key of the record.
bool reservedName(std::string_view name);

}  // namespace hm
