/*
 * Builds the companion panels as HTML strings and handles their button actions. Two views render
 * the stored companions: companionsPanel edits rules.companions on the Features page, and
 * companionSeat shows one selected companion on the table page, with a steel defender sheet worked
 * out from the character. Every edit runs remember() before the change and commit() after it, so
 * each action is one undo step. The seat's selection lives in per-record view state that resets
 * when the record id changes. registerCompanions wires the actions, the Features panel and a field
 * rule for companion numbers into App.
 */
#include "sheet/ui/panels/companions.hpp"

#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/features/companions.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/resources_ui.hpp"

namespace hm {

namespace {

// View state for the seat: the record it belongs to and the index into companionPaths that the
// seat shows. It is not written to the record.
struct CompanionView {
  std::string recordId;
  int selected = 0;
};

// Returns the shared view state, first wiping it when the loaded record's id differs from the
// stored one. A selection of 2 made in record A therefore becomes 0 after record B is opened.
CompanionView& companionView(App& app) {
  CompanionView& v = app.view<CompanionView>("CompanionView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = CompanionView{};
    v.recordId = id;
  }
  return v;
}

// Used by the Features panel's + Companion button. remember() must come before the change so that
// undo returns to the list without the new entry.
void addBlank(App& app) {
  app.store.remember();
  app.store.commit(addBlankCompanion(app.store.S, app.platform));
}

void deleteAt(App& app, const Event& e) {
  Array& list = primaryCompanions(app.store.S);
  auto i = textToNumber(e.get("i"));
  // The index comes from the button's data-i text and must be a whole number inside the list. With
  // two companions, "1" passes, while "2", "-1", "1.5" or a non-number return without touching the
  // store or the undo history.
  if (!i || !std::isfinite(*i) || std::floor(*i) != *i || *i < 0 || *i >= static_cast<double>(list.size())) return;
  app.store.remember();
  // The list is fetched again after remember() instead of reusing the reference taken for the
  // bounds check. The selection then returns to 0, since the removed entry may have been the
  // selected one or one before it.
  removeCompanion(primaryCompanions(app.store.S), static_cast<size_t>(*i), app.store.S);
  companionView(app).selected = 0;
  app.store.commit("Companion deleted. Undo can restore it.");
}

void addFromTemplate(App& app, const Event& e) {
  auto t = companionTemplateChoice(app.ctx(), e.get("id"));
  if (!t) return;
  app.store.remember();
  // addCompanion returns the new companion's index, and that index becomes the seat's selection,
  // so the table page shows the companion just added.
  companionView(app).selected = static_cast<int>(addCompanion(app.store.S, app.platform, *t));
  app.store.commit((t->name.empty() ? std::string("Companion") : t->name) + " added. Check its numbers against the book.");
}

void removeAt(App& app, const Event& e) {
  auto at = companionAt(app.store.S, e.get("path"));
  if (!at) return;
  // The name is read before the edit so the message can still name a companion that no longer
  // exists. An empty name falls back to "Companion".
  std::string name = text(member((*at->first)[at->second], "name"));
  app.store.remember();
  // The path is resolved again after remember(), and the removal uses only this second result.
  at = companionAt(app.store.S, e.get("path"));
  removeCompanion(*at->first, at->second, app.store.S);
  companionView(app).selected = 0;
  app.store.commit((name.empty() ? std::string("Companion") : name) + " removed. Undo brings it back.");
}

void defenderSync(App& app, const Event& e) {
  auto at = companionAt(app.store.S, e.get("path"));
  if (!at) return;
  // The target numbers are computed from the context before the snapshot. matchDefender then
  // writes them onto the stored companion, and its return value is what commit receives.
  const DefenderNumbers d = defenderNumbers(app.ctx());
  app.store.remember();
  at = companionAt(app.store.S, e.get("path"));
  app.store.commit(matchDefender((*at->first)[at->second], d));
}

// A whole-number input from 0 to 9999 bound to a record path, with the same limits as the seat's
// hit point input.
std::string numberField(std::string_view label, const std::string& path, const Value* v) {
  return "<label class=\"field\"><span>" + std::string(label) + "</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
         attr("data-field", path) + attr("value", text(v)) + "></label>";
}

// A small emblem chosen by the companion's name; the words are the starting points' own.
std::string emblem(const std::string& name) {
  // n is the name passed through lettersLower and is matched by substring. Only owl uses the
  // space-padded word form built below.
  std::string n = lettersLower(name);
  static const std::vector<std::pair<std::string, std::string>> marks = {
      {"owl", "owl"},         {"steeldefender", "defender"}, {"steed", "steed"},   {"warhorse", "steed"},
      {"horse", "steed"},     {"beastoftheland", "land"},    {"beastoftheair", "air"}, {"beastofthesea", "sea"},
      {"cannon", "cannon"},   {"homunculus", "homunculus"},  {"skeleton", "skeleton"}, {"zombie", "zombie"}};
  // "owl" must be a word of its own: "Bowler" is no owl.
  std::string words = " " + lower(name) + " ";
  for (char& ch : words)
    if (!std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
  // The first matching entry wins, so list order decides: owl is tested first, and warhorse and
  // horse both give the steed mark. Example: "Owl familiar" becomes " owl familiar " and gets
  // emblem-owl, while "Bowler" reaches the end and gets the No picture label.
  for (const auto& [word, mark] : marks) {
    bool named = word == "owl" ? words.find(" owl ") != std::string::npos : n.find(word) != std::string::npos;
    if (named) return "<span class=\"companion-emblem emblem-" + mark + "\" aria-hidden=\"true\"></span>";
  }
  return "<span class=\"companion-emblem none small\">No picture</span>";
}

std::string defenderSheet(App& app, const Ctx& c, const Value& comp, const std::string& path) {
  // Level, maximum hit points and Armour Class come from defenderNumbers, the call that
  // defenderSync also uses. The match button below therefore appears exactly when the stored maxhp
  // or ac differs from what a sync would write.
  auto [l, maxhp, ac] = defenderNumbers(c);
  double intMod = c.mod("int");
  double toHit = defenderToHit(c, app.snapshot());
  std::string out = "<p class=\"small\">Medium Construct · Battle Smith " + std::to_string(l) + "</p>";
  out += "<div class=\"form-grid\"><label class=\"field\"><span>Hit points</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
         attr("data-field", path + ".hp") + attr("value", text(member(comp, "hp"))) + "></label><p>of " +
         formatNumber(maxhp) + " · Armour Class " + formatNumber(ac) + " · Speed 40 ft</p></div>";
  if (num(member(comp, "maxhp")) != maxhp || num(member(comp, "ac")) != ac)
    out += btn("Match level " + std::to_string(l), "gh-defender-sync", attr("data-path", path).substr(1), "small ghost");
  static const std::pair<const char*, double> scores[] = {{"Str", 14}, {"Dex", 12}, {"Con", 14}, {"Int", 4}, {"Wis", 10}, {"Cha", 6}};
  out += "<dl class=\"defender-scores\">";
  // Each modifier is floor((score - 10) / 2): Dex 12 gives +1, Int 4 gives -3 and Cha 6 gives -2.
  for (auto& [a, v] : scores) out += "<div><dt>" + std::string(a) + "</dt><dd>" + formatNumber(v) + " (" + sign(std::floor((v - 10) / 2)) + ")</dd></div>";
  out += "</dl>";
  out += "<p class=\"small\"><strong>Traits.</strong> Vigilant: it cannot be surprised. Immune to Poison damage and to the "
         "Charmed, Exhaustion and Poisoned conditions. It acts right after you and obeys your Bonus Action commands.</p>";
  // The damage bonus is 2 plus the Intelligence modifier, so a modifier of 3 prints a bonus of 5.
  // From level 9 the Arcane Jolt sentence is added.
  out += "<p><strong>Rend.</strong> " + sign(toHit) + " to hit, reach 5 ft; 1d8 " + sign(2 + intMod) + " Force" +
         (l >= 9 ? ". Arcane Jolt can add to a hit." : ".") + "</p>";
  out += "<p><strong>Repair.</strong> Restores 2d8 " + sign(intMod) + " hit points to itself or a construct or object within 5 ft; three times per Long Rest.</p>";
  // Three repair uses are tracked as pips in a pool keyed by the companion's id, so two defenders
  // keep separate counts.
  out += poolPips(app.store.S, "companion-repair:" + text(member(comp, "id")), 3, "Repair");
  out += "<p><strong>Deflect Attack.</strong> Reaction: an attack against a creature it can see within 5 ft has Disadvantage" +
         std::string(l >= 15 ? "; the attacker takes 1d4 " + sign(intMod) + " Force damage." : ".") + "</p>";
  std::string notes = text(member(comp, "notes"));
  // Notes equal to the default summary text are hidden because the sheet above already covers
  // them. Any other notes are escaped before output.
  if (!notes.empty() && notes != "Medium Construct. Rend, Repair and Deflect Attack.")
    out += "<p class=\"companion-notes\">" + esc(notes) + "</p>";
  out += "<p class=\"small\">A summary written for this tool; check the book.</p>";
  return out;
}

}  // namespace

// Returns a reference into the view state, so callers can read or set the seat's selection.
// companionSeat clamps the value before using it.
int& selectedCompanion(App& app) { return companionView(app).selected; }

std::string companionsPanel(App& app) {
  const Ctx& c = app.ctx();
  std::string body;
  const Value* list = c.get("rules.companions");
  // A missing or non-array rules.companions counts as zero companions. Each row's fields carry
  // rules.companions.<i> paths, and its Delete button carries i, which deleteAt checks again.
  size_t n = list && list->is_array() ? list->get_array().size() : 0;
  for (size_t i = 0; i < n; ++i) {
    const Value& comp = list->get_array()[i];
    std::string base = "rules.companions." + std::to_string(i);
    body += "<div class=\"companion\"><div class=\"form-grid\"><label class=\"field\"><span>Name</span><input type=\"text\"" +
            attr("data-field", base + ".name") + attr("value", text(member(comp, "name"))) + "></label>" +
            numberField("HP", base + ".hp", member(comp, "hp")) + numberField("Maximum HP", base + ".maxhp", member(comp, "maxhp")) +
            numberField("AC", base + ".ac", member(comp, "ac")) +
            "</div><label class=\"field area\"><span>Stats, actions, commands &amp; duration</span><textarea" +
            attr("data-field", base + ".notes") + ">" + esc(text(member(comp, "notes"))) + "</textarea></label>" +
            btn("Delete", "core-companion-delete", attr("data-i", std::to_string(i)).substr(1), "small danger") + "</div>";
  }
  if (n == 0) body += "<p class=\"small\">Track a familiar, steed, summoned creature or companion separately from your character.</p>";
  body += addCompanionSection(c);
  return panel("Companions &amp; summons", body, btn("+ Companion", "core-companion-new", "", "ghost"));
}

std::string addCompanionSection(const Ctx& c) {
  std::vector<bool> allowed;
  auto templates = companionTemplates(c, &allowed);
  std::string starts;
  // Only the templates that allowed marks are offered. Each button keeps the template's index in
  // the full list, not its position among the buttons shown.
  for (size_t i = 0; i < templates.size(); ++i)
    if (allowed[i]) starts += btn(esc(templates[i].name), "gh-companion-add", attr("data-id", std::to_string(i)).substr(1), "small ghost");
  starts += btn("Blank", "gh-companion-add", "data-id=\"-1\"", "small ghost");
  return "<details><summary>Add a companion</summary><div class=\"card-actions\">" + starts + "</div></details>";
}

std::string companionSeat(App& app) {
  const Ctx& c = app.ctx();
  auto paths = companionPaths(app.store.S);
  if (paths.empty()) return panel("Companion", addCompanionSection(c));
  int& sel = selectedCompanion(app);
  // A stale selection is clamped back to the first companion, for example 3 after a removal that
  // left two companions.
  if (sel < 0 || sel >= static_cast<int>(paths.size())) sel = 0;
  std::string out;
  auto comp = [&](size_t i) -> const Value* { return app.store.get(paths[i]); };
  // The picker appears only with two or more companions. Its buttons send the index as data-id and
  // mark the selected one with aria-pressed.
  if (paths.size() > 1) {
    out += "<div class=\"companion-picker\" role=\"group\" aria-label=\"Choose a companion\">";
    for (size_t i = 0; i < paths.size(); ++i) {
      std::string name = text(member(*comp(i), "name"));
      out += "<button type=\"button\" class=\"small ghost\" data-action=\"gh-companion\"" + attr("data-id", std::to_string(i)) +
             attr("aria-pressed", static_cast<int>(i) == sel ? "true" : "false") + ">" + esc(name.empty() ? "Unnamed companion" : name) +
             "</button>";
    }
    out += "</div>";
  }
  const std::string& path = paths[static_cast<size_t>(sel)];
  const Value& cur = *comp(static_cast<size_t>(sel));
  std::string name = text(member(cur, "name"));
  out += "<div class=\"companion-head\">" + emblem(name) + "<h3>" + esc(name.empty() ? "Unnamed companion" : name) + "</h3></div>";
  // Only the name decides whether the computed defender sheet is shown, using the same
  // lettersLower substring test that emblem uses.
  if (lettersLower(name).find("steeldefender") != std::string::npos) {
    out += defenderSheet(app, c, cur, path);
  } else {
    out += "<div class=\"form-grid\"><label class=\"field\"><span>Hit points</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
           attr("data-field", path + ".hp") + attr("value", text(member(cur, "hp"))) + "></label><p>of " +
           formatNumber(num(member(cur, "maxhp"))) + " · Armour Class " + formatNumber(num(member(cur, "ac"))) + "</p></div>";
    std::string notes = text(member(cur, "notes"));
    // Notes over 140 UTF-16 units are folded into a collapsed details block. Shorter non-empty
    // notes are shown inline, and empty notes add nothing.
    if (utf16Length(notes) > 140)
      out += "<details><summary>Notes and numbers</summary><p class=\"companion-notes\">" + esc(notes) + "</p></details>";
    else if (!notes.empty())
      out += "<p class=\"companion-notes\">" + esc(notes) + "</p>";
  }
  out += btn("Remove", "gh-companion-remove", attr("data-path", path).substr(1), "small danger");
  out += addCompanionSection(c);
  return panel("Companion", out);
}

// Two dispatch entries split the actions. The core-companion actions from the Features panel go in
// the ClassActions slot, and the gh actions from the table page go in the Pages slot.
void registerCompanions(App& app) {
  app.featurePanels.push_back(companionsPanel);
  app.dispatch.add({"companions", Slot::ClassActions,
                    [](const Event& e, App&) { return e.action == "core-companion-new" || e.action == "core-companion-delete"; },
                    [](App& a, const Event& e) {
                      if (e.action == "core-companion-new") addBlank(a);
                      else deleteAt(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"companion-seat", Slot::Pages,
                    [](const Event& e, App&) {
                      return e.action == "gh-companion" || e.action == "gh-companion-add" || e.action == "gh-companion-remove" ||
                             e.action == "gh-defender-sync";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-companion-add") addFromTemplate(a, e);
                      else if (e.action == "gh-companion-remove") removeAt(a, e);
                      else if (e.action == "gh-defender-sync") defenderSync(a, e);
                      else {
                        // Picking a companion changes only view state. The id is checked the same
                        // way deleteAt checks its index, here against the count of companionPaths,
                        // and the page re-renders without remember() or commit(), so undo history
                        // is untouched.
                        auto n = textToNumber(e.get("id"));
                        size_t count = companionPaths(a.store.S).size();
                        if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n >= static_cast<double>(count)) return;
                        selectedCompanion(a) = static_cast<int>(*n);
                        a.render();
                      }
                    },
                    "Could not complete that action."});
  // What the import checks accept: hit points and Armour Class are numbers of 0 or more.
  app.fieldRules.push_back({[](std::string_view p) { return isCompanionNumberPath(p); },
                            [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              // writeBack is set only when companionNumber changed the value.
                              double n = num(v);
                              double out = companionNumber(n);
                              if (out != n) writeBack = true;
                              return out;
                            }});
}

}  // namespace hm
