// The Identity & build page: who the character is, every derived number (each opens its
// breakdown), scores, skills, saves and equipment training, defences, hit points and story.
#include "sheet/app/app.hpp"
#include "sheet/ui/origin_page.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/training.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/context.hpp"
#include "sheet/rules/equipment.hpp"
#include "sheet/ui/breakdown.hpp"
#include "sheet/ui/markup.hpp"
#include "sheet/ui/pages.hpp"
#include "sheet/ui/pages/loadout.hpp"
#include "sheet/ui/vitality.hpp"

namespace hm {

namespace {

// Builds one labelled stat cell. The value is a statButton keyed by the stat name, so clicking it
// opens that stat's breakdown. The small note span is added only when the note is non-empty.
std::string number(const Snapshot& s, std::string_view key, std::string_view label, std::string_view note = "") {
  std::string k(key);
  return "<div class=\"stat\"><span class=\"stat-label\">" + esc(label) + "</span>" +
         statButton(k, statText(k, s.stat(k))) + (note.empty() ? "" : "<span class=\"small\">" + esc(note) + "</span>") +
         "</div>";
}

// The casting stats appear only when the snapshot says the character casts. The app argument is
// not read here.
std::string numbersPanel(App& app, const Snapshot& s) {
  std::string out = "<div class=\"stat-grid\">";
  out += number(s, "proficiency", "Proficiency bonus", "Total level " + std::to_string(s.level));
  out += number(s, "ac", "Armour Class", s.acFormula);
  out += number(s, "hp", "Maximum HP");
  out += number(s, "initiative", "Initiative");
  out += number(s, "speed", "Speed (ft)");
  out += number(s, "passivePerception", "Passive Perception");
  if (s.casts) {
    out += number(s, "dc", "Spell save DC");
    out += number(s, "spellAttack", "Spell attack");
  }
  // A darkvision of zero or less reads "None" rather than "0 ft".
  out += "<div class=\"stat\"><span class=\"stat-label\">Darkvision</span><strong>" +
         (s.darkvision > 0 ? formatNumber(s.darkvision) + " ft" : std::string("None")) + "</strong></div>";
  // The lift, drag or push figure is twice the carrying capacity. For example, a capacity of 150
  // lb shows 300 lb.
  out += "<div class=\"stat\"><span class=\"stat-label\">Carried / capacity</span><strong>" + formatNumber(s.carried) +
         " / " + formatNumber(s.capacity) + " lb</strong><span class=\"small\">Lift, drag or push " +
         formatNumber(2 * s.capacity) + " lb</span></div>";
  out += "</div>";
  // The warning paragraph is added only when encumbranceWarning returns text. The "warn" class is
  // added only when carried weight is strictly above capacity, so a warning at exactly capacity
  // shows without it.
  if (std::string warn = encumbranceWarning(s.carried, s.capacity); !warn.empty())
    out += "<p class=\"small" + std::string(s.carried > s.capacity ? " warn" : "") + "\">" + esc(warn) + "</p>";
  (void)app;
  return panel("Numbers", out, btn("Source audit", "v10-source-audit", "", "ghost"));
}

// The skills, saves, equipment training and languages of the character in one panel: permanent
// training is ticked here, and what the classes grant by themselves is shown beside it.
std::string trainingPanel(App& app, const Snapshot& s) {
  // The select in each row edits the stored permanent rank. The marker and the bonus come from the
  // snapshot stat, which also includes training the classes grant.
  auto& st = app.store;
  const Ctx& c = app.ctx();
  // Rank 2 or more shows the expertise marker, 1 the proficient marker and anything else the
  // untrained marker.
  auto marker = [](int rank) { return std::string(rank >= 2 ? "◉" : rank == 1 ? "●" : "○"); };

  std::string skills = "<table class=\"checks\"><tbody>";
  for (auto& sk : skillTable()) {
    std::string path = std::string("skills.") + sk.name, key = std::string("skill:") + sk.name;
    // The stored rank is read as a number and compared with 0, 1 and 2. A stored 1 selects
    // "Proficient", while a value such as 1.5 leaves no option marked selected.
    double rank = num(st.get(path));
    // A skill missing from the snapshot has a null stat, so its marker falls back to rank 0.
    const Stat* stat = s.find(key);
    std::string sel = "<select data-number" + attr("data-field", path) + attr("aria-label", std::string(sk.name) + " training") + ">";
    for (auto [v, l] : {std::pair{0, "Automatic"}, std::pair{1, "Proficient"}, std::pair{2, "Expertise"}})
      sel += "<option value=\"" + std::to_string(v) + "\"" + (rank == v ? " selected" : "") + ">" + l + "</option>";
    sel += "</select>";
    skills += "<tr><td class=\"marker\">" + marker(stat ? stat->rank : 0) + "</td><td>" + esc(sk.name) +
              " <span class=\"small\">" + upper(sk.ability) + "</span></td><td class=\"num\">" +
              statButton(key, sign(s.stat(key))) + "</td><td>" + sel + "</td></tr>";
  }
  skills += "</tbody></table>";

  std::string saves = "<table class=\"checks\"><tbody>";
  // Saves use a checkbox rather than a rank select. The box is ticked when the stored value at
  // "saves.<ability>" is truthy, and the marker still shows the snapshot's combined rank.
  for (auto a : ABILITIES) {
    std::string path = std::string("saves.") + a, key = std::string("save:") + a;
    const Stat* stat = s.find(key);
    saves += "<tr><td class=\"marker\">" + marker(stat ? stat->rank : 0) +
             "</td><td><label class=\"check\"><input type=\"checkbox\"" + attr("data-field", path) +
             (truthy(st.get(path)) ? " checked" : "") + attr("aria-label", std::string(abilityName(a)) + " save training") +
             "><span>" + esc(abilityName(a)) + "</span></label></td><td class=\"num\">" + statButton(key, sign(s.stat(key))) +
             "</td></tr>";
  }
  saves += "</tbody></table><p class=\"small\">○ Untrained · ● Proficient · ◉ Expertise. Automatic and permanent training "
           "combine once.</p>";

  // trainingRecord supplies the stored permanent grants. The ticked state of each grant and the
  // weapon list below both read from this value.
  Value training = trainingRecord(st.S);
  std::string equipment =
      "<p class=\"small\">Tick permanent grants from your background, feats or campaign. Class training below updates "
      "automatically. The notes box is descriptive only.</p><div class=\"training-grants\">";
  for (const auto& l : trainingLabels()) {
    // The status text joins the context's sources after " · " and then with commas. For example,
    // trained with sources Fighter and Wizard gives "Trained · Fighter, Wizard". With no sources
    // it is just "Trained" or "Untrained".
    std::vector<std::string> sources = c.trainingSources(l.key);
    std::string state = c.trained(l.key) ? "Trained" : "Untrained";
    for (size_t i = 0; i < sources.size(); ++i) state += (i ? ", " : " · ") + sources[i];
    // The checkbox reflects only the permanent grant in the stored training record. The status
    // span beside it reflects the context's combined result.
    equipment += "<div class=\"training-grant\"><label class=\"check\"><input type=\"checkbox\"" +
                 attr("data-v14-training-grant", l.key) + (truthy(member(training, l.key)) ? " checked" : "") +
                 "><span>" + esc(std::string(l.label) + " · permanent") + "</span></label><span class=\"small\">" +
                 esc(state) + "</span></div>";
  }
  equipment += "</div>";

  // The imported-training details block appears only when a migration note exists for the stored
  // record.
  if (std::string note = trainingMigrationNoteOf(st.S); !note.empty())
    equipment += "<details data-detail=\"training-imported\"><summary>Imported training · review</summary><p class=\"small\">" +
                 esc(note) + "</p></details>";

  const Datasets& d = datasets();
  std::vector<std::string> entries, custom;
  // Only string entries of the stored "weapons" array are collected. Other values, or a missing or
  // non-array member, are skipped.
  if (const Value* list = member(training, "weapons"); list && list->is_array())
    for (const auto& w : list->get_array())
      if (w.is_string()) entries.emplace_back(w.get_string());
  // Entries not keyed in the WEAPONS dataset are treated as custom names. They are offered back as
  // comma-separated text instead of checkboxes.
  for (auto& w : entries)
    if (!d.WEAPONS.contains(w)) custom.push_back(w);
  std::string weapons = "<div class=\"training-weapons\">";
  for (const auto& kv : d.WEAPONS) {
    std::string key(kv.key());
    // A weapon's display name is the first element of its dataset array when there is one.
    // Otherwise the key itself is shown.
    std::string name = kv.value().is_array() && !kv.value().get_array().empty() ? text(kv.value().get_array()[0]) : key;
    bool on = std::find(entries.begin(), entries.end(), key) != entries.end();
    weapons += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-v14-training-weapon", key) +
               (on ? " checked" : "") + "><span>" + esc(name) + "</span></label>";
  }
  std::string names;
  for (size_t i = 0; i < custom.size(); ++i) names += (i ? ", " : "") + custom[i];
  weapons += "</div><label class=\"field\"><span>Other weapon names (comma separated)</span><input type=\"text\"" +
             attr("data-v14-training-custom", "") + attr("value", names) + "></label>";
  // The count in the summary is of every stored entry, both dataset weapons and custom names.
  equipment += "<details data-detail=\"training-weapons\"><summary>Individually trained weapons · " +
               std::to_string(entries.size()) + "</summary>" + weapons + "</details>";

  std::string notes = "<div class=\"form-grid\">" + area(st, "Training & tool notes (descriptive only)", "proficiencies") +
                      area(st, "Languages", "languages") + "</div>";

  std::string body = "<h3>Skills</h3>" + skills + "<h3>Saving throws</h3>" + saves + "<h3>Equipment training</h3>" +
                     equipment + notes;
  return panel("Training &amp; languages", body);
}

std::string defencesPanel(App& app, const Snapshot& s) {
  auto& st = app.store;
  const Ctx& c = app.ctx();
  Options modes{{"unarmoured", "10 + DEX"},
                {"light", "Light armour + DEX"},
                {"medium", "Medium armour + DEX (max 2)"},
                {"heavy", "Heavy armour"},
                {"mage", "Mage Armour · 13 + DEX (not armour)"},
                {"manual", "Manual base"}};
  // The "binding" mode is offered only when it is already the stored mode, so an existing value
  // stays selectable without appearing for other characters.
  if (str(st.get("acMode")) == "binding") modes.emplace_back("binding", "Binding ability formula (stored)");
  std::string out = "<p><strong>Armour Class " + statButton("ac", formatNumber(s.stat("ac"))) + "</strong> · " +
                    esc(s.acFormula) + "</p>";
  if (c.worn().armourItem || c.worn().shieldItem) {
    std::string worn;
    // Worn armour and shield names are joined with " and ", skipping whichever slot is empty.
    for (const Value* x : {c.worn().armourItem, c.worn().shieldItem})
      if (x) worn += (worn.empty() ? "" : " and ") + text(member(*x, "name"));
    out += "<p class=\"small\">Worn from the Loadout: " + esc(worn) +
           ". Worn equipment replaces the calculation below while it is worn.</p>";
  }
  out += "<div class=\"form-grid\">" + select(st, "Base AC calculation", "acMode", modes) +
         field(st, "Base armour AC", "acBase", "number", "min=\"0\" max=\"30\"") +
         field(st, "Other AC adjustment", "acBonus", "number", "min=\"-20\" max=\"20\"") +
         field(st, "Other initiative adjustment", "initBonus", "number", "min=\"-20\" max=\"20\"") +
         field(st, "Walking speed (ft)", "speed", "number", "min=\"0\" max=\"200\"") +
         field(st, "Darkvision (ft)", "darkvision", "number", "min=\"0\" max=\"300\"") +
         field(st, "Exhaustion", "exhaustion", "number", "min=\"0\" max=\"6\"") + "</div>";
  out += armourPresets(app);
  out += check(st, "Manual shield equipped", "shield") +
         check(st, "Legacy untrained-shield campaign rule (2024 is the default)", "tableRules.legacyShield");
  // Shield training text prefers a permanent grant. Otherwise it shows the first source the
  // context reports, and "none" when there are no sources.
  std::vector<std::string> sources = c.trainingSources("shields");
  bool permanent = truthy(st.get("training.shields"));
  out += "<p class=\"small\">Shield training: " +
         esc(permanent ? std::string("permanent grant") : sources.empty() ? std::string("none") : sources.front()) + "</p>";
  // Each snapshot warning gets its own paragraph below the defence fields.
  for (auto& w : s.warnings) out += "<p class=\"small warn\">" + esc(w) + "</p>";
  return panel("Defences", out);
}

}  // namespace

std::string renderCharacter(App& app) {
  auto& s = app.store;
  const Snapshot& snap = app.snapshot();
  std::string out = heading("Identity &amp; build", "Character");

  // Species and background are chosen in their own panels below, so the rules follow the names.
  const Value* further = s.get("multiclass");
  // The character counts as multiclassed only when "multiclass" is a non-empty array. In that case
  // the single Level field is hidden and the total level is shown as text instead.
  bool multiclass = further && further->is_array() && !further->get_array().empty();
  std::string identity = "<div class=\"form-grid\">" + field(s, "Character name", "name") + field(s, "Player", "player") +
                         field(s, "Alignment", "rules.alignment") + field(s, "Age", "rules.age") +
                         (multiclass ? std::string() : field(s, "Level", "level", "number", "min=\"1\" max=\"20\"")) +
                         field(s, "Experience points", "xp", "number", "min=\"0\"") + "</div>";
  if (multiclass)
    identity += "<p class=\"small\">Total level " + std::to_string(snap.level) +
                ": each class keeps its own level, set with its class.</p>";
  // A stored className takes precedence. Only when it is empty is the label derived from classKey,
  // which defaults to "custom".
  std::string cls(str(s.get("className")));
  if (cls.empty()) cls = classLabel(str(s.get("classKey"), "custom"));
  identity += "<p class=\"small\">Class: " + esc(cls) + " · choices in " +
              btn("Class &amp; subclass", "tab", "data-tab=\"classplay\"", "link") + "</p>";
  out += panel("Identity", identity);
  out += numbersPanel(app, snap);
  out += portraitPanel(app);
  out += scorePanel(app);
  out += speciesPanel(app);
  out += backgroundPanel(app);
  out += trainingPanel(app, snap);
  out += defencesPanel(app, snap);
  // Panels registered in app.characterPanels are appended in registration order, after Defences
  // and before the hit point panel.
  for (auto& extra : app.characterPanels) out += extra(app);

  // Play state comes first; the hit point build (base, dice, automatic averages) sits at its foot.
  std::string build = "<details class=\"hp-build\"><summary>Hit point build</summary><div class=\"form-grid\">" +
                      field(s, "Current HP", "hp", "number", "min=\"0\"") +
                      field(s, "Base HP", "hpBase", "number", "min=\"0\"") +
                      field(s, "Hit Dice remaining", "hd", "number", "min=\"0\"") +
                      field(s, "Hit die size", "hdSize", "number", "min=\"2\" max=\"100\"") + "</div>" +
                      check(s, "Average hit points by class (automatic)", "hpAuto") + "<p class=\"small\">Maximum HP " +
                      statButton("hp", formatNumber(snap.stat("hp"))) + "</p></details>";
  // The hit point build markup is handed to vitalityPanel, which places it inside its own panel.
  out += vitalityPanel(app, build);

  std::string story = "<div class=\"form-grid story\">" + area(s, "Appearance", "appearance") +
                      area(s, "Personality", "personality") + area(s, "Ideals", "ideals") + area(s, "Bonds", "bonds") +
                      area(s, "Flaws", "flaws") + area(s, "Backstory", "backstory") + field(s, "Campaign hook", "hook") +
                      field(s, "Origin or home town", "origin") + field(s, "Trade", "trade") + "</div>";
  out += panel("Story", story);

  // The migration panel appears only when a "migration.original" value is present in the store.
  if (s.get("migration.original")) {
    out += panel("Save migration", "<p>Your original schema " + esc(text(s.get("migration.from"))) +
                                       " save remains available.</p>" + btn("Download original JSON", "v8-original"));
  }
  return out;
}

}  // namespace hm
