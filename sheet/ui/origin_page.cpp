/*
 * Handles the origin part of the sheet: the species, background, ability score and feats panels,
 * the ability-score builder dialog, and the handlers that edit those record fields. Edits check
 * their input, call remember, change app.store.S through a rules helper, often clamp current hp
 * against the maximum from app.snapshot(), and then commit. Change handlers run inside guarded,
 * which turns a Refusal into a notice plus redraw and any other exception into a console line plus
 * a generic notice. registerOrigins adds the builder and feat actions to dispatch and appends
 * onInput and onChange to the App's listeners.
 */
#include "sheet/ui/origin_page.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/ui/feat_choices.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/rules/features/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// The generic message used when a refusal has no text, when the record is unusable, and for failed
// dispatch entries.
constexpr const char* kFallback = "Could not complete that action.";

// Refuses when the record is not an object. Several handlers call it only for this check, before
// remember, so an unusable record never takes an undo step.
Object& recordObject(App& app) {
  if (!app.store.S.is_object()) throw Refusal(kFallback);
  return app.store.S.as_object();
}

// Yields null when the record has no rules member or rules lacks the key.
const Value* rulesValue(const Value& record, std::string_view key) {
  const Value* rules = member(record, "rules");
  return rules ? member(*rules, key) : nullptr;
}
std::string rulesText(const Value& record, std::string_view key) { return std::string(str(rulesValue(record, key))); }

void clampHp(App& app) {
  // Keeps current hp within zero and the snapshot's maximum. Example: with a maximum of 12, hp 15
  // becomes 12 and hp -3 becomes 0.
  double maxHp = app.snapshot().stat("hp");
  auto& S = recordObject(app);
  S["hp"] = std::max(0.0, std::min(num(S["hp"]), maxHp));
}

// ---- species ----

void changeSpecies(App& app, const std::string& choice) {
  // Unknown species choices are ignored with no notice and no render.
  if (!isSpeciesChoice(choice)) return;
  recordObject(app);
  app.store.remember();
  chooseSpecies(app.store.S, choice);
  clampHp(app);
  app.store.commit("Species updated. Custom traits are entered in Features.");
}

// ---- background ----

void toggleBackgroundSkill(App& app, const std::string& skill, bool on) {
  if (!isSkill(skill)) return;
  // When the rules reject the toggle, the page is redrawn so the checkbox returns to its stored
  // state.
  if (!backgroundSkillChanges(app.store.S, skill, on)) {
    app.render();
    return;
  }
  recordObject(app);
  app.store.remember();
  setBackgroundSkill(app.store.S, skill, on);
  app.store.commit();
}

// ---- feats ----

Options withBlank(const char* blankLabel, const std::vector<std::string>& names) {
  // A blank option with an empty value comes first, then each name serves as both its value and
  // its label.
  Options o{{"", blankLabel}};
  for (auto& n : names) o.emplace_back(n, n);
  return o;
}

void changeFeatIncrease(App& app, const std::string& feat, const std::string& ability, const std::string& value) {
  // Input that fails these checks is ignored silently. checkFeatName runs before the record is
  // touched.
  if (feat.empty() || !isAbilityKey(ability)) return;
  int amount = featIncreaseAmount(value);
  checkFeatName(feat);
  recordObject(app);
  app.store.remember();
  setFeatIncrease(app.store.S, feat, ability, amount);
  clampHp(app);
  app.store.commit();
}

void changeFeatSave(App& app, const std::string& feat, const std::string& ability) {
  // An empty ability, the value of the "None" option, is accepted and passed on to setFeatSave.
  if (feat.empty() || !(ability.empty() || isAbilityKey(ability))) return;
  checkFeatName(feat);
  recordObject(app);
  app.store.remember();
  setFeatSave(app.store.S, feat, ability);
  app.store.commit();
}

void addTypedFeat(App& app, const std::string& typed) {
  // When newFeatName yields nothing, no undo step is taken and nothing is committed.
  auto name = newFeatName(app.store.S, typed);
  if (!name) return;
  recordObject(app);
  app.store.remember();
  addFeat(app.store.S, *name);
  app.store.commit("Feat selected. Add its rules and eligible bonuses.");
}

// ---- ability scores ----

std::string formField(const Event& e, const std::string& key) {
  // A missing form key reads as an empty string, which textToNumber receives for a blank score.
  auto it = e.form.find(key);
  return it == e.form.end() ? std::string() : it->second;
}

// Opens the builder dialog. Its inputs carry data-form names that applyBuilderScores reads back
// from the event's form. The point-buy costs are text for the player; the checks happen in
// scoreApplication.
void scoreBuilder(App& app) {
  const Value& R = app.store.S;
  auto eligible = eligibleAbilities(R);
  std::string body =
      "<p>Enter base scores before any increase. Point buy: 8 costs 0, 9 costs 1, 10 costs 2, 11 costs 3, 12 costs 4, "
      "13 costs 5, 14 costs 7 and 15 costs 9, within 27 points.</p><div class=\"form-grid\">";
  body +=
      "<label class=\"field\"><span>Method</span><select data-form=\"method\"><option value=\"point\">27-point buy</option>"
      "<option value=\"array\">Standard array</option><option value=\"rolled\">Rolled / manual</option></select></label>";
  for (auto a : ABILITIES)
    body += "<label class=\"field\"><span>" + esc(abilityName(a)) + "</span><input type=\"number\" min=\"3\" max=\"20\" value=\"8\"" +
            attr("data-form", a) + "></label>";
  body += "</div><div class=\"form-grid\"><label class=\"field\"><span>Background increases</span><select data-form=\"increases\">"
          "<option value=\"2+1\">+2 and +1</option><option value=\"1+1+1\">+1 to three scores</option>"
          "<option value=\"none\">None (already accounted for)</option></select></label>";
  const char* labels[3] = {"Increase A (+2 or +1)", "Increase B", "Increase C"};
  const char* keys[3] = {"a", "b", "c"};
  for (size_t i = 0; i < 3; ++i) {
    body += "<label class=\"field\"><span>" + esc(labels[i]) + "</span><select" + attr("data-form", keys[i]) + ">";
    for (size_t j = 0; j < eligible.size(); ++j)
      body += "<option" + attr("value", eligible[j]) + (j == i ? " selected" : "") + ">" + esc(abilityName(eligible[j])) +
              "</option>";
    body += "</select></label>";
  }
  body += "</div>";
  if (background(rulesText(R, "background")))
    body += "<p class=\"small\">Your background allows increases to these three abilities only.</p>";
  body += "<div class=\"dialog-actions\">" + btn("Calculate &amp; apply scores", "core-scores-apply", "", "primary") + "</div>";
  app.openDialog("Build ability scores · 2024", body);
}

void applyBuilderScores(App& app, const Event& e) {
  std::vector<std::optional<double>> scores;
  // Scores are collected in ABILITIES order. A field that does not parse stays empty in the list
  // rather than being dropped.
  for (auto a : ABILITIES) scores.push_back(textToNumber(formField(e, a)));
  std::string method = formField(e, "method");
  std::string mode = formField(e, "increases");
  std::vector<std::pair<std::string, int>> increases;
  // Example: mode "2+1" with A = str and B = dex gives {{str,2},{dex,1}}. The "none" mode leaves
  // increases empty.
  if (mode == "2+1") increases = {{formField(e, "a"), 2}, {formField(e, "b"), 1}};
  else if (mode == "1+1+1") increases = {{formField(e, "a"), 1}, {formField(e, "b"), 1}, {formField(e, "c"), 1}};
  // Any failure is raised as a refusal before remember, so the record and undo history stay
  // unchanged.
  if (auto failure = scoreApplication(scores, method, increases, eligibleAbilities(app.store.S)))
    throw Refusal(*failure);
  recordObject(app);
  app.store.remember();
  applyScores(app.store.S, scores, increases);
  clampHp(app);
  app.closeDialog();
  app.store.commit("Ability scores updated from the builder.");
}

void splitBackground(App& app) {
  recordObject(app);
  // Does nothing when the increases are already separate, so repeated presses add no undo steps.
  if (backgroundIncreasesSeparate(app.store.S)) return;
  app.store.remember();
  separateBackgroundIncreases(app.store.S);
  app.store.commit(
      "Background increases are now separate. Reallocate existing points from base scores; this does not add points "
      "automatically.");
}

// ---- change hooks ----

}  // namespace

// Refusals of a change hook reach the player as notices and leave the page showing the stored values.
bool guarded(App& app, const std::function<void()>& fn) {
  // Always returns true, so the calling listener claims the event even when the action failed.
  try {
    fn();
  } catch (const Refusal& r) {
    app.store.notify(r.message.empty() ? kFallback : r.message);
    app.render();
  } catch (const std::exception& ex) {
    app.fx.console(ex.what());
    app.store.notify(kFallback);
  }
  return true;
}

namespace {

bool onChange(App& app, const Event& e) {
  // Checks run in this order and the first match handles the event; unrelated events return false
  // so later listeners can take them.
  if (isOriginField(e.field)) return guarded(app, [&] { updateOrigin(app, e.field, e.value); });
  if (e.has("v6-species")) return guarded(app, [&] { changeSpecies(app, e.value); });
  if (e.has("v6-background")) return guarded(app, [&] { toggleBackgroundSkill(app, e.get("v6-background"), e.checked); });
  if (e.has("v7-feat-save")) return guarded(app, [&] { changeFeatSave(app, e.get("v7-feat-save"), e.value); });
  if (e.has("v7-feat")) return guarded(app, [&] { changeFeatIncrease(app, e.get("v7-feat"), e.get("ability"), e.value); });
  return false;
}

// Typing into these controls is taken on change only.
bool onInput(App&, const Event& e) {
  // Claims input events for the same controls without changing anything, so only the change event
  // edits the record.
  return isOriginField(e.field) || e.has("v6-species") || e.has("v6-background") || e.has("v7-feat") ||
         e.has("v7-feat-save");
}

// ---- markup ----

std::string selectOf(std::string_view dataAttr, std::string_view dataValue, const Options& options,
                     const std::string& current) {
  std::string out = "<select" + attr(dataAttr, dataValue) + ">";
  for (auto& [value, label] : options)
    out += "<option" + attr("value", value) + (value == current ? " selected" : "") + ">" + esc(label) + "</option>";
  return out + "</select>";
}

Options abilityOptions(const char* blankLabel) {
  Options o;
  // The blank option is added only when a label is passed; the featsPanel save select uses "None"
  // as that label.
  if (blankLabel) o.emplace_back("", blankLabel);
  for (auto a : ABILITIES) o.emplace_back(a, abilityName(a));
  return o;
}

}  // namespace

void updateOrigin(App& app, std::string_view path, const std::string& value) {
  // Exposed outside this file; paths that are not origin fields are ignored.
  if (!isOriginField(path)) return;
  recordObject(app);
  app.store.remember();
  setOriginField(app.store.S, path, value);
  clampHp(app);
  app.store.commit("Origin updated. Traits and available uses follow your selection.");
}

std::string speciesPanel(App& app) {
  auto& s = app.store;
  const Value& R = s.S;
  std::string species = rulesText(R, "species");
  // The select shows the shown value, but the sub-controls below key off the stored species.
  std::string shown = shownSpecies(R);
  std::string body = "<div class=\"form-grid\"><label class=\"field\"><span>Species</span><select data-v6-species>";
  for (auto& c : speciesChoices())
    body += "<option" + attr("value", c.value) + (shown == c.value ? " selected" : "") + ">" + esc(c.label) + "</option>";
  body += "</select></label>";
  // The custom choice adds a free-text species name stored at the top-level path "species".
  if (shown == "custom") body += field(s, "Species name", "species");
  if (hasLineages(species)) {
    Options o{{"", "Choose a lineage"}};
    for (auto& l : lineages())
      if (species == l.species) o.emplace_back(l.name, l.name);
    body += select(s, "Lineage", "rules.lineage", o);
  }
  if (species == "Goliath") {
    Options o{{"", "Choose a giant ancestry"}};
    for (auto& g : giantAncestries()) o.emplace_back(g.name, std::string(g.name) + " · " + g.power);
    body += select(s, "Giant ancestry", "rules.ancestry", o);
  }
  if (species == "Dragonborn") {
    Options o{{"", "Choose a dragon ancestry"}};
    for (auto& d : dragonAncestries()) o.emplace_back(d.name, std::string(d.name) + " · " + d.damage);
    body += select(s, "Dragon ancestry", "rules.ancestry", o);
  }
  if (species == "Human" || species == "Elf") {
    Options o{{"", "Choose a skill"}};
    if (species == "Human")
      for (auto& k : skillTable()) o.emplace_back(k.name, k.name);
    else
      for (auto k : {"Insight", "Perception", "Survival"}) o.emplace_back(k, k);
    body += select(s, "Species skill", "rules.speciesSkill", o);
  }
  if (species == "Human")
    body += select(s, "Human bonus Origin feat", "rules.originState.humanFeat",
                   withBlank("Choose an Origin feat", originFeatNames()));
  if (hasLineages(species)) {
    Options o;
    for (auto a : {"int", "wis", "cha"}) o.emplace_back(a, abilityName(a));
    body += select(s, "Species spellcasting ability", "rules.originAbility", o);
  }
  // Human and Tiefling choose a size with suggestions from a datalist. Species without a rule get
  // a free size field, and other species get no size control.
  if (species == "Human" || species == "Tiefling")
    body += field(s, "Size", "rules.originState.sizeChoice", "text", "list=\"originSizes\"") +
            "<datalist id=\"originSizes\"><option value=\"Medium\"><option value=\"Small\"></datalist>";
  else if (!speciesRule(species))
    body += field(s, "Size", "size");
  if (species == "Elf" && rulesText(R, "lineage") == "High Elf")
    body += select(s, "High Elf cantrip", "rules.originState.highElfCantrip",
                   withBlank("Prestidigitation (default)", wizardCantripNames()));
  body += "</div>";
  // The summary line with size, speed and darkvision appears only for species that have a rule.
  if (speciesRule(species))
    body += "<p class=\"small\">" + esc(text(member(R, "size"))) + " · base speed " + formatNumber(num(member(R, "speed"))) +
            " ft · darkvision " + formatNumber(app.snapshot().darkvision) + " ft</p>";
  body += area(s, "Species traits / choices / source", "rules.originNotes");
  auto passives = originPassives(R, app.snapshot());
  if (!passives.empty()) {
    body += "<ul class=\"reminders\">";
    for (auto& p : passives) body += "<li>" + esc(p) + "</li>";
    body += "</ul>";
  }
  return panel("Species", body);
}

std::string backgroundPanel(App& app) {
  auto& s = app.store;
  const Value& R = s.S;
  Options o{{"", "Custom background (your campaign)"}};
  for (auto& b : backgrounds()) o.emplace_back(b.name, std::string(b.name) + " · 2024 preset");
  std::string body = "<div class=\"form-grid\">" + select(s, "Background rules", "rules.background", o);
  const BackgroundData* preset = background(rulesText(R, "background"));
  // A preset background shows a read-only summary and returns early; the closing div ends the form
  // grid opened above.
  if (preset) {
    body += "</div><p>Skills: " + esc(std::string(preset->skills[0]) + ", " + preset->skills[1]) +
            " · Origin feat: " + esc(preset->feat) + "</p><p class=\"small\">Ability increases: " +
            esc(std::string(abilityName(preset->scores[0])) + ", " + abilityName(preset->scores[1]) + ", " +
                abilityName(preset->scores[2])) +
            "</p>";
    return panel("Background", body);
  }
  body += field(s, "Background name", "background") +
          select(s, "Background Origin feat", "rules.backgroundFeat",
                 withBlank("Choose / enter another feat in Features", originFeatNames())) +
          field(s, "Background tool proficiency", "rules.customBackground.tool") + "</div>";
  auto chosen = customSkills(R);
  size_t count = 0;
  // Only names that are real skills are counted. Example: one valid skill and one stale name in
  // the record shows "1/2".
  for (auto& k : chosen) count += isSkill(k) ? 1 : 0;
  body += "<fieldset class=\"check-list\"><legend>Background skills · " + std::to_string(count) + "/2</legend>";
  for (auto& k : skillTable()) {
    bool on = std::find(chosen.begin(), chosen.end(), k.name) != chosen.end();
    body += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-v6-background", k.name) + (on ? " checked" : "") +
            "><span>" + esc(k.name) + "</span></label>";
  }
  body += "</fieldset>";
  return panel("Background", body);
}

std::string scorePanel(App& app) {
  auto& s = app.store;
  const Value& R = s.S;
  const Value* inc = rulesValue(R, "backgroundIncreases");
  // Increases count as separate only when rules.backgroundIncreases is an object. This switches
  // the score labels and adds the per-ability background inputs.
  bool separate = inc && inc->is_object();
  const Snapshot& snap = app.snapshot();
  std::string body = "<div class=\"score-record\">";
  for (auto a : ABILITIES) {
    std::string key(a);
    body += "<div class=\"score-row\"><h3>" + esc(abilityName(a)) + "</h3>";
    body += field(s, separate ? "Base score" : "Entered score", "abilities." + key, "number", "min=\"1\" max=\"30\"");
    if (separate) {
      const Value* v = member(*inc, a);
      body += "<label class=\"field\"><span>Background</span><input type=\"number\" min=\"0\" max=\"2\"" +
              attr("data-field", "rules.backgroundIncreases." + key) + attr("value", formatNumber(num(v))) + "></label>";
    }
    double feats = featIncrease(R, a);
    body += "<p class=\"small\">Feats " + sign(feats) + "</p>";
    // The total button shows the snapshot score and sends v8-stat with a key such as
    // "ability:str".
    body += btn(formatNumber(snap.score(a)), "v8-stat", attr("data-key", "ability:" + key).substr(1), "score-total");
    body += "</div>";
  }
  body += "</div>";
  if (!separate)
    body += "<p class=\"small\">These scores already include your background. Separate the background increases to "
            "track them on their own.</p>" +
            btn("Separate background increases", "v10-background-split", "", "ghost small");
  return panel("Ability scores", body, btn("Build ability scores", "core-scores", "", "small"));
}

std::string featsPanel(App& app) {
  const Value& R = app.store.S;
  std::vector<std::string> chosen;
  // Only string entries of rules.feats count as chosen by the player.
  if (const Value* f = rulesValue(R, "feats"); f && f->is_array())
    for (const auto& v : f->get_array())
      if (v.is_string()) chosen.emplace_back(v.get_string());
  // The feat categories in the order the datasets first name them.
  std::vector<std::pair<std::string, std::string>> groups;
  const Value* origins = member(datasets().CORE2024, "origins");
  if (origins && origins->is_array()) {
    for (const auto& o : origins->get_array()) {
      std::string cat(str(member(o, "category")));
      // Only catalogue entries whose category ends in "Feats" are listed.
      if (!cat.ends_with("Feats")) continue;
      std::string name(str(member(o, "name")));
      bool own = std::find(chosen.begin(), chosen.end(), name) != chosen.end();
      // A feat selected through the origin but not chosen directly is shown ticked and disabled,
      // with a note.
      bool granted = !own && featSelected(R, name);
      std::string box = "<label class=\"check\"><input type=\"checkbox\" data-core-choice=\"feats\"" + attr("value", name) +
                        (own || granted ? " checked" : "") + (granted ? " disabled" : "") + "><span>" + esc(name) +
                        (granted ? " · from your origin" : "") + (truthy(member(o, "sourceNeeded")) ? " · source needed" : "") +
                        "</span></label>";
      // A vector search keeps categories in first-seen order, which a map would sort.
      auto g = std::find_if(groups.begin(), groups.end(), [&](auto& p) { return p.first == cat; });
      if (g == groups.end()) groups.emplace_back(cat, box);
      else g->second += box;
    }
  }
  std::string body;
  for (auto& [cat, boxes] : groups)
    body += "<details><summary>" + esc(cat) + "</summary><div class=\"check-list\">" + boxes + "</div></details>";
  body += "<div class=\"form-grid\"><label class=\"field\"><span>Extra feat / rules entry</span>"
          "<input type=\"text\" id=\"v7FeatName\" maxlength=\"120\"></label>" +
          btn("Add feat", "v7-feat-add", "data-with=\"v7FeatName\"", "small") + "</div>";

  const Value* combat = member(R, "combat");
  const Value* bonuses = combat ? member(*combat, "featBonuses") : nullptr;
  const Value* saves = combat ? member(*combat, "featSaves") : nullptr;
  for (auto& feat : selectedFeats(R)) {
    body += "<div class=\"feat-config\"><h3>" + esc(feat) + "</h3>";
    // Reserved names get an explanation instead of controls, and the loop moves on to the next
    // feat.
    if (reservedName(feat)) {
      body += "<p class=\"small\">This name cannot hold increases or a saving throw. Rename the feat to configure it.</p></div>";
      continue;
    }
    const Value* entry = bonuses ? member(*bonuses, feat) : nullptr;
    body += "<div class=\"form-grid abilities\">";
    for (auto a : ABILITIES) {
      double v = num(entry ? member(*entry, a) : nullptr);
      // Each input carries both the feat and the ability, which onChange passes to
      // changeFeatIncrease.
      body += "<label class=\"field\"><span>" + esc(abilityName(a)) + "</span><input type=\"number\" min=\"0\" max=\"2\"" +
              attr("data-v7-feat", feat) + attr("data-ability", a) + attr("value", formatNumber(v)) + "></label>";
    }
    std::string save(str(saves ? member(*saves, feat) : nullptr));
    body += "<label class=\"field\"><span>Granted saving throw</span>" +
            selectOf("data-v7-feat-save", feat, abilityOptions("None"), save) + "</label></div>" +
            featChoiceControls(R, feat) + "</div>";
  }
  return panel("Feats", body);
}

void registerOrigins(App& app) {
  // The score builder's open and apply actions share one dispatch entry and split on the action
  // name.
  app.dispatch.add({"origin-scores", Slot::ClassActions,
                    [](const Event& e, App&) { return e.action == "core-scores" || e.action == "core-scores-apply"; },
                    [](App& a, const Event& e) {
                      if (e.action == "core-scores") scoreBuilder(a);
                      else applyBuilderScores(a, e);
                    },
                    kFallback, true});
  // The typed name reaches addTypedFeat as the event value.
  app.dispatch.add({"origin-feats", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-feat-add"; },
                    [](App& a, const Event& e) { addTypedFeat(a, e.value); }, kFallback, true});
  app.dispatch.add({"origin-split", Slot::Growth, [](const Event& e, App&) { return e.action == "v10-background-split"; },
                    [](App& a, const Event&) { splitBackground(a); }, ""});
  // Appended to the end of the lists, so listeners inserted at the front, such as the v7-level
  // one, are asked first.
  app.inputListeners.push_back(onInput);
  app.changeListeners.push_back(onChange);
}

}  // namespace hm
