#include "sheet/ui/rest.hpp"
#include "sheet/rules/rest.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {


std::string restPreview(const Value& record, bool longRest) {
  Value after = record;
  applyRestState(after, longRest);
  Ctx before(record, datasets());
  Ctx next(after, datasets());
  std::vector<Pool> pools = recoveryPools(before);
  std::string recover, unchanged;
  for (auto& p : pools) {
    if (p.key.starts_with("hitdie:")) continue;
    int now = usesLeft(record, p), then = usesLeft(after, p);
    std::string line = "<li>" + esc(p.name) + ": " + std::to_string(now) + " → " + std::to_string(then) + " / " +
                       std::to_string(p.max) + (p.recovery == "manual" ? " · manual recovery" : "") + "</li>";
    (then > now ? recover : unchanged) += line;
  }
  std::string out = "<h3>Will recover</h3>" + (recover.empty() ? "<p>No spent pools will recover.</p>" : "<ul>" + recover + "</ul>");
  out += "<h3>Unchanged pools</h3>" + (unchanged.empty() ? "<p>None.</p>" : "<ul>" + unchanged + "</ul>");
  out += "<h3>Health &amp; Hit Dice</h3>";
  if (longRest && str(member(*member(record, "rules"), "species")) == "Human")
    out += "<p>Human: Heroic Inspiration returns (maximum one).</p>";
  Snapshot s = derive(after);
  out += "<p>HP " + formatNumber(num(member(record, "hp"))) + " → " + formatNumber(num(member(after, "hp"))) + " / " +
         formatNumber(s.stat("hp")) + ". " +
         (longRest ? "All spent Hit Dice return." : "No automatic healing. Spend Hit Dice and enter your physical/online roll result.") +
         "</p><ul>";
  for (auto& p : hitDicePools(before))
    out += "<li>d" + p.key.substr(7) + ": " + std::to_string(usesLeft(record, p)) + " → " +
           std::to_string(usesLeft(after, p)) + " / " + std::to_string(p.max) + " available</li>";
  out += "</ul>";
  std::vector<std::string> resets;
  if (const Value* secs = member(record, "customSections"); secs && secs->is_array())
    for (const auto& sec : secs->get_array()) {
      std::string type(str(member(sec, "type"))), rec(str(member(sec, "recovery"), "long"));
      if ((type == "checklist" || type == "counter") && rec != "manual" && (longRest || rec == "short"))
        resets.push_back(text(member(sec, "name")));
    }
  std::string joined;
  for (auto& r : resets) joined += (joined.empty() ? "" : " · ") + r;
  out += "<h3>Other rest resets</h3><p>" + (joined.empty() ? std::string("No checklist or counter resets.") : esc(joined)) + "</p>";
  std::vector<std::string> nowOn = activeEffectNames(Ctx(record, datasets())),
                           thenOn = activeEffectNames(Ctx(after, datasets())), ending;
  for (auto& e : nowOn)
    if (std::find(thenOn.begin(), thenOn.end(), e) == thenOn.end()) ending.push_back(e);
  joined.clear();
  for (auto& e : ending) joined += (joined.empty() ? "" : " · ") + e;
  out += "<h3>Effects ending</h3><p>" + (joined.empty() ? std::string("No active effects end.") : esc(joined)) + "</p>";
  (void)next;
  return out;
}

}  // namespace hm
