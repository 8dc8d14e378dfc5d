// Items as records: the item editor with its weapon overview and automatic equipment effects, the
// inventory boxes, adding armour, the armour presets, and the section that manages items, coins
// and weapon records under the Loadout.
#include <cmath>
#include <regex>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages/loadout.hpp"

namespace hm {

namespace {

// Returns "" when the text is all whitespace; "  Rope \n" becomes "Rope".
std::string trimmed(std::string_view s) {
  size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return "";
  size_t b = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(a, b - a + 1));
}

// ---- the item editor ----

// A text or number input and a check box of the editor, bound by `dataAttr` to a member of the
// entry (`data-edit`) or of its rules block (`data-item-rule`).
std::string textInput(std::string_view dataAttr, std::string_view label, std::string_view key, const Value& source,
                      std::string_view type = "text", std::string_view attrs = "") {
  // Extra attributes are appended verbatim after one space, so callers pass ready-made markup such
  // as min="0".
  return "<label class=\"field\"><span>" + esc(label) + "</span><input" + attr("type", type) + attr(dataAttr, key) +
         attr("value", text(member(source, key))) + (attrs.empty() ? "" : " " + std::string(attrs)) + "></label>";
}

std::string checkInput(std::string_view dataAttr, std::string_view label, std::string_view key, const Value& source) {
  return "<label class=\"check\"><input type=\"checkbox\"" + attr(dataAttr, key) +
         (truthy(member(source, key)) ? " checked" : "") + "><span>" + esc(label) + "</span></label>";
}

std::string ruleSelect(std::string_view label, std::string_view key, const Value& rules, const Options& options) {
  // The current value is read as text, so a stored number or boolean compares against the option
  // values as its text form.
  std::string current = text(member(rules, key));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-item-rule", key) + ">";
  bool found = false;
  for (const auto& [value, lbl] : options) {
    bool sel = value == current;
    found = found || sel;
    out += "<option" + attr("value", value) + (sel ? " selected" : "") + ">" + esc(lbl) + "</option>";
  }
  // A stored value the lists do not offer stays visible, so saving never changes it unasked.
  if (!found) out += "<option" + attr("value", current) + " selected>" + esc(current) + "</option>";
  return out + "</select></label>";
}

std::string itemEditorBody(App& app, const Value& entry) {
  const Datasets& d = datasets();
  // The rules block is read once for display; edits go through editRule to the editor's copy.
  Value rules = itemRulesOf(entry);
  std::string out = "<div class=\"form-grid\">" + textInput("data-edit", "Name", "name", entry) +
                    textInput("data-edit", "Quantity", "qty", entry, "number", "min=\"0\"") +
                    textInput("data-edit", "Weight each (lb)", "weight", entry, "number", "min=\"0\" step=\"any\"") +
                    textInput("data-edit", "Container / location", "container", entry) + "</div>";
  out += "<div class=\"check-list\">" + checkInput("data-edit", "Carried", "carried", entry) + checkInput("data-edit", "Equipped", "equipped", entry) +
         checkInput("data-edit", "Attuned", "attuned", entry) + checkInput("data-edit", "Weightless storage", "weightless", entry) + "</div>";
  out += "<label class=\"field area\"><span>Description &amp; notes</span><textarea data-edit=\"notes\">" +
         esc(text(member(entry, "notes"))) + "</textarea></label>";

  Options weapons{{"", "No weapon template"}};
  for (const auto& kv : d.WEAPONS) {
    // Weapons for which weaponObject returns an empty object are left out of the template list.
    Value w = weaponObject(d, kv.key(), "");
    if (!w.get_object().empty()) weapons.emplace_back(std::string(kv.key()), text(member(w, "name")));
  }
  out += "<h3>Weapon overview from this item</h3><div class=\"form-grid\">" +
         ruleSelect("Weapon template", "weaponKey", rules, weapons) +
         textInput("data-item-rule", "Damage override (optional; includes its magic bonus)", "weaponDamage", rules, "text",
                  "maxlength=\"100\" placeholder=\"1d8+1\"") +
         textInput("data-item-rule", "Additional damage dice", "weaponExtraDice", rules, "text", "maxlength=\"100\" placeholder=\"1d6\"") +
         textInput("data-item-rule", "Additional damage type / label", "weaponExtraType", rules, "text", "maxlength=\"80\"") +
         ruleSelect("Wielding", "weaponHands", rules,
                    {{"default", "Template default"},
                     {"one", "One hand; no other weapon (shield OK)"},
                     {"two", "Two hands"},
                     {"dual", "One hand; another weapon held"}}) +
         "</div>" + checkInput("data-item-rule", "Additional damage active", "weaponExtraEnabled", rules);

  // "none" is left out because the empty value already means "Not armour"; the shield is offered
  // after the table entries.
  Options armours{{"", "Not armour"}};
  for (auto& a : armourTable())
    if (std::string_view(a.key) != "none") armours.emplace_back(a.key, a.name);
  armours.emplace_back("shield", "Shield");
  Options links{{"", "No weapon link"}};
  // Link targets come from stored attack records; attacks without an id cannot be linked.
  if (const Value* list = app.store.get("attacks"); list && list->is_array())
    for (const auto& a : list->get_array())
      if (std::string id = text(member(a, "id")); !id.empty()) links.emplace_back(id, text(member(a, "name")));
  out += "<h3>Automatic equipment effects</h3>" + checkInput("data-item-rule", "Enable item mechanics", "enabled", rules) +
         checkInput("data-item-rule", "Requires attunement for magical effects", "requiresAttunement", rules) +
         "<div class=\"form-grid\">" +
         ruleSelect("Activate bonuses when", "activation", rules,
                    {{"equipped", "Equipped"}, {"attuned", "Attuned"}, {"carried", "Carried"}}) +
         ruleSelect("Armour or shield", "armour", rules, armours) +
         ruleSelect("Linked weapon (optional)", "weaponId", rules, links) +
         textInput("data-item-rule", "Magic bonus: weapon, armour or shield", "magic", rules, "number", "min=\"-100\" max=\"100\" step=\"1\"") +
         "</div>";
  std::string bonuses = "<div class=\"form-grid\">";
  const Value* b = member(rules, "bonuses");
  for (auto& [key, label] : targetBonuses()) {
    // A bonus with no stored value shows 0, which editRule treats as no bonus.
    const Value* v = b ? member(*b, key) : nullptr;
    bonuses += "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"number\" min=\"-100\" max=\"100\"" +
               attr("data-item-bonus", key) + attr("value", v ? text(*v) : std::string("0")) + "></label>";
  }
  out += "<details><summary>Other bonuses: skills, saves, AC, movement and more</summary>" + bonuses +
         "</div></details>";
  return out;
}

// Typing in the block's controls edits the open editor's copy only.
bool editRule(App& app, const Event& e) {
  // Returns false for other events so later listeners still see them.
  bool rule = e.has("item-rule"), bonus = e.has("item-bonus");
  if (!rule && !bonus) return false;
  // Without an open inventory editor the event is still consumed, and nothing changes.
  if (!app.EDIT || app.EDIT->list != "inventory" || !app.EDIT->value.is_object()) return true;
  auto& item = app.EDIT->value.as_object();
  // Creates the rules block from itemRulesOf when the entry has none or holds a non-object.
  if (!item.contains("mechanics") || !item["mechanics"].is_object()) item["mechanics"] = itemRulesOf(app.EDIT->value);
  auto& block = item["mechanics"].as_object();
  if (bonus) {
    std::string key = e.get("item-bonus");
    // Unknown bonus targets are dropped, so only listed targets reach the stored bonuses.
    if (!isBonusTarget(key)) return true;
    auto& b = objectAt(item["mechanics"], "bonuses");
    double v = num(Value(e.value));
    // Typing 0 removes the key, so only nonzero bonuses are stored.
    if (v == 0) eraseStable(b, key);
    else b[key] = v;
    return true;
  }
  std::string key = e.get("item-rule");
  // Only these rule keys are written; any other data-item-rule name is ignored.
  static const std::vector<std::string> known{"enabled", "requiresAttunement", "activation", "armour", "weaponId",
                                              "magic", "weaponKey", "weaponDamage", "weaponHands", "weaponExtraDice",
                                              "weaponExtraType", "weaponExtraEnabled"};
  if (std::find(known.begin(), known.end(), key) == known.end()) return true;
  // Check boxes store a boolean and magic a number; every other key stores the typed text.
  if (e.inputType == "checkbox") block[key] = e.checked;
  else if (key == "magic") block[key] = num(Value(e.value));
  else block[key] = e.value;
  return true;
}

void saveItem(App& app) {
  // Requires an open editor; the dispatch predicate in registerItemEditor checks app.EDIT before
  // calling this.
  auto& ed = *app.EDIT;
  if (!ed.value.is_object()) throw Refusal("Enter an item name.");
  auto& v = ed.value.as_object();
  if (trimmed(text(v.if_contains("name"))).empty()) throw Refusal("Enter an item name.");
  if (const Value* m = v.if_contains("mechanics"); m && !validItemRules(*m, datasets()))
    throw Refusal("Check the item bonus numbers and activation options.");
  // Both quantity and weight must be present, finite and at least 0; a missing member is refused,
  // not defaulted.
  for (auto k : {"qty", "weight"}) {
    const Value* n = v.if_contains(k);
    if (!n || !n->is_number() || !std::isfinite(asDouble(*n)) || asDouble(*n) < 0)
      throw Refusal("Enter valid quantity and weight.");
  }
  // The members every stored item needs, whatever the entry held before.
  if (!v.contains("carried") || !v["carried"].is_bool()) v["carried"] = truthy(v.if_contains("carried"));
  // A hand assignment is dropped when the item is not equipped.
  if (!truthy(v.if_contains("equipped"))) eraseStable(v, "hand");
  Value* list = member(app.store.S, "inventory");
  if (!list || !list->is_array()) throw Refusal("That list is not part of this character.");
  // An edit whose index is now past the end of the list is refused rather than appended.
  if (ed.index && *ed.index >= list->get_array().size()) throw Refusal("That entry no longer exists.");
  // All checks come before remember, so a refused save leaves the store untouched.
  app.store.remember();
  // The list is fetched again after remember rather than reusing `list`.
  auto& items = member(app.store.S, "inventory")->get_array();
  // A new item goes to the end, and `at` is its new position.
  size_t at = ed.index ? *ed.index : items.size();
  if (ed.index) items[at] = ed.value;
  else items.push_back(ed.value);
  // Receives the saved item's position, so the armour rule is applied for that item.
  exclusiveArmour(app.store.S, at);
  // The dialog closes before the commit message is issued.
  app.closeDialog();
  app.store.commit("Item saved; active bonuses updated.");
}

// ---- inventory boxes and limits ----

std::optional<std::pair<size_t, std::string>> inventoryFlag(std::string_view field) {
  // Matches paths such as "inventory.3.equipped", giving {3, "equipped"}. At most 6 digits are
  // accepted, so the index always fits stoul.
  static const std::regex re("^inventory\\.(\\d{1,6})\\.(carried|equipped|attuned)$");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(field.begin(), field.end(), m, re)) return std::nullopt;
  return std::pair{static_cast<size_t>(std::stoul(m[1].str())), m[2].str()};
}

bool inventoryBox(App& app, const Event& e) {
  auto flag = inventoryFlag(e.field);
  if (!flag) return false;
  Value* inv = member(app.store.S, "inventory");
  // A path to a missing or non-object item is consumed without any change.
  if (!inv || !inv->is_array() || flag->first >= inv->get_array().size() || !inv->get_array()[flag->first].is_object())
    return true;
  app.store.remember();
  auto& item = member(app.store.S, "inventory")->get_array()[flag->first].get_object();
  // Non-checkbox events read their value through truthy.
  bool on = e.inputType == "checkbox" ? e.checked : truthy(Value(e.value));
  item[flag->second] = on;
  // Unequipping drops the hand assignment, as saveItem does.
  if (flag->second == "equipped" && !on) eraseStable(item, "hand");
  // Receives the toggled item's position, so the armour rule is applied for that item.
  exclusiveArmour(app.store.S, flag->first);
  app.store.commit("Equipment updated. Active bonuses recalculated.");
  return true;
}

FieldRule limitRule(std::function<bool(std::string_view)> matches, std::function<double(double)> limit) {
  // Sets writeBack when the limit changed the number or the input was not a number. For example,
  // coins at -5 are stored as 0 and the field is rewritten.
  return {std::move(matches), [limit](App&, std::string_view, Value v, bool& writeBack) -> Value {
            double typed = num(v);
            double out = limit(typed);
            if (out != typed || !v.is_number()) writeBack = true;
            return out;
          }};
}

// ---- adding armour, armour presets ----

void addArmour(App& app) {
  LoadoutView& v = loadoutView(app);
  const ArmourDef* a = armour(v.armourKey);
  bool shield = v.armourKey == "shield";
  // A missing, unknown or "none" key returns silently; only the shield bypasses the table lookup.
  if (!shield && (!a || v.armourKey == "none")) return;
  auto magic = textToNumber(v.armourMagic);
  // The magic bonus must be a whole number from 0 to 10; "1.5" or "11" adds nothing.
  if (!magic || std::floor(*magic) != *magic || *magic < 0 || *magic > 10) return;
  std::string name = shield ? std::string("Shield") : std::string(a->name);
  // A bonus of 0 leaves the name bare; 2 gives, for example, "Shield +2".
  if (*magic > 0) name += " +" + formatNumber(*magic);
  Value item = entryTemplate("inventory", app.store.S, app.platform);
  auto& o = item.as_object();
  o["name"] = name;
  o["qty"] = 1;
  o["weight"] = 0;
  o["container"] = "On person";
  o["carried"] = true;
  o["equipped"] = true;
  o["notes"] = "Record weight and any additional properties from your item.";
  // Starts from the defaults itemRulesOf gives an empty object, then fills the armour rules.
  Value rules = itemRulesOf(Object{});
  auto& r = rules.as_object();
  r["enabled"] = true;
  r["activation"] = "equipped";
  r["armour"] = v.armourKey;
  r["magic"] = *magic;
  r["requiresAttunement"] = v.armourAttune;
  o["mechanics"] = std::move(rules);
  app.store.remember();
  // An inventory member that is missing or not an array is replaced by an empty list before the
  // push.
  if (Value* list = member(app.store.S, "inventory"); !list || !list->is_array()) app.store.S.as_object()["inventory"] = Array{};
  auto& items = member(app.store.S, "inventory")->get_array();
  items.push_back(std::move(item));
  // The index of the new last item is passed so the armour rule is applied for it.
  exclusiveArmour(app.store.S, items.size() - 1);
  app.store.commit(name + " added and equipped.");
}

void chooseArmourPreset(App& app, const Event& e) {
  const ArmourDef* a = armour(e.get("key"));
  if (!a) return;
  app.store.remember();
  auto& S = app.store.S.as_object();
  // The "none" preset removes the stored armour choice instead of storing "none".
  bool none = std::string_view(a->key) == "none";
  S["acMode"] = a->mode;
  S["acBase"] = a->base;
  auto& choices = objectAt(S["rules"], "choices");
  // Only the stored armour choice is removed; acMode and acBase above still take the preset's
  // values.
  if (none) eraseStable(choices, "armour");
  else choices["armour"] = a->key;
  app.store.commit(none ? std::string("No armour: Armour Class is 10 + Dexterity.")
                        : std::string(a->name) + " set as the armour you wear. Armour Class follows it.");
}

}  // namespace

std::string armourPresets(App& app) {
  const Value* preset = app.store.get("rules.choices.armour");
  std::string current = preset ? text(*preset) : std::string();
  // A sheet with no acMode counts as unarmoured.
  std::string mode(str(app.store.get("acMode"), "unarmoured"));
  std::string out = "<details><summary>Armour presets</summary><p class=\"small\">Sets the calculation below to a suit "
                    "from the armour table. Armour items worn from the Loadout take precedence while worn.</p>"
                    "<div class=\"card-actions\">";
  for (auto& a : armourTable()) {
    // "none" shows as pressed only when no armour choice is stored and the mode is unarmoured; any
    // other preset is pressed when its key is the stored choice.
    bool on = std::string_view(a.key) == "none" ? (current.empty() && mode == "unarmoured") : current == a.key;
    out += "<button type=\"button\" class=\"ghost small\" data-action=\"core-armour\"" + attr("data-key", a.key) +
           attr("aria-pressed", on ? "true" : "false") + ">" + esc(a.name) + "</button>";
  }
  return out + "</div></details>";
}

std::string manageSection(App& app, const Snapshot& snap) {
  auto& st = app.store;
  LoadoutView& v = loadoutView(app);
  const Ctx& c = app.ctx();
  std::string out;

  // Add armour or shield.
  std::string pick = "<div class=\"form-grid\"><label class=\"field\"><span>Armour or shield</span><select data-v6-armour=\"key\">";
  auto option = [&](std::string_view key, std::string_view label) {
    // The selection follows the loadout view state, not the store, so it survives re-renders
    // before "Add & equip".
    pick += "<option" + attr("value", key) + (v.armourKey == key ? " selected" : "") + ">" + esc(label) + "</option>";
  };
  for (auto& a : armourTable())
    if (std::string_view(a.key) != "none") option(a.key, std::string(a.name) + " · " + a.mode);
  option("shield", "Shield");
  pick += "</select></label><label class=\"field\"><span>Magic bonus</span><input type=\"number\" min=\"0\" max=\"10\" "
          "step=\"1\" data-v6-armour=\"magic\"" +
          attr("value", v.armourMagic) + "></label></div><label class=\"check\"><input type=\"checkbox\" data-v6-armour=\"attune\"" +
          (v.armourAttune ? " checked" : "") + "><span>Requires attunement</span></label>" +
          btn("Add &amp; equip", "v6-armour-add", "", "primary");
  out += "<h3>Add armour or shield</h3>" + pick;

  // Weapon records.
  std::string weapons;
  if (const Value* list = st.get("attacks"); list && list->is_array()) {
    const auto& a = list->get_array();
    for (size_t i = 0; i < a.size(); ++i) {
      std::string id = text(member(a[i], "id"));
      std::string line;
      // Matches the stored record to its computed attack by id; an empty id never matches, and
      // when several match the last one wins.
      for (auto& s : snap.attacks)
        if (!id.empty() && s.id == id) line = sign(s.toHit) + " · " + (s.problem.empty() ? s.damage + " " + s.type : s.problem);
      // Edit buttons address records by list position, not by id.
      weapons += "<li><span>" + esc(text(member(a[i], "name"))) + "</span> <span class=\"small\">" + esc(line) + "</span> " +
                 btn("Edit", "edit-attack", attr("data-i", std::to_string(i)).substr(1), "ghost small") + "</li>";
    }
  }
  out += "<h3>Weapon loadout</h3>" +
         (weapons.empty() ? std::string("<p class=\"small\">No weapon records yet.</p>") : "<ul class=\"plain-list\">" + weapons + "</ul>") +
         "<div class=\"card-actions\">" + btn("+ Weapon", "weapon-new", "", "ghost small") +
         btn("+ Custom attack", "add-attack", "", "ghost small") + "</div>";

  // Coins, carrying, attunement.
  out += "<h3>Coin purse</h3><div class=\"form-grid\">" + field(st, "CP", "coins.cp", "number", "min=\"0\"") +
         field(st, "SP", "coins.sp", "number", "min=\"0\"") + field(st, "GP", "coins.gp", "number", "min=\"0\"") +
         field(st, "PP", "coins.pp", "number", "min=\"0\"") + "</div>";
  std::string warn = encumbranceWarning(snap.carried, snap.capacity);
  out += "<h3>Carrying</h3><p>Load " + formatNumber(snap.carried) + " lb · capacity " + formatNumber(snap.capacity) +
         " lb</p>" + (warn.empty() ? "" : "<p class=\"small warn\">" + esc(warn) + "</p>") +
         "<div class=\"form-grid\">" +
         field(st, "Capacity multiplier", "carryingMult", "number", "min=\"0.25\" step=\"0.25\"") + "</div>";
  // Above the limit the count is still shown, with a warning.
  int count = attunedCount(st.S), limit = attuneLimit(st.S);
  out += "<h3>Attunement</h3><p>" + std::to_string(count) + " / " + std::to_string(limit) + " attuned</p>" +
         (count > limit ? "<p class=\"small warn\">Over attunement limit.</p>" : "") + "<div class=\"form-grid\">" +
         field(st, "Attunement limit", "attuneMax", "number", "min=\"0\" step=\"1\"") + "</div>";

  // The inventory with its boxes, narrowed by the live filter.
  std::vector<LiveEntry> rows;
  const Value* inv = st.get("inventory");
  size_t total = inv && inv->is_array() ? inv->get_array().size() : 0;
  for (size_t i = 0; i < total; ++i) {
    const Value& x = inv->get_array()[i];
    std::string name = text(member(x, "name"));
    std::string idx = std::to_string(i);
    auto box = [&](std::string_view label, std::string_view key) {
      // The path has the form inventoryFlag matches, so a tick here reaches inventoryBox on
      // change.
      std::string path = "inventory." + idx + "." + std::string(key);
      return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-field", path) +
             (truthy(member(x, key)) ? " checked" : "") + attr("aria-label", std::string(label) + " · " + name) + "><span>" +
             esc(label) + "</span></label>";
    };
    std::string row = "<div><strong>" + esc(name.empty() ? "Unnamed item" : name) + "</strong> <span class=\"small\">×" +
                      esc(text(member(x, "qty"))) + " · " + esc(text(member(x, "weight"))) + " lb each</span>";
    // The effect summary and its active state are shown only for items whose mechanics are
    // enabled.
    if (const Value* m = member(x, "mechanics"); m && m->is_object() && truthy(member(*m, "enabled")))
      row += "<p class=\"small\">" + esc(itemSummary(c, x)) + " · <span class=\"" +
             std::string(c.itemActive(x) ? "on" : "off") + "\">" + (c.itemActive(x) ? "Effects active" : "Effects inactive") +
             "</span></p>";
    row += "</div><div class=\"card-actions\">" + box("Carried", "carried") + box("Equipped", "equipped") +
           box("Attuned", "attuned") + btn("Edit", "edit-item", attr("data-i", idx).substr(1), "ghost small") + "</div>";
    // The first string is what the live filter searches: the name and the notes.
    rows.push_back({name + " " + text(member(x, "notes")), row, "item-row"});
  }
  out += "<h3>Inventory</h3><div class=\"card-actions\">" + btn("+ Add item", "add-item", "", "ghost small") +
         btn("Item catalogue", "gh-cat-open", "", "ghost small") + "</div>" + liveFilterList(app, "inventory", "items", rows);

  // Weapons the inventory supplies while their item is active.
  std::string active;
  for (auto& s : snap.attacks) {
    // Only computed attacks whose id begins with "item:" are listed; the rest of the id names the
    // item.
    if (s.id.rfind("item:", 0) != 0) continue;
    // The edit button appears only when that item is still found in the inventory.
    auto i = itemIndex(st.S, s.id.substr(5));
    active += "<li><span>" + esc(s.name) + "</span> <span class=\"small\">" +
              esc(sign(s.toHit) + " · " + (s.problem.empty() ? s.damage + " " + s.type : s.problem)) + "</span> " +
              (i ? btn("Edit item", "edit-item", attr("data-i", std::to_string(*i)).substr(1), "ghost small") : "") +
              "</li>";
  }
  out += "<h3>Active inventory weapons</h3>" +
         (active.empty() ? std::string("<p class=\"small\">No inventory weapon is active.</p>")
                         : "<ul class=\"plain-list\">" + active + "</ul>");
  return "<details class=\"panel manage\"><summary>Manage items, coins and weapon records</summary>" + out + "</details>";
}

void registerItemEditor(App& app) {
  registerEquipmentImport();
  app.editors["inventory"] = EditorDef{"item", itemEditorBody};
  app.dispatch.add({"equipment", Slot::Tokens,
                    [](const Event& e, App& a) {
                      // Saving is claimed only while the open editor edits the inventory list,
                      // which also guarantees saveItem an editor.
                      return (e.action == "editor-save" && a.EDIT && a.EDIT->list == "inventory") ||
                             e.action == "v6-armour-add";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v6-armour-add") addArmour(a);
                      else saveItem(a);
                    },
                    "That action could not be completed.", true});
  app.dispatch.add({"items", Slot::General,
                    [](const Event& e, App&) { return e.action == "add-item" || e.action == "edit-item"; },
                    [](App& a, const Event& e) {
                      if (e.action == "add-item") {
                        a.editor("inventory", std::nullopt);
                        return;
                      }
                      auto n = textToNumber(e.get("i"));
                      // Negative or fractional indices are ignored; an index past the end is
                      // refused later, in saveItem.
                      if (!n || *n < 0 || std::floor(*n) != *n) return;
                      a.editor("inventory", static_cast<size_t>(*n));
                    },
                    "That action could not be completed.", true});
  app.dispatch.add({"armour-preset", Slot::ClassActions, [](const Event& e, App&) { return e.action == "core-armour"; },
                    [](App& a, const Event& e) { chooseArmourPreset(a, e); }, "Could not complete that action.", true});

  app.inputListeners.push_back([](App& a, const Event& e) {
    if (editRule(a, e)) return true;
    // Inventory checkboxes are consumed on input and applied only by the change listener, so a
    // tick counts once.
    if (inventoryFlag(e.field)) return true;  // applied on change
    if (e.has("v6-armour")) {
      LoadoutView& v = loadoutView(a);
      std::string k = e.get("v6-armour");
      // Typing updates only the magic text; the key and the attunement box are taken on change.
      // Values are cut to 20 characters.
      if (k == "magic") v.armourMagic = e.value.substr(0, 20);
      return true;
    }
    return false;
  });
  app.changeListeners.push_back([](App& a, const Event& e) {
    if (editRule(a, e)) return true;
    if (inventoryBox(a, e)) return true;
    if (e.has("v6-armour")) {
      LoadoutView& v = loadoutView(a);
      std::string k = e.get("v6-armour");
      // The armour key is cut to 40 characters before it is stored in the view.
      if (k == "key") v.armourKey = e.value.substr(0, 40);
      else if (k == "magic") v.armourMagic = e.value.substr(0, 20);
      else if (k == "attune") v.armourAttune = e.checked;
      return true;
    }
    return false;
  });

  auto exact = [](std::string p) { return [p](std::string_view path) { return path == p; }; };
  // Coins are floored at 0 and otherwise stored as typed.
  app.fieldRules.push_back(limitRule(
      [](std::string_view p) { return p == "coins.cp" || p == "coins.sp" || p == "coins.gp" || p == "coins.pp"; },
      [](double n) { return std::max(0.0, n); }));
  // Rounds to the nearest quarter, then clamps to 0.25–100: 1.3 gives jsRound(5.2) / 4 = 5 / 4 =
  // 1.25, and 0 becomes 0.25.
  app.fieldRules.push_back(limitRule(exact("carryingMult"),
                                     [](double n) { return clampNumber(jsRound(n * 4) / 4, 0.25, 100); }));
  // Rounds to a whole number and clamps to 0–100, so 3.6 gives 4 and -2 gives 0.
  app.fieldRules.push_back(limitRule(exact("attuneMax"), [](double n) { return clampNumber(jsRound(n), 0, 100); }));
}

}  // namespace hm
