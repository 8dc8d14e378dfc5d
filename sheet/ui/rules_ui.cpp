// The actions that explain numbers, and the input limits of the fields the rules read.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/rules/choices.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/pages.hpp"

namespace hm {

void registerChoices(App& app);

// Adds two explain actions and the choice handlers, then the field rules that bound what typing
// can store.
void registerRulesUi(App& app) {
  app.dispatch.add({"stat-breakdown", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-stat"; },
                    [](App& a, const Event& e) { explainStat(a, e.get("key")); }, "Could not complete that action."});
  app.dispatch.add({"source-audit", Slot::Growth, [](const Event& e, App&) { return e.action == "v10-source-audit"; },
                    [](App& a, const Event&) { sourceAudit(a); }, "Could not complete that action."});
  registerChoices(app);

  // What the import checks refuse, typing must not be able to store.
  auto clampTo = [](double lo, double hi, bool whole) {
    // Whole rules round before clamping. writeBack is set whenever the result differs from the
    // input, so a typed hp of 2.4 stores 2 and an acBase of 31 stores 30.
    return [=](App&, std::string_view, Value v, bool& writeBack) -> Value {
      double n = num(v);
      double out = clampNumber(whole ? jsRound(n) : n, lo, hi);
      if (out != n) writeBack = true;
      return out;
    };
  };
  // Builds a matcher that accepts exactly the listed field paths.
  auto exact = [](std::initializer_list<const char*> names) {
    std::vector<std::string> v(names.begin(), names.end());
    return [v](std::string_view p) {
      for (auto& n : v)
        if (p == n) return true;
      return false;
    };
  };
  app.fieldRules.push_back({exact({"hp", "hpBase", "temp", "hd"}), clampTo(0, 9999, true)});
  app.fieldRules.push_back({exact({"acBase"}), clampTo(0, 30, true)});
  app.fieldRules.push_back({exact({"acBonus", "initBonus"}), clampTo(-20, 20, true)});
  app.fieldRules.push_back({exact({"speed", "darkvision"}), clampTo(0, 1000, true)});
  // Skill fields are "skills." followed by a known skill name, and they hold 0, 1 or 2.
  app.fieldRules.push_back({[](std::string_view p) { return p.starts_with("skills.") && isSkill(p.substr(7)); },
                            clampTo(0, 2, true)});
  // A value the load refuses never reaches the record: it is refused, and the control shows the stored one again.
  app.fieldRules.push_back({exact({"rules.originAbility"}), [](App&, std::string_view, Value v, bool&) -> Value {
                              if (!isAbilityKey(text(v))) throw Refusal("Choose one of the six abilities.");
                              return v;
                            }});
  // Unlike originAbility, an unknown armour mode is not refused but replaced with "unarmoured",
  // and writeBack is set.
  app.fieldRules.push_back({exact({"acMode"}), [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              std::string m = text(v);
                              for (auto ok : {"unarmoured", "light", "medium", "heavy", "mage", "manual", "binding"})
                                if (m == ok) return Value(m);
                              writeBack = true;
                              return Value("unarmoured");
                            }});
}

}  // namespace hm
