/*
 * Swaps the record's top-level class fields for those of one class row while a ClassView lives,
 * then puts them back. The constructor saves the fields named in kRootFields into root_ and
 * overwrites them with the chosen row's key, label, level, subclass, casting ability, hit die and
 * rules. writeBack merges what changed into that row (or into the saved starting fields), restores
 * the saved fields and reruns mcSync. close and the destructor each call writeBack at most once,
 * guarded by open_, and outside runs it on a copy. The view keeps a reference to the record, so
 * the record must outlive it.
 */
#include "sheet/rules/classview.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

namespace {

// Fields saved when a view opens and restored when it closes; a field absent at opening is erased
// again on restore.
const char* const kRootFields[] = {"classKey", "className", "level", "binderLevel", "subclass",
                                   "castingAbility", "hdSize", "rules", "cult"};

Array* furtherRows(Value& record) {
  Value* mc = member(record, "multiclass");
  return mc && mc->is_array() ? &mc->get_array() : nullptr;
}

// The level is floored and clamped to 1..20, with 1 when it is missing: 3.7 reads as 3, and 0
// reads as 1.
double rowLevel(const Value& row) { return clampNumber(std::floor(num(member(row, "level"), 1)), 1, 20); }

// Built on the first call and shared by every view afterwards.
const Value& classRuleDefaults() {
  static const Value d = ruleDefaults();
  return d;
}

}  // namespace

// "primary", or the record's own classKey, selects the starting row even when a further row shares
// that key. Otherwise the first further row whose id or key matches is used. A non-object record
// or no match returns before anything is saved, so open_ stays false and closing writes nothing.
ClassView::ClassView(Value& record, std::string_view rowIdOrKey) : record_(record) {
  if (!record.is_object()) return;
  auto& S = record.as_object();
  const Value* row = nullptr;
  if (rowIdOrKey == "primary" || rowIdOrKey == str(member(record, "classKey"))) {
    primary_ = true;
  } else if (Array* rows = furtherRows(record)) {
    for (size_t i = 0; i < rows->size(); ++i) {
      const Value& r = (*rows)[i];
      if (str(member(r, "id")) == rowIdOrKey || str(member(r, "key")) == rowIdOrKey) {
        row = &r;
        rowIndex_ = i;
        break;
      }
    }
    if (!row) return;
  } else {
    return;
  }
  // Saved before any field is overwritten, so root_ holds the record's own values.
  for (auto f : kRootFields)
    if (const Value* v = S.if_contains(f)) root_[f] = *v;
  open_ = true;
  if (primary_) {
    // The starting row's view differs from the record only in its level.
    Array* rows = furtherRows(record);
    // Shows the starting row's own level: primaryLevel when it is at least 1, else the total minus
    // the further rows, at least 1. Level 8 with rows of 3 and 2 and no primaryLevel shows 3.
    if (rows && !rows->empty()) {
      double others = 0;
      for (auto& r : *rows) others += rowLevel(r);
      double pl = num(member(record, "primaryLevel"));
      S["level"] = std::max(1.0, pl >= 1 ? pl : num(member(record, "level"), 1) - others);
    }
    return;
  }
  // The view's rules: the shared fields, with this row's class-local fields in place.
  Object rules;
  if (const Value* r = S.if_contains("rules"); r && r->is_object()) rules = r->get_object();
  // A field the row lacks reads as its default, as the rules read it, never as the starting row's.
  const Value* rr = member(*row, "rules");
  // Only class-local keys are replaced here; every other rules member stays as the shared rules
  // hold it.
  for (auto& k : classLocalRuleKeys()) {
    const Value* v = rr && rr->is_object() ? rr->get_object().if_contains(k) : nullptr;
    if (v) rules[k] = *v;
    else if (const Value* d = member(classRuleDefaults(), k)) rules[k] = *d;
    else eraseStable(rules, k);
  }
  std::string key(str(member(*row, "key")));
  std::string cast(str(member(*row, "castingAbility")));
  // Falls back to the core class's casting ability, then to "cha" for a key that is not a core
  // class.
  if (!isAbilityKey(cast)) cast = coreClass(key) ? coreClass(key)->cast : "cha";
  S["classKey"] = key;
  S["className"] = classLabel(key);
  S["level"] = rowLevel(*row);
  S["subclass"] = std::string(str(member(*row, "subclass")));
  S["castingAbility"] = cast;
  S["hdSize"] = hitDie(key);
  S["rules"] = std::move(rules);
}

namespace {

// Numbers compare by value, so 3 and 3.0 count as equal; an absent member never matches, so it
// gets written.
bool same(const Value* a, const Value& b) {
  if (!a) return false;
  if (a->is_number() && b.is_number()) return num(*a) == num(b);
  return *a == b;
}

// Writing back must not change a record the view did not change: an action refused inside a view
// leaves the record identical, numbers keep their stored form and rows gain no members.
void assignIfChanged(Object& o, std::string_view k, const Value& v) {
  if (!same(o.if_contains(k), v)) o[k] = v;
}

}  // namespace

// Starts from the saved fields and routes the view's current values. For the starting row they go
// into those saved fields; for a further row they go into that row, with class-local rules kept on
// the row and the rest sent to the shared rules. The saved fields then replace the view's
// top-level ones.
void ClassView::writeBack(Value& record) const {
  auto& S = record.as_object();
  Object root = root_;
  Object viewRules;
  if (const Value* r = S.if_contains("rules"); r && r->is_object()) viewRules = r->get_object();
  Value& rootRules = root["rules"];
  if (!rootRules.is_object()) rootRules = Object{};
  auto& rr = rootRules.as_object();
  if (primary_) {
    assignIfChanged(root, "subclass", S.contains("subclass") ? S["subclass"] : Value(""));
    assignIfChanged(root, "castingAbility", S.contains("castingAbility") ? S["castingAbility"] : Value("int"));
    if (S.contains("cult")) assignIfChanged(root, "cult", S["cult"]);
    Array* rows = furtherRows(record);
    // With further rows, the shown level becomes primaryLevel while the total is restored below
    // and recomputed by mcSync. Raising the shown level from 3 to 4 beside rows worth 5 leaves
    // primaryLevel 4 and level 9.
    if (rows && !rows->empty()) assignIfChanged(S, "primaryLevel", Value(num(member(record, "level"), 1)));
    else assignIfChanged(root, "level", S.contains("level") ? S["level"] : Value(1));
    for (auto& kv : viewRules) assignIfChanged(rr, kv.key(), kv.value());
  } else {
    Array* rows = furtherRows(record);
    // If the row is gone or no longer an object when writing, its changes are dropped, but the
    // top-level fields are still restored.
    if (rows && rowIndex_ < rows->size() && (*rows)[rowIndex_].is_object()) {
      auto& row = (*rows)[rowIndex_].as_object();
      assignIfChanged(row, "subclass", S.contains("subclass") ? S["subclass"] : Value(""));
      assignIfChanged(row, "castingAbility", S.contains("castingAbility") ? S["castingAbility"] : Value("cha"));
      assignIfChanged(row, "level", S.contains("level") ? S["level"] : Value(1));
      if (!row.contains("rules") || !row["rules"].is_object()) row["rules"] = Object{};
      auto& rowRules = row["rules"].as_object();
      for (auto& kv : viewRules) {
        if (isClassLocalRuleKey(kv.key())) {
          // A field the row lacked showed its default; it becomes the row's own once changed.
          if (!rowRules.contains(kv.key()) && same(member(classRuleDefaults(), kv.key()), kv.value())) continue;
          assignIfChanged(rowRules, kv.key(), kv.value());
        } else {
          assignIfChanged(rr, kv.key(), kv.value());
        }
      }
    }
  }
  for (auto f : kRootFields) {
    if (root.contains(f)) S[f] = root[f];
    else eraseStable(S, f);
  }
  mcSync(record);
}

// open_ is cleared before writing, so a writeBack that throws is not repeated by the destructor.
void ClassView::close() {
  if (!open_) return;
  open_ = false;
  writeBack(record_);
}

ClassView::~ClassView() {
  try {
    close();
  } catch (...) {
    // A destructor must not throw; the record keeps whatever was written back.
  }
}

// writeBack acts on the copy only, so the live record keeps showing the view; a closed view
// returns the record as it stands.
Value ClassView::outside() const {
  Value copy = record_;
  if (open_) writeBack(copy);
  return copy;
}

// Without further rows, primaryLevel is set to 0 and level is left as stored. Otherwise level
// becomes the starting level (primaryLevel, or the old total minus the further rows, at least 1)
// plus the further rows. Level 8 with rows of 3 and 2 gives primaryLevel 3 and level 8.
void mcSync(Value& record) {
  if (!record.is_object()) return;
  auto& S = record.as_object();
  Array* rows = furtherRows(record);
  if (!rows || rows->empty()) {
    assignIfChanged(S, "primaryLevel", Value(0));
    return;
  }
  double others = 0;
  for (auto& r : *rows) others += rowLevel(r);
  double pl = num(member(record, "primaryLevel"));
  double primary = std::max(1.0, pl >= 1 ? pl : num(member(record, "level"), 1) - others);
  assignIfChanged(S, "primaryLevel", Value(primary));
  assignIfChanged(S, "level", Value(primary + others));
}


}  // namespace hm
