/*
 * Companions are objects kept in arrays at "rules.companions" of the record and of each
 * "multiclass" row. The Features page panel edits only the starting row's list, and the table-page
 * seat picks across every row's list. companionPaths is the shared index over them: companionAt
 * turns one of its paths back into a mutable array and position, and the seat stores a position
 * into it as per-record view state. Each change calls remember on the store before writing and
 * commit with a message after; removals also erase the companion's "companion-repair:" use
 * counter. Starting points are filtered by the character's class rows and known spells, and
 * registerCompanions adds a field rule that rounds and clamps hit points and Armour Class.
 */
#include "sheet/ui/companions.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/ui/resources_ui.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Upper bound for companion hit points and Armour Class, the same as the max="9999" on the number
// inputs. Template numbers, the Defender's AC and the import field rule are all clamped to
// 0..kMaxCompanionNumber.
constexpr double kMaxCompanionNumber = 9999;

// Both sides go through lettersLower before comparing. The core spells known are checked first,
// then the record's free "spells" list, where each entry's "name" member is read.
bool knows(const Ctx& c, std::string_view name) {
  std::string want = lettersLower(name);
  for (auto& e : knownCoreSpells(c))
    if (lettersLower(e.name) == want) return true;
  if (const Value* s = c.get("spells"); s && s->is_array())
    for (const auto& x : s->get_array())
      if (lettersLower(text(member(x, "name"))) == want) return true;
  return false;
}

// True when any class row has this key. An empty subclass matches any subclass, so hasRow(c,
// "artificer") counts every Artificer, while hasRow(c, "artificer", "Battle Smith") needs that
// exact subclass string.
bool hasRow(const Ctx& c, std::string_view key, std::string_view subclass = "") {
  for (auto& r : c.rows())
    if (r.key == key && (subclass.empty() || r.subclass == subclass)) return true;
  return false;
}

// View state held by the App and not written into the record; recordId ties the selection to one
// record.
struct CompanionView {
  std::string recordId;
  int selected = 0;
};

// When the record's "id" differs from the one last seen, the state is reset to selection 0. This
// keeps a stale index from one character from pointing into another character's companion list.
CompanionView& companionView(App& app) {
  CompanionView& v = app.view<CompanionView>("CompanionView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = CompanionView{};
    v.recordId = id;
  }
  return v;
}

// May write to the store: it creates "rules" through objectAt and replaces a missing or non-array
// "companions" with an empty array, so the returned list can always be pushed to.
Array& primaryCompanions(App& app) {
  auto& rules = objectAt(app.store.S, "rules");
  if (!rules["companions"].is_array()) rules["companions"] = Array{};
  return rules["companions"].as_array();
}

// A companion path is "rules.companions.N" or "multiclass.R.rules.companions.N"; returns its list
// and index when it names an existing companion.
std::optional<std::pair<Array*, size_t>> companionAt(App& app, const std::string& path) {
  // Only a string that companionPaths itself produces is accepted, so arbitrary paths never reach
  // the parsing below.
  for (auto& p : companionPaths(app.store.S)) {
    if (p != path) continue;
    // The last dot splits the list path from the index. For example,
    // "multiclass.1.rules.companions.2" gives list "multiclass.1.rules.companions" and index 2.
    size_t dot = p.rfind('.');
    Value* list = nullptr;
    std::string listPath = p.substr(0, dot);
    // Walk the path by hand: Store::get is const.
    Value* cur = &app.store.S;
    size_t from = 0;
    // Each dot-separated part is looked up as a member name on objects and as a number on arrays;
    // any missing or out-of-range step leaves cur null.
    while (cur && from <= listPath.size()) {
      size_t d = listPath.find('.', from);
      std::string part = listPath.substr(from, d == std::string::npos ? std::string::npos : d - from);
      if (cur->is_object()) cur = member(*cur, part);
      else if (cur->is_array()) {
        // Array steps here always come from companionPaths, so they are digit strings that stoul
        // can read.
        size_t i = std::stoul(part);
        cur = i < cur->get_array().size() ? &cur->get_array()[i] : nullptr;
      } else cur = nullptr;
      // The part after the last dot has been consumed, so the walk stops instead of looking for
      // further dots.
      if (d == std::string::npos) break;
      from = d + 1;
    }
    list = cur;
    // Both checks run again on every call, so a list or index that changed since the path was
    // built gives nothing rather than a bad reference.
    if (!list || !list->is_array()) return std::nullopt;
    size_t i = std::stoul(p.substr(dot + 1));
    if (i >= list->get_array().size()) return std::nullopt;
    return std::make_pair(&list->get_array(), i);
  }
  return std::nullopt;
}

// Erases the "used" entry keyed "companion-repair:" plus the companion's id, which is the key
// defenderSheet's Repair pips count. Nothing happens when "used" is absent or not an object.
void forgetRepairs(App& app, const Value& companion) {
  if (Value* used = member(app.store.S, "used"); used && used->is_object())
    eraseStable(used->get_object(), "companion-repair:" + text(member(companion, "id")));
}

// The default name is numbered from the list size before the append, so with two companions
// already listed the new one is "Companion 3".
void addBlank(App& app) {
  app.store.remember();
  Array& list = primaryCompanions(app);
  list.push_back(Object{{"id", uid(app.platform)},
                        {"name", "Companion " + std::to_string(list.size() + 1)},
                        {"hp", 1},
                        {"maxhp", 1},
                        {"ac", 10},
                        {"notes", ""}});
  app.store.commit("Companion added.");
}

// The event's "i" must be a whole number inside the starting row's list. For example, with three
// companions "1.5", "-1" and "3" are all ignored.
void deleteAt(App& app, const Event& e) {
  Array& list = primaryCompanions(app);
  auto i = textToNumber(e.get("i"));
  if (!i || !std::isfinite(*i) || std::floor(*i) != *i || *i < 0 || *i >= static_cast<double>(list.size())) return;
  app.store.remember();
  Array& after = primaryCompanions(app);
  // A copy is taken before the erase so its id is still available to forgetRepairs afterwards.
  Value gone = after[static_cast<size_t>(*i)];
  after.erase(after.begin() + static_cast<std::ptrdiff_t>(*i));
  forgetRepairs(app, gone);
  // Positions after the erased one shift down, so the seat's selection goes back to the first
  // companion.
  companionView(app).selected = 0;
  app.store.commit("Companion deleted. Undo can restore it.");
}

// The event's "id" is a template position, or -1 for the Blank button. -1 builds an empty
// template, which gets the name "New companion" and 0 hit points and AC.
void addFromTemplate(App& app, const Event& e) {
  Ctx c(app.store.S, datasets());
  std::vector<bool> allowed;
  auto templates = companionTemplates(c, &allowed);
  auto n = textToNumber(e.get("id"));
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < -1 || *n >= static_cast<double>(templates.size())) return;
  int index = static_cast<int>(*n);
  // companionTemplates returns every template, so a template the character does not qualify for is
  // refused here even though its index is in range.
  if (index >= 0 && !allowed[static_cast<size_t>(index)]) return;
  CompanionTemplate t = index >= 0 ? templates[static_cast<size_t>(index)] : CompanionTemplate{"", 0, 0, ""};
  app.store.remember();
  Array& list = primaryCompanions(app);
  // Clamped to 0..9999. For example, the Eldritch Cannon for an Artificer 5 arrives with 25 hit
  // points and AC 18, and both pass unchanged.
  double hp = clampNumber(t.hp, 0, kMaxCompanionNumber), ac = clampNumber(t.ac, 0, kMaxCompanionNumber);
  list.push_back(Object{{"id", uid(app.platform)},
                        {"name", t.name.empty() ? "New companion" : t.name},
                        {"hp", hp},
                        {"maxhp", hp},
                        {"ac", ac},
                        {"notes", t.notes}});
  // Appended to the starting row's list, which comes first: its index is the list's last.
  companionView(app).selected = static_cast<int>(list.size()) - 1;
  // The name falls back to "Companion" only for the Blank choice, because every listed template
  // has a name.
  app.store.commit((t.name.empty() ? std::string("Companion") : t.name) + " added. Check its numbers against the book.");
}

// The name is read before remember for the message; the path is then resolved again after remember
// and used for the erase.
void removeAt(App& app, const Event& e) {
  auto at = companionAt(app, e.get("path"));
  if (!at) return;
  std::string name = text(member((*at->first)[at->second], "name"));
  app.store.remember();
  at = companionAt(app, e.get("path"));
  Value gone = (*at->first)[at->second];
  at->first->erase(at->first->begin() + static_cast<std::ptrdiff_t>(at->second));
  forgetRepairs(app, gone);
  companionView(app).selected = 0;
  app.store.commit((name.empty() ? std::string("Companion") : name) + " removed. Undo brings it back.");
}

// The Steel Defender's level (the Artificer's, else the total), hit point maximum and Armour Class.
struct DefenderNumbers {
  // The Artificer level when the character has one, else the total level.
  int level;
  double maxhp, ac;
};
// Max hit points are 5 + 5 × level. AC is 12 + Int modifier, plus 2 from level 15, clamped to
// 0..9999. For example, Artificer 6 with Int +3 gives 35 hit points and AC 15; Artificer 15 with
// Int +4 gives 80 and AC 18.
DefenderNumbers defenderNumbers(const Ctx& c) {
  int l = c.levelIn("artificer");
  if (l <= 0) l = c.totalLevel();
  return {l, 5.0 + 5 * l, clampNumber(12 + c.mod("int") + (l >= 15 ? 2 : 0), 0, kMaxCompanionNumber)};
}

// The event's "path" must name a listed companion; the numbers are computed from the current
// record before remember.
void defenderSync(App& app, const Event& e) {
  auto at = companionAt(app, e.get("path"));
  if (!at) return;
  Ctx c(app.store.S, datasets());
  const DefenderNumbers d = defenderNumbers(c);
  const double max = d.maxhp, ac = d.ac;
  app.store.remember();
  at = companionAt(app, e.get("path"));
  auto& comp = (*at->first)[at->second].as_object();
  double hp = num(comp["hp"]), oldMax = num(comp["maxhp"]);
  // A Defender at or above its old maximum is refilled to the new one; otherwise its current hit
  // points are kept, capped at the new maximum. For example, 30 of 30 becomes 35 of 35, 20 of 30
  // stays 20, and 40 of 45 with a new maximum of 35 drops to 35.
  comp["hp"] = hp >= oldMax ? max : std::min(hp, max);
  comp["maxhp"] = max;
  comp["ac"] = ac;
  std::string name = text(comp["name"]);
  app.store.commit((name.empty() ? std::string("Steel Defender") : name) + " updated: " + formatNumber(num(comp["hp"])) +
                   " hit points, Armour Class " + formatNumber(ac) + ".");
}

// The data-field attribute binds the input to the record path, so edits go through the app's field
// handling and the companion field rule registered below.
std::string numberField(std::string_view label, const std::string& path, const Value* v) {
  return "<label class=\"field\"><span>" + std::string(label) + "</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
         attr("data-field", path) + attr("value", text(v)) + "></label>";
}

}  // namespace

// levelOf falls back to the total level when the class is absent, so every template has numbers
// even when the character does not qualify for it.
std::vector<CompanionTemplate> companionTemplates(const Ctx& c, std::vector<bool>* allowed) {
  auto levelOf = [&](std::string_view key) {
    int l = c.levelIn(key);
    return l > 0 ? l : c.totalLevel();
  };
  int ranger = levelOf("ranger"), artificer = levelOf("artificer");
  // Uses the entered Wisdom score rather than a computed modifier. For example, Wis 16 gives 3,
  // and the Beasts get AC 16.
  double wisBase = std::floor((c.enteredScore("wis") - 10) / 2);
  double intMod = c.mod("int");
  bool beastMaster = hasRow(c, "ranger", "Beast Master");
  // Undead servants are offered to an Oathbreaker Paladin, or to anyone who knows either Animate
  // Dead or Create Undead.
  bool undead = hasRow(c, "paladin", "Oathbreaker") || knows(c, "Animate Dead") || knows(c, "Create Undead");
  // Each template's flag is whether it is offered. The vector's order is the offer order and also
  // the index the add buttons send back.
  std::vector<std::pair<CompanionTemplate, bool>> all = {
      {{"Owl familiar", 1, 11, "Tiny Beast. Flies 60 ft; Flyby; keen sight and hearing. It cannot attack but can take the Help action."},
       hasRow(c, "wizard") || knows(c, "Find Familiar")},
      {{"Otherworldly Steed", 25, 12, "Large Celestial, Fey or Fiend mount. It acts on your turn and shares your initiative."},
       hasRow(c, "paladin") || knows(c, "Find Steed")},
      {{"Beast of the Land", 5.0 + 5 * ranger, 13 + wisBase, "Medium Beast. Charge; Beast’s Strike. It obeys your commands."},
       beastMaster},
      {{"Beast of the Air", 4.0 + 4 * ranger, 13 + wisBase, "Small Beast. Flies 60 ft; Flyby; Beast’s Strike."}, beastMaster},
      {{"Beast of the Sea", 5.0 + 5 * ranger, 13 + wisBase, "Medium Beast. Amphibious; swims 60 ft; Beast’s Strike with a grapple."},
       beastMaster},
      {{"Steel Defender", 5.0 + 5 * artificer, 12 + intMod, "Medium Construct. Rend, Repair and Deflect Attack."},
       hasRow(c, "artificer", "Battle Smith")},
      {{"Eldritch Cannon", 5.0 * artificer, 18, "Small or Tiny object. Flamethrower, Force Ballista or Protector."},
       hasRow(c, "artificer", "Artillerist")},
      {{"Homunculus Servant", 0, 0, "Tiny Construct. Enter its numbers from the book."}, hasRow(c, "artificer")},
      {{"Skeleton", 13, 14, "Medium Undead. Shortsword and shortbow; vulnerable to Bludgeoning."}, undead},
      {{"Zombie", 15, 8, "Medium Undead. Slam; Undead Fortitude."}, undead},
  };
  std::vector<CompanionTemplate> out;
  // Cleared so that allowed stays parallel to out, position for position.
  if (allowed) allowed->clear();
  for (auto& [t, ok] : all) {
    CompanionTemplate x = t;
    // Hit points and AC are raised to at least 0, for example when 13 + wisBase falls below 0 for
    // a very low Wisdom.
    x.hp = std::max(0.0, x.hp);
    x.ac = std::max(0.0, x.ac);
    out.push_back(std::move(x));
    if (allowed) allowed->push_back(ok);
  }
  return out;
}

// Paths come from the starting row first, in list order, then from each multiclass row. Rows
// without a companion array add nothing, but the row numbers in later paths keep their true
// position in "multiclass".
std::vector<std::string> companionPaths(const Value& record) {
  std::vector<std::string> out;
  if (const Value* r = member(record, "rules"); r && r->is_object())
    if (const Value* l = member(*r, "companions"); l && l->is_array())
      for (size_t i = 0; i < l->get_array().size(); ++i) out.push_back("rules.companions." + std::to_string(i));
  if (const Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (size_t row = 0; row < mc->get_array().size(); ++row) {
      const Value* rr = member(mc->get_array()[row], "rules");
      const Value* l = rr ? member(*rr, "companions") : nullptr;
      if (l && l->is_array())
        for (size_t i = 0; i < l->get_array().size(); ++i)
          out.push_back("multiclass." + std::to_string(row) + ".rules.companions." + std::to_string(i));
    }
  return out;
}

// Returns a reference into the per-record view state, so writing through it changes which
// companion the seat shows for this record only.
int& selectedCompanion(App& app) { return companionView(app).selected; }

// Lists only the starting row's companions; each Delete button carries its index as data-i for
// deleteAt.
std::string companionsPanel(App& app) {
  Ctx c(app.store.S, datasets());
  std::string body;
  const Value* list = c.get("rules.companions");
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
  // Shown only when the starting row has no companions; the add section still follows.
  if (n == 0) body += "<p class=\"small\">Track a familiar, steed, summoned creature or companion separately from your character.</p>";
  body += addCompanionSection(c);
  return panel("Companions &amp; summons", body, btn("+ Companion", "core-companion-new", "", "ghost"));
}

namespace {

// A small emblem chosen by the companion's name; the words are the starting points' own.
std::string emblem(const std::string& name) {
  // Marks are tried in the listed order and the first match wins; every word except "owl" matches
  // anywhere inside the name once it has gone through lettersLower.
  std::string n = lettersLower(name);
  static const std::vector<std::pair<std::string, std::string>> marks = {
      {"owl", "owl"},         {"steeldefender", "defender"}, {"steed", "steed"},   {"warhorse", "steed"},
      {"horse", "steed"},     {"beastoftheland", "land"},    {"beastoftheair", "air"}, {"beastofthesea", "sea"},
      {"cannon", "cannon"},   {"homunculus", "homunculus"},  {"skeleton", "skeleton"}, {"zombie", "zombie"}};
  // "owl" must be a word of its own: "Bowler" is no owl.
  std::string words = " " + lower(name) + " ";
  // Every non-letter becomes a space, so "Owl familiar" and "owl." both contain " owl ".
  for (char& ch : words)
    if (!std::isalpha(static_cast<unsigned char>(ch))) ch = ' ';
  for (const auto& [word, mark] : marks) {
    bool named = word == "owl" ? words.find(" owl ") != std::string::npos : n.find(word) != std::string::npos;
    if (named) return "<span class=\"companion-emblem emblem-" + mark + "\" aria-hidden=\"true\"></span>";
  }
  return "<span class=\"companion-emblem none small\">No picture</span>";
}

// The Rend attack bonus defaults to proficiency bonus + Int modifier. It is replaced by the
// snapshot's spellAttack when the snapshot's casting row is an Artificer row.
std::string defenderSheet(App& app, const Ctx& c, const Value& comp, const std::string& path) {
  auto [l, maxhp, ac] = defenderNumbers(c);
  double intMod = c.mod("int");
  double toHit = c.pb() + intMod;
  const Snapshot& s = app.snapshot();
  for (auto& r : c.rows())
    if (r.id == s.castingRow && r.key == "artificer")
      if (auto it = s.stats.find("spellAttack"); it != s.stats.end()) toHit = it->second.value;
  std::string out = "<p class=\"small\">Medium Construct · Battle Smith " + std::to_string(l) + "</p>";
  out += "<div class=\"form-grid\"><label class=\"field\"><span>Hit points</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
         attr("data-field", path + ".hp") + attr("value", text(member(comp, "hp"))) + "></label><p>of " +
         formatNumber(maxhp) + " · Armour Class " + formatNumber(ac) + " · Speed 40 ft</p></div>";
  // The Match button appears only when the stored maximum or AC differs from the numbers computed
  // for the current level.
  if (num(member(comp, "maxhp")) != maxhp || num(member(comp, "ac")) != ac)
    out += btn("Match level " + std::to_string(l), "gh-defender-sync", attr("data-path", path).substr(1), "small ghost");
  // Fixed scores; each modifier is floor((score − 10) / 2). For example, Dex 12 gives +1 and Cha 6
  // gives −2.
  static const std::pair<const char*, double> scores[] = {{"Str", 14}, {"Dex", 12}, {"Con", 14}, {"Int", 4}, {"Wis", 10}, {"Cha", 6}};
  out += "<dl class=\"defender-scores\">";
  for (auto& [a, v] : scores) out += "<div><dt>" + std::string(a) + "</dt><dd>" + formatNumber(v) + " (" + sign(std::floor((v - 10) / 2)) + ")</dd></div>";
  out += "</dl>";
  out += "<p class=\"small\"><strong>Traits.</strong> Vigilant: it cannot be surprised. Immune to Poison damage and to the "
         "Charmed, Exhaustion and Poisoned conditions. It acts right after you and obeys your Bonus Action commands.</p>";
  out += "<p><strong>Rend.</strong> " + sign(toHit) + " to hit, reach 5 ft; 1d8 " + sign(2 + intMod) + " Force" +
         (l >= 9 ? ". Arcane Jolt can add to a hit." : ".") + "</p>";
  out += "<p><strong>Repair.</strong> Restores 2d8 " + sign(intMod) + " hit points to itself or a construct or object within 5 ft; three times per Long Rest.</p>";
  // Three Repair uses, tracked under the same "companion-repair:" key that forgetRepairs erases.
  out += poolPips(app.store.S, "companion-repair:" + text(member(comp, "id")), 3, "Repair");
  out += "<p><strong>Deflect Attack.</strong> Reaction: an attack against a creature it can see within 5 ft has Disadvantage" +
         std::string(l >= 15 ? "; the attacker takes 1d4 " + sign(intMod) + " Force damage." : ".") + "</p>";
  std::string notes = text(member(comp, "notes"));
  // Notes identical to the Steel Defender template's text are hidden because the sheet already
  // shows Rend, Repair and Deflect Attack.
  if (!notes.empty() && notes != "Medium Construct. Rend, Repair and Deflect Attack.")
    out += "<p class=\"companion-notes\">" + esc(notes) + "</p>";
  out += "<p class=\"small\">A summary written for this tool; check the book.</p>";
  return out;
}

}  // namespace

// Only allowed templates get buttons, but each one sends its position in the full template list,
// which is the index addFromTemplate checks. Blank always sends -1.
std::string addCompanionSection(const Ctx& c) {
  std::vector<bool> allowed;
  auto templates = companionTemplates(c, &allowed);
  std::string starts;
  for (size_t i = 0; i < templates.size(); ++i)
    if (allowed[i]) starts += btn(esc(templates[i].name), "gh-companion-add", attr("data-id", std::to_string(i)).substr(1), "small ghost");
  starts += btn("Blank", "gh-companion-add", "data-id=\"-1\"", "small ghost");
  return "<details><summary>Add a companion</summary><div class=\"card-actions\">" + starts + "</div></details>";
}

std::string companionSeat(App& app) {
  Ctx c(app.store.S, datasets());
  auto paths = companionPaths(app.store.S);
  if (paths.empty()) return panel("Companion", addCompanionSection(c));
  int& sel = selectedCompanion(app);
  // The selection is pulled back to 0 when the number of companions has shrunk below it.
  if (sel < 0 || sel >= static_cast<int>(paths.size())) sel = 0;
  std::string out;
  // The paths come from the same record, so each lookup names an existing companion.
  auto comp = [&](size_t i) -> const Value* { return app.store.get(paths[i]); };
  // The picker appears only when there are at least two companions to choose from.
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
  // A Steel Defender is recognised only by its name. A Defender renamed, say, "Rusty" gets the
  // plain sheet without the Match button.
  if (lettersLower(name).find("steeldefender") != std::string::npos) {
    out += defenderSheet(app, c, cur, path);
  } else {
    out += "<div class=\"form-grid\"><label class=\"field\"><span>Hit points</span><input type=\"number\" min=\"0\" max=\"9999\" step=\"1\"" +
           attr("data-field", path + ".hp") + attr("value", text(member(cur, "hp"))) + "></label><p>of " +
           formatNumber(num(member(cur, "maxhp"))) + " · Armour Class " + formatNumber(num(member(cur, "ac"))) + "</p></div>";
    std::string notes = text(member(cur, "notes"));
    // Notes longer than 140 UTF-16 units are folded into a details element so long stat blocks
    // don't push the rest of the seat down.
    if (utf16Length(notes) > 140)
      out += "<details><summary>Notes and numbers</summary><p class=\"companion-notes\">" + esc(notes) + "</p></details>";
    else if (!notes.empty())
      out += "<p class=\"companion-notes\">" + esc(notes) + "</p>";
  }
  out += btn("Remove", "gh-companion-remove", attr("data-path", path).substr(1), "small danger");
  out += addCompanionSection(c);
  return panel("Companion", out);
}

// Registers the panel, two handler sets and one field rule: "companions" serves the Features page
// panel and "companion-seat" serves the table page.
void registerCompanions(App& app) {
  app.featurePanels.push_back(companionsPanel);
  app.dispatch.add({"companions", Slot::CoreClass,
                    [](const Event& e, App&) { return e.action == "core-companion-new" || e.action == "core-companion-delete"; },
                    [](App& a, const Event& e) {
                      if (e.action == "core-companion-new") addBlank(a);
                      else deleteAt(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"companion-seat", Slot::Presentation,
                    [](const Event& e, App&) {
                      return e.action == "gh-companion" || e.action == "gh-companion-add" || e.action == "gh-companion-remove" ||
                             e.action == "gh-defender-sync";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-companion-add") addFromTemplate(a, e);
                      else if (e.action == "gh-companion-remove") removeAt(a, e);
                      else if (e.action == "gh-defender-sync") defenderSync(a, e);
                      else {
                        // The picker's id must be a whole number below the current number of
                        // companion paths. The selection is view state, so it re-renders without a
                        // commit.
                        auto n = textToNumber(e.get("id"));
                        size_t count = companionPaths(a.store.S).size();
                        if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n >= static_cast<double>(count)) return;
                        selectedCompanion(a) = static_cast<int>(*n);
                        a.render();
                      }
                    },
                    "Could not complete that action."});
  // What the import checks accept: hit points and Armour Class are numbers of 0 or more.
  app.fieldRules.push_back({[](std::string_view p) {
                              // Accepts paths that begin with "rules.companions." and multiclass
                              // paths containing it anywhere. Only the hp, maxhp and ac members
                              // then match, so for example "multiclass.0.rules.companions.1.hp" is
                              // accepted and "rules.companions.0.name" is not.
                              size_t at = p.find("rules.companions.");
                              if (at != 0 && !(p.starts_with("multiclass.") && at != std::string_view::npos)) return false;
                              return p.ends_with(".hp") || p.ends_with(".maxhp") || p.ends_with(".ac");
                            },
                            [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              double n = num(v);
                              // Rounded, then clamped to 0..9999. For example, 12.6 becomes 13, -4
                              // becomes 0 and 12000 becomes 9999; any change sets writeBack.
                              double out = clampNumber(jsRound(n), 0, kMaxCompanionNumber);
                              if (out != n) writeBack = true;
                              return out;
                            }});
}

}  // namespace hm
