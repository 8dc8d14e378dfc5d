/*
 * Builds the Class actions panel of one class row and carries its buttons to the class actions in
 * the rules. Each press reaches perform, which rebuilds the whole character and the routed row
 * through where, hands the event's form fields to runClassAction, opens any dialog the outcome
 * names and applies its change to the store as one undo step with its log line. Registration adds
 * three dispatch entries for these commands and two field rules that round and clamp the Beast
 * form's numbers as they are typed.
 */
#include "sheet/ui/class_actions.hpp"

#include <map>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/class_actions.hpp"
#include "sheet/rules/features/monk.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// Thrown whenever the row the event was routed to cannot be found in the whole character.
const char* kRowGone = "That class is no longer part of this character.";

// The whole character and the row an action acts for: the record outside the view, and the row
// the event was routed to (the starting row when it came from outside any class scope).
struct Where {
  Value whole;
  std::unique_ptr<Ctx> c;
  // Comes from c->find, so it is used only while c is alive.
  const ClassRow* row = nullptr;
};

Where where(App& app) {
  Where w;
  w.whole = app.store.inScope() && app.classView.outsideRecord ? app.classView.outsideRecord(app) : app.store.S;
  w.c = std::make_unique<Ctx>(w.whole, datasets());
  std::string id = app.scopeRow.empty() ? "primary" : app.scopeRow;
  w.row = w.c->find(id);
  // The row found must carry the requested id, or the request must be for "primary" and the found
  // row be the primary one; any other match is refused, so a removed row never lets the action run
  // on a different row.
  if (!w.row || (w.row->id != id && !(id == "primary" && w.row->primary))) throw Refusal(kRowGone);
  return w;
}

std::string unarmedDialog(const Ctx& c, const ClassRow& r) {
  UnarmedStrike u = unarmedStrike(c, r);
  return "<p>Attack " + sign(u.attack) + " · damage " + esc(u.damage) + " Bludgeoning.</p><p>Grapple or Shove: save DC " +
         std::to_string(u.saveDc) + " (" + abilityName(u.ability) +
         "); the target chooses a Strength or Dexterity save.</p>"
         "<p class=\"small\">Roll the attack and damage in the dice box.</p><div class=\"dialog-actions\">" +
         btn("Close", "close") + "</div>";
}

std::string fontDialog(const Ctx& c) {
  std::string levels;
  // One option per level that coreSlots reports for the character, so the list shows only slot
  // levels it has.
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

std::string layOnHandsDialog(const Where& w) {
  // With no Lay On Hands pool the dialog reads 0 of 0 and the input's max is 0.
  auto p = rowPool(*w.c, *w.row, "layonhands");
  int left = p ? usesLeft(w.whole, *p) : 0;
  return "<p>" + std::to_string(left) + " of " + std::to_string(p ? p->max : 0) +
         " points left. Healing yourself adds the points to your hit points; for another creature, tell the "
         "table how many it regains. Removing the Poisoned condition costs 5 points.</p><div class=\"form-grid\">"
         "<label class=\"field\"><span>Points</span><input type=\"number\" min=\"1\"" +
         attr("max", std::to_string(left)) +
         " value=\"1\" data-form=\"amount\"></label><label class=\"field\"><span>Target</span>"
         "<select data-form=\"target\"><option value=\"self\">Yourself</option><option value=\"other\">Another "
         "creature</option><option value=\"poison\">Remove Poisoned (5 points)</option></select></label></div>"
         "<div class=\"dialog-actions\">" +
         btn("Lay On Hands", "v5-pal-heal", "", "primary") + btn("Cancel", "close") + "</div>";
}

// The dialogs a class action asks for, by the name its command gives.
void openActionDialog(App& app, const Where& w, const std::string& name) {
  // A name not listed here opens nothing, and the outcome's change is still applied.
  if (name == "unarmed-strike") app.openDialog("Unarmed strike", unarmedDialog(*w.c, *w.row));
  else if (name == "font-of-magic") app.openDialog("Font of Magic · conversion", fontDialog(*w.c));
  else if (name == "lay-on-hands") app.openDialog("Lay On Hands", layOnHandsDialog(w));
}

// Runs a class action's command in the current class view and applies its outcome: the dialog it
// asks for, then its change as one undo step with its log line.
void perform(App& app, const Event& e, std::string_view pageAction, const std::string& id) {
  Where w = where(app);
  // The form reader returns an empty string for any field the event did not send.
  ActionInput in{w.whole, *w.c, *w.row, id, [&e](const char* k) {
                   auto it = e.form.find(k);
                   return it == e.form.end() ? std::string() : it->second;
                 }};
  ActionOutcome o = runClassAction(pageAction, in);
  // The dialog opens first; an outcome with no change stops here and leaves it open.
  if (!o.dialog.empty()) openActionDialog(app, w, o.dialog);
  if (!o.change) return;
  app.store.remember();
  o.change(app.store.S);
  // The dialog closes only when the outcome asks for it, and always before the commit.
  if (o.closeDialog) app.closeDialog();
  app.store.commit(o.note);
}

}  // namespace

std::string coreActionPanel(App& app, const Ctx& c, const ClassRow& r) {
  (void)app;
  std::vector<ActionButton> buttons = coreActions(c, r);
  std::vector<std::string> order;
  std::map<std::string, std::string> groups;
  for (auto& b : buttons) {
    // order keeps groups in the order their first button appears, since the map alone would sort
    // them by name.
    if (!groups.count(b.group)) order.push_back(b.group);
    // substr(1) drops the first character of attr's output, the separator that btn's attribute
    // argument leaves out; both branches build the same text.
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
    // Uses left are read from c.R, and the Use button is disabled once none remain.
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
    // A level 5 Druid reads 6 forms of challenge rating ½ with no Fly Speed; from level 8 it is 8
    // forms of rating 1 with flying allowed.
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
  // Shown only for an Oath of Devotion Paladin of level 15 or more; the button stays disabled
  // unless smiteProtection is active on the row.
  if (c.sub(r, "paladin", "Oath of Devotion", 15))
    body += "<div class=\"action-group\"><strong>Short-lived benefits</strong><div class=\"card-actions\">" +
            btn("Clear Smite of Protection", "v6-clear-smite", c.ruleActive(r, "smiteProtection") ? "" : "disabled", "small") +
            "</div></div>";
  // A row without any class action draws no panel at all.
  if (body.empty()) return "";
  return panel("Class actions", body);
}


// Special actions carry their own id, which the rule side uses to pick which one runs.
void coreSpecial(App& app, const Event& e) { perform(app, e, kCoreSpecial, e.get("id")); }

void registerClassActions(App& app) {
  app.dispatch.add({"class-actions", Slot::ClassActions,
                    [](const Event& e, App&) {
                      if (e.action == "core-special") {
                        std::string id = e.get("id");
                        // The recovery ids are declined here so that a different handler can take
                        // them.
                        return id != "recovery" && id != "naturalrecovery";
                      }
                      // Ending the row's effects belongs to the vitality panel's family.
                      return e.action == "core-convert-apply";
                    },
                    [](App& a, const Event& e) {
                      if (e.action == "core-special") coreSpecial(a, e);
                      else perform(a, e, e.action, "");
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"paladin", Slot::Adjustments, [](const Event& e, App&) { return e.action.starts_with("v5-pal-"); },
                    [](App& a, const Event& e) {
                      // Every v5-pal- action is claimed, but only page commands are performed; the
                      // rest are claimed and do nothing.
                      if (isPageCommand(e.action)) perform(a, e, e.action, "");
                    },
                    "Could not complete that action.", true});
  app.dispatch.add({"clear-smite", Slot::Tokens, [](const Event& e, App&) { return e.action == "v6-clear-smite"; },
                    [](App& a, const Event& e) { perform(a, e, e.action, ""); }, "Could not complete that action.", true});
  // The Beast form's numbers stay within what the sheet can show.
  auto limit = [](double lo, double hi) {
    // Rounds first, then clamps, and asks for a write-back only when the stored number changed: an
    // AC of 31.4 becomes 30 and is written back, while 12 stays as it is.
    return [=](App&, std::string_view, Value v, bool& writeBack) -> Value {
      double n = num(v);
      double out = clampNumber(jsRound(n), lo, hi);
      if (out != n) writeBack = true;
      return out;
    };
  };
  // The Beast's AC and its three ability scores share the 1 to 30 range that the inputs also show.
  app.fieldRules.push_back({[](std::string_view p) {
                              return p == "rules.wild.ac" || p == "rules.wild.str" || p == "rules.wild.dex" || p == "rules.wild.con";
                            },
                            limit(1, 30)});
  app.fieldRules.push_back({[](std::string_view p) { return p == "rules.wild.speed"; }, limit(0, 1000)});
}

}  // namespace hm
