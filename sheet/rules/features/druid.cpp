// The Druid: Wild Shape and the Circle of the Land's Natural Recovery.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/class_pools.hpp"

namespace hm {

namespace {

// Wild Shape from level 2 takes its maximum from the class table's "wildshape" column. The Circle
// of the Land pools start at level 6, the same level at which `buttons` offers Natural Recovery.
void pools(ClassPoolList& p) {
  int l = p.level;
  if (l >= 2) p.add("wildshape", "Wild Shape", p.column("wildshape"), "long", 1);
  if (l >= 5) p.add("resurgence", "Wild Resurgence: create a level 1 slot", 1);
  if (l >= 20) p.add("naturemagician", "Nature Magician", 1);
  if (p.subIs("Circle of the Land") && l >= 6) {
    p.add("naturalcast", "Natural Recovery: free circle spell", 1);
    p.add("naturalrecovery", "Natural Recovery: slot recovery", 1);
  }
}

// Only one Wild Shape button is shown. Its label and action follow `rules.wild.active`: "wildend"
// while a form is active, "wildshape" otherwise.
void buttons(const Ctx& c, const ClassRow& r, std::vector<ActionButton>& out) {
  const Value* wild = c.rule(r, "wild");
  if (r.level >= 2) {
    if (wild && truthy(member(*wild, "active"))) out.push_back({"Wild Shape", "Leave Wild Shape", "wildend"});
    else out.push_back({"Wild Shape", "Enter Wild Shape", "wildshape"});
  }
  if (c.sub(r, "druid", "Circle of the Land", 6))
    out.push_back({"Natural Recovery", "Natural Recovery · choose slots", "naturalrecovery"});
}

// Wild Shape: the named Beast form, its temporary hit points and hours by the Druid's level.
ActionOutcome wildShape(const ActionInput& in) {
  const Value* wild = in.c.rule(in.row, "wild");
  std::string formName = wild ? text(member(*wild, "name")) : "";
  // A missing name, or one made only of spaces, tabs and newlines, is refused before any use is
  // spent.
  if (formName.find_first_not_of(" \t\n") == std::string::npos) throw Refusal("Enter a Beast form first.");
  int l = in.row.level;
  // Spends one use as a bonus action. Temporary HP equal the row's level and the hours are level /
  // 2 in integer division, so level 5 gives 5 HP for 2 hours.
  return spendAndLog(in, "wildshape", 1, "bonus",
                     "Wild Shape: " + formName + ". Temporary HP " + std::to_string(l) + "; lasts " + std::to_string(l / 2) +
                         " hours. Read retained-stat and equipment rules.",
                     [l](Value& view) {
                       Value& form = objectAt(view, "rules")["wild"];
                       // A missing or non-object `rules.wild` is replaced by an empty object so
                       // that `active` can be set.
                       if (!form.is_object()) form = Object{};
                       form.as_object()["active"] = true;
                       auto& S = view.as_object();
                       // Temporary HP do not stack: existing temp HP of 8 at level 5 stay 8.
                       S["temp"] = std::max(num(S["temp"]), static_cast<double>(l));
                     });
}

ActionOutcome wildEnd(const ActionInput& in) {
  // An empty pool key, a count of 0 and no action type log the end without spending anything.
  return spendAndLog(in, "", 0, nullptr, "Wild Shape ended. Review the form’s temporary effects.", [](Value& view) {
    Value& form = objectAt(view, "rules")["wild"];
    if (!form.is_object()) form = Object{};
    form.as_object()["active"] = false;
  });
}

// The lambda runs during static initialization and registers the Druid's pools, buttons and
// actions; `installed` exists only to trigger it.
const bool installed = [] {
  addClassPools("druid", pools);
  addClassButtons("druid", buttons);
  addCoreSpecial("wildshape", wildShape);
  addCoreSpecial("wildend", wildEnd);
  return true;
}();

}  // namespace

}  // namespace hm
