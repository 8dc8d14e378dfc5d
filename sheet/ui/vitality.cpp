/*
 * Builds the Vitality panel of the table page and registers the actions behind it: hit points,
 * temporary hit points, death saves, turn flags, concentration, active effects and the end of an
 * encounter. The panel reads the stored record through the store, derived values through a Ctx,
 * and stats such as hp, ac and save:con through the app snapshot. Where an action checks its
 * input, it does so before remember, by throwing Refusal or returning; it then changes the record
 * and commits with a message. The field rules registered at the end coerce what is typed into the
 * panel's form fields.
 */
#include "sheet/ui/vitality.hpp"

#include <algorithm>
#include <cmath>
#include <set>

#include "sheet/app/app.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/spells.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/registry.hpp"
#include "sheet/ui/markup.hpp"

namespace hm {

namespace {

// The Damage, Heal and Temp HP buttons name this input through data-with, and their handlers read
// the typed amount from the event's value.
constexpr const char* kAmountBox = "hp-amount";
// perTurnFeatPools selects pools by exact equality with this note, so the wording must match the
// note the feat pools carry.
constexpr const char* kNextTurnNote = "Recover when your next turn starts.";

// effectEnd ignores ids whose key is one of these names.
bool reservedKey(std::string_view k) { return k == "__proto__" || k == "constructor" || k == "prototype"; }

// The class states the effects strip names, in its order.
constexpr std::pair<const char*, const char*> kClassStates[] = {
    {"bladesong", "Bladesong"},     {"rage", "Rage"},         {"sacred", "Sacred Weapon"},
    {"sacredWeapon", "Sacred Weapon"}, {"innate", "Innate Sorcery"}, {"reckless", "Reckless Attack"},
    {"nimbus", "Holy Nimbus"},      {"superior", "Superior Defense"}, {"wings", "Dragon Wings"},
    {"large", "Large Form"}};

// The names of the spells the character knows, worked out once per panel and only when asked:
// the spell list is the costliest thing the panel reads.
class KnownSpells {
 public:
  explicit KnownSpells(const Ctx& c) : c_(c) {}
  // Expects the compact lowercase form that lettersLower produces, such as "magearmor"; the set is
  // built on the first call and reused afterwards.
  bool has(std::string_view letters) {
    if (!names_) {
      names_.emplace();
      for (auto& e : knownCoreSpells(c_)) names_->insert(lettersLower(e.name));
    }
    return names_->count(std::string(letters)) > 0;
  }

 private:
  // Held by reference: a KnownSpells must not outlive the Ctx it was built from.
  const Ctx& c_;
  std::optional<std::set<std::string>> names_;
};

bool mageArmourOffered(const Ctx& c, KnownSpells& known) {
  // Offered only while the armour mode is unarmoured, no armour item is worn and the spell is
  // known. The spell check comes last, so the spell list is built only when the first two
  // conditions pass.
  return c.worn().mode == "unarmoured" && !c.worn().armourItem && known.has("magearmor");
}

// A whole number of hit points typed into the amount box, or a refusal. A blank box is no amount;
// more than the hit point boxes take could never be stored.
double wholeAmount(const std::string& typed, const std::string& refusal, const std::string& tooLarge) {
  // An empty or all-space box counts as blank and is refused like text that is not a number.
  bool blank = std::all_of(typed.begin(), typed.end(), [](unsigned char ch) { return std::isspace(ch); });
  auto n = blank ? std::nullopt : textToNumber(typed);
  // Fractions, negatives and NaN are refused: "12.5" and "-3" fail, "0" passes. Amounts above
  // kMaxHitPointAmount get the second message.
  if (!n || std::isnan(*n) || std::floor(*n) != *n || *n < 0) throw Refusal(refusal);
  if (*n > kMaxHitPointAmount) throw Refusal(tooLarge);
  return *n;
}

std::string deathSaves(const Store& s) {
  std::string out = "<div class=\"death-saves\">";
  for (auto [key, label] : {std::pair{"ds", "Successes"}, std::pair{"df", "Failures"}}) {
    // Stored counts are clamped to 0–3 for display, so a stored 5 shows three marked pips.
    int count = static_cast<int>(clampNumber(num(s.get(key)), 0, 3));
    out += "<div class=\"death-row\"><span class=\"small\">" + std::string(label) + "</span><span class=\"pips\">";
    for (int i = 0; i < 3; ++i) {
      bool marked = count > i;
      std::string name = std::string(key == std::string_view("ds") ? "Death save success " : "Death save failure ") +
                         std::to_string(i + 1) + " of 3, " + (marked ? "marked" : "empty");
      // A marked pip sends −1 and an empty one +1. With two successes, a click on either marked
      // pip lowers the count to one, so a pip's position never sets the count.
      out += "<button type=\"button\" class=\"pip death " + std::string(key) + (marked ? "" : " spent") +
             "\" data-action=\"v10-death\"" + attr("data-key", key) + attr("data-delta", marked ? "-1" : "1") +
             attr("aria-label", name) + attr("aria-pressed", marked ? "true" : "false") + "></button>";
    }
    out += "</span></div>";
  }
  return out + "</div>";
}

std::string hitDiceSection(App& app, const Ctx& c, bool down) {
  std::string dice;
  // The die size is the pool key without its first seven characters. With three uses left in one
  // pool and one in another at total level 4, the line reads like "3d10 + 1d8 left of 4".
  for (auto& p : hitDicePools(c))
    dice += (dice.empty() ? "" : " + ") + std::to_string(usesLeft(app.store.S, p)) + "d" + p.key.substr(7);
  std::string body = "<p class=\"small\">" + esc(dice.empty() ? std::string("No hit dice") : dice) + " left of " +
                     formatNumber(c.totalLevel()) + ". Spend them with a short rest.</p>";
  // When the character is down, the panel already shows death saves at the top, so they are left
  // out here and the summary drops "and death saves".
  if (!down) body += deathSaves(app.store);
  return "<details class=\"hit-dice\"><summary>Hit dice" + std::string(down ? "" : " and death saves") + "</summary>" +
         body + "</details>";
}

// The feat pools that come back when the next turn starts.
std::vector<Pool> perTurnFeatPools(const Ctx& c) {
  std::vector<Pool> out;
  for (auto& p : featPools(c))
    if (p.note == kNextTurnNote) out.push_back(p);
  return out;
}

bool anyBenefitOn(const Value& record) {
  // Checks exactly what endAllBenefits clears: the spell benefit keys under combat.buffs and the
  // trueStrike rider. Missing groups count as off.
  const Value* buffs = member(record, "combat") ? member(*member(record, "combat"), "buffs") : nullptr;
  for (auto& b : spellBenefits())
    if (buffs && truthy(member(*buffs, b.key))) return true;
  const Value* riders = member(record, "combat") ? member(*member(record, "combat"), "riders") : nullptr;
  return riders && truthy(member(*riders, "trueStrike"));
}

std::string tag(std::string_view textHtml, std::string_view button = {}, std::string_view cls = {}) {
  // textHtml and button are inserted as markup, so callers escape text first.
  return "<span class=\"tag" + std::string(cls.empty() ? "" : " ") + std::string(cls) + "\">" + std::string(textHtml) +
         (button.empty() ? "" : " " + std::string(button)) + "</span>";
}

std::string endButton(std::string_view id, std::string_view label = "End") {
  // attr returns its text with a leading space; substr(1) drops it before the attributes go to
  // btn, as in the other btn calls here.
  return btn(label, "gh-effect-end", attr("data-id", id).substr(1), "small ghost");
}

// ---- actions ----

void damage(App& app, const Event& e) {
  // The amount is checked before remember, so a refused entry leaves the record untouched. The
  // lines applyDamage returns are logged before the commit.
  double amount = wholeAmount(e.value, "Enter the damage as a whole number from 0 to 9999.",
                              "Enter the damage as a whole number from 0 to 9999.");
  app.store.remember();
  for (auto& line : applyDamage(app.store.S, amount)) app.store.log(line);
  app.store.commit("Damage: " + formatNumber(amount) + ".");
}

void heal(App& app, const Event& e) {
  double amount = wholeAmount(e.value, "Enter the healing as a whole number from 0 to 9999.",
                              "Enter the healing as a whole number from 0 to 9999.");
  // Maximum HP is a derived stat, read from the snapshot before the record changes.
  double maxHp = app.snapshot().stat("hp");
  app.store.remember();
  applyHealing(app.store.S, amount, maxHp);
  app.store.commit("Healing: " + formatNumber(amount) + ".");
}

void temporaryHp(App& app, const Event& e) {
  double amount = wholeAmount(e.value, "Enter a whole number of temporary hit points, 0 or more.",
                              "Temporary hit points above 9999 cannot be recorded.");
  double old = std::max(0.0, num(app.store.get("temp")));
  app.store.remember();
  // Temporary hit points are replaced, never added to.
  app.store.S.as_object()["temp"] = amount;
  app.store.commit("Temporary hit points: " + formatNumber(amount) + ".");
  // Warns only on a decrease, after the commit: replacing 8 with 5 reports both numbers, setting 0
  // reports a clear, and raising them says nothing.
  if (amount < old)
    app.store.notify(amount == 0 ? "Temporary hit points cleared."
                                 : "Temporary hit points do not stack: " + formatNumber(old) + " replaced by " +
                                       formatNumber(amount) + ". Undo keeps the " + formatNumber(old) + ".");
}

void deathSave(App& app, const Event& e) {
  std::string key = e.get("key");
  std::string delta = e.get("delta");
  // Anything other than ds or df with a delta of 1 or −1 is ignored.
  if ((key != "ds" && key != "df") || (delta != "1" && delta != "-1")) return;
  double now = clampNumber(num(app.store.get(key)), 0, 3);
  app.store.remember();
  // Clamped again after the step, so +1 at three stays three; the unchanged value is still
  // committed.
  app.store.S.as_object()[key] = clampNumber(now + (delta == "1" ? 1 : -1), 0, 3);
  app.store.commit();
}

void turnFlip(App& app, const Event& e) {
  std::string key = e.get("key");
  if (key != "action" && key != "bonus" && key != "reaction") return;
  app.store.remember();
  auto& rules = objectAt(app.store.S, "rules");
  // A missing or non-object turn is rebuilt at round 1 with every flag false before the toggle.
  if (!rules["turn"].is_object()) rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
  auto& turn = rules["turn"].as_object();
  // Toggles, so a second click makes the action ready again.
  turn[key] = !truthy(turn[key]);
  app.store.commit();
}

void effectEnd(App& app, const Event& e) {
  std::string id = e.get("id");
  auto& S = app.store.S;
  // Mage Armour ids switch acMode rather than a buff. Turning it on requires that it is offered
  // now, judged from a Ctx built on the current record; turning it off requires the mode to be
  // mage.
  if (id == "mage:off" || id == "mage:on") {
    bool on = id == "mage:on";
    if (on) {
      Ctx c(S, datasets());
      KnownSpells known(c);
      if (!mageArmourOffered(c, known)) return;
    } else if (str(member(S, "acMode")) != "mage") {
      return;
    }
    app.store.remember();
    S.as_object()["acMode"] = on ? "mage" : "unarmoured";
    std::string ac = formatNumber(app.snapshot().stat("ac"));
    // No spell slot is spent here, and the message says so.
    app.store.commit(on ? "Mage Armour on. Armour Class is " + ac + ". No slot was spent: cast it from the Spellbook to spend one."
                        : "Mage Armour ended. Armour Class is " + ac + ".");
    return;
  }
  bool rider = id.starts_with("rider:"), buff = id.starts_with("buff:");
  if (!rider && !buff) return;
  // The offsets are the lengths of "rider:" (6) and "buff:" (5), so "buff:shieldSpell" gives the
  // key shieldSpell.
  std::string key = id.substr(rider ? 6 : 5);
  // Buff keys must be spell benefit keys; rider keys may be anything except an empty or reserved
  // name.
  if (key.empty() || reservedKey(key) || (buff && !isSpellBenefitKey(key))) return;
  Value* combat = member(S, "combat");
  Value* group = combat ? member(*combat, rider ? "riders" : "buffs") : nullptr;
  // Only an effect that is currently on is ended, and it is set to false rather than removed.
  if (!group || !group->is_object() || !truthy(member(*group, key))) return;
  app.store.remember();
  member(*member(S, "combat"), rider ? "riders" : "buffs")->as_object()[key] = false;
  app.store.commit("Ended.");
}

void endAllBenefits(App& app) {
  // Refused before remember when nothing is on, so the record is left untouched.
  if (!anyBenefitOn(app.store.S)) throw Refusal("No spell benefits are on.");
  app.store.remember();
  auto& combat = objectAt(app.store.S, "combat");
  // Only keys already present are set to false; absent keys are not created.
  if (Value* buffs = combat.if_contains("buffs"); buffs && buffs->is_object())
    for (auto& x : spellBenefits())
      if (buffs->as_object().contains(x.key)) buffs->as_object()[x.key] = false;
  if (Value* riders = combat.if_contains("riders"); riders && riders->is_object() && riders->as_object().contains("trueStrike"))
    riders->as_object()["trueStrike"] = false;
  app.store.commit("Spell benefits ended.");
}

void featTurn(App& app) {
  // Spent per-turn pools are gathered before remember and before any write, with the Ctx reference
  // confined to the block below.
  std::vector<std::string> keys;
  {
    const Ctx& c = app.ctx();
    for (auto& p : perTurnFeatPools(c))
      if (usedCount(app.store.S, p.key) > 0) keys.push_back(p.key);
  }
  // Refused when none is spent, the same test turnStrip uses to show the button.
  if (keys.empty()) throw Refusal("No once-per-turn feat uses are spent.");
  app.store.remember();
  auto& used = objectAt(app.store.S, "used");
  for (auto& k : keys) used[k] = 0;
  app.store.commit("Once-per-turn feat uses are ready again.");
}

void endRowEffects(App& app) {
  // In a class row's view the record's rules are that row's.
  Value* rules = member(app.store.S, "rules");
  const Value* active = rules ? member(*rules, "active") : nullptr;
  bool any = false;
  // Any truthy value in rules.active counts; a missing or non-object active means there is nothing
  // to end.
  if (active && active->is_object())
    for (const auto& kv : active->get_object()) any = any || truthy(kv.value());
  if (!any) throw Refusal("No class effects are switched on.");
  app.store.remember();
  // member cannot be null here, since active was found under it.
  endClassEffects(*member(app.store.S, "rules"));
  app.store.commit("Class effects ended.");
}

void encounterDialog(App& app) {
  EncounterPreview p = encounterPreview(app.store.S);
  auto list = [](const std::vector<std::string>& names, const char* none) {
    // Each name is escaped; an empty list shows the given fallback sentence.
    if (names.empty()) return "<p class=\"small\">" + std::string(none) + "</p>";
    std::string out = "<ul>";
    for (auto& n : names) out += "<li>" + esc(n) + "</li>";
    return out + "</ul>";
  };
  // Confirm sends v13-encounter-confirm, which is handled by encounterConfirm; Cancel sends close.
  std::string body =
      "<p>Clear target flags, once-per-turn flags, short combat buffs and enabled conditional riders. Resource uses stay "
      "spent; unrelated temporary HP and lasting equipment stay.</p><h3>Will end</h3>" +
      list(p.ending, "No tracked short combat effects are active.") + "<h3>Will remain</h3>" +
      list(p.remaining, "No remaining active effects") + "<div class=\"dialog-actions\">" +
      btn("End encounter", "v13-encounter-confirm", "", "primary") + btn("Cancel", "close") + "</div>";
  app.openDialog("End of encounter", body);
}

void encounterConfirm(App& app) {
  app.store.remember();
  resetEncounterState(app.store.S);
  // resetEncounterState does the clearing the dialog described; the dialog is closed before the
  // commit.
  app.closeDialog();
  app.store.commit("Encounter ended. Combat effects cleared; uses remain spent.");
}

bool isOneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

}  // namespace

// ---- the panel ----

std::string turnStrip(App& app) {
  const Value* turn = app.store.get("rules.turn");
  auto flag = [&](const char* k) { return turn && truthy(member(*turn, k)); };
  // A missing turn reads as round 1, and any round below 1 is shown as 1.
  double round = turn ? num(member(*turn, "round"), 1) : 1;
  std::string out = "<div class=\"turn-strip\" role=\"group\" aria-label=\"This turn\"><span class=\"small\">Round " +
                    formatNumber(round < 1 ? 1 : round) + "</span>";
  for (auto [k, label] : {std::pair{"action", "Action"}, std::pair{"bonus", "Bonus action"}, std::pair{"reaction", "Reaction"}}) {
    bool spent = flag(k);
    // Each button sends gh-turn with its key, which turnFlip toggles; aria-pressed mirrors the
    // spent flag.
    out += btn(std::string(label) + " <span class=\"small\">" + (spent ? "spent" : "ready") + "</span>", "gh-turn",
               (attr("data-key", k) + attr("aria-pressed", spent ? "true" : "false")).substr(1),
               spent ? "turn spent" : "turn");
  }
  if (flag("slot")) out += "<span class=\"small\">Spell slot used this turn</span>";
  out += btn("Next turn", "gh-turn-next", "", "link");
  const Ctx& c = app.ctx();
  bool champion = false;
  // Start my turn appears when any class row passes c.sub with these arguments, and it sends
  // core-turn.
  for (auto& r : c.rows()) champion = champion || c.sub(r, "fighter", "Champion", 10);
  if (champion) out += btn("Start my turn", "core-turn", "", "small");
  bool featSpent = false;
  // Shown only when some once-per-turn feat use is spent, the same condition featTurn refuses on.
  for (auto& p : perTurnFeatPools(c)) featSpent = featSpent || usedCount(app.store.S, p.key) > 0;
  if (featSpent) out += btn("Once-per-turn feats ready", "v7-feat-turn", "", "small ghost");
  return out + "</div>";
}

std::string concentrationBlock(App& app) {
  std::string conc(str(app.store.get("concentration")));
  // An empty concentration entry means not concentrating; the Ctx and the save stat are read only
  // otherwise.
  if (conc.empty()) return "<p class=\"concentration\">Not concentrating</p>";
  const Ctx& c = app.ctx();
  std::string line = concentrationLine(c, app.snapshot().stat("save:con"));
  return "<p class=\"concentration on\">Concentrating on " + esc(conc) + " " +
         btn("End", "end-concentration", "", "small ghost") + (line.empty() ? "" : "<br><span class=\"small\">" + esc(line) + "</span>") +
         "</p>";
}

namespace {

std::string effectsStripWith(App& app, const Ctx& c, KnownSpells& known) {
  const Value& R = app.store.S;
  std::string tags;
  // Tag order is fixed: conditions, class states by row, Mage Armour, spell benefits, True Strike,
  // exhaustion.
  for (auto& part : conditionParts(text(member(R, "conditions")))) tags += tag(esc(part), {}, "condition");
  for (auto& r : c.rows()) {
    const Value* active = c.rule(r, "active");
    if (!active || !active->is_object()) continue;
    std::string rowTags;
    // Both sacred and sacredWeapon map to Sacred Weapon, so a row with both on shows the tag
    // twice.
    for (auto [k, name] : kClassStates)
      if (truthy(member(*active, k))) rowTags += tag(name);
    if (rowTags.empty()) continue;
    // The row's class view ends its own effects.
    tags += "<span class=\"class-effects\"" + attr("data-mc", r.id) + ">" + rowTags +
            btn("End class effects", "core-end-effects", "", "small ghost") + "</span>";
  }
  std::string mode(str(member(R, "acMode"), "unarmoured"));
  // While Mage Armour is on, its tag has an end button; the dimmed off tag with Turn on appears
  // only when mageArmourOffered holds, which may build the known-spell set.
  if (mode == "mage") tags += tag("Mage Armour, base AC 13", endButton("mage:off"));
  else if (mageArmourOffered(c, known)) tags += tag("Mage Armour is off", endButton("mage:on", "Turn on"), "dim");
  const Value* buffs = c.get("combat.buffs");
  for (auto& b : spellBenefits())
    if (buffs && truthy(member(*buffs, b.key))) tags += tag(b.tag, endButton(std::string("buff:") + b.key));
  if (truthy(c.get("combat.riders.trueStrike"))) tags += tag("True Strike on your attacks", endButton("rider:trueStrike"));
  // Floored and clamped to 0–6: a stored 7.9 shows Exhaustion 6, and 0 or below shows no tag.
  double exhaustion = clampNumber(std::floor(num(member(R, "exhaustion"))), 0, 6);
  if (exhaustion > 0) tags += tag("Exhaustion " + formatNumber(exhaustion), {}, "condition");
  std::string out = "<div class=\"effects-strip\"><h3>Active effects</h3>";
  if (tags.empty()) return out + "<p class=\"small\">Nothing active. Casting a spell that changes your numbers switches it on here.</p></div>";
  out += "<div class=\"tags\">" + tags + "</div>";
  // The end-all button appears only when anyBenefitOn holds, the same test endAllBenefits refuses
  // on.
  if (anyBenefitOn(R)) out += btn("End all spell benefits", "v7-end-buffs", "", "small ghost");
  return out + "</div>";
}

std::string ongoingBenefitsWith(App& app, const Ctx& c, KnownSpells&) {
  auto& s = app.store;
  std::string out = "<div class=\"form-grid\">" + field(s, "Concentration spell", "concentration") + "</div>";
  out += check(s, "This concentration spell affects me", "combat.selfConcentration");
  // Matches by letters only, so "Enlarge/Reduce" and "enlarge reduce" both show the size choice.
  if (lettersLower(c.textAt("concentration")) == "enlargereduce")
    out += select(s, "Size effect", "combat.enlargeMode",
                  {{"enlarge", "Enlarge · +1d4 weapon damage"}, {"reduce", "Reduce · −1d4 weapon damage (minimum 1)"}});
  if (canDivineFavor(c)) out += check(s, "Divine Favor · +1d4 weapon damage", "combat.buffs.divineFavor");
  out += check(s, "Shield spell · +5 AC", "combat.buffs.shieldSpell") + check(s, "Longstrider · +10 ft", "combat.buffs.longstrider") +
         check(s, "Haste lethargy · speed 0", "combat.buffs.hasteLethargy") + check(s, "Magic Weapon spell", "combat.buffs.magicWeapon");
  if (truthy(c.get("combat.buffs.magicWeapon"))) {
    // The empty first option leaves no target chosen, and attacks without an id cannot be picked.
    Options weapons{{"", "Choose a weapon"}};
    for (auto& a : allAttacks(c)) {
      std::string id = text(member(a, "id"));
      if (!id.empty()) weapons.emplace_back(id, text(member(a, "name")));
    }
    out += "<div class=\"form-grid\">" + select(s, "Magic Weapon target", "combat.buffs.magicWeaponId", weapons) +
           select(s, "Spell bonus", "combat.buffs.magicWeaponBonus", {{"1", "+1"}, {"2", "+2"}, {"3", "+3"}}) + "</div>";
  }
  return out;
}

}  // namespace

// Each of these two entry points builds its own KnownSpells, so calling both can list the spells
// twice; vitalityPanel shares one instead.
std::string effectsStrip(App& app) {
  const Ctx& c = app.ctx();
  KnownSpells known(c);
  return effectsStripWith(app, c, known);
}

std::string ongoingBenefits(App& app) {
  const Ctx& c = app.ctx();
  KnownSpells known(c);
  return ongoingBenefitsWith(app, c, known);
}

std::string vialPicture(double hp, double maxHp) {
  // The picture is 416 units tall; its chamber runs from 96 to 320 and the liquid's surface sprite
  // is 64 units tall, centred on the level.
  double fraction = maxHp > 0 ? std::clamp(hp / maxHp, 0.0, 1.0) : 0.0;
  // The level is 96 plus the empty share of the 224-unit chamber, rounded to hundredths: 30 of 40
  // HP gives 96 + 0.25 × 224 = 152, with the surface sprite at 120. A zero or negative maximum
  // draws an empty vial at 320.
  double level = std::round((96 + (1 - fraction) * 224) * 100) / 100;
  std::string cut = formatNumber(level), top = formatNumber(level - 32);
  return "<svg class=\"vial\" viewBox=\"0 0 160 416\" aria-hidden=\"true\" focusable=\"false\"" + attr("data-level", cut) +
         "><defs><clipPath id=\"vial-chamber\"><rect x=\"24\" y=\"96\" width=\"112\" height=\"224\" rx=\"44\"/></clipPath></defs>"
         "<rect class=\"vial-stopper\" x=\"54\" y=\"4\" width=\"52\" height=\"26\" rx=\"7\"/>"
         "<rect class=\"vial-neck\" x=\"60\" y=\"26\" width=\"40\" height=\"80\" rx=\"6\"/>"
         "<g clip-path=\"url(#vial-chamber)\"><rect class=\"vial-back\" x=\"24\" y=\"96\" width=\"112\" height=\"224\"/>"
         "<rect class=\"vial-liquid\" x=\"24\"" + attr("y", cut) + " width=\"112\" height=\"320\"/>"
         "<g class=\"vial-surface\"" + attr("transform", "translate(24 " + top + ")") +
         "><path d=\"M0 32q14-9 28 0t28 0 28 0 28 0v10q-14 9-28 0t-28 0-28 0-28 0z\"/></g></g>"
         "<rect class=\"vial-glass\" x=\"24\" y=\"96\" width=\"112\" height=\"224\" rx=\"44\"/>"
         "<path class=\"vial-base\" d=\"M44 330h72l20 72h-112z\"/></svg>";
}

std::string vitalityPanel(App& app, std::string_view extra, bool withVial) {
  auto& s = app.store;
  const Snapshot& snap = app.snapshot();
  double maxHp = snap.stat("hp");
  double hp = num(s.get("hp")), temp = std::max(0.0, num(s.get("temp")));
  // Down takes precedence over low for the class; with a maximum of 40, 9 HP is low and 10 is not.
  // Any temporary HP adds warded.
  bool down = hp <= 0;
  bool low = hp < maxHp / 4;
  std::string out = "<div class=\"vitality" + std::string(down ? " down" : low ? " low" : "") + (temp > 0 ? " warded" : "") + "\">";
  if (withVial) out += "<div class=\"vial-row\">" + vialPicture(hp, maxHp) + "<div class=\"vial-words\">";
  out += "<p class=\"hp-line\"><strong class=\"hp-now\">" + formatNumber(hp) + "</strong> <span>/ " + formatNumber(maxHp) + "</span>" +
         (temp > 0 ? " <span class=\"small\">" + formatNumber(temp) + " temporary HP</span>" : "") + "</p>";
  if (down) out += "<p class=\"warn\">Down. Record death saves below.</p>" + deathSaves(s);
  if (withVial) out += "</div></div>";
  // The meter's max is at least 1 even when the maximum is 0, and a negative HP shows as 0.
  out += "<meter min=\"0\"" + attr("max", formatNumber(std::max(1.0, maxHp))) + attr("value", formatNumber(std::max(0.0, hp))) +
         attr("low", formatNumber(maxHp / 4)) + attr("optimum", formatNumber(maxHp)) + " aria-label=\"Hit points\"></meter>";
  if (low && !down) out += "<p class=\"small warn\">Low: below one quarter of your hit points.</p>";
  out += "<div class=\"card-actions hp-controls\"><label class=\"field inline\"><span>Amount</span><input type=\"number\" min=\"0\"" +
         attr("max", formatNumber(kMaxHitPointAmount)) + " step=\"1\" value=\"1\"" + attr("id", kAmountBox) + "></label>" +
         btn("Damage", "damage", attr("data-with", kAmountBox).substr(1), "danger") +
         btn("Heal", "heal", attr("data-with", kAmountBox).substr(1)) +
         btn("Temp HP", "gh-temp",
             (attr("data-with", kAmountBox) + attr("title", "Set temporary hit points to the amount in the box. They do not stack.")).substr(1)) +
         btn("Undo", "undo", "", "ghost") + "</div>";
  out += "<div class=\"form-grid\">" + field(s, "Temporary HP", "temp", "number", "min=\"0\" max=\"9999\"") + "</div>";
  const Ctx& c = app.ctx();
  // One known-spell set serves both the effects strip and the spell benefits section.
  KnownSpells known(c);
  out += turnStrip(app) + concentrationBlock(app) + effectsStripWith(app, c, known);
  out += "<div class=\"form-grid\">" + check(s, "Heroic Inspiration", "inspiration") +
         field(s, "Exhaustion", "exhaustion", "number", "min=\"0\" max=\"6\"") + "</div>";
  out += hitDiceSection(app, c, down);
  out += "<details class=\"spell-benefits\"><summary>Spell benefits and concentration</summary>" +
         ongoingBenefitsWith(app, c, known) + "</details>";
  out += std::string(extra) + "</div>";
  return panel("Vitality", out,
               btn("?", "v8-stat", "data-key=\"hp\" aria-label=\"Maximum HP breakdown\"", "ghost small") +
                   btn("End of encounter", "v7-clear-conditions", "", "ghost"));
}

void registerVitality(App& app) {
  app.dispatch.add({"vitality-class", Slot::ClassActions,
                    [](const Event& e, App&) { return e.action == "core-turn"; },
                    [](App& a, const Event&) {
                      // Maximum HP is read before remember and passed to startTurn.
                      double maxHp = a.snapshot().stat("hp");
                      a.store.remember();
                      startTurn(a.store.S, maxHp);
                      a.store.commit("Turn checklist reset. Review durations.");
                    },
                    "Could not complete that action."});
  app.dispatch.add({"class-effects-end", Slot::ClassActions, [](const Event& e, App&) { return e.action == "core-end-effects"; },
                    [](App& a, const Event&) { endRowEffects(a); }, "Could not complete that action.", true});
  app.dispatch.add({"encounter-and-benefits", Slot::Multiclass,
                    [](const Event& e, App&) { return isOneOf(e.action, {"v7-clear-conditions", "v7-end-buffs", "v7-feat-turn"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "v7-clear-conditions") encounterDialog(a);
                      else if (e.action == "v7-end-buffs") endAllBenefits(a);
                      else featTurn(a);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"death-and-encounter", Slot::Growth,
                    [](const Event& e, App&) { return isOneOf(e.action, {"v10-death", "v13-encounter-confirm"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "v10-death") deathSave(a, e);
                      else encounterConfirm(a);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"vitality-presentation", Slot::Pages,
                    [](const Event& e, App&) { return isOneOf(e.action, {"gh-temp", "gh-turn", "gh-turn-next", "gh-effect-end"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "gh-temp") temporaryHp(a, e);
                      else if (e.action == "gh-turn") turnFlip(a, e);
                      else if (e.action == "gh-turn-next") {
                        a.store.remember();
                        nextTurn(a.store.S);
                        a.store.commit("New turn. Action, bonus action and reaction are ready.");
                      } else effectEnd(a, e);
                    },
                    "Could not complete that action."});
  app.dispatch.add({"vitality", Slot::General,
                    [](const Event& e, App&) { return isOneOf(e.action, {"damage", "heal", "end-concentration"}); },
                    [](App& a, const Event& e) {
                      if (e.action == "damage") damage(a, e);
                      else if (e.action == "heal") heal(a, e);
                      else if (!str(a.store.get("concentration")).empty()) {
                        a.store.remember();
                        endConcentration(a.store.S);
                        a.store.commit("Concentration ended.");
                      }
                    },
                    "That action could not be completed."});

  // What the import checks require of these members, typing keeps.
  auto flag = [](App&, std::string_view, Value v, bool&) -> Value { return Value(truthy(v)); };
  // Inspiration, self-concentration and spell benefit keys are stored as booleans, whatever the
  // form sends.
  app.fieldRules.push_back({[](std::string_view p) {
                              return p == "inspiration" || p == "combat.selfConcentration" ||
                                     (p.starts_with("combat.buffs.") && isSpellBenefitKey(p.substr(13)));
                            },
                            flag});
  app.fieldRules.push_back({[](std::string_view p) { return p == "combat.buffs.magicWeaponBonus"; },
                            [](App&, std::string_view, Value v, bool& writeBack) -> Value {
                              // A non-finite number becomes 1; finite values are rounded and
                              // clamped to 1–3, so 2.6 becomes 3 and 7 becomes 3. writeBack is set
                              // whenever the result differs from the number read.
                              double n = num(v, 1);
                              double out = clampNumber(std::isfinite(n) ? jsRound(n) : 1, 1, 3);
                              if (out != n) writeBack = true;
                              return out;
                            }});
  app.fieldRules.push_back({[](std::string_view p) { return p == "combat.enlargeMode" || p == "combat.buffs.magicWeaponId"; },
                            [](App&, std::string_view p, Value v, bool& writeBack) -> Value {
                              std::string t = text(v);
                              // An enlargeMode other than enlarge or reduce is replaced by enlarge
                              // with writeBack set; the Magic Weapon target is kept as text.
                              if (p == "combat.enlargeMode" && t != "enlarge" && t != "reduce") {
                                writeBack = true;
                                return Value("enlarge");
                              }
                              return Value(t);
                            }});
  // A spell name typed by hand is no longer the one cast from the spell list.
  app.fieldRules.push_back({[](std::string_view p) { return p == "concentration"; },
                            [](App& a, std::string_view, Value v, bool&) -> Value {
                              std::string t = text(v);
                              // Compares against the value still stored, so the source is cleared
                              // only when the name actually changes.
                              if (t != str(a.store.get("concentration"))) a.store.S.as_object()["concentrationSource"] = "";
                              return Value(t);
                            }});
  app.featurePanels.push_back([](App& a) {
    // The notes are comma-separated, and effectsStripWith splits this text into condition tags.
    return panel("Conditions",
                 "<div class=\"form-grid\">" +
                     field(a.store, "Optional condition notes (affect related calculations)", "conditions") +
                     "</div><p class=\"small\">Separate conditions with commas. Paralyzed, Petrified, Stunned and "
                     "Unconscious count as Incapacitated: concentration ends and the Aura of Protection stops.</p>");
  });
}

}  // namespace hm
