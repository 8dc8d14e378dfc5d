/*
 * Renders and handles the character's class rows. It draws the Class progression panel (level
 * inputs, subclass selects, level-up and remove buttons, an add-class picker) plus the tabs and
 * per-class calculations used by the Class page. registerMulticlass adds the panel and a change
 * listener at the front of the App's lists. It also adds two dispatch entries: one for the add,
 * remove-dialog, remove-confirm and focus actions, and one for "Gain a level" while no guided
 * level-up is installed. Level edits all pass through changeLevel, and record edits follow
 * remember, change, commit.
 */
#include "sheet/ui/multiclass.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// View state per character: which record it belongs to and which class row the Class page focuses.
struct MultiView {
  std::string recordId;
  std::string focus = "primary";
};

// Resets to defaults when the record id differs from the stored one, so a focus chosen for one
// character never carries over to another.
MultiView& multiView(App& app) {
  MultiView& v = app.view<MultiView>("MultiView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = MultiView{};
    v.recordId = id;
  }
  return v;
}

// ok is set only for finite whole numbers whose magnitude is below one million; otherwise the
// result is 0. Example: "3" gives 3 with ok true, and "2.5" gives 0 with ok false.
int parseWhole(const std::string& t, bool& ok) {
  auto n = textToNumber(t);
  ok = n && std::isfinite(*n) && std::floor(*n) == *n && std::abs(*n) < 1e6;
  return ok ? static_cast<int>(*n) : 0;
}

// Takes the class key from the event value, falling back to its key data. checkNewClassRow runs
// before remember and before any change to the record.
void addClass(App& app, const Event& e) {
  std::string key = e.value;
  if (key.empty()) key = e.get("key");
  checkNewClassRow(app.store.S, key);
  app.store.remember();
  addClassRow(app.store.S, key, uid(app.platform));
  app.store.commit("Multiclass added. Choose its class options.");
}

// Requests for the primary row, or for ids no longer present, are ignored without a notice. The
// confirm button carries the row id on to removeClass.
void removeDialog(App& app, const Event& e) {
  std::string id = e.get("id");
  const Ctx& c = app.ctx();
  const ClassRow* r = c.find(id);
  if (!r || r->primary || id == "primary") return;
  std::string label = classLabel(r->key);
  app.openDialog("Remove " + label + "?",
                 "<p>Remove this class’s progression and choices from this character. Equipment and shared notes stay. "
                 "Undo can restore it.</p><div class=\"dialog-actions\">" +
                     btn("Remove class", "v7-remove-confirm", attr("data-id", id).substr(1), "danger") + btn("Cancel", "close") +
                     "</div>");
}

void removeClass(App& app, const Event& e) {
  // The row is looked up again at confirm time because the record may have changed while the
  // dialog was open. The dialog is closed before the refusal is raised.
  auto at = furtherRowIndex(app.store.S, e.get("id"));
  if (!at) {
    app.closeDialog();
    throw Refusal("That class is no longer part of this character.");
  }
  app.store.remember();
  removeClassRow(app.store.S, *at);
  // Focus goes back to primary so the Class page does not point at the removed row.
  mcFocus(app) = "primary";
  app.closeDialog();
  app.store.commit("Class removed.");
}

// A class level typed into a row. A higher level goes through the guided level-up when it exists.
void changeLevel(App& app, const Event& e) {
  // The row id travels in the v7-level data attribute, which levelInput writes and the synthetic
  // gain-level event sets.
  std::string id = e.get("v7-level");
  const Ctx& c = app.ctx();
  const ClassRow* r = c.find(id);
  if (!r) return;
  bool ok = false;
  int v = parseWhole(e.value, ok);
  // Example: row at level 3 with 5 typed calls levelUpStart()(app, id, 5). The render comes first
  // so the input shows the stored level until the level-up raises it.
  if (ok && v > r->level && v <= 20 && levelUpStart()) {
    app.render();  // the input shows the row's level again; the level-up raises it
    levelUpStart()(app, r->id, v);
    return;
  }
  // Lowering a level, or raising it with no guided level-up, must pass classLevelAllowed. A
  // refusal notifies and re-renders so the input shows the stored level again.
  if (!ok || !classLevelAllowed(c, *r, v)) {
    app.store.notify("Each class needs at least 1 level; maximum total level is 20.");
    app.render();
    return;
  }
  // An unchanged level takes no undo step and makes no commit.
  if (v == r->level) return;
  app.store.remember();
  setClassLevel(app.store.S, c, *r, v);
  app.store.commit("Class level updated.");
}

std::string levelInput(const ClassRow& r) {
  return "<label class=\"field\"><span>Class level</span><input type=\"number\" min=\"1\" max=\"20\" step=\"1\"" +
         attr("data-v7-level", r.id) + attr("value", std::to_string(r.level)) + "></label>";
}

// Returns nothing for an unknown class or one without subclasses. found starts true for an empty
// subclass because the blank option already covers it; a stored subclass missing from the list
// stays offered and selected.
std::string subclassSelect(const ClassRow& r) {
  const CoreClass* cc = coreClass(r.key);
  if (!cc || cc->subclasses.empty()) return "";
  std::string sel = "<label class=\"field\"><span>Subclass</span><select" + attr("data-v7-subclass", r.id) + ">" +
                    "<option value=\"\"" + (r.subclass.empty() ? " selected" : "") + ">No subclass yet</option>";
  bool found = r.subclass.empty();
  for (auto s : cc->subclasses) {
    found = found || r.subclass == s;
    sel += "<option" + attr("value", s) + (r.subclass == s ? " selected" : "") + ">" + esc(s) + "</option>";
  }
  if (!found) sel += "<option" + attr("value", r.subclass) + " selected>" + esc(r.subclass) + "</option>";
  return sel + "</select></label>";
}

}  // namespace

// Returns a reference into the view, so assigning to it changes the focus directly.
std::string& mcFocus(App& app) { return multiView(app).focus; }

LevelUpStart& levelUpStart() {
  // A function-local static, so one slot is shared across the program; it stays empty until some
  // caller assigns it.
  static LevelUpStart start;
  return start;
}

std::string multiclassPanel(App& app) {
  const Ctx& c = app.ctx();
  int total = c.totalLevel();
  std::string body = "<p class=\"small\">Total level " + std::to_string(total) + " · proficiency " + sign(c.pb()) + "</p>";
  for (auto& r : c.rows()) {
    std::string label = classLabel(r.key);
    if (label.empty()) label = r.key;
    const McClass* m = mcClass(r.key);
    std::string note = r.primary ? "Starting class · saves and starting training"
                                 : (m && *m->training ? std::string(m->training) : "No additional starting proficiencies");
    // The level-up button is disabled once the total level reaches 20.
    std::string buttons = btn("Gain a level", "v13-level-up", (attr("data-id", r.id) + (total >= 20 ? " disabled" : "")).substr(1), "small");
    if (!r.primary) buttons += btn("Remove class", "v7-remove-class", attr("data-id", r.id).substr(1), "small danger");
    body += "<div class=\"class-row\"><div><strong>" + esc(label) + "</strong><p class=\"small\">" + esc(note) +
            "</p></div><div class=\"form-grid\">" + levelInput(r) + subclassSelect(r) + "</div><div class=\"card-actions\">" +
            buttons + "</div></div>";
  }
  Options offer;
  // Offers each table class that has a class key and core data and is not already one of the
  // character's rows.
  for (auto& m : mcTable()) {
    if (!isClassKey(m.key) || !coreClass(m.key)) continue;
    bool present = false;
    for (auto& r : c.rows()) present = present || r.key == m.key;
    if (!present) offer.emplace_back(m.key, classLabel(m.key));
  }
  // Counting the primary row, at most kMaxFurtherClasses further rows can exist after an add.
  if (!offer.empty() && c.rows().size() <= kMaxFurtherClasses) {
    std::string sel = "<label class=\"field\"><span>Additional class</span><select id=\"mcNewClass\">";
    for (auto& [v, l] : offer) sel += "<option" + attr("value", v) + ">" + esc(l) + "</option>";
    body += "<div class=\"form-grid\">" + sel + "</select></label></div>" +
            btn("Add level 1", "v7-add-class", "data-with=\"mcNewClass\"" + std::string(total >= 20 ? " disabled" : ""), "ghost");
  }
  for (auto& w : mcWarnings(c)) body += "<p class=\"warning small\">" + esc(w) + "</p>";
  body += "<p class=\"small\">Both subclasses need level 3 in their own class. A class below level 3 has no subclass yet. "
          "Feats unlock through individual class progression, not total level. Extra Attack does not stack.</p>";
  return panel("Class progression", body);
}

std::string classTabs(App& app, const Ctx& c) {
  // Nothing is drawn for a character with only one class.
  if (c.rows().size() < 2) return "";
  std::string focus = mcFocus(app);
  // A focus naming a removed row highlights primary here; the stored focus itself is left as it
  // is.
  if (!c.find(focus)) focus = "primary";
  std::string out = "<div class=\"class-tabs\" role=\"tablist\">";
  for (auto& r : c.rows()) {
    bool on = r.id == focus;
    out += "<button type=\"button\" role=\"tab\" class=\"tab" + std::string(on ? " active" : "") + "\"" +
           attr("aria-selected", on ? "true" : "false") + " data-action=\"v7-focus\"" + attr("data-id", r.id) + ">" +
           esc(classLabel(r.key).empty() ? r.key : classLabel(r.key)) + " " + std::to_string(r.level) + "</button>";
  }
  return out + "</div>";
}

std::string classCalculations(App& app, const Ctx& c) {
  (void)app;
  std::string body;
  for (auto& r : c.rows()) {
    std::string line = esc(classLabel(r.key).empty() ? r.key : classLabel(r.key)) + " " + std::to_string(r.level) + " · ";
    ClassNumbers n = classNumbers(c, r);
    // The kind of numbers classNumbers reports picks the line: a maneuver DC, a spell DC with
    // attack and ability, or otherwise the proficiency value from attack.
    if (n.kind == ClassNumbers::Maneuver)
      line += "Maneuver DC " + std::to_string(n.dc);
    else if (n.kind == ClassNumbers::Spell)
      line += "Spell DC " + std::to_string(n.dc) + " · attack " + sign(n.attack) + " · " + upper(n.ability);
    else
      line += "Proficiency " + sign(n.attack);
    body += "<p>" + line + "</p>";
  }
  return panel("Class calculations", body);
}

void registerMulticlass(App& app) {
  // Inserted at the front, so this panel is the first of the character panels.
  app.characterPanels.insert(app.characterPanels.begin(), multiclassPanel);
  app.dispatch.add({"class-rows", Slot::Multiclass,
                    [](const Event& e, App&) {
                      return e.action == "v7-add-class" || e.action == "v7-remove-class" || e.action == "v7-remove-confirm" ||
                             e.action == "v7-focus";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v7-add-class") addClass(a, e);
                      else if (e.action == "v7-remove-class") removeDialog(a, e);
                      else if (e.action == "v7-remove-confirm") removeClass(a, e);
                      else {
                        // A focus request naming an unknown row is dropped without a render.
                        const Ctx& c = a.ctx();
                        if (!c.find(e.get("id"))) return;
                        mcFocus(a) = e.get("id");
                        a.render();
                      }
                    },
                    "Could not complete that action."});
  // "Gain a level" before the guided level-up exists: one more level in that row, as typed.
  app.dispatch.add({"gain-level", Slot::Growth,
                    [](const Event& e, App&) { return e.action == "v13-level-up" && !levelUpStart(); },
                    [](App& a, const Event& e) {
                      // Builds a synthetic change event for the row at one level higher, so it
                      // passes the same checks as a typed level. Example: a row at level 4
                      // produces value "5".
                      const Ctx& c = a.ctx();
                      const ClassRow* r = c.find(e.get("id"));
                      if (!r) return;
                      Event typed;
                      typed.type = "change";
                      typed.data["v7-level"] = r->id;
                      typed.value = std::to_string(r->level + 1);
                      changeLevel(a, typed);
                    },
                    "Could not complete that action."});
  // Inserted at the front of the change listeners. Returning true claims every v7-level event, so
  // later listeners never see it.
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) {
    if (!e.has("v7-level")) return false;
    // While the store is in scope the change is refused with a notice and claimed, leaving the
    // level untouched.
    if (a.store.inScope()) {
      // The level belongs to the whole character; the row is named by the control.
      a.store.notify("Change class levels in Class progression.");
      return true;
    }
    changeLevel(a, e);
    return true;
  });
}

}  // namespace hm
