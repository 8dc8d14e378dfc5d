/*
 * Renders the Features page's two lists of player-made content as HTML. The first panel lists each
 * entry of effects with its place, its non-zero bonuses and an enabled checkbox bound to
 * effects.<i>.active. The second lists the combat.effects rules, each with a status worked out
 * from its condition and a Registry. Both panels come back as one concatenated string.
 */
#include "sheet/ui/panels/custom_features.hpp"

#include "sheet/app/app.hpp"
#include "sheet/rules/custom_features.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

std::string customFeaturesPanel(App& app) {
  const Ctx& c = app.ctx();
  std::string body;
  const Value* fx = c.get("effects");
  size_t n = fx && fx->is_array() ? fx->get_array().size() : 0;
  for (size_t i = 0; i < n; ++i) {
    const Value& f = fx->get_array()[i];
    std::string idx = std::to_string(i);
    std::string bonuses;
    // Only non-zero bonuses are listed, joined by " · ". For {str: 1, ac: 0} only the str entry
    // appears, with its signed value.
    if (const Value* b = member(f, "bonuses"); b && b->is_object())
      for (const auto& kv : b->get_object())
        if (num(kv.value()) != 0) bonuses += (bonuses.empty() ? "" : " · ") + bonusLabel(kv.key()) + " " + sign(num(kv.value()));
    body += "<div class=\"class-row custom-feature\"><div><strong>" + esc(text(member(f, "name"))) + "</strong><p class=\"small\">" +
            esc(placeName(effectPlace(f))) + (bonuses.empty() ? "" : " · " + esc(bonuses)) + "</p></div>" +
            "<label class=\"check\"><input type=\"checkbox\"" + attr("data-field", "effects." + idx + ".active") +
            (truthy(member(f, "active")) ? " checked" : "") + "><span>Enabled</span></label><div class=\"card-actions\">" +
            btn("Edit", "edit-effect", attr("data-i", idx).substr(1), "small") +
            btn("Where it shows", "gh-effect-move", attr("data-id", idx).substr(1), "small ghost") + "</div></div>";
  }
  // An empty or missing effects list replaces the rows with a hint.
  if (!n) body = "<p class=\"small\">No custom features or effects yet.</p>";
  std::string out = panel("Custom features and effects", body,
                          btn("Add feature or effect", "add-effect", "", "ghost") + btn("Add a bonus", "v5-adjust", "", "ghost") +
                              btn("+ Custom feat", "v15-custom-content", "data-kind=\"feat\"", "ghost") +
                              btn("+ Custom trait / feature", "v15-custom-content", "data-kind=\"trait\"", "ghost"));
  std::string rules;
  const Value* rs = c.get("combat.effects");
  size_t m = rs && rs->is_array() ? rs->get_array().size() : 0;
  Registry reg(c, false);
  for (size_t i = 0; i < m; ++i) {
    const Value& r = rs->get_array()[i];
    std::string idx = std::to_string(i);
    std::string cond(str(member(r, "condition")));
    // A condition other than empty or "always" marks the rule as a reminder whatever its switch
    // says. Otherwise the Registry's effectOn decides between active and inactive.
    std::string status = !cond.empty() && cond != "always" ? "Situational reminder only"
                         : reg.effectOn(r)                  ? "Active ongoing bonus"
                                                            : "Inactive";
    rules += "<div class=\"class-row\"><div><strong>" + esc(text(member(r, "name"))) + "</strong><p class=\"small\">" + status +
             "</p></div><label class=\"check\"><input type=\"checkbox\"" + attr("data-field", "combat.effects." + idx + ".active") +
             (truthy(member(r, "active")) ? " checked" : "") + "><span>Enabled</span></label>" +
             btn("Edit", "v7-effect-edit", attr("data-i", idx).substr(1), "small") + "</div>";
  }
  if (!m) rules = "<p class=\"small\">No saved bonus rules.</p>";
  out += panel("Saved bonus rules", rules, btn("Add bonus rule", "v7-effect-new", "", "ghost"));
  return out;
}

}  // namespace hm
