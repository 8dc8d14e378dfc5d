// The subclass editor: a dialog that works on a private copy of one definition of the subclass
// library, with the templates beside it, and saves it into the record in one step. The changes
// it makes are worked out in rules/subclass_library.
#include <map>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/rules/subclass_library.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/panels/custom_subclass.hpp"

namespace hm {

namespace {

// One open subclass dialog. row and classKey identify the class row being edited. recordText is
// the whole record as text at the moment the editor opened, compared again at save. def and
// templates are private copies that are edited until the save. fieldErrors holds the refusal of
// each input path that failed, and error holds the refusal of the last button action.
struct SubEditor {
  std::string row, classKey;
  std::string recordText;
  Value def;
  Array templates;
  std::map<std::string, std::string> fieldErrors;
  std::string error;
};

// One editor slot per App, keyed by the App's address. The static map is built on first use, and
// its entries are only reset, never erased.
std::map<const App*, std::optional<SubEditor>>& editors() {
  static std::map<const App*, std::optional<SubEditor>> e;
  return e;
}
// operator[] creates an empty slot the first time an App is looked up, so callers must still test
// it before using it.
std::optional<SubEditor>& editorOf(App& app) { return editors()[&app]; }

// The path written into data-sub-input is what fieldEvent reads back to route a typed value to
// editSubclassField.
std::string input(std::string_view label, const std::string& path, const std::string& value, std::string_view type = "text",
                  std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-sub-input", path) +
         attr("value", value) + std::string(extra) + "></label>";
}
std::string textArea(std::string_view label, const std::string& path, const std::string& value) {
  return "<label class=\"field area\"><span>" + esc(label) + "</span><textarea" + attr("data-sub-input", path) + ">" + esc(value) +
         "</textarea></label>";
}
std::string choose(std::string_view label, const std::string& path, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-sub-input", path) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
// A missing or non-numeric value shows as a blank input rather than as a number.
std::string numText(const Value* v) { return v && v->is_number() ? formatNumber(num(*v)) : ""; }
std::string iAttr(size_t i) { return attr("data-i", std::to_string(i)).substr(1); }

// Flattens the feature's spells object into one "key | name" line per grant. Array items may be
// plain strings or objects with a name, and keys whose value is not an array are skipped. For
// example, {"3": ["Bless"]} gives "3 | Bless\n".
std::string spellLines(const Value& f) {
  std::string out;
  if (const Value* s = member(f, "spells"); s && s->is_object())
    for (const auto& kv : s->get_object())
      if (kv.value().is_array())
        for (const auto& g : kv.value().get_array())
          out += std::string(kv.key()) + " | " + (g.is_string() ? std::string(g.get_string()) : text(member(g, "name"))) + "\n";
  return out;
}

// Every input path starts with "features.<i>", so feature 2's level input has the path
// "features.2.level". Buttons carry i, and j where needed, so editorAction can find the feature
// again.
std::string featureSection(const Value& f, size_t i) {
  std::string p = "features." + std::to_string(i);
  std::string name = text(member(f, "name"));
  std::string body = "<div class=\"form-grid\">" + input("Feature name", p + ".name", name, "text", " maxlength=\"200\"") +
                     input("Class level gained", p + ".level", numText(member(f, "level")), "number", " min=\"1\" max=\"20\" step=\"1\"") +
                     choose("Action type", p + ".action", std::string(str(member(f, "action"), "passive")),
                            {{"passive", "Passive"}, {"action", "Action"}, {"bonus", "Bonus action"}, {"reaction", "Reaction"}}) +
                     "</div>" + textArea("Description / rules", p + ".text", text(member(f, "text")));
  std::string opt;
  // The bonus targets offered: those from targetBonuses, then weapon attack, weapon damage and
  // extra damage dice.
  Options targets;
  for (auto& [k, l] : targetBonuses()) targets.emplace_back(k, l);
  targets.emplace_back("attack", "Weapon attack");
  targets.emplace_back("damage", "Weapon damage");
  targets.emplace_back("extra", "Extra damage dice");
  if (const Value* ms = member(f, "mechanics"); ms && ms->is_array())
    for (size_t j = 0; j < ms->get_array().size(); ++j) {
      const Value& m = ms->get_array()[j];
      std::string mp = p + ".mechanics." + std::to_string(j);
      std::string target(str(member(m, "target")));
      Options t = targets;
      // A stored target that is not in the list is added as its own option so the select still
      // shows it and does not overwrite it.
      if (std::none_of(t.begin(), t.end(), [&](auto& o) { return o.first == target; })) t.emplace_back(target, target);
      const Value* value = member(m, "value");
      std::string req;
      // The requires array is joined into one comma-separated input, so ["a","b"] shows as "a, b".
      if (const Value* r = member(m, "requires"); r && r->is_array())
        for (const auto& q : r->get_array()) req += (req.empty() ? "" : ", ") + text(q);
      // An object value is shown only as a notice, with no input, so nothing in the form can
      // overwrite that object.
      opt += "<fieldset class=\"sub-mechanic\"><legend>Bonus " + std::to_string(j + 1) + "</legend><div class=\"form-grid\">" +
             choose("Applies to", mp + ".target", target, t) +
             (value && value->is_object() ? "<p class=\"small\">Imported scaling rule preserved.</p>"
                                          : input("Flat bonus", mp + ".value", numText(value), "number", " step=\"1\"")) +
             input("Dice (optional)", mp + ".dice", text(member(m, "dice"))) +
             choose("Activation", mp + ".automation", std::string(str(member(m, "automation"), "automatic")),
                    {{"automatic", "Automatic"}, {"player-toggled", "Player toggle"}, {"reminder-only", "Reminder only"}}) +
             input("Requirements (comma separated)", mp + ".requires", req) + "</div>" +
             btn("Remove bonus", "v15-sub-remove-rule", iAttr(i) + attr("data-j", std::to_string(j)), "small ghost") + "</fieldset>";
    }
  opt += btn("+ Bonus", "v15-sub-add-rule", iAttr(i), "small");
  if (const Value* pool = member(f, "pool"); pool && pool->is_object()) {
    const Value* max = member(*pool, "max");
    // The pool maximum may be a plain number or an object holding scale, value and ability. A
    // plain 3 shows scale "fixed" and number "3", while {scale:"pb"} shows scale "pb" with a blank
    // number. Scale defaults to "fixed" and ability to "wis".
    std::string scale = max && max->is_object() ? std::string(str(member(*max, "scale"), "fixed")) : "fixed";
    std::string fixed = max && max->is_number() ? numText(max) : max ? numText(member(*max, "value")) : "";
    std::string ability = max && max->is_object() ? std::string(str(member(*max, "ability"), "wis")) : "wis";
    Options abilities;
    for (auto a : ABILITIES) abilities.emplace_back(a, abilityName(a));
    opt += "<fieldset class=\"sub-tracker\"><legend>Tracker</legend><div class=\"form-grid\">" +
           input("Tracker name", p + ".pool.name", text(member(*pool, "name"))) +
           choose("Maximum uses", p + ".pool.max.scale", scale,
                  {{"fixed", "Fixed number"}, {"pb", "Proficiency bonus"}, {"ability", "Ability modifier"}, {"classLevel", "Class level"}}) +
           input("Fixed number", p + ".pool.max.value", fixed, "number", " min=\"0\" max=\"1000\" step=\"1\"") +
           choose("Scaling ability", p + ".pool.max.ability", ability, abilities) +
           choose("Recovery", p + ".pool.recovery", std::string(str(member(*pool, "recovery"), "long")),
                  {{"long", "Long rest"}, {"short", "Short or long rest"}, {"manual", "Manual"}}) +
           "</div>" + btn("Remove tracker", "v15-sub-optional", iAttr(i) + " data-kind=\"pool\"", "small ghost") + "</fieldset>";
  } else {
    // The same v15-sub-optional action, told apart by data-kind, both adds and removes a part
    // through toggleFeaturePart.
    opt += btn("+ Resource tracker", "v15-sub-optional", iAttr(i) + " data-kind=\"pool\"", "small");
  }
  if (const Value* rider = member(f, "rider"); rider && rider->is_object()) {
    opt += "<fieldset class=\"sub-rider\"><legend>Conditional damage</legend><div class=\"form-grid\">" +
           input("Dice", p + ".rider.dice", text(member(*rider, "dice"))) +
           input("Damage type", p + ".rider.damageType", text(member(*rider, "damageType")), "text", " maxlength=\"80\"") +
           input("When it applies", p + ".rider.when", text(member(*rider, "when")), "text", " maxlength=\"200\"") +
           input("Required concentration spell", p + ".rider.concentration", text(member(*rider, "concentration")), "text",
                 " maxlength=\"200\"") +
           choose("Limit", p + ".rider.oncePerTurn", truthy(member(*rider, "oncePerTurn")) ? "true" : "false",
                  {{"false", "Each eligible hit"}, {"true", "Once per turn"}}) +
           "</div>" + btn("Remove damage rider", "v15-sub-optional", iAttr(i) + " data-kind=\"rider\"", "small ghost") + "</fieldset>";
  } else {
    opt += btn("+ Conditional damage", "v15-sub-optional", iAttr(i) + " data-kind=\"rider\"", "small");
  }
  opt += "<h4>Always-prepared spells</h4>" + textArea("Spell grants", p + ".spellLines", spellLines(f));
  body += "<details class=\"sub-optional\"><summary>Optional bonuses, tracker, damage and spells</summary>" + opt + "</details>";
  body += "<div class=\"card-actions\">" + btn("Duplicate feature", "v15-sub-duplicate", iAttr(i), "small") +
          btn("Delete feature", "v15-sub-delete", iAttr(i), "small danger") + "</div>";
  // The summary falls back to "New feature" for an empty name and to level 3 when the level is
  // missing.
  return "<details class=\"sub-feature\" open><summary>" + esc(name.empty() ? "New feature" : name) + " · level " +
         formatNumber(num(member(f, "level"), 3)) + "</summary>" + body + "</details>";
}

// Redraws the whole dialog from the editor state and does nothing when no editor is open. Every
// action that changes the draft ends by calling it.
void renderEditor(App& app) {
  auto& slot = editorOf(app);
  if (!slot) return;
  SubEditor& ed = *slot;
  std::string body = "<p>Start with a name, then add features at their class levels. Optional sections stay folded away.</p>" +
                     input("Subclass name", "name", text(member(ed.def, "name")), "text", " maxlength=\"200\"");
  Array& fs = featuresOf(ed.def);
  for (size_t i = 0; i < fs.size(); ++i) body += featureSection(fs[i], i);
  body += btn("+ Feature", "v15-sub-new", "", "small");
  std::string tpl;
  for (const auto& t : ed.templates) {
    // Only templates recorded for this editor's class key are offered.
    if (str(member(t, "classKey")) != ed.classKey) continue;
    tpl += "<div class=\"class-row\"><span>" + esc(text(member(t, "name"))) + "</span>" +
           btn("Apply template", "v15-sub-template-apply", attr("data-id", text(member(t, "id"))).substr(1), "small") + "</div>";
  }
  tpl += btn("Save draft as template", "v15-sub-template-save", "", "small") +
         "<label class=\"field area\"><span>Template or character JSON</span><textarea id=\"subTemplateText\"></textarea></label>" +
         btn("Import templates", "v15-sub-template-import", "data-with=\"subTemplateText\"", "small");
  body += "<details class=\"sub-templates\"><summary>Reusable templates</summary>" + tpl + "</details>";
  // The last action's refusal is shown first. Otherwise the first field error by path order is
  // shown, because std::map keeps its keys sorted.
  std::string error = ed.error;
  if (error.empty() && !ed.fieldErrors.empty()) error = ed.fieldErrors.begin()->second;
  body += "<p class=\"warning small sub-error\">" + esc(error) + "</p>";
  body += "<div class=\"dialog-actions\">" + btn("Save subclass", "v15-sub-save", "", "primary") + btn("Cancel", "v15-sub-cancel") +
          "</div>";
  app.openDialog("Custom subclass · " + classLabel(ed.classKey), "<div class=\"sub-editor\">" + body + "</div>");
}

// An empty row id means "primary". A missing or neutral row is refused before any state is set.
// The draft starts as a copy of the row's personal definition, or as a blank definition for the
// class key.
void openSubclassEditor(App& app, const std::string& rowId) {
  const Ctx& c = app.ctx();
  const ClassRow* r = c.find(rowId.empty() ? "primary" : rowId);
  if (!r || r->neutral) throw Refusal("That class is no longer part of this character.");
  SubEditor ed;
  ed.row = r->id;
  ed.classKey = r->key;
  // This text is compared with the record at save time to detect changes made outside the dialog.
  ed.recordText = stringify(app.store.S);
  if (const Value* def = personalSubclassFor(c, *r)) ed.def = *def;
  else ed.def = blankSubclassDefinition(app.platform, r->key);
  if (const Value* t = app.store.get("subclassLibrary.templates"); t && t->is_array()) ed.templates = t->get_array();
  editorOf(app) = std::move(ed);
  // The page is redrawn first, or a redraw is requested when a store scope is open, and then the
  // dialog is drawn.
  if (app.store.inScope()) app.store.wantRedraw();
  else app.render();
  renderEditor(app);
}

// Needs an open editor, because it dereferences the slot without testing it; editorAction checks
// the slot before calling it. Field errors, validation and the staleness check all run before
// remember, and next is built before the record is touched. A refusal from any of these steps
// therefore leaves the record and the undo history unchanged.
void saveSubclassDraft(App& app) {
  SubEditor& ed = *editorOf(app);
  if (!ed.fieldErrors.empty()) throw Refusal(ed.fieldErrors.begin()->second);
  validateSubclassDefinition(ed.def, "subclass");
  if (stringify(app.store.S) != ed.recordText)
    throw Refusal("The character changed while the editor was open. Reopen it before saving.");
  // The templates list travels with the definition into the new record.
  Value next = withSubclassDefinition(app.store.S, ed.row, ed.def, ed.templates);
  app.store.remember();
  app.store.S = std::move(next);
  // The slot is cleared before the dialog closes and the commit runs, so nothing later can act on
  // the finished draft.
  editorOf(app).reset();
  app.closeDialog();
  app.store.commit("Custom subclass saved.");
}

// Editing and removing a stored subclass work without an open editor. Every other v15-sub action
// is ignored until an editor exists.
void editorAction(App& app, const Event& e) {
  if (e.action == "v15-subclass-edit") {
    // The row comes from the event's row value, then from e.mc, then falls back to "primary".
    openSubclassEditor(app, e.get("row").empty() ? (e.mc.empty() ? "primary" : e.mc) : e.get("row"));
    return;
  }
  if (e.action == "v15-sub-remove") {
    std::string id = e.get("id");
    // An id with no stored definition is ignored, so no empty undo step is recorded.
    if (!hasSubclassDefinition(app.store.S, id)) return;
    app.store.remember();
    removeSubclassDefinition(app.store.S, id);
    app.store.commit("Custom subclass removed. Undo can restore it.");
    return;
  }
  auto& slot = editorOf(app);
  if (!slot) return;
  SubEditor& ed = *slot;
  // Cancel only discards the draft and the dialog; the record was never changed.
  if (e.action == "v15-sub-cancel") {
    slot.reset();
    app.closeDialog();
    return;
  }
  // The old message is cleared so that only this action's refusal can show.
  ed.error.clear();
  try {
    Array& fs = featuresOf(ed.def);
    if (e.action == "v15-sub-save") {
      // A successful save closes the dialog and skips the redraw. A refusal reaches the catch
      // while the slot is still set, so the error is shown in the redrawn dialog.
      saveSubclassDraft(app);
      return;
    } else if (e.action == "v15-sub-new") {
      addSubclassFeature(ed.def, app.platform, ed.classKey);
    } else if (e.action == "v15-sub-delete" || e.action == "v15-sub-duplicate") {
      Value* f = subclassFeatureAt(ed.def, e.get("i"));
      if (!f) return;
      // The index is the pointer's offset into fs, which is the same features array that
      // subclassFeatureAt searched.
      size_t i = static_cast<size_t>(f - fs.data());
      if (e.action == "v15-sub-delete") deleteSubclassFeature(ed.def, i);
      else duplicateSubclassFeature(ed.def, app.platform, i);
    } else if (e.action == "v15-sub-add-rule" || e.action == "v15-sub-remove-rule") {
      Value* f = subclassFeatureAt(ed.def, e.get("i"));
      if (!f) return;
      if (e.action == "v15-sub-add-rule") addFeatureBonus(*f, e.get("i"));
      else if (!removeFeatureBonus(*f, e.get("j"))) return;
    } else if (e.action == "v15-sub-optional") {
      Value* f = subclassFeatureAt(ed.def, e.get("i"));
      if (!f) return;
      if (!toggleFeaturePart(*f, e.get("kind"))) return;
    } else if (e.action == "v15-sub-template-save") {
      // The draft is merged into the editor's template copy; that copy reaches the record only
      // through a save.
      mergeSubclassTemplates(app.platform, ed.templates, {ed.def});
    } else if (e.action == "v15-sub-template-apply") {
      for (const auto& t : ed.templates)
        if (str(member(t, "id")) == e.get("id") && str(member(t, "classKey")) == ed.classKey) applySubclassTemplate(ed.def, app.platform, t);
    } else if (e.action == "v15-sub-template-import") {
      // e.value carries the text of the template textarea named by the import button's data-with.
      mergeSubclassTemplates(app.platform, ed.templates, subclassTemplatesFromText(e.value));
    }
  } catch (const Refusal& r) {
    ed.error = r.message;
  }
  renderEditor(app);
}

// Claims every event that carries sub-input, even when no editor is open, so later listeners never
// see it. Each path keeps its own refusal, and a later good edit of that path clears it.
bool fieldEvent(App& app, const Event& e) {
  if (!e.has("sub-input")) return false;
  auto& slot = editorOf(app);
  if (!slot) return true;
  std::string path = e.get("sub-input");
  try {
    // The last argument is true only for number inputs.
    editSubclassField(slot->def, path, e.value, e.inputType == "number");
    slot->fieldErrors.erase(path);
  } catch (const Refusal& r) {
    slot->fieldErrors[path] = r.message;
  }
  // Typing keeps the focus; the change redraws.
  if (e.type == "change" && !app.pendingButton) renderEditor(app);
  return true;
}

}  // namespace

// The field listeners are inserted at the front so they run before listeners that were registered
// earlier.
void registerCustomSubclass(App& app) {
  registerPersonalAdditions(app);
  app.dispatch.add({"custom-subclass", Slot::Growth,
                    [](const Event& e, App&) { return e.action == "v15-subclass-edit" || e.action.starts_with("v15-sub-"); },
                    [](App& a, const Event& e) { editorAction(a, e); }, "Could not complete that action."});
  app.inputListeners.insert(app.inputListeners.begin(), [](App& a, const Event& e) { return fieldEvent(a, e); });
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) {
    if (fieldEvent(a, e)) return true;
    // Choosing "Custom subclass" in a row's select opens the editor instead of storing the name.
    if (e.has("v7-subclass") && e.value == "custom") {
      std::string row = e.get("v7-subclass");
      // With no row named, the event's scope row is used, and "primary" when that is empty too.
      if (row.empty()) row = a.scopeRow.empty() ? "primary" : a.scopeRow;
      try {
        openSubclassEditor(a, row);
      } catch (const Refusal& r) {
        // A refused open becomes a notice, and the event still counts as handled.
        a.store.notify(r.message);
      }
      return true;
    }
    return false;
  });
}

}  // namespace hm
