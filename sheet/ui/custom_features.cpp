/*
 * Manages player-defined features in the record's "effects" array and conditional bonus rules in
 * "combat.effects", through dialogs whose submit actions come back to the handlers registered in
 * registerCustomFeatures. Effects can be made in the generic entry editor (featureEditor supplies
 * its body), as a one-bonus quick effect, or as the reminder of a custom feat or trait; the last
 * two start from entryTemplate. The rule dialog and its save share a per-App RuleView that
 * remembers which rule is being edited, so ruleDialog must run before ruleSave, and a save or
 * delete clears it. Bad typed input throws Refusal before remember, and bad indexes are ignored;
 * effectPlace and placeName decide where a feature appears.
 */
#include "sheet/ui/custom_features.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Shown when a typed bonus is blank, fractional or outside −100..100.
const char* const kBonusMessage = "Enter a whole-number bonus between −100 and 100.";
// The bonuses saved on every rule. ruleDialog and ruleSave both walk this list, so the form names
// "bonus:<key>" match between them.
const char* const kRuleBonusKeys[] = {"attack", "damage", "ac", "saves", "speed", "hp", "spellAttack", "dc", "skill:Perception"};

// A whole number from −100 to 100 typed into a control, else nothing.
std::optional<double> wholeBonus(const std::string& typed) {
  // Blank text is refused outright, separately from the number check. For example, "3" gives 3,
  // while "2.5" and "101" give nothing.
  auto n = textToNumber(trim(typed));
  if (trim(typed).empty() || !n || std::floor(*n) != *n || *n < -100 || *n > 100) return std::nullopt;
  return *n;
}

// Gives a position only when list is an array and i is a whole number from 0 up to its size minus
// one; a null or non-array list gives nothing.
std::optional<size_t> indexIn(const Value* list, const std::string& i) {
  auto n = textToNumber(i);
  if (!list || !list->is_array() || !n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(list->get_array().size()))
    return std::nullopt;
  return static_cast<size_t>(*n);
}

// ---- the custom feature editor body (the generic entry editor stores it) ----

std::string editText(std::string_view label, std::string_view key, const Value& entry, std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-edit", key) +
         attr("value", text(member(entry, key))) + std::string(extra) + "></label>";
}
std::string editSelect(std::string_view label, std::string_view key, const Value& entry, const Options& opts) {
  std::string current(str(member(entry, key)));
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-edit", key) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
// Shows the entry's "bonuses" member for this key, or 0 when the entry has no bonuses object.
std::string bonusInput(std::string_view label, std::string_view key, const Value& entry) {
  const Value* b = member(entry, "bonuses");
  double v = b ? num(member(*b, key)) : 0;
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"number\" step=\"1\" min=\"-100\" max=\"100\"" +
         attr("data-bonus", key) + attr("value", formatNumber(v)) + "></label>";
}

// Fixed general bonuses come first. Individual skill, save and check targets from targetBonuses
// follow in a collapsed section, keeping the form short.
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
  for (auto& [k, l] : std::initializer_list<std::pair<const char*, const char*>>{
           {"ac", "AC"}, {"attack", "Weapon attack"}, {"damage", "Weapon damage"}, {"dc", "Save DC"},
           {"spellAttack", "Spell attack"}, {"magic", "Non-stacking magic bonus"}, {"saves", "All saves"},
           {"checks", "All checks"}, {"speed", "Speed (ft)"}, {"initiative", "Initiative"}, {"hp", "Max HP"}})
    body += bonusInput(l, k, entry);
  body += "</div><details><summary>Individual skills, saves &amp; ability checks</summary><div class=\"form-grid\">";
  for (auto& [k, l] : targetBonuses())
    if (k.starts_with("skill:") || k.starts_with("save:") || k.starts_with("check:")) body += bonusInput(l, k, entry);
  return body + "</div></details>";
}

// ---- quick bonus ----

void quickBonusDialog(App& app) {
  std::string sel = "<label class=\"field\"><span>Applies to</span><select data-form=\"target\">";
  for (auto& [k, l] : targetBonuses())
    sel += "<option" + attr("value", k) + (k == "skill:Perception" ? " selected" : "") + ">" + esc(l) + "</option>";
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

// A name longer than 200 bytes is cut to 200, and the note to 50000.
void quickBonusSave(App& app, const Event& e) {
  auto f = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string name = trim(f("name"));
  if (name.empty()) throw Refusal("Give the bonus a name.");
  if (name.size() > 200) name = name.substr(0, 200);
  std::string target = f("target");
  auto value = wholeBonus(f("value"));
  // The target must be a known bonus target and the value a whole number from −100 to 100.
  if (!isBonusTarget(target) || !value) throw Refusal(kBonusMessage);
  app.store.remember();
  auto& S = app.store.S.as_object();
  if (!S["effects"].is_array()) S["effects"] = Array{};
  // The new effect is active, unlimited and manually recovered, with a single bonus. For example,
  // target "skill:Perception" with value 2 stores bonuses {"skill:Perception": 2}.
  Value fx = entryTemplate("effects", app.store.S, app.platform);
  auto& o = fx.as_object();
  o["name"] = name;
  o["text"] = f("note").substr(0, 50000);
  o["source"] = "Item / table ruling";
  o["active"] = true;
  o["duration"] = "Manual duration";
  o["max"] = 0;
  o["recovery"] = "manual";
  o["bonuses"] = Object{{target, *value}};
  S["effects"].as_array().push_back(std::move(fx));
  app.closeDialog();
  app.store.commit(name + ": " + bonusLabel(target) + " " + sign(*value) + ".");
}

// ---- where a feature shows and switching it ----

void placeChooser(App& app, const Event& e) {
  const Value* fx = app.store.get("effects");
  auto i = indexIn(fx, e.get("id"));
  if (!i) return;
  std::string body = "<p>Choose where this feature shows.</p><div class=\"dialog-actions\">";
  for (auto p : {"main", "reminders", "character"})
    body += btn(esc(placeName(p)), "gh-effect-place", (attr("data-id", std::to_string(*i)) + attr("data-place", p)).substr(1));
  app.openDialog(text(member(fx->get_array()[*i], "name")), body + btn("Cancel", "close") + "</div>");
}

void placeFeature(App& app, const Event& e) {
  auto i = indexIn(app.store.get("effects"), e.get("id"));
  std::string place = e.get("place");
  // Only the three explicit places are accepted, so a feature can't be moved back to Automatic
  // from this path.
  if (!i || (place != "main" && place != "reminders" && place != "character")) return;
  app.store.remember();
  Value& f = member(app.store.S, "effects")->get_array()[*i];
  f.as_object()["place"] = place;
  // The dialog is closed only when one is open.
  if (app.dialogOpen) app.closeDialog();
  app.store.commit(text(member(f, "name")) + " now shows in: " + placeName(place) + ".");
}

void toggleFeature(App& app, const Event& e) {
  auto i = indexIn(app.store.get("effects"), e.get("id"));
  if (!i) return;
  app.store.remember();
  Value& f = member(app.store.S, "effects")->get_array()[*i];
  bool on = !truthy(member(f, "active"));
  f.as_object()["active"] = on;
  std::string cost(str(member(f, "cost")));
  // Switching on a feature that costs an Action, Bonus Action or Reaction marks that resource as
  // spent for the turn. When the turn state is missing, it is created at round 1 with nothing
  // spent. Switching off leaves the turn unchanged.
  if (on && (cost == "action" || cost == "bonus" || cost == "reaction")) {
    auto& rules = objectAt(app.store.S, "rules");
    if (!rules["turn"].is_object()) rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
    rules["turn"].as_object()[cost] = true;
  }
  std::string name = text(member(f, "name"));
  app.store.commit(on ? name + " on. Its bonuses are applied." : name + " ended.");
}

// ---- conditional bonus rules ----

struct RuleView {
  // The index of the rule the open dialog edits, or nothing for a new rule.
  std::optional<size_t> editing;
};
// A function-local static keyed by App address, so each App instance has its own edit state.
std::map<const App*, RuleView>& ruleViews() {
  static std::map<const App*, RuleView> v;
  return v;
}

// The data-form names are read back from the event's form by ruleSave.
std::string formSelect(std::string_view label, std::string_view key, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-form", key) + ">";
  for (auto& [v, l] : opts) out += "<option" + attr("value", v) + (v == current ? " selected" : "") + ">" + esc(l) + "</option>";
  return out + "</select></label>";
}
std::string formText(std::string_view label, std::string_view key, const std::string& value, std::string_view extra = "") {
  return "<label class=\"field\"><span>" + esc(label) + "</span><input type=\"text\"" + attr("data-form", key) + attr("value", value) +
         std::string(extra) + "></label>";
}

// index must already be valid; the edit handler checks it with indexIn before calling.
void ruleDialog(App& app, std::optional<size_t> index) {
  Ctx c(app.store.S, datasets());
  Value rule = Object{};
  if (index) rule = app.store.get("combat.effects")->get_array()[*index];
  // Recorded so that ruleSave knows whether to replace a rule or append one.
  ruleViews()[&app].editing = index;
  auto s = [&](const char* k) { return text(member(rule, k)); };
  Options feats{{"", "No feat requirement"}};
  for (auto& f : c.feats()) feats.emplace_back(f, f);
  Options items{{"", "No item requirement"}};
  // Only inventory items with an id are offered, and the option value is that id.
  if (const Value* inv = c.get("inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array())
      if (!text(member(x, "id")).empty()) items.emplace_back(text(member(x, "id")), text(member(x, "name")));
  Options weapons{{"", "Any eligible attack"}};
  if (const Value* at = c.get("attacks"); at && at->is_array())
    for (const auto& a : at->get_array())
      if (!text(member(a, "id")).empty()) weapons.emplace_back(text(member(a, "id")), text(member(a, "name")));
  // A blank target or condition is shown as "all" or "always", the same values ruleSave falls back
  // to.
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
  for (auto k : kRuleBonusKeys)
    body += "<label class=\"field\"><span>" + esc(bonusLabel(k)) + "</span><input type=\"number\" step=\"1\" min=\"-100\" "
            "max=\"100\"" + attr("data-form", std::string("bonus:") + k) + attr("value", formatNumber(b ? num(member(*b, k)) : 0)) +
            "></label>";
  body += "</div><label class=\"field area\"><span>Rules / eligibility notes</span><textarea data-form=\"notes\">" + esc(s("notes")) +
          "</textarea></label><div class=\"dialog-actions\">" + btn("Save bonus rule", "v7-effect-save", "", "primary");
  if (index) body += btn("Delete", "v7-effect-delete", attr("data-i", std::to_string(*index)).substr(1), "danger");
  body += btn("Cancel", "close") + "</div>";
  app.openDialog(index ? "Edit conditional bonus" : "Add conditional bonus", body);
}

void ruleSave(App& app, const Event& e) {
  auto f = [&](const std::string& k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string name = trim(f("name")).substr(0, 200);
  std::string dice;
  // Whitespace is removed and letters are lowercased before validation. For example, "1D6 + 2d8"
  // becomes "1d6+2d8".
  for (char ch : f("dice"))
    if (!std::isspace(static_cast<unsigned char>(ch))) dice += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (name.empty() || !conditionalDiceValid(dice)) throw Refusal("Enter a name and valid damage dice, such as 1d6.");
  Object bonuses;
  for (auto k : kRuleBonusKeys) {
    std::string typed = f(std::string("bonus:") + k);
    // A blank bonus field counts as 0, not as invalid.
    if (trim(typed).empty()) typed = "0";
    auto v = wholeBonus(typed);
    if (!v) throw Refusal("Bonuses must be whole numbers from −100 to 100.");
    bonuses[k] = *v;
  }
  // Keeps v only when it is one of the allowed values, else uses the fallback.
  auto oneOf = [&](const std::string& v, std::initializer_list<const char*> allowed, const char* fallback) {
    for (auto a : allowed)
      if (v == a) return v;
    return std::string(fallback);
  };
  const Value* list = app.store.get("combat.effects");
  std::optional<size_t> index = ruleViews()[&app].editing;
  // A rule edited while its list shrank is refused rather than written to the wrong position.
  if (index && (!list || !list->is_array() || *index >= list->get_array().size())) throw Refusal("That entry no longer exists.");
  // New rules stop at 200 per character; editing an existing rule is not limited.
  if (!index && list && list->is_array() && list->get_array().size() >= 200) throw Refusal("A character can keep at most 200 bonus rules.");
  // An edited rule keeps its id and its active flag; a new rule gets a fresh uid and starts
  // active.
  Object rule{{"id", index ? Value(text(member(list->get_array()[*index], "id"))) : Value(uid(app.platform))},
              {"name", name},
              {"active", index ? truthy(member(list->get_array()[*index], "active")) : true},
              {"target", oneOf(f("target"), {"all", "melee", "ranged", "spell"}, "all")},
              {"condition", oneOf(f("condition"), {"always", "attackAction", "marked", "grappled", "firstHit"}, "always")},
              {"concentration", f("concentration").substr(0, 200)},
              {"feat", f("feat")},
              {"item", f("item")},
              {"weapon", f("weapon")},
              {"dice", dice},
              {"bonuses", bonuses},
              {"notes", f("notes").substr(0, 50000)}};
  app.store.remember();
  auto& combat = objectAt(app.store.S, "combat");
  if (!combat["effects"].is_array()) combat["effects"] = Array{};
  auto& a = combat["effects"].as_array();
  if (index) a[*index] = rule;
  else a.push_back(rule);
  // Cleared so that the next dialog opened without an index starts a new rule.
  ruleViews()[&app].editing.reset();
  app.closeDialog();
  app.store.commit("Conditional bonus saved.");
}

void ruleDelete(App& app, const Event& e) {
  // Deletes by the event's "i" rather than by the stored edit index.
  auto i = indexIn(app.store.get("combat.effects"), e.get("i"));
  if (!i) return;
  app.store.remember();
  auto& a = objectAt(app.store.S, "combat")["effects"].as_array();
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(*i));
  ruleViews()[&app].editing.reset();
  app.closeDialog();
  app.store.commit("Conditional effect deleted.");
}


// ---- custom content: a feat, trait or option of the player's own ----

bool choicePath(std::string_view p) {
  return p == "rules.backgroundFeat" || p == "rules.originState.humanFeat" || p == "rules.style" || p == "rules.style2" ||
         p == "rules.lineage" || p == "rules.ancestry";
}

void customContentDialog(App& app, const Event& e) {
  std::string path = e.get("path");
  std::string kind = e.get("kind");
  if (!path.empty()) {
    if (!choicePath(path)) return;
    // The kind is taken from the path: the two feat paths contain "eat" and become "feat", while
    // style, lineage and ancestry become "option".
    kind = path.find("eat") != std::string::npos ? "feat" : "option";
  } else if (kind != "feat" && kind != "trait" && kind != "species trait") {
    kind = "feat";
  }
  // The dialog carries either the path or the kind to the save button, never both.
  std::string attrs = (path.empty() ? attr("data-kind", kind) : attr("data-path", path)).substr(1);
  app.openDialog(kind == "feat" ? "Custom feat" : "Custom trait / option",
                 "<p>Enter your own source. The description is a reminder; configure numerical bonuses and uses with Edit on the "
                 "Features page.</p><div class=\"form-grid\"><label class=\"field\"><span>Name</span><input type=\"text\" "
                 "maxlength=\"200\" data-form=\"name\"></label></div><label class=\"field area\"><span>Rules / source</span>"
                 "<textarea data-form=\"text\"></textarea></label><div class=\"dialog-actions\">" +
                     btn("Add", "v15-custom-save", attrs, "primary") + btn("Cancel", "close") + "</div>");
}

void customContentSave(App& app, const Event& e) {
  auto f = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string name = trim(f("name")).substr(0, 200);
  if (name.empty()) throw Refusal("Enter a name.");
  std::string path = e.get("path");
  if (!path.empty() && !choicePath(path)) return;
  // The kind is worked out the same way as in the dialog; any unknown kind becomes "feat".
  std::string kind = path.empty() ? e.get("kind") : (path.find("eat") != std::string::npos ? "feat" : "option");
  if (kind != "feat" && kind != "trait" && kind != "species trait" && kind != "option") kind = "feat";
  std::string source = "Custom " + kind;
  const Value* fx = app.store.get("effects");
  // True when an effect with the same name and source "Custom <kind>" already exists, so its
  // reminder is not added twice.
  bool described = fx && fx->is_array() && std::any_of(fx->get_array().begin(), fx->get_array().end(), [&](const Value& x) {
    return str(member(x, "name")) == name && str(member(x, "source")) == source;
  });
  const Value* feats = app.store.get("rules.feats");
  bool listed = feats && feats->is_array() && std::any_of(feats->get_array().begin(), feats->get_array().end(),
                                                          [&](const Value& v) { return v.is_string() && v.get_string() == name; });
  // The same custom feat twice would only repeat its reminder.
  if (path.empty() && kind == "feat" && (listed || described)) throw Refusal(name + " is already one of this character’s feats.");
  app.store.remember();
  // A path gets the name written into it, and a feat without a path is appended to rules.feats.
  // Traits and species traits exist only as their reminder effect.
  if (!path.empty()) {
    app.store.set(path, Value(name));
  } else if (kind == "feat") {
    auto& rules = objectAt(app.store.S, "rules");
    if (!rules["feats"].is_array()) rules["feats"] = Array{};
    rules["feats"].as_array().push_back(Value(name));
  }
  if (!described) {
    auto& S = app.store.S.as_object();
    if (!S["effects"].is_array()) S["effects"] = Array{};
    Value entry = entryTemplate("effects", app.store.S, app.platform);
    entry.as_object()["name"] = name;
    entry.as_object()["text"] = f("text").substr(0, 50000);
    entry.as_object()["source"] = source;
    S["effects"].as_array().push_back(std::move(entry));
  }
  app.closeDialog();
  // Committed without a message.
  app.store.commit();
}

// ---- the Features page ----

std::string featuresPanel(App& app) {
  Ctx c(app.store.S, datasets());
  std::string body;
  const Value* fx = c.get("effects");
  size_t n = fx && fx->is_array() ? fx->get_array().size() : 0;
  for (size_t i = 0; i < n; ++i) {
    const Value& f = fx->get_array()[i];
    std::string idx = std::to_string(i);
    std::string bonuses;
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
  if (!n) body = "<p class=\"small\">No custom features or effects yet.</p>";
  std::string out = panel("Custom features and effects", body,
                          btn("Add feature or effect", "add-effect", "", "ghost") + btn("Add a bonus", "v5-adjust", "", "ghost") +
                              btn("+ Custom feat", "v15-custom-content", "data-kind=\"feat\"", "ghost") +
                              btn("+ Custom trait / feature", "v15-custom-content", "data-kind=\"trait\"", "ghost"));
  std::string rules;
  const Value* rs = c.get("combat.effects");
  size_t m = rs && rs->is_array() ? rs->get_array().size() : 0;
  // Used only to tell whether a rule with no situational condition is currently in effect.
  Registry reg(c, false);
  for (size_t i = 0; i < m; ++i) {
    const Value& r = rs->get_array()[i];
    std::string idx = std::to_string(i);
    std::string cond(str(member(r, "condition")));
    // Any condition other than "always" is shown as a reminder only, whatever its enabled box
    // says.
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

}  // namespace

// Empty text is valid, meaning no extra dice. Otherwise it must be one or more terms joined by
// '+': a 1–2 digit count, 'd' or 'D', and a die of 4, 6, 8, 10, 12 or 20. For example, "2d6+1d4"
// passes, while "100d6", "1d7", "d6" and "1d6+" fail.
bool conditionalDiceValid(std::string_view dice) {
  if (dice.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t from = i;
    while (i < dice.size() && std::isdigit(static_cast<unsigned char>(dice[i]))) ++i;
    if (i == from || i - from > 2 || i >= dice.size() || (dice[i] != 'd' && dice[i] != 'D')) return false;
    ++i;
    from = i;
    while (i < dice.size() && std::isdigit(static_cast<unsigned char>(dice[i]))) ++i;
    std::string_view die = dice.substr(from, i - from);
    if (die != "4" && die != "6" && die != "8" && die != "10" && die != "12" && die != "20") return false;
    if (i == dice.size()) return true;
    if (dice[i] != '+') return false;
    ++i;
  }
}

// An explicit place wins. Otherwise a feature with an action cost, a use limit or a duration goes
// to "main", one with only a "when" goes to "reminders", and anything else goes to "character".
std::string effectPlace(const Value& f) {
  std::string place(str(member(f, "place")));
  if (place == "main" || place == "reminders" || place == "character") return place;
  if (!str(member(f, "cost")).empty() || num(member(f, "max")) > 0 || !trim(str(member(f, "duration"))).empty()) return "main";
  if (!trim(str(member(f, "when"))).empty()) return "reminders";
  return "character";
}

// Any value other than "main" or "reminders", including an empty one, gets the Character page
// text.
std::string placeName(std::string_view place) {
  if (place == "main") return "At the table · Features and stances";
  if (place == "reminders") return "At the table · Situational features";
  return "Character page only (Features & feats)";
}

void registerCustomFeatures(App& app) {
  // The generic entry editor for "effects" uses featureEditor for its body.
  app.editors["effects"] = EditorDef{"feature or effect", featureEditor};
  app.featurePanels.push_back(featuresPanel);
  app.dispatch.add({"quick-bonus", Slot::Adjust, [](const Event& e, App&) { return e.action == "v5-adjust" || e.action == "v5-adjust-save"; },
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
                        // An edit with an out-of-range or non-numeric index opens nothing.
                        if (auto i = indexIn(a.store.get("combat.effects"), e.get("i"))) ruleDialog(a, i);
                      } else if (e.action == "v7-effect-save") {
                        ruleSave(a, e);
                      } else {
                        ruleDelete(a, e);
                      }
                    },
                    "Could not complete that action."});
  app.dispatch.add({"custom-features", Slot::Presentation,
                    [](const Event& e, App&) {
                      return e.action == "gh-effect-toggle" || e.action == "gh-effect-move" || e.action == "gh-effect-place";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-effect-toggle") toggleFeature(a, e);
                      else if (e.action == "gh-effect-move") placeChooser(a, e);
                      else placeFeature(a, e);
                    },
                    "Could not complete that action."});
  // Claims every action that begins "v15-custom-", but only the save, content and choice actions
  // do anything.
  app.dispatch.add({"custom-content", Slot::Later, [](const Event& e, App&) { return e.action.starts_with("v15-custom-"); },
                    [](App& a, const Event& e) {
                      if (e.action == "v15-custom-save") customContentSave(a, e);
                      else if (e.action == "v15-custom-content" || e.action == "v15-custom-choice") customContentDialog(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"feature-editor", Slot::General,
                    [](const Event& e, App&) { return e.action == "add-effect" || e.action == "edit-effect"; },
                    [](App& a, const Event& e) {
                      // Add opens the editor with no index; Edit opens it only when the event's
                      // "i" is a valid effect index.
                      if (e.action == "add-effect") {
                        a.editor("effects", std::nullopt);
                      } else if (auto i = indexIn(a.store.get("effects"), e.get("i"))) {
                        a.editor("effects", *i);
                      }
                    },
                    "Could not complete that action."});
}

}  // namespace hm
