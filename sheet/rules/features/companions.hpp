// Companions: familiars, steeds, summoned creatures and class companions kept beside the
// character (`rules.companions` of the starting row and of each further row), their starting
// points, and the Steel Defender's numbers.
#pragma once
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sheet/record/platform.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/derive.hpp"

namespace hm {

// The largest hit points and Armour Class a companion keeps; the import checks hold them to it.
inline constexpr double kMaxCompanionNumber = 9999;

struct CompanionTemplate {
  std::string name;
  double hp = 0, ac = 0;
  std::string notes;
};
// Every starting point, in offer order; `allowed` tells which the character qualifies for.
std::vector<CompanionTemplate> companionTemplates(const Ctx& c, std::vector<bool>* allowed = nullptr);
// The starting point a control's id names ("-1": a blank companion), when the build allows it.
std::optional<CompanionTemplate> companionTemplateChoice(const Ctx& c, const std::string& id);

// The field paths of every companion: the starting row's first, then each further row's.
std::vector<std::string> companionPaths(const Value& record);
// The list and index of the companion a path names ("rules.companions.N" or
// "multiclass.R.rules.companions.N"), when it names an existing one.
std::optional<std::pair<Array*, size_t>> companionAt(Value& record, const std::string& path);
// The starting row's list, made when it is missing.
Array& primaryCompanions(Value& record);

// A blank companion numbered after the list. Returns the notice.
std::string addBlankCompanion(Value& record, Platform& p);
// A companion from a starting point, its numbers held to what a file keeps; returns its index in
// the starting row's list.
size_t addCompanion(Value& record, Platform& p, const CompanionTemplate& t);
// Removes the companion and forgets the uses of its Repair.
void removeCompanion(Array& list, size_t index, Value& record);

// The Steel Defender's level (the Artificer's, else the total), hit point maximum and Armour Class.
struct DefenderNumbers {
  int level;
  double maxhp, ac;
};
DefenderNumbers defenderNumbers(const Ctx& c);
// Rend's attack bonus: the Artificer's spell attack when the Artificer row casts, else
// proficiency bonus plus Intelligence modifier.
double defenderToHit(const Ctx& c, const Snapshot& s);
// Sets the companion's maximum and Armour Class to the numbers; full hit points stay full.
// Returns the notice.
std::string matchDefender(Value& companion, const DefenderNumbers& d);

// Whether a field path is a companion's hit points, maximum or Armour Class.
bool isCompanionNumberPath(std::string_view path);
// What such a field stores: a whole number from 0 to the largest a file keeps.
double companionNumber(double n);

}  // namespace hm
