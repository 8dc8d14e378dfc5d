// The Attacks panel of the Character page: each attack's to-hit and damage open the lines that
// make them, the way every other number on the sheet does.
#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

std::string attackButton(const AttackData& d, std::string_view shown, std::string_view what) {
  return "<button type=\"button\" class=\"stat-value\"" + attr("data-action", "v8-attack") + attr("data-id", d.id) +
         attr("title", "Show what makes up the " + std::string(what) + " of " + d.name) + ">" + esc(shown) + "</button>";
}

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

std::string renderAttacksPanel(App& app) {
  Ctx c(app.store.S, datasets());
  Registry reg(c, false);
  std::vector<Value> attacks = allAttacks(c);
  if (attacks.empty()) return "";
  std::string rows;
  for (auto& a : attacks) {
    AttackData d = attackData(c, reg, a);
    rows += "<tr><td>" + esc(d.name) + (d.proficient ? "" : " <span class=\"small\">Not proficient</span>") + "</td>";
    rows += "<td class=\"num\">" + attackButton(d, sign(d.atk), "to-hit") + "</td><td>";
    if (d.problem.empty()) rows += attackButton(d, d.damageExpr, "damage") + " " + esc(d.type);
    else rows += "<em>" + esc(d.problem) + "</em>";
    rows += "</td><td class=\"small\">" + esc(d.crit.text) + "</td></tr>";
  }
  return panel("Attacks", "<table class=\"attacks\"><thead><tr><th>Weapon</th><th>To hit</th><th>Damage</th><th></th>"
                          "</tr></thead><tbody>" +
                              rows + "</tbody></table>");
}

void explainAttack(App& app, const std::string& id) {
  Ctx c(app.store.S, datasets());
  Registry reg(c, false);
  for (auto& a : allAttacks(c)) {
    if (str(member(a, "id")) != id) continue;
    AttackData d = attackData(c, reg, a);
    std::string body;
    if (!d.problem.empty()) body += "<p class=\"small warn\">" + esc(d.problem) + "</p>";
    else body += "<p>" + esc(d.attackExpr + " · " + d.damageExpr + " damage") + "</p>";
    // The typed split matters only when riders add damage of other types.
    if (d.problem.empty() && !d.extras.empty()) {
      body += "<p class=\"small\">Weapon: " + esc(d.weaponDamage + " " + (d.type.empty() ? "weapon damage" : d.type));
      for (auto& x : d.extras)
        body += "<br>" + esc(x.name + ": " + x.dice + " " + (x.damageType.empty() ? d.type : x.damageType));
      body += "</p>";
    }
    if (!d.disadvantage.empty()) {
      body += "<p class=\"small warn\">Roll with disadvantage";
      for (auto& s : d.disadvantage) body += "<br>" + esc(s.source + ": " + s.reason);
      body += "</p>";
    }
    body += contributionTable(d.contributors);
    body += "<p class=\"total\"><strong>Attack / damage</strong> <span class=\"num\">" +
            esc(sign(d.atk) + " / " + (d.problem.empty() ? d.damageExpr : "—")) + "</span></p>";
    if (!d.crit.text.empty()) body += "<p class=\"small\">" + esc(d.crit.text) + "</p>";
    body += masteryNote(c, d.mastery);
    body += "<div class=\"dialog-actions\">" + btn("Close", "close", "", "primary") + "</div>";
    app.openDialog(d.name + " · " + sign(d.atk) + " to hit", body);
    return;
  }
}

}  // namespace

void registerAttacksPanel(App& app) {
  app.characterPanels.push_back(renderAttacksPanel);
  app.dispatch.add({"attack-breakdown", Slot::Layout, [](const Event& e, App&) { return e.action == "v8-attack"; },
                    [](App& a, const Event& e) { explainAttack(a, e.get("id")); }, "Could not complete that action."});
}

}  // namespace hm
