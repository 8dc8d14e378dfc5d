// Casting spells: the cast dialogs, recording a cast and the benefits it switches on, slot
// recovery, the class spell panel with its catalogue, and the player's own spells.
#include "sheet/ui/casting.hpp"
#include "sheet/rules/equipment.hpp"

#include <algorithm>
#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/reader.hpp"

namespace hm {

namespace {

// The whole record, also while an event runs inside a class row's view: spell entries, slots and
// pools are read from it, never from the reshaped view.
struct Whole {
  Value copy;
  const Value* rec;
  explicit Whole(App& app) {
    if (app.store.inScope() && app.classView.outsideRecord) {
      copy = app.classView.outsideRecord(app);
      rec = &copy;
    } else {
      rec = &app.store.S;
    }
  }
};

Object& usedMap(App& app) { return objectAt(app.store.S, "used"); }

bool contains(std::string_view hay, std::string_view needle) { return lower(hay).find(lower(needle)) != std::string::npos; }

std::optional<size_t> indexOf(const Event& e, const Value* list) {
  auto i = textToNumber(e.get("i"));
  if (!list || !list->is_array() || e.get("i").empty() || !i || *i < 0 || std::floor(*i) != *i ||
      *i >= static_cast<double>(list->get_array().size()))
    return std::nullopt;
  return static_cast<size_t>(*i);
}

int left(const Value& R, const std::string& key, int max) {
  return static_cast<int>(std::max(0.0, max - std::min<double>(usedCount(R, key), max)));
}

std::optional<Pool> poolOf(const Ctx& c, const SpellEntry& e) {
  if (e.poolKey.empty()) return std::nullopt;
  for (auto& p : corePools(c))
    if (p.key == e.poolKey) return p;
  return std::nullopt;
}

bool ownedByWizard(const Ctx& c, const SpellEntry& e) {
  const ClassRow* r = c.find(e.owner.empty() ? "primary" : e.owner);
  return r && !e.granted && r->key == "wizard" && c.automated(*r);
}

bool ritualOf(const SpellEntry& e) { return truthy(member(e.spell(), "ritual")); }
bool concentrationOf(const SpellEntry& e) { return truthy(member(e.spell(), "concentration")); }

bool rageOn(const Ctx& c) {
  for (auto& r : c.rows())
    if (c.ruleActive(r, "rage")) return true;
  return false;
}

std::string abilityLabel(std::string_view a) {
  std::string n = abilityName(a);
  return n.empty() ? std::string(a) : n;
}

std::string levelSchool(const SpellEntry& e) {
  std::string school = text(member(e.spell(), "school"));
  if (e.level == 0) return school.empty() ? "Cantrip" : school + " cantrip";
  return "Level " + std::to_string(e.level) + (school.empty() ? "" : " " + school);
}

std::string textHtml(const Value& spell) {
  if (const Value* b = member(spell, "blocks"); b && b->is_array() && !b->get_array().empty()) return blocksHtml(*b);
  return paragraphsHtml(splitParagraphs(text(member(spell, "text"))));
}

void endConcentrationFor(App& app, const std::string& name, const std::string& source) {
  auto& S = app.store.S.as_object();
  S["concentration"] = name;
  S["concentrationSource"] = source;
  auto& combat = objectAt(app.store.S, "combat");
  combat["selfConcentration"] = false;
  combat["targetMarked"] = false;
  combat["targetHexed"] = false;
}

// Class-local rules of a row, as the live record holds them now.
Value* rowRules(App& app, const std::string& rowId) {
  auto& S = app.store.S;
  bool inView = app.store.inScope();
  if ((inView && app.scopeRow == rowId) || (!inView && (rowId == "primary" || rowId.empty()))) {
    objectAt(S, "rules");
    return member(S, "rules");
  }
  if (inView) return nullptr;
  Value* mc = member(S, "multiclass");
  if (!mc || !mc->is_array()) return nullptr;
  for (auto& row : mc->get_array())
    if (row.is_object() && str(member(row, "id")) == rowId) {
      objectAt(row, "rules");
      return member(row, "rules");
    }
  return nullptr;
}

void markTurn(App& app, const std::string& part) {
  auto& rules = objectAt(app.store.S, "rules");
  if (!rules["turn"].is_object()) rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
  rules["turn"].as_object()[part] = true;
}

std::optional<int> levelText(const std::string& t) {
  Value v(t);
  return spellLevelOf(&v);
}

int magicWeaponBonus(int slotLevel) { return slotLevel >= 6 ? 3 : slotLevel >= 3 ? 2 : 1; }

// ---- class spell cards ----

std::string spellCard(App& app, const Ctx& c, const Registry& reg, const SpellEntry& e) {
  SpellStats st = spellEntryStats(c, reg, e);
  std::string ids = attr("data-id", e.id) + attr("data-source", e.source);
  std::string out = "<article class=\"spell-card\"><header><span class=\"small\">" + esc(levelSchool(e)) + " · " +
                    esc(e.source) + "</span><strong>" + esc(e.name) + "</strong></header>";
  if (!e.problem.empty()) out += "<p class=\"warning small\">" + esc(e.problem) + "</p>";
  out += "<p class=\"small\">" + esc(abilityLabel(e.ability)) + " · DC " + formatNumber(st.dc) + " · attack " + sign(st.attack) +
         (e.granted ? " · always prepared" : e.level > 0 && !e.prepared ? " · not prepared" : "") + "</p>";
  for (auto& d : st.damageBonuses) out += "<p class=\"small\">" + esc(d) + "</p>";
  std::string buttons;
  if (e.data) buttons += btn("Cast", "core-cast", ids.substr(1), "small");
  if (e.data && mentionsSpellAttack(e.spell())) buttons += btn("Attack roll", "core-spell-attack", ids.substr(1), "small ghost");
  if (!e.granted) {
    if (e.level > 0) buttons += btn(e.prepared ? "Unprepare" : "Prepare", "core-prepare", attr("data-id", e.id).substr(1), "small ghost");
    buttons += btn("Remove", "core-spell-delete", attr("data-id", e.id).substr(1), "small danger");
  }
  if (e.data) buttons += btn("Original rules", "core-spell-read", attr("data-id", e.id).substr(1), "small ghost");
  (void)app;
  return out + "<div class=\"card-actions\">" + buttons + "</div></article>";
}

std::string catalogue(App& app, const Ctx& c, const ClassRow& r) {
  auto& cv = spellView(app).catalogue[r.id];
  std::string out = "<div class=\"form-grid\"><label class=\"field\"><span>Search spells</span><input type=\"search\"" +
                    attr("data-spell-cat", "search") + attr("value", cv.search) +
                    " placeholder=\"Name or school\"></label><label class=\"field\"><span>Level</span><select" +
                    attr("data-spell-cat", "level") + ">";
  Options levels{{"", "All levels"}, {"0", "Cantrip"}};
  for (int l = 1; l <= 9; ++l) levels.emplace_back(std::to_string(l), "Level " + std::to_string(l));
  for (auto& [v, l] : levels) out += "<option" + attr("value", v) + (v == cv.level ? " selected" : "") + ">" + esc(l) + "</option>";
  out += "</select></label><label class=\"check\"><input type=\"checkbox\"" + attr("data-spell-cat", "mine") +
         (cv.mine ? " checked" : "") + "><span>My class list</span></label></div>";
  std::set<std::string> chosen;
  if (const Value* sel = c.rule(r, "spellSelection"); sel && sel->is_array())
    for (const auto& s : sel->get_array()) chosen.insert(s.is_string() ? std::string(s.get_string()) : text(member(s, "id")));
  std::string q = lower(cv.search);
  auto wantLevel = cv.level.empty() ? std::optional<int>() : levelText(cv.level);
  int found = 0;
  std::string rows;
  for (const auto& s : c.D.spells()) {
    if (!s.is_object()) continue;
    if (!q.empty() && lower(text(member(s, "name"))).find(q) == std::string::npos &&
        lower(text(member(s, "school"))).find(q) == std::string::npos)
      continue;
    if (wantLevel && num(member(s, "level")) != *wantLevel) continue;
    if (cv.mine && !spellAllowed(c, r, s)) continue;
    if (++found > 60) continue;
    std::string id = text(member(s, "id"));
    bool has = chosen.count(id) > 0;
    double lv = num(member(s, "level"));
    rows += "<li><span>" + esc(text(member(s, "name"))) + " <span class=\"small\">· " +
            (lv == 0 ? std::string("cantrip") : "level " + formatNumber(lv)) + " · " + esc(text(member(s, "school"))) +
            "</span></span>" + btn("Read", "core-spell-read", attr("data-id", id).substr(1), "small ghost") +
            btn("Add", "core-spell-add", (attr("data-id", id) + (has ? " disabled" : "")).substr(1), "small") + "</li>";
  }
  out += "<p class=\"small\">" + std::to_string(found) + " spells found" +
         (found > 60 ? " · showing first 60; narrow the search" : "") + "</p><ul class=\"spell-catalogue\">" + rows + "</ul>";
  return out;
}

std::string customSpellList(App& app, const Ctx& c) {
  std::string out;
  for (auto& e : customSpellEntries(c)) {
    std::string i = attr("data-i", std::to_string(e.customIndex)).substr(1);
    int max = static_cast<int>(clampNumber(std::floor(num(member(e.spell(), "max"))), 0, 100));
    std::string uses = max > 0 ? " · " + std::to_string(left(app.store.S, "customspell:" + text(member(e.spell(), "id")), max)) +
                                     " of " + std::to_string(max) + " uses"
                               : "";
    out += "<li><span>" + esc(e.name) + " <span class=\"small\">· " + esc(levelSchool(e)) + uses + "</span></span>" +
           (e.problem.empty() ? "" : "<span class=\"warning small\">" + esc(e.problem) + "</span>") +
           btn("Cast", "custom-cast", i, "small") +
           (ritualOf(e) ? btn("Ritual", "custom-cast", i + " data-ritual=\"true\"", "small ghost") : "") +
           btn("Edit", "edit-spell", i, "small ghost") + "</li>";
  }
  return "<h4>Custom spells</h4>" + (out.empty() ? "<p class=\"small\">No custom spells yet.</p>" : "<ul class=\"spell-catalogue\">" + out + "</ul>") +
         btn("+ Custom spell", "add-spell", "", "ghost");
}

}  // namespace

std::string castingBlocked(const Ctx& c) {
  if (!shieldPreventsCasting(c)) return "";
  std::string armour = c.armourWarning();
  return armour.empty() ? c.shieldWarning() : armour;
}

std::string spellKey(const SpellEntry& e) { return e.id + "|" + e.source; }

std::vector<CastMethod> castMethods(const Ctx& c, const SpellEntry& e) {
  std::vector<CastMethod> out;
  const Value& R = c.R;
  if (e.level == 0) out.push_back({"cantrip", "Cantrip"});
  if (e.prepared && e.level > 0) {
    for (auto& s : coreSlots(c))
      if (s.level >= e.level && left(R, s.key, s.max) > 0)
        out.push_back({"slot:" + std::to_string(s.level), "Level " + std::to_string(s.level) + " slot"});
    if (auto p = pactSlots(c); p && p->level >= e.level && left(R, p->key, p->max) > 0) out.push_back({"pact", "Pact Magic slot"});
  }
  if (auto p = poolOf(c, e); p && usesLeft(R, *p) > 0) out.push_back({"feature", "Free feature casting"});
  if (ritualOf(e) && (e.prepared || ownedByWizard(c, e))) out.push_back({"ritual", "Ritual"});
  return out;
}

std::vector<CastMethod> customCastMethods(const Ctx& c, const SpellEntry& e) {
  std::vector<CastMethod> out;
  const Value& R = c.R;
  if (e.level == 0) out.push_back({"cantrip", "Cantrip · no slot"});
  if (e.prepared && e.level > 0) {
    for (auto& s : coreSlots(c))
      if (s.level >= e.level && left(R, s.key, s.max) > 0)
        out.push_back({"slot:" + std::to_string(s.level), "Level " + std::to_string(s.level) + " slot"});
    if (auto p = pactSlots(c); p && p->level >= e.level && left(R, p->key, p->max) > 0)
      out.push_back({"pact", "Level " + std::to_string(p->level) + " Pact Magic slot"});
  }
  int max = static_cast<int>(clampNumber(std::floor(num(member(e.spell(), "max"))), 0, 100));
  int n = left(R, "customspell:" + text(member(e.spell(), "id")), max);
  if (max > 0 && n > 0) out.push_back({"own", "Its own uses · " + std::to_string(n) + " left"});
  if (ritualOf(e)) out.push_back({"ritual", "Ritual · 10 extra minutes, no slot"});
  if (e.level > 0) out.push_back({"free", "No slot · an item, a boon or the DM provides it"});
  return out;
}

std::string classSpellsPanel(App& app, const Ctx& c, const ClassRow& r) {
  std::vector<SpellEntry> all = knownCoreSpells(c);
  std::vector<const SpellEntry*> mine;
  for (auto& e : all)
    if (e.owner == r.id) mine.push_back(&e);
  int pl = preparedLimit(c, r), cl = cantripLimit(c, r);
  bool caster = !mine.empty() || pl > 0 || cl > 0 || !c.automated(r);
  if (!caster) return "";
  Registry reg(c, false);
  PreparedCount n = preparedCount(c, r);
  std::string body;
  std::string limits = "Prepared class spells: " + std::to_string(n.prepared) + "/" + std::to_string(pl) +
                       " · Class cantrips: " + std::to_string(n.cantrips) + "/" + std::to_string(cl) +
                       ". Granted spells are separate. Other feature-granted choices may raise your allowance.";
  bool over = n.prepared > pl || n.cantrips > cl;
  body += "<p class=\"" + std::string(over ? "warning" : "small") + "\">" + esc(limits) + "</p>";
  std::string cards;
  for (auto* e : mine) cards += spellCard(app, c, reg, *e);
  body += cards.empty() ? "<p class=\"small\">No spells chosen yet. Add them from the catalogue below.</p>"
                        : "<div class=\"spell-grid\">" + cards + "</div>";
  if (c.at(r, "wizard")) body += btn("Arcane Recovery · choose slots", "core-special", "data-id=\"recovery\"", "ghost");
  if (c.sub(r, "druid", "Circle of the Land", 6))
    body += btn("Natural Recovery · choose slots", "core-special", "data-id=\"naturalrecovery\"", "ghost");
  std::string cat = catalogue(app, c, r);
  if (r.primary) cat += customSpellList(app, c);
  return panel("Your spells", body) +
         "<details class=\"spell-catalogue-box\"><summary>Prepare spells, search the catalogue and custom spells</summary>" + cat +
         "</details>";
}

namespace {

// ---- class spell selection ----

Array& selection(App& app) {
  auto& rules = objectAt(app.store.S, "rules");
  if (!rules["spellSelection"].is_array()) rules["spellSelection"] = Array{};
  return rules["spellSelection"].as_array();
}

std::optional<size_t> selectedAt(App& app, const std::string& id) {
  const Value* sel = app.store.get("rules.spellSelection");
  if (!sel || !sel->is_array()) return std::nullopt;
  const auto& a = sel->get_array();
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i].is_string() ? std::string(a[i].get_string()) : text(member(a[i], "id"))) == id) return i;
  return std::nullopt;
}

void spellAdd(App& app, const Event& e) {
  std::string id = e.get("id");
  const Value* s = spellById(datasets(), id);
  if (!s || selectedAt(app, id)) return;
  app.store.remember();
  selection(app).push_back(Object{{"id", id}, {"prepared", true}});
  app.store.commit(text(member(*s, "name")) + " added. Check class preparation and level limits.");
}

void spellDelete(App& app, const Event& e) {
  auto at = selectedAt(app, e.get("id"));
  if (!at) return;
  app.store.remember();
  auto& a = selection(app);
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(*at));
  app.store.commit("Spell removed. Undo can restore it.");
}

void spellPrepare(App& app, const Event& e) {
  auto at = selectedAt(app, e.get("id"));
  if (!at) return;
  app.store.remember();
  Value& item = selection(app)[*at];
  if (!item.is_object()) item = Object{{"id", text(item)}, {"prepared", true}};
  bool now = !truthy(member(item, "prepared"));
  item.as_object()["prepared"] = now;
  const Value* s = spellById(datasets(), e.get("id"));
  std::string name = s ? text(member(*s, "name")) : e.get("id");
  app.store.commit(name + (now ? " prepared." : " is no longer prepared."));
}

// ---- casting class spells ----

const SpellEntry* entryFor(const std::vector<SpellEntry>& all, const Event& e) {
  return findSpellEntry(all, e.get("id"), e.get("source"));
}

void castDialog(App& app, const Event& ev) {
  Whole w(app);
  Ctx c(*w.rec, datasets());
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) {
    app.openDialog("Spellcasting unavailable",
                   "<p class=\"warning\">" + esc(blocked) + "</p><div class=\"dialog-actions\">" + btn("Close", "close") + "</div>");
    return;
  }
  auto all = knownCoreSpells(c);
  const SpellEntry* e = entryFor(all, ev);
  if (!e) return;
  Registry reg(c, false);
  SpellStats st = spellEntryStats(c, reg, *e);
  auto methods = castMethods(c, *e);
  std::string body = "<p class=\"small\">" + esc(e->source) + " · " + esc(abilityLabel(e->ability)) + " · DC " +
                     formatNumber(st.dc) + "</p>";
  for (auto& d : st.damageBonuses) body += "<p class=\"small\">" + esc(d) + "</p>";
  body += "<label class=\"field\"><span>Casting method</span><select data-form=\"method\">";
  for (auto& m : methods) body += "<option" + attr("value", m.value) + ">" + esc(m.label) + "</option>";
  body += "</select></label>";
  if (concentrationOf(*e)) {
    std::string now(str(member(*w.rec, "concentration")));
    body += "<p class=\"small\">Concentration" + (now.empty() ? std::string(".") : ": this replaces concentration on " + esc(now) + ".") + "</p>";
  }
  if (!e->problem.empty()) body += "<p class=\"warning small\">" + esc(e->problem) + "</p>";
  body += "<div class=\"dialog-actions\">" +
          btn("Cast &amp; track", "v7-cast",
              (attr("data-id", e->id) + attr("data-source", e->source) + (methods.empty() ? " disabled" : "")).substr(1), "primary") +
          btn("Cancel", "close") + "</div>" + textHtml(e->spell());
  double page = num(member(e->spell(), "page"));
  if (page > 0) body += "<p class=\"small\">Source page " + formatNumber(page) + "</p>";
  app.openDialog(e->name, body);
}

void spendKey(App& app, const std::string& key, int max) {
  if (usedCount(app.store.S, key) >= max) throw Refusal("No uses remaining.");
  usedMap(app)[key] = usedCount(app.store.S, key) + 1;
}

void recordCast(App& app, const Event& ev) {
  Whole w(app);
  Ctx c(*w.rec, datasets());
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) throw Refusal(blocked);
  auto all = knownCoreSpells(c);
  const SpellEntry* found = entryFor(all, ev);
  if (!found) return;
  const SpellEntry& e = *found;
  if (rageOn(c)) throw Refusal("End Rage before casting.");
  std::string method = ev.form.count("method") ? ev.form.at("method") : ev.get("method");
  // Every requirement is checked before the snapshot.
  std::string key, label;
  int max = 0, slotLevel = 2;
  bool slot = false;
  if (method == "pact") {
    auto p = pactSlots(c);
    if (!p || p->level < e.level || !e.prepared || e.level == 0) return;
    key = p->key, max = p->max, slotLevel = p->level, slot = true;
    label = "Pact Magic slot";
  } else if (method.starts_with("slot:")) {
    auto n = levelText(method.substr(5));
    if (!n || *n < e.level || *n == 0 || !e.prepared || e.level == 0) return;
    std::optional<SpellSlot> s;
    for (auto& x : coreSlots(c))
      if (x.level == *n) s = x;
    if (!s) throw Refusal("No uses remaining.");
    key = s->key, max = s->max, slotLevel = *n, slot = true;
    label = "Level " + std::to_string(*n) + " slot";
  } else if (method == "feature") {
    auto p = poolOf(c, e);
    if (!p) throw Refusal("Not enough uses remaining.");
    key = p->key, max = p->max;
    label = "Free feature casting";
  } else if (method == "cantrip") {
    if (e.level != 0) return;
    label = "Cantrip";
  } else if (method == "ritual") {
    if (!ritualOf(e) || !(e.prepared || ownedByWizard(c, e))) return;
    label = "Ritual";
  } else {
    return;
  }
  if (!key.empty() && usedCount(*w.rec, key) >= max) throw Refusal("No uses remaining.");
  app.store.remember();
  if (!key.empty()) spendKey(app, key, max);
  if (concentrationOf(e)) endConcentrationFor(app, e.name, "core:" + e.id);
  auto& combat = objectAt(app.store.S, "combat");
  if (!combat["buffs"].is_object()) combat["buffs"] = Object{};
  auto& buffs = combat["buffs"].as_object();
  std::string n = lower(e.name);
  if (n == "shield") buffs["shieldSpell"] = true;
  else if (n == "divine favor") buffs["divineFavor"] = true;
  else if (n == "longstrider") buffs["longstrider"] = true;
  else if (n == "magic weapon") {
    buffs["magicWeapon"] = true;
    buffs["magicWeaponBonus"] = magicWeaponBonus(slotLevel);
  } else if (n == "true strike" && (!e.granted || e.feat)) {
    if (!combat["riders"].is_object()) combat["riders"] = Object{};
    combat["riders"].as_object()["trueStrike"] = true;
  } else if (n == "mage armor") {
    if (!c.worn().armourItem && str(member(*w.rec, "acMode"), "unarmoured") == "unarmoured") app.store.S.as_object()["acMode"] = "mage";
  } else if (n == "finger guns") {
    auto& rules = objectAt(app.store.S, "rules");
    if (!rules["guns"].is_object()) rules["guns"] = Object{};
    rules["guns"].as_object()["finger"] = true;
  } else if (n == "divine smite") {
    const ClassRow* row = c.find(e.owner.empty() ? "primary" : e.owner);
    if (row && c.sub(*row, "paladin", "Oath of Devotion", 15))
      if (Value* rules = rowRules(app, row->id)) objectAt(*rules, "active")["smiteProtection"] = true;
  }
  if (slot) markTurn(app, "slot");
  app.closeDialog();
  app.store.commit("Cast " + e.name + " · " + label + ". Resolve effects at the table.");
}

void attackDialog(App& app, const Event& ev) {
  Whole w(app);
  Ctx c(*w.rec, datasets());
  auto all = knownCoreSpells(c);
  const SpellEntry* e = entryFor(all, ev);
  if (!e) return;
  Registry reg(c, false);
  SpellStats st = spellEntryStats(c, reg, *e);
  std::string body = "<p>Roll a d20 " + sign(st.attack) + " against the target’s Armour Class.</p><p class=\"small\">" +
                     esc(abilityLabel(e->ability)) + " modifier, proficiency bonus and your spell attack bonuses; " +
                     "exhaustion is taken off.</p>";
  for (auto& d : st.damageBonuses) body += "<p class=\"small\">" + esc(d) + "</p>";
  body += "<div class=\"dialog-actions\">" + btn("Close", "close") + "</div>";
  app.openDialog(e->name + " · spell attack " + sign(st.attack), body);
}

// ---- slot recovery ----

struct RecoveryInfo {
  Pool pool;
  int allowance = 0;
  std::vector<SpellSlot> slots;  // levels 1..5 of the slot table
};

std::optional<RecoveryInfo> recoveryInfo(App& app, const std::string& id) {
  if (id != "recovery" && id != "naturalrecovery") return std::nullopt;
  // In a class view the view's own row is the starting row of the reshaped record.
  Ctx here(app.store.S, datasets());
  const ClassRow& row = here.primary();
  std::optional<Pool> pool;
  for (auto& p : classPools(here, row))
    if (p.id == id) pool = p;
  if (!pool) return std::nullopt;
  RecoveryInfo info;
  info.pool = *pool;
  info.allowance = (row.level + 1) / 2;
  Whole w(app);
  Ctx c(*w.rec, datasets());
  for (auto& s : coreSlots(c))
    if (s.level <= 5) info.slots.push_back(s);
  return info;
}

void recoveryDialog(App& app, const Event& ev) {
  auto info = recoveryInfo(app, ev.get("id"));
  if (!info) return;
  if (usesLeft(app.store.S, info->pool) <= 0) throw Refusal("This recovery feature is already spent.");
  std::string body = "<p>Choose up to " + std::to_string(info->allowance) +
                     " levels of expended slots after your short rest. Slots of level 6 or higher cannot be recovered.</p>"
                     "<div class=\"form-grid\">";
  for (auto& s : info->slots) {
    int spent = static_cast<int>(std::min<double>(usedCount(app.store.S, s.key), s.max));
    body += "<label class=\"field\"><span>Level " + std::to_string(s.level) + " · " + std::to_string(spent) +
            " spent</span><input type=\"number\" min=\"0\"" + attr("max", std::to_string(spent)) + " value=\"0\"" +
            attr("data-form", "level" + std::to_string(s.level)) + "></label>";
  }
  body += "</div><div class=\"dialog-actions\">" +
          btn("Recover slots", "core-recover-slots", attr("data-id", ev.get("id")).substr(1), "primary") + btn("Cancel", "close") +
          "</div>";
  app.openDialog("Recover spell slots", body);
}

void recoverSlots(App& app, const Event& ev) {
  auto info = recoveryInfo(app, ev.get("id"));
  if (!info) return;
  const char* invalid = "Choose valid spent slots within your recovery allowance.";
  std::vector<std::pair<std::string, int>> take;
  int total = 0;
  for (auto& s : info->slots) {
    auto it = ev.form.find("level" + std::to_string(s.level));
    std::string t = it == ev.form.end() ? "0" : it->second;
    auto n = textToNumber(t);
    int spent = static_cast<int>(std::min<double>(usedCount(app.store.S, s.key), s.max));
    if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n > spent) throw Refusal(invalid);
    total += static_cast<int>(*n) * s.level;
    if (*n > 0) take.emplace_back(s.key, static_cast<int>(*n));
  }
  for (auto& [k, v] : ev.form)
    if (k.starts_with("level") && k.size() == 6 && k[5] >= '6' && k[5] <= '9' && num(Value(v)) != 0) throw Refusal(invalid);
  if (total < 1 || total > info->allowance) throw Refusal(invalid);
  if (usesLeft(app.store.S, info->pool) <= 0) throw Refusal("This recovery feature is already spent.");
  app.store.remember();
  auto& used = usedMap(app);
  used[info->pool.key] = usedCount(app.store.S, info->pool.key) + 1;
  for (auto& [k, n] : take) used[k] = std::max(0.0, usedCount(app.store.S, k) - n);
  app.closeDialog();
  app.store.commit("Recovered " + std::to_string(total) + " levels of spell slots.");
}

// ---- custom spells ----

std::optional<SpellEntry> customAt(const Ctx& c, const Event& e) {
  auto i = indexOf(e, c.get("spells"));
  if (!i) return std::nullopt;
  for (auto& x : customSpellEntries(c))
    if (x.customIndex == static_cast<int>(*i)) return x;
  return std::nullopt;
}

void customCastDialog(App& app, const Event& ev) {
  Ctx c(app.store.S, datasets());
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) {
    app.openDialog("Spellcasting unavailable",
                   "<p class=\"warning\">" + esc(blocked) + "</p><div class=\"dialog-actions\">" + btn("Close", "close") + "</div>");
    return;
  }
  auto e = customAt(c, ev);
  if (!e) return;
  const Value& s = e->spell();
  std::vector<std::string> info;
  for (auto k : {"time", "components", "duration"})
    if (!text(member(s, k)).empty()) info.push_back(text(member(s, k)));
  std::string line;
  for (auto& p : info) line += (line.empty() ? "" : " · ") + p;
  std::string body = "<p class=\"small\">" + esc(line.empty() ? "Custom spell" : line) + "</p>";
  std::string now(str(c.get("concentration")));
  if (concentrationOf(*e) && !now.empty()) body += "<p class=\"warning small\">This replaces concentration on " + esc(now) + ".</p>";
  if (e->level > 0 && !e->prepared)
    body += "<p class=\"small\">Not prepared, so spell slots are not offered. Prepare it in the Spellbook to cast it with a slot.</p>";
  if (!e->problem.empty()) body += "<p class=\"warning small\">" + esc(e->problem) + "</p>";
  auto methods = customCastMethods(c, *e);
  body += "<label class=\"field\"><span>Casting method</span><select data-form=\"method\">";
  for (auto& m : methods) body += "<option" + attr("value", m.value) + ">" + esc(m.label) + "</option>";
  body += "</select></label><div class=\"dialog-actions\">" +
          btn("Cast &amp; track", "gh-custom-cast-confirm",
              (attr("data-i", std::to_string(e->customIndex)) + (methods.empty() ? " disabled" : "")).substr(1), "primary") +
          btn("Cancel", "close") + "</div>";
  if (!text(member(s, "text")).empty()) body += paragraphsHtml(splitParagraphs(text(member(s, "text"))));
  app.openDialog("Cast " + e->name, body);
}

void customCastConfirm(App& app, const Event& ev) {
  Ctx c(app.store.S, datasets());
  std::string blocked = castingBlocked(c);
  if (!blocked.empty()) throw Refusal(blocked);
  if (rageOn(c)) throw Refusal("Rage prevents spellcasting. End Rage before casting.");
  auto e = customAt(c, ev);
  if (!e) return;
  std::string method = ev.form.count("method") ? ev.form.at("method") : ev.get("method");
  auto offered = customCastMethods(c, *e);
  bool ok = std::any_of(offered.begin(), offered.end(), [&](const CastMethod& m) { return m.value == method; });
  std::string key, label;
  int max = 0;
  bool slot = false;
  std::string ownKey = "customspell:" + text(member(e->spell(), "id"));
  if (method == "cantrip") label = "cantrip";
  else if (method == "ritual") label = "ritual";
  else if (method == "free") label = "no slot";
  else if (method == "own") {
    key = ownKey, max = static_cast<int>(clampNumber(std::floor(num(member(e->spell(), "max"))), 0, 100));
    label = "its own uses";
  } else if (method == "pact") {
    auto p = pactSlots(c);
    if (!p) throw Refusal("No uses remaining.");
    key = p->key, max = p->max, slot = true;
    label = "level " + std::to_string(p->level) + " slot";
  } else if (method.starts_with("slot:")) {
    for (auto& s : coreSlots(c))
      if ("slot:" + std::to_string(s.level) == method) key = s.key, max = s.max, label = "level " + std::to_string(s.level) + " slot";
    slot = true;
  }
  // A method that is not on offer any more (spent meanwhile) is a spend that fails.
  if (!ok) {
    if (!key.empty() || method == "own" || slot) throw Refusal("No uses remaining.");
    return;
  }
  app.store.remember();
  if (!key.empty()) spendKey(app, key, max);
  if (slot) markTurn(app, "slot");
  if (concentrationOf(*e)) endConcentrationFor(app, e->name, "custom:" + text(member(e->spell(), "id")));
  std::string time = lower(text(member(e->spell(), "time")));
  if (time.find("bonus action") != std::string::npos) markTurn(app, "bonus");
  else if (time.find("reaction") != std::string::npos) markTurn(app, "reaction");
  else if (method != "ritual") markTurn(app, "action");
  app.closeDialog();
  app.store.commit("Cast " + e->name + " · " + label + ". Resolve spell effects.");
}

void customCastPlain(App& app, const Event& ev) {
  Ctx c(app.store.S, datasets());
  auto e = customAt(c, ev);
  if (!e) return;
  bool ritual = ev.get("ritual") == "true" || ev.get("ritual") == "1";
  std::string key = "customspell:" + text(member(e->spell(), "id"));
  int max = static_cast<int>(clampNumber(std::floor(num(member(e->spell(), "max"))), 0, 100));
  if (!ritual && max > 0 && usedCount(app.store.S, key) >= max) throw Refusal("No uses remaining.");
  app.store.remember();
  if (!ritual && max > 0) spendKey(app, key, max);
  if (concentrationOf(*e)) endConcentrationFor(app, e->name, "custom:" + text(member(e->spell(), "id")));
  app.store.commit((ritual ? "Ritual: " : "Cast ") + e->name);
}

void customPrepare(App& app, const Event& ev) {
  Value* list = member(app.store.S, "spells");
  auto i = indexOf(ev, list);
  if (!i || !list->get_array()[*i].is_object()) return;
  Ctx c(app.store.S, datasets());
  auto e = customAt(c, ev);
  if (!e) return;
  app.store.remember();
  auto& s = member(app.store.S, "spells")->get_array()[*i].as_object();
  const Value* prep = s.if_contains("prepared");
  bool prepared = !(prep && prep->is_bool() && !prep->get_bool());
  if (prepared) {
    s["prepared"] = false;
    app.store.commit(e->name + " is no longer prepared. It stays in your spellbook.");
  } else {
    eraseStable(s, "prepared");
    app.store.commit(e->name + " prepared.");
  }
}

// One use of a custom feature's own pool, as any counter is spent.
void effectUse(App& app, const Event& ev) {
  Value* list = member(app.store.S, "effects");
  std::optional<size_t> i = indexOf(ev, list);
  if (!i && ev.has("id") && list && list->is_array())
    for (size_t k = 0; k < list->get_array().size(); ++k)
      if (text(member(list->get_array()[k], "id")) == ev.get("id")) i = k;
  if (!i) return;
  const Value& f = list->get_array()[*i];
  std::string key = "effect:" + text(member(f, "id"));
  int max = static_cast<int>(clampNumber(std::floor(num(member(f, "max"))), 0, 100));
  std::string name = text(member(f, "name"));
  if (usedCount(app.store.S, key) >= max) throw Refusal("No uses remaining.");
  app.store.remember();
  usedMap(app)[key] = usedCount(app.store.S, key) + 1;
  app.store.commit((name.empty() ? std::string("Custom feature") : name) + " · one use spent.");
}

std::string schoolSelect(const Value& entry) {
  std::string cur = text(member(entry, "school"));
  std::string out = "<label class=\"field\"><span>School</span><select data-edit=\"school\">";
  Options o{{"", "Not recorded"}};
  for (auto s : {"Abjuration", "Conjuration", "Divination", "Enchantment", "Evocation", "Illusion", "Necromancy", "Transmutation"})
    o.emplace_back(s, s);
  bool found = false;
  for (auto& [v, l] : o) {
    found = found || v == cur;
    out += "<option" + attr("value", v) + (v == cur ? " selected" : "") + ">" + esc(l) + "</option>";
  }
  if (!found) out += "<option" + attr("value", cur) + " selected>" + esc(cur) + "</option>";
  return out + "</select></label>";
}

std::string editorBody(App&, const Value& s) {
  auto textField = [&](const char* label, const char* key, const char* type = "text", std::string extra = "") {
    return "<label class=\"field\"><span>" + std::string(label) + "</span><input" + attr("type", type) + attr("data-edit", key) +
           attr("value", text(member(s, key))) + extra + "></label>";
  };
  auto box = [&](const char* label, const char* key) {
    return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-edit", key) + (truthy(member(s, key)) ? " checked" : "") +
           "><span>" + std::string(label) + "</span></label>";
  };
  std::string rec(str(member(s, "recovery"), "long"));
  std::string recovery = "<label class=\"field\"><span>Recovery</span><select data-edit=\"recovery\">";
  for (auto [v, l] : {std::pair{"long", "Long rest"}, std::pair{"short", "Short or long rest"}, std::pair{"manual", "Manual only"}})
    recovery += "<option" + attr("value", v) + (rec == v ? " selected" : "") + ">" + l + "</option>";
  recovery += "</select></label>";
  return "<div class=\"form-grid\">" + textField("Spell / cantrip name", "name") +
         textField("Spell level (0 = cantrip)", "level", "number", " min=\"0\" max=\"9\"") + schoolSelect(s) +
         textField("Casting time", "time") + textField("Range", "range") + textField("Components (V, S, M)", "components") +
         textField("Duration", "duration") + textField("Source / edition", "source") +
         textField("Uses of its own, without a slot (0 = none)", "max", "number", " min=\"0\" max=\"100\"") + recovery +
         box("Concentration", "concentration") + box("Ritual", "ritual") +
         "</div><label class=\"field area\"><span>Spell text, components and damage</span><textarea data-edit=\"text\">" +
         esc(text(member(s, "text"))) + "</textarea></label>";
}

bool oneOf(const Event& e, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (e.action == n) return true;
  return false;
}

// The catalogue's search, level and "My class list" controls are view state of their class row.
bool catalogueControl(App& app, const Event& e, bool change) {
  if (!e.has("spell-cat")) return false;
  std::string row = app.scopeRow.empty() ? (e.mc.empty() ? "primary" : e.mc) : app.scopeRow;
  auto& cv = spellView(app).catalogue[row];
  std::string which = e.get("spell-cat");
  if (which == "search") cv.search = e.value.substr(0, 200);
  else if (which == "level") cv.level = levelText(e.value) ? e.value : "";
  else if (which == "mine") cv.mine = e.checked;
  // Typing keeps the focus: the list follows when the control reports its change.
  if (change) app.render();
  return true;
}

}  // namespace

SpellView& spellView(App& app) {
  SpellView& v = app.view<SpellView>("SpellView");
  std::string id(str(member(app.store.S, "id")));
  if (v.recordId != id) {
    v = SpellView{};
    v.recordId = id;
  }
  return v;
}

void registerSpells(App& app) {
  spellView(app) = SpellView{};
  app.editors["spells"] = EditorDef{"spell", editorBody};
  app.dispatch.add({"class-spells", Slot::CoreClass,
                    [](const Event& e, App&) {
                      return oneOf(e, {"core-spell-add", "core-spell-delete", "core-prepare", "core-spell-attack",
                                       "core-cast", "core-cast-confirm", "core-recover-slots"}) ||
                             (e.action == "core-special" && (e.get("id") == "recovery" || e.get("id") == "naturalrecovery"));
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "core-spell-add") spellAdd(a, e);
                      else if (e.action == "core-spell-delete") spellDelete(a, e);
                      else if (e.action == "core-prepare") spellPrepare(a, e);
                      else if (e.action == "core-spell-attack") attackDialog(a, e);
                      else if (e.action == "core-cast") castDialog(a, e);
                      else if (e.action == "core-cast-confirm") recordCast(a, e);
                      else if (e.action == "core-special") recoveryDialog(a, e);
                      else if (e.action == "core-recover-slots") recoverSlots(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"cast", Slot::Multiclass, [](const Event& e, App&) { return e.action == "v7-cast"; },
                    [](App& a, const Event& e) { recordCast(a, e); }, "Could not complete that action.", true});
  app.dispatch.add({"custom-spells", Slot::Presentation,
                    [](const Event& e, App&) { return oneOf(e, {"gh-custom-cast", "gh-custom-cast-confirm", "gh-spell-prepare"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-custom-cast") customCastDialog(a, e);
                      else if (e.action == "gh-custom-cast-confirm") customCastConfirm(a, e);
                      else customPrepare(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"custom-spells-general", Slot::General,
                    [](const Event& e, App&) { return oneOf(e, {"add-spell", "edit-spell", "custom-cast", "effect-use"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "add-spell") a.editor("spells", std::nullopt);
                      else if (e.action == "edit-spell") {
                        if (auto i = indexOf(e, a.store.get("spells"))) a.editor("spells", *i);
                      } else if (e.action == "custom-cast") customCastPlain(a, e);
                      else effectUse(a, e);
                    },
                    "That action could not be completed."});
  app.inputListeners.push_back([](App& a, const Event& e) { return catalogueControl(a, e, false); });
  app.changeListeners.push_back([](App& a, const Event& e) { return catalogueControl(a, e, true); });
  registerSpellbook(app);
}

}  // namespace hm
