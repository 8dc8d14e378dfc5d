/*
 * Works out what a rest would change without changing it. The rest runs on a copy of the record,
 * and each part is read from both the live record and the copy. Pools and hit dice report their
 * uses before and after, hit points come from the copy, and effects that are active before but not
 * after are listed as ending.
 */
#include "sheet/rules/rest_preview.hpp"

#include <algorithm>

#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/rest.hpp"

namespace hm {

RestPreview previewRest(const Value& record, bool longRest) {
  Value after = record;
  applyRestState(after, longRest);
  Ctx before(record, datasets());
  RestPreview out;
  for (auto& p : recoveryPools(before)) {
    // Hit dice pools are listed apart below, so they stay out of recover and unchanged.
    if (p.key.starts_with("hitdie:")) continue;
    RestPreview::Counter line{p.name, usesLeft(record, p), usesLeft(after, p), p.max, p.recovery == "manual"};
    (line.then > line.now ? out.recover : out.unchanged).push_back(std::move(line));
  }
  const Value* rules = member(record, "rules");
  out.heroicInspiration = longRest && rules && str(member(*rules, "species")) == "Human";
  out.hpNow = num(member(record, "hp"));
  out.hpThen = num(member(after, "hp"));
  out.hpMax = derive(after).stat("hp");
  for (auto& p : hitDicePools(before))
    out.hitDice.push_back({p.key.substr(7), usesLeft(record, p), usesLeft(after, p), p.max});
  if (const Value* secs = member(record, "customSections"); secs && secs->is_array())
    for (const auto& sec : secs->get_array()) {
      std::string type(str(member(sec, "type"))), rec(str(member(sec, "recovery"), "long"));
      if ((type == "checklist" || type == "counter") && rec != "manual" && (longRest || rec == "short"))
        out.resets.push_back(text(member(sec, "name")));
    }
  std::vector<std::string> nowOn = activeEffectNames(Ctx(record, datasets())), thenOn = activeEffectNames(Ctx(after, datasets()));
  for (auto& e : nowOn)
    if (std::find(thenOn.begin(), thenOn.end(), e) == thenOn.end()) out.ending.push_back(e);
  return out;
}

}  // namespace hm
