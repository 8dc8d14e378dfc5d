/*
 * Keeps the Artificer's plan list: reading it defensively, counting known and made plans against
 * the class table's allowances, and checking and storing edits. A missing or malformed member
 * reads as an empty list or zero counts. Writes run checkPlanStore first and create the list only
 * after it passes. Edits of one plan field by path are coerced by planFieldValue, so flags stay
 * booleans and texts stay text. The file also registers, at static initialisation, the pools of
 * the class and its specialists by level.
 */
#include "sheet/rules/features/artificer.hpp"

#include "sheet/record/store.hpp"
#include <algorithm>
#include <cctype>
#include <cmath>
#include "sheet/record/record.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// A whole index of a field path part.
bool wholeIndex(std::string_view s) {
  // Accepts one to six ASCII digits: "12" passes, while "", "-1", "1a" and "1234567" fail.
  if (s.empty() || s.size() > 6) return false;
  for (char ch : s)
    if (ch < '0' || ch > '9') return false;
  return true;
}

}  // namespace

const ClassRow* artificerRow(const Ctx& c) {
  // The first match in row order wins; an Artificer row of level 1 is skipped.
  for (const auto& r : c.rows())
    if (r.key == "artificer" && r.level >= 2) return &r;
  return nullptr;
}

const Array& artificerPlans(const Value& record) {
  // The static empty array lets callers hold a reference that outlives the call when the record
  // has no usable list.
  static const Array none;
  const Value* plans = member(record, kArtificerPlanList);
  return plans && plans->is_array() ? plans->get_array() : none;
}

bool planFlag(const Value& plan, std::string_view key) {
  const Value* v = member(plan, key);
  return v && v->is_bool() && v->get_bool();
}

PlanCounts planCounts(const Ctx& c, const ClassRow& row) {
  PlanCounts n;
  const Array& plans = artificerPlans(c.R);
  // known counts every entry, objects or not; made counts only entries whose made member is the
  // boolean true.
  n.known = static_cast<int>(plans.size());
  for (const auto& p : plans)
    if (planFlag(p, "made")) ++n.made;
  // Without a class-table row for that level, plans and items stay 0.
  if (const Value* t = c.progression("artificer", row.level)) {
    n.plans = static_cast<int>(num(member(*t, "plans")));
    n.items = static_cast<int>(num(member(*t, "items")));
  }
  return n;
}

std::string planListFullText() {
  return "The plan list holds " + std::to_string(kMaxArtificerPlans) +
         " plans, the most a character file keeps. Delete one to add another.";
}

void checkPlanRoom(const Value& record) {
  if (artificerPlans(record).size() >= kMaxArtificerPlans) throw Refusal(planListFullText());
}

void normalisePlan(Value& plan) {
  auto& v = plan.as_object();
  if (trim(text(v.if_contains("name"))).empty()) throw Refusal("Enter a name or title.");
  for (auto k : {"made", "attune"}) v[k] = truthy(v.if_contains(k));
  for (auto k : {"name", "holder", "notes"}) v[k] = text(v.if_contains(k));
}

void checkPlanStore(const Value& record, std::optional<size_t> index) {
  const Value* list = member(record, kArtificerPlanList);
  if (list && !list->is_array()) throw Refusal("That list is not part of this character.");
  size_t size = list ? list->get_array().size() : 0;
  if (index && *index >= size) throw Refusal("That entry no longer exists.");
  // Only appending needs room below kMaxArtificerPlans; replacing an existing entry does not, so a
  // full list can still be edited.
  if (!index && size >= kMaxArtificerPlans) throw Refusal(planListFullText());
}

void storePlan(Value& record, std::optional<size_t> index, const Value& plan) {
  checkPlanStore(record, index);
  Value* list = member(record, kArtificerPlanList);
  // The list is created only after the checks pass, so a refused store leaves the record as it
  // was.
  if (!list) {
    record.as_object()[kArtificerPlanList] = Array{};
    list = member(record, kArtificerPlanList);
  }
  if (index) list->get_array()[*index] = plan;
  else list->get_array().push_back(plan);
}

bool isPlanPath(std::string_view p) { return p == kArtificerPlanList || p.starts_with("artificerPlans."); }

Value planFieldValue(std::string_view path, Value v) {
  // rest begins with the dot after the list name: for "artificerPlans.3.name" rest is ".3.name",
  // the index text is "3" and the key is "name".
  std::string_view rest = path.substr(std::string_view(kArtificerPlanList).size());
  size_t dot = rest.find('.', 1);
  // The list itself, a bare entry such as "artificerPlans.3" and an index that is not digits are
  // all refused.
  if (rest.empty() || dot == std::string_view::npos || !wholeIndex(rest.substr(1, dot - 1)))
    throw Refusal("That field could not be changed.");
  std::string_view key = rest.substr(dot + 1);
  if (key == "made" || key == "attune") return truthy(v);
  if (key == "name" || key == "holder" || key == "notes") return Value(text(v));
  // Any other key keeps the value unchanged.
  return v;
}

// The pools of the class and of its specialists.
namespace {

void pools(ClassPoolList& p) {
  const Ctx& c = p.c;
  int l = p.level;
  // The Intelligence modifier sizes the Tinker, Flash, Spell-Storing, Restoration and Jolt pools.
  double intl = p.c.mod("int");
  p.add("tinker", "Tinker’s Magic", atLeast1(intl));
  if (l >= 6) {
    p.add("drain", "Drain Magic Item", 1);
    p.add("transmute", "Transmute Magic Item", 1);
  }
  // Flash of Genius comes back on a long rest; the extra argument goes from 0 to 1 at level 14.
  if (l >= 7) p.add("flash", "Flash of Genius", atLeast1(intl), "long", l >= 14 ? 1 : 0);
  // Twice the Intelligence modifier, never below 2: +3 gives 6, +0 or less gives 2.
  if (l >= 11) p.add("storing", "Spell-Storing Item: uses", static_cast<int>(std::max(2.0, 2 * intl)));
  if (l >= 20) p.add("soul", "Soul of Artifice", 1);
  if (p.subIs("Alchemist") && l >= 3) {
    // Elixirs by level: 2 at levels 3–4, 3 at 5–8, 4 at 9–14 and 5 from 15.
    p.add("elixir", "Experimental Elixirs", l >= 15 ? 5 : l >= 9 ? 4 : l >= 5 ? 3 : 2);
    if (l >= 9) p.add("restoration", "Lesser Restoration: free castings", atLeast1(intl));
  }
  if (p.subIs("Armorer") && l >= 3) p.add("field", "Defensive Field (Guardian model)", c.pb());
  if (p.subIs("Artillerist") && l >= 3) p.add("cannon", "Eldritch Cannon: free creation", 1);
  if (p.subIs("Battle Smith") && l >= 9) p.add("jolt", "Arcane Jolt", atLeast1(intl));
}

// Runs once at static initialisation to register the pools under "artificer"; the bool only
// triggers the lambda.
const bool installed = [] {
  addClassPools("artificer", pools);
  return true;
}();

}  // namespace

}  // namespace hm
