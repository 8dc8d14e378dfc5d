// The Paladin: Lay On Hands, Channel Divinity, the oaths' pools and the Oath of Devotion's
// Sacred Weapon and Holy Nimbus.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// Lay On Hands holds 5 points per level, so level 4 gives 20. The Channel Divinity count is read
// from the class table's channel column, and Glorious Defense gets atLeast1 of the Charisma
// modifier.
void pools(ClassPoolList& p) {
  int l = p.level;
  double cha = p.c.mod("cha");
  p.add("layonhands", "Lay On Hands", 5 * l);
  if (l >= 2) p.add("smite", "Divine Smite: free casting", 1);
  if (l >= 3) p.add("channel", "Channel Divinity", p.column("channel"), "long", 1);
  if (l >= 5) p.add("steed", "Find Steed: free casting", 1);
  if (p.subIs("Oath of Devotion") && l >= 20) p.add("nimbus", "Holy Nimbus", 1);
  if (l >= 15 && p.subIs("Oath of the Ancients")) p.add("undying", "Undying Sentinel", 1);
  if (l >= 15 && p.subIs("Oath of Glory")) p.add("glorious", "Glorious Defense", atLeast1(cha));
  if (l >= 20) {
    // Each of the four oaths listed gets its own label on the shared capstone key. Devotion's
    // level 20 feature is the separate nimbus pool above, and any other subclass adds no capstone.
    const char* name = p.subIs("Oath of the Ancients") ? "Elder Champion"
                       : p.subIs("Oath of Glory")       ? "Living Legend"
                       : p.subIs("Oath of Vengeance")   ? "Avenging Angel"
                       : p.subIs("Oathbreaker")         ? "Dread Lord"
                                                      : nullptr;
    if (name) p.add("capstone", name, 1);
  }
}

// Where a fourth field is given, it names a page command that the install block registers. The
// others use the core special ids.
void buttons(const Ctx& c, const ClassRow& r, std::vector<ActionButton>& out) {
  int l = r.level;
  auto on = [&](std::string_view id) { return c.ruleActive(r, id); };
  out.push_back({"Lay On Hands", "Lay On Hands · heal", "layonhands", "v5-pal-heal-dialog"});
  if (l >= 3) out.push_back({"Channel Divinity", "Divine Sense · spend Channel", "divinesense"});
  if (l >= 9) out.push_back({"Channel Divinity", "Abjure Foes · spend Channel", "abjure", "v5-pal-abjure"});
  if (c.sub(r, "paladin", "Oath of Devotion", 3)) out.push_back({"Sacred Weapon", "Activate Sacred Weapon", "sacred"});
  if (c.sub(r, "paladin", "Oath of Devotion", 20)) {
    // The same button toggles, so its label reads End while the nimbus is on.
    out.push_back({"Holy Nimbus", on("nimbus") ? "End Holy Nimbus" : "Holy Nimbus · bonus action", "nimbus", "v5-pal-nimbus"});
    out.push_back({"Holy Nimbus", "Restore Holy Nimbus · level 5 slot", "nimbusrecover", "v5-pal-nimbus-recover"});
  }
  // The end button appears only while at least one of the three effects is on.
  if (on("sacred") || on("nimbus") || on("smiteProtection"))
    out.push_back({"Paladin effects", "End Paladin effects", "palend", "v5-pal-end"});
}

ActionOutcome divineSense(const ActionInput& in) {
  return spendAndLog(in, "channel", 1, "bonus",
                     "Divine Sense: for 10 minutes you know the location of every Celestial, Fiend and Undead within 60 feet.");
}

// Sacred Weapon needs its target chosen: a melee attack or a weapon in the inventory.
ActionOutcome sacredWeapon(const ActionInput& in) {
  // The target is read from rules.choices.sacredWeapon first. The row's own choices entry, when
  // present, replaces that value even if its target is empty.
  const Ctx& c = in.c;
  std::string target(str(c.get("rules.choices.sacredWeapon")));
  if (const Value* ch = c.rule(in.row, "choices")) target = std::string(str(member(*ch, "sacredWeapon")));
  bool found = false;
  if (!target.empty()) {
    // A target counts when it is the id of an attack not marked ranged, or of an inventory item
    // whose mechanics carry a non-empty weaponKey.
    if (const Value* at = c.get("attacks"); at && at->is_array())
      for (const auto& a : at->get_array()) found = found || (text(member(a, "id")) == target && !truthy(member(a, "ranged")));
    if (const Value* inv = c.get("inventory"); inv && inv->is_array())
      for (const auto& x : inv->get_array()) {
        const Value* m = member(x, "mechanics");
        found = found || (text(member(x, "id")) == target && m && !str(member(*m, "weaponKey")).empty());
      }
  }
  // Refuses before spending, so Channel Divinity is used only for a valid target.
  if (!found) throw Refusal("Choose the Sacred Weapon target first.");
  return spendAndLog(in, "channel", 1, nullptr,
                     "Sacred Weapon active for 10 minutes. Check bright/dim light and damage-type choice in the feature.",
                     [](Value& view) { switchOn(view, "sacred"); });
}

// Opens the dialog only when the row has the pool with a point left. Nothing is spent.
ActionOutcome layOnHandsDialog(const ActionInput& in) {
  auto p = rowPool(in.c, in.row, "layonhands");
  if (!p) throw Refusal(kActionNotAvailable);
  if (usesLeft(in.whole, *p) <= 0) throw Refusal(kActionNotEnough);
  ActionOutcome o;
  o.dialog = "lay-on-hands";
  return o;
}

// Lay On Hands on yourself (up to your hit point maximum), on another creature, or against poison.
ActionOutcome layOnHands(const ActionInput& in) {
  auto p = rowPool(in.c, in.row, "layonhands");
  if (!p) throw Refusal(kActionNotAvailable);
  // Any target other than "other" or "poison" is treated as self.
  std::string target = in.form("target");
  if (target != "other" && target != "poison") target = "self";
  int amount = 5;
  // Removing poison costs a fixed 5. Otherwise the typed amount, 1 when blank, must be a whole
  // number from 1 to 1000.
  if (target != "poison") {
    std::string typed = in.form("amount");
    auto n = textToNumber(typed.empty() ? "1" : typed);
    if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 1 || *n > 1000) throw Refusal("Enter a whole number of points.");
    amount = static_cast<int>(*n);
  }
  // The whole amount must be left in the pool before any change is built.
  requireUses(in.whole, p, amount);
  ActionOutcome o;
  o.closeDialog = true;
  if (target == "self") {
    double before = num(member(in.whole, "hp"));
    // Healing is capped at the derived hit point maximum, floored at 0. With hp 30, a maximum of
    // 40 and 15 points, the result is 40 and the note says 10.
    double after = std::min(std::max(0.0, derive(in.whole).stat("hp")), before + amount);
    o.note = "Lay On Hands: " + std::to_string(amount) + " points spent; you regain " +
             formatNumber(std::max(0.0, after - before)) + " hit points.";
    o.change = [pool = *p, amount, after](Value& view) {
      spendUses(view, pool, amount);
      markTurn(view, "bonus");
      auto& S = view.as_object();
      // Taking the max means the change never lowers the hit points the view already holds.
      S["hp"] = std::max(num(S["hp"]), after);
    };
    return o;
  }
  o.note = target == "poison" ? std::string("Lay On Hands: 5 points spent to remove the Poisoned condition.")
                              : "Lay On Hands: " + std::to_string(amount) +
                                    " points spent; the creature you touch regains that many hit points.";
  // For another creature or for poison only the points and the bonus action are spent. The
  // record's own hit points stay unchanged.
  o.change = [pool = *p, amount](Value& view) {
    spendUses(view, pool, amount);
    markTurn(view, "bonus");
  };
  return o;
}

ActionOutcome abjureFoes(const ActionInput& in) {
  const Ctx& c = in.c;
  // Requires paladin level 9 in this row, even when the button is not shown.
  if (!c.at(in.row, "paladin", 9)) throw Refusal(kActionNotAvailable);
  return spendAndLog(in, "channel", 1, "action",
                     "Abjure Foes: up to " + std::to_string(std::max(1, static_cast<int>(c.mod("cha")))) +
                         " creatures within 60 feet make a WIS save DC " + std::to_string(rowSpellDc(c, in.row)) +
                         "; on a failure each is Frightened for 1 minute or until it takes damage.");
}

// The named effects of the row off; nothing changes when none of them is on.
ActionOutcome endEffects(const ActionInput& in, std::vector<std::string> keys, std::string note) {
  // Returns an empty outcome, with no change and no note, when none of the keys is truthy.
  // Otherwise every listed key is erased from rules.active.
  const Value* a = in.c.rule(in.row, "active");
  bool any = false;
  if (a && a->is_object())
    for (auto& k : keys) any = any || truthy(member(*a, k));
  if (!any) return {};
  ActionOutcome o;
  o.change = [keys = std::move(keys)](Value& view) {
    Value& act = objectAt(view, "rules")["active"];
    if (act.is_object())
      for (auto& k : keys) eraseStable(act.as_object(), k);
  };
  o.note = std::move(note);
  return o;
}

// Toggles the nimbus. While it is on, it ends without spending. Otherwise a use is required, then
// spent, the effect is switched on and the bonus action taken. The damage shown is Charisma
// modifier + proficiency bonus.
ActionOutcome holyNimbus(const ActionInput& in) {
  const Ctx& c = in.c;
  if (!c.sub(in.row, "paladin", "Oath of Devotion", 20)) throw Refusal(kActionNotAvailable);
  if (c.ruleActive(in.row, "nimbus")) return endEffects(in, {"nimbus"}, "Holy Nimbus ended.");
  auto p = rowPool(c, in.row, "nimbus");
  requireUses(in.whole, p);
  ActionOutcome o;
  o.change = [pool = *p](Value& view) {
    spendUses(view, pool, 1);
    switchOn(view, "nimbus");
    markTurn(view, "bonus");
  };
  o.note = "Holy Nimbus active for 10 minutes: enemies starting their turn in the aura take " +
           formatNumber(c.mod("cha") + c.pb()) + " Radiant damage; Advantage on saves against Fiends and Undead.";
  return o;
}

ActionOutcome restoreNimbus(const ActionInput& in) {
  const Ctx& c = in.c;
  if (!c.sub(in.row, "paladin", "Oath of Devotion", 20)) throw Refusal(kActionNotAvailable);
  auto p = rowPool(c, in.row, "nimbus");
  // Restoring needs the nimbus use to have been spent and a level 5 slot left.
  if (!p || usedCount(in.whole, p->key) <= 0) throw Refusal("Holy Nimbus is not spent.");
  auto slots = coreSlots(c);
  const SpellSlot* s = slotOf(slots, 5);
  if (!s || slotsLeft(in.whole, *s) <= 0) throw Refusal("No level 5 spell slot left.");
  ActionOutcome o;
  o.change = [slot = *s, key = p->key](Value& view) {
    auto& used = objectAt(view, "used");
    // The slot's used count is clamped to its maximum before one is added. The nimbus pool then
    // goes back to zero spent.
    used[slot.key] = std::min<double>(usedCount(view, slot.key), slot.max) + 1;
    used[key] = 0;
  };
  o.note = "Holy Nimbus restored. A level 5 slot is spent.";
  return o;
}

// Registers this class at static initialisation. Sacred Weapon goes in through addClassAction so
// that its guard can require a paladin row.
const bool installed = [] {
  addClassPools("paladin", pools);
  addClassButtons("paladin", buttons);
  addCoreSpecial("divinesense", divineSense);
  addClassAction({kCoreSpecial, "sacred", false, true,
                  // Sacred Weapon on another oath does nothing, as the feature is not there to switch on.
                  [](const ActionInput& in) { return in.c.at(in.row, "paladin"); }, sacredWeapon});
  addPageCommand("v5-pal-heal-dialog", layOnHandsDialog);
  addPageCommand("v5-pal-heal", layOnHands);
  addPageCommand("v5-pal-abjure", abjureFoes);
  addPageCommand("v5-pal-end", [](const ActionInput& in) {
    return endEffects(in, {"sacred", "nimbus", "smiteProtection"}, "Paladin effects ended.");
  });
  addPageCommand("v5-pal-nimbus", holyNimbus);
  addPageCommand("v5-pal-nimbus-recover", restoreNimbus);
  addPageCommand("v6-clear-smite", [](const ActionInput& in) {
    return endEffects(in, {"smiteProtection"}, "Smite of Protection ended.");
  });
  addClassEffect({"sacred", "Sacred Weapon", true, true});
  addClassEffect({"sacredWeapon", "Sacred Weapon", true, false});
  addClassEffect({"nimbus", "Holy Nimbus", true, true});
  addClassEffect({"smiteProtection", "Smite of Protection", true, true});
  return true;
}();

}  // namespace

}  // namespace hm
