// The Sorcerer: Innate Sorcery, Font of Magic and Metamagic.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

void pools(ClassPoolList& p) {
  int l = p.level;
  p.add("innate", "Innate Sorcery", 2);
  // Sorcery Points equal the Sorcerer level, so level 7 gets 7 points. Below level 2 there is no
  // "sorcery" pool at all.
  if (l >= 2) p.add("sorcery", "Sorcery Points", l);
  if (l >= 5) p.add("restoration", "Sorcerous Restoration", 1);
  if (p.subIs("Draconic Sorcery") && l >= 14) p.add("wings", "Dragon Wings", 1);
  if (p.subIs("Draconic Sorcery") && l >= 18) p.add("dragon", "Summon Dragon: free casting", 1);
}

// Returns null when either the "classes" member or the named class is missing from the CORE2024
// data.
const Value* classData(const Ctx& c, std::string_view key) {
  const Value* classes = member(c.D.CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

// Sorcery points a metamagic option costs ("Cost: 2 Sorcery Points." in its text), 1 when unstated.
int metamagicCost(const Ctx& c, std::string_view name) {
  // Any missing link (class data, options, or options that are not an array) gives the default
  // cost of 1.
  const Value* cls = classData(c, "sorcerer");
  const Value* opts = cls ? member(*cls, "options") : nullptr;
  if (!opts || !opts->is_array()) return 1;
  // The first option whose name matches and whose text has a digit right after "Cost: " decides
  // the cost. A matching option without one lets the scan go on and, failing all, returns 1.
  for (const auto& o : opts->get_array()) {
    if (str(member(o, "name")) != name) continue;
    std::string t = text(member(o, "text"));
    size_t at = t.find("Cost: ");
    // Only the one character after "Cost: " is read, so costs come out as 0 to 9. For example,
    // "Cost: 2 Sorcery Points." gives 2. The at + 6 < size test keeps the index inside the text.
    if (at != std::string::npos && at + 6 < t.size() && std::isdigit(static_cast<unsigned char>(t[at + 6]))) return t[at + 6] - '0';
  }
  return 1;
}

// The names stored under the row's "options" rule, in stored order. Non-string entries are
// skipped, and a missing or non-array rule gives an empty list.
std::vector<std::string> chosenOptions(const Ctx& c, const ClassRow& r) {
  std::vector<std::string> out;
  if (const Value* o = c.rule(r, "options"); o && o->is_array())
    for (const auto& v : o->get_array())
      if (v.is_string()) out.emplace_back(v.get_string());
  return out;
}

void buttons(const Ctx& c, const ClassRow& r, std::vector<ActionButton>& out) {
  // One button toggles both ways: its label follows whether the "innate" effect is active, and
  // innate() ends or starts it to match.
  out.push_back({"Innate Sorcery", c.ruleActive(r, "innate") ? "End Innate Sorcery" : "Activate Innate Sorcery", "innate"});
  if (r.level >= 2) {
    out.push_back({"Font of Magic", "Convert slots / Sorcery Points", "convert"});
    // One Metamagic button per chosen option. Its id "meta:" + name is what metamagic() strips
    // back to the option name, and its label shows the cost from metamagicCost.
    for (auto& name : chosenOptions(c, r))
      out.push_back({"Metamagic", name + " · " + std::to_string(metamagicCost(c, name)) + " Sorcery", "meta:" + name});
  }
}

ActionOutcome innate(const ActionInput& in) {
  // When already active, the same action ends the effect and spends nothing.
  if (in.c.ruleActive(in.row, "innate")) return switchOff("innate", "Innate Sorcery ended.");
  auto p = rowPool(in.c, in.row, "innate");
  // Refuses before any change is built when the pool has no uses left. The change captures a copy
  // of the pool, not the pointer.
  requireUses(in.whole, p);
  ActionOutcome o;
  // The change is applied later to the view: one use spent, the effect switched on, and the bonus
  // action marked as taken.
  o.change = [pool = *p](Value& view) {
    spendUses(view, pool, 1);
    switchOn(view, "innate");
    markTurn(view, "bonus");
  };
  o.note = "Innate Sorcery active for 1 minute.";
  return o;
}

ActionOutcome fontOfMagic(const ActionInput&) {
  ActionOutcome o;
  o.dialog = "font-of-magic";
  return o;
}

ActionOutcome metamagic(const ActionInput& in) {
  // Drops the five characters of "meta:", so "meta:Quickened Spell" becomes "Quickened Spell".
  std::string name = in.id.substr(5);
  int cost = metamagicCost(in.c, name);
  // The cost is computed again from the option text, the same way as on the button. A cost of 1
  // reads "Point" and any other cost reads "Points".
  return spendAndLog(in, "sorcery", cost, nullptr,
                     name + ": " + std::to_string(cost) + " Sorcery Point" + (cost == 1 ? "" : "s") +
                         " spent. Apply it to the spell you are casting.");
}

// Creating a slot of levels 1-5: its cost in points and the Sorcerer level it needs.
constexpr int kCreateCost[6] = {0, 2, 3, 5, 6, 7};
// Indexed by slot level, with index 0 unused. For example, a level 4 slot costs kCreateCost[4] = 6
// points and needs Sorcerer level kCreateLevel[4] = 7.
constexpr int kCreateLevel[6] = {0, 2, 3, 5, 7, 9};
// Creation is refused once rules.slotExtras holds this many created slots for a level.
constexpr int kMaxCreatedPerLevel = 20;  // what the slot table shows of created slots

// Font of Magic's conversion, either way: a slot into its level in points, or points into a slot
// that lasts until the long rest.
ActionOutcome convertApply(const ActionInput& in) {
  const Ctx& c = in.c;
  const ClassRow& r = in.row;
  // Refused with kActionNotAvailable unless c.at accepts this row as "sorcerer" at 2.
  if (!c.at(r, "sorcerer", 2)) throw Refusal(kActionNotAvailable);
  std::string direction = in.form("direction");
  auto lv = textToNumber(in.form("level"));
  // A level that is missing, not a number, fractional or outside 1–9 becomes 0. For example, "2.5"
  // gives 0, and then no slot is looked up.
  int level = lv && std::isfinite(*lv) && std::floor(*lv) == *lv && *lv >= 1 && *lv <= 9 ? static_cast<int>(*lv) : 0;
  auto points = rowPool(c, r, "sorcery");
  std::vector<SpellSlot> slots = coreSlots(c);
  const SpellSlot* found = level ? slotOf(slots, level) : nullptr;
  std::optional<SpellSlot> slot;
  if (found) slot = *found;
  ActionOutcome o;
  o.closeDialog = true;
  o.note = "Font of Magic conversion complete.";
  // "slot" turns points into a slot. Every other direction value, including an empty one, turns a
  // slot into points.
  if (direction == "slot") {
    // Only levels 1–5 can be created, and only from the row's level in kCreateLevel. For example,
    // a level 3 slot needs Sorcerer level 5.
    if (level < 1 || level > 5 || r.level < kCreateLevel[level]) throw Refusal("You cannot create that slot level yet.");
    // A created slot is added to an existing slot level, so the character must already have slots
    // of that level.
    if (!slot) throw Refusal("You have no level " + std::to_string(level) + " spell slots to add to.");
    // The count of slots already created at this level, read from rules.slotExtras under the
    // level's digit.
    double created = num(c.get("rules.slotExtras." + std::to_string(level)));
    if (created >= kMaxCreatedPerLevel) throw Refusal("You cannot hold another level " + std::to_string(level) + " spell slot.");
    requireUses(in.whole, points, kCreateCost[level]);
    // Spends kCreateCost[level] points, raises the created count from the value read above, and
    // marks the bonus action.
    o.change = [points, level, created](Value& view) {
      spendUses(view, *points, kCreateCost[level]);
      viewRulesObject(view, "slotExtras")[std::to_string(level)] = created + 1;
      viewRulesObject(view, "turn")["bonus"] = true;
    };
  } else {
    // Also covers level 0 and levels the character has no slots for, since slot stays empty then.
    if (!slot || slotsLeft(in.whole, *slot) <= 0) throw Refusal("No level " + std::to_string(level) + " spell slot left.");
    o.change = [points, slot, level](Value& view) {
      auto& used = objectAt(view, "used");
      // The used count is clamped to the slot's max before adding one, so a stored overcount
      // cannot climb further.
      used[slot->key] = std::min<double>(usedCount(view, slot->key), slot->max) + 1;
      // Regains points equal to the slot level by lowering their used count, clamped to the pool
      // max and floored at 0. For example, 5 used minus a level 3 slot leaves 2. With no points
      // pool, only the slot is spent.
      if (points) used[points->key] = std::max(0.0, std::min<double>(usedCount(view, points->key), points->max) - level);
    };
  }
  return o;
}

const bool installed = [] {
  addClassPools("sorcerer", pools);
  addClassButtons("sorcerer", buttons);
  addCoreSpecial("innate", innate);
  addCoreSpecial("convert", fontOfMagic);
  // The "meta:" key pairs with the "meta:" + name ids that buttons() builds.
  addCoreSpecial("meta:", metamagic, true);
  // The Font of Magic dialog opened by fontOfMagic() submits to this page command, which carries
  // the direction and level.
  addPageCommand("core-convert-apply", convertApply);
  addClassEffect({"innate", "Innate Sorcery", true, true});
  return true;
}();

}  // namespace

}  // namespace hm
