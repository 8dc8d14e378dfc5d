// The class build choices on the Class page: skills, expertise, masteries and options ticked, the subclass changed.
#include "sheet/record/lists.hpp"
#include "sheet/rules/choices.hpp"
#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

namespace {

// Proficiency that expertise can build on.
bool proficientIn(const Ctx& c, const std::string& skill) {
  // A skill counts when the record's own skill entry is at least 1, when any class row has it
  // among its chosen class skills, when the named background grants it as one of its two skills,
  // when a custom background lists it (only while no background is named), or when it is the
  // species skill.
  if (num(c.get("skills." + skill)) >= 1) return true;
  for (auto& r : c.rows())
    if (listHas(c.rule(r, "classSkills"), skill)) return true;
  if (const BackgroundData* b = background(str(c.get("rules.background"))))
    if (skill == b->skills[0] || skill == b->skills[1]) return true;
  if (str(c.get("rules.background")).empty() && listHas(c.get("rules.customBackground.skills"), skill)) return true;
  return str(c.get("rules.speciesSkill")) == skill;
}

// Looks the option up by name in the options array of the class under key in the CORE2024 dataset.
// It returns null when the class, its options or the name is missing, and tick then skips the
// level check instead of refusing.
const Value* optionNamed(const Ctx& c, std::string_view key, std::string_view name) {
  const Value* classes = member(c.D.CORE2024, "classes");
  const Value* cls = classes ? member(*classes, key) : nullptr;
  const Value* opts = cls ? member(*cls, "options") : nullptr;
  if (!opts || !opts->is_array()) return nullptr;
  for (const auto& o : opts->get_array())
    if (str(member(o, "name")) == name) return &o;
  return nullptr;
}

// Only the five listed choice lists are accepted, and empty values or values over 200 characters
// are dropped without notice. Limits and prerequisites are checked only when a box is ticked;
// unticking always goes through.
void tick(App& app, const Event& e) {
  std::string list = e.get("core-choice");
  static const char* lists[] = {"feats", "classSkills", "expertise", "masteries", "options"};
  if (std::find_if(std::begin(lists), std::end(lists), [&](const char* l) { return list == l; }) == std::end(lists))
    return;
  std::string value = e.value;
  if (value.empty() || value.size() > 200) return;
  // Limits follow the whole character, seen from outside the class view this event runs in.
  Value outside = app.classView.outsideRecord && app.store.inScope() ? app.classView.outsideRecord(app) : app.store.S;
  Ctx c(outside, datasets());
  // When the scoped row is not found, the checks fall back to the primary row.
  const ClassRow* row = c.find(app.scopeRow.empty() ? "primary" : app.scopeRow);
  if (!row) row = &c.primary();
  // Feats belong to the whole character under rules.feats; the other lists are read for the row
  // through c.rule.
  const Value* current = list == "feats" ? c.get("rules.feats") : c.rule(*row, list);
  bool has = listHas(current, value);
  if (e.checked && !has) {
    ChoiceLimits lim = choiceLimits(c, *row);
    // Feats get a fixed cap of 100. With lim.expertise at 2 and two skills already chosen, a third
    // expertise tick is refused.
    int limit = list == "feats" ? 100 : list == "classSkills" ? lim.classSkills : list == "expertise" ? lim.expertise
                                    : list == "masteries"   ? lim.masteries
                                                            : lim.options;
    int count = current && current->is_array() ? static_cast<int>(current->get_array().size()) : 0;
    if (count >= limit) throw Refusal("Selection limit reached.");
    if (list == "options")
      if (const Value* o = optionNamed(c, row->key, value); o && optionLevel(text(member(*o, "text"))) > row->level)
        throw Refusal("You have not reached this option’s level prerequisite.");
    if (list == "expertise" && !proficientIn(c, value))
      throw Refusal("Gain proficiency in this skill before choosing expertise.");
  }
  // Ticking a value already chosen, or unticking one that is absent, changes nothing and records
  // no undo step.
  if (e.checked == has) return;
  app.store.remember();
  // The checks read the outside record, but the write goes to app.store.S, the record of the
  // current view.
  auto& rules = app.store.S.as_object()["rules"];
  if (!rules.is_object()) rules = Object{};
  auto& slot = rules.as_object()[list];
  if (!slot.is_array()) slot = Array{};
  auto& arr = slot.as_array();
  if (e.checked) {
    arr.push_back(Value(value));
  } else {
    // Walks backwards so each erase leaves the indices still to visit valid, and removes every
    // copy of the value.
    for (size_t i = arr.size(); i-- > 0;)
      if (arr[i].is_string() && arr[i].get_string() == value) arr.erase(arr.begin() + static_cast<std::ptrdiff_t>(i));
  }
  app.store.commit(value + (e.checked ? " chosen." : " removed."));
}

}  // namespace

namespace {
// A row's subclass: one of its class's subclasses, or none. A new subclass switches the row's
// class effects off, since they belonged to the old one.
void changeSubclass(App& app, const Event& e) {
  // An empty value clears the subclass. Any other value must be one of the subclasses of the
  // record's core class, and it is ignored silently when it is not, or when the class is unknown.
  std::string value = e.value;
  const CoreClass* cc = coreClass(str(app.store.get("classKey")));
  if (!value.empty()) {
    bool offered = false;
    if (cc)
      for (auto s : cc->subclasses) offered = offered || value == s;
    if (!offered) return;
  }
  const Value* choices = app.store.get("rules.choices");
  // A custom subclass in rules.choices or a library assignment for this row makes the change go
  // through even when the same subclass is chosen again, so that those personal definitions are
  // dropped.
  bool personal = choices && !str(member(*choices, "customSubclass")).empty();
  const Value* assigned = app.store.get("subclassLibrary.assignments");
  std::string row = app.scopeRow.empty() ? "primary" : app.scopeRow;
  personal = personal || (assigned && member(*assigned, row));
  if (value == str(app.store.get("subclass")) && !personal) return;
  app.store.remember();
  auto& S = app.store.S.as_object();
  S["subclass"] = value;
  if (S["rules"].is_object()) {
    auto& rules = S["rules"].as_object();
    rules["active"] = Object{};
    // A published subclass replaces the player's own definition on this row.
    if (rules["choices"].is_object()) eraseStable(rules["choices"].as_object(), "customSubclass");
  }
  if (Value* lib = member(app.store.S, "subclassLibrary"); lib && lib->is_object())
    if (Value* a = member(*lib, "assignments"); a && a->is_object()) eraseStable(a->get_object(), row);
  app.store.commit("Subclass updated. Features unlock at their class levels.");
}
}  // namespace

void registerChoices(App& app) {
  app.changeListeners.push_back([](App& a, const Event& e) {
    // Returning true claims the event for this listener; returning false lets the next listener
    // see it.
    if (!e.has("v7-subclass")) return false;
    std::string row = e.get("v7-subclass");
    // A select outside any class scope (the Class progression panel) names its row itself.
    if (!a.store.inScope()) {
      const Ctx& c = a.ctx();
      // A row name not found in the record does nothing, but the event is still claimed.
      if (c.find(row)) a.runScoped(row, [&] { changeSubclass(a, e); });
    } else if (a.scopeRow == row || (row.empty() && a.scopeRow == "primary")) {
      changeSubclass(a, e);
    }
    return true;
  });
  app.changeListeners.push_back([](App& a, const Event& e) {
    if (!e.has("core-choice")) return false;
    try {
      tick(a, e);
    } catch (const Refusal& r) {
      a.store.notify(r.message);
      a.render();  // the refused box shows unticked again
    }
    return true;
  });
}

}  // namespace hm
