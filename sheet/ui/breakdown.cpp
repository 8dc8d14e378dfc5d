/*
 * Builds the breakdown dialogs. One shows a stat's contributing lines from the render snapshot,
 * with its total and a few notes that depend on the key. The other audits every registry row that
 * belongs to the character and gives each row's status. contributionTable is the shared table
 * renderer; explainAttack also uses it for attacks. statButton makes the v8-stat buttons that lead
 * to explainStat, and signedStat and statText decide whether a number is shown with a sign. Both
 * dialogs end by passing a title and an HTML body to app.openDialog.
 */
#include "sheet/ui/breakdown.hpp"

#include <cmath>

#include "sheet/app/app.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

// rfind(prefix, 0) == 0 is a prefix test, so every save: and skill: key is signed, along with
// three exact keys; all other keys, such as ability scores and ac, are shown plain.
bool signedStat(std::string_view key) {
  return key.rfind("save:", 0) == 0 || key.rfind("skill:", 0) == 0 || key == "initiative" || key == "spellAttack" ||
         key == "proficiency";
}

std::string statText(std::string_view key, double value) {
  return signedStat(key) ? sign(value) : formatNumber(value);
}

std::string statButton(std::string_view key, std::string_view shown, std::string_view cls) {
  return "<button type=\"button\"" + attr("class", cls) + attr("data-action", "v8-stat") + attr("data-key", key) +
         attr("title", "Show what makes up " + statLabel(std::string(key))) + ">" + esc(shown) + "</button>";
}

// Each line becomes one row. Its class ("on" or "off") and its filled or hollow marker follow
// l.active. The small location text joins source and target with " · ", leaving out whichever is
// empty. The value column prefers textValue and otherwise shows the signed number.
std::string contributionTable(const std::vector<Line>& lines) {
  std::string out = "<table class=\"breakdown\"><tbody>";
  for (auto& l : lines) {
    std::string where;
    if (!l.source.empty()) where = l.source;
    if (!l.target.empty()) where += (where.empty() ? "" : " · ") + l.target;
    out += "<tr class=\"" + std::string(l.active ? "on" : "off") + "\"><td class=\"mark\" aria-label=\"" +
           (l.active ? "counts" : "does not count") + "\">" + (l.active ? "●" : "○") + "</td><td><strong>" +
           esc(l.name) + "</strong>" + (where.empty() ? "" : "<span class=\"small\"> " + esc(where) + "</span>") +
           (l.reason.empty() ? "" : "<br><em>" + esc(l.reason) + "</em>") + "</td><td class=\"num\">" +
           esc(l.textValue.empty() ? sign(l.value) : l.textValue) + "</td></tr>";
  }
  return out + "</tbody></table>";
}

// A key the snapshot does not know opens nothing.
void explainStat(App& app, const std::string& key) {
  const Snapshot& s = app.snapshot();
  const Stat* st = s.find(key);
  if (!st) return;
  std::string label = statLabel(key);
  std::string value = statText(key, st->value);
  std::string body = contributionTable(st->lines);
  body += "<p class=\"total\"><strong>Total " + esc(label) + "</strong> <span class=\"num\">" + esc(value) + "</span></p>";
  // The modifier is worked out from the total here. A score of 15 gives floor(2.5) = 2, and a
  // score of 8 gives floor(-1) = -1.
  if (key.rfind("ability:", 0) == 0)
    body += "<p class=\"small\">Modifier " + sign(std::floor((st->value - 10) / 2)) +
            ". Enter base scores and separate background/feat increases in Character.</p>";
  if (key.rfind("skill:", 0) == 0) {
    const Ctx& c = app.ctx();
    // The Stealth note only appears when the worn armour has a definition that sets
    // stealthDisadvantage; the shield warning is added for every skill key.
    if (key == "skill:Stealth" && c.worn().armourDef && c.worn().armourDef->stealthDisadvantage)
      body += "<p class=\"small\">" + esc(text(member(*c.worn().armourItem, "name"))) +
              ": Disadvantage on Dexterity (Stealth) checks.</p>";
    if (std::string w = c.shieldWarning(); !w.empty()) body += "<p class=\"small\">" + esc(w) + "</p>";
  }
  // The snapshot's warnings are shown only in the AC dialog.
  if (key == "ac")
    for (auto& w : s.warnings) body += "<p class=\"small warn\">" + esc(w) + "</p>";
  body += "<div class=\"dialog-actions\">" + btn("Character", "tab", "data-tab=\"character\"") +
          btn("Equipment", "tab", "data-tab=\"gear\"") + btn("Close", "close", "", "primary") + "</div>";
  app.openDialog(label + " · " + value, body);
}

// Lists each registry row that belongsToCharacter accepts. The row's targets and values are joined
// into one line, and the row counts only when no requirement, inactive reason or missing source
// applies. The first argument given to Registry here differs from the one used in explainAttack
// and Reasons.
void sourceAudit(App& app) {
  const Ctx& c = app.ctx();
  Registry reg(c, true);
  std::vector<Line> lines;
  for (auto& row : reg.rows()) {
    if (!reg.belongsToCharacter(row)) continue;
    Line l;
    l.name = row.source.name;
    l.source = row.source.type;
    std::string targets, values;
    std::string inactive;
    for (auto& e : row.applies) {
      targets += (targets.empty() ? "" : ", ") + (isBonusTarget(e.target) ? bonusLabel(e.target) : e.target);
      // Value precedence: dice, then the override ability's name, then the signed number for the
      // bonus and score pipelines. After that comes the effect's text, and last the row's
      // automation label.
      std::string v = !e.dice.empty()                                   ? e.dice
                      : !e.abilityOverride.empty()                      ? std::string(abilityName(e.abilityOverride))
                      : e.pipeline == "bonus" || e.pipeline == "score" ? sign(e.value)
                                                                        : "";
      // A reference row's text is the feature's whole rules text: the audit names its status instead.
      if (v.empty() && e.target != "reference") v = e.text;
      if (v.empty()) v = row.automation;
      values += (values.empty() ? "" : " · ") + v;
      // Only the first effect's non-empty inactive reason is kept for the row.
      if (inactive.empty()) inactive = e.inactiveReason;
    }
    l.target = targets;
    // The reason that decides whether the row is active is, in order: the registry's requirement,
    // then an effect's inactive reason, then a missing source. A row with no such reason counts as
    // active. It may still be labelled "Resolve at the table" when its automation is not
    // "automatic".
    std::string reason = reg.effectRequires(row);
    if (reason.empty()) reason = inactive;
    if (reason.empty() && row.sourceNeeded) reason = "Source needed";
    l.active = reason.empty();
    if (reason.empty() && row.automation != "automatic") reason = "Resolve at the table";
    l.reason = reason;
    // Long value text is cut at byte 157, then 3 more bytes are added as the ellipsis. The loop
    // steps back over UTF-8 continuation bytes (10xxxxxx) so that a multi-byte character is never
    // split in half.
    if (values.size() > 160) {
      size_t cut = 157;
      while (cut > 0 && (static_cast<unsigned char>(values[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
      values = values.substr(0, cut) + "…";
    }
    l.textValue = values.empty() ? "—" : values;
    lines.push_back(std::move(l));
  }
  std::string body = lines.empty() ? "<p>No rules belong to this character yet.</p>" : contributionTable(lines);
  body += "<div class=\"dialog-actions\">" + btn("Close", "close", "", "primary") + "</div>";
  app.openDialog("Character sources · automation audit", body);
}

}  // namespace hm
