/*
 * Renders two Class page panels for one class row and handles the additions panel's buttons.
 * personalAdditionsPanel finds the row's entry in rules.subclassModules and shows editable fields
 * for its features and resource trackers, each bound by a data-field path into that entry.
 * subclassEffectsPanel turns the row's subclass toggles into switches. registerPersonalAdditions
 * wires additionAction into dispatch, and its field rules pass the level and maximum fields
 * through personalAdditionLevel and personalAdditionMax.
 */
#include "sheet/ui/panels/custom_subclass.hpp"

#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Inside the row's class view: the entry of its class and subclass, made on first use.
void additionAction(App& app, const Event& e) {
  std::string kind = e.get("kind");
  if (e.action == "v4-sub-delete") {
    // Delete first resolves the data-i index for the given kind. An index that cannot be resolved
    // ends the action before any undo snapshot is taken.
    auto at = personalAdditionAt(app.store.S, kind, e.get("i"));
    if (!at) return;
    app.store.remember();
    deletePersonalAddition(app.store.S, kind, *at);
    app.store.commit("Deleted. Undo can restore it.");
    return;
  }
  // Adding is refused, again before remember(), when personalAdditionAllowed says no, so a refused
  // click leaves no empty undo step.
  if (!personalAdditionAllowed(app.store.S, kind)) return;
  app.store.remember();
  addPersonalAddition(app.store.S, app.platform, kind);
  app.store.commit("Added to this subclass only.");
}

}  // namespace

std::string personalAdditionsPanel(const Ctx& c, const ClassRow& r) {
  // No panel is shown for a row without a subclass, with the custom subclass, or with a personal
  // subclass found by personalSubclassFor.
  if (r.subclass.empty() || r.subclass == "custom" || personalSubclassFor(c, r)) return "";
  const Value* mods = c.get("rules.subclassModules");
  std::optional<size_t> at;
  if (mods && mods->is_array())
    for (size_t i = 0; i < mods->get_array().size(); ++i) {
      const Value& m = mods->get_array()[i];
      // The loop does not stop at a match, so when several entries share classKey and subclass,
      // the last one is shown.
      if (str(member(m, "classKey")) == r.key && str(member(m, "subclass")) == r.subclass) at = i;
    }
  std::string body;
  auto fieldAt = [](const std::string& label, const std::string& path, const Value* v, std::string_view type = "text",
                    std::string_view extra = "") {
    return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-field", path) +
           attr("value", v && v->is_number() ? formatNumber(num(*v)) : text(v)) + std::string(extra) + "></label>";
  };
  auto selectAt = [](const std::string& label, const std::string& path, const std::string& current, const Options& opts) {
    std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-field", path) + ">";
    for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
    return out + "</select></label>";
  };
  // Without a matching entry the body stays empty, but the panel still shows its two add buttons.
  if (at) {
    const Value& m = mods->get_array()[*at];
    std::string base = "rules.subclassModules." + std::to_string(*at);
    body += "<p class=\"small\">Edition " + esc(text(member(m, "edition"))) + "</p>";
    if (const Value* fs = member(m, "features"); fs && fs->is_array())
      for (size_t j = 0; j < fs->get_array().size(); ++j) {
        const Value& f = fs->get_array()[j];
        std::string p = base + ".features." + std::to_string(j);
        // The delete button's kind is written literally and attr supplies data-i, which
        // additionAction resolves again through personalAdditionAt.
        body += "<div class=\"form-grid\">" + fieldAt("Name", p + ".name", member(f, "name")) +
                fieldAt("Level", p + ".level", member(f, "level"), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                "</div><label class=\"field area\"><span>Rules / trigger / action</span><textarea" + attr("data-field", p + ".text") +
                ">" + esc(text(member(f, "text"))) + "</textarea></label>" +
                btn("Delete feature", "v4-sub-delete", "data-kind=\"feature\"" + attr("data-i", std::to_string(j)), "small danger");
      }
    body += "<p class=\"small\">These entries belong only to this class and subclass.</p><label class=\"field area\"><span>Source / "
            "edition / page notes</span><textarea" + attr("data-field", base + ".source") + ">" + esc(text(member(m, "source"))) +
            "</textarea></label>";
    Options abilities;
    for (auto a : ABILITIES) abilities.emplace_back(a, abilityName(a));
    if (const Value* rs = member(m, "resources"); rs && rs->is_array())
      for (size_t j = 0; j < rs->get_array().size(); ++j) {
        const Value& res = rs->get_array()[j];
        std::string p = base + ".resources." + std::to_string(j);
        // Missing scale, ability and recovery values fall back to fixed, cha and long, so those
        // options show as selected.
        body += "<div class=\"form-grid\">" + fieldAt("Name", p + ".name", member(res, "name")) +
                fieldAt("Unlock level", p + ".level", member(res, "level"), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                selectAt("Maximum rule", p + ".scale", std::string(str(member(res, "scale"), "fixed")),
                         {{"fixed", "Fixed maximum"}, {"pb", "Proficiency bonus"}, {"level", "Character level"},
                          {"ability", "Ability modifier (minimum 1)"}}) +
                fieldAt("Fixed maximum", p + ".max", member(res, "max"), "number", " min=\"1\" max=\"100\" step=\"1\"") +
                selectAt("Ability", p + ".ability", std::string(str(member(res, "ability"), "cha")), abilities) +
                selectAt("Recovery", p + ".recovery", std::string(str(member(res, "recovery"), "long")),
                         {{"long", "Long rest"}, {"short", "Short or long rest"}, {"manual", "Manual"}}) +
                "</div><label class=\"field area\"><span>Trigger / rules</span><textarea" + attr("data-field", p + ".note") + ">" +
                esc(text(member(res, "note"))) + "</textarea></label>" +
                btn("Delete tracker", "v4-sub-delete", "data-kind=\"resource\"" + attr("data-i", std::to_string(j)), "small danger");
      }
  }
  return panel("Personal subclass additions", body,
               btn("+ Subclass feature", "v4-sub-new", "data-kind=\"feature\"", "small ghost") +
                   btn("+ Subclass tracker", "v4-sub-new", "data-kind=\"resource\"", "small ghost"));
}

std::string subclassEffectsPanel(const Ctx& c, const ClassRow& r) {
  std::string body;
  for (auto& t : subclassToggles(c, r)) {
    // A toggle with a blocked reason shows that reason instead of a checkbox. Otherwise the
    // checkbox writes rules.active.<id>.
    std::string control = t.blocked.empty() ? "<label class=\"check\"><input type=\"checkbox\"" +
                                                  attr("data-field", "rules.active." + t.id) + (t.on ? " checked" : "") +
                                                  "><span>Enabled</span></label>"
                                            : "<span class=\"small\">Unavailable · " + esc(t.blocked) + "</span>";
    body += "<div class=\"class-row\"><div><strong>" + esc(t.name) + "</strong><p class=\"small\">" + esc(t.gives) +
            "</p></div>" + control + "</div>";
  }
  // A row with no toggles gets no panel at all.
  if (body.empty()) return "";
  return panel("Subclass effects",
               "<p class=\"small\">Switch an effect on when its condition is met at the table. Toggling does not spend a use; "
               "spend the pool separately.</p>" + body);
}

void registerPersonalAdditions(App& app) {
  app.dispatch.add({"personal-additions", Slot::Additions,
                    [](const Event& e, App&) { return e.action == "v4-sub-new" || e.action == "v4-sub-delete"; },
                    [](App& a, const Event& e) { additionAction(a, e); }, "Could not complete that action.", true});
  // The numbers of personal additions stay within what a saved file may hold.
  app.fieldRules.push_back({isPersonalAdditionLevelPath, [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              // Unlike the companion rule, this rule sets writeBack on every
                              // write, even when the normalised value equals the input.
                              writeBack = true;
                              return personalAdditionLevel(v);
                            }});
  app.fieldRules.push_back({isPersonalAdditionMaxPath, [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              writeBack = true;
                              return personalAdditionMax(v);
                            }});
}

}  // namespace hm
