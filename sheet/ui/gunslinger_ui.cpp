// The Gunslinger's pages and panels: the controls of one gun, the Firearms page, and the three
// Gunslinger panels of the Class page. Every control sits inside the Gunslinger row's class scope.
#include <algorithm>

#include "sheet/app/app.hpp"
#include "sheet/rules/features/gunslinger_actions.hpp"
#include "sheet/ui/gunslinger.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

// Declared outside the unnamed namespace so that it names hm::registerGunslingerActions, defined
// in gunslinger_actions.cpp; registerGunslinger calls it before wiring this file's pages and
// panels.
void registerGunslingerActions(App& app);

namespace {

// Reads member k of a record value as text; it gives every gun and attack id and name shown below.
std::string field(const Value& a, std::string_view k) { return std::string(str(member(a, k))); }
// Attributes for btn, which adds its own leading space.
std::string attrs(std::string_view name, std::string_view value, std::string_view more = "") {
  // attr's result starts with the space btn would add again, so its first character is dropped.
  // MORE is appended as given and must bring its own leading space, as " disabled" and "
  // data-auto=\"true\"" do.
  return attr(name, value).substr(1) + std::string(more);
}
// The html goes in unescaped, so callers pass esc() output for any text from the record or the
// datasets, as the notes and maneuver text are.
std::string p(std::string_view html, std::string_view cls = "small") {
  return "<p" + attr("class", cls) + ">" + std::string(html) + "</p>";
}


// Every Gunslinger control is wrapped here, with the Gunslinger row's id as data-mc. Events raised
// inside therefore run in that row's class scope, which is why the action handlers rebuild the
// whole character before checking anything.
std::string scoped(const ClassRow& r, std::string_view body) {
  return "<section class=\"class-scope gs-scope\"" + attr("data-mc", r.id) + ">" + std::string(body) + "</section>";
}

// The Fighting Style is read per row through c.rule, while the subclass choices live under
// rules.guns.*. Each select is added only when gsSub reports that subclass, so a character without
// one sees just the style.
std::string gsChoices(App& app, const Ctx& c, const ClassRow& r) {
  std::string out = "<div class=\"form-grid\">";
  const Value* style = c.rule(r, "style");
  out += selectWith("Fighting Style", "rules.style", style ? text(style) : "",
                  {{"", "Choose…"},
                   {"Archery", "Archery"},
                   {"Defense", "Defense"},
                   {"Dueling", "Dueling"},
                   {"Great Weapon Fighting", "Great Weapon Fighting"},
                   {"Two-Weapon Fighting", "Two-Weapon Fighting"},
                   {"Thrown Weapon Fighting", "Thrown Weapon Fighting"},
                   {"Blind Fighting", "Blind Fighting"},
                   {"Interception", "Interception · source needed"},
                   {"Protection", "Protection · source needed"},
                   {"Unarmed Fighting", "Unarmed Fighting · source needed"},
                   {"custom", "Other — record feat rules"}});
  // Only int, wis and cha are offered. The field rule set up in registerGunslingerActions also
  // puts the stored value, or "int", back when any other value reaches rules.guns.agentAbility.
  if (gsSub(c, "Secret Agent"))
    out += selectWith("Concealed Shot ability", "rules.guns.agentAbility", c.textAt("rules.guns.agentAbility"),
                    {{"int", "Intelligence"}, {"wis", "Wisdom"}, {"cha", "Charisma"}});
  // With blastersOnly set, an attack is kept only when its Gunslinger weapon entry has a truthy
  // blaster flag; otherwise any attack marked ranged is kept. Attacks without an id are skipped
  // because the id is the stored option value. A missing or non-array attacks list leaves only
  // "Choose…".
  auto attackOptions = [&](bool blastersOnly) {
    Options o{{"", "Choose…"}};
    if (const Value* list = c.get("attacks"); list && list->is_array())
      for (const auto& a : list->get_array()) {
        const Value* w = gsWeapon(c, a);
        bool ok = blastersOnly ? (w && truthy(member(*w, "blaster"))) : truthy(member(a, "ranged"));
        if (ok && !field(a, "id").empty()) o.emplace_back(field(a, "id"), field(a, "name"));
      }
    return o;
  };
  if (gsSub(c, "Space Cowboy"))
    out += selectWith("Named weapon · customize on a long rest", "rules.guns.named", c.textAt("rules.guns.named"), attackOptions(false));
  // The two modes are stored at separate paths, so each mode can point at a different blaster
  // attack.
  if (gsSub(c, "Laserist"))
    for (auto [n, path] : {std::pair{"1", "rules.guns.modeA"}, std::pair{"2", "rules.guns.modeB"}})
      out += selectWith(std::string("Multi-Mode Blaster · mode ") + n, path, c.textAt(path), attackOptions(true));
  out += "</div>";
  if (gsSub(c, "Gun Tank")) out += check(app.store, "Use STR for ranged weapons & Maneuver DC", "rules.guns.preferStr");
  // An empty allowed list hides the whole block. The limit is only printed here: gsSkill in the
  // actions file refuses a tick beyond it with "Subclass skill limit reached.".
  GsSkillChoice skills = gsSubclassSkills(c);
  if (!skills.allowed.empty()) {
    const Value* chosen = c.get("rules.guns.skills");
    out += p("Subclass skills: choose " + std::to_string(skills.limit) + ".");
    out += "<div class=\"choice-list\">";
    for (auto& s : skills.allowed) {
      bool on = false;
      // A box is ticked when any stored entry equals the skill name. A stored value that is not an
      // array leaves every box unticked.
      if (chosen && chosen->is_array())
        for (const auto& v : chosen->get_array()) on = on || str(&v) == s;
      out += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-gs-skill", "1") + attr("value", s) +
             (on ? " checked" : "") + "><span>" + esc(s) + "</span></label>";
    }
    out += "</div>";
  }
  if (gsSub(c, "Gun Tank")) out += p("Medium and Heavy armour training granted. Choose equipment in Equipment.");
  if (gsSub(c, "Musketeer")) out += p("All martial weapons and bayonets trained. Melee masteries are available.");
  return panel("Gunslinger choices", out);
}

// Cards for the guns specialGuns returns, each with the full gun controls, shown at the end of the
// actions panel.
std::string specialGunCards(App& app, const Ctx& c) {
  std::string out;
  for (auto& g : specialGuns(c))
    out += "<article class=\"gun-card\"><strong>" + esc(field(g, "name")) + "</strong>" + gunControls(app, c, g) + "</article>";
  return out;
}

// The Class page passes turnButtons true and the dashboard passes false. Each special is a
// gs-special button whose data-id useSpecial reads. "license" may open the License to Kill dialog,
// in which the player picks one or two Risk Dice.
std::string gsQuick(App& app, const Ctx& c, bool turnButtons) {
  int l = gsLevel(c);
  std::string b;
  if (turnButtons) {
    b += btn("Start my turn", "core-turn", "", "small");
    b += btn("End my turn", "gs-special", attrs("data-id", "endturn"), "small ghost");
  }
  auto special = [&](std::string label, const char* id) { b += btn(esc(label), "gs-special", attrs("data-id", id), "small"); };
  // The thresholds add up. At level 15 the buttons are Cheat Death and Critical scored; Headshot
  // waits for level 20.
  if (l >= 13) special("Cheat Death · at 0 HP", "cheat");
  if (l >= 15) special("Critical scored · recover 1 Risk", "dire");
  if (l >= 20) special("Use Headshot", "headshot");
  if (gsSub(c, "High Roller", 6)) special("Risky Business · recover 1 Risk", "risky");
  if (gsSub(c, "Space Cowboy", 10)) special("Lucky Dodge · roll d6", "lucky");
  if (gsSub(c, "Spellslinger", 10)) special("Inured to Magic · reaction d6", "inured");
  if (gsSub(c, "Secret Agent", 14)) special("License to Kill · roll Risk Dice", "license");
  if (gsSub(c, "High Roller", 14)) special("Double or Nothing · gamble", "double");
  // One id toggles Finger Guns. The label flips on the stored rules.guns.finger flag, which is
  // reached through the Spellslinger subclass or the Gun-Mage Adept feat.
  if (gsSub(c, "Spellslinger") || c.featSelected("Gun-Mage Adept"))
    special(truthy(c.get("rules.guns.finger")) ? "End Finger Guns" : "Cast Finger Guns", "finger");
  std::string out = "<span class=\"badge\">Initiative: advantage</span><div class=\"card-actions\">" + b + "</div>";
  // From level 18 this line reports the extra bonus action from rules.guns.extraBonusUsed. Below
  // that it points to the Start my turn button instead.
  if (l >= 18)
    out += p(std::string("Deft Maneuver: one additional maneuver-only bonus action per turn. ") +
             (truthy(c.get("rules.guns.extraBonusUsed")) ? "Used." : "Available."));
  else
    out += p("Reset short weapon effects with Start my turn on the Class page.");
  out += specialGunCards(app, c);
  if (gsSub(c, "Space Cowboy") && !c.textAt("rules.guns.named").empty())
    out += p("Named weapon: doubled ranges shown on its attack. Bonus action retrieval within 60 ft; disarm protection while not Incapacitated.");
  if (gsSub(c, "Laserist")) out += p("Multi-Mode Blaster: choose the mode’s attack card when firing the combined chassis.");
  return panel("Gunslinger actions", out);
}

// Below level 2 only a notice is shown. Otherwise a local Pool is filled with the Risk pool's key
// and gsRiskCount as its maximum, so usesLeft can read the remaining dice from the record without
// a stored pool.
std::string gsManeuverPanel(const Ctx& c) {
  if (gsLevel(c) < 2) return panel("Maneuvers · shared Risk Dice", p("Risk Dice and maneuvers unlock at level 2."));
  std::string ability = maneuverAbility(c);
  std::string out = p("DC " + std::to_string(maneuverDC(c)) + " · " + upper(ability) + " · d" + std::to_string(gsRiskSize(c)) +
                      ". Base maneuvers are all available; no known-maneuver selection is required.");
  Pool risk;
  risk.key = riskPoolKey();
  risk.max = gsRiskCount(c);
  int left = usesLeft(c.R, risk);
  for (auto& m : gsManeuvers(c)) {
    bool free = maneuverIsFree(c, m.id);
    // Free maneuvers are never disabled. A paid one gets " disabled" once no Risk Die is left,
    // e.g. left 0 on a "Use · 1 Risk" button.
    std::string use = btn(free ? "Use free d6" : "Use · 1 Risk", "gs-maneuver",
                          attrs("data-id", m.id, !free && left < 1 ? " disabled" : ""), "small");
    // Source and the bookPanel buttons raise gs-page with the page number as data-page.
    std::string source = btn("Source", "gs-page", attrs("data-page", std::to_string(m.page)), "small ghost");
    out += "<details class=\"maneuver\"><summary><strong>" + esc(m.name) + "</strong> <span class=\"small\">" +
           (free ? "Free d6" : "1 Risk") + " · " + esc(m.action) + "</span></summary>" + p(esc(m.text), "") +
           "<div class=\"card-actions\">" + use + source + "</div></details>";
  }
  return panel("Maneuvers · shared Risk Dice", out);
}

std::string bookPanel() {
  std::string b;
  // A fixed list of six rulebook pages, each turned into a "gs-page" button.
  for (auto [page, label] : {std::pair{4, "Class traits & level 1"}, std::pair{6, "Maneuvers"},
                             std::pair{17, "Firearm eras & properties"}, std::pair{19, "Renaissance, Industrial & Modern firearms"},
                             std::pair{20, "Futuristic firearms"}, std::pair{21, "Weapon descriptions & ammunition"}})
    b += btn(esc(label), "gs-page", attrs("data-page", std::to_string(page)), "small ghost");
  return panel("Complete Gunslinger · 2024", "<div class=\"card-actions\">" + b + "</div>");
}

// Without a Gunslinger row, the page is the heading and an empty notice. Otherwise it has three
// panels inside that row's scope: the era catalogue, the character's guns and the book links.
std::string renderArsenal(App& app) {
  const Ctx& c = app.ctx();
  std::string out = heading("The gunsmith’s bench", "Firearms, ammunition &amp; weapon states");
  const ClassRow* r = gsRow(c);
  if (!r) return out + empty("No Gunslinger levels", "Firearm states are kept for a character with Gunslinger levels.");
  std::string era = c.textAt("rules.guns.era");
  // An unset era shows as Industrial, the same value the era field rule falls back to when nothing
  // is stored.
  if (era.empty()) era = "Industrial";
  std::string add = "<div class=\"form-grid\">" +
                    selectWith("Equipment era", "rules.guns.era", era,
                             {{"Renaissance", "Renaissance"}, {"Industrial", "Industrial age"}, {"Modern", "Modern"}, {"Futuristic", "Futuristic"}}) +
                    "</div><div class=\"gun-grid\">";
  if (const Value* ws = member(c.D.GUNSLINGER, "weapons"); ws && ws->is_array())
    for (const auto& w : ws->get_array()) {
      // Catalogue entries must match the era text exactly. With "Modern" selected, only entries
      // whose era is "Modern" get an Add attack button, whose data-key addGun uses.
      if (text(member(w, "era")) != era) continue;
      std::string key = text(member(w, "key"));
      add += "<article class=\"gun-card\"><strong>" + esc(text(member(w, "name"))) + "</strong>" +
             p(esc(text(member(w, "dice")) + ", " + text(member(w, "type")) + "; " + text(member(w, "range")) + " ft, " +
                   text(member(w, "cost")) + " GP")) +
             p(esc(text(member(w, "properties")) + " · Mastery: " + text(member(w, "mastery")))) + "<div class=\"card-actions\">" +
             btn("Add attack", "gs-add-gun", attrs("data-key", key), "small") +
             btn("Read rules", "gs-page", attrs("data-page", text(member(w, "page"))), "small ghost") + "</div></article>";
    }
  add += "</div>";
  std::string yours;
  for (auto& g : allGuns(c)) {
    std::string id = field(g, "id");
    Value st = gsState(c.R, id);
    yours += "<article class=\"gun-card\"" + attr("data-gun", id) + "><strong>" + esc(field(g, "name")) + "</strong>" +
             gunControls(app, c, g);
    // The instant-reload box appears only for guns that use ammunition. The malfunction box
    // appears on every gun; both are stored by gunCheck when ticked.
    if (!gunAmmo(c, g).empty())
      yours += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-gun-check", "autoReload") + attr("data-id", id) +
               (truthy(member(st, "autoReload")) ? " checked" : "") +
               "><span>Jethro’s Instant Reload active (still consumes carried ammunition)</span></label>";
    yours += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-gun-check", "malfunction") + attr("data-id", id) +
             (truthy(member(st, "malfunction")) ? " checked" : "") + "><span>Weapon malfunction</span></label></article>";
  }
  // A character with no guns gets a hint instead of an empty grid.
  if (yours.empty()) yours = p("Add a weapon to configure its ammunition.");
  else yours = "<div class=\"gun-grid\">" + yours + "</div>";
  return out + scoped(*r, panel("Add a firearm", add) + panel("Your weapons", yours) + bookPanel());
}

// The Gun-Mage Adept's spell choices, beside the feat on the Features page.
std::string gunMagePanel(App& app) {
  const Ctx& c = app.ctx();
  // Returns "" when the feat is not selected, so the Features page adds nothing.
  if (!c.featSelected("Gun-Mage Adept")) return "";
  const Value* chosen = c.get("rules.guns.gunMageSpells");
  std::string out = p("Choose " + std::to_string(c.pb()) + " expanded spells. Other class spell-level requirements still apply.");
  out += "<div class=\"choice-list\">";
  if (const Value* sp = member(c.D.GUNSLINGER, "spells"); sp && sp->is_array())
    for (const auto& s : sp->get_array()) {
      // Spells below level 1 are never offered. The proficiency-bonus count in the text is
      // enforced by gunMageSpellsAfter when a box is ticked, not here.
      int level = static_cast<int>(num(member(s, "level")));
      if (level < 1) continue;
      std::string id = text(member(s, "id"));
      bool on = false;
      if (chosen && chosen->is_array())
        for (const auto& v : chosen->get_array()) on = on || str(&v) == id;
      out += "<label class=\"check\"><input type=\"checkbox\"" + attr("data-gunmage", "1") + attr("value", id) +
             (on ? " checked" : "") + "><span>" + esc(text(member(s, "name")) + " · level " + std::to_string(level)) +
             "</span></label>";
    }
  return panel("Gun-Mage Adept · always prepared", out + "</div>");
}

}  // namespace

// The app argument goes unused. Damage and state come from the record through attackData and
// gsState, keyed by the gun's id.
std::string gunControls(App& app, const Ctx& c, const Value& gun) {
  (void)app;
  std::string id = field(gun, "id");
  Value st = gsState(c.R, id);
  AttackData d = attackData(c, gun);
  int l = gsLevel(c);
  std::string out = "<div class=\"gun-controls\"" + attr("data-gun-id", id) + ">";
  std::string range = gunRange(c, gun);
  // When attackData reports a problem, the gun's raw dice are shown in place of the computed
  // expression. An empty range shows as 5 ft. From level 2 the crit range follows, e.g. floor 19
  // gives "Critical 19–20".
  out += p(esc((d.problem.empty() ? d.damageExpr : field(gun, "dice")) + " " + d.type) + " · " +
           esc((range.empty() ? std::string("5") : range) + " ft") +
           (l >= 2 ? " · Critical " + std::to_string(criticalFloor(c)) + "–20" : ""));
  // Both buttons raise v7-ammo, which fireGun handles. The Automatic one adds data-auto="true", so
  // it spends 4.
  std::string b = btn("Spend ammunition", "v7-ammo", attrs("data-id", id), "small");
  if (gsHasMastery(c, gun, "Automatic"))
    b += btn("Spend 4 · Automatic", "v7-ammo", attrs("data-id", id, " data-auto=\"true\""), "small");
  std::string ammo = gunAmmo(c, gun);
  std::string inputs;
  // Count boxes and Reload appear only for guns with an ammunition type. The min and max
  // attributes only guide the browser: what gets stored is decided when the box is left, by
  // gunField through ammoCount.
  if (!ammo.empty()) {
    int cap = gunCapacity(c, gun);
    inputs += "<div class=\"form-grid\"><label class=\"field\"><span>Loaded / " + std::to_string(cap) +
              "</span><input type=\"number\" min=\"0\"" + attr("max", std::to_string(cap)) + attr("data-gun-field", "loaded") +
              attr("data-id", id) + attr("value", formatNumber(num(member(st, "loaded")))) +
              "></label><label class=\"field\"><span>Reserve · " + esc(ammo) +
              "</span><input type=\"number\" min=\"0\" max=\"100000\"" + attr("data-gun-field", "reserve") + attr("data-id", id) +
              attr("value", formatNumber(num(member(st, "reserve")))) + "></label></div>";
    b += btn("Reload", "gs-reload", attrs("data-id", id), "small");
  }
  if (gsHasMastery(c, gun, "Mounted"))
    b += btn(truthy(member(st, "mounted")) ? "Unmount" : "Mount", "gs-mount", attrs("data-id", id), "small ghost");
  if (gsHasMastery(c, gun, "Overheat"))
    b += btn("Overheat on hit · +" + std::to_string(c.pb()), "gs-overheat", attrs("data-id", id), "small ghost");
  const Value* w = gsWeapon(c, gun);
  if (gsSub(c, "Laserist", 6) && w && truthy(member(*w, "blaster"))) {
    std::string charge(str(member(st, "charge")));
    b += btn(charge.empty() ? "Charge · replace attack" : "Charge: " + esc(charge), "gs-charge", attrs("data-id", id), "small ghost");
  }
  if (truthy(member(st, "malfunction"))) b += btn("Repair malfunction", "gs-repair", attrs("data-id", id), "small");
  // The badge shows while the stored overheat round is later than the current round, which counts
  // as 1 when unset. Overheat 3 at round 2 shows it; at round 3 it is gone.
  double round = num(c.get("rules.guns.round"), 1);
  if (num(member(st, "overheat")) > round) out += "<span class=\"badge warn\">Overheated</span>";
  out += inputs + "<div class=\"card-actions\">" + b + "</div>";
  if (!ammo.empty()) out += p("Set your actual ammunition first; Spend ammunition records your attack.");
  std::string notes;
  if (gunHasProperty(c, gun, "Loading")) notes += "Loading: one attack per action, bonus action or reaction, unless a feature removes it. ";
  if (gunHasProperty(c, gun, "Cooldown") && !c.featSelected("Blaster Master"))
    notes += "Cooldown: one attack per action, bonus action or reaction. ";
  // High Caliber is tied to this one gun id, not to a property.
  if (id == "gs-elephant") notes += "High Caliber: first attack only; ends further attacks until next turn. ";
  notes += "Use Start my turn / End my turn for durations. Target damage is resolved at the table.";
  out += p(esc(notes));
  return out + "</div>";
}

// Empty unless the row has a gunslinger entry. The panel order is choices, then actions with both
// turn buttons, then maneuvers.
std::string gunslingerClassPanels(App& app, const Ctx& c, const ClassRow& r) {
  if (!c.at(r, "gunslinger")) return "";
  return gsChoices(app, c, r) + gsQuick(app, c, true) + gsManeuverPanel(c);
}

std::string gunslingerActionsPanel(App& app, const Ctx& c, bool turnButtons) { return gsQuick(app, c, turnButtons); }

std::string rechargeButton(const Value& record, const Pool& p) {
  // Only pools whose key starts with the Gunslinger "gs-" prefix qualify. The first three
  // characters of the pool id are dropped before the table lookup, and entries with no positive
  // Risk cost get no button.
  if (!p.key.starts_with("core:gunslinger:gs-")) return "";
  const GsRecharge* e = gsRecharge(p.id.substr(3));
  if (!e || e->cost <= 0) return "";
  // The button stays disabled until at least one use of the pool is spent. Its data-id is the
  // table entry's id, which rechargeWithRisk receives.
  bool spent = usedCount(record, p.key) > 0;
  return btn("Recharge · " + std::to_string(e->cost) + " Risk", "gs-recharge", attrs("data-id", e->id, spent ? "" : " disabled"),
             "ghost");
}

// Actions are registered first. The Firearms build is attached only if a page keyed "arsenal"
// already exists, and the page condition shows it only for a character where gsOn holds.
void registerGunslinger(App& app) {
  registerGunslingerActions(app);
  for (auto& pg : app.pages)
    if (pg.key == "arsenal") pg.build = renderArsenal;
  app.pageConditions.push_back([](App& a, const std::string& page) {
    if (page != "arsenal") return false;
    return gsOn(a.ctx());
  });
  app.classPanels.push_back(gunslingerClassPanels);
  app.featurePanels.push_back(gunMagePanel);
}

}  // namespace hm
