// The load checks that follow the base record: rules choices, class rows' own rules, combat
// choices, layout and sections, old-version upgrades and their notes, currency and the optional
// records. Each runs at its place in the order the refusal messages depend on.
#include <cmath>
#include <set>

#include "sheet/rules/custom_features.hpp"
#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/multiclass.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/binder_ids.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {
namespace {

// Every check in this file reports failure through Refusal carrying its message.
[[noreturn]] void refuse(std::string msg) { throw Refusal(std::move(msg)); }

bool isText(const Value* v) { return v && v->is_string(); }
const Value* at(const Value& v, std::string_view a, std::string_view b) {
  const Value* m = member(v, a);
  return m ? member(*m, b) : nullptr;
}
// Present and truthy. An absent value counts as off.
bool on(const Value* v) { return v && truthy(*v); }
bool isBool(const Value* v) { return v && v->is_bool(); }
// Rejects non-numbers as well as NaN and infinities.
bool finiteNum(const Value* v) { return v && v->is_number() && std::isfinite(asDouble(*v)); }
bool wholeIn(const Value* v, double lo, double hi) { return v && isWholeIn(*v, lo, hi); }
// An exact, case-sensitive match against the allowed texts. Non-text values never match.
bool textIn(const Value* v, std::initializer_list<std::string_view> allowed) {
  if (!isText(v)) return false;
  for (auto a : allowed)
    if (v->get_string() == a) return true;
  return false;
}
// Absent, or present with the check passing.
template <class F>
bool absentOr(const Value& owner, std::string_view key, F ok) {
  const Value* v = member(owner, key);
  return !v || ok(v);
}

// A list of distinct texts, each passing `ok`, at most `limit` long. An absent list passes.
template <class F>
bool distinctTexts(const Value* list, size_t limit, F ok) {
  if (!list) return true;
  if (!list->is_array() || list->get_array().size() > limit) return false;
  std::set<std::string_view> seen;
  for (const auto& e : list->get_array())
    if (!e.is_string() || !seen.insert(e.get_string()).second || !ok(e.get_string())) return false;
  return true;
}
bool distinctTexts(const Value* list, size_t limit) {
  return distinctTexts(list, limit, [](std::string_view) { return true; });
}

bool isWeaponKey(std::string_view k) {
  const Datasets& d = datasets();
  std::string key(k);
  // A weapon key must appear in either the standard or the Gunslinger weapon table.
  return d.WEAPONS.contains(key) || d.GSWEAPONS.contains(key);
}

bool isCantripOf(std::string_view id, std::initializer_list<std::string_view> lists) {
  const Value* s = spellById(datasets(), id);
  // Only level 0 spells count, and then only if they appear on at least one of the named class
  // lists.
  if (!s || spellRecordLevel(*s) != 0) return false;
  for (auto l : lists)
    if (onClassList(*s, l)) return true;
  return false;
}

// Rules choices: the members a class row may hold for itself are checked the same way in the
// starting class's rules and in each row's rules laid over them.
void checkRuleChoices(const Value& rules) {
  for (auto name : {"classSkills", "expertise", "masteries", "options", "feats"})
    if (!distinctTexts(member(rules, name), 200)) refuse("Invalid " + std::string(name) + " choices.");
  for (auto name : {"classSkills", "expertise"})
    if (!distinctTexts(member(rules, name), 200, isSkill)) refuse("Unknown skill choice.");
  if (!distinctTexts(member(rules, "masteries"), 200, isWeaponKey))
    refuse("Unknown mastered weapon. rules.masteries holds weapon keys such as \"mhp-handgun\" or \"longbow\", not mastery property names such as \"Vex\".");
  if (const Value* sel = member(rules, "spellSelection")) {
    bool ok = sel->is_array();
    std::set<std::string_view> ids;
    // Each entry needs a text id of a known spell and a boolean "prepared", and ids must be
    // unique. The loop stops at the first failure.
    for (size_t i = 0; ok && i < sel->get_array().size(); ++i) {
      const Value& e = sel->get_array()[i];
      const Value* id = member(e, "id");
      ok = e.is_object() && isText(id) && isBool(member(e, "prepared")) && spellById(datasets(), id->get_string()) &&
           ids.insert(id->get_string()).second;
    }
    if (!ok) refuse("Invalid spell selection.");
  }
  if (const Value* extras = member(rules, "slotExtras")) {
    bool ok = extras->is_object();
    if (ok)
      for (const auto& kv : extras->get_object()) {
        auto k = kv.key();
        // Keys must be a single digit from 1 to 9 and values whole numbers from 0 to 100. For
        // example, a key "10" is refused.
        ok = ok && k.size() == 1 && k[0] >= '1' && k[0] <= '9' && isWholeIn(kv.value(), 0, 100);
      }
    if (!ok) refuse("Invalid extra spell slots.");
  }
  // When present, the origin ability must be text naming an ability key.
  if (!absentOr(rules, "originAbility", [](const Value* v) { return isText(v) && isAbilityKey(v->get_string()); }))
    refuse("Invalid origin spellcasting ability.");
  if (const Value* active = member(rules, "active")) {
    bool ok = active->is_object();
    if (ok)
      for (const auto& kv : active->get_object()) ok = ok && kv.value().is_bool();
    if (!ok) refuse("Invalid active class effect.");
  }
  if (const Value* cd = member(rules, "cooldowns")) {
    bool ok = cd->is_object();
    // Cooldowns must be whole numbers from 0 to 1000.
    if (ok)
      for (const auto& kv : cd->get_object()) ok = ok && isWholeIn(kv.value(), 0, 1000);
    if (!ok) refuse("Invalid feature cooldown.");
  }
  if (const Value* comps = member(rules, "companions")) {
    bool ok = comps->is_array();
    for (size_t i = 0; ok && i < comps->get_array().size(); ++i) {
      const Value& c = comps->get_array()[i];
      // Each companion needs text id, name and notes, and finite, non-negative hp, maxhp and ac.
      ok = c.is_object() && isText(member(c, "id")) && isText(member(c, "name")) && isText(member(c, "notes"));
      for (auto k : {"hp", "maxhp", "ac"}) {
        const Value* n = ok ? member(c, k) : nullptr;
        ok = ok && finiteNum(n) && asDouble(*n) >= 0;
      }
    }
    if (!ok) refuse("Invalid companion.");
  }
}

// Species state kept in the rules.
void checkOriginState(const Value& rules) {
  const Value* os = member(rules, "originState");
  if (!os) return;
  bool ok = os->is_object();
  if (ok)
    if (const Value* active = member(*os, "active")) {
      ok = active->is_object();
      if (ok)
        for (const auto& kv : active->get_object()) ok = ok && kv.value().is_bool();
    }
  if (ok)
    if (const Value* devices = member(*os, "devices")) {
      // At most three devices, each with text name and expires.
      ok = devices->is_array() && devices->get_array().size() <= 3;
      for (size_t i = 0; ok && i < devices->get_array().size(); ++i) {
        const Value& d = devices->get_array()[i];
        ok = isText(member(d, "name")) && isText(member(d, "expires"));
      }
    }
  if (!ok) refuse("Invalid species state.");
}

void checkCustomBackground(const Value& rules) {
  const Value* cb = member(rules, "customBackground");
  if (!cb) return;
  // The skills list must be present here, since distinctTexts lets an absent list pass. It may
  // hold at most two distinct skills.
  bool ok = cb->is_object() && member(*cb, "skills") && distinctTexts(member(*cb, "skills"), 2, isSkill) &&
            isText(member(*cb, "tool"));
  if (!ok) refuse("Invalid custom background.");
}

// These run in this order, so rule-choice messages take precedence over species-state and
// background messages.
void checkRules(const Value& rules) {
  checkRuleChoices(rules);
  checkOriginState(rules);
  checkCustomBackground(rules);
}

const Value& ruleDefaultsOnce() {
  // Built once on first use and reused for every class row.
  static const Value d = ruleDefaults();
  return d;
}

// Each further class row is checked as the single-class character it would be: the starting
// class's rules with the row's own laid over them. Class-local members a row lacks are filled
// from the defaults, never from the starting class's choices.
void checkRowRules(ImportContext& ctx) {
  Value* mc = member(ctx.result, "multiclass");
  // A record without a multiclass array has no further rows to check.
  if (!mc || !mc->is_array()) return;
  const Value* primary = member(ctx.result, "rules");
  std::vector<const ImportStep*> steps;
  // Only steps flagged perRow run against a row, for example "rules choices" and "Gunslinger
  // state" below.
  for (const ImportStep* step : importStepsInOrder())
    if (step->perRow) steps.push_back(step);
  for (auto& row : mc->get_array()) {
    Value* rr = member(row, "rules");
    // Rows without a rules object are neither checked nor filled in.
    if (!rr || !rr->is_object()) continue;
    // The starting class's rules are copied first, and each member of the row's own rules replaces
    // the member of the same name.
    Object overlay = primary && primary->is_object() ? primary->get_object() : Object{};
    for (const auto& kv : rr->get_object()) overlay[kv.key()] = kv.value();
    // The row as a character of its own: its class and its rules over the primary's, nothing else.
    Value alone = Object{{"classKey", member(row, "key") ? *member(row, "key") : Value("")},
                         {"level", member(row, "level") ? *member(row, "level") : Value(1)},
                         {"subclass", member(row, "subclass") ? *member(row, "subclass") : Value("")},
                         {"castingAbility", member(row, "castingAbility") ? *member(row, "castingAbility") : Value("int")},
                         {"rules", Value(std::move(overlay))}};
    // The row character is both input and result of its context, so any refusal from a per-row
    // step ends the whole import.
    ImportContext rowCtx{ctx.platform, alone, VERSION, alone, Value()};
    for (const ImportStep* step : steps) step->run(rowCtx);
    auto& own = rr->as_object();
    // During the checks a missing class-local key was seen with the starting class's value. The
    // key saved into the row's own rules only after every step passes is the default instead.
    for (auto& k : classLocalRuleKeys())
      if (!own.contains(k))
        if (const Value* d = member(ruleDefaultsOnce(), k)) own[k] = *d;
  }
}

// Combat configuration, toggles, conditional bonus rules and feat increases.
void checkCombat(ImportContext& ctx) {
  const Value* combat = member(ctx.result, "combat");
  // Refused when combat is missing or not an object. Later steps dereference combat and its
  // effects on the strength of these checks.
  if (!combat || !combat->is_object()) refuse("Invalid combat configuration.");
  const Value* effects = member(*combat, "effects");
  const Value* disabled = member(*combat, "disabled");
  // Effects must be an array of at most 200, and disabled must be an array.
  if (!effects || !effects->is_array() || effects->get_array().size() > 200 || !disabled || !disabled->is_array())
    refuse("Invalid combat configuration.");
  // Each of these eight toggles must be present and boolean.
  for (auto k : {"offhand", "attackAction", "targetMarked", "targetHexed", "targetGrappled", "sneakEligible", "firstHit",
                 "selfConcentration"})
    if (!isBool(member(*combat, k))) refuse("Invalid combat toggle.");
  for (const auto& e : effects->get_array()) {
    // Each effect needs text id and name, a boolean active, a known target and condition, and,
    // when present, dice text that conditionalDiceValid accepts.
    bool ok = e.is_object() && isText(member(e, "id")) && isText(member(e, "name")) && isBool(member(e, "active")) &&
              textIn(member(e, "target"), {"all", "melee", "ranged", "spell"}) &&
              textIn(member(e, "condition"), {"always", "attackAction", "marked", "grappled", "firstHit"}) &&
              absentOr(e, "dice", [](const Value* d) { return isText(d) && conditionalDiceValid(d->get_string()); });
    const Value* b = ok ? member(e, "bonuses") : nullptr;
    ok = ok && (!b || b->is_object());
    if (ok && b)
      for (const auto& kv : b->get_object()) ok = ok && isWholeIn(kv.value(), -100, 100);
    if (!ok) refuse("Invalid conditional effect.");
  }
  if (const Value* fb = member(*combat, "featBonuses")) {
    bool ok = fb->is_object();
    if (ok)
      for (const auto& feat : fb->get_object()) {
        ok = ok && feat.value().is_object();
        if (ok)
          for (const auto& kv : feat.value().get_object())
            ok = ok && isAbilityKey(kv.key()) && isWholeIn(kv.value(), 0, 2);
      }
    if (!ok) refuse("Invalid feat ability increase.");
  }
}

void checkCombatChoices(ImportContext& ctx) {
  // Dereferenced without a check because checkCombat, at 11.6, has already refused a missing
  // combat object.
  const Value& combat = *member(ctx.result, "combat");
  // At most three distinct skills.
  if (!distinctTexts(member(combat, "skilled"), 3, isSkill)) refuse("Invalid Skilled choices.");
  if (const Value* mi = member(combat, "initiate")) {
    const Value* list = member(*mi, "list");
    bool ok = mi->is_object() && textIn(list, {"cleric", "druid", "wizard"}) &&
              textIn(member(*mi, "ability"), {"int", "wis", "cha"});
    if (ok) {
      std::string_view l = list->get_string();
      // Up to two distinct cantrips, each a level 0 spell on the chosen list.
      ok = distinctTexts(member(*mi, "cantrips"), 2, [&](std::string_view id) { return isCantripOf(id, {l}); });
      const Value* spell = member(*mi, "spell");
      ok = ok && isText(spell);
      // An empty spell text means none is chosen. Otherwise it must be a level 1 spell on the same
      // list.
      if (ok && !spell->get_string().empty()) {
        const Value* s = spellById(datasets(), spell->get_string());
        ok = s && spellRecordLevel(*s) == 1 && onClassList(*s, l);
      }
    }
    if (!ok) refuse("Invalid Magic Initiate choices.");
  }
  if (const Value* buffs = member(combat, "buffs")) {
    if (!buffs->is_object()) refuse("Invalid spell-benefit toggle.");
    for (auto k : {"divineFavor", "magicWeapon", "shieldSpell", "longstrider", "hasteLethargy"})
      if (!absentOr(*buffs, k, isBool)) refuse("Invalid spell-benefit toggle.");
    // When present, the Magic Weapon bonus must be whole and from 1 to 3.
    if (!absentOr(*buffs, "magicWeaponBonus", [](const Value* v) { return wholeIn(v, 1, 3); }))
      refuse("Invalid spell benefit.");
  }
  if (!absentOr(combat, "enlargeMode", [](const Value* v) { return textIn(v, {"enlarge", "reduce"}); }))
    refuse("Invalid spell benefit.");
  // The effects array is known to exist here, and this adds text checks on the optional fields
  // that checkCombat did not cover.
  for (const auto& e : member(combat, "effects")->get_array())
    for (auto k : {"concentration", "feat", "item", "weapon", "notes"})
      if (!absentOr(e, k, isText)) refuse("Invalid conditional-effect text.");
  if (const Value* fs = member(combat, "featSaves")) {
    bool ok = fs->is_object();
    if (ok)
      for (const auto& kv : fs->get_object())
        ok = ok && kv.value().is_string() && (kv.value().get_string().empty() || isAbilityKey(kv.value().get_string()));
    if (!ok) refuse("Invalid feat save proficiency.");
  }
}

bool isSectionId(std::string_view id) {
  // An id is 1 to 120 characters of ASCII letters, digits, ':', '_' or '-'.
  if (id.empty() || id.size() > 120) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-')) return false;
  return true;
}

void checkLayout(ImportContext& ctx) {
  const Value& r = ctx.result;
  // The dashboard, tableRules and customSections are dereferenced without a check, so the result
  // must already hold them at this point.
  const Value& dash = *member(r, "dashboard");
  for (auto k : {"order", "collapsed", "pinned"})
    if (!distinctTexts(member(dash, k), 1000)) refuse("Invalid dashboard layout.");
  if (!isBool(member(dash, "tourDone")) || !wholeIn(member(dash, "tourStep"), 0, 4)) refuse("Invalid introduction state.");
  const Value& rules = *member(r, "tableRules");
  // Every default table ruling must be present with the same kind of value as its default:
  // boolean, text or number. Extra keys are not examined.
  for (const auto& kv : tableRuleDefaults()) {
    const Value* v = member(rules, kv.key());
    bool ok = v && ((kv.value().is_bool() && v->is_bool()) || (kv.value().is_string() && v->is_string()) ||
                    (kv.value().is_number() && v->is_number()));
    if (!ok) refuse("Invalid table ruling.");
  }
  if (!textIn(member(rules, "masteryMode"), {"flat", "vestige"}) || !wholeIn(member(rules, "masteryCount"), 0, 20))
    refuse("Invalid Binder mastery setting.");
  const Array& sections = member(r, "customSections")->get_array();
  if (sections.size() > 200) refuse("Too many custom sections.");
  std::set<std::string_view> ids;
  for (const auto& s : sections) {
    const Value* id = member(s, "id");
    // Section ids must be unique across all sections, and the type must be one of the seven
    // listed.
    bool ok = s.is_object() && isText(id) && isSectionId(id->get_string()) && ids.insert(id->get_string()).second &&
              textIn(member(s, "type"), {"resource", "feature", "bonus", "item", "checklist", "notes", "counter"});
    for (auto k : {"name", "description", "source", "target", "condition", "item"})
      ok = ok && absentOr(s, k, isText);
    ok = ok && absentOr(s, "active", isBool) &&
         absentOr(s, "home", [](const Value* v) { return textIn(v, {"play", "journal"}); }) &&
         absentOr(s, "recovery", [](const Value* v) { return textIn(v, {"manual", "short", "long"}); }) &&
         absentOr(s, "value", finiteNum) &&
         absentOr(s, "max", [](const Value* v) { return finiteNum(v) && asDouble(*v) >= 0 && asDouble(*v) <= 100000; }) &&
         absentOr(s, "bonus", [](const Value* v) { return finiteNum(v) && std::abs(asDouble(*v)) <= 100; });
    if (ok)
      if (const Value* items = member(s, "items")) {
        // At most 200 checklist lines, each with text and a boolean done.
        ok = items->is_array() && items->get_array().size() <= 200;
        for (size_t i = 0; ok && i < items->get_array().size(); ++i) {
          const Value& line = items->get_array()[i];
          ok = line.is_object() && isText(member(line, "text")) && isBool(member(line, "done"));
        }
      }
    if (!ok) refuse("Invalid custom section.");
    // Read without a check because the test above has already passed and proved type is known
    // text.
    std::string_view type = member(s, "type")->get_string();
    // Resource sections have a narrower maximum of 1 to 100 than the general 0 to 100000.
    if (type == "resource" && !wholeIn(member(s, "max"), 1, 100)) refuse("Invalid resource maximum.");
    if (type == "bonus" && !(isText(member(s, "target")) && isBonusTarget(member(s, "target")->get_string())))
      refuse("Unknown bonus target.");
  }
}

// The upgrade notes of older versions, each keeping the file as it was read.
void upgradeNotes(ImportContext& ctx) {
  double v = ctx.inputVersion;
  auto& o = ctx.result.as_object();
  bool hadMigration = member(ctx.input, "migration") != nullptr;
  // A file older than version 8 that does not already carry a migration record gets one, with its
  // notes and the original file.
  if (v < 8 && !hadMigration)
    o["migration"] = Object{{"from", v},
                            {"notes", Array{"Updated layout and explicit table rulings. Base scores and spent resources were "
                                            "preserved. Review the table rulings before play."}},
                            {"original", ctx.original}};
  // Version 8 files get their own note unless the result already holds migration.original.
  if (v == 8 && !at(ctx.result, "migration", "original"))
    o["migration"] = Object{{"from", 8},
                            {"notes", Array{"Moved live scores and training to At the table. Target-dependent damage is now "
                                            "listed separately; weapon grips retain the previous offhand setting."}},
                            {"original", ctx.original}};
  Value* attacks = member(ctx.result, "attacks");
  // Before version 9, each attack without otherWeapon gets it from the old offhand toggle. For
  // example, offhand on with twoHanded off gives true, and a two-handed attack gives false.
  if (v < 9 && attacks && attacks->is_array()) {
    bool offhand = on(at(ctx.result, "combat", "offhand"));
    for (auto& a : attacks->get_array())
      if (!a.as_object().contains("otherWeapon")) a.as_object()["otherWeapon"] = offhand && !on(member(a, "twoHanded"));
  }
  // For every version, a present otherWeapon must be boolean. The attacks array is dereferenced
  // without a check.
  for (const auto& a : member(ctx.result, "attacks")->get_array())
    if (!absentOr(a, "otherWeapon", isBool)) refuse("Invalid weapon grip.");
}

void checkBackgroundAndThrown(ImportContext& ctx) {
  if (const Value* bi = at(ctx.result, "rules", "backgroundIncreases")) {
    bool ok = bi->is_object();
    double sum = 0;
    if (ok)
      for (const auto& kv : bi->get_object()) {
        ok = ok && isAbilityKey(kv.key()) && isWholeIn(kv.value(), 0, 2);
        if (ok) sum += asDouble(kv.value());
      }
    // Each ability takes a whole 0 to 2 and the total is at most 3. So {str: 2, dex: 1} passes and
    // {str: 2, dex: 2} is refused.
    if (!ok || sum > 3) refuse("Invalid background increase split: use up to three points, maximum two per ability.");
  }
  for (const auto& a : member(ctx.result, "attacks")->get_array())
    if (!absentOr(a, "thrownAttack", isBool)) refuse("Invalid thrown attack mode.");
}

void checkCurrencyAndRecords(ImportContext& ctx) {
  auto& o = ctx.result.as_object();
  Value& coins = o["coins"];
  if (const Value* ep = member(coins, "ep")) {
    const Value* sp = member(coins, "sp");
    bool ok = finiteNum(ep) && asDouble(*ep) >= 0 && finiteNum(sp) && asDouble(*sp) >= 0;
    // The silver total is sp plus five per ep. For example, 3 EP with 10 SP gives 25 SP.
    double e = ok ? asDouble(*ep) : 0, s = ok ? asDouble(*sp) : 0, total = s + 5 * e;
    ok = ok && std::isfinite(total);
    // When both amounts are whole the total must also pass isSafeInteger. Fractional amounts only
    // need a finite total.
    if (ok && std::floor(e) == e && std::floor(s) == s) ok = isSafeInteger(total);
    if (!ok) refuse("Electrum cannot be converted safely. Keep this save and correct the coin values.");
    // The silver total replaces sp, ep is erased, and a note is added only when some electrum was
    // actually converted.
    coins.as_object()["sp"] = total;
    eraseStable(coins.as_object(), "ep");
    if (e != 0)
      ctx.note("Campaign currency: " + formatNumber(e) + " EP converted to " + formatNumber(5 * e) + " SP.");
  }
  const Value& r = ctx.result;
  if (const Value* log = member(r, "seasonLog")) {
    if (!log->is_array() || log->get_array().size() > 2000) refuse("Invalid season log.");
    std::set<std::string_view> ids;
    for (const auto& e : log->get_array()) {
      const Value* id = member(e, "id");
      // Season entries need unique text ids, a whole year, a season from the five listed, and text
      // date, title, text and petition. The log holds at most 2000 entries.
      bool ok = e.is_object() && isText(id) && ids.insert(id->get_string()).second && member(e, "year") &&
                isWhole(*member(e, "year")) &&
                textIn(member(e, "season"), {"Spring", "Summer", "Autumn", "Winter", "Unspecified"});
      for (auto k : {"date", "title", "text", "petition"}) ok = ok && isText(member(e, k));
      if (!ok) refuse("Invalid season entry.");
    }
  }
  if (const Value* t = member(r, "travel")) {
    bool ok = t->is_object();
    for (auto k : {"lightSource", "pace", "marchingOrder", "route"}) ok = ok && absentOr(*t, k, isText);
    for (auto k : {"bright", "dim"})
      ok = ok && absentOr(*t, k, [](const Value* v) { return finiteNum(v) && asDouble(*v) >= 0; });
    ok = ok && absentOr(*t, "lanternDoubled", isBool);
    if (!ok) refuse("Invalid travel record.");
  }
  if (!absentOr(r, "avatarRouting", isBool) || !absentOr(r, "avatarTitan", isBool)) refuse("Invalid avatar control.");
  if (!absentOr(r, "petitionHolder", isText)) refuse("Invalid Petition holder.");
  if (const Value* adv = member(r, "advancementLog")) {
    if (!adv->is_array() || adv->get_array().size() > 100) refuse("Invalid advancement history.");
    for (const auto& e : adv->get_array()) {
      // At most 100 level-up records, each with text ids, a class key and a target level from 1 to
      // 20.
      bool ok = e.is_object() && isText(member(e, "id")) && isText(member(e, "classId")) && isText(member(e, "classKey")) &&
                wholeIn(member(e, "to"), 1, 20);
      const Value* asi = ok ? member(e, "asi") : nullptr;
      ok = ok && asi && asi->is_object();
      double sum = 0;
      if (ok)
        for (const auto& kv : asi->get_object()) {
          ok = ok && isAbilityKey(kv.key()) && isWholeIn(kv.value(), 0, 2);
          if (ok) sum += asDouble(kv.value());
        }
      // Each ASI ability takes a whole 0 to 2 and the total is at most 2.
      if (!ok || sum > 2) refuse("Invalid level-up record.");
      // A present cap must be exactly 20 or 30.
      if (!absentOr(e, "cap", [](const Value* v) { return v->is_number() && (asDouble(*v) == 20 || asDouble(*v) == 30); }))
        refuse("Invalid level-up ability cap.");
      if (!absentOr(e, "skills", [](const Value* v) {
            // Up to three skills, and repeats are not refused here.
            if (!v->is_array() || v->get_array().size() > 3) return false;
            for (const auto& s : v->get_array())
              if (!s.is_string() || !isSkill(s.get_string())) return false;
            return true;
          }))
        refuse("Invalid level-up skill selection.");
    }
  }
  // Up to 3000 distinct ids, each a cantrip on the bard, sorcerer or wizard list.
  if (!distinctTexts(member(r, "lexiconCantrips"), 3000,
                     [](std::string_view id) { return isCantripOf(id, {"bard", "sorcerer", "wizard"}); }))
    refuse("Invalid Lexicon cantrips.");
}

void checkTrainingAndText(ImportContext& ctx) {
  // Training is read from the input as given, not from the result.
  if (const Value* t = member(ctx.input, "training")) {
    bool ok = t->is_object();
    for (auto k : {"simple", "martial", "light", "medium", "heavy", "shields"}) ok = ok && isBool(member(*t, k));
    // The weapons list must be present, with at most 500 distinct entries of up to 100 characters
    // each.
    ok = ok && distinctTexts(member(*t, "weapons"), 500, [](std::string_view w) { return w.size() <= 100; }) &&
         member(*t, "weapons");
    if (!ok) refuse("Invalid structured equipment training.");
  }
  if (!distinctTexts(at(ctx.result, "dashboard", "expanded"), 3000)) refuse("Invalid expanded dashboard cards.");
  // An empty text size is what some older saves hold: it is read as the normal size.
  const Value* size = member(ctx.input, "textSize");
  auto& o = ctx.result.as_object();
  // A missing text size is set to "normal" just like an empty one. Any other value must be
  // "normal" or "large".
  if (!size || (size->is_string() && size->get_string().empty())) {
    o["textSize"] = "normal";
  } else if (!textIn(size, {"normal", "large"})) {
    refuse("Text size must be Normal or Large.");
  }
}

void checkArtificerPlans(ImportContext& ctx) {
  const Value* plans = member(ctx.result, "artificerPlans");
  if (!plans) return;
  // At most 60 plans, each with a text name. The other fields are optional with fixed types.
  bool ok = plans->is_array() && plans->get_array().size() <= 60;
  for (size_t i = 0; ok && i < plans->get_array().size(); ++i) {
    const Value& p = plans->get_array()[i];
    ok = p.is_object() && isText(member(p, "name")) && absentOr(p, "made", isBool) && absentOr(p, "attune", isBool) &&
         absentOr(p, "holder", isText) && absentOr(p, "notes", isText);
  }
  if (!ok)
    refuse("Invalid artificer plan. Each entry in artificerPlans needs name (text); made and attune are true or false; "
           "holder and notes are text.");
}

}  // namespace

namespace {

// The checks of the record's own fields, in every build, ahead of the steps other areas add.
std::vector<ImportStep> coreImportSteps() {
  std::vector<ImportStep> steps;
  // Marked perRow, so checkRowRules also runs it on each class row's merged rules. It dereferences
  // rules without a check.
  steps.push_back({"rules choices", [](ImportContext& ctx) { checkRules(*member(ctx.result, "rules")); }, 5, true});
  steps.push_back({"manual class", [](ImportContext& ctx) {
                     const Value* key = member(ctx.input, "classKey");
                     // Files of versions 1 and 2 whose classKey is present and is not "binder" are
                     // marked as manual classes.
                     if ((ctx.inputVersion == 1 || ctx.inputVersion == 2) && key && str(key) != "binder")
                       objectAt(ctx.result, "rules")["manualClass"] = true;
                   }, 6});
  // Also marked perRow, so each class row's Gunslinger state is checked as well.
  steps.push_back({"Gunslinger state", [](ImportContext& ctx) { checkGunState(ctx.result); }, 7, true});
  steps.push_back({"minor spirits", [](ImportContext& ctx) {
                     for (auto k : {"spirits", "burned"})
                       if (!distinctTexts(member(ctx.result, k), 3000, isMinorSpiritId))
                         refuse("Invalid or duplicate minor spirits.");
                     const Value* forms = member(ctx.result, "spiritForms");
                     if (forms && forms->is_object())
                       for (const auto& kv : forms->get_object())
                         if (!isMinorSpiritId(kv.key()) || !textIn(&kv.value(), {"spirit", "weapon"}))
                           refuse("Invalid minor-spirit form.");
                   }, 9});
  steps.push_back({"class rows", checkClassRowList, 11});
  // The step is given 11.5 so it comes after the row list itself is checked and before combat at
  // 11.6.
  steps.push_back({"class row rules", checkRowRules, 11.5});
  steps.push_back({"combat", checkCombat, 11.6});
  steps.push_back({"combat choices", checkCombatChoices, 12});
  steps.push_back({"layout and sections", checkLayout, 13});
  steps.push_back({"upgrade notes", upgradeNotes, 14});
  steps.push_back({"background split", checkBackgroundAndThrown, 15});
  steps.push_back({"currency and records", checkCurrencyAndRecords, 16});
  steps.push_back({"training and text size", checkTrainingAndText, 18});
  steps.push_back({"artificer plans", checkArtificerPlans, 22});

  return steps;
}

const bool installed = [] {
  auto core = coreImportSteps();
  auto& steps = importSteps();
  // The core steps are inserted at the front of the shared list, ahead of any steps other files
  // registered earlier.
  steps.insert(steps.begin(), std::make_move_iterator(core.begin()), std::make_move_iterator(core.end()));
  return true;
}();

}  // namespace

}  // namespace hm
