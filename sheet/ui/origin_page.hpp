// The character's origin on the page: the species and background panels, the ability-score
// builder and score record, the feat list with each feat's increases and save, and the handlers
// of their actions and field hooks (the rules they apply: rules/features/origins).
#pragma once
#include <functional>
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"
#include "sheet/rules/features/origins.hpp"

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

}  // namespace hm
