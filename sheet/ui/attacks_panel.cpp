// The Attacks panel of the Character page: one card per attack with its to-hit, damage and range,
// the riders it includes, and in its details the damage controls, the damage that replaces a hit
// and the grip switches. The to-hit and damage open the lines that make them, as every other
// number on the sheet does.
#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/ui/gunslinger.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/riders.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

// Declared here so that registerAttacksPanel registers the attack editor whenever the panel is
// registered.
void registerAttackEditor(App& app);

namespace {

// Returns empty when there is no mastery, so callers can append it unconditionally. The reminder
// text comes from the MASTERY_TEXT dataset, and a fallback line is used when the dataset has none.
// Vex gets one extra sentence.
std::string masteryNote(const Ctx& c, const std::string& mastery) {
  if (mastery.empty()) return "";
  std::string reminder = text(member(c.D.MASTERY_TEXT, mastery));
  if (reminder.empty()) reminder = "See the weapon reference.";
  std::string out = "<p class=\"small\"><strong>" + esc(mastery) + " mastery:</strong> " + esc(reminder);
  if (mastery == "Vex")
    out += " After a qualifying hit, confirm advantage on your next attack against that creature. This does not "
           "automatically enable Sneak Attack.";
  return out + "</p>";
}

// Every control built here carries data-damage-field=<path>. riderChange treats that path as the
// record location to write, so the path must name a field riderControlValue knows.
std::string damageBox(std::string_view label, std::string_view path, bool on) {
  return "<label class=\"check\"><input type=\"checkbox\"" + attr("data-damage-field", path) + (on ? " checked" : "") +
         "><span>" + esc(label) + "</span></label>";
}

// Options are marked selected by exact match with s.value. data-number tells the page to report
// the value as a number.
std::string damageSelect(const SelectControl& s) {
  std::string out = "<label class=\"field\"><span>" + esc(s.label) + "</span><select" +
                    attr("data-damage-field", s.path) + (s.number ? " data-number" : "") + ">";
  bool found = false;
  for (auto& [value, label] : s.options) {
    bool sel = value == s.value;
    found = found || sel;
    out += "<option" + attr("value", value) + (sel ? " selected" : "") + ">" + esc(label) + "</option>";
  }
  // A stored level with no slot stays visible, so the select never claims a choice that is not stored.
  if (!found && !s.value.empty())
    out += "<option" + attr("value", s.value) + " selected>" + esc("Level " + s.value + " · no slot configured") +
           "</option>";
  return out + "</select></label>";
}

// The typed split: the weapon part, then each active extra with its own damage type.
std::string typedSplit(const AttackData& d) {
  // A blank weapon type reads "weapon damage", and an extra with no type inherits the weapon's.
  // Example: 1d8+3 slashing plus an extra "X" of 1d6 necrotic gives "Weapon: 1d8+3 slashing<br>X:
  // 1d6 necrotic"; each line is escaped, the break is not.
  std::string out = "Weapon: " + esc(d.weaponDamage + " " + (d.type.empty() ? "weapon damage" : d.type));
  for (auto& x : d.extras) out += "<br>" + esc(x.name + ": " + x.dice + " " + (x.damageType.empty() ? d.type : x.damageType));
  return out;
}

// Empty when no source imposes disadvantage; otherwise one warning lists each source with its
// reason on its own line.
std::string disadvantageNote(const AttackData& d) {
  if (d.disadvantage.empty()) return "";
  std::string out = "<p class=\"small warn\">Roll with disadvantage";
  for (auto& s : d.disadvantage) out += "<br>" + esc(s.source + ": " + s.reason);
  return out + "</p>";
}

// Nothing is shown without crit text. Sources are joined with " · ", each with its note in
// parentheses, so text T with sources A and B (note n) reads "T · A · B (n)".
std::string critLine(const AttackData& d) {
  if (d.crit.text.empty()) return "";
  std::string sources;
  for (auto& s : d.crit.sources)
    sources += (sources.empty() ? "" : " · ") + s.name + (s.note.empty() ? "" : " (" + s.note + ")");
  return "<p class=\"small\">" + esc(d.crit.text + (sources.empty() ? "" : " · " + sources)) + "</p>";
}

// The riders a card's damage includes now: offered switches that count, and riders without a switch.
std::vector<std::string> includedRiders(const AttackData& d) {
  std::vector<std::string> out;
  for (auto& o : d.offers)
    if (o.reason.empty()) out.push_back(o.name);
  for (auto& x : d.extras)
    if (x.rowId.starts_with("rider:") && std::find(out.begin(), out.end(), x.name) == out.end()) out.push_back(x.name);
  return out;
}

// Built once per panel render and passed by reference to every card. It holds references, so it
// must not outlive the context and settings in renderAttacksPanel.
struct CardContext {
  const Ctx& c;
  const DamageSettings& settings;
};

std::string damageControls(const CardContext& k, const AttackData& d) {
  const DamageSettings& s = k.settings;
  // No controls at all appear when there are no offers, custom switches, situations or selects.
  if (d.offers.empty() && s.custom.empty() && s.situations.empty() && s.selects.empty()) return "";
  std::string out = "<div class=\"damage-controls\">";
  for (auto& sw : s.custom) out += damageBox(sw.label, sw.path, sw.on);
  for (auto& sw : s.situations) out += damageBox(sw.label, sw.path, sw.on);
  for (auto& o : d.offers) {
    // An empty reason means the rider counts now; otherwise the reason explains why it does not.
    std::string status = o.reason.empty() ? "Included when this attack hits." : o.reason;
    out += "<div class=\"rider\">";
    // Rage is entered and ended by its class action, which spends the use; the card only reports it.
    if (o.classState) out += "<p><strong>" + esc(o.name) + "</strong></p>";
    else out += damageBox(o.name, o.control, o.on);
    out += "<p class=\"small\">" + esc(status) + (o.note.empty() ? "" : " " + esc(o.note)) + "</p></div>";
  }
  out += "<p class=\"small\">Damage preview only. Confirm the trigger yourself; record HP, spell-slot and Risk costs using "
         "the existing trackers. Switch off a rider after resolving it.</p>";
  // The first-hit box is shown only when the settings ask for it, and its state is read straight
  // from the record.
  if (s.firstHit)
    out += damageBox("First qualifying hit · once-per-turn damage is available", "combat.firstHit",
                     truthy(k.c.get("combat.firstHit")));
  for (auto& sel : s.selects) {
    out += damageSelect(sel);
    // The smite-target switch belongs right after the smite slot.
    if (sel.path == "combat.riderChoices.smiteLevel")
      for (auto& sw : s.afterSelects) out += damageBox(sw.label, sw.path, sw.on);
  }
  out += damageBox("This hit is part of my Attack action", "combat.attackAction", truthy(k.c.get("combat.attackAction")));
  return out + "</div>";
}

// One box per replacing damage entry, stored at combat.riders.<key>. When a box is on, a non-empty
// reason is shown in place of the expression and explanation. The holy nimbus note from the
// settings is appended even when there are no entries.
std::string replacing(const CardContext& k, const Value& a, const AttackData& d) {
  std::string out;
  for (auto& r : replacingDamage(k.c, a, d)) {
    out += "<div class=\"rider\">" + damageBox(r.label, "combat.riders." + r.key, r.on);
    if (r.on && !r.reason.empty()) out += "<p class=\"small\">" + esc(r.reason) + "</p>";
    else if (r.on && !r.expression.empty())
      out += "<p class=\"small\"><strong>" + esc(r.expression) + "</strong> · " + esc(r.explanation) + "</p>";
    out += "</div>";
  }
  if (!k.settings.holyNimbus.empty()) out += "<p class=\"small\">" + esc(k.settings.holyNimbus) + "</p>";
  return out;
}

// Weapon keys that get the Thrown attack mode switch; the match is exact and case-sensitive.
bool thrownKey(std::string_view key) {
  for (auto k : {"dagger", "handaxe", "javelin", "lighthammer", "spear", "trident", "dart"})
    if (key == k) return true;
  return false;
}

// index is the attack's position in the record's attacks array; without it the card has no Edit
// button and no grip switches. s.full must be non-null, which renderAttacksPanel ensures by
// skipping empty summaries.
std::string card(App& app, const CardContext& k, const AttackSummary& s, std::optional<size_t> index) {
  const Ctx& c = k.c;
  const AttackData& d = *s.full;
  const Value& a = d.record;
  // Both stat buttons carry v8-attack and the attack id; the dispatcher added in
  // registerAttacksPanel answers with explainAttack.
  auto button = [&](std::string_view shown, std::string_view what) {
    return "<button type=\"button\" class=\"stat-value\"" + attr("data-action", "v8-attack") + attr("data-id", s.id) +
           attr("title", "Show what makes up the " + std::string(what) + " of " + s.name) + ">" + esc(shown) + "</button>";
  };
  std::string out = "<article class=\"attack-card\"><header><strong>" + esc(s.name) + "</strong>";
  if (!d.proficient) out += " <span class=\"small\">Not proficient</span>";
  if (index) out += " " + btn("Edit", "edit-attack", attr("data-i", std::to_string(*index)), "small ghost");
  out += "</header><dl class=\"attack-stats\"><dt>To hit</dt><dd>" + button(sign(d.atk), "to-hit");
  // The full expression is shown only when it is more than 1d20 followed by the signed bonus, so
  // any extra dice stay visible.
  if (d.attackExpr != "1d20" + sign(d.atk)) out += " <span class=\"small\">" + esc(d.attackExpr) + "</span>";
  out += "</dd><dt>Damage</dt><dd>";
  // When the damage cannot be worked out, the problem text takes the button's place.
  if (d.problem.empty()) out += button(d.damageExpr, "damage") + " " + esc(d.type);
  else out += "<em>" + esc(d.problem) + "</em>";
  std::string range = text(member(a, "range"));
  // A blank range is shown as "5 ft".
  out += "</dd><dt>Range</dt><dd>" + esc(range.empty() ? "5 ft" : range) + "</dd></dl>";
  out += btn("?", "v8-attack", attr("data-id", s.id) + attr("title", "Breakdown of " + s.name), "small ghost");

  if (d.problem.empty()) {
    auto included = includedRiders(d);
    if (!included.empty()) {
      std::string joined;
      for (auto& n : included) joined += (joined.empty() ? "" : " · ") + n;
      out += "<p class=\"small\">Includes " + esc(joined) + "</p>";
    }
  }
  out += critLine(d);
  if (d.problem.empty() && !d.extras.empty()) out += "<p class=\"small\">" + typedSplit(d) + "</p>";
  out += disadvantageNote(d);

  // Counts as a gun when the weapon key is in the GSWEAPONS set, or when the attack is ranged and
  // the character has gunslinger levels. Gun controls also need gsOn.
  bool gun = c.D.GSWEAPONS.contains(std::string(str(member(a, "weaponKey")))) ||
             (truthy(member(a, "ranged")) && c.levelIn("gunslinger") > 0);
  // Example: two offers and one optional rider give "Rules, grip · 3 situational riders".
  size_t situational = d.offers.size() + d.optional.size();
  std::string summary = std::string("Rules, grip") + (gun ? " & ammunition" : "") +
                        (situational ? " · " + std::to_string(situational) + " situational riders" : "");
  std::string details;
  for (auto& l : d.contributors)
    if (l.target == "damageReroll" && l.active) details += "<p class=\"small\">" + esc(l.name + ": " + l.textValue) + "</p>";
  // The warning appears only for melee heavy weapons, and only while the Strength score is under
  // 13.
  if (truthy(member(a, "heavy")) && !truthy(member(a, "ranged")) && c.score("str") < 13)
    details += "<p class=\"small warn\">Heavy: disadvantage while Strength is below 13.</p>";
  details += masteryNote(c, d.mastery);
  if (gun && gsOn(c)) details += gunControls(app, c, a);
  // Damage controls, replacing damage and the critical line all need computable damage; the
  // critical line is skipped when its expression comes back empty.
  if (d.problem.empty()) {
    details += damageControls(k, d);
    details += replacing(k, a, d);
    std::string crit = criticalDamageExpression(d, 2);
    if (!crit.empty()) details += "<p class=\"small\">Critical hit damage: " + esc(crit) + "</p>";
  }
  for (auto& r : d.optional)
    details += "<p class=\"small\">" + esc(r.name + ": " + (r.textValue.empty() ? sign(r.value) : r.textValue) +
                                          (r.reason.empty() ? "" : " · " + r.reason)) + "</p>";
  // Grip switches write to attacks.<index>.<field>. The two-hands switch needs a versatile entry,
  // the other-hand switch is hidden once the weapon is two-handed, and thrown mode needs a listed
  // key.
  if (index) {
    std::string base = "attacks." + std::to_string(*index) + ".";
    bool two = truthy(member(a, "twoHanded"));
    if (!text(member(a, "versatile")).empty()) details += check(app.store, "Wield in two hands", base + "twoHanded");
    if (!two) details += check(app.store, "Another weapon is held in my other hand", base + "otherWeapon");
    if (thrownKey(str(member(a, "weaponKey")))) details += check(app.store, "Thrown attack mode", base + "thrownAttack");
  }
  if (std::string notes = text(member(a, "notes")); !notes.empty()) details += "<p class=\"small\">" + esc(notes) + "</p>";
  // The note depends on the record's tableRules.savageSneak setting.
  if (c.featSelected("Savage Attacker"))
    details += std::string("<p class=\"small\">Savage Attacker: once per turn, roll ") +
               (truthy(c.get("tableRules.savageSneak")) ? "weapon and eligible Sneak Attack" : "weapon") +
               " damage dice twice and use either set.</p>";
  out += "<details><summary>" + esc(summary) + "</summary>" + details + "</details></article>";
  return out;
}

// The panel reads the render's snapshot: each card draws from the attack data worked out there.
std::string renderAttacksPanel(App& app) {
  // Every card draws from the snapshot's precomputed attack data; only the damage settings are
  // worked out here.
  const Snapshot& snap = app.snapshot();
  std::string actions = btn("+ Weapon", "weapon-new", "", "small") + btn("+ Custom attack", "add-attack", "", "small");
  if (snap.attacks.empty())
    return panel("Attacks", "<p class=\"small\">No attacks yet. Add a weapon from the list or a custom attack.</p>",
                 actions);
  const Ctx& c = app.ctx();
  // once becomes true if any offer on any attack has it set; damageSettings receives that single
  // flag for the whole panel.
  bool once = false;
  for (auto& s : snap.attacks)
    for (auto& o : s.full->offers) once = once || o.once;
  DamageSettings settings = damageSettings(c, once);
  CardContext k{c, settings};
  // The record's own attacks come first in the snapshot, in list order; their cards can be edited.
  std::vector<size_t> stored;
  // Only object entries are counted, but their raw indices are kept. Example: attacks [obj, 7,
  // obj] gives stored [0, 2], so snapshot attack 1 edits attacks.2. Snapshot attacks past
  // stored.size() get no index.
  if (const Value* list = app.store.get("attacks"); list && list->is_array())
    for (size_t i = 0; i < list->get_array().size(); ++i)
      if (list->get_array()[i].is_object()) stored.push_back(i);
  std::string cards;
  for (size_t n = 0; n < snap.attacks.size(); ++n) {
    const AttackSummary& s = snap.attacks[n];
    // An attack with no full data is skipped, but n still advances, so the stored indices stay
    // aligned.
    if (!s.full) continue;
    cards += card(app, k, s, n < stored.size() ? std::optional<size_t>(stored[n]) : std::nullopt);
  }
  std::string count = "<p class=\"kicker\">" + std::to_string(snap.attacksPerAction) + " per Attack action</p>";
  return panel("Attacks", count + "<div class=\"attack-cards\">" + cards + "</div>", actions);
}

// Works the attack out again with a fresh registry instead of reading the snapshot. It finds the
// attack by id among allAttacks and opens a dialog for the first match; an unknown id opens
// nothing.
void explainAttack(App& app, const std::string& id) {
  const Ctx& c = app.ctx();
  Registry reg(c, false);
  for (auto& a : allAttacks(c)) {
    if (str(member(a, "id")) != id) continue;
    AttackData d = attackData(c, reg, a);
    std::string body;
    if (!d.problem.empty()) body += "<p class=\"small warn\">" + esc(d.problem) + "</p>";
    else body += "<p>" + esc(d.attackExpr + " · " + d.damageExpr + " damage") + "</p>";
    // The typed split matters only when riders add damage of other types.
    if (d.problem.empty() && !d.extras.empty()) body += "<p class=\"small\">" + typedSplit(d) + "</p>";
    body += disadvantageNote(d);
    body += contributionTable(d.contributors);
    // When the damage has a problem, the damage side of the total reads "—".
    body += "<p class=\"total\"><strong>Attack / damage</strong> <span class=\"num\">" +
            esc(sign(d.atk) + " / " + (d.problem.empty() ? d.damageExpr : "—")) + "</span></p>";
    if (!d.crit.text.empty()) body += "<p class=\"small\">" + esc(d.crit.text) + "</p>";
    body += masteryNote(c, d.mastery);
    for (auto& r : d.optional)
      body += "<p class=\"small\">" + esc(r.name + ": " + (r.textValue.empty() ? sign(r.value) : r.textValue)) + "</p>";
    body += "<div class=\"dialog-actions\">" + btn("Close", "close", "", "primary") + "</div>";
    app.openDialog(d.name + " · " + sign(d.atk) + " to hit", body);
    return;
  }
}

// A rider control changed: the value is worked out and checked on a copy of the rider state, then
// stored as one undoable step.
bool riderChange(App& app, const Event& e) {
  // Returns false only for events without damage-field, leaving them to other listeners. Every
  // damage-field event is claimed, even when nothing is stored.
  if (!e.has("damage-field")) return false;
  std::string path = e.get("damage-field");
  try {
    auto v = riderControlValue(app.store.S, path, e.checked, e.value);
    // An empty result means there is nothing to store, and no undo step is taken. A Refusal thrown
    // here or later is shown as a notice instead.
    if (!v) return true;
    app.store.remember();
    // The rider maps of an older record may be missing; they are made on the way.
    if (path.starts_with("combat.") && path.find('.', 7) != std::string::npos && !path.starts_with("combat.effects.")) {
      Value& combat = app.store.S.as_object()["combat"];
      if (!combat.is_object()) combat = Object{};
      objectAt(combat, path.substr(7, path.find('.', 7) - 7));
    }
    app.store.set(path, *v);
    app.store.commit("Damage preview updated.");
  } catch (const Refusal& r) {
    app.store.notify(r.message);
  }
  return true;
}

}  // namespace

// The exported name for drawing the panel outside the page's registered list.
std::string attacksPanel(App& app) { return renderAttacksPanel(app); }

void registerAttacksPanel(App& app) {
  // Registers the renderer, a layout action that answers v8-attack, and listeners for damage
  // fields, then the attack editor.
  app.characterPanels.push_back(renderAttacksPanel);
  app.dispatch.add({"attack-breakdown", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-attack"; },
                    [](App& a, const Event& e) { explainAttack(a, e.get("id")); }, "Could not complete that action."});
  // Boxes and selects report input and change; the change is the committed choice.
  app.inputListeners.push_back([](App&, const Event& e) { return e.has("damage-field"); });
  app.changeListeners.push_back(riderChange);
  registerAttackEditor(app);
}

}  // namespace hm
