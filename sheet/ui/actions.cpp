// The general action family, the dialog rules, the entry editor actions and the input limits
// by field path.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"

namespace hm {

namespace {

bool named(const Event& e, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (e.action == n) return true;
  return false;
}

void editorSave(App& app) {
  // Without an open editor there is nothing to save.
  if (!app.EDIT) return;
  auto& ed = *app.EDIT;
  auto& v = ed.value.as_object();
  // Every check below runs before remember(), so a refused save leaves no undo step and no change.
  if (text(v.if_contains("name")).empty() && text(v.if_contains("title")).empty()) throw Refusal("Enter a name or title.");
  if (ed.list == "attacks") {
    // The dice text is replaced by what validateDiceExpression returns; a missing magic counts as
    // 0, but a non-numeric or infinite one is refused.
    v["dice"] = validateDiceExpression(text(v.if_contains("dice")));
    auto magic = v.if_contains("magic") ? toNumber(*v.if_contains("magic")) : std::optional<double>(0);
    if (!magic || !std::isfinite(*magic)) throw Refusal("Invalid attack modifier.");
  }
  // Effect and spell maximums are rounded and clamped, e.g. 2.5 becomes 3 and 150 becomes 100.
  if (ed.list == "effects" || ed.list == "spells") v["max"] = clampNumber(jsRound(num(v.if_contains("max"))), 0, 100);
  Value* list = member(app.store.S, ed.list);
  // Only guilds and jobs may be created when the record lacks them; any other missing list is
  // refused.
  bool creatable = ed.list == "guilds" || ed.list == "jobs";
  if (!list && !creatable) throw Refusal("That list is not part of this character.");
  if (list && !list->is_array()) throw Refusal("That list is not part of this character.");
  // An index past the list's end means the entry was removed since the editor opened.
  if (ed.index && (!list || *ed.index >= list->get_array().size())) throw Refusal("That entry no longer exists.");
  app.store.remember();
  // The list is looked up again after remember() and again after being created, so the write goes
  // to the list in the store as it stands then.
  list = member(app.store.S, ed.list);
  if (!list) {
    app.store.S.as_object()[ed.list] = Array{};
    list = member(app.store.S, ed.list);
  }
  // An index replaces that entry; without one the value is appended as a new entry.
  if (ed.index) list->get_array()[*ed.index] = ed.value;
  else list->get_array().push_back(ed.value);
  app.closeDialog();
  app.store.commit();
}

void editorDelete(App& app) {
  if (!app.EDIT || !app.EDIT->index) return;
  // The list name and index are copied out of app.EDIT before deleteEntry runs; the index is
  // passed as a double.
  std::string list = app.EDIT->list;
  double index = static_cast<double>(*app.EDIT->index);
  app.deleteEntry(list, index);
}

void boon(App& app, const Event& e) {
  auto amount = textToNumber(e.value);
  // The amount must be a whole number of at least 1 that is a safe integer; the sign of delta
  // alone decides adding or removing.
  if (!amount || !isSafeInteger(*amount) || *amount < 1) throw Refusal("Enter a whole number of Boon Points, 1 or more.");
  double held = boonHeld(app.store.S);
  bool removing = num(Value(e.get("delta"))) < 0;
  // Removing 3 with 2 held is refused with "Only 2 Boon Points held. Nothing was removed."; with 1
  // held the word is singular, and with none held the message is "No Boon Points held.".
  if (removing && *amount > held) {
    if (held > 0)
      throw Refusal("Only " + formatNumber(held) + " Boon Point" + (held == 1 ? "" : "s") + " held. Nothing was removed.");
    throw Refusal("No Boon Points held.");
  }
  double next = removing ? held - *amount : held + *amount;
  // An addition whose total would leave the safe integer range is refused before anything is
  // stored.
  if (!isSafeInteger(next)) throw Refusal("That total is too large to record.");
  app.store.remember();
  app.store.S.as_object()["boonPoints"] = next;
  app.store.commit();
}

FieldRule rounded(std::function<bool(std::string_view)> matches, double lo, double hi) {
  return {std::move(matches), [lo, hi](App&, std::string_view, Value v, bool&) -> Value {
            // The typed value is rounded, then clamped to [lo, hi]; writeBack is left untouched.
            return clampNumber(jsRound(num(v)), lo, hi);
          }};
}

}  // namespace

void registerActions(App& app) {
  // The core class family owns editor-delete ahead of the general listener; same behaviour.
  app.dispatch.add({"core-class", Slot::ClassActions, [](const Event& e, App&) { return e.action == "editor-delete"; },
                    [](App& a, const Event&) { editorDelete(a); }, "Could not complete that action.", true});
  app.dispatch.add({"tab-in-dialog", Slot::TabInDialog,
                    [](const Event& e, App&) { return e.action == "tab" && e.inDialog; },
                    [](App& a, const Event&) { a.closeDialog(); }, "", false, true});
  app.dispatch.add({"presentation", Slot::Pages, [](const Event& e, App&) { return e.action == "gh-boon"; },
                    [](App& a, const Event& e) {
                      // This family shows refusals itself; other errors go to the console.
                      try {
                        boon(a, e);
                      } catch (const Refusal& r) {
                        a.store.notify(r.message);
                      }
                    },
                    ""});
  app.dispatch.add({"general", Slot::General,
                    [](const Event& e, App&) {
                      return named(e, {"tab", "close", "undo", "editor-save", "editor-delete"});
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "tab") {
                        a.tab = e.get("tab");
                        a.render();
                      } else if (e.action == "close") {
                        a.closeDialog();
                      } else if (e.action == "undo") {
                        a.store.undoAction();
                      } else if (e.action == "editor-save") {
                        editorSave(a);
                      } else if (e.action == "editor-delete") {
                        editorDelete(a);
                      }
                    },
                    "That action could not be completed.", true});

  // Builds a predicate that matches one field path exactly.
  auto exact = [](std::string p) { return [p](std::string_view path) { return path == p; }; };
  app.fieldRules.push_back(rounded(exact("extraAttacks"), 1, 10));
  app.fieldRules.push_back(rounded(exact("hdSize"), 2, 100));
  app.fieldRules.push_back(rounded(exact("level"), 1, 20));
  app.fieldRules.push_back(rounded(exact("exhaustion"), 0, 6));
  app.fieldRules.push_back(rounded(exact("ds"), 0, 3));
  app.fieldRules.push_back(rounded(exact("df"), 0, 3));
  app.fieldRules.push_back(rounded(
      [](std::string_view p) { return p.starts_with("abilities.") && isAbilityKey(p.substr(10)); }, 1, 30));
  app.fieldRules.push_back(
      {[](std::string_view p) { return p.starts_with("rules.backgroundIncreases.") && isAbilityKey(p.substr(26)); },
       [](App& a, std::string_view path, Value v, bool& writeBack) -> Value {
         std::string_view ability = path.substr(26);
         double others = 0;
         if (const Value* inc = a.store.get("rules.backgroundIncreases"); inc && inc->is_object())
           for (const auto& kv : inc->get_object())
             if (kv.key() != ability) others += num(kv.value());
         writeBack = true;
         // 26 is the length of "rules.backgroundIncreases."; the cap is min(2, max(0, 3 minus the
         // other increases)), so with 2 elsewhere a typed 2 becomes 1, and with 3 elsewhere it
         // becomes 0.
         return clampNumber(jsRound(num(v)), 0, std::min(2.0, std::max(0.0, 3 - others)));
       }});
}

}  // namespace hm
