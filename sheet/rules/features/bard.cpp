// The Bard: Bardic Inspiration, its pool and its action.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  const Ctx& c = p.c;
  int l = p.level;
  double cha = p.c.mod("cha");
  const Value* row = c.progression("bard", l);
  // The pool name carries the class table's inspiration die in lower case; with no table row for
  // the level the die text is empty.
  std::string die = row ? text(member(*row, "inspirationDie")) : "";
  for (auto& ch2 : die) ch2 = static_cast<char>(std::tolower(static_cast<unsigned char>(ch2)));
  // Uses come from the Charisma modifier through atLeast1; they return on a short rest from level
  // 5, else on a long rest.
  p.add("inspiration", "Bardic Inspiration · " + die, atLeast1(cha), l >= 5 ? "short" : "long");
}

void buttons(const Ctx&, const ClassRow&, std::vector<ActionButton>& out) {
  out.push_back({"Bardic Inspiration", "Bardic Inspiration · bonus action", "inspiration"});
}

ActionOutcome inspiration(const ActionInput& in) {
  auto p = rowPool(in.c, in.row, "inspiration");
  // Reads the die back out of the pool name after "· " (the middle dot is two bytes in UTF-8 plus
  // the space, hence +3); a name without it is used whole, and with no pool the text says d6.
  std::string die = p ? p->name.substr(p->name.find("· ") == std::string::npos ? 0 : p->name.find("· ") + 3) : "d6";
  return spendAndLog(in, "inspiration", 1, "bonus",
                     "Bardic Inspiration: a creature within 60 feet that can see or hear you gains one " + die +
                         "; it adds the roll to one failed D20 Test within the next hour.");
}

const bool installed = [] {
  addClassPools("bard", pools);
  addClassButtons("bard", buttons);
  addCoreSpecial("inspiration", inspiration);
  return true;
}();

}  // namespace

}  // namespace hm
