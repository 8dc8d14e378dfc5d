// The choices two feats carry: Magic Initiate (a spell list, a casting ability, two cantrips and a
// level 1 spell of that list) and Skilled (three skills, or tools instead). A choice is worked out
// as the member of the record's `combat` it replaces and the notice; the caller writes it as one
// undo step.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"

namespace hm {

struct FeatChoice {
  std::string key;  // member of `combat`: initiate, skilled or skilledTools
  Value value;
  std::string notice;
};

// The strings of a stored list (chosen cantrips, skills); other entries are skipped.
std::vector<std::string> chosenNames(const Value* list);
// The Magic Initiate list the record holds (wizard when it names none of the three).
std::string magicInitiateList(const Value& record);
// The spells of one level on a class list, in content order.
std::vector<const Value*> classListSpells(const Datasets& d, std::string_view list, int level);

// A list, ability or spell chosen for Magic Initiate; nullopt when nothing changes. Refusal for
// a spell that is not a level 1 spell of the list. A record without the feat's entry gets the
// default entry first when the list is compared, as the controls show it.
std::optional<FeatChoice> magicInitiateChoice(Value& record, const Datasets& d, std::string_view part, const std::string& value);
// A cantrip ticked or unticked; Refusal when it is not a cantrip of the list or two are chosen.
std::optional<FeatChoice> magicInitiateCantrip(Value& record, const Datasets& d, const std::string& id, bool on);
// A skill ticked or unticked for Skilled; Refusal past three.
std::optional<FeatChoice> skilledChoice(Value& record, const std::string& skill, bool on);
// The tools taken instead of skills; Refusal past 200 characters.
FeatChoice skilledTools(const std::string& value);

void applyFeatChoice(Value& record, const FeatChoice& choice);

}  // namespace hm
