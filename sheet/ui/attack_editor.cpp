// Adding attacks: from the weapon list (a ready-made record from the weapon table) or through the
// attack editor, the entry editor's body for the `attacks` list. The editor's save checks the dice
// and the enchantment (actions.cpp), so a saved attack always loads again.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

std::string editText(std::string_view label, std::string_view key, const Value& entry, std::string_view type = "text") {
  // The data-edit attribute carries the entry key the typed value is written to; the value shown
  // is the member's text.
  return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr("data-edit", key) +
         attr("value", text(member(entry, key))) + "></label>";
}

std::string editNumber(std::string_view label, std::string_view key, const Value& entry) {
  // A missing or non-numeric member is shown through num() and formatNumber, with step 1 for whole
  // numbers.
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"number\" step=\"1\"" +
         attr("data-edit", key) + attr("value", formatNumber(num(member(entry, key)))) + "></label>";
}

std::string editCheck(std::string_view label, std::string_view key, const Value& entry) {
  // The box is ticked whenever the member is truthy, not only when it is true.
  return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-edit", key) +
         (truthy(member(entry, key)) ? " checked" : "") + "><span>" + esc(label) + "</span></label>";
}

std::string editSelect(std::string_view label, std::string_view key, const Value& entry, const Options& options) {
  std::string current(str(member(entry, key)));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-edit", key) + ">";
  for (auto& [value, shown] : options)
    out += "<option" + attr("value", value) + (value == current ? " selected" : "") + ">" + esc(shown) + "</option>";
  return out + "</select></label>";
}

std::string editorBody(App&, const Value& entry) {
  // The ability choice starts with "auto", followed by every ability with its full name.
  Options abilities{{"auto", "Automatic (Strength; Dexterity when better for finesse, always for ranged)"}};
  for (auto a : ABILITIES) abilities.emplace_back(a, abilityName(a));
  std::string body = "<div class=\"form-grid\">";
  body += editText("Name", "name", entry);
  body += editText("Damage dice", "dice", entry);
  body += editText("Damage type", "type", entry);
  body += editText("Range", "range", entry);
  body += editSelect("Ability", "ability", entry, abilities);
  body += editSelect("Proficiency", "proficiencyMode", entry,
                     {{"auto", "From my weapon training"}, {"manual", "As ticked below"}});
  body += editNumber("Enchantment bonus", "magic", entry);
  body += editNumber("Attack roll adjustment", "hitBonus", entry);
  body += editNumber("Damage adjustment", "damageBonus", entry);
  body += "</div><div class=\"check-list\">";
  body += editCheck("Proficient", "proficient", entry);
  body += editCheck("Add the ability modifier to damage", "addMod", entry);
  body += editCheck("Ranged", "ranged", entry);
  body += editCheck("Finesse", "finesse", entry);
  body += editCheck("Heavy", "heavy", entry);
  body += editCheck("Unarmed Strike", "unarmed", entry);
  body += "</div><label class=\"field area\"><span>Notes</span><textarea data-edit=\"notes\">" +
          esc(text(member(entry, "notes"))) + "</textarea></label>";
  return body;
}

std::optional<size_t> indexOf(const Event& e, const Value* list) {
  auto i = textToNumber(e.get("i"));
  // Yields nothing unless "i" is present, numeric, whole and inside the list, so a stale or
  // malformed index opens no editor.
  if (!list || !list->is_array() || e.get("i").empty() || !i || *i < 0 || std::floor(*i) != *i ||
      *i >= static_cast<double>(list->get_array().size()))
    return std::nullopt;
  return static_cast<size_t>(*i);
}

void openEditor(App& app, std::optional<size_t> index) {
  app.editor("attacks", index);
  // Stops when the editor did not open on an attack object.
  if (!app.EDIT || app.EDIT->list != "attacks" || !app.EDIT->value.is_object()) return;
  // An attack edited by hand keeps its own proficiency choice from now on.
  auto& o = app.EDIT->value.as_object();
  // New attacks and older ones without the field start with a manual proficiency choice.
  if (!o.contains("proficiencyMode")) o["proficiencyMode"] = "manual";
}

void weaponList(App& app) {
  std::string rows;
  for (const auto& kv : datasets().WEAPONS) {
    const Value& row = kv.value();
    // Rows that are not arrays or have fewer than three fields are left out; the button shows the
    // first three fields and carries the weapon key.
    if (!row.is_array() || row.as_array().size() < 3) continue;
    const auto& w = row.as_array();
    rows += "<li>" + btn(esc(text(w[0]) + " · " + text(w[1]) + " " + text(w[2])), "weapon-add",
                         attr("data-key", kv.key()), "ghost") + "</li>";
  }
  app.openDialog("Add a weapon", "<ul class=\"weapon-list\">" + rows + "</ul><div class=\"dialog-actions\">" +
                                     btn("Close", "close") + "</div>");
}

void weaponAdd(App& app, const Event& e) {
  std::string key = e.get("key");
  // The new attack gets a fresh uid; an empty result means the key named no weapon and is refused
  // before remember(), so no undo step is left.
  Value w = weaponObject(datasets(), key, uid(app.platform));
  if (!w.is_object() || w.as_object().empty()) throw Refusal("Choose a weapon from the list.");
  std::string name = text(member(w, "name"));
  app.store.remember();
  Value& list = app.store.S.as_object()["attacks"];
  // A missing or non-list attacks member is replaced with an empty list before the new attack is
  // appended.
  if (!list.is_array()) list = Array{};
  list.as_array().push_back(std::move(w));
  app.closeDialog();
  app.store.commit("Added " + name + ".");
}

}  // namespace

void registerAttackEditor(App& app) {
  // Registers the entry editor for the attacks list, whose body editorBody draws.
  app.editors["attacks"] = EditorDef{"attack", editorBody};
  app.dispatch.add({"weapon-list", Slot::Resources,
                    [](const Event& e, App&) { return e.action == "weapon-new" || e.action == "weapon-add"; },
                    [](App& a, const Event& e) {
                      // weapon-new opens the weapon list; any other matched action, weapon-add,
                      // adds the chosen weapon.
                      if (e.action == "weapon-new") weaponList(a);
                      else weaponAdd(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"attack-editor", Slot::General,
                    [](const Event& e, App&) { return e.action == "add-attack" || e.action == "edit-attack"; },
                    [](App& a, const Event& e) {
                      if (e.action == "add-attack") openEditor(a, std::nullopt);
                      else if (auto i = indexOf(e, a.store.get("attacks"))) openEditor(a, *i);
                    },
                    "That action could not be completed.", true});
}

}  // namespace hm
