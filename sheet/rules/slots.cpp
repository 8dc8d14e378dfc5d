/*
 * Builds a character's spell slot tables from its class rows. One casting row uses its own
 * progression or the third-caster table. Several casting rows share the multiclass table, indexed
 * by the sum of their caster contributions. Rows the player manages by hand fall back to the slots
 * they typed in. Sorcery-point extras are added to a row before it becomes slots, while Pact Magic
 * is computed apart from the first Warlock row and never enters the core table. slotPools merges
 * core, Pact and manual slots into pools a rest recovers.
 */
#include "sheet/rules/slots.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/content/class_tables.hpp"

namespace hm {

namespace {

using Row = std::vector<int>;

// Third casters by class level: the subclass brings spellcasting at level 3.
Row thirdCaster(int level, bool soleAmongSeveralSpellslinger) {
  // Each row lists slot counts by spell level, starting at level 1. Example: class level 10 gives
  // {4, 3}, but a Spellslinger that is the only caster among several classes gets {4, 2}.
  if (level >= 19) return {4, 3, 3, 1};
  if (level >= 16) return soleAmongSeveralSpellslinger ? Row{4, 3, 2} : Row{4, 3, 3};
  if (level >= 13) return {4, 3, 2};
  if (level >= 10) return soleAmongSeveralSpellslinger ? Row{4, 2} : Row{4, 3};
  if (level >= 7) return {4, 2};
  if (level >= 4) return {3};
  if (level >= 3) return {2};
  return {};
}

// The multiclass spellcaster table: a full caster of the combined level.
Row sharedRow(int casterLevel) {
  // Index 0 is never read, because the clamp below maps any level under 1 to row 1 and any level
  // over 20 to row 20.
  static const Row table[21] = {{},
                                {2},
                                {3},
                                {4, 2},
                                {4, 3},
                                {4, 3, 2},
                                {4, 3, 3},
                                {4, 3, 3, 1},
                                {4, 3, 3, 2},
                                {4, 3, 3, 3, 1},
                                {4, 3, 3, 3, 2},
                                {4, 3, 3, 3, 2, 1},
                                {4, 3, 3, 3, 2, 1},
                                {4, 3, 3, 3, 2, 1, 1},
                                {4, 3, 3, 3, 2, 1, 1},
                                {4, 3, 3, 3, 2, 1, 1, 1},
                                {4, 3, 3, 3, 2, 1, 1, 1},
                                {4, 3, 3, 3, 2, 1, 1, 1, 1},
                                {4, 3, 3, 3, 3, 1, 1, 1, 1},
                                {4, 3, 3, 3, 3, 2, 1, 1, 1},
                                {4, 3, 3, 3, 3, 2, 2, 1, 1}};
  return table[std::clamp(casterLevel, 1, 20)];
}

bool thirdCasterRow(const ClassRow& r) {
  return (r.key == "rogue" && r.subclass == "Arcane Trickster") || (r.key == "fighter" && r.subclass == "Eldritch Knight") ||
         (r.key == "gunslinger" && r.subclass == "Spellslinger");
}

// Levels past 9 are dropped and zero counts make no slot, so {4, 0, 2} gives levels 1 and 3 only.
// The "core:slot:" prefix keeps these keys apart from the manual "slot:" keys.
std::vector<SpellSlot> fromRow(const Row& row, const std::string& prefix = "core:slot:") {
  std::vector<SpellSlot> out;
  for (size_t i = 0; i < row.size() && i < 9; ++i)
    if (row[i] > 0) out.push_back({static_cast<int>(i) + 1, row[i], "long", prefix + std::to_string(i + 1), false});
  return out;
}

// A max clamped to 0..20 that ends at 0 is skipped. Any recovery other than exactly "short" counts
// as long.
std::vector<SpellSlot> manualSlots(const Ctx& c) {
  std::vector<SpellSlot> out;
  const Value* s = c.get("spellSlots");
  if (!s || !s->is_object()) return out;
  for (int level = 1; level <= 9; ++level) {
    const Value* e = member(*s, std::to_string(level));
    if (!e) continue;
    int max = static_cast<int>(clampNumber(num(member(*e, "max")), 0, 20));
    if (max <= 0) continue;
    std::string rec(str(member(*e, "recovery"), "long"));
    out.push_back({level, max, rec == "short" ? "short" : "long", "slot:" + std::to_string(level), false});
  }
  return out;
}

// Slots created from sorcery points last until the next long rest.
void addExtras(Row& row, const Value* extras) {
  if (!extras || !extras->is_object()) return;
  for (int l = 1; l <= 9; ++l) {
    double n = num(member(*extras, std::to_string(l)));
    if (n <= 0) continue;
    // Grows the row with zeros so an extra slot above the top level still lands. Example: {4, 2}
    // plus one level-4 extra becomes {4, 2, 0, 1}. Each level adds at most 20.
    if (row.size() < static_cast<size_t>(l)) row.resize(l, 0);
    row[l - 1] += static_cast<int>(std::min(n, 20.0));
  }
}

}  // namespace

std::vector<SpellSlot> rowSlots(const Ctx& c, const ClassRow& r, bool soleAmongSeveral) {
  // A row without automation reports the manual table only when it is the primary row, so the
  // typed-in slots are counted once.
  if (!c.automated(r)) return r.primary ? manualSlots(c) : std::vector<SpellSlot>{};
  if (r.key == "warlock") return {};
  Row row;
  if (thirdCasterRow(r)) {
    // The reduced Spellslinger columns apply only to a Gunslinger row; other third casters ignore
    // the flag.
    row = thirdCaster(r.level, soleAmongSeveral && r.key == "gunslinger");
  } else if (const Value* p = c.progression(r.key, r.level)) {
    for (int l = 1; l <= 9; ++l) row.push_back(static_cast<int>(std::max(0.0, num(member(*p, std::to_string(l))))));
  }
  addExtras(row, c.rule(r, "slotExtras"));
  return fromRow(row);
}

std::vector<SpellSlot> coreSlots(const Ctx& c) {
  std::vector<const ClassRow*> casters;
  int total = 0;
  for (auto& r : c.rows()) {
    if (!c.automated(r)) continue;
    int contribution = casterContribution(r.key, r.subclass, r.level);
    if (contribution > 0) {
      casters.push_back(&r);
      total += contribution;
    }
  }
  if (casters.empty()) {
    // A character without an automated casting class keeps the slots its player configured.
    return manualSlots(c);
  }
  // A lone caster keeps its own table, and it counts as sharing the character whenever there is
  // more than one class row, casting or not.
  if (casters.size() == 1) return rowSlots(c, *casters.front(), c.rows().size() > 1);
  Row shared = sharedRow(total);
  // The shared table takes the character-wide extras, not any row's own slotExtras.
  addExtras(shared, c.get("rules.slotExtras"));
  return fromRow(shared);
}

std::optional<SpellSlot> pactSlots(const Ctx& c) {
  for (auto& r : c.rows()) {
    if (!c.at(r, "warlock")) continue;
    const Value* p = c.progression("warlock", r.level);
    // Only the first Warlock row is examined. A missing progression or a zero count yields no Pact
    // slot, and the Pact level is clamped to 1..9.
    if (!p) return std::nullopt;
    int count = static_cast<int>(num(member(*p, "pactSlots")));
    int level = static_cast<int>(clampNumber(num(member(*p, "pactLevel")), 1, 9));
    if (count <= 0) return std::nullopt;
    return SpellSlot{level, count, "short", "core:pact", true};
  }
  return std::nullopt;
}

int classSpellCeiling(const Ctx& c, const ClassRow& r) {
  if (r.key == "warlock") {
    const Value* p = c.progression("warlock", r.level);
    return p ? static_cast<int>(num(member(*p, "pactLevel"))) : 0;
  }
  int top = 0;
  for (auto& s : rowSlots(c, r)) top = std::max(top, s.level);
  return top;
}

std::vector<Pool> slotPools(const Ctx& c) {
  std::vector<Pool> out;
  auto add = [&](const SpellSlot& s) {
    Pool p;
    p.id = s.pact ? "pact" : "slot" + std::to_string(s.level);
    p.key = s.key;
    p.name = s.pact ? "Pact Magic slots · level " + std::to_string(s.level) : "Level " + std::to_string(s.level) + " spell slots";
    p.max = s.max;
    p.recovery = s.recovery;
    p.group = "Spell slots";
    out.push_back(std::move(p));
  };
  for (auto& s : coreSlots(c)) add(s);
  if (auto p = pactSlots(c)) add(*p);
  // Manually configured slots are recovered too when automated slots exist beside them.
  for (auto& s : manualSlots(c))
    if (std::none_of(out.begin(), out.end(), [&](const Pool& p) { return p.key == s.key; })) add(s);
  return out;
}

std::string slotKey(const Ctx& c, int level) {
  for (auto& s : coreSlots(c))
    if (s.level == level) return s.key;
  // Without a core slot at that level, the manual key format is returned.
  return "slot:" + std::to_string(level);
}

}  // namespace hm
