// The character record: constants, identifiers and the default builders. The field list of a
// default record is the save format.
#pragma once
#include <string>

#include "sheet/record/platform.hpp"
#include "sheet/record/json.hpp"

namespace hm {

inline constexpr const char* APP = "quellmar-binder-folio";
inline constexpr int VERSION = 10;
inline constexpr const char* KEY = "quellmar-binder-folio-draft-v1";
inline constexpr const char* TOOL_NAME = "Hollmere Character Tool";

inline const char* const ABILITIES[6] = {"str", "dex", "con", "int", "wis", "cha"};
bool isAbilityKey(std::string_view k);

// A fresh identifier: the platform's random UUID, else "local-" + base-36 time + "-" + counter.
std::string uid(Platform& p);

Value defaults(Platform& p);
Value ruleDefaults();
Value combatDefaults();
Value emptyTraining();
const Object& tableRuleDefaults();
const Object& dashboardDefaults();

// New entries of the record's lists, as the entry editor starts them.
Value entryTemplate(std::string_view list, const Value& record, Platform& p);

// Boon Points held: whole, never below zero.
double boonHeld(const Value& record);

}  // namespace hm
