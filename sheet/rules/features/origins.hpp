// The character's origin as rules: what choosing a species or background sets, the always-on
// species reminders, the ability-score builder's checks, and what the origin and feat actions
// change in the record. Each change function expects the record to be an object and runs after
// its checks passed; the checks throw Refusal with the notice before anything changes.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

struct Snapshot;

// Sets the species and background fields that follow from the chosen rules (speed, darkvision,
// size, carrying multiplier, background feat). Hit points are clamped by the caller, who knows
// the maximum.
void applyOrigin(Value& record);

// The species picker's choices: the automated species, "warforged" and "custom".
struct SpeciesChoice {
  const char* value;
  const char* label;
};
const std::vector<SpeciesChoice>& speciesChoices();
bool isSpeciesChoice(std::string_view choice);
// The picker's value for the record: its automated species, "warforged" or "custom".
std::string shownSpecies(const Value& record);
// Species whose lineage is chosen (and with it a spellcasting ability).
bool hasLineages(std::string_view species);
// Takes a species choice: the automated species with its origin applied, or a named or custom
// species with the standard speed, senses, carrying and size. Earlier species choices are cleared.
void chooseSpecies(Value& record, const std::string& choice);

// The fields an origin change hook stores: rules.species, rules.lineage, rules.ancestry,
// rules.originState.sizeChoice, rules.background.
bool isOriginField(std::string_view path);
// Stores one origin field (an unlisted background becomes the custom one, an empty size Medium)
// and applies the origin.
void setOriginField(Value& record, std::string_view path, const std::string& value);

// Always-on species reminders, with the switched-on transformations (the fly speed read from SNAP).
std::vector<std::string> originPassives(const Value& record, const Snapshot& snap);

// The abilities a background increase may go to: the preset's three, else all six.
std::vector<std::string> eligibleAbilities(const Value& record);
// The builder's checks: the notice of the first failure, or nothing when the scores may be
// applied. Scores are as typed (nullopt where the text is not a number); increases are
// (ability, amount) pairs; eligible holds the abilities a background increase may go to.
std::optional<std::string> scoreApplication(const std::vector<std::optional<double>>& scores,
                                            std::string_view method,
                                            const std::vector<std::pair<std::string, int>>& increases,
                                            const std::vector<std::string>& eligible);
// Stores builder scores that passed scoreApplication as base scores with separate increases.
void applyScores(Value& record, const std::vector<std::optional<double>>& scores,
                 const std::vector<std::pair<std::string, int>>& increases);
// Whether the background increases are already kept apart from the base scores.
bool backgroundIncreasesSeparate(const Value& record);
// Starts keeping the background increases apart, at zero each.
void separateBackgroundIncreases(Value& record);

// The custom background's chosen skills, as stored.
std::vector<std::string> customSkills(const Value& record);
// Whether ticking SKILL on or off changes the custom background's skills; throws Refusal when a
// third skill is ticked.
bool backgroundSkillChanges(const Value& record, const std::string& skill, bool on);
void setBackgroundSkill(Value& record, const std::string& skill, bool on);

// The Origin feats of the datasets, in their order: what a background or the Human bonus feat may be.
std::vector<std::string> originFeatNames();
// The wizard cantrips by name, sorted: what a High Elf may take in place of Prestidigitation.
std::vector<std::string> wizardCantripNames();

// Names a JavaScript-era reader treats as object machinery; a file holding one as a member name
// is refused on load, so such a name never becomes a key of the record.
bool reservedName(std::string_view name);
// Refuses a feat name that cannot hold choices.
void checkFeatName(std::string_view feat);
// The increase a feat gives an ability, from its typed text; throws Refusal unless it is 0, 1 or 2.
int featIncreaseAmount(const std::string& typed);
void setFeatIncrease(Value& record, const std::string& feat, const std::string& ability, int amount);
void setFeatSave(Value& record, const std::string& feat, const std::string& ability);
// The sum of the increases the selected feats give an ability.
double featIncrease(const Value& record, std::string_view ability);
// A typed extra feat name, trimmed, or nothing when it is empty, too long or already chosen;
// throws Refusal for a reserved name.
std::optional<std::string> newFeatName(const Value& record, const std::string& typed);
void addFeat(Value& record, const std::string& name);

}  // namespace hm
