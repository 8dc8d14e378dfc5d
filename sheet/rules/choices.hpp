// The limits of a class row's build choices: class skills, expertise, weapon masteries and options
// (invocations, Metamagic).
#pragma once
#include <string>

#include "sheet/rules/context.hpp"

namespace hm {

struct ChoiceLimits {
  int classSkills = 0, expertise = 0, masteries = 0, options = 0;
};
// Limits of a class row (its level, subclass and whether it is the starting class).
ChoiceLimits choiceLimits(const Ctx& c, const ClassRow& r);
int expertiseLimit(std::string_view key, int level);
int masteryLimit(const Ctx& c, const ClassRow& r);
// The level an option's rules text requires ("Level N"), 1 when it names none.
int optionLevel(std::string_view text);

}  // namespace hm
