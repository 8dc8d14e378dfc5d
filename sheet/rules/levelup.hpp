// Gaining a level: the limits a class row holds at its level, the plan of one more level (the
// player's choices, never saved), the candidate character a plan makes with the errors that still
// block it, the derived numbers compared before and after, and the advancement log's limit.
#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sheet/record/platform.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"

namespace hm {

// A row's limits at its current level, in its own view.
struct ProgressionChoices {
  int prepared = 0, cantrips = 0, expertise = 0, spellLevel = 0;
  std::string style;  // the progression row's feature text
};
ProgressionChoices progressionChoices(const Ctx& c, const ClassRow& r);

// Every number the level up compares, by display label, in display order.
struct DerivedTable {
  std::vector<std::string> order;
  std::map<std::string, std::string> values;
};
// The table of a record's snapshot, read through its context.
DerivedTable derivedSnapshot(const Ctx& c, const Snapshot& s);
DerivedTable derivedSnapshot(const Value& record, const Datasets& d);

// The feat the plan names when the player writes their own.
inline constexpr const char* kCustomFeat = "Custom feat";
// Whether an origin category holds feats ("General Feats", "Epic Boon Feats", ...).
bool isFeatCategory(std::string_view category);
// The core content's origin entry (feat) of that name.
const Value* originFeat(const Datasets& d, std::string_view name);
// The abilities a feat's "Ability Score Increase." lets the player raise (none for an unknown feat).
std::vector<std::string> levelFeatAbilities(const Datasets& d, std::string_view feat);

// At most this many advancement entries are kept (the import checks accept no more).
inline constexpr size_t kMaxAdvancement = 100;
// Keeps the log within that limit: entries of levels no longer held go first, then the oldest.
void trimAdvancement(Value& record, const Datasets& d);

// One level up as the player has chosen it so far: the record it starts from and every choice.
struct LevelPlan {
  Value before;
  std::string beforeText;
  std::string id, key;
  int from = 0, to = 0;
  ProgressionChoices oldChoices;
  DerivedTable oldStats;
  Object fieldEdits;
  std::map<std::string, Array> ruleArrays;  // classSkills, masteries, options, expertise
  std::string subclass;
  std::string hpMode = "average", hpRoll;
  std::string asiKind = "asi", asi1, asi2, feat, customFeatText, featAbility, featTools;
  bool customFeat = false;
  Array featSkills;
  Object initiate{{"list", "cleric"}, {"ability", "wis"}, {"spell", ""}, {"cantrips", Array{}}};
  std::string style;
  Array styleCantrips, spells;
  std::string customFeatId;  // the id a custom feat's feature gets
  Platform* platform = nullptr;
};
// The plan's choices as the assistant's controls set them. Values outside what a choice allows
// are kept out (an ability that is no ability key is no choice).
void setLevelChoice(LevelPlan& p, std::string_view field, const std::string& value);  // subclass, hpMode, asi1, feat, ...
void setCustomFeat(LevelPlan& p, std::string_view part, const std::string& value);    // "name" or its text
// A class build field the candidate takes (rules.style, rules.choices.*, ...); others are ignored.
void setLevelField(LevelPlan& p, const std::string& path, const std::string& value);
// A tick in one of the row's choice lists; false for a list the plan does not keep.
bool tickLevelChoice(LevelPlan& p, const std::string& list, const std::string& value, bool on);
void tickFeatSkill(LevelPlan& p, const std::string& skill, bool on);
void tickStyleCantrip(LevelPlan& p, const std::string& name, bool on);
// A known spell ticked to be prepared with the level, or unticked.
void tickLevelSpell(LevelPlan& p, const Datasets& d, const std::string& id, bool on);
void setLevelInitiate(LevelPlan& p, std::string_view part, const std::string& value, bool on);  // list, ability, spell, cantrip

// The plan of the next level of row rowId, starting from the live record `c` reads and its
// snapshot. Refusal when the row cannot gain a level or the goal is not above its level.
LevelPlan planLevelUp(const Ctx& c, const Snapshot& s, const std::string& rowId, int goal, Platform& platform);

// The character a plan makes, with what it gains and what still blocks it.
struct LevelCandidate {
  Value record;
  const Value* progRow = nullptr;
  ProgressionChoices limits;
  bool improvement = false, epic = false;
  std::vector<std::string> errors;  // in the order the player meets them (only when validated)
  int gain = 0, retro = 0, die = 8;
  double oldMax = 0, newMax = 0;
  DerivedTable stats;
  std::string featTaken;
};
LevelCandidate levelCandidate(const LevelPlan& p, const Datasets& d, bool validate);
// Whether the candidate may replace the live record: Refusal with its errors joined, or when the
// live record changed since the plan began.
void checkLevelUp(const LevelPlan& p, const LevelCandidate& cand, const Value& live);

// The text of a progression row's features ("" without a row).
std::string progressionFeatures(const Value* progRow);

}  // namespace hm
