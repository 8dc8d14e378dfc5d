// The dialogs of the player's own features: the body of the generic entry editor for `effects`,
// the quick bonus, where a feature shows, the conditional bonus rules and custom feats and traits;
// and the handlers of their actions. What each stores is worked out in rules/custom_features.
#include <map>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/rules/custom_features.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/panels/custom_features.hpp"

namespace hm {

namespace {

// The custom feature editor's body; the generic entry editor stores it.
std::string editText(std::string_view label, std::string_view key, const Value& entry, std::string_view extra = "") {
  // data-edit names the entry member the field writes back. extra is pasted raw inside the tag,
  // e.g. a maxlength attribute.
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-edit", key) +
         attr("value", text(member(entry, key))) + std::string(extra) + "></label>";
}
std::string editSelect(std::string_view label, std::string_view key, const Value& entry, const Options& opts) {
  // The option whose value equals the entry's current string is marked selected.
  std::string current(str(member(entry, key)));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-edit", key) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
std::string bonusInput(std::string_view label, std::string_view key, const Value& entry) {
  // Bonus values live in the entry's nested "bonuses" object. A missing object or key shows 0.
  // data-bonus rather than data-edit marks these fields as members of that object.
  const Value* b = member(entry, "bonuses");
  double v = b ? num(member(*b, key)) : 0;
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"number\" step=\"1\" min=\"-100\" max=\"100\"" +
         attr("data-bonus", key) + attr("value", formatNumber(v)) + "></label>";
}

// Registered as the "effects" body in registerCustomFeatures. App::editor appends the save and
// delete buttons and keeps the entry being edited.
std::string featureEditor(App&, const Value& entry) {
  std::string body = "<div class=\"form-grid\">" + editText("Feature / effect name", "name", entry, " maxlength=\"200\"") +
                     editText("Source", "source", entry) + editText("Duration / end condition", "duration", entry) +
                     "<label class=\"field\"><span>Maximum uses (0 = unlimited)</span><input type=\"number\" min=\"0\" "
                     "max=\"100\" step=\"1\" data-edit=\"max\"" +
                     attr("value", formatNumber(num(member(entry, "max")))) + "></label>" +
                     editSelect("Recovery", "recovery", entry,
                                {{"long", "Long rest"}, {"short", "Short or long rest"}, {"manual", "Manual only"}}) +
                     editSelect("Action cost", "cost", entry,
                                {{"", "Passive or no action"}, {"action", "Action"}, {"bonus", "Bonus Action"},
                                 {"reaction", "Reaction"}, {"free", "Free, once per turn"}}) +
                     editText("Applies when (situational)", "when", entry) +
                     editSelect("Where it shows", "place", entry,
                                {{"", "Automatic"}, {"main", "At the table: Features and stances"},
                                 {"reminders", "At the table: Situational features"}, {"character", "Character page only"}}) +
                     "</div><label class=\"check\"><input type=\"checkbox\" data-edit=\"active\"" +
                     (truthy(member(entry, "active")) ? " checked" : "") + "><span>Bonuses active</span></label>" +
                     "<label class=\"field area\"><span>Description, action cost and limitations</span><textarea data-edit=\"text\">" +
                     esc(text(member(entry, "text"))) + "</textarea></label><div class=\"form-grid\">";
  // The general bonuses are always shown, one number field per fixed key, each limited to
  // -100..100.
  for (auto& [k, l] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ac", "AC"}, {"attack", "Weapon attack"}, {"damage", "Weapon damage"}, {"dc", "Save DC"},
           {"spellAttack", "Spell attack"}, {"magic", "Non-stacking magic bonus"}, {"saves", "All saves"},
           {"checks", "All checks"}, {"speed", "Speed (ft)"}, {"initiative", "Initiative"}, {"hp", "Max HP"}})
    body += bonusInput(l, k, entry);
  body += "</div><details><summary>Individual skills, saves &amp; ability checks</summary><div class=\"form-grid\">";
  // Per-skill, per-save and per-ability-check bonuses come from targetBonuses, filtered by their
  // "skill:", "save:" or "check:" prefix. They sit in a collapsed details section.
  for (auto& [k, l] : targetBonuses())
    if (k.starts_with("skill:") || k.starts_with("save:") || k.starts_with("check:")) body += bonusInput(l, k, entry);
  return body + "</div></details>";
}

// ---- quick bonus ----

void quickBonusDialog(App& app) {
  // The select lists every targetBonuses key, with "skill:Perception" preselected. Its closing tag
  // is added in the string that follows.
  std::string sel = "<label class=\"field\"><span>Applies to</span><select data-form=\"target\">";
  for (auto& [k, l] : targetBonuses())
    sel += "<option" + attr("value", k) + (k == "skill:Perception" ? " selected" : "") + ">" + esc(l) + "</option>";
  // The Add button's "v5-adjust-save" action returns through the "quick-bonus" dispatch entry to
  // quickBonusSave.
  app.openDialog("Add a bonus",
                 "<div class=\"form-grid\"><label class=\"field\"><span>Feature / item name</span><input type=\"text\" "
                 "maxlength=\"200\" data-form=\"name\"></label>" +
                     sel +
                     "</select></label><label class=\"field\"><span>Bonus or penalty</span><input type=\"number\" step=\"1\" "
                     "min=\"-100\" max=\"100\" value=\"1\" data-form=\"value\"></label></div><label class=\"field area\"><span>"
                     "Source / duration / restrictions</span><textarea data-form=\"note\"></textarea></label><div "
                     "class=\"dialog-actions\">" +
                     btn("Add bonus", "v5-adjust-save", "", "primary") + btn("Cancel", "close") + "</div>");
}

void quickBonusSave(App& app, const Event& e) {
  // The entry and its notice are built from the form before the snapshot is taken. remember and
  // commit then bracket only the single addEffect, so the whole add undoes as one step.
  QuickBonus bonus = quickBonus(app.store.S, app.platform, e.form);
  app.store.remember();
  addEffect(app.store.S, std::move(bonus.entry));
  app.closeDialog();
  app.store.commit(bonus.notice);
}

// ---- where a feature shows and switching it ----

void placeChooser(App& app, const Event& e) {
  // The event's id is resolved to an index through entryIndex. An unknown id opens no dialog.
  const Value* fx = app.store.get("effects");
  auto i = entryIndex(fx, e.get("id"));
  if (!i) return;
  std::string body = "<p>Choose where this feature shows.</p><div class=\"dialog-actions\">";
  for (auto p : {"main", "reminders", "character"})
    body += btn(esc(placeName(p)), "gh-effect-place", (attr("data-id", std::to_string(*i)) + attr("data-place", p)).substr(1));
  app.openDialog(text(member(fx->get_array()[*i], "name")), body + btn("Cancel", "close") + "</div>");
}

void placeFeature(App& app, const Event& e) {
  auto i = entryIndex(app.store.get("effects"), e.get("id"));
  std::string place = e.get("place");
  // Both the index and the place are checked before anything is remembered, so a bad event leaves
  // no undo step.
  if (!i || !isFeaturePlace(place)) return;
  app.store.remember();
  std::string notice = placeCustomFeature(app.store.S, *i, place);
  // The dialog is closed only if one is open.
  if (app.dialogOpen) app.closeDialog();
  app.store.commit(notice);
}

void toggleFeature(App& app, const Event& e) {
  auto i = entryIndex(app.store.get("effects"), e.get("id"));
  if (!i) return;
  app.store.remember();
  // The notice shown on commit is whatever toggleCustomFeature returns.
  app.store.commit(toggleCustomFeature(app.store.S, *i));
}

// ---- conditional bonus rules ----

// The rule the open dialog edits (view state, never saved).
struct RuleView {
  // The index of the rule being edited; empty while adding a new rule.
  std::optional<size_t> editing;
};
RuleView& ruleView(App& app) {
  // Kept in a function-static map keyed by App. The index therefore survives from opening the
  // dialog to the later save event without being stored in the character.
  static std::map<const App*, RuleView> views;
  return views[&app];
}

// Same as editSelect, but it uses data-form and an explicit current value. The rule dialog is read
// from the submitted form, not from an entry.
std::string formSelect(std::string_view label, std::string_view key, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-form", key) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
std::string formText(std::string_view label, std::string_view key, const std::string& value, std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-form", key) + attr("value", value) +
         std::string(extra) + "></label>";
}

void ruleDialog(App& app, std::optional<size_t> index) {
  const Ctx& c = app.ctx();
  Value rule = Object{};
  // The one caller that passes an index resolves it through entryIndex first.
  if (index) rule = app.store.get("combat.effects")->get_array()[*index];
  // Set on every open, so a new rule (nullopt) clears any earlier index.
  ruleView(app).editing = index;
  auto s = [&](const char* k) { return text(member(rule, k)); };
  Options feats{{"", "No feat requirement"}};
  for (auto& f : c.feats()) feats.emplace_back(f, f);
  // Inventory and attack entries without an id are left out, because a rule refers to them by id.
  Options items{{"", "No item requirement"}};
  if (const Value* inv = c.get("inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array())
      if (!text(member(x, "id")).empty()) items.emplace_back(text(member(x, "id")), text(member(x, "name")));
  Options weapons{{"", "Any eligible attack"}};
  if (const Value* at = c.get("attacks"); at && at->is_array())
    for (const auto& a : at->get_array())
      if (!text(member(a, "id")).empty()) weapons.emplace_back(text(member(a, "id")), text(member(a, "name")));
  std::string body = "<div class=\"form-grid\">" + formText("Name", "name", s("name"), " maxlength=\"200\"") +
                     formSelect("Applies to", "target", s("target").empty() ? "all" : s("target"),
                                {{"all", "All attacks / general stats"}, {"melee", "Melee weapons"}, {"ranged", "Ranged weapons"},
                                 {"spell", "Spell attacks"}}) +
                     formSelect("Condition", "condition", s("condition").empty() ? "always" : s("condition"),
                                {{"always", "While enabled"}, {"attackAction", "During my Attack action"},
                                 {"marked", "Marked target"}, {"grappled", "Target grappled by me"},
                                 {"firstHit", "First qualifying hit"}}) +
                     formText("Requires concentration on", "concentration", s("concentration"), " maxlength=\"200\"") +
                     formSelect("Requires selected feat", "feat", s("feat"), feats) +
                     formSelect("Requires active item", "item", s("item"), items) +
                     formSelect("Weapon restriction", "weapon", s("weapon"), weapons) +
                     formText("Extra damage dice", "dice", s("dice"), " maxlength=\"40\"");
  const Value* b = member(rule, "bonuses");
  // One number field per kConditionalBonusKeys entry, named "bonus:" plus the key. A missing bonus
  // shows 0.
  for (auto k : kConditionalBonusKeys)
    body += "<label class=\"field\"><span>" + esc(bonusLabel(k)) + "</span><input type=\"number\" step=\"1\" min=\"-100\" "
            "max=\"100\"" + attr("data-form", std::string("bonus:") + k) + attr("value", formatNumber(b ? num(member(*b, k)) : 0)) +
            "></label>";
  body += "</div><label class=\"field area\"><span>Rules / eligibility notes</span><textarea data-form=\"notes\">" + esc(s("notes")) +
          "</textarea></label><div class=\"dialog-actions\">" + btn("Save bonus rule", "v7-effect-save", "", "primary");
  // Delete carries the index as data-i. ruleDelete resolves it again instead of trusting RuleView.
  if (index) body += btn("Delete", "v7-effect-delete", attr("data-i", std::to_string(*index)).substr(1), "danger");
  body += btn("Cancel", "close") + "</div>";
  app.openDialog(index ? "Edit conditional bonus" : "Add conditional bonus", body);
}

void ruleSave(App& app, const Event& e) {
  // The index comes from RuleView, not from the event. Empty means the form becomes a new rule.
  std::optional<size_t> index = ruleView(app).editing;
  Value rule = conditionalRule(app.store.S, index, e.form, app.platform);
  app.store.remember();
  storeConditionalRule(app.store.S, index, std::move(rule));
  // Cleared once the rule is stored, so no stale index outlives the dialog.
  ruleView(app).editing.reset();
  app.closeDialog();
  app.store.commit("Conditional bonus saved.");
}

void ruleDelete(App& app, const Event& e) {
  // An unknown index does nothing and leaves the dialog open.
  auto i = entryIndex(app.store.get("combat.effects"), e.get("i"));
  if (!i) return;
  app.store.remember();
  deleteConditionalRule(app.store.S, *i);
  ruleView(app).editing.reset();
  app.closeDialog();
  app.store.commit("Conditional effect deleted.");
}

// ---- custom content: a feat, trait or option of the player's own ----

void customContentDialog(App& app, const Event& e) {
  // A path, when present, takes precedence over kind.
  std::string path = e.get("path");
  std::string kind = e.get("kind");
  if (!path.empty()) {
    // A path that customChoicePath rejects opens nothing.
    if (!customChoicePath(path)) return;
    // Any path containing "eat" counts as a feat, whatever the case of the letter before it. Every
    // other path counts as an option.
    kind = path.find("eat") != std::string::npos ? "feat" : "option";
  } else if (kind != "feat" && kind != "trait" && kind != "species trait") {
    // Without a path, an unrecognised kind falls back to "feat".
    kind = "feat";
  }
  // The Add button carries either data-kind or data-path, so the save event returns the same
  // choice.
  std::string attrs = (path.empty() ? attr("data-kind", kind) : attr("data-path", path)).substr(1);
  app.openDialog(kind == "feat" ? "Custom feat" : "Custom trait / option",
                 "<p>Enter your own source. The description is a reminder; configure numerical bonuses and uses with Edit on the "
                 "Features page.</p><div class=\"form-grid\"><label class=\"field\"><span>Name</span><input type=\"text\" "
                 "maxlength=\"200\" data-form=\"name\"></label></div><label class=\"field area\"><span>Rules / source</span>"
                 "<textarea data-form=\"text\"></textarea></label><div class=\"dialog-actions\">" +
                     btn("Add", "v15-custom-save", attrs, "primary") + btn("Cancel", "close") + "</div>");
}

void customContentSave(App& app, const Event& e) {
  auto content = customContent(app.store.S, e.form, e.get("path"), e.get("kind"));
  // When customContent yields nothing, nothing is remembered and the dialog stays open.
  if (!content) return;
  app.store.remember();
  // For a choice slot, the name is also written into that path. The path write and the new content
  // fall between the same remember and commit, so they undo together.
  if (!content->path.empty()) app.store.set(content->path, Value(content->name));
  addCustomContent(app.store.S, app.platform, *content);
  app.closeDialog();
  app.store.commit();
}

}  // namespace

void registerCustomFeatures(App& app) {
  // This makes App::editor("effects", …) use featureEditor and the noun "feature or effect".
  app.editors["effects"] = EditorDef{"feature or effect", featureEditor};
  app.featurePanels.push_back(customFeaturesPanel);
  // Each dispatch entry gives a name, a slot, a predicate choosing the actions it takes, a handler
  // and the message shown if handling fails.
  app.dispatch.add({"quick-bonus", Slot::Adjustments, [](const Event& e, App&) { return e.action == "v5-adjust" || e.action == "v5-adjust-save"; },
                    [](App& a, const Event& e) {
                      if (e.action == "v5-adjust") quickBonusDialog(a);
                      else quickBonusSave(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"bonus-rules", Slot::Multiclass,
                    [](const Event& e, App&) {
                      return e.action == "v7-effect-new" || e.action == "v7-effect-edit" || e.action == "v7-effect-save" ||
                             e.action == "v7-effect-delete";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v7-effect-new") {
                        ruleDialog(a, std::nullopt);
                      } else if (e.action == "v7-effect-edit") {
                        // Editing needs an index that entryIndex resolves. An unknown one opens
                        // nothing.
                        if (auto i = entryIndex(a.store.get("combat.effects"), e.get("i"))) ruleDialog(a, i);
                      } else if (e.action == "v7-effect-save") {
                        ruleSave(a, e);
                      } else {
                        ruleDelete(a, e);
                      }
                    },
                    "Could not complete that action."});
  app.dispatch.add({"custom-features", Slot::Pages,
                    [](const Event& e, App&) {
                      return e.action == "gh-effect-toggle" || e.action == "gh-effect-move" || e.action == "gh-effect-place";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-effect-toggle") toggleFeature(a, e);
                      else if (e.action == "gh-effect-move") placeChooser(a, e);
                      else placeFeature(a, e);
                    },
                    "Could not complete that action."});
  // The predicate takes every "v15-custom-" action. Only save, content and choice are acted on;
  // any other match does nothing.
  app.dispatch.add({"custom-content", Slot::Growth, [](const Event& e, App&) { return e.action.starts_with("v15-custom-"); },
                    [](App& a, const Event& e) {
                      if (e.action == "v15-custom-save") customContentSave(a, e);
                      else if (e.action == "v15-custom-content" || e.action == "v15-custom-choice") customContentDialog(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"feature-editor", Slot::General,
                    [](const Event& e, App&) { return e.action == "add-effect" || e.action == "edit-effect"; },
                    [](App& a, const Event& e) {
                      if (e.action == "add-effect") {
                        // An empty index makes App::editor start from the list's template, with no
                        // Delete button.
                        a.editor("effects", std::nullopt);
                      } else if (auto i = entryIndex(a.store.get("effects"), e.get("i"))) {
                        a.editor("effects", *i);
                      }
                    },
                    "Could not complete that action."});
}

}  // namespace hm
