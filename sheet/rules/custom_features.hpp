// The player's own features and effects (the record list `effects`), quick bonuses, custom feats
// and traits, and the conditional bonus rules of `combat.effects`: where a feature shows,
// switching it on and off, and the entries the dialogs store, each in the shape the import checks
// accept. The registry counts them like built-in rules.
#pragma once
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "sheet/record/json.hpp"
#include "sheet/record/platform.hpp"

namespace hm {

// The values of a dialog's form controls, by key.
using FormValues = std::map<std::string, std::string>;

// Where a custom feature shows: its stored place, else worked out from its cost, uses and texts.
std::string effectPlace(const Value& feature);
std::string placeName(std::string_view place);
// The places a player may move a feature to.
bool isFeaturePlace(std::string_view place);

// A conditional bonus rule's dice: empty, or NdS terms (one or two digits, S 4..20) joined by "+".
bool conditionalDiceValid(std::string_view dice);

// The entry of a list that a control's index names: a whole number inside the list, else nothing.
std::optional<size_t> entryIndex(const Value* list, const std::string& index);

// A quick bonus from its dialog: a new `effects` entry, active at once, and the notice that says
// what it gives. Throws Refusal when the name, target or bonus is not allowed.
struct QuickBonus {
  Value entry;
  std::string notice;
};
QuickBonus quickBonus(const Value& record, Platform& p, const FormValues& form);
// Appends an entry to the record's `effects`, making the list when it is missing.
void addEffect(Value& record, Value entry);

// Switches the feature on or off; switching on one that costs an action, bonus action or
// reaction marks that spent this turn. Returns the notice.
std::string toggleCustomFeature(Value& record, size_t index);
// Stores where the feature shows; returns the notice.
std::string placeCustomFeature(Value& record, size_t index, std::string_view place);

// The bonus keys of a conditional bonus rule, in the order its dialog shows them.
inline constexpr const char* kConditionalBonusKeys[] = {"attack", "damage",      "ac", "saves",           "speed",
                                                        "hp",     "spellAttack", "dc", "skill:Perception"};
inline constexpr size_t kMaxConditionalRules = 200;
// The conditional bonus rule the form describes, replacing entry `index` or added. Throws Refusal
// when the form is not valid, the entry is gone or the list is full.
Value conditionalRule(const Value& record, std::optional<size_t> index, const FormValues& form, Platform& p);
void storeConditionalRule(Value& record, std::optional<size_t> index, Value rule);
void deleteConditionalRule(Value& record, size_t index);

// The choice fields a custom feat or option can fill (background feat, fighting styles, lineage).
bool customChoicePath(std::string_view path);
// A custom feat, trait or option as its dialog gives it.
struct CustomContent {
  std::string path;  // the choice it fills, or empty
  std::string kind;  // feat, trait, species trait or option
  std::string name, text;
  bool described = false;  // an entry of that name and source is already in `effects`
};
// Reads the dialog; nothing when the path is no choice field. Throws Refusal for a missing name
// and for a custom feat the character already has.
std::optional<CustomContent> customContent(const Value& record, const FormValues& form, const std::string& path,
                                           const std::string& kind);
// Lists a custom feat among the feats and adds its reminder entry unless it is there already.
// The choice field of `content.path` is the caller's to set.
void addCustomContent(Value& record, Platform& p, const CustomContent& content);

}  // namespace hm
