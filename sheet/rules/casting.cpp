/*
 * Spell casting, slot recovery and spell lists for the live record. Each plan function reads a
 * const context and either returns what a cast will spend, returns nullopt when the request does
 * not fit the spell, or throws Refusal with the text to show; the matching apply function then
 * writes the spend, concentration, buffs and turn marks into the live record. Slot recovery
 * follows the same pattern: slotRecovery describes the feature, checkSlotRecovery validates the
 * submitted form, and applySlotRecovery writes it. Custom spells and features are addressed by
 * their text index into the record's "spells" and "effects" lists.
 */
#include "sheet/rules/casting.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/record/store.hpp"
#include "sheet/rules/equipment.hpp"

namespace hm {

namespace {

// The counters of spent uses, keyed by slot, pool, custom spell or feature key; every spend and
// recovery here goes through this object.
Object& usedMap(Value& live) { return objectAt(live, "used"); }

// An empty poolKey means the spell has no free feature casting; otherwise the first core pool with
// the same key is returned as it stands now.
std::optional<Pool> poolOf(const Ctx& c, const SpellEntry& e) {
  if (e.poolKey.empty()) return std::nullopt;
  for (auto& p : corePools(c))
    if (p.key == e.poolKey) return p;
  return std::nullopt;
}

// An entry with no owner belongs to the primary row. Only a spell the character learned, not a
// granted one, on an automated wizard row qualifies; castMethods and planClassCast use this to let
// such a spell be cast as a ritual without being prepared.
bool ownedByWizard(const Ctx& c, const SpellEntry& e) {
  const ClassRow* r = c.find(e.owner.empty() ? "primary" : e.owner);
  return r && !e.granted && r->key == "wizard" && c.automated(*r);
}

// Wraps the text in a Value so the "N" after "slot:" is parsed by the same rules as a stored spell
// level.
std::optional<int> levelText(std::string_view t) {
  Value v(std::string{t});
  return spellLevelOf(&v);
}

// Slot level 1–2 gives +1, 3–5 gives +2, 6 and up gives +3; a level 4 slot gives 2.
int magicWeaponBonus(int slotLevel) { return slotLevel >= 6 ? 3 : slotLevel >= 3 ? 2 : 1; }

// Refuses once the counter reaches max, so a max of 0 always refuses; otherwise adds one use.
void spendKey(Value& live, const std::string& key, int max) {
  if (usedCount(live, key) >= max) throw Refusal("No uses remaining.");
  usedMap(live)[key] = usedCount(live, key) + 1;
}

// The new spell replaces any current concentration, and the three combat flags are reset to false
// so none of them stays set from the spell given up.
void takeConcentration(Value& live, const std::string& name, const std::string& source) {
  auto& S = live.as_object();
  S["concentration"] = name;
  S["concentrationSource"] = source;
  auto& combat = objectAt(live, "combat");
  combat["selfConcentration"] = false;
  combat["targetMarked"] = false;
  combat["targetHexed"] = false;
}

// A missing or malformed turn object is first replaced with round 1 and every part unused, then
// only the named part is marked.
void markTurn(Value& live, const std::string& part) {
  auto& rules = objectAt(live, "rules");
  if (!rules["turn"].is_object()) rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
  rules["turn"].as_object()[part] = true;
}

// Class-local rules of a row, as the live record holds them now.
Value* rowRules(Value& live, bool inView, std::string_view viewRow, const std::string& rowId) {
  // In a class view only the viewed row is present, and its rules sit at the top of the record;
  // outside a view the primary row (or an empty id) uses the top-level rules and any other row is
  // looked up by id under "multiclass".
  if ((inView && viewRow == rowId) || (!inView && (rowId == "primary" || rowId.empty()))) {
    objectAt(live, "rules");
    return member(live, "rules");
  }
  // A class view holds no other row, so there is nothing to write and the caller skips the change.
  if (inView) return nullptr;
  Value* mc = member(live, "multiclass");
  if (!mc || !mc->is_array()) return nullptr;
  for (auto& row : mc->get_array())
    if (row.is_object() && str(member(row, "id")) == rowId) {
      objectAt(row, "rules");
      return member(row, "rules");
    }
  return nullptr;
}

// The uses counter and the concentration source below both come from the spell's id, with
// different prefixes so they never clash.
std::string customSpellCounter(const SpellEntry& e) { return "customspell:" + text(member(e.spell(), "id")); }
std::string customSpellSource(const SpellEntry& e) { return "custom:" + text(member(e.spell(), "id")); }

// A spellSelection that is missing or not an array is replaced by an empty one before use.
Array& selection(Value& live) {
  auto& rules = objectAt(live, "rules");
  if (!rules["spellSelection"].is_array()) rules["spellSelection"] = Array{};
  return rules["spellSelection"].as_array();
}

std::optional<size_t> selectedAt(const Value& live, std::string_view id) {
  const Value* rules = member(live, "rules");
  const Value* sel = rules ? member(*rules, "spellSelection") : nullptr;
  if (!sel || !sel->is_array()) return std::nullopt;
  const auto& a = sel->get_array();
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i].is_string() ? std::string(a[i].get_string()) : text(member(a[i], "id"))) == id) return i;
  return std::nullopt;
}

}  // namespace

std::string spellKey(const SpellEntry& e) { return e.id + "|" + e.source; }

bool ritualOf(const SpellEntry& e) { return truthy(member(e.spell(), "ritual")); }
bool concentrationOf(const SpellEntry& e) { return truthy(member(e.spell(), "concentration")); }

// Floors and clamps the stored max to 0–100, so 2.7 gives 2 and 250 gives 100.
int customSpellUses(const SpellEntry& e) {
  return static_cast<int>(clampNumber(std::floor(num(member(e.spell(), "max"))), 0, 100));
}

// Used counts are capped at max before subtracting, so an overspent counter gives 0, not a
// negative; max 3 with 1 used gives 2.
int usesLeftOf(const Value& record, const std::string& key, int max) {
  return static_cast<int>(std::max(0.0, max - std::min<double>(usedCount(record, key), max)));
}

// Only a whole, non-negative number below the list size is accepted: on a three-item list "2"
// gives 2, while "3", "-1", "1.5" and "" give nullopt.
std::optional<size_t> listIndex(const Value* list, std::string_view index) {
  auto i = textToNumber(index);
  if (!list || !list->is_array() || index.empty() || !i || *i < 0 || std::floor(*i) != *i ||
      *i >= static_cast<double>(list->get_array().size()))
    return std::nullopt;
  return static_cast<size_t>(*i);
}

bool rageOn(const Ctx& c) {
  for (auto& r : c.rows())
    if (c.ruleActive(r, "rage")) return true;
  return false;
}

// When shield or armour stops casting, the armour warning is preferred and the shield warning is
// the fallback text.
std::string castingBlocked(const Ctx& c) {
  if (!shieldPreventsCasting(c)) return "";
  std::string armour = c.armourWarning();
  return armour.empty() ? c.shieldWarning() : armour;
}

// Methods come in a fixed order: cantrip, each slot level at or above the spell's level with a use
// left, the pact slot, free feature casting, ritual. A prepared level 2 spell with slots of levels
// 1–3 free gets slot:2 and slot:3. Slots and pact need a prepared levelled spell.
std::vector<CastMethod> castMethods(const Ctx& c, const SpellEntry& e) {
  std::vector<CastMethod> out;
  const Value& R = c.R;
  if (e.level == 0) out.push_back({"cantrip", "Cantrip"});
  if (e.prepared && e.level > 0) {
    for (auto& s : coreSlots(c))
      if (s.level >= e.level && usesLeftOf(R, s.key, s.max) > 0)
        out.push_back({"slot:" + std::to_string(s.level), "Level " + std::to_string(s.level) + " slot"});
    if (auto p = pactSlots(c); p && p->level >= e.level && usesLeftOf(R, p->key, p->max) > 0)
      out.push_back({"pact", "Pact Magic slot"});
  }
  if (auto p = poolOf(c, e); p && usesLeft(R, *p) > 0) out.push_back({"feature", "Free feature casting"});
  if (ritualOf(e) && (e.prepared || ownedByWizard(c, e))) out.push_back({"ritual", "Ritual"});
  return out;
}

// Unlike castMethods, the spell's own uses are offered, a ritual needs no preparation, and every
// levelled spell also gets "free" for casting provided by something outside the sheet.
std::vector<CastMethod> customCastMethods(const Ctx& c, const SpellEntry& e) {
  std::vector<CastMethod> out;
  const Value& R = c.R;
  if (e.level == 0) out.push_back({"cantrip", "Cantrip · no slot"});
  if (e.prepared && e.level > 0) {
    for (auto& s : coreSlots(c))
      if (s.level >= e.level && usesLeftOf(R, s.key, s.max) > 0)
        out.push_back({"slot:" + std::to_string(s.level), "Level " + std::to_string(s.level) + " slot"});
    if (auto p = pactSlots(c); p && p->level >= e.level && usesLeftOf(R, p->key, p->max) > 0)
      out.push_back({"pact", "Level " + std::to_string(p->level) + " Pact Magic slot"});
  }
  int max = customSpellUses(e);
  int n = usesLeftOf(R, customSpellCounter(e), max);
  if (max > 0 && n > 0) out.push_back({"own", "Its own uses · " + std::to_string(n) + " left"});
  if (ritualOf(e)) out.push_back({"ritual", "Ritual · 10 extra minutes, no slot"});
  if (e.level > 0) out.push_back({"free", "No slot · an item, a boon or the DM provides it"});
  return out;
}

// ---- class spells ----

std::optional<ClassCast> planClassCast(const Ctx& c, std::string_view id, std::string_view source, std::string_view method) {
  // Blocking armour or shield is checked before the lookup, so it refuses even an unknown spell;
  // Rage is checked after, so an unknown spell still gives nullopt while raging.
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) throw Refusal(blocked);
  auto all = knownCoreSpells(c);
  const SpellEntry* found = findSpellEntry(all, id, source);
  if (!found) return std::nullopt;
  const SpellEntry& e = *found;
  if (rageOn(c)) throw Refusal("End Rage before casting.");
  CastSpend s;
  if (method == "pact") {
    auto p = pactSlots(c);
    // The pact slot needs a prepared levelled spell whose level the pact slot level reaches.
    if (!p || p->level < e.level || !e.prepared || e.level == 0) return std::nullopt;
    s.key = p->key, s.max = p->max, s.slotLevel = p->level, s.slot = true;
    s.label = "Pact Magic slot";
  } else if (method.starts_with("slot:")) {
    auto n = levelText(method.substr(5));
    // A slot level that does not parse, is below the spell's level, or is 0 gives nullopt; a valid
    // level the character has no slot of is refused instead.
    if (!n || *n < e.level || *n == 0 || !e.prepared || e.level == 0) return std::nullopt;
    std::optional<SpellSlot> slot;
    for (auto& x : coreSlots(c))
      if (x.level == *n) slot = x;
    if (!slot) throw Refusal("No uses remaining.");
    s.key = slot->key, s.max = slot->max, s.slotLevel = *n, s.slot = true;
    s.label = "Level " + std::to_string(*n) + " slot";
  } else if (method == "feature") {
    auto p = poolOf(c, e);
    // A spell without a matching pool is refused rather than rejected with nullopt.
    if (!p) throw Refusal("Not enough uses remaining.");
    s.key = p->key, s.max = p->max;
    s.label = "Free feature casting";
  } else if (method == "cantrip") {
    if (e.level != 0) return std::nullopt;
    s.label = "Cantrip";
  } else if (method == "ritual") {
    if (!ritualOf(e) || !(e.prepared || ownedByWizard(c, e))) return std::nullopt;
    s.label = "Ritual";
  } else {
    return std::nullopt;
  }
  // Availability of the pact, slot and feature methods is checked here once; cantrip and ritual
  // have no key and spend nothing.
  if (!s.key.empty() && usedCount(c.R, s.key) >= s.max) throw Refusal("No uses remaining.");
  return ClassCast{e, s};
}

std::string applyClassCast(Value& live, bool inView, std::string_view viewRow, const Ctx& whole, const ClassCast& cast) {
  const SpellEntry& e = cast.entry;
  const CastSpend& s = cast.spend;
  // The use is spent before anything else; spendKey throws if the counter filled up between
  // planning and applying, and nothing else is written then.
  if (!s.key.empty()) spendKey(live, s.key, s.max);
  if (concentrationOf(e)) takeConcentration(live, e.name, "core:" + e.id);
  auto& combat = objectAt(live, "combat");
  if (!combat["buffs"].is_object()) combat["buffs"] = Object{};
  auto& buffs = combat["buffs"].as_object();
  // Effects are chosen by the lowercased spell name, so only these exact names change the sheet.
  std::string n = lower(e.name);
  if (n == "shield") buffs["shieldSpell"] = true;
  else if (n == "divine favor") buffs["divineFavor"] = true;
  else if (n == "longstrider") buffs["longstrider"] = true;
  else if (n == "magic weapon") {
    buffs["magicWeapon"] = true;
    // Uses the slot level of the spend; a pact cast passes the pact slot level.
    buffs["magicWeaponBonus"] = magicWeaponBonus(s.slotLevel);
  } else if (n == "true strike" && (!e.granted || e.feat)) {
    if (!combat["riders"].is_object()) combat["riders"] = Object{};
    combat["riders"].as_object()["trueStrike"] = true;
  } else if (n == "mage armor") {
    // The armour and AC mode are read from the whole character; a missing acMode counts as
    // unarmoured, and only then does the mode switch to "mage".
    if (!whole.worn().armourItem && str(member(whole.R, "acMode"), "unarmoured") == "unarmoured") live.as_object()["acMode"] = "mage";
  } else if (n == "finger guns") {
    auto& rules = objectAt(live, "rules");
    if (!rules["guns"].is_object()) rules["guns"] = Object{};
    rules["guns"].as_object()["finger"] = true;
  } else if (n == "divine smite") {
    const ClassRow* row = whole.find(e.owner.empty() ? "primary" : e.owner);
    // When the owner row passes the paladin Oath of Devotion check at 15, smiteProtection is set
    // in that row's active rules; when rowRules finds no row in this view, nothing is set.
    if (row && whole.sub(*row, "paladin", "Oath of Devotion", 15))
      if (Value* rules = rowRules(live, inView, viewRow, row->id)) objectAt(*rules, "active")["smiteProtection"] = true;
  }
  // Class casts only mark the turn's slot use, and only when a slot or pact slot was spent.
  if (s.slot) markTurn(live, "slot");
  return "Cast " + e.name + " · " + s.label + ". Resolve effects at the table.";
}

// ---- slot recovery ----

std::optional<SlotRecovery> slotRecovery(const Ctx& here, const Ctx& whole, std::string_view id) {
  // Only these two pool ids are recovery features.
  if (id != "recovery" && id != "naturalrecovery") return std::nullopt;
  // In a class view the view's own row is the starting row of the reshaped record.
  const ClassRow& row = here.primary();
  std::optional<Pool> pool;
  for (auto& p : classPools(here, row))
    if (p.id == id) pool = p;
  if (!pool) return std::nullopt;
  SlotRecovery info;
  info.pool = *pool;
  // The allowance is half the row's level rounded up: level 5 and level 6 both give 3.
  info.allowance = (row.level + 1) / 2;
  // Only slots of level 5 and below, from the whole character, can be recovered.
  for (auto& s : coreSlots(whole))
    if (s.level <= 5) info.slots.push_back(s);
  return info;
}

int spentSlots(const Value& live, const SpellSlot& s) { return static_cast<int>(std::min<double>(usedCount(live, s.key), s.max)); }

// Returns the slots to restore and their total levels; throws Refusal for any invalid form.
SlotTake checkSlotRecovery(const Value& live, const SlotRecovery& info, const std::map<std::string, std::string>& form) {
  const char* invalid = "Choose valid spent slots within your recovery allowance.";
  SlotTake out;
  for (auto& s : info.slots) {
    auto it = form.find("level" + std::to_string(s.level));
    // A level with no form field counts as recovering none.
    std::string t = it == form.end() ? "0" : it->second;
    auto n = textToNumber(t);
    int spent = spentSlots(live, s);
    // Each count must be a whole number from 0 up to that level's spent slots, capped at its max.
    if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n > spent) throw Refusal(invalid);
    out.total += static_cast<int>(*n) * s.level;
    if (*n > 0) out.take.emplace_back(s.key, static_cast<int>(*n));
  }
  for (auto& [k, v] : form)
    if (k.starts_with("level") && k.size() == 6 && k[5] >= '6' && k[5] <= '9' && num(Value(v)) != 0) throw Refusal(invalid);
  // The total is the sum of count × level; with allowance 3, one level 1 plus one level 2 (total
  // 3) passes, two level 2 (total 4) fails, and all zeros fails.
  if (out.total < 1 || out.total > info.allowance) throw Refusal(invalid);
  if (usesLeft(live, info.pool) <= 0) throw Refusal("This recovery feature is already spent.");
  return out;
}

// Does not validate again: take is expected to come from checkSlotRecovery. One pool use is spent
// and each slot counter drops by its count, never below 0.
std::string applySlotRecovery(Value& live, const SlotRecovery& info, const SlotTake& take) {
  auto& used = usedMap(live);
  used[info.pool.key] = usedCount(live, info.pool.key) + 1;
  for (auto& [k, n] : take.take) used[k] = std::max(0.0, usedCount(live, k) - n);
  return "Recovered " + std::to_string(take.total) + " levels of spell slots.";
}

// ---- the class spell selection ----

bool classSpellChosen(const Value& live, std::string_view id) { return selectedAt(live, id).has_value(); }
bool classSpellKnown(const Datasets& d, std::string_view id) { return spellById(d, id) != nullptr; }

// The id is expected to pass classSpellKnown, since the spell's name is read without a check; a
// new entry starts prepared.
std::string addClassSpell(Value& live, const Datasets& d, std::string_view id) {
  const Value* s = spellById(d, id);
  selection(live).push_back(Object{{"id", std::string(id)}, {"prepared", true}});
  return text(member(*s, "name")) + " added. Check class preparation and level limits.";
}

std::string removeClassSpell(Value& live, std::string_view id) {
  // The id is expected to pass classSpellChosen; only the first matching entry is erased.
  auto at = selectedAt(live, id);
  auto& a = selection(live);
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(*at));
  return "Spell removed. Undo can restore it.";
}

std::string togglePreparedClassSpell(Value& live, const Datasets& d, std::string_view id) {
  auto at = selectedAt(live, id);
  Value& item = selection(live)[*at];
  // A plain string entry is first made an object that is prepared, so toggling it leaves it
  // unprepared.
  if (!item.is_object()) item = Object{{"id", text(item)}, {"prepared", true}};
  bool now = !truthy(member(item, "prepared"));
  item.as_object()["prepared"] = now;
  const Value* s = spellById(d, id);
  // Falls back to the id as the name when the datasets no longer hold the spell.
  std::string name = s ? text(member(*s, "name")) : std::string(id);
  return name + (now ? " prepared." : " is no longer prepared.");
}

// ---- custom spells and features ----

std::optional<SpellEntry> customSpellAt(const Ctx& c, std::string_view index) {
  // The index is into the record's "spells" list; the entry is the custom spell built from that
  // list position.
  auto i = listIndex(c.get("spells"), index);
  if (!i) return std::nullopt;
  for (auto& x : customSpellEntries(c))
    if (x.customIndex == static_cast<int>(*i)) return x;
  return std::nullopt;
}

std::optional<CustomCast> planCustomCast(const Ctx& c, std::string_view index, std::string_view method) {
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) throw Refusal(blocked);
  if (rageOn(c)) throw Refusal("Rage prevents spellcasting. End Rage before casting.");
  auto e = customSpellAt(c, index);
  if (!e) return std::nullopt;
  auto offered = customCastMethods(c, *e);
  // Whether the method is still on offer is decided by customCastMethods as it stands now.
  bool ok = std::any_of(offered.begin(), offered.end(), [&](const CastMethod& m) { return m.value == method; });
  CastSpend s;
  if (method == "cantrip") s.label = "cantrip";
  else if (method == "ritual") s.label = "ritual";
  else if (method == "free") s.label = "no slot";
  else if (method == "own") {
    s.key = customSpellCounter(*e), s.max = customSpellUses(*e);
    s.label = "its own uses";
  } else if (method == "pact") {
    auto p = pactSlots(c);
    if (!p) throw Refusal("No uses remaining.");
    s.key = p->key, s.max = p->max, s.slot = true;
    s.label = "level " + std::to_string(p->level) + " slot";
  } else if (method.starts_with("slot:")) {
    // A "slot:N" with no matching slot leaves the key empty but still counts as a slot spend, so
    // it falls to the refusal below if not on offer.
    for (auto& x : coreSlots(c))
      if ("slot:" + std::to_string(x.level) == method) s.key = x.key, s.max = x.max, s.label = "level " + std::to_string(x.level) + " slot";
    s.slot = true;
  }
  // A method that is not on offer any more (spent meanwhile) is a spend that fails.
  if (!ok) {
    // Spend methods that are no longer offered are refused; any other mismatch, such as an unknown
    // method or "cantrip" for a levelled spell, gives nullopt.
    if (!s.key.empty() || method == "own" || s.slot) throw Refusal("No uses remaining.");
    return std::nullopt;
  }
  return CustomCast{*e, std::string(method), s};
}

std::string applyCustomCast(Value& live, const CustomCast& cast) {
  const SpellEntry& e = cast.entry;
  if (!cast.spend.key.empty()) spendKey(live, cast.spend.key, cast.spend.max);
  if (cast.spend.slot) markTurn(live, "slot");
  if (concentrationOf(e)) takeConcentration(live, e.name, customSpellSource(e));
  std::string time = lower(text(member(e.spell(), "time")));
  // The turn part comes from the spell's casting time text: "bonus action" first, then "reaction",
  // otherwise the action unless it was a ritual.
  if (time.find("bonus action") != std::string::npos) markTurn(live, "bonus");
  else if (time.find("reaction") != std::string::npos) markTurn(live, "reaction");
  else if (cast.method != "ritual") markTurn(live, "action");
  return "Cast " + e.name + " · " + cast.spend.label + ". Resolve spell effects.";
}

// No slot, armour or Rage check: a ritual spends nothing, and own uses are spent only when the
// spell has a max above 0.
std::optional<CustomCast> planPlainCustomCast(const Value& live, const Ctx& c, std::string_view index, bool ritual) {
  auto e = customSpellAt(c, index);
  if (!e) return std::nullopt;
  CustomCast out{*e, ritual ? "ritual" : "own", {}};
  int max = customSpellUses(*e);
  if (!ritual && max > 0) {
    out.spend.key = customSpellCounter(*e), out.spend.max = max;
    if (usedCount(live, out.spend.key) >= max) throw Refusal("No uses remaining.");
  }
  return out;
}

std::string applyPlainCustomCast(Value& live, const CustomCast& cast) {
  const SpellEntry& e = cast.entry;
  if (!cast.spend.key.empty()) spendKey(live, cast.spend.key, cast.spend.max);
  if (concentrationOf(e)) takeConcentration(live, e.name, customSpellSource(e));
  return (cast.method == "ritual" ? "Ritual: " : "Cast ") + e.name;
}

bool customSpellPreparable(const Value& live, const Ctx& c, std::string_view index) {
  const Value* list = member(live, "spells");
  auto i = listIndex(list, index);
  // Only object entries can hold a prepared flag, so plain entries are never preparable.
  if (!i || !list->get_array()[*i].is_object()) return false;
  return customSpellAt(c, index).has_value();
}

std::string toggleCustomSpellPrepared(Value& live, const Ctx& c, std::string_view index) {
  auto e = customSpellAt(c, index);
  auto i = listIndex(member(live, "spells"), index);
  auto& s = member(live, "spells")->get_array()[*i].as_object();
  const Value* prep = s.if_contains("prepared");
  // A missing or non-boolean prepared counts as prepared; only an explicit false means unprepared.
  bool prepared = !(prep && prep->is_bool() && !prep->get_bool());
  if (prepared) {
    s["prepared"] = false;
    return e->name + " is no longer prepared. It stays in your spellbook.";
  }
  // Preparing again removes the flag rather than storing true, keeping the default state.
  eraseStable(s, "prepared");
  return e->name + " prepared.";
}

// The text index is tried first; failing that, the id is matched and the last list item with that
// id wins.
std::optional<size_t> customFeatureAt(const Value& live, std::string_view index, const std::optional<std::string>& id) {
  const Value* list = member(live, "effects");
  std::optional<size_t> i = listIndex(list, index);
  if (!i && id && list && list->is_array())
    for (size_t k = 0; k < list->get_array().size(); ++k)
      if (text(member(list->get_array()[k], "id")) == *id) i = k;
  return i;
}

namespace {
struct FeatureUse {
  std::string key, name;
  int max;
};
// The counter key is "effect:" plus the feature's id, and max is floored and clamped to 0–100 as
// with custom spells.
FeatureUse featureUse(const Value& live, size_t at) {
  const Value& f = member(live, "effects")->get_array()[at];
  return {"effect:" + text(member(f, "id")), text(member(f, "name")),
          static_cast<int>(clampNumber(std::floor(num(member(f, "max"))), 0, 100))};
}
}  // namespace

void checkCustomFeatureUse(const Value& live, size_t at) {
  FeatureUse u = featureUse(live, at);
  if (usedCount(live, u.key) >= u.max) throw Refusal("No uses remaining.");
}

// Does not check the limit; checkCustomFeatureUse is expected to run first.
std::string spendCustomFeature(Value& live, size_t at) {
  FeatureUse u = featureUse(live, at);
  usedMap(live)[u.key] = usedCount(live, u.key) + 1;
  return (u.name.empty() ? std::string("Custom feature") : u.name) + " · one use spent.";
}

}  // namespace hm
