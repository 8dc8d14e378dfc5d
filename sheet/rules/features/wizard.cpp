// The Wizard: Arcane Recovery's pool and the Bladesinger's Bladesong and Song of Defense.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  int l = p.level;
  double intl = p.c.mod("int");
  p.add("recovery", "Arcane Recovery", 1);
  // Bladesong uses scale with the Intelligence modifier through atLeast1, and the pool exists only
  // for Bladesingers from level 3.
  if (p.subIs("Bladesinger") && l >= 3) p.add("bladesong", "Bladesong", atLeast1(intl));
  if (l >= 20) {
    p.add("signature1", "Signature Spell 1", 1, "short");
    p.add("signature2", "Signature Spell 2", 1, "short");
  }
  // The pool is flagged as a counter with a ceiling of 100 uses.
  if (p.subIs("Evoker") && l >= 14) p.add("overchannel", "Overchannel uses since long rest", 100)->counter = true;
  if (l >= 3) {
    // Ward hit points are twice the Wizard level plus the Intelligence modifier, with a negative
    // modifier counted as 0. Level 6 with +3 gives 15, and with −1 it gives 12.
    if (p.subIs("Abjurer")) p.add("ward", "Arcane Ward: hit points", 2 * l + static_cast<int>(std::max(0.0, intl)));
    // Two Portent rolls, or three from level 14.
    if (p.subIs("Diviner")) p.add("portent", "Portent rolls", l >= 14 ? 3 : 2);
    if (p.subIs("Diviner") && l >= 10) p.add("thirdeye", "The Third Eye", 1, "short");
    if (p.subIs("Illusionist") && l >= 6) {
      p.add("phantbeast", "Summon Beast: free casting", 1);
      p.add("phantfey", "Summon Fey: free casting", 1);
    }
    if (p.subIs("Illusionist") && l >= 10) p.add("illusoryself", "Illusory Self", 1, "short");
  }
}

void buttons(const Ctx& c, const ClassRow& r, std::vector<ActionButton>& out) {
  out.push_back({"Arcane Recovery", "Arcane Recovery · choose slots", "recovery"});
  // Both Bladesinger buttons depend on c.sub matching the row's subclass at the given level, 3 for
  // Bladesong and 10 for Song of Defense.
  if (c.sub(r, "wizard", "Bladesinger", 3))
    out.push_back({"Bladesong", c.ruleActive(r, "bladesong") ? "End Bladesong" : "Bladesong · bonus action", "bladesong"});
  // One Song of Defense button per slot level with slots left, with id "songdef" plus the level.
  // The reduction is 5 per level, so a level 3 slot offers 15.
  if (c.sub(r, "wizard", "Bladesinger", 10))
    for (auto& s : coreSlots(c))
      if (slotsLeft(c.R, s) > 0)
        out.push_back({"Song of Defense",
                       "Song of Defense · level " + std::to_string(s.level) + " slot, " + std::to_string(5 * s.level) +
                           " less damage",
                       "songdef" + std::to_string(s.level)});
}

ActionOutcome bladesong(const ActionInput& in) {
  const Ctx& c = in.c;
  // Ending comes first, so Bladesong can always be switched off even while armoured or
  // Incapacitated.
  if (c.ruleActive(in.row, "bladesong")) return switchOff("bladesong", "Bladesong ended.");
  // These refusals are checked before any use is spent, and each throws its own message.
  if (wearingArmour(c)) throw Refusal("Bladesong cannot be used while wearing armour.");
  if (c.worn().shield) throw Refusal("Bladesong cannot be used while using a shield.");
  if (c.hasCondition("Incapacitated")) throw Refusal("Bladesong ends while Incapacitated.");
  auto p = rowPool(c, in.row, "bladesong");
  // Refused when no Bladesong use is left. The change then spends one use, switches the effect on
  // and marks the bonus action.
  requireUses(in.whole, p);
  ActionOutcome o;
  o.change = [pool = *p](Value& view) {
    spendUses(view, pool, 1);
    switchOn(view, "bladesong");
    markTurn(view, "bonus");
  };
  o.note =
      "Bladesong active for 1 minute. It ends if you don armour or a shield, are Incapacitated, or attack with a weapon in two hands.";
  return o;
}

// Song of Defense names the slot level it spends ("songdef3") and takes the reaction.
ActionOutcome songOfDefense(const ActionInput& in) {
  if (!in.c.sub(in.row, "wizard", "Bladesinger", 10)) throw Refusal(kActionNotAvailable);
  // Drops the seven characters of "songdef", so "songdef3" yields 3.
  auto n = textToNumber(in.id.substr(7));
  // Levels that are not whole numbers from 1 to 9 become 0, which finds no slot and is refused
  // with "No level 0 spell slot left.".
  int level = n && *n >= 1 && *n <= 9 && std::floor(*n) == *n ? static_cast<int>(*n) : 0;
  auto slots = coreSlots(in.c);
  const SpellSlot* s = level ? slotOf(slots, level) : nullptr;
  // The slot is checked against in.whole at action time, not against the button list built
  // earlier.
  if (!s || slotsLeft(in.whole, *s) <= 0) throw Refusal("No level " + std::to_string(level) + " spell slot left.");
  ActionOutcome o;
  o.change = [slot = *s](Value& view) {
    // The used count is clamped to the slot's max before the increment, and the reaction is marked
    // taken in the rules' turn object.
    objectAt(view, "used")[slot.key] = std::min<double>(usedCount(view, slot.key), slot.max) + 1;
    viewRulesObject(view, "turn")["reaction"] = true;
  };
  o.note = "Song of Defense: reduce the damage you just took by " + std::to_string(5 * level) + ". A level " +
           std::to_string(level) + " slot is spent.";
  return o;
}

const bool installed = [] {
  addClassPools("wizard", pools);
  addClassButtons("wizard", buttons);
  addCoreSpecial("bladesong", bladesong);
  // The "songdef" key pairs with the "songdef" + level button ids.
  addCoreSpecial("songdef", songOfDefense, true, false);
  return true;
}();

}  // namespace

}  // namespace hm
