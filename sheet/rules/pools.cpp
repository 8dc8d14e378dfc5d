/*
 * Collects every limited-use pool the sheet tracks and reads how many uses remain. Class pools
 * come from providers registered per class key. Each provider fills a ClassPoolList that writes
 * straight into the caller's vector. corePools adds species, feat and extra-provider pools to
 * these and keeps one pool per key. recoveryPools also adds hit dice, record trackers, slots,
 * custom effects, custom spells and resource sections, then drops pools with no maximum and
 * removes duplicate keys again. usedCount and usesLeft read spent counts from the record, and
 * counterLine and recoveryText build the display text.
 */
#include "sheet/rules/pools.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "sheet/rules/class_pools.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

// Builds the stable key a class pool is stored under; corePoolKey("gunslinger", "risk") gives
// "core:gunslinger:risk".
std::string corePoolKey(std::string_view classKey, std::string_view id) {
  return "core:" + std::string(classKey) + ":" + std::string(id);
}

namespace {

// One pool per key, the later winning, in the order each key first appeared.
std::vector<Pool> onePerKey(std::vector<Pool> all) {
  // A duplicate key overwrites the pool at its first index, so keys a, b, a' give [a', b]: the
  // position comes from the first pool and the contents from the last.
  std::vector<Pool> out;
  // Maps each key to its index in out.
  std::map<std::string, size_t> at;
  for (auto& p : all) {
    auto it = at.find(p.key);
    if (it == at.end()) {
      at[p.key] = out.size();
      out.push_back(std::move(p));
    } else {
      out[it->second] = std::move(p);
    }
  }
  return out;
}

// A function-local static, so providers registered from other files' static initializers find the
// map already built; std::less<> lets find take a string_view without building a string.
std::map<std::string, ClassPoolProvider, std::less<>>& classPoolProviders() {
  static std::map<std::string, ClassPoolProvider, std::less<>> m;
  return m;
}

}  // namespace

// Whether a custom subclass is in force is worked out once, when the list is built, and is reused
// by every subIs call.
ClassPoolList::ClassPoolList(const Ctx& c, const ClassRow& r, std::vector<Pool>& out)
    : c(c), r(r), level(r.level), out_(out), customSub_(customSubclassFor(c, r)) {}

// The returned pointer points into out_, so a later push_back into the same vector may invalidate
// it; use it before adding the next pool.
Pool* ClassPoolList::add(std::string id, std::string name, int max, std::string recovery, int shortAmount) {
  Pool p;
  p.id = std::move(id);
  p.key = corePoolKey(r.key, p.id);
  p.name = std::move(name);
  p.max = max;
  p.recovery = std::move(recovery);
  p.shortAmount = shortAmount;
  out_.push_back(std::move(p));
  return &out_.back();
}

// False whenever a custom subclass is in force, even if the stored subclass name matches, so
// built-in subclass pools stay off for such rows.
bool ClassPoolList::subIs(std::string_view subclass) const { return !customSub_ && r.subclass == subclass; }

// Reads one column of the progression row at this row's level. Numbers are truncated, and text
// yields its first run of digits, so "1d8" gives 1 and "3 uses" gives 3. A missing row or column
// gives 0, and reading stops once the value passes 1000.
int ClassPoolList::column(std::string_view name) const {
  const Value* row = c.progression(r.key, r.level);
  if (!row) return 0;
  const Value* v = member(*row, name);
  if (!v) return 0;
  if (v->is_number()) return static_cast<int>(num(v));
  std::string t = text(v);
  int n = 0;
  bool seen = false;
  for (char ch : t) {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      n = n * 10 + (ch - '0');
      seen = true;
      if (n > 1000) break;
    } else if (seen) {
      break;
    }
  }
  return n;
}

// True only if the row's "options" rule is an array that holds this exact string.
bool ClassPoolList::hasOption(std::string_view name) const {
  const Value* o = c.rule(r, "options");
  if (!o || !o->is_array()) return false;
  for (const auto& v : o->get_array())
    if (v.is_string() && v.get_string() == name) return true;
  return false;
}

// Registering the same class key again replaces the earlier provider.
void addClassPools(std::string classKey, ClassPoolProvider provider) {
  classPoolProviders()[std::move(classKey)] = std::move(provider);
}

// A row that is not automated, or a class with no provider, gets no pools.
std::vector<Pool> classPools(const Ctx& c, const ClassRow& r) {
  std::vector<Pool> out;
  if (!c.automated(r)) return out;
  auto& providers = classPoolProviders();
  if (auto it = providers.find(r.key); it != providers.end()) {
    ClassPoolList list(c, r, out);
    it->second(list);
  }
  // Providers may add pools whose maximum works out to zero at low levels; such pools are dropped
  // here, so callers never see them.
  out.erase(std::remove_if(out.begin(), out.end(), [](const Pool& p) { return p.max <= 0; }), out.end());
  return out;
}

namespace {

// The Gunslinger's Risk Dice and recharging weapons; its feature file owns the rest of its rules.
void gunslingerPools(ClassPoolList& p) {
  // The level-2 gate means a level-1 row gets only recharge pools.
  const Ctx& c = p.c;
  int l = p.level;
  if (l >= 2) {
    const Value* row = c.progression("gunslinger", l);
    // Falls back to the bundled gunslinger table when the progression has no row for this level.
    if (!row)
      for (const auto& tr : c.D.gunslingerTable)
        if (num(member(tr, "level")) == l) row = &tr;
    // The die size is the text after the first 'd', so "4d10" gives "10". With no row or no 'd' it
    // is "8". The count is 4 at levels 2–5, 5 at 6–13 and 6 from 14.
    std::string risk = row ? text(member(*row, "risk")) : "";
    size_t d = risk.find('d');
    std::string size = d == std::string::npos ? "8" : risk.substr(d + 1);
    p.add("risk", "Risk Dice · d" + size, l >= 14 ? 6 : l >= 6 ? 5 : 4, "short");
  }
  for (auto& pool : gsRechargePools(c, p.r)) p.append(std::move(pool));
}

// Registers the gunslinger provider while this file's static data is initialized.
const bool installed = [] {
  addClassPools("gunslinger", gunslingerPools);
  return true;
}();

}  // namespace

// Order matters: class pools, then species, then feats, then providers, which see and may change
// everything gathered so far; onePerKey runs last, so the later of two equal keys wins.
std::vector<Pool> corePools(const Ctx& c) {
  std::vector<Pool> all;
  // Owner and group are tagged only when there are several class rows, so a single-class sheet
  // keeps the default group and an empty owner.
  bool several = c.rows().size() > 1;
  for (auto& r : c.rows()) {
    for (auto& p : classPools(c, r)) {
      if (several) {
        p.owner = r.id;
        p.group = classLabel(r.key);
      }
      all.push_back(std::move(p));
    }
  }
  for (auto& p : speciesPools(c)) all.push_back(std::move(p));
  for (auto& p : featPools(c)) all.push_back(std::move(p));
  for (auto& provide : poolProviders()) provide(c, all);
  return onePerKey(std::move(all));
}

// A function-local static, ready for registrations made during static initialization.
std::vector<PoolProvider>& poolProviders() {
  static std::vector<PoolProvider> v;
  return v;
}

// std::greater orders the pools by die size, largest first. Rows sharing a die add their levels:
// d10 rows at levels 5 and 2 and a d6 row at 3 give "d10" with max 7, then "d6" with max 3.
std::vector<Pool> hitDicePools(const Ctx& c) {
  std::map<int, int, std::greater<>> levels;
  for (auto& r : c.rows()) levels[hitDie(r.key)] += r.level;
  std::vector<Pool> out;
  for (auto& [size, n] : levels) {
    Pool p;
    p.id = "hitdie-" + std::to_string(size);
    p.key = "hitdie:" + std::to_string(size);
    p.name = "Hit Dice · d" + std::to_string(size);
    p.max = n;
    p.group = "Hit Dice";
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<Pool> recoveryPools(const Ctx& c) {
  // Core pools come first, so a later pool with a duplicate key replaces one at its earlier
  // position.
  std::vector<Pool> all = corePools(c);
  for (auto& p : hitDicePools(c)) all.push_back(std::move(p));
  if (const Value* res = c.get("resources"); res && res->is_array())
    for (const auto& t : res->get_array()) {
      Pool p;
      p.id = text(member(t, "id"));
      p.key = "resource:" + p.id;
      p.name = text(member(t, "name"));
      // The tracker maximum is clamped into 0–100, and any recovery other than "short" or "manual"
      // becomes "long".
      p.max = static_cast<int>(clampNumber(num(member(t, "max")), 0, 100));
      std::string rec(str(member(t, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = "Trackers";
      all.push_back(std::move(p));
    }
  for (auto& s : slotPools(c)) all.push_back(std::move(s));
  // Shared by custom effects and custom spells. Entries with a maximum of 0 or less are skipped,
  // and the rest are capped at 100 and truncated, so 2.7 gives 2.
  auto withUses = [&](const char* list, const char* prefix, const char* group) {
    const Value* l = c.get(list);
    if (!l || !l->is_array()) return;
    for (const auto& e : l->get_array()) {
      double max = num(member(e, "max"));
      if (max <= 0) continue;
      Pool p;
      p.id = text(member(e, "id"));
      p.key = std::string(prefix) + p.id;
      p.name = text(member(e, "name"));
      p.max = static_cast<int>(std::min(100.0, max));
      std::string rec(str(member(e, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = group;
      all.push_back(std::move(p));
    }
  };
  withUses("effects", "effect:", "Features");
  withUses("spells", "customspell:", "Spells");
  // Only sections whose type is "resource" become pools; bonus sections are read by the registry
  // instead.
  if (const Value* secs = c.get("customSections"); secs && secs->is_array())
    for (const auto& s : secs->get_array()) {
      if (str(member(s, "type")) != "resource") continue;
      Pool p;
      p.id = text(member(s, "id"));
      p.key = "section:" + p.id;
      p.name = text(member(s, "name"));
      p.max = static_cast<int>(clampNumber(num(member(s, "max")), 0, 100));
      std::string rec(str(member(s, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = "Sections";
      all.push_back(std::move(p));
    }
  // Clamped trackers and sections can end at 0 and are removed here, before duplicate keys are
  // removed.
  all.erase(std::remove_if(all.begin(), all.end(), [](const Pool& p) { return p.max <= 0; }), all.end());
  return onePerKey(std::move(all));
}

// A missing used map or entry reads through num on null, and a negative stored count reads as 0.
double usedCount(const Value& record, std::string_view key) {
  const Value* used = member(record, "used");
  return std::max(0.0, num(used ? member(*used, key) : nullptr));
}

// The spent count is clamped to [0, max], so max 4 with 1 used gives 3, and with 6 used gives 0.
int usesLeft(const Value& record, const Pool& p) {
  return static_cast<int>(std::max(0.0, p.max - std::min<double>(usedCount(record, p.key), p.max)));
}

std::string counterLine(const Pool& p, double used) {
  // The DC rises by 5 per use: with 2 uses it reads "Next DC 20". For overchannel, 2 uses reads
  // "Next use: 3d12…", and 0 uses reads as safe.
  if (p.id == "relentless") return "Next DC " + std::to_string(10 + 5 * static_cast<int>(used));
  if (p.id == "overchannel")
    return used <= 0 ? "First use is safe" : "Next use: " + std::to_string(static_cast<int>(used) + 1) + "d12 Necrotic per slot level";
  return "";
}

// shortAmount counts only with "long" recovery: long with 2 gives "Short rest: +2 · Long rest:
// all". Any unrecognised recovery reads "Long rest".
std::string recoveryText(const Pool& p) {
  if (p.recovery == "manual") return "Manual recovery";
  if (p.recovery == "long" && p.shortAmount) return "Short rest: +" + std::to_string(p.shortAmount) + " · Long rest: all";
  if (p.recovery == "short") return "Short or long rest";
  return "Long rest";
}

}  // namespace hm
