// The choices two feats carry on the Features page: Magic Initiate (a spell list, a casting
// ability, two cantrips and a level 1 spell of that list) and Skilled (three skills, or tools).
#include "sheet/ui/feat_choices.hpp"

#include <algorithm>

#include "sheet/app/app.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

constexpr const char* kLists[] = {"cleric", "druid", "wizard"};
constexpr const char* kAbilities[] = {"int", "wis", "cha"};
constexpr size_t kToolsMax = 200;

bool oneOf(std::string_view v, std::initializer_list<const char*> set) {
  return std::any_of(set.begin(), set.end(), [&](const char* s) { return v == s; });
}

Object& combatOf(App& app) {
  if (!app.store.S.is_object()) throw Refusal("Could not complete that action.");
  return objectAt(app.store.S, "combat");
}

Object& initiateOf(App& app) {
  Object& combat = combatOf(app);
  Value& mi = combat["initiate"];
  if (!mi.is_object()) mi = Object{{"list", "wizard"}, {"ability", "int"}, {"cantrips", Array{}}, {"spell", ""}};
  return mi.as_object();
}

std::vector<std::string> stringsOf(const Value* v) {
  std::vector<std::string> out;
  if (v && v->is_array())
    for (const auto& x : v->get_array())
      if (x.is_string()) out.emplace_back(x.get_string());
  return out;
}

Array arrayOf(const std::vector<std::string>& v) {
  Array a;
  for (auto& s : v) a.emplace_back(s);
  return a;
}

std::string listOf(const Value& R) {
  const Value* c = member(R, "combat");
  std::string l(str(c ? member(*c, "initiate") ? member(*member(*c, "initiate"), "list") : nullptr : nullptr));
  return oneOf(l, {"cleric", "druid", "wizard"}) ? l : "wizard";
}

// The list's spells of one level, in dataset order.
std::vector<const Value*> listSpells(std::string_view list, int level) {
  std::vector<const Value*> out;
  for (const auto& s : datasets().spells())
    if (s.is_object() && onClassList(s, list) && spellRecordLevel(s) == level) out.push_back(&s);
  return out;
}

bool onList(std::string_view id, std::string_view list, int level) {
  const Value* s = spellById(datasets(), id);
  return s && onClassList(*s, list) && spellRecordLevel(*s) == level;
}

void setInitiate(App& app, const std::string& part, const std::string& value) {
  if (part == "list") {
    if (!oneOf(value, {"cleric", "druid", "wizard"})) return;
    if (str(member(Value(initiateOf(app)), "list")) == value) return;
    app.store.remember();
    Object& mi = initiateOf(app);
    mi["list"] = value;
    // Choices from another list would not be that list's spells.
    mi["cantrips"] = Array{};
    mi["spell"] = "";
    app.store.commit("Magic Initiate list changed; choose its cantrips and spell again.");
  } else if (part == "ability") {
    if (!oneOf(value, {"int", "wis", "cha"})) return;
    app.store.remember();
    initiateOf(app)["ability"] = value;
    app.store.commit("Magic Initiate casting ability updated.");
  } else if (part == "spell") {
    std::string list = listOf(app.store.S);
    if (!value.empty() && !onList(value, list, 1)) throw Refusal("Choose a level 1 spell of that list.");
    app.store.remember();
    initiateOf(app)["spell"] = value;
    app.store.commit("Magic Initiate spell updated.");
  }
}

void toggleCantrip(App& app, const std::string& id, bool on) {
  std::string list = listOf(app.store.S);
  std::vector<std::string> now = stringsOf(member(Value(initiateOf(app)), "cantrips"));
  bool has = std::find(now.begin(), now.end(), id) != now.end();
  if (on == has) return;
  if (on) {
    if (!onList(id, list, 0)) throw Refusal("Choose a cantrip of that list.");
    if (now.size() >= 2) throw Refusal("Choose two cantrips.");
    now.push_back(id);
  } else {
    now.erase(std::remove(now.begin(), now.end(), id), now.end());
  }
  app.store.remember();
  initiateOf(app)["cantrips"] = arrayOf(now);
  app.store.commit("Magic Initiate cantrips updated.");
}

void toggleSkilled(App& app, const std::string& skill, bool on) {
  if (!isSkill(skill)) return;
  std::vector<std::string> now = stringsOf(combatOf(app).if_contains("skilled"));
  bool has = std::find(now.begin(), now.end(), skill) != now.end();
  if (on == has) return;
  if (on && now.size() >= 3) throw Refusal("Skilled gives three skills. Untick one first.");
  if (on) now.push_back(skill);
  else now.erase(std::remove(now.begin(), now.end(), skill), now.end());
  app.store.remember();
  combatOf(app)["skilled"] = arrayOf(now);
  app.store.commit("Skilled choices updated.");
}

void setSkilledTools(App& app, const std::string& value) {
  std::string t = trim(value);
  if (utf16Length(t) > kToolsMax) throw Refusal("Keep the tools to 200 characters.");
  app.store.remember();
  combatOf(app)["skilledTools"] = t;
  app.store.commit("Skilled choices updated.");
}

bool onChange(App& app, const Event& e) {
  if (e.has("v7-initiate")) return guarded(app, [&] { setInitiate(app, e.get("v7-initiate"), e.value); });
  if (e.has("v7-initiate-cantrip"))
    return guarded(app, [&] { toggleCantrip(app, e.get("v7-initiate-cantrip"), e.checked); });
  if (e.has("v7-skilled")) return guarded(app, [&] { toggleSkilled(app, e.get("v7-skilled"), e.checked); });
  if (e.has("v7-skilled-tools")) return guarded(app, [&] { setSkilledTools(app, e.value); });
  return false;
}

// Typed tools are taken on change only.
bool onInput(App&, const Event& e) { return e.has("v7-skilled-tools"); }

std::string option(std::string_view value, std::string_view label, bool selected) {
  return "<option" + attr("value", value) + (selected ? " selected" : "") + ">" + esc(label) + "</option>";
}

std::string box(std::string_view dataAttr, std::string_view value, std::string_view label, bool checked) {
  return "<label class=\"check\"><input type=\"checkbox\"" + attr(dataAttr, value) + (checked ? " checked" : "") +
         "><span>" + esc(label) + "</span></label>";
}

std::string initiateControls(const Value& R) {
  const Value* combat = member(R, "combat");
  const Value* mi = combat ? member(*combat, "initiate") : nullptr;
  std::string list = listOf(R);
  std::string ability(str(mi ? member(*mi, "ability") : nullptr, "int"));
  std::string spell(str(mi ? member(*mi, "spell") : nullptr));
  std::vector<std::string> cantrips = stringsOf(mi ? member(*mi, "cantrips") : nullptr);

  std::string lists, abilities, spells = option("", "Choose a level 1 spell", spell.empty());
  for (auto l : kLists) {
    std::string label(l);
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    lists += option(l, label, list == l);
  }
  for (auto a : kAbilities) abilities += option(a, abilityName(a), ability == a);
  for (const Value* s : listSpells(list, 1)) {
    std::string id(str(member(*s, "id")));
    spells += option(id, str(member(*s, "name")), id == spell);
  }
  std::string boxes;
  for (const Value* s : listSpells(list, 0)) {
    std::string id(str(member(*s, "id")));
    bool on = std::find(cantrips.begin(), cantrips.end(), id) != cantrips.end();
    boxes += box("data-v7-initiate-cantrip", id, str(member(*s, "name")), on);
  }
  return "<div class=\"form-grid\"><label class=\"field\"><span>Spell list</span><select data-v7-initiate=\"list\">" + lists +
         "</select></label><label class=\"field\"><span>Casting ability</span><select data-v7-initiate=\"ability\">" +
         abilities + "</select></label><label class=\"field\"><span>Level 1 spell</span><select data-v7-initiate=\"spell\">" +
         spells + "</select></label></div><details" + (cantrips.size() < 2 ? " open" : "") +
         "><summary>Cantrips · " + std::to_string(cantrips.size()) + " of 2 chosen</summary><div class=\"check-list\">" +
         boxes + "</div></details>";
}

std::string skilledControls(const Value& R) {
  const Value* combat = member(R, "combat");
  std::vector<std::string> chosen = stringsOf(combat ? member(*combat, "skilled") : nullptr);
  std::string tools(str(combat ? member(*combat, "skilledTools") : nullptr));
  std::string boxes;
  for (const auto& sk : skillTable())
    boxes += box("data-v7-skilled", sk.name, sk.name,
                 std::find(chosen.begin(), chosen.end(), sk.name) != chosen.end());
  return "<p class=\"small\">Skills · " + std::to_string(chosen.size()) +
         " of 3 chosen; tools you take instead go below.</p><div class=\"check-list\">" + boxes +
         "</div><label class=\"field\"><span>Tools instead of skills (comma-separated)</span><input type=\"text\" "
         "data-v7-skilled-tools maxlength=\"200\"" +
         attr("value", tools) + "></label>";
}

}  // namespace

std::string featChoiceControls(const Value& record, std::string_view feat) {
  if (feat == "Magic Initiate") return initiateControls(record);
  if (feat == "Skilled") return skilledControls(record);
  return "";
}

void registerFeatChoices(App& app) {
  app.inputListeners.push_back(onInput);
  app.changeListeners.push_back(onChange);
}

}  // namespace hm
