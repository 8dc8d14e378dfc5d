// Casting on the page: the cast, attack and slot recovery dialogs, and the handlers that turn the
// page's casting actions into the changes rules/casting works out.
#include "sheet/ui/casting.hpp"

#include <algorithm>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/reader.hpp"

namespace hm {

namespace {

// The whole record, also while an event runs inside a class row's view: spell entries, slots and
// pools are read from it, never from the reshaped view.
struct Whole {
  // Holds the rebuilt whole record when a class row's view is active; otherwise it stays empty and
  // `rec` points straight at the store. A copy of a `Whole` would keep pointing at the first
  // object's `copy`, so each use here keeps it as a local that outlives the `Ctx` built on it.
  Value copy;
  const Value* rec;
  explicit Whole(App& app) {
    // Both conditions are needed: inside a scope without an `outsideRecord` hook, the store's own
    // record is used as it stands.
    if (app.store.inScope() && app.classView.outsideRecord) {
      copy = app.classView.outsideRecord(app);
      rec = &copy;
    } else {
      rec = &app.store.S;
    }
  }
};

// A non-empty `blocks` array wins. An empty or missing array, or one that isn't an array, falls
// back to the `text` string split into paragraphs.
std::string textHtml(const Value& spell) {
  if (const Value* b = member(spell, "blocks"); b && b->is_array() && !b->get_array().empty()) return blocksHtml(*b);
  return paragraphsHtml(splitParagraphs(text(member(spell, "text"))));
}

// The dialog's select reports its choice through `form["method"]`, which is preferred; an event
// with no such form field falls back to its own `method` value.
std::string formMethod(const Event& ev) { return ev.form.count("method") ? ev.form.at("method") : ev.get("method"); }

void openBlocked(App& app, const std::string& blocked) {
  app.openDialog("Spellcasting unavailable",
                 "<p class=\"warning\">" + esc(blocked) + "</p><div class=\"dialog-actions\">" + btn("Close", "close") + "</div>");
}

// ---- class spell selection ----

void spellAdd(App& app, const Event& e) {
  std::string id = e.get("id");
  // Unknown or already chosen ids return before `remember`, so a refused add takes no snapshot and
  // commits nothing.
  if (!classSpellKnown(datasets(), id) || classSpellChosen(app.store.S, id)) return;
  app.store.remember();
  app.store.commit(addClassSpell(app.store.S, datasets(), id));
}

void spellDelete(App& app, const Event& e) {
  if (!classSpellChosen(app.store.S, e.get("id"))) return;
  app.store.remember();
  app.store.commit(removeClassSpell(app.store.S, e.get("id")));
}

void spellPrepare(App& app, const Event& e) {
  if (!classSpellChosen(app.store.S, e.get("id"))) return;
  app.store.remember();
  app.store.commit(togglePreparedClassSpell(app.store.S, datasets(), e.get("id")));
}

// ---- casting class spells ----

void castDialog(App& app, const Event& ev) {
  // Spell entries and stats are read from the whole record, but a non-empty `castingBlocked`
  // reason replaces the whole dialog with the warning.
  Whole w(app);
  Ctx c(*w.rec, datasets());
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) return openBlocked(app, blocked);
  auto all = knownCoreSpells(c);
  // Entries are matched on both id and source, so the same id from two sources stays two separate
  // spells.
  const SpellEntry* e = findSpellEntry(all, ev.get("id"), ev.get("source"));
  if (!e) return;
  Registry reg(c, false);
  SpellStats st = spellEntryStats(c, reg, *e);
  auto methods = castMethods(c, *e);
  // The header line reads source · ability label · DC, for example "Book · Wisdom · DC 14".
  std::string body = "<p class=\"small\">" + esc(e->source) + " · " + esc(castingAbilityLabel(e->ability)) + " · DC " +
                     formatNumber(st.dc) + "</p>";
  for (auto& d : st.damageBonuses) body += "<p class=\"small\">" + esc(d) + "</p>";
  body += "<label class=\"field\"><span>Casting method</span><select data-form=\"method\">";
  for (auto& m : methods) body += "<option" + attr("value", m.value) + ">" + esc(m.label) + "</option>";
  body += "</select></label>";
  if (concentrationOf(*e)) {
    std::string now(str(member(*w.rec, "concentration")));
    // With no current concentration this prints "Concentration."; with one it names the spell the
    // new cast would replace.
    body += "<p class=\"small\">Concentration" + (now.empty() ? std::string(".") : ": this replaces concentration on " + esc(now) + ".") + "</p>";
  }
  if (!e->problem.empty()) body += "<p class=\"warning small\">" + esc(e->problem) + "</p>";
  // The button's action is `v7-cast`, which the `cast` dispatch entry routes to `recordCast`. It
  // is disabled when `castMethods` offers nothing. `substr(1)` drops the first character of the
  // joined attribute text before `btn` gets it.
  body += "<div class=\"dialog-actions\">" +
          btn("Cast &amp; track", "v7-cast",
              (attr("data-id", e->id) + attr("data-source", e->source) + (methods.empty() ? " disabled" : "")).substr(1), "primary") +
          btn("Cancel", "close") + "</div>" + textHtml(e->spell());
  // The page line appears only for a positive page number.
  double page = num(member(e->spell(), "page"));
  if (page > 0) body += "<p class=\"small\">Source page " + formatNumber(page) + "</p>";
  app.openDialog(e->name, body);
}

void recordCast(App& app, const Event& ev) {
  Whole w(app);
  Ctx c(*w.rec, datasets());
  // Every requirement is checked before the snapshot.
  auto cast = planClassCast(c, ev.get("id"), ev.get("source"), formMethod(ev));
  if (!cast) return;
  app.store.remember();
  // Planning used the whole-record context `c`, but the change is applied to the live `store.S`
  // together with the scope flag and row, so a scoped view still writes to the right place.
  std::string notice = applyClassCast(app.store.S, app.store.inScope(), app.scopeRow, c, *cast);
  // The dialog is closed before the commit so the notice is shown with the dialog already gone.
  app.closeDialog();
  app.store.commit(notice);
}

void attackDialog(App& app, const Event& ev) {
  Whole w(app);
  Ctx c(*w.rec, datasets());
  auto all = knownCoreSpells(c);
  const SpellEntry* e = findSpellEntry(all, ev.get("id"), ev.get("source"));
  if (!e) return;
  Registry reg(c, false);
  SpellStats st = spellEntryStats(c, reg, *e);
  // The bonus is signed through `sign`, so an attack of 7 reads "Roll a d20 +7".
  std::string body = "<p>Roll a d20 " + sign(st.attack) + " against the target’s Armour Class.</p><p class=\"small\">" +
                     esc(castingAbilityLabel(e->ability)) + " modifier, proficiency bonus and your spell attack bonuses; " +
                     "exhaustion is taken off.</p>";
  for (auto& d : st.damageBonuses) body += "<p class=\"small\">" + esc(d) + "</p>";
  body += "<div class=\"dialog-actions\">" + btn("Close", "close") + "</div>";
  app.openDialog(e->name + " · spell attack " + sign(st.attack), body);
}

// ---- slot recovery ----

std::optional<SlotRecovery> recoveryOf(App& app, const std::string& id) {
  // Only the two recovery features are handled; any other id yields nothing, and both the dialog
  // and the apply step then return silently.
  if (id != "recovery" && id != "naturalrecovery") return std::nullopt;
  const Ctx& here = app.ctx();
  Whole w(app);
  // `slotRecovery` gets both the current, possibly scoped, context and the one built from the
  // whole record.
  Ctx whole(*w.rec, datasets());
  return slotRecovery(here, whole, id);
}

void recoveryDialog(App& app, const Event& ev) {
  auto info = recoveryOf(app, ev.get("id"));
  if (!info) return;
  // A spent pool is refused by throwing, before any dialog is built.
  if (usesLeft(app.store.S, info->pool) <= 0) throw Refusal("This recovery feature is already spent.");
  std::string body = "<p>Choose up to " + std::to_string(info->allowance) +
                     " levels of expended slots after your short rest. Slots of level 6 or higher cannot be recovered.</p>"
                     "<div class=\"form-grid\">";
  // Each slot gets a number input bounded by its spent count and keyed `levelN` in the form. For
  // example, level 2 with 3 spent gives `max="3"` and `data-form="level2"`, which
  // `checkSlotRecovery` then reads back from `ev.form`.
  for (auto& s : info->slots) {
    int spent = spentSlots(app.store.S, s);
    body += "<label class=\"field\"><span>Level " + std::to_string(s.level) + " · " + std::to_string(spent) +
            " spent</span><input type=\"number\" min=\"0\"" + attr("max", std::to_string(spent)) + " value=\"0\"" +
            attr("data-form", "level" + std::to_string(s.level)) + "></label>";
  }
  body += "</div><div class=\"dialog-actions\">" +
          btn("Recover slots", "core-recover-slots", attr("data-id", ev.get("id")).substr(1), "primary") + btn("Cancel", "close") +
          "</div>";
  app.openDialog("Recover spell slots", body);
}

void recoverSlots(App& app, const Event& ev) {
  auto info = recoveryOf(app, ev.get("id"));
  if (!info) return;
  // The chosen amounts are checked against the recovery before the snapshot is taken.
  SlotTake take = checkSlotRecovery(app.store.S, *info, ev.form);
  app.store.remember();
  std::string notice = applySlotRecovery(app.store.S, *info, take);
  app.closeDialog();
  app.store.commit(notice);
}

// ---- custom spells ----

void customCastDialog(App& app, const Event& ev) {
  // Custom spells use the page's current context, not the whole record.
  const Ctx& c = app.ctx();
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) return openBlocked(app, blocked);
  auto e = customSpellAt(c, ev.get("i"));
  if (!e) return;
  const Value& s = e->spell();
  std::vector<std::string> info;
  // Only non-empty fields are joined with " · "; for example a time and a duration alone give "1
  // action · 1 minute". When all three are empty the line reads "Custom spell".
  for (auto k : {"time", "components", "duration"})
    if (!text(member(s, k)).empty()) info.push_back(text(member(s, k)));
  std::string line;
  for (auto& p : info) line += (line.empty() ? "" : " · ") + p;
  std::string body = "<p class=\"small\">" + esc(line.empty() ? "Custom spell" : line) + "</p>";
  std::string now(str(c.get("concentration")));
  // Unlike the class dialog, nothing is said when there is no current concentration.
  if (concentrationOf(*e) && !now.empty()) body += "<p class=\"warning small\">This replaces concentration on " + esc(now) + ".</p>";
  // Leveled spells that aren't prepared get this note; cantrips never do.
  if (e->level > 0 && !e->prepared)
    body += "<p class=\"small\">Not prepared, so spell slots are not offered. Prepare it in the Spellbook to cast it with a slot.</p>";
  if (!e->problem.empty()) body += "<p class=\"warning small\">" + esc(e->problem) + "</p>";
  auto methods = customCastMethods(c, *e);
  body += "<label class=\"field\"><span>Casting method</span><select data-form=\"method\">";
  for (auto& m : methods) body += "<option" + attr("value", m.value) + ">" + esc(m.label) + "</option>";
  body += "</select></label><div class=\"dialog-actions\">" +
          btn("Cast &amp; track", "gh-custom-cast-confirm",
              (attr("data-i", std::to_string(e->customIndex)) + (methods.empty() ? " disabled" : "")).substr(1), "primary") +
          btn("Cancel", "close") + "</div>";
  if (!text(member(s, "text")).empty()) body += paragraphsHtml(splitParagraphs(text(member(s, "text"))));
  app.openDialog("Cast " + e->name, body);
}

void customCastConfirm(App& app, const Event& ev) {
  auto cast = planCustomCast(app.ctx(), ev.get("i"), formMethod(ev));
  if (!cast) return;
  app.store.remember();
  std::string notice = applyCustomCast(app.store.S, *cast);
  app.closeDialog();
  app.store.commit(notice);
}

void customCastPlain(App& app, const Event& ev) {
  // Only "true" or "1" count as a ritual; a missing or other value is a normal cast.
  bool ritual = ev.get("ritual") == "true" || ev.get("ritual") == "1";
  auto cast = planPlainCustomCast(app.store.S, app.ctx(), ev.get("i"), ritual);
  if (!cast) return;
  app.store.remember();
  app.store.commit(applyPlainCustomCast(app.store.S, *cast));
}

void customPrepare(App& app, const Event& ev) {
  const Ctx& c = app.ctx();
  if (!customSpellPreparable(app.store.S, c, ev.get("i"))) return;
  app.store.remember();
  app.store.commit(toggleCustomSpellPrepared(app.store.S, c, ev.get("i")));
}

// One use of a custom feature's own pool, as any counter is spent.
void effectUse(App& app, const Event& ev) {
  // An id is passed only when the event carries one; otherwise the feature is looked up by index
  // alone.
  auto at = customFeatureAt(app.store.S, ev.get("i"), ev.has("id") ? std::optional<std::string>(ev.get("id")) : std::nullopt);
  if (!at) return;
  // The use is checked before `remember`, so the snapshot is taken only once the check has passed.
  checkCustomFeatureUse(app.store.S, *at);
  app.store.remember();
  app.store.commit(spendCustomFeature(app.store.S, *at));
}

bool oneOf(const Event& e, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (e.action == n) return true;
  return false;
}

// The catalogue's search, level and "My class list" controls are view state of their class row.
bool catalogueControl(App& app, const Event& e, bool change) {
  // Events without `spell-cat` are not catalogue controls, and false reports them as unhandled.
  if (!e.has("spell-cat")) return false;
  // The state row is the active scope row if there is one, else the event's `mc`, else "primary".
  std::string row = app.scopeRow.empty() ? (e.mc.empty() ? "primary" : e.mc) : app.scopeRow;
  auto& cv = spellView(app).catalogue[row];
  std::string which = e.get("spell-cat");
  Value typed(e.value);
  // Search text is capped at 200 characters. A level that `spellLevelOf` rejects clears the
  // filter, and the checkbox sets the "mine" flag.
  if (which == "search") cv.search = e.value.substr(0, 200);
  else if (which == "level") cv.level = spellLevelOf(&typed) ? e.value : "";
  else if (which == "mine") cv.mine = e.checked;
  // Typing keeps the focus: the list follows when the control reports its change.
  if (change) app.render();
  return true;
}

}  // namespace

std::string spellLevelSchool(const SpellEntry& e) {
  std::string school = text(member(e.spell(), "school"));
  // For example, level 0 with school "Evocation" gives "Evocation cantrip", and level 3 gives
  // "Level 3 Evocation". An empty school leaves "Cantrip" or "Level 3".
  if (e.level == 0) return school.empty() ? "Cantrip" : school + " cantrip";
  return "Level " + std::to_string(e.level) + (school.empty() ? "" : " " + school);
}

std::string castingAbilityLabel(std::string_view a) {
  // Unknown ability codes are shown as they are.
  std::string n = abilityName(a);
  return n.empty() ? std::string(a) : n;
}

SpellView& spellView(App& app) {
  SpellView& v = app.view<SpellView>("SpellView");
  std::string id(str(member(app.store.S, "id")));
  // The view is reset when the record's id changes, so catalogue filters of one record never carry
  // over to another.
  if (v.recordId != id) {
    v = SpellView{};
    v.recordId = id;
  }
  return v;
}

void registerSpells(App& app) {
  // Registration starts from an empty view, whatever state was left before.
  spellView(app) = SpellView{};
  app.editors["spells"] = EditorDef{"spell", customSpellEditor};
  // `core-special` is claimed only for the two recovery ids, leaving every other `core-special` id
  // to other entries.
  app.dispatch.add({"class-spells", Slot::ClassActions,
                    [](const Event& e, App&) {
                      return oneOf(e, {"core-spell-add", "core-spell-delete", "core-prepare", "core-spell-attack",
                                       "core-cast", "core-cast-confirm", "core-recover-slots"}) ||
                             (e.action == "core-special" && (e.get("id") == "recovery" || e.get("id") == "naturalrecovery"));
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "core-spell-add") spellAdd(a, e);
                      else if (e.action == "core-spell-delete") spellDelete(a, e);
                      else if (e.action == "core-prepare") spellPrepare(a, e);
                      else if (e.action == "core-spell-attack") attackDialog(a, e);
                      else if (e.action == "core-cast") castDialog(a, e);
                      else if (e.action == "core-cast-confirm") recordCast(a, e);
                      else if (e.action == "core-special") recoveryDialog(a, e);
                      else if (e.action == "core-recover-slots") recoverSlots(a, e);
                    },
                    "Could not complete that action.", true});
  // `v7-cast` from the cast dialog's button reaches the same `recordCast` as `core-cast-confirm`,
  // from its own entry in the multiclass slot.
  app.dispatch.add({"cast", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-cast"; },
                    [](App& a, const Event& e) { recordCast(a, e); }, "Could not complete that action.", true});
  app.dispatch.add({"custom-spells", Slot::Pages,
                    [](const Event& e, App&) { return oneOf(e, {"gh-custom-cast", "gh-custom-cast-confirm", "gh-spell-prepare"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-custom-cast") customCastDialog(a, e);
                      else if (e.action == "gh-custom-cast-confirm") customCastConfirm(a, e);
                      else customPrepare(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"custom-spells-general", Slot::General,
                    [](const Event& e, App&) { return oneOf(e, {"add-spell", "edit-spell", "custom-cast", "effect-use"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "add-spell") a.editor("spells", std::nullopt);
                      else if (e.action == "edit-spell") {
                        // The editor opens only when `i` resolves to an entry of `spells`;
                        // otherwise nothing happens.
                        if (auto i = listIndex(a.store.get("spells"), e.get("i"))) a.editor("spells", *i);
                      } else if (e.action == "custom-cast") customCastPlain(a, e);
                      else effectUse(a, e);
                    },
                    "That action could not be completed."});
  // While the user types, the state is updated without a render, so the field keeps focus; the
  // change listener below then renders.
  app.inputListeners.push_back([](App& a, const Event& e) { return catalogueControl(a, e, false); });
  app.changeListeners.push_back([](App& a, const Event& e) { return catalogueControl(a, e, true); });
  registerSpellbook(app);
}

}  // namespace hm
