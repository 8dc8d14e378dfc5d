// The controls of the choices two feats carry on the Features page (Magic Initiate, Skilled), and
// their handlers; rules/feat_choices works out what a choice changes.
#include "sheet/ui/feat_choices.hpp"

#include <algorithm>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/feat_choices.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/origin_page.hpp"

namespace hm {

namespace {

// The order of the list select. Labels are these names with the first letter raised, so "cleric"
// shows as "Cleric".
constexpr const char* kLists[] = {"cleric", "druid", "wizard"};
// The abilities offered as the casting ability.
constexpr const char* kAbilities[] = {"int", "wis", "cha"};

// Writes a worked-out choice as one undo step.
void take(App& app, const std::optional<FeatChoice>& choice) {
  // An empty choice changes nothing, so neither an undo step nor a commit is made.
  if (!choice) return;
  app.store.remember();
  applyFeatChoice(app.store.S, *choice);
  app.store.commit(choice->notice);
}

// Each data attribute routes to one rule function. The attribute's own value names which control
// changed, and e.value or e.checked carries its new state. The result of guarded is returned as
// the handled flag.
bool onChange(App& app, const Event& e) {
  if (e.has("v7-initiate"))
    return guarded(app, [&] { take(app, magicInitiateChoice(app.store.S, datasets(), e.get("v7-initiate"), e.value)); });
  if (e.has("v7-initiate-cantrip"))
    return guarded(app, [&] { take(app, magicInitiateCantrip(app.store.S, datasets(), e.get("v7-initiate-cantrip"), e.checked)); });
  if (e.has("v7-skilled")) return guarded(app, [&] { take(app, skilledChoice(app.store.S, e.get("v7-skilled"), e.checked)); });
  // The tools text is taken as a whole on each change.
  if (e.has("v7-skilled-tools")) return guarded(app, [&] { take(app, skilledTools(e.value)); });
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

// Reads combat.initiate from the record, with the ability defaulting to "int". The spell select
// lists the level 1 spells of the current list, and the cantrips of that list are shown as
// checkboxes.
std::string initiateControls(const Value& R) {
  const Value* combat = member(R, "combat");
  const Value* mi = combat ? member(*combat, "initiate") : nullptr;
  std::string list = magicInitiateList(R);
  std::string ability(str(mi ? member(*mi, "ability") : nullptr, "int"));
  std::string spell(str(mi ? member(*mi, "spell") : nullptr));
  std::vector<std::string> cantrips = chosenNames(mi ? member(*mi, "cantrips") : nullptr);

  std::string lists, abilities, spells = option("", "Choose a level 1 spell", spell.empty());
  for (auto l : kLists) {
    std::string label(l);
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
    lists += option(l, label, list == l);
  }
  for (auto a : kAbilities) abilities += option(a, abilityName(a), ability == a);
  for (const Value* s : classListSpells(datasets(), list, 1)) {
    std::string id(str(member(*s, "id")));
    spells += option(id, str(member(*s, "name")), id == spell);
  }
  std::string boxes;
  for (const Value* s : classListSpells(datasets(), list, 0)) {
    std::string id(str(member(*s, "id")));
    // A cantrip box is checked when its id is among the chosen names.
    bool on = std::find(cantrips.begin(), cantrips.end(), id) != cantrips.end();
    boxes += box("data-v7-initiate-cantrip", id, str(member(*s, "name")), on);
  }
  // The cantrip section stays unfolded until two cantrips are chosen.
  return "<div class=\"form-grid\"><label class=\"field\"><span>Spell list</span><select data-v7-initiate=\"list\">" + lists +
         "</select></label><label class=\"field\"><span>Casting ability</span><select data-v7-initiate=\"ability\">" +
         abilities + "</select></label><label class=\"field\"><span>Level 1 spell</span><select data-v7-initiate=\"spell\">" +
         spells + "</select></label></div><details" + (cantrips.size() < 2 ? " open" : "") +
         "><summary>Cantrips · " + std::to_string(cantrips.size()) + " of 2 chosen</summary><div class=\"check-list\">" +
         boxes + "</div></details>";
}

// Skill boxes are keyed and labelled by the skill's name. The tools text field is handled on
// change only, because onInput swallows its input events.
std::string skilledControls(const Value& R) {
  const Value* combat = member(R, "combat");
  std::vector<std::string> chosen = chosenNames(combat ? member(*combat, "skilled") : nullptr);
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

// The feat name must match exactly; any other feat gets an empty string.
std::string featChoiceControls(const Value& record, std::string_view feat) {
  if (feat == "Magic Initiate") return initiateControls(record);
  if (feat == "Skilled") return skilledControls(record);
  return "";
}

void registerFeatChoices(App& app) {
  // The listeners are appended at the end, so listeners registered earlier get the event first.
  app.inputListeners.push_back(onInput);
  app.changeListeners.push_back(onChange);
}

}  // namespace hm
