/*
 * Runs the one-level assistant. startLevelUp builds a Plan from the character, or from the class
 * view's own snapshot, and keeps it per App window. Each redraw makes a candidate record from the
 * plan with levelCandidate and draws the dialog from it, so the saved character is never touched
 * while choices are made. Control edits reach planEdit through the change and input listeners,
 * update the plan, and redraw. applyLevelUp rebuilds the candidate, records one Undo step, swaps
 * the record in and commits, while cancel just drops the plan.
 */
#include "sheet/record/lists.hpp"
#include "sheet/ui/dialogs/level_up.hpp"

#include <algorithm>
#include <optional>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/class_keys.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/rules/features/custom_subclass.hpp"
#include "sheet/ui/panels/custom_subclass.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/multiclass.hpp"

namespace hm {

namespace {

// The private plan of one assistant, with the dialog's own search text: never saved, one per window.
struct Plan : LevelPlan {
  // Only filters which spells are listed and is never written into the candidate; planEdit cuts it
  // to 100 characters.
  std::string spellQuery;
};

// One slot per App, kept in a function-local static; an empty optional means no assistant is open
// in that window. Slots are reset but never erased.
std::map<const App*, std::optional<Plan>>& plans() {
  static std::map<const App*, std::optional<Plan>> p;
  return p;
}
// operator[] creates an empty slot on first use, so callers can test the optional without checking
// that the key exists.
std::optional<Plan>& planOf(App& app) { return plans()[&app]; }

// Returns a copy, and an empty array when the value is missing or is not an array.
Array arrayAt(const Value* v) { return v && v->is_array() ? v->get_array() : Array{}; }

// A plan's spell entry can be a bare id string or an object carrying an id; both forms compare
// against a dataset spell's id.
std::string selectedId(const Value& s) { return s.is_string() ? std::string(s.get_string()) : text(member(s, "id")); }

// A plain case-sensitive substring test; renderPlan lowers feature text before asking, but the
// progression feature string is searched as it stands.
bool names(std::string_view text, std::string_view what) { return text.find(what) != std::string_view::npos; }

// Features of exactly that class level: the class's own, its subclass's, then a custom
// subclass's that are not already listed.
std::vector<std::pair<std::string, std::string>> levelFeatureRows(const Value& record, const ClassRow& r, int level) {
  // Order matters: the class's own features come first, then the subclass's, so custom entries are
  // only added after both.
  std::vector<std::pair<std::string, std::string>> out;
  // A row whose key has no class in the dataset still gets its subclass-module and custom
  // features.
  const Value* classes = member(datasets().CORE2024, "classes");
  const Value* cls = classes ? member(*classes, r.key) : nullptr;
  // A feature with no level counts as level 1, so at level 1 it is listed and at any other level
  // it is not.
  auto add = [&](const Value* list) {
    if (!list || !list->is_array()) return;
    for (const auto& f : list->get_array())
      if (num(member(f, "level"), 1) == level) out.emplace_back(text(member(f, "name")), text(member(f, "text")));
  };
  if (cls) add(member(*cls, "features"));
  if (!r.subclass.empty()) {
    // The class entry carries one built-in subclass; any other subclass is looked up in SUBMODULES
    // under "classKey:subclass", and an unknown pair adds nothing.
    if (cls && str(member(*cls, "subclass")) == r.subclass) add(member(*cls, "subfeatures"));
    else if (auto m = datasets().SUBMODULES.find(r.key + ":" + r.subclass); m != datasets().SUBMODULES.end())
      add(member(m->value(), "features"));
  }
  // Names are compared lowercased, so a custom "Extra Attack" is dropped when "extra attack" is
  // already listed. Each added feature joins out, so a later custom feature with the same name is
  // dropped too.
  for (auto& feature : personalFeaturesAt(record, r, level)) {
    std::string name = lower(feature.first);
    bool listed = std::any_of(out.begin(), out.end(), [&](auto& f) { return lower(f.first) == name; });
    if (!listed) out.push_back(feature);
  }
  return out;
}

// ---- the dialog ----

std::string option(std::string_view value, std::string_view label, bool selected) {
  // Puts the selected attribute on the option when selected is true, and escapes the label for
  // markup.
  return "<option" + attr("value", value) + (selected ? " selected" : "") + ">" + esc(label) + "</option>";
}

// The data-lu attribute carries the plan field's name, which planEdit passes to setLevelChoice.
// The option whose value equals current exactly is marked selected.
std::string planSelect(std::string_view label, std::string_view name, const std::string& current, const Options& opts) {
  std::string out = "<label class=\"field\"><span>" + esc(label) + "</span><select" + attr("data-lu", name) + ">";
  for (auto& [v, l] : opts) out += option(v, l, v == current);
  return out + "</select></label>";
}

// The first option has an empty value and the given label, so an unset choice stays an empty
// string.
Options abilityOptions(std::string_view blank) {
  Options o{{"", std::string(blank)}};
  for (auto a : ABILITIES) o.emplace_back(a, abilityName(a));
  return o;
}

// Any asiKind other than "feat", including an empty one, shows the two ability selectors and
// returns early.
std::string featSection(const Plan& p, const LevelCandidate& cand) {
  std::string body = planSelect("Choose benefit", "asiKind", p.asiKind, {{"asi", "Ability score increase"}, {"feat", "Feat"}});
  if (p.asiKind != "feat") {
    body += "<div class=\"form-grid\">" + planSelect("Increase by 2 (or split below)", "asi1", p.asi1, abilityOptions("Choose…")) +
            planSelect("Optional second ability (+1 each)", "asi2", p.asi2, abilityOptions("No split")) + "</div>";
    return body;
  }
  // Feats come from the origins whose category passes isFeatCategory; an entry flagged
  // sourceNeeded or with empty text is still offered, but its label is marked.
  Options feats{{"", "Choose…"}};
  if (const Value* origins = member(datasets().CORE2024, "origins"); origins && origins->is_array())
    for (const auto& o : origins->get_array()) {
      if (!isFeatCategory(text(member(o, "category")))) continue;
      std::string n = text(member(o, "name"));
      bool needed = truthy(member(o, "sourceNeeded")) || text(member(o, "text")).empty();
      feats.emplace_back(n, n + (needed ? " · source needed" : ""));
    }
  feats.emplace_back(kCustomFeat, kCustomFeat);
  // While customFeat is set the select shows the custom entry, whatever name has been typed into
  // p.feat.
  body += planSelect("Feat", "feat", p.customFeat ? std::string(kCustomFeat) : p.feat, feats);
  if (p.customFeat) {
    // The name box stays empty while p.feat still holds the custom sentinel itself, so the
    // sentinel is never shown as a name.
    body += "<div class=\"form-grid\"><label class=\"field\"><span>Custom feat name</span><input type=\"text\" "
            "maxlength=\"200\" data-custom-level=\"name\"" +
            attr("value", p.feat == kCustomFeat ? "" : p.feat) +
            "></label><label class=\"field area\"><span>Rules / source</span><textarea data-custom-level=\"text\">" +
            esc(p.customFeatText) + "</textarea></label></div>";
    return body;
  }
  // Rules text is shown only when originFeat finds the chosen name; for an empty or unknown feat
  // nothing appears.
  if (const Value* o = originFeat(datasets(), p.feat))
    body += "<details class=\"reference\"><summary>" + esc(p.feat) + " rules</summary><p>" + esc(text(member(*o, "text"))) +
            "</p></details>";
  // The ability selector appears only for feats that list abilities to increase.
  auto abilities = levelFeatAbilities(datasets(), p.feat);
  if (!abilities.empty()) {
    Options o{{"", "Choose…"}};
    for (auto& a : abilities) o.emplace_back(a, abilityName(a));
    body += planSelect("Ability increased by this feat (+1)", "featAbility", p.featAbility, o);
  }
  // Skill and tool choices are drawn only for a feat whose name matches "Skilled" exactly.
  if (p.feat == "Skilled") {
    body += "<fieldset class=\"choice-list\"><legend>Skills</legend>";
    for (auto& s : skillTable())
      body += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-feat-skill", s.name) +
              (listHas(p.featSkills, s.name) ? " checked" : "") + "><span>" + esc(s.name) + "</span></label>";
    body += "</fieldset><label class=\"field\"><span>Tools instead of skills (comma-separated)</span><input type=\"text\" "
            "data-lu=\"featTools\"" + attr("value", p.featTools) + "></label>";
  }
  if (p.feat == "Magic Initiate") {
    // Missing initiate values fall back to the cleric list and Wisdom, so the selects always show
    // a choice.
    std::string list(str(member(p.initiate, "list"), "cleric"));
    body += "<div class=\"form-grid\"><label class=\"field\"><span>Spell list</span><select data-lu-initiate=\"list\">" +
            option("cleric", "Cleric", list == "cleric") + option("druid", "Druid", list == "druid") +
            option("wizard", "Wizard", list == "wizard") + "</select></label>";
    std::string ab(str(member(p.initiate, "ability"), "wis"));
    body += "<label class=\"field\"><span>Casting ability</span><select data-lu-initiate=\"ability\">" +
            option("int", "Intelligence", ab == "int") + option("wis", "Wisdom", ab == "wis") +
            option("cha", "Charisma", ab == "cha") + "</select></label>";
    std::string spell(str(member(p.initiate, "spell")));
    std::string spells = "<label class=\"field\"><span>Level 1 spell</span><select data-lu-initiate=\"spell\">" +
                         option("", "Choose…", spell.empty());
    std::string cantrips = "<fieldset class=\"choice-list\"><legend>Cantrips · choose 2</legend>";
    Array chosen = arrayAt(member(p.initiate, "cantrips"));
    // One pass over the spells fills both the level-1 select and the cantrip checklist from the
    // chosen list; spells of other levels are ignored.
    for (const auto& s : datasets().spells()) {
      if (!onClassList(s, list)) continue;
      std::string n = text(member(s, "name"));
      int lv = spellRecordLevel(s);
      if (lv == 1) spells += option(n, n, n == spell);
      if (lv == 0)
        cantrips += "<label class=\"check\"><input type=\"checkbox\" data-lu-initiate=\"cantrip\"" + attr("value", n) +
                    (listHas(chosen, n) ? " checked" : "") + "><span>" + esc(n) + "</span></label>";
    }
    body += spells + "</select></label></div>" + cantrips + "</fieldset>";
  }
  (void)cand;
  return body;
}

std::string spellSection(const Plan& p, const LevelCandidate& cand, const Ctx& c, const ClassRow& r) {
  // Shows old allowances against the candidate's, for example cantrips 3 → 4 when the level raises
  // the allowance.
  std::string body = "<p>Cantrip allowance " + std::to_string(p.oldChoices.cantrips) + " → " + std::to_string(cand.limits.cantrips) +
                     "; prepared spells " + std::to_string(p.oldChoices.prepared) + " → " + std::to_string(cand.limits.prepared) +
                     "; maximum class spell level " + std::to_string(cand.limits.spellLevel) + ".</p>";
  if (p.key == "wizard") body += "<p>Add two Wizard spells to your spellbook for this level.</p>";
  body += "<p class=\"small\">Ticked spells are prepared once the level is applied; swap others in the Spellbook later.</p>";
  body += "<label class=\"field\"><span>Find a spell</span><input type=\"search\" data-lu-search=\"1\"" +
          attr("value", p.spellQuery) + "></label><div class=\"check-list spell-choices\">";
  std::string q = lower(p.spellQuery);
  int shown = 0;
  for (const auto& s : datasets().spells()) {
    int lv = spellRecordLevel(s);
    // Spells above the candidate's maximum class spell level, or not allowed for this row, are
    // never listed, even when ticked.
    if (lv > cand.limits.spellLevel || !spellAllowed(c, r, s)) continue;
    std::string n = text(member(s, "name"));
    std::string id = text(member(s, "id"));
    bool on = std::any_of(p.spells.begin(), p.spells.end(), [&](const Value& x) { return selectedId(x) == id; });
    // Ticked spells stay visible whatever the search text, so a choice can always be unticked.
    if (!on && !q.empty() && lower(n).find(q) == std::string::npos) continue;
    // Only unticked matches are counted: with 150 unticked matches the first 120 are shown, plus
    // every ticked spell.
    if (!on && ++shown > 120) continue;  // the filter narrows a long list
    body += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-spell", id) + (on ? " checked" : "") +
            "><span>" + esc(n) + " · " + (lv == 0 ? std::string("cantrip") : "level " + std::to_string(lv)) + "</span></label>";
  }
  return body + "</div>";
}

std::string renderPlan(App& app, Plan& p) {
  // The candidate is the character with this plan applied, so everything drawn below already
  // reflects the choices made.
  LevelCandidate cand = levelCandidate(p, datasets(), true);
  Ctx c(cand.record, datasets());
  // The row is looked up in the candidate; if it is missing, the feature list, choices and spell
  // panel are all left out.
  const ClassRow* r = c.find(p.id);
  std::string label = classLabel(p.key);
  std::string feats = progressionFeatures(cand.progRow);
  std::string body = "<p>Review your gains and choices. Your saved character changes only when you apply this level.</p>";
  std::string gains = "<p><strong>" + esc(feats.empty() ? "No new table features" : feats) + "</strong></p>";
  bool asks = false;
  for (auto& [n, t] : r ? levelFeatureRows(cand.record, *r, p.to) : std::vector<std::pair<std::string, std::string>>{}) {
    gains += "<details><summary>" + esc(n) + "</summary><p>" + esc(t) + "</p></details>";
    std::string lt = lower(t);
    // Feature text is lowered and searched for choice words only to decide whether the closing
    // hint about extra choices is shown.
    asks = asks || names(lt, "choose") || names(lt, "choice") || names(lt, "select");
  }
  body += panel("What you gain", gains);
  // Subclass selection appears only when the plan reaches class level 3.
  if (p.to == 3) {
    std::string sel = "<label class=\"field\"><span>Subclass</span><select data-lu=\"subclass\">";
    for (auto& [v, l] : subclassChoiceOptions(p.key, p.subclass)) sel += option(v, l, v == p.subclass);
    std::string sub = sel + "</select></label>";
    // The warning is shown for a named subclass the tool has no rules for; an empty choice or
    // "custom" shows none.
    if (!p.subclass.empty() && p.subclass != "custom" && !subclassHasRules(p.key, p.subclass))
      sub += "<p class=\"warning small\">This subclass needs its source text. Its name will be saved; unverified features "
             "will not be invented.</p>";
    body += panel("Subclass gained at class level 3", sub);
  }
  if (cand.improvement)
    body += panel(cand.epic ? "Epic Boon / feat choice" : "Ability Score Improvement or feat", featSection(p, cand));
  // The Fighting Style panel depends on the progression text naming that feature, not on a flag.
  if (names(feats, "Fighting Style")) {
    Options o{{"", "Choose style"}};
    if (p.key == "paladin") o.emplace_back("Blessed Warrior", "Blessed Warrior");
    if (p.key == "ranger") o.emplace_back("Druidic Warrior", "Druidic Warrior");
    if (const Value* origins = member(datasets().CORE2024, "origins"); origins && origins->is_array())
      for (const auto& f : origins->get_array())
        if (text(member(f, "category")) == "Fighting Style Feats") o.emplace_back(text(member(f, "name")), text(member(f, "name")));
    std::string sel = "<label class=\"field\"><span>Choose style</span><select data-lu-field=\"rules.style\">";
    for (auto& [v, l] : o) sel += option(v, l, v == p.style);
    sel += "</select></label>";
    // Only these two styles grant cantrips, taken from the cleric or druid list respectively.
    if (p.style == "Blessed Warrior" || p.style == "Druidic Warrior") {
      std::string list = p.style == "Blessed Warrior" ? "cleric" : "druid";
      sel += "<fieldset class=\"choice-list\"><legend>Cantrips · choose 2</legend>";
      for (const auto& s : datasets().spells()) {
        if (spellRecordLevel(s) != 0 || !onClassList(s, list)) continue;
        std::string n = text(member(s, "name"));
        sel += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-lu-style-spell", n) +
               (listHas(p.styleCantrips, n) ? " checked" : "") + "><span>" + esc(n) + "</span></label>";
      }
      sel += "</fieldset>";
    }
    body += panel("Fighting Style gained", sel);
  }
  // The row's build choices, drawn in the candidate, writing to the plan.
  std::string choices = r ? classChoicesPanel(c, *r) : "";
  auto rewire = [&](std::string from, std::string to) {
    // The search resumes after the inserted text, so a replacement that contains the searched
    // string is not matched again.
    for (size_t at = choices.find(from); at != std::string::npos; at = choices.find(from, at + to.size()))
      choices.replace(at, from.size(), to);
  };
  rewire(" data-field=\"", " data-lu-field=\"");
  rewire(" data-core-choice=\"", " data-lu-core-choice=\"");
  // Renaming data-action turns the panel's buttons off inside the dialog without removing them.
  rewire(" data-action=\"", " data-removed-action=\"");
  // The fold opens by itself only at level 3, where the subclass choices first matter.
  body += "<details class=\"panel-fold\"" + std::string(p.to == 3 ? " open" : "") + "><summary>Class and subclass choices · level " +
          std::to_string(p.to) + "</summary>" + choices + "</details>";
  // The spell panel appears when any allowance or the maximum spell level grows, and always for a
  // wizard, who adds spellbook spells each level.
  if (r && (cand.limits.prepared > p.oldChoices.prepared || cand.limits.cantrips > p.oldChoices.cantrips ||
            cand.limits.spellLevel > p.oldChoices.spellLevel || p.key == "wizard"))
    body += panel("New spell choices", spellSection(p, cand, c, *r));
  // Average is die / 2 + 1 with integer division: a d8 gives 5 and a d10 gives 6.
  std::string hp = planSelect("HP method", "hpMode", p.hpMode,
                              {{"average", "Average (" + std::to_string(cand.die / 2 + 1) + ")"},
                               {"rolled", "Enter a physical / online die roll"}});
  if (p.hpMode == "rolled")
    hp += "<label class=\"field\"><span>Your d" + std::to_string(cand.die) + " result</span><input type=\"number\" min=\"1\"" +
          attr("max", std::to_string(cand.die)) + " step=\"1\" data-lu=\"hpRoll\"" + attr("value", p.hpRoll) + "></label>";
  hp += "<p>New level: " + std::to_string(cand.gain) + " HP including CON.";
  if (cand.retro) hp += " Previous levels’ CON adjustment: " + sign(cand.retro) + " HP.";
  hp += "</p><p>Maximum HP: " + formatNumber(cand.oldMax) + " → " + formatNumber(cand.newMax) +
        ". Tough and other automatic bonuses are included separately.</p>";
  body += panel("Hit points · d" + std::to_string(cand.die), hp);
  if (asks)
    body += "<p class=\"small\">Read each gained feature above for any additional source-specific choices. Class &amp; subclass "
            "retains its detailed options after this assistant.</p>";
  // Candidate errors are listed, yet the apply button is still drawn.
  if (!cand.errors.empty()) {
    body += "<div class=\"warning\">";
    for (auto& e : cand.errors) body += "<p>" + esc(e) + "</p>";
    body += "</div>";
  }
  // Compares the stats captured when the plan started against the candidate's.
  body += panel("What changes", levelDeltaHTML(p.oldStats, cand.stats));
  body += "<div class=\"dialog-actions\">" + btn("Apply level · one Undo step", "v13-level-confirm", "", "primary") +
          btn("Cancel", "v13-level-cancel") + "</div>";
  // The title reads from and to levels out of the plan, for example "Wizard 4 → 5".
  app.openDialog("Gain a level · " + label + " " + std::to_string(p.from) + " → " + std::to_string(p.to),
                 "<div class=\"level-up\">" + body + "</div>");
  return body;
}

void redraw(App& app) {
  // With no open plan this does nothing, so a late event after cancel draws no dialog.
  auto& p = planOf(app);
  if (p) renderPlan(app, *p);
}

void applyLevelUp(App& app) {
  auto& slot = planOf(app);
  if (!slot) return;
  Plan& p = *slot;
  // Recomputed rather than reused from the last redraw, so the applied record matches the plan as
  // it stands now.
  LevelCandidate cand = levelCandidate(p, datasets(), true);
  // Runs before remember and the record swap, so anything it throws leaves the saved character and
  // the open plan as they were.
  checkLevelUp(p, cand, app.store.S);
  std::string label = classLabel(p.key);
  // These are copied out because slot.reset below destroys the plan they come from.
  std::string rowId = p.id;
  bool custom = p.subclass == "custom";
  DerivedTable before = p.oldStats;
  int to = p.to;
  // The Undo point is taken before the swap, so a single Undo restores the whole previous
  // character.
  app.store.remember();
  // Only the record is moved out; cand.stats and featTaken are still read below.
  app.store.S = std::move(cand.record);
  slot.reset();
  app.closeDialog();
  app.store.commit(label + " advanced to level " + std::to_string(to) + ".");
  std::string body = levelDeltaHTML(before, cand.stats);
  if (!cand.featTaken.empty()) body += "<p>Feat selected: " + esc(cand.featTaken) + ".</p>";
  std::string actions;
  // attr yields text with a leading space, which substr(1) removes before it is passed to btn.
  if (custom) actions += btn("Define custom subclass", "v15-subclass-edit", attr("data-row", rowId).substr(1), "primary");
  body += "<p class=\"small\">One Undo restores the complete previous character, including HP, spells and resources.</p>"
          "<div class=\"dialog-actions\">" +
          actions + btn("Done", "close") + "</div>";
  app.openDialog("Level " + std::to_string(to) + " applied", body);
}

// A change on one of the plan's controls.
bool planEdit(App& app, const Event& e) {
  auto& slot = planOf(app);
  // Any of these attributes marks a control of this dialog.
  bool mine = e.has("lu") || e.has("lu-field") || e.has("lu-core-choice") || e.has("lu-feat-skill") || e.has("lu-spell") ||
              e.has("lu-initiate") || e.has("lu-style-spell") || e.has("lu-search") || e.has("custom-level");
  // Returning false lets later listeners handle events that are not the assistant's.
  if (!mine) return false;
  // An assistant control that arrives with no open plan is swallowed without effect.
  if (!slot) return true;
  Plan& p = *slot;
  if (e.has("lu")) {
    setLevelChoice(p, e.get("lu"), e.value);
  } else if (e.has("custom-level")) {
    setCustomFeat(p, e.get("custom-level"), e.value);
    // Typing keeps the focus: the dialog is redrawn when the field is left.
    if (e.type == "input") return true;
  } else if (e.has("lu-field")) {
    setLevelField(p, e.get("lu-field"), e.value);
  } else if (e.has("lu-core-choice")) {
    // When tickLevelChoice rejects the tick, the dialog is not redrawn.
    if (!tickLevelChoice(p, e.get("lu-core-choice"), e.value, e.checked)) return true;
  } else if (e.has("lu-feat-skill")) {
    tickFeatSkill(p, e.get("lu-feat-skill"), e.checked);
  } else if (e.has("lu-style-spell")) {
    tickStyleCantrip(p, e.get("lu-style-spell"), e.checked);
  } else if (e.has("lu-initiate")) {
    setLevelInitiate(p, e.get("lu-initiate"), e.value, e.checked);
  } else if (e.has("lu-spell")) {
    tickLevelSpell(p, datasets(), e.get("lu-spell"), e.checked);
  } else if (e.has("lu-search")) {
    p.spellQuery = e.value.substr(0, 100);
    // The list narrows when the search is left, so typing keeps its place.
    if (e.type == "input") return true;
  }
  // A change that comes from leaving a field for a button waits for that button: redrawing now
  // would replace the button under the pointer and swallow the click.
  if (!app.pendingButton) redraw(app);
  return true;
}

}  // namespace

// Rows follow the after table's order, then labels found only in before are added at the end; a
// missing value on either side reads "0".
std::string levelDeltaHTML(const DerivedTable& before, const DerivedTable& after) {
  std::string rows;
  std::vector<std::string> labels = after.order;
  for (auto& l : before.order)
    if (!after.values.count(l)) labels.push_back(l);
  for (auto& l : labels) {
    auto b = before.values.find(l), a = after.values.find(l);
    std::string bv = b == before.values.end() ? "0" : b->second, av = a == after.values.end() ? "0" : a->second;
    // Values are compared as text, so HP "20" → "27" makes a row while an unchanged AC is skipped.
    if (bv == av) continue;
    rows += "<tr><td>" + esc(l) + "</td><td>" + esc(bv) + "</td><td>" + esc(av) + "</td></tr>";
  }
  if (rows.empty()) return "<p class=\"small\">No derived totals have changed yet.</p>";
  return "<table class=\"delta\"><thead><tr><th>Changed value</th><th>Before</th><th>After</th></tr></thead><tbody>" + rows +
         "</tbody></table>";
}

void startLevelUp(App& app, const std::string& rowId, int goal) {
  const Ctx& c = app.ctx();
  // Inside a class view the page's snapshot reads the record outside it; the plan starts from the view.
  std::optional<Snapshot> own;
  // Only inside a class view is a fresh snapshot derived from the context; otherwise the page's
  // snapshot is used.
  if (app.store.inScope()) own = derive(c);
  Plan p;
  // Assigns through the base so the dialog-only fields such as spellQuery keep their defaults.
  static_cast<LevelPlan&>(p) = planLevelUp(c, own ? *own : app.snapshot(), rowId, goal, app.platform);
  // Goal 0 means the next level; any other goal than the next one only raises a notice, and the
  // plan is still opened.
  if (goal != 0 && goal != p.from + 1) app.store.notify("The assistant handles one level at a time so no choices are skipped.");
  planOf(app) = std::move(p);
  // The page is drawn before the dialog opens over it.
  app.render();
  renderPlan(app, *planOf(app));
}

void registerLevelUp(App& app) {
  // A Refusal thrown while the plan is built becomes a notice, and no dialog opens.
  levelUpStart() = [](App& a, const std::string& rowId, int goal) {
    try {
      startLevelUp(a, rowId, goal);
    } catch (const Refusal& r) {
      a.store.notify(r.message);
    }
  };
  app.dispatch.add({"level-up", Slot::Growth,
                    [](const Event& e, App&) {
                      return e.action == "v13-level-up" || e.action == "v13-level-confirm" || e.action == "v13-level-cancel";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v13-level-up") {
                        // A missing id falls back to the row id "primary".
                        startLevelUp(a, e.get("id").empty() ? "primary" : e.get("id"));
                      } else if (e.action == "v13-level-confirm") {
                        applyLevelUp(a);
                      } else {
                        // Cancel drops the plan before closing, so the next start begins fresh.
                        planOf(a).reset();
                        a.closeDialog();
                      }
                    },
                    "Could not complete that action."});
  // Inserted first so the assistant's controls are handled before any other change listener sees
  // them.
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) { return planEdit(a, e); });
  app.inputListeners.insert(app.inputListeners.begin(), [](App& a, const Event& e) {
    // Only the custom feat fields and the search act while typing; planEdit itself returns before
    // redrawing on input.
    if (e.has("custom-level") || e.has("lu-search")) return planEdit(a, e);
    // The plan's controls report their change; their input changes nothing yet.
    return e.has("lu") || e.has("lu-field") || e.has("lu-core-choice") || e.has("lu-feat-skill") || e.has("lu-spell") ||
           e.has("lu-initiate") || e.has("lu-style-spell");
  });
}

}  // namespace hm
