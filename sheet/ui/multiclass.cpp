#include "sheet/ui/multiclass.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>

#include "sheet/app/app.hpp"
#include "sheet/rules/classview.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

const std::vector<McClass>& mcTable() {
  static const std::vector<McClass> v{
      {"barbarian", {"str"}, "Martial weapons; shields"},
      {"bard", {"cha"}, "One skill; one musical instrument; light armour"},
      {"cleric", {"wis"}, "Light and medium armour; shields"},
      {"druid", {"wis"}, "Light armour; shields"},
      {"fighter", {"str|dex"}, "Martial weapons; light and medium armour; shields"},
      {"monk", {"dex", "wis"}, "Martial melee weapons with the Light property"},
      {"paladin", {"str", "cha"}, "Martial weapons; light and medium armour; shields"},
      {"ranger", {"dex", "wis"}, "One class skill; martial weapons; light and medium armour; shields"},
      {"rogue", {"dex"}, "One class skill; Thieves’ Tools; light armour"},
      {"sorcerer", {"cha"}, "No additional starting proficiencies"},
      {"warlock", {"cha"}, "Light armour"},
      {"wizard", {"int"}, "No additional starting proficiencies"},
      {"gunslinger", {"dex"}, "Martial ranged weapons (supplied 2024 book)"},
      {"artificer", {"int"}, ""},
  };
  return v;
}

const McClass* mcClass(std::string_view key) {
  for (auto& m : mcTable())
    if (key == m.key) return &m;
  return nullptr;
}

namespace {

Array* furtherRows(Value& record) {
  Value* mc = member(record, "multiclass");
  return mc && mc->is_array() ? &mc->get_array() : nullptr;
}

double rowLevel(const Value& row) { return clampNumber(std::floor(num(member(row, "level"), 1)), 1, 20); }

double othersLevel(const Value& record) {
  double n = 0;
  if (const Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (auto& r : mc->get_array()) n += rowLevel(r);
  return n;
}

size_t rowCount(const Value& record) {
  const Value* mc = member(record, "multiclass");
  return mc && mc->is_array() ? mc->get_array().size() : 0;
}

struct MultiView {
  std::string recordId;
  std::string focus = "primary";
};

MultiView& multiView(App& app) {
  MultiView& v = app.view<MultiView>("MultiView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = MultiView{};
    v.recordId = id;
  }
  return v;
}

// The class-local rule fields of a new row, at their defaults.
Value classRules() {
  Value defaults = ruleDefaults();
  Object out;
  for (auto& k : classLocalRuleKeys())
    if (const Value* v = member(defaults, k)) out[k] = *v;
  return out;
}

// Everything of the record that names a class row or its class's counters, for a row leaving.
void forgetRow(Value& record, const std::string& rowId, const std::string& key, const Value& row) {
  auto& S = record.as_object();
  if (Value* used = member(record, "used"); used && used->is_object()) {
    std::vector<std::string> drop;
    std::string corePrefix = "core:" + key + ":", psubPrefix = "psub:" + rowId + ":";
    std::set<std::string> companionKeys;
    if (const Value* comps = member(row, "rules") ? member(*member(row, "rules"), "companions") : nullptr;
        comps && comps->is_array())
      for (auto& c : comps->get_array()) companionKeys.insert("companion-repair:" + text(member(c, "id")));
    for (auto& kv : used->get_object()) {
      std::string k(kv.key());
      if (k.starts_with(corePrefix) || k.starts_with(psubPrefix) || companionKeys.count(k)) drop.push_back(k);
    }
    for (auto& k : drop) eraseStable(used->get_object(), k);
  }
  if (Value* lib = member(record, "subclassLibrary"); lib && lib->is_object())
    if (Value* a = member(*lib, "assignments"); a && a->is_object()) eraseStable(a->get_object(), rowId);
  if (Value* combat = member(record, "combat"); combat && combat->is_object())
    if (str(member(*combat, "acChoice")) == key) combat->as_object()["acChoice"] = "best";
  (void)S;
}

int parseWhole(const std::string& t, bool& ok) {
  auto n = textToNumber(t);
  ok = n && std::isfinite(*n) && std::floor(*n) == *n && std::abs(*n) < 1e6;
  return ok ? static_cast<int>(*n) : 0;
}

void addClass(App& app, const Event& e) {
  std::string key = e.value;
  if (key.empty()) key = e.get("key");
  const Value& S = app.store.S;
  if (!mcClass(key) || !coreClass(key) || !isClassKey(key)) throw Refusal("Choose an installed class.");
  bool present = str(member(S, "classKey")) == key;
  if (const Value* mc = member(S, "multiclass"); mc && mc->is_array())
    for (auto& r : mc->get_array()) present = present || str(member(r, "key")) == key;
  if (present) throw Refusal("That class is already present.");
  if (rowCount(S) >= kMaxFurtherClasses) throw Refusal("A character can have at most 12 further classes.");
  double total = mainLevel(S) + othersLevel(S) + 1;
  if (total > 20) throw Refusal("Total level must be 1–20.");
  app.store.remember();
  auto& o = app.store.S.as_object();
  o["primaryLevel"] = mainLevel(app.store.S);
  if (!o["multiclass"].is_array()) o["multiclass"] = Array{};
  const CoreClass* cc = coreClass(key);
  o["multiclass"].as_array().push_back(Object{{"id", uid(app.platform)},
                                              {"key", key},
                                              {"level", 1},
                                              {"subclass", ""},
                                              {"castingAbility", cc && cc->cast ? cc->cast : "cha"},
                                              {"rules", classRules()},
                                              {"cult", "none"}});
  mcSync(app.store.S);
  if (std::string(mcClass(key)->training).find("shields") != std::string::npos) o["shieldTrained"] = true;
  app.store.commit("Multiclass added. Choose its class options.");
}

void removeDialog(App& app, const Event& e) {
  std::string id = e.get("id");
  Ctx c(app.store.S, datasets());
  const ClassRow* r = c.find(id);
  if (!r || r->primary || id == "primary") return;
  std::string label = classLabel(r->key);
  app.openDialog("Remove " + label + "?",
                 "<p>Remove this class’s progression and choices from this character. Equipment and shared notes stay. "
                 "Undo can restore it.</p><div class=\"dialog-actions\">" +
                     btn("Remove class", "v7-remove-confirm", attr("data-id", id).substr(1), "danger") + btn("Cancel", "close") +
                     "</div>");
}

void removeClass(App& app, const Event& e) {
  std::string id = e.get("id");
  Array* rows = furtherRows(app.store.S);
  size_t at = rows ? rows->size() : 0;
  for (size_t i = 0; rows && i < rows->size(); ++i)
    if (id != "primary" && str(member((*rows)[i], "id")) == id) at = i;
  if (!rows || at >= rows->size()) {
    app.closeDialog();
    throw Refusal("That class is no longer part of this character.");
  }
  app.store.remember();
  rows = furtherRows(app.store.S);
  int start = mainLevel(app.store.S);
  Value row = (*rows)[at];
  rows->erase(rows->begin() + static_cast<std::ptrdiff_t>(at));
  auto& o = app.store.S.as_object();
  o["level"] = start + othersLevel(app.store.S);
  o["primaryLevel"] = rows->empty() ? 0 : start;
  forgetRow(app.store.S, id, std::string(str(member(row, "key"))), row);
  mcFocus(app) = "primary";
  app.closeDialog();
  app.store.commit("Class removed.");
}

// A class level typed into a row. A higher level goes through the guided level-up when it exists.
void changeLevel(App& app, const Event& e) {
  std::string id = e.get("v7-level");
  Ctx c(app.store.S, datasets());
  const ClassRow* r = c.find(id);
  if (!r) return;
  bool ok = false;
  int v = parseWhole(e.value, ok);
  int others = c.totalLevel() - r->level;
  if (c.rows().size() == 1) others = 0;
  if (ok && v > r->level && v <= 20 && levelUpStart()) {
    app.render();  // the input shows the row's level again; the level-up raises it
    levelUpStart()(app, r->id, v);
    return;
  }
  if (!ok || v < 1 || others + v > 20) {
    app.store.notify("Each class needs at least 1 level; maximum total level is 20.");
    app.render();
    return;
  }
  if (v == r->level) return;
  app.store.remember();
  auto& o = app.store.S.as_object();
  bool several = c.rows().size() > 1;
  if (r->primary) {
    if (several) o["primaryLevel"] = v;
    else o["level"] = v;
  } else if (Array* rows = furtherRows(app.store.S)) {
    for (auto& row : *rows)
      if (str(member(row, "id")) == id) row.as_object()["level"] = v;
  }
  mcSync(app.store.S);
  app.store.commit("Class level updated.");
}

bool checkClassRows(ImportContext& ctx) {
  Value& r = ctx.result;
  const Value* mc = member(r, "multiclass");
  if (!mc) return true;
  if (!mc->is_array() || mc->get_array().size() > kMaxFurtherClasses) throw Refusal("Invalid multiclass list.");
  std::set<std::string> ids, keys{std::string(str(member(r, "classKey")))};
  double sum = 0;
  for (const auto& row : mc->get_array()) {
    const Value* id = member(row, "id");
    const Value* key = member(row, "key");
    const Value* level = member(row, "level");
    const Value* cast = member(row, "castingAbility");
    bool ok = row.is_object() && id && id->is_string() && id->get_string() != "primary" &&
              ids.insert(std::string(id->get_string())).second && key && key->is_string() && mcClass(key->get_string()) &&
              keys.insert(std::string(key->get_string())).second && level && isWholeIn(*level, 1, 20) &&
              member(row, "subclass") && member(row, "subclass")->is_string() && cast && cast->is_string() &&
              isAbilityKey(cast->get_string()) && member(row, "rules") && member(row, "rules")->is_object();
    if (!ok) throw Refusal("Invalid multiclass progression.");
    sum += asDouble(*level);
  }
  if (!mc->get_array().empty()) {
    const Value* pl = member(r, "primaryLevel");
    if (!pl || !isWhole(*pl) || asDouble(*pl) < 1 || asDouble(*pl) + sum != num(member(r, "level")))
      throw Refusal("Class levels must add up to total level.");
  }
  return true;
}

std::string levelInput(const ClassRow& r) {
  return "<label class=\"field\"><span>Class level</span><input type=\"number\" min=\"1\" max=\"20\" step=\"1\"" +
         attr("data-v7-level", r.id) + attr("value", std::to_string(r.level)) + "></label>";
}

std::string subclassSelect(const ClassRow& r) {
  const CoreClass* cc = coreClass(r.key);
  if (!cc || cc->subclasses.empty()) return "";
  std::string sel = "<label class=\"field\"><span>Subclass</span><select" + attr("data-v7-subclass", r.id) + ">" +
                    "<option value=\"\"" + (r.subclass.empty() ? " selected" : "") + ">No subclass yet</option>";
  bool found = r.subclass.empty();
  for (auto s : cc->subclasses) {
    found = found || r.subclass == s;
    sel += "<option" + attr("value", s) + (r.subclass == s ? " selected" : "") + ">" + esc(s) + "</option>";
  }
  if (!found) sel += "<option" + attr("value", r.subclass) + " selected>" + esc(r.subclass) + "</option>";
  return sel + "</select></label>";
}

}  // namespace

int mainLevel(const Value& record) {
  double level = num(member(record, "level"), 1);
  if (rowCount(record) == 0) return static_cast<int>(clampNumber(std::floor(level), 1, 20));
  double pl = num(member(record, "primaryLevel"));
  double main = pl >= 1 ? std::floor(pl) : level - othersLevel(record);
  return static_cast<int>(clampNumber(main, 1, 20));
}

std::vector<std::string> mcWarnings(const Ctx& c) {
  std::vector<std::string> out;
  if (c.rows().size() < 2) return out;
  for (auto& r : c.rows()) {
    const McClass* m = mcClass(r.key);
    if (!m) continue;
    for (auto req : m->requirements) {
      std::string need(req);
      bool met = false;
      std::string shown;
      size_t from = 0;
      while (from <= need.size()) {
        size_t bar = need.find('|', from);
        std::string a = need.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
        met = met || c.score(a) >= 13;
        shown += (shown.empty() ? "" : " or ") + upper(a);
        if (bar == std::string::npos) break;
        from = bar + 1;
      }
      if (!met) out.push_back(classLabel(r.key) + ": " + shown + " 13 required.");
    }
  }
  return out;
}

std::string& mcFocus(App& app) { return multiView(app).focus; }

LevelUpStart& levelUpStart() {
  static LevelUpStart start;
  return start;
}

std::string multiclassPanel(App& app) {
  Ctx c(app.store.S, datasets());
  int total = c.totalLevel();
  std::string body = "<p class=\"small\">Total level " + std::to_string(total) + " · proficiency " + sign(c.pb()) + "</p>";
  for (auto& r : c.rows()) {
    std::string label = classLabel(r.key);
    if (label.empty()) label = r.key;
    const McClass* m = mcClass(r.key);
    std::string note = r.primary ? "Starting class · saves and starting training"
                                 : (m && *m->training ? std::string(m->training) : "No additional starting proficiencies");
    std::string buttons = btn("Gain a level", "v13-level-up", (attr("data-id", r.id) + (total >= 20 ? " disabled" : "")).substr(1), "small");
    if (!r.primary) buttons += btn("Remove class", "v7-remove-class", attr("data-id", r.id).substr(1), "small danger");
    body += "<div class=\"class-row\"><div><strong>" + esc(label) + "</strong><p class=\"small\">" + esc(note) +
            "</p></div><div class=\"form-grid\">" + levelInput(r) + subclassSelect(r) + "</div><div class=\"card-actions\">" +
            buttons + "</div></div>";
  }
  Options offer;
  for (auto& m : mcTable()) {
    if (!isClassKey(m.key) || !coreClass(m.key)) continue;
    bool present = false;
    for (auto& r : c.rows()) present = present || r.key == m.key;
    if (!present) offer.emplace_back(m.key, classLabel(m.key));
  }
  if (!offer.empty() && c.rows().size() <= kMaxFurtherClasses) {
    std::string sel = "<label class=\"field\"><span>Additional class</span><select id=\"mcNewClass\">";
    for (auto& [v, l] : offer) sel += "<option" + attr("value", v) + ">" + esc(l) + "</option>";
    body += "<div class=\"form-grid\">" + sel + "</select></label></div>" +
            btn("Add level 1", "v7-add-class", "data-with=\"mcNewClass\"" + std::string(total >= 20 ? " disabled" : ""), "ghost");
  }
  for (auto& w : mcWarnings(c)) body += "<p class=\"warning small\">" + esc(w) + "</p>";
  body += "<p class=\"small\">Both subclasses need level 3 in their own class. A class below level 3 has no subclass yet. "
          "Feats unlock through individual class progression, not total level. Extra Attack does not stack.</p>";
  return panel("Class progression", body);
}

std::string classTabs(App& app, const Ctx& c) {
  if (c.rows().size() < 2) return "";
  std::string focus = mcFocus(app);
  if (!c.find(focus)) focus = "primary";
  std::string out = "<div class=\"class-tabs\" role=\"tablist\">";
  for (auto& r : c.rows()) {
    bool on = r.id == focus;
    out += "<button type=\"button\" role=\"tab\" class=\"tab" + std::string(on ? " active" : "") + "\"" +
           attr("aria-selected", on ? "true" : "false") + " data-action=\"v7-focus\"" + attr("data-id", r.id) + ">" +
           esc(classLabel(r.key).empty() ? r.key : classLabel(r.key)) + " " + std::to_string(r.level) + "</button>";
  }
  return out + "</div>";
}

std::string classCalculations(App& app, const Ctx& c) {
  (void)app;
  std::string body;
  for (auto& r : c.rows()) {
    std::string line = esc(classLabel(r.key).empty() ? r.key : classLabel(r.key)) + " " + std::to_string(r.level) + " · ";
    if (r.key == "gunslinger") {
      line += "Maneuver DC " + std::to_string(8 + c.pb() + static_cast<int>(c.mod("dex")));
    } else if (casterContribution(r.key, r.subclass, r.level) > 0 || r.key == "warlock") {
      std::string ab = c.castingAbilityOf(r);
      int m = static_cast<int>(c.mod(ab));
      int dc = 8 + c.pb() + m + (c.at(r, "sorcerer") && c.ruleActive(r, "innate") ? 1 : 0);
      line += "Spell DC " + std::to_string(dc) + " · attack " + sign(c.pb() + m) + " · " + upper(ab);
    } else {
      line += "Proficiency " + sign(c.pb());
    }
    body += "<p>" + line + "</p>";
  }
  return panel("Class calculations", body);
}

void checkClassRowList(ImportContext& ctx) { checkClassRows(ctx); }

void registerMulticlass(App& app) {
  app.characterPanels.insert(app.characterPanels.begin(), multiclassPanel);
  app.dispatch.add({"class-rows", Slot::Multiclass,
                    [](const Event& e, App&) {
                      return e.action == "v7-add-class" || e.action == "v7-remove-class" || e.action == "v7-remove-confirm" ||
                             e.action == "v7-focus";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "v7-add-class") addClass(a, e);
                      else if (e.action == "v7-remove-class") removeDialog(a, e);
                      else if (e.action == "v7-remove-confirm") removeClass(a, e);
                      else {
                        Ctx c(a.store.S, datasets());
                        if (!c.find(e.get("id"))) return;
                        mcFocus(a) = e.get("id");
                        a.render();
                      }
                    },
                    "Could not complete that action."});
  // "Gain a level" before the guided level-up exists: one more level in that row, as typed.
  app.dispatch.add({"gain-level", Slot::Later,
                    [](const Event& e, App&) { return e.action == "v13-level-up" && !levelUpStart(); },
                    [](App& a, const Event& e) {
                      Ctx c(a.store.S, datasets());
                      const ClassRow* r = c.find(e.get("id"));
                      if (!r) return;
                      Event typed;
                      typed.type = "change";
                      typed.data["v7-level"] = r->id;
                      typed.value = std::to_string(r->level + 1);
                      changeLevel(a, typed);
                    },
                    "Could not complete that action."});
  app.changeListeners.insert(app.changeListeners.begin(), [](App& a, const Event& e) {
    if (!e.has("v7-level")) return false;
    if (a.store.inScope()) {
      // The level belongs to the whole character; the row is named by the control.
      a.store.notify("Change class levels in Class progression.");
      return true;
    }
    changeLevel(a, e);
    return true;
  });
}

}  // namespace hm
