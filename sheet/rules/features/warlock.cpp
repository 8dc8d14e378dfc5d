// The Warlock: Magical Cunning, Mystic Arcanum and the invocations and patrons that have uses.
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
  int l = p.level;
  double cha = p.c.mod("cha");
  for (const char* inv : {"Gift of the Depths", "Gift of the Protectors"})
    if (p.hasOption(inv)) {
      // The pool id replaces spaces with hyphens, so "Gift of the Depths" becomes
      // "invocation-Gift-of-the-Depths".
      std::string id = "invocation-" + std::string(inv);
      std::replace(id.begin(), id.end(), ' ', '-');
      p.add(id, inv, 1);
    }
  if (l >= 2) p.add("cunning", "Magical Cunning", 1);
  if (l >= 9) p.add("contact", "Contact Patron: free casting", 1);
  // Each arcanum level comes two Warlock levels after the last: level 6 at 11, 7 at 13, 8 at 15
  // and 9 at 17.
  for (int sl = 6; sl <= 9; ++sl)
    if (l >= 11 + (sl - 6) * 2) p.add("arcanum" + std::to_string(sl), "Mystic Arcanum · level " + std::to_string(sl), 1);
  if (p.subIs("Fiend Patron") && l >= 6) p.add("fiendluck", "Dark One’s Own Luck", atLeast1(cha));
  if (p.subIs("Fiend Patron") && l >= 14) p.add("hurl", "Hurl Through Hell", 1);
}

void buttons(const Ctx&, const ClassRow& r, std::vector<ActionButton>& out) {
  if (r.level >= 2) out.push_back({"Magical Cunning", "Magical Cunning · recover Pact slots", "cunning"});
}

// Magical Cunning regains half the Pact Magic slots, rounded up; all of them at level 20.
ActionOutcome cunning(const ActionInput& in) {
  std::optional<SpellSlot> pact = pactSlots(in.c);
  const Value* row20 = in.c.progression("warlock", 20);
  int count = pact ? pact->max : 0;
  // At level 20, when the progression has a row 20, the regain is that row's pactSlots. Otherwise
  // it is half the Pact max rounded up. For example, 3 slots give (3+1)/2 = 2, and no Pact slots
  // give 0.
  int regain = in.row.level >= 20 && row20 ? static_cast<int>(num(member(*row20, "pactSlots"))) : (count + 1) / 2;
  // Spends the single "cunning" use and passes an extra change that restores the Pact slots in the
  // same outcome.
  return spendAndLog(in, "cunning", 1, nullptr,
                     "Magical Cunning: recovered up to " + std::to_string(regain) +
                         " Pact Magic slots after a 1-minute rite.",
                     [regain](Value& view) {
                       // Lowers the used count of "core:pact" by the regain, never below 0. For
                       // example, 1 used with a regain of 2 becomes 0.
                       objectAt(view, "used")["core:pact"] = std::max(0.0, usedCount(view, "core:pact") - regain);
                     });
}

const bool installed = [] {
  addClassPools("warlock", pools);
  addClassButtons("warlock", buttons);
  addCoreSpecial("cunning", cunning);
  return true;
}();

}  // namespace

}  // namespace hm
