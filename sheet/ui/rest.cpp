/*
 * Turns previewRest's result into the dialog body shown before a rest. It lists counters that will
 * recover and those that stay, with now → then / max. It shows HP and each hit-die size, and joins
 * the resets and the ending effects with " · ". The record is only read.
 */
#include "sheet/ui/rest.hpp"

#include "sheet/record/record.hpp"
#include "sheet/rules/rest_preview.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

std::string restPreview(const Value& record, bool longRest) {
  RestPreview p = previewRest(record, longRest);
  // Formats one list item per counter and marks manually recovered counters.
  auto lines = [](const std::vector<RestPreview::Counter>& list) {
    std::string out;
    for (auto& c : list)
      out += "<li>" + esc(c.name) + ": " + std::to_string(c.now) + " → " + std::to_string(c.then) + " / " +
             std::to_string(c.max) + (c.manual ? " · manual recovery" : "") + "</li>";
    return out;
  };
  std::string recover = lines(p.recover), unchanged = lines(p.unchanged);
  std::string out = "<h3>Will recover</h3>" + (recover.empty() ? "<p>No spent pools will recover.</p>" : "<ul>" + recover + "</ul>");
  out += "<h3>Unchanged pools</h3>" + (unchanged.empty() ? "<p>None.</p>" : "<ul>" + unchanged + "</ul>");
  out += "<h3>Health &amp; Hit Dice</h3>";
  // This line appears only when the preview sets heroicInspiration.
  if (p.heroicInspiration) out += "<p>Human: Heroic Inspiration returns (maximum one).</p>";
  out += "<p>HP " + formatNumber(p.hpNow) + " → " + formatNumber(p.hpThen) + " / " + formatNumber(p.hpMax) + ". " +
         (longRest ? "All spent Hit Dice return." : "No automatic healing. Spend Hit Dice and enter your physical/online roll result.") +
         "</p><ul>";
  for (auto& d : p.hitDice)
    out += "<li>d" + d.name + ": " + std::to_string(d.now) + " → " + std::to_string(d.then) + " / " + std::to_string(d.max) +
           " available</li>";
  out += "</ul>";
  std::string joined;
  // Entries are joined first and escaped as one string; an empty list gets a fixed sentence.
  for (auto& r : p.resets) joined += (joined.empty() ? "" : " · ") + r;
  out += "<h3>Other rest resets</h3><p>" + (joined.empty() ? std::string("No checklist or counter resets.") : esc(joined)) + "</p>";
  joined.clear();
  for (auto& e : p.ending) joined += (joined.empty() ? "" : " · ") + e;
  out += "<h3>Effects ending</h3><p>" + (joined.empty() ? std::string("No active effects end.") : esc(joined)) + "</p>";
  return out;
}

}  // namespace hm
