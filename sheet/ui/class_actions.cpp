#include "sheet/ui/class_actions.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/record/record.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

const char* kNotAvailable = "This class cannot use that action.";
const char* kRowGone = "That class is no longer part of this character.";
const char* kNotEnough = "Not enough uses remaining.";

const Value* classData(const Ctx& c, std::string_view key) {
  const Value* classes = member(c.D.CORE2024, "classes");
  return classes ? member(*classes, key) : nullptr;
}

std::string martialDie(const Ctx& c, int level) {
  const Value* row = c.progression("monk", level);
  std::string d = row ? text(member(*row, "martialDie")) : "";
  return d.empty() ? "1d6" : d;
}

// Sorcery points a metamagic option costs ("Cost: 2 Sorcery Points." in its text), 1 when unstated.
int metamagicCost(const Ctx& c, std::string_view name) {
  const Value* cls = classData(c, "sorcerer");
  const Value* opts = cls ? member(*cls, "options") : nullptr;
  if (!opts || !opts->is_array()) return 1;
  for (const auto& o : opts->get_array()) {
    if (str(member(o, "name")) != name) continue;
    std::string t = text(member(o, "text"));
    size_t at = t.find("Cost: ");
    if (at != std::string::npos && at + 6 < t.size() && std::isdigit(static_cast<unsigned char>(t[at + 6]))) return t[at + 6] - '0';
  }
  return 1;
}

std::vector<std::string> chosenOptions(const Ctx& c, const ClassRow& r) {
  std::vector<std::string> out;
  if (const Value* o = c.rule(r, "options"); o && o->is_array())
    for (const auto& v : o->get_array())
      if (v.is_string()) out.emplace_back(v.get_string());
  return out;
}

bool wearingArmour(const Ctx& c) {
  const std::string& m = c.worn().mode;
  return c.worn().armourItem || m == "light" || m == "medium" || m == "heavy";
}

std::optional<Pool> rowPool(const Ctx& c, const ClassRow& r, std::string_view id) {
  for (auto& p : classPools(c, r))
    if (p.id == id) return p;
  return std::nullopt;
}

int slotsLeft(const Value& whole, const SpellSlot& s) {
  Pool p;
  p.key = s.key;
  p.max = s.max;
  return usesLeft(whole, p);
}

const SpellSlot* slotOf(const std::vector<SpellSlot>& slots, int level) {
  for (auto& s : slots)
    if (s.level == level) return &s;
  return nullptr;
}

// The whole character and the row an action acts for: the record outside the view, and the row
// the event was routed to (the starting row when it came from outside any class scope).
struct Where {
  Value whole;
  std::unique_ptr<Ctx> c;
  const ClassRow* row = nullptr;
};

Where where(App& app) {
  Where w;
  w.whole = app.store.inScope() && app.classView.outsideRecord ? app.classView.outsideRecord(app) : app.store.S;
  w.c = std::make_unique<Ctx>(w.whole, datasets());
  std::string id = app.scopeRow.empty() ? "primary" : app.scopeRow;
  w.row = w.c->find(id);
  if (!w.row || (w.row->id != id && !(id == "primary" && w.row->primary))) throw Refusal(kRowGone);
  return w;
}

// Writes, in the view the action runs in: class-local fields are the row's, the rest is shared.
Object& viewRules(App& app) { return objectAt(app.store.S, "rules"); }
// A member of the view's rules as an object, made one when it is missing or not an object.
Object& rulesObject(App& app, const char* key) {
  Value& v = viewRules(app)[key];
  if (!v.is_object()) v = Object{};
  return v.as_object();
}

Object& usedMap(App& app) { return objectAt(app.store.S, "used"); }

void spend(App& app, const Pool& p, int n) {
  double used = std::min<double>(usedCount(app.store.S, p.key), p.max);
  usedMap(app)[p.key] = used + n;
}

void require(const Value& whole, const std::optional<Pool>& p, int n = 1) {
  if (!p || usesLeft(whole, *p) < n) throw Refusal(kNotEnough);
}

std::string unarmedDialog(const Ctx& c, const ClassRow& r) {
  bool unarmoured = !wearingArmour(c) && !c.worn().shield;
  bool monk = c.at(r, "monk");
  std::string ab = monk && unarmoured && c.mod("dex") > c.mod("str") ? "dex" : "str";
  double m = c.mod(ab);
  double attack = c.pb() + m - c.penalty();
  std::string die = monk && unarmoured ? martialDie(c, r.level) : "";
  std::string damage = die.empty() ? formatNumber(std::max(0.0, 1 + m)) : die + (m == 0 ? "" : sign(m));
  std::string saveDc = std::to_string(8 + c.pb() + static_cast<int>(m));
  return "<p>Attack " + sign(attack) + " · damage " + esc(damage) + " Bludgeoning.</p><p>Grapple or Shove: save DC " + saveDc +
         " (" + abilityName(ab) + "); the target chooses a Strength or Dexterity save.</p>"
         "<p class=\"small\">Roll the attack and damage in the dice box.</p><div class=\"dialog-actions\">" +
         btn("Close", "close") + "</div>";
}

std::string fontDialog(const Ctx& c) {
  std::string levels;
  for (auto& s : coreSlots(c)) levels += "<option" + attr("value", std::to_string(s.level)) + ">Level " + std::to_string(s.level) + "</option>";
  return "<p>Creating a slot takes a Bonus Action. Converting a slot to Sorcery Points requires no action.</p>"
         "<div class=\"form-grid\"><label class=\"field\"><span>Direction</span><select data-form=\"direction\">"
         "<option value=\"points\">Spend slot → Sorcery Points</option><option value=\"slot\">Spend Sorcery Points → new slot</option>"
         "</select></label><label class=\"field\"><span>Slot level</span><select data-form=\"level\">" +
         levels +
         "</select></label></div><p class=\"small\">Creating slots costs 2, 3, 5, 6 or 7 points for slot levels 1–5. "
         "Minimum Sorcerer levels: 2, 3, 5, 7, 9.</p><div class=\"dialog-actions\">" +
         btn("Convert", "core-convert-apply", "", "primary") + btn("Cancel", "close") + "</div>";
}

constexpr int kCreateCost[6] = {0, 2, 3, 5, 6, 7};
constexpr int kCreateLevel[6] = {0, 2, 3, 5, 7, 9};
constexpr int kMaxCreatedPerLevel = 20;  // what the slot table shows of created slots

void convertApply(App& app, const Event& e) {
  Where w = where(app);
  const Ctx& c = *w.c;
  const ClassRow& r = *w.row;
  if (!c.at(r, "sorcerer", 2)) throw Refusal(kNotAvailable);
  auto f = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string direction = f("direction");
  auto lv = textToNumber(f("level"));
  int level = lv && std::isfinite(*lv) && std::floor(*lv) == *lv && *lv >= 1 && *lv <= 9 ? static_cast<int>(*lv) : 0;
  auto points = rowPool(c, r, "sorcery");
  std::vector<SpellSlot> slots = coreSlots(c);
  const SpellSlot* slot = level ? slotOf(slots, level) : nullptr;
  if (direction == "slot") {
    if (level < 1 || level > 5 || r.level < kCreateLevel[level]) throw Refusal("You cannot create that slot level yet.");
    if (!slot) throw Refusal("You have no level " + std::to_string(level) + " spell slots to add to.");
    double created = num(c.get("rules.slotExtras." + std::to_string(level)));
    if (created >= kMaxCreatedPerLevel) throw Refusal("You cannot hold another level " + std::to_string(level) + " spell slot.");
    require(w.whole, points, kCreateCost[level]);
    app.store.remember();
    spend(app, *points, kCreateCost[level]);
    rulesObject(app, "slotExtras")[std::to_string(level)] = created + 1;
    rulesObject(app, "turn")["bonus"] = true;
  } else {
    if (!slot || slotsLeft(w.whole, *slot) <= 0) throw Refusal("No level " + std::to_string(level) + " spell slot left.");
    app.store.remember();
    usedMap(app)[slot->key] = std::min<double>(usedCount(app.store.S, slot->key), slot->max) + 1;
    if (points) usedMap(app)[points->key] = std::max(0.0, std::min<double>(usedCount(app.store.S, points->key), points->max) - level);
  }
  app.closeDialog();
  app.store.commit("Font of Magic conversion complete.");
}

}  // namespace

int rowSpellDc(const Ctx& c, const ClassRow& r) {
  std::string ab = c.castingAbilityOf(r);
  return 8 + c.pb() + static_cast<int>(c.mod(ab)) + (c.at(r, "sorcerer") && c.ruleActive(r, "innate") ? 1 : 0);
}

std::vector<std::string> channelOptions(const Ctx& c, const ClassRow& r) {
  std::vector<std::string> out;
  if (r.subclass.empty() || !c.automated(r)) return out;
  const Value* cls = classData(c, r.key);
  if (!cls || str(member(*cls, "subclass")) != r.subclass) return out;
  const Value* subs = member(*cls, "subfeatures");
  if (!subs || !subs->is_array()) return out;
  for (const auto& f : subs->get_array()) {
    if (num(member(f, "level"), 1) > r.level) continue;
    std::string t = text(member(f, "text"));
    if (t.substr(0, 110 + 20).find("Channel Divinity") < 110) out.push_back(text(member(f, "name")));
  }
  return out;
}

std::vector<ActionButton> coreActions(const Ctx& c, const ClassRow& r) {
  std::vector<ActionButton> out;
  if (!c.automated(r)) return out;
  int l = r.level;
  auto on = [&](std::string_view id) { return c.ruleActive(r, id); };
  auto add = [&](std::string group, std::string label, std::string id, std::string action = "core-special") {
    out.push_back({std::move(group), std::move(label), std::move(id), std::move(action)});
  };
  const std::string& k = r.key;
  if (k == "barbarian") {
    add("Rage", on("rage") ? "End Rage" : "Enter Rage", "rage");
    if (l >= 2) add("Reckless Attack", on("reckless") ? "End Reckless Attack" : "Reckless Attack", "reckless");
  } else if (k == "bard") {
    add("Bardic Inspiration", "Bardic Inspiration · bonus action", "inspiration");
  } else if (k == "fighter") {
    add("Second Wind", "Second Wind · heal self", "secondwind");
    if (l >= 2) add("Action Surge", "Action Surge · one more action", "surge");
  } else if (k == "monk") {
    add("Martial Arts", "Unarmed strike", "unarmed");
    if (l >= 2) {
      add("Focus", "Flurry of Blows · 1 Focus", "flurry");
      add("Focus", "Patient Defense · 1 Focus", "patient");
      add("Focus", "Step of the Wind · 1 Focus", "step");
    }
    if (l >= 5) add("Focus", "Stunning Strike · 1 Focus", "stunning");
    if (l >= 2) add("Uncanny Metabolism", "Uncanny Metabolism · at initiative", "metabolism");
    if (l >= 18) add("Superior Defense", "Superior Defense · 3 Focus", "superior");
  } else if (k == "cleric") {
    if (l >= 2) {
      add("Channel Divinity", "Divine Spark · spend Channel", "spark");
      add("Channel Divinity", "Turn Undead · spend Channel", "turnundead");
    }
    if (l >= 10) add("Divine Intervention", "Divine Intervention · action", "intervention");
  } else if (k == "paladin") {
    add("Lay On Hands", "Lay On Hands · heal", "layonhands", "v5-pal-heal-dialog");
    if (l >= 3) add("Channel Divinity", "Divine Sense · spend Channel", "divinesense");
    if (l >= 9) add("Channel Divinity", "Abjure Foes · spend Channel", "abjure", "v5-pal-abjure");
    if (c.sub(r, "paladin", "Oath of Devotion", 3)) add("Sacred Weapon", "Activate Sacred Weapon", "sacred");
    if (c.sub(r, "paladin", "Oath of Devotion", 20)) {
      add("Holy Nimbus", on("nimbus") ? "End Holy Nimbus" : "Holy Nimbus · bonus action", "nimbus", "v5-pal-nimbus");
      add("Holy Nimbus", "Restore Holy Nimbus · level 5 slot", "nimbusrecover", "v5-pal-nimbus-recover");
    }
    if (on("sacred") || on("nimbus") || on("smiteProtection")) add("Paladin effects", "End Paladin effects", "palend", "v5-pal-end");
  } else if (k == "druid") {
    const Value* wild = c.rule(r, "wild");
    if (l >= 2) {
      if (wild && truthy(member(*wild, "active"))) add("Wild Shape", "Leave Wild Shape", "wildend");
      else add("Wild Shape", "Enter Wild Shape", "wildshape");
    }
    if (c.sub(r, "druid", "Circle of the Land", 6)) add("Natural Recovery", "Natural Recovery · choose slots", "naturalrecovery");
  } else if (k == "sorcerer") {
    add("Innate Sorcery", on("innate") ? "End Innate Sorcery" : "Activate Innate Sorcery", "innate");
    if (l >= 2) {
      add("Font of Magic", "Convert slots / Sorcery Points", "convert");
      for (auto& name : chosenOptions(c, r))
        add("Metamagic", name + " · " + std::to_string(metamagicCost(c, name)) + " Sorcery", "meta:" + name);
    }
  } else if (k == "warlock") {
    if (l >= 2) add("Magical Cunning", "Magical Cunning · recover Pact slots", "cunning");
  } else if (k == "wizard") {
    add("Arcane Recovery", "Arcane Recovery · choose slots", "recovery");
    if (c.sub(r, "wizard", "Bladesinger", 3)) add("Bladesong", on("bladesong") ? "End Bladesong" : "Bladesong · bonus action", "bladesong");
    if (c.sub(r, "wizard", "Bladesinger", 10))
      for (auto& s : coreSlots(c))
        if (slotsLeft(c.R, s) > 0)
          add("Song of Defense", "Song of Defense · level " + std::to_string(s.level) + " slot, " + std::to_string(5 * s.level) +
                                     " less damage",
              "songdef" + std::to_string(s.level));
  } else if (k == "ranger") {
    if (l >= 10) add("Tireless", "Tireless · gain temporary HP", "tireless");
  }
  bool anyOn = false;
  if (const Value* a = c.rule(r, "active"); a && a->is_object())
    for (auto& kv : a->get_object()) anyOn = anyOn || truthy(kv.value());
  if (anyOn) add("Class effects", "End all class effects", "end", "core-end-effects");
  return out;
}

std::string coreActionPanel(App& app, const Ctx& c, const ClassRow& r) {
  (void)app;
  std::vector<ActionButton> buttons = coreActions(c, r);
  std::vector<std::string> order;
  std::map<std::string, std::string> groups;
  for (auto& b : buttons) {
    if (!groups.count(b.group)) order.push_back(b.group);
    std::string attrs = b.action == "core-special" ? attr("data-id", b.id).substr(1) : attr("data-id", b.id).substr(1);
    groups[b.group] += btn(esc(b.label), b.action, attrs, "small");
  }
  std::string body;
  for (auto& g : order) {
    bool switchedOn = false;
    for (auto& b : buttons)
      if (b.group == g && (b.label.starts_with("End") || b.label.starts_with("Leave"))) switchedOn = true;
    body += "<div class=\"action-group" + std::string(switchedOn ? " active" : "") + "\"><strong>" + esc(g) + "</strong>" +
            (switchedOn ? "<span class=\"small\">Active now. Its bonuses are in your numbers.</span>" : "") +
            "<div class=\"card-actions\">" + groups[g] + "</div></div>";
  }
  // Channel Divinity options of the row's subclass, each spending one use of its pool.
  if (auto ch = rowPool(c, r, "channel")) {
    int left = usesLeft(c.R, *ch);
    for (auto& name : channelOptions(c, r))
      body += "<div class=\"action-group\"><strong>" + esc(name) + "</strong><span class=\"small\">Channel Divinity · " +
              std::to_string(left) + " left</span><div class=\"card-actions\">" +
              btn("Use", "v6-pip",
                  (attr("data-key", ch->key) + attr("data-max", std::to_string(ch->max)) + attr("data-delta", "1") +
                   (left <= 0 ? " disabled" : ""))
                      .substr(1),
                  "small") +
              "</div></div>";
  }
  // The Druid's Beast form, read from the row's own rules and written back into them.
  if (c.at(r, "druid", 2)) {
    const Value* wild = c.rule(r, "wild");
    auto val = [&](const char* k, const char* d) {
      const Value* v = wild ? member(*wild, k) : nullptr;
      return v ? text(v) : std::string(d);
    };
    auto input = [&](const char* label, const char* k, const char* type, const char* d, const char* extra = "") {
      return "<label class=\"field\"><span>" + std::string(label) + "</span><input" + attr("type", type) +
             attr("data-field", std::string("rules.wild.") + k) + attr("value", val(k, d)) + extra + "></label>";
    };
    int forms = r.level >= 8 ? 8 : r.level >= 4 ? 6 : 4;
    const char* cr = r.level >= 8 ? "1" : r.level >= 4 ? "½" : "¼";
    body += "<details class=\"wild-form\"><summary>Beast form</summary><p class=\"small\">You know " + std::to_string(forms) +
            " forms of challenge rating " + cr + " or lower" + (r.level >= 8 ? "" : ", none with a Fly Speed") + ".</p>" +
            "<div class=\"form-grid\">" + input("Beast name", "name", "text", "") +
            input("Beast AC", "ac", "number", "10", " min=\"1\" max=\"30\"") +
            input("Walking speed", "speed", "number", "30", " min=\"0\" max=\"1000\"") +
            input("Strength", "str", "number", "10", " min=\"1\" max=\"30\"") +
            input("Dexterity", "dex", "number", "10", " min=\"1\" max=\"30\"") +
            input("Constitution", "con", "number", "10", " min=\"1\" max=\"30\"") +
            "</div><label class=\"field area\"><span>Beast attacks, scores, skills, senses and movement</span>"
            "<textarea data-field=\"rules.wild.notes\">" +
            esc(val("notes", "")) + "</textarea></label></details>";
  }
  if (c.sub(r, "paladin", "Oath of Devotion", 15))
    body += "<div class=\"action-group\"><strong>Short-lived benefits</strong><div class=\"card-actions\">" +
            btn("Clear Smite of Protection", "v6-clear-smite", c.ruleActive(r, "smiteProtection") ? "" : "disabled", "small") +
            "</div></div>";
  if (body.empty()) return "";
  return panel("Class actions", body);
}

void coreSpecial(App& app, const std::string& id) {
  Where w = where(app);
  const Ctx& c = *w.c;
  const ClassRow& r = *w.row;
  int l = r.level;
  auto offered = [&](const std::string& want) {
    for (auto& b : coreActions(c, r))
      if (b.id == want) return true;
    return false;
  };
  static const char* known[] = {"rage",   "reckless", "innate",   "bladesong", "secondwind", "flurry",     "patient",
                                "step",   "stunning", "superior", "metabolism", "unarmed",   "spark",      "sacred",
                                "wildshape", "wildend", "cunning", "tireless",  "convert",   "surge",      "inspiration",
                                "turnundead", "divinesense", "intervention"};
  bool isKnown = std::find(std::begin(known), std::end(known), id) != std::end(known) || id.starts_with("songdef") ||
                 id.starts_with("meta:");
  if (!isKnown) throw Refusal("Use the resource tracker for this feature.");
  // Song of Defense names the slot level it spends.
  if (id.starts_with("songdef")) {
    if (!c.sub(r, "wizard", "Bladesinger", 10)) throw Refusal(kNotAvailable);
    auto n = textToNumber(id.substr(7));
    int level = n && *n >= 1 && *n <= 9 && std::floor(*n) == *n ? static_cast<int>(*n) : 0;
    const SpellSlot* s = nullptr;
    auto slots = coreSlots(c);
    if (level) s = slotOf(slots, level);
    if (!s || slotsLeft(w.whole, *s) <= 0) throw Refusal("No level " + std::to_string(level) + " spell slot left.");
    app.store.remember();
    usedMap(app)[s->key] = std::min<double>(usedCount(app.store.S, s->key), s->max) + 1;
    rulesObject(app, "turn")["reaction"] = true;
    app.store.commit("Song of Defense: reduce the damage you just took by " + std::to_string(5 * level) + ". A level " +
                     std::to_string(level) + " slot is spent.");
    return;
  }
  if (!offered(id)) {
    // Sacred Weapon on another oath does nothing, as the feature is not there to switch on.
    if (id == "sacred" && c.at(r, "paladin")) return;
    throw Refusal(kNotAvailable);
  }
  auto turn = [&](const char* part) {
    Value& t = viewRules(app)["turn"];
    if (!t.is_object()) t = Object{};
    t.as_object()[part] = true;
  };
  auto activeMap = [&]() -> Object& {
    Value& a = viewRules(app)["active"];
    if (!a.is_object()) a = Object{};
    return a.as_object();
  };
  auto toggleOff = [&](const char* key, const std::string& note) {
    app.store.remember();
    eraseStable(activeMap(), key);
    app.store.commit(note);
  };
  auto pool = [&](std::string_view pid) { return rowPool(c, r, pid); };
  double wis = c.mod("wis");

  if (id == "convert") {
    app.openDialog("Font of Magic · conversion", fontDialog(c));
    return;
  }
  if (id == "unarmed") {
    app.openDialog("Unarmed strike", unarmedDialog(c, r));
    return;
  }
  if (id == "rage") {
    if (c.ruleActive(r, "rage")) return toggleOff("rage", "Rage ended.");
    if (c.worn().mode == "heavy" || (c.worn().armourDef && std::string(c.worn().armourDef->mode) == "heavy"))
      throw Refusal("You cannot enter Rage in Heavy armour.");
    auto p = pool("rage");
    require(w.whole, p);
    app.store.remember();
    spend(app, *p, 1);
    activeMap()["rage"] = true;
    auto& S = app.store.S.as_object();
    S["concentration"] = "";
    if (S.contains("concentrationSource")) S["concentrationSource"] = "";
    turn("bonus");
    app.store.commit("Rage active. Check extension each round; maximum 10 minutes.");
    return;
  }
  if (id == "reckless") {
    if (c.ruleActive(r, "reckless")) return toggleOff("reckless", "Reckless Attack ended.");
    app.store.remember();
    activeMap()["reckless"] = true;
    app.store.commit("Reckless Attack active.");
    return;
  }
  if (id == "innate") {
    if (c.ruleActive(r, "innate")) return toggleOff("innate", "Innate Sorcery ended.");
    auto p = pool("innate");
    require(w.whole, p);
    app.store.remember();
    spend(app, *p, 1);
    activeMap()["innate"] = true;
    turn("bonus");
    app.store.commit("Innate Sorcery active for 1 minute.");
    return;
  }
  if (id == "bladesong") {
    if (c.ruleActive(r, "bladesong")) return toggleOff("bladesong", "Bladesong ended.");
    if (wearingArmour(c)) throw Refusal("Bladesong cannot be used while wearing armour.");
    if (c.worn().shield) throw Refusal("Bladesong cannot be used while using a shield.");
    if (c.hasCondition("Incapacitated")) throw Refusal("Bladesong ends while Incapacitated.");
    auto p = pool("bladesong");
    require(w.whole, p);
    app.store.remember();
    spend(app, *p, 1);
    activeMap()["bladesong"] = true;
    turn("bonus");
    app.store.commit(
        "Bladesong active for 1 minute. It ends if you don armour or a shield, are Incapacitated, or attack with a weapon in two hands.");
    return;
  }
  // Actions that spend one pool and log what to roll.
  struct Spend {
    const char* id;
    const char* pool;
    int cost;
    const char* turnPart;  // nullptr: no turn mark
  };
  static const Spend spends[] = {
      {"secondwind", "secondwind", 1, "bonus"}, {"flurry", "focus", 1, "bonus"},      {"patient", "focus", 1, "bonus"},
      {"step", "focus", 1, "bonus"},            {"stunning", "focus", 1, nullptr},    {"superior", "focus", 3, nullptr},
      {"metabolism", "metabolism", 1, nullptr}, {"spark", "channel", 1, "action"},    {"turnundead", "channel", 1, "action"},
      {"divinesense", "channel", 1, "bonus"},   {"sacred", "channel", 1, nullptr},    {"wildshape", "wildshape", 1, "bonus"},
      {"cunning", "cunning", 1, nullptr},       {"tireless", "tireless", 1, "action"}, {"surge", "surge", 1, nullptr},
      {"inspiration", "inspiration", 1, "bonus"}, {"intervention", "intervention", 1, "action"},
  };
  const Spend* sp = nullptr;
  for (auto& s : spends)
    if (id == s.id) sp = &s;
  std::string note;
  std::optional<Pool> p;
  int cost = 1;
  const char* turnPart = nullptr;
  if (sp) {
    p = pool(sp->pool);
    cost = sp->cost;
    turnPart = sp->turnPart;
  } else if (id.starts_with("meta:")) {
    p = pool("sorcery");
    cost = metamagicCost(c, id.substr(5));
  } else if (id == "wildend") {
    p.reset();
    cost = 0;
  }
  // Preconditions of the feature itself, before the pool.
  if (id == "sacred") {
    std::string target(str(c.get("rules.choices.sacredWeapon")));
    if (const Value* ch = c.rule(r, "choices")) target = std::string(str(member(*ch, "sacredWeapon")));
    bool found = false;
    if (!target.empty()) {
      if (const Value* at = c.get("attacks"); at && at->is_array())
        for (const auto& a : at->get_array())
          found = found || (text(member(a, "id")) == target && !truthy(member(a, "ranged")));
      if (const Value* inv = c.get("inventory"); inv && inv->is_array())
        for (const auto& x : inv->get_array()) {
          const Value* m = member(x, "mechanics");
          found = found || (text(member(x, "id")) == target && m && !str(member(*m, "weaponKey")).empty());
        }
    }
    if (!found) throw Refusal("Choose the Sacred Weapon target first.");
  }
  std::string formName;
  if (id == "wildshape") {
    const Value* wild = c.rule(r, "wild");
    formName = wild ? text(member(*wild, "name")) : "";
    if (formName.find_first_not_of(" \t\n") == std::string::npos) throw Refusal("Enter a Beast form first.");
  }
  int pactRegain = 0;
  std::optional<SpellSlot> pact;
  if (id == "cunning") {
    pact = pactSlots(c);
    const Value* row20 = c.progression("warlock", 20);
    int count = pact ? pact->max : 0;
    pactRegain = l >= 20 && row20 ? static_cast<int>(num(member(*row20, "pactSlots"))) : (count + 1) / 2;
  }
  if (cost > 0) require(w.whole, p, cost);

  // Every check has passed: change the record.
  app.store.remember();
  if (p && cost > 0) spend(app, *p, cost);
  if (turnPart) turn(turnPart);
  auto dc = [&] { return std::to_string(rowSpellDc(c, r)); };
  if (id == "secondwind") {
    note = "Second Wind: roll 1d10+" + std::to_string(l) + " externally, then enter that healing in Vitality.";
  } else if (id == "flurry") {
    note = "Flurry of Blows: make " + std::to_string(l >= 10 ? 3 : 2) + " Unarmed Strikes.";
  } else if (id == "patient") {
    note = "Patient Defense: Disengage + Dodge. ";
    if (l >= 10) note += "Gain temporary HP equal to two Martial Arts dice. Roll the temporary HP externally and enter it in Vitality.";
  } else if (id == "step") {
    note = "Step of the Wind: Disengage + Dash; double jump distance.";
  } else if (id == "stunning") {
    note = "Stunning Strike: CON save DC " + std::to_string(8 + c.pb() + static_cast<int>(wis)) +
           ". Once per turn. On success the target still suffers the feature’s reduced movement / attack-advantage rider.";
  } else if (id == "superior") {
    activeMap()["superior"] = true;
    note = "Superior Defense active for 1 minute.";
  } else if (id == "metabolism") {
    if (auto focus = pool("focus")) usedMap(app)[focus->key] = 0;
    note = "Uncanny Metabolism: Focus restored. Roll " + martialDie(c, l) + "+" + std::to_string(l) +
           " externally and enter the healing in Vitality.";
  } else if (id == "spark") {
    int dice = l >= 18 ? 4 : l >= 13 ? 3 : l >= 7 ? 2 : 1;
    note = "Divine Spark: " + std::to_string(dice) + "d8" + sign(wis) + " healing or damage; roll externally. CON save DC " + dc() +
           " for half damage.";
  } else if (id == "turnundead") {
    note = "Turn Undead: each Undead of your choice within 30 feet makes a WIS save DC " + dc() +
           "; on a failure it is Frightened and Incapacitated for 1 minute or until it takes damage.";
  } else if (id == "divinesense") {
    note = "Divine Sense: for 10 minutes you know the location of every Celestial, Fiend and Undead within 60 feet.";
  } else if (id == "intervention") {
    note = "Divine Intervention: cast a Cleric spell of level 5 or lower that takes an action, without a slot or Material "
           "components.";
  } else if (id == "sacred") {
    activeMap()["sacred"] = true;
    note = "Sacred Weapon active for 10 minutes. Check bright/dim light and damage-type choice in the feature.";
  } else if (id == "wildshape") {
    Value& wild = viewRules(app)["wild"];
    if (!wild.is_object()) wild = Object{};
    wild.as_object()["active"] = true;
    auto& S = app.store.S.as_object();
    S["temp"] = std::max(num(S["temp"]), static_cast<double>(l));
    note = "Wild Shape: " + formName + ". Temporary HP " + std::to_string(l) + "; lasts " + std::to_string(l / 2) +
           " hours. Read retained-stat and equipment rules.";
  } else if (id == "wildend") {
    Value& wild = viewRules(app)["wild"];
    if (!wild.is_object()) wild = Object{};
    wild.as_object()["active"] = false;
    note = "Wild Shape ended. Review the form’s temporary effects.";
  } else if (id == "cunning") {
    usedMap(app)["core:pact"] = std::max(0.0, usedCount(app.store.S, "core:pact") - pactRegain);
    note = "Magical Cunning: recovered up to " + std::to_string(pactRegain) + " Pact Magic slots after a 1-minute rite.";
  } else if (id == "tireless") {
    note = "Tireless: roll 1d8" + sign(wis) + " externally for temporary HP (minimum 1); enter in Vitality.";
  } else if (id == "surge") {
    // The extra action is available again this turn.
    Value& t = viewRules(app)["turn"];
    if (!t.is_object()) t = Object{};
    t.as_object()["action"] = false;
    note = "Action Surge: take one additional action this turn (not the Magic action).";
  } else if (id == "inspiration") {
    std::string die = p ? p->name.substr(p->name.find("· ") == std::string::npos ? 0 : p->name.find("· ") + 3) : "d6";
    note = "Bardic Inspiration: a creature within 60 feet that can see or hear you gains one " + die +
           "; it adds the roll to one failed D20 Test within the next hour.";
  } else if (id.starts_with("meta:")) {
    note = id.substr(5) + ": " + std::to_string(cost) + " Sorcery Point" + (cost == 1 ? "" : "s") +
           " spent. Apply it to the spell you are casting.";
  }
  app.store.commit(note);
}

namespace {

// ---- the Paladin family ----

void layOnHandsDialog(App& app) {
  Where w = where(app);
  const Ctx& c = *w.c;
  auto p = rowPool(c, *w.row, "layonhands");
  if (!p) throw Refusal(kNotAvailable);
  int left = usesLeft(w.whole, *p);
  if (left <= 0) throw Refusal(kNotEnough);
  std::string body = "<p>" + std::to_string(left) + " of " + std::to_string(p->max) +
                     " points left. Healing yourself adds the points to your hit points; for another creature, tell the "
                     "table how many it regains. Removing the Poisoned condition costs 5 points.</p><div class=\"form-grid\">"
                     "<label class=\"field\"><span>Points</span><input type=\"number\" min=\"1\"" +
                     attr("max", std::to_string(left)) +
                     " value=\"1\" data-form=\"amount\"></label><label class=\"field\"><span>Target</span>"
                     "<select data-form=\"target\"><option value=\"self\">Yourself</option><option value=\"other\">Another "
                     "creature</option><option value=\"poison\">Remove Poisoned (5 points)</option></select></label></div>"
                     "<div class=\"dialog-actions\">" +
                     btn("Lay On Hands", "v5-pal-heal", "", "primary") + btn("Cancel", "close") + "</div>";
  app.openDialog("Lay On Hands", body);
}

void layOnHands(App& app, const Event& e) {
  Where w = where(app);
  const Ctx& c = *w.c;
  auto p = rowPool(c, *w.row, "layonhands");
  if (!p) throw Refusal(kNotAvailable);
  auto f = [&](const char* k) {
    auto it = e.form.find(k);
    return it == e.form.end() ? std::string() : it->second;
  };
  std::string target = f("target");
  if (target != "other" && target != "poison") target = "self";
  int amount = 5;
  if (target != "poison") {
    auto n = textToNumber(f("amount").empty() ? "1" : f("amount"));
    if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 1 || *n > 1000) throw Refusal("Enter a whole number of points.");
    amount = static_cast<int>(*n);
  }
  require(w.whole, p, amount);
  Snapshot snap = derive(w.whole);
  app.store.remember();
  spend(app, *p, amount);
  Value& t = viewRules(app)["turn"];
  if (!t.is_object()) t = Object{};
  t.as_object()["bonus"] = true;
  std::string note;
  if (target == "self") {
    auto& S = app.store.S.as_object();
    double before = num(S["hp"]);
    double after = std::min(std::max(0.0, snap.stat("hp")), before + amount);
    S["hp"] = std::max(before, after);
    note = "Lay On Hands: " + std::to_string(amount) + " points spent; you regain " + formatNumber(std::max(0.0, after - before)) +
           " hit points.";
  } else if (target == "poison") {
    note = "Lay On Hands: 5 points spent to remove the Poisoned condition.";
  } else {
    note = "Lay On Hands: " + std::to_string(amount) + " points spent; the creature you touch regains that many hit points.";
  }
  app.closeDialog();
  app.store.commit(note);
}

void abjureFoes(App& app) {
  Where w = where(app);
  const Ctx& c = *w.c;
  if (!c.at(*w.row, "paladin", 9)) throw Refusal(kNotAvailable);
  auto p = rowPool(c, *w.row, "channel");
  require(w.whole, p);
  app.store.remember();
  spend(app, *p, 1);
  Value& t = viewRules(app)["turn"];
  if (!t.is_object()) t = Object{};
  t.as_object()["action"] = true;
  app.store.commit("Abjure Foes: up to " + std::to_string(std::max(1, static_cast<int>(c.mod("cha")))) +
                   " creatures within 60 feet make a WIS save DC " + std::to_string(rowSpellDc(c, *w.row)) +
                   "; on a failure each is Frightened for 1 minute or until it takes damage.");
}

void endEffects(App& app, std::initializer_list<const char*> keys, const std::string& note) {
  Where w = where(app);
  const Value* a = w.c->rule(*w.row, "active");
  bool any = false;
  if (a && a->is_object())
    for (auto k : keys) any = any || truthy(member(*a, k));
  if (!any) return;
  app.store.remember();
  Value& act = viewRules(app)["active"];
  if (act.is_object())
    for (auto k : keys) eraseStable(act.as_object(), k);
  app.store.commit(note);
}

void nimbus(App& app) {
  Where w = where(app);
  const Ctx& c = *w.c;
  if (!c.sub(*w.row, "paladin", "Oath of Devotion", 20)) throw Refusal(kNotAvailable);
  if (c.ruleActive(*w.row, "nimbus")) return endEffects(app, {"nimbus"}, "Holy Nimbus ended.");
  auto p = rowPool(c, *w.row, "nimbus");
  require(w.whole, p);
  app.store.remember();
  spend(app, *p, 1);
  Value& act = viewRules(app)["active"];
  if (!act.is_object()) act = Object{};
  act.as_object()["nimbus"] = true;
  Value& t = viewRules(app)["turn"];
  if (!t.is_object()) t = Object{};
  t.as_object()["bonus"] = true;
  app.store.commit("Holy Nimbus active for 10 minutes: enemies starting their turn in the aura take " +
                   formatNumber(c.mod("cha") + c.pb()) + " Radiant damage; Advantage on saves against Fiends and Undead.");
}

void nimbusRecover(App& app) {
  Where w = where(app);
  const Ctx& c = *w.c;
  if (!c.sub(*w.row, "paladin", "Oath of Devotion", 20)) throw Refusal(kNotAvailable);
  auto p = rowPool(c, *w.row, "nimbus");
  if (!p || usedCount(w.whole, p->key) <= 0) throw Refusal("Holy Nimbus is not spent.");
  auto slots = coreSlots(c);
  const SpellSlot* s = slotOf(slots, 5);
  if (!s || slotsLeft(w.whole, *s) <= 0) throw Refusal("No level 5 spell slot left.");
  app.store.remember();
  usedMap(app)[s->key] = std::min<double>(usedCount(app.store.S, s->key), s->max) + 1;
  usedMap(app)[p->key] = 0;
  app.store.commit("Holy Nimbus restored. A level 5 slot is spent.");
}

}  // namespace

void registerClassActions(App& app) {
  app.dispatch.add({"class-actions", Slot::ClassActions,
                    [](const Event& e, App&) {
                      if (e.action == "core-special") {
                        std::string id = e.get("id");
                        return id != "recovery" && id != "naturalrecovery";
                      }
                      // Ending the row's effects belongs to the vitality panel's family.
                      return e.action == "core-convert-apply";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "core-special") coreSpecial(a, e.get("id"));
                      else convertApply(a, e);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"paladin", Slot::Adjustments, [](const Event& e, App&) { return e.action.starts_with("v5-pal-"); },
                    [](App& a, const Event& e) {
                      if (e.action == "v5-pal-heal-dialog") layOnHandsDialog(a);
                      else if (e.action == "v5-pal-heal") layOnHands(a, e);
                      else if (e.action == "v5-pal-abjure") abjureFoes(a);
                      else if (e.action == "v5-pal-end")
                        endEffects(a, {"sacred", "nimbus", "smiteProtection"}, "Paladin effects ended.");
                      else if (e.action == "v5-pal-nimbus") nimbus(a);
                      else if (e.action == "v5-pal-nimbus-recover") nimbusRecover(a);
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"clear-smite", Slot::Tokens, [](const Event& e, App&) { return e.action == "v6-clear-smite"; },
                    [](App& a, const Event&) { endEffects(a, {"smiteProtection"}, "Smite of Protection ended."); },
                    "Could not complete that action.", true});
  // The Beast form's numbers stay within what the sheet can show.
  auto limit = [](double lo, double hi) {
    return [=](App&, std::string_view, Value v, bool& writeBack) -> Value {
      double n = num(v);
      double out = clampNumber(jsRound(n), lo, hi);
      if (out != n) writeBack = true;
      return out;
    };
  };
  app.fieldRules.push_back({[](std::string_view p) {
                              return p == "rules.wild.ac" || p == "rules.wild.str" || p == "rules.wild.dex" || p == "rules.wild.con";
                            },
                            limit(1, 30)});
  app.fieldRules.push_back({[](std::string_view p) { return p == "rules.wild.speed"; }, limit(0, 1000)});
}

}  // namespace hm
