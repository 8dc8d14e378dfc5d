/*
 * Works out how many build choices an automated class row may take: class skills, expertise,
 * weapon masteries and options. choiceLimits gathers these from the helpers below, and a row that
 * is not automated gets all zeros. Option counts come from the warlock progression row or, for
 * other classes, a ladder by level.
 */
#include "sheet/rules/choices.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/content/origins.hpp"
#include "sheet/content/class_tables.hpp"

namespace hm {

// Class keys not listed get no expertise. For example, bard level 5 gives 2 and bard level 9 gives
// 4.
int expertiseLimit(std::string_view key, int level) {
  if (key == "bard") return level >= 9 ? 4 : level >= 2 ? 2 : 0;
  if (key == "rogue") return level >= 6 ? 4 : 2;
  if (key == "ranger") return level >= 9 ? 3 : level >= 2 ? 1 : 0;
  if (key == "wizard") return level >= 2 ? 1 : 0;
  return 0;
}

int masteryLimit(const Ctx& c, const ClassRow& r) {
  if (const Value* row = c.progression(r.key, r.level))
    if (const Value* m = member(*row, "masteries"); m && m->is_number()) return static_cast<int>(num(m));
  // This is used only when the progression row has no numeric masteries value.
  if (c.automated(r) && (r.key == "paladin" || r.key == "ranger" || r.key == "rogue")) return 2;
  return 0;
}

// Finds the first "Level " or "level " that has at least one character after it and reads up to
// three digits. An occurrence with no digit is skipped, so "Level 12+" gives 12 and "Level x,
// level 3" gives 3.
int optionLevel(std::string_view text) {
  for (size_t i = 0; i + 6 < text.size(); ++i) {
    if ((text[i] != 'L' && text[i] != 'l') || text.substr(i + 1, 5) != "evel ") continue;
    size_t j = i + 6;
    int n = 0, digits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) && digits < 3) {
      n = n * 10 + (text[j] - '0');
      ++j;
      ++digits;
    }
    if (digits) return n;
  }
  return 1;
}

ChoiceLimits choiceLimits(const Ctx& c, const ClassRow& r) {
  ChoiceLimits l;
  if (!c.automated(r)) return l;
  const CoreClass* cc = coreClass(r.key);
  if (r.primary) l.classSkills = cc ? cc->skills : 0;
  else l.classSkills = r.key == "bard" || r.key == "ranger" || r.key == "rogue" ? 1 : 0;
  if (r.key == "barbarian" && r.level >= 3) l.classSkills += 1;
  if (c.sub(r, "bard", "College of Lore")) l.classSkills += 3;
  l.expertise = expertiseLimit(r.key, r.level);
  l.masteries = masteryLimit(c, r);
  if (r.key == "warlock") {
    const Value* row = c.progression("warlock", r.level);
    // A missing progression row gives 0 invocations, and so does a row without an invocations
    // member.
    l.options = row ? static_cast<int>(num(member(*row, "invocations"))) : 0;
  } else {
    l.options = r.level >= 17 ? 6 : r.level >= 10 ? 4 : r.level >= 2 ? 2 : 0;
  }
  return l;
}

}  // namespace hm
