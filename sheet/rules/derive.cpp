/*
 * Builds one Snapshot of every character-wide number from a rules context. Each number is a Stat
 * whose value comes with Line entries that explain it. Deriver::run asks Ctx and the Registry for
 * abilities, saves, skills, initiative, passive Perception, speed, AC, HP, spell figures, slots,
 * pools, attacks and gun state, in a fixed order. It caches the penalty before the first stat that
 * uses it, and computes skills before passive Perception, which reads skill:Perception from the
 * map. At the end, run appends a balancing line to any stat whose active lines miss its value. The
 * derive overloads wrap a record or context in a Deriver, and Snapshot::toJson serializes the
 * result with linesJson.
 */
#include "sheet/record/lists.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/work_count.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

double Snapshot::stat(const std::string& key) const {
  auto it = stats.find(key);
  return it == stats.end() ? 0 : it->second.value;
}

// The returned pointer addresses the map element itself, so it stays valid only while this
// snapshot and its stats map are alive.
const Stat* Snapshot::find(const std::string& key) const {
  auto it = stats.find(key);
  return it == stats.end() ? nullptr : &it->second;
}

// std::floor rounds toward negative infinity, so odd scores below 10 round down: 15 gives
// floor(2.5) = 2, while 9 gives floor(-0.5) = -1.
double Snapshot::mod(std::string_view a) const { return std::floor((score(a) - 10) / 2); }

std::string statLabel(const std::string& key) {
  // rfind(prefix, 0) == 0 is a prefix test, and substr(8) drops the eight characters of
  // "ability:". Keys not handled here fall through to bonusLabel.
  if (key.rfind("ability:", 0) == 0) return abilityName(key.substr(8));
  if (key == "proficiency") return "Proficiency bonus";
  if (key == "dc") return "Save DC";
  if (key == "spellAttack") return "Spell attack";
  if (key == "passivePerception") return "Passive Perception";
  return bonusLabel(key);
}

namespace {

Line line(std::string name, double value, std::string source = "", std::string target = "") {
  Line l;
  l.name = std::move(name);
  l.value = value;
  l.source = std::move(source);
  l.target = std::move(target);
  return l;
}

// Counts only active lines that carry a number; inactive lines are shown but never summed, and
// text-valued lines add nothing. run and the stat builders compare this sum with a stat's value to
// find unexplained amounts.
double activeSum(const std::vector<Line>& lines) {
  double s = 0;
  for (auto& l : lines)
    if (l.active && l.textValue.empty()) s += l.value;
  return s;
}

// Movement of the Monk table at a level: the digits of its column, else the published steps.
double monkMovement(const Ctx& c, int level) {
  // Monks below level 2 get no movement bonus from this table.
  if (level < 2) return 0;
  if (const Value* row = c.progression("monk", level)) {
    // Keeps only the digits of the row's text, so a cell such as "+15 ft." yields 15. No digits,
    // or four or more digits, falls back to the step ladder below; for example, level 11 gives 20
    // there.
    std::string t = text(member(*row, "movement"));
    std::string digits;
    for (char ch : t)
      if (std::isdigit(static_cast<unsigned char>(ch))) digits += ch;
    if (!digits.empty() && digits.size() < 4) return std::stod(digits);
  }
  return level >= 18 ? 30 : level >= 14 ? 25 : level >= 10 ? 20 : level >= 6 ? 15 : 10;
}

// Holds the context by reference and one Registry built over it. The cached penalty is filled by
// run before any save, skill, initiative or spell attack reads it.
class Deriver {
 public:
  Deriver(const Ctx& c) : c(c), reg(c, false) {}

  Snapshot run() {
    // Counts each derivation in the shared rules work counters.
    ++rulesWork().derivations;
    Snapshot s;
    s.level = c.totalLevel();
    s.proficiencyBonus = c.pb();
    for (auto& r : c.rows()) s.classes.push_back({r.key, r.level, r.subclass});
    // Must be set before the first save at 86, because save, skill, initiative and spell attack
    // subtract it.
    penalty = c.penalty();
    for (auto a : ABILITIES) s.stats["ability:" + std::string(a)] = ability(a);
    s.stats["proficiency"] = {static_cast<double>(c.pb()),
                              {line("Total character level " + std::to_string(c.totalLevel()), c.pb())}};
    for (auto a : ABILITIES) s.stats["save:" + std::string(a)] = save(a);
    for (auto& sk : skillTable()) s.stats["skill:" + std::string(sk.name)] = skill(sk.name);
    s.stats["initiative"] = initiative();
    // Relies on the skill loop above having stored skill:Perception.
    s.stats["passivePerception"] = passive(s.stats["skill:Perception"]);
    s.stats["speed"] = speed();
    s.stats["ac"] = armourClass(s.acFormula);
    s.stats["hp"] = maxHp();
    const ClassRow* caster = castingRow();
    s.casts = caster != nullptr;
    // Without a casting row, the primary row still feeds the DC and attack, but casts stays false
    // and toJson then writes null for both.
    const ClassRow& row = caster ? *caster : c.primary();
    s.castingRow = row.id;
    s.stats["dc"] = spell(row, true);
    s.stats["spellAttack"] = spell(row, false);
    s.darkvision = darkvision();
    s.carried = carried();
    // Capacity is the Strength score times 15 times the carrying multiplier, which defaults to 1
    // and is floored at 0.25. Strength 14 with multiplier 2 gives 420; with 0.1 it is raised to
    // 0.25, giving 52.5.
    s.capacity = c.score("str") * 15 * std::max(0.25, num(c.get("carryingMult"), 1));
    // A slot of level n is stored at index n - 1.
    for (auto& sl : coreSlots(c)) s.slots[sl.level - 1] = sl.max;
    if (auto pact = pactSlots(c)) {
      s.pactCount = pact->max;
      s.pactLevel = pact->level;
    }
    for (auto& p : corePools(c))
      s.pools.push_back({p.id, p.key, p.name, p.group, p.owner, p.max, usedCount(c.R, p.key)});
    s.attacks = attackSummaries(c, reg);
    s.attacksPerAction = attackCount(c);
    // Risk Dice and guns are filled only when the Gunslinger rules are on; otherwise riskSize
    // stays 0 and toJson writes null.
    if (gsOn(c)) {
      s.riskCount = gsRiskCount(c);
      s.riskSize = gsRiskSize(c);
      for (auto& g : gunSummaries(c)) s.guns.push_back({g.name, g.ammo, g.capacity, g.state});
    }
    if (auto w = c.armourWarning(); !w.empty()) s.warnings.push_back(w);
    if (auto w = c.shieldWarning(); !w.empty()) s.warnings.push_back(w);
    // Every number equals the sum of its active lines; what no named line explains is shown.
    for (auto& [key, st] : s.stats) {
      // The 1e-9 tolerance ignores floating-point noise. HP clamped up to 1 gets its own label: an
      // entered base of -3 gives value 1 against lines summing to -3, so a "Minimum 1 HP" line of
      // +4 is added.
      double diff = st.value - activeSum(st.lines);
      if (std::abs(diff) > 1e-9)
        st.lines.push_back(line(key == "hp" && st.value == 1 ? "Minimum 1 HP" : "Unresolved contribution · review source",
                                diff));
    }
    return s;
  }

 private:
  const Ctx& c;
  Registry reg;
  double penalty = 0;

  double bonus(std::string_view k) { return reg.bonus(k); }

  // Each registry row for the key becomes a line named after its source, with the row's value and
  // the key's label as target. A row carrying a reason is shown inactive with that reason, so it
  // is listed but not counted.
  void bonusLines(std::vector<Line>& out, std::string_view k) {
    for (auto& b : reg.bonusRows(k)) {
      // A rule of a feat, class or species the character does not have would only be noise.
      if (!b.reason.empty() && !reg.belongsToCharacter(*b.row)) continue;
      Line l = line(b.row->source.name, b.e->value, b.row->source.type, bonusLabel(k));
      l.active = b.reason.empty();
      l.reason = b.reason;
      out.push_back(std::move(l));
    }
  }

  void penaltyLine(std::vector<Line>& out) {
    // Shown as a negative line only when a penalty exists.
    if (penalty) out.push_back(line("Exhaustion / binding penalty", -penalty, "condition"));
  }

  // The entered score comes first, then every score row for this ability, each active only without
  // a reason. Any gap to the final score becomes an "Ability score cap" line. For example, entered
  // 19 plus an active +2 row against a score of 20 adds a cap line of -1. The gap test here is
  // exact, not toleranced.
  Stat ability(const char* a) {
    Stat st;
    st.value = c.score(a);
    st.lines.push_back(line(c.separateBackground() ? std::string("Base ") + abilityName(a)
                                                   : "Entered score (legacy: includes background)",
                            c.enteredScore(a), "record"));
    for (auto& r : c.scoreRows()) {
      if (r.ability != a) continue;
      Line l = line(r.name, r.value, r.source, abilityName(a));
      l.active = r.reason.empty();
      l.reason = r.reason;
      st.lines.push_back(std::move(l));
    }
    double diff = st.value - activeSum(st.lines);
    if (diff != 0) {
      Line l = line("Ability score cap", diff, "rules");
      // When an item sets the score and its value equals the result, the cap line names the item
      // as the reason.
      if (auto item = c.itemScore(a); item && item->first == st.value)
        l.reason = item->second + " sets " + abilityName(a) + " to " + formatNumber(item->first);
      st.lines.push_back(std::move(l));
    }
    return st;
  }

  bool rogueSlippery(const ClassRow& r, std::string_view a) {
    // Rogue level 15 in this row grants the save only for Wisdom and Charisma.
    return (a == "wis" || a == "cha") && c.at(r, "rogue", 15);
  }

  Stat save(const char* a) {
    // Proficiency entered on the record for saves.<a> takes precedence, and the class scan below
    // runs only without it.
    bool entered = truthy(c.get(std::string("saves.") + a));
    double pb = c.pb();
    // The best class view: Monk 14 or Rogue 15 add proficiency a view without it lacks.
    std::string classProf;
    if (!entered)
      for (auto& r : c.rows()) {
        if (c.at(r, "monk", 14)) classProf = "Monk · Disciplined Survivor";
        else if (rogueSlippery(r, a)) classProf = "Rogue · Slippery Mind";
        if (!classProf.empty()) break;
      }
    std::vector<std::string> feats;
    // combat.featSaves maps a feat name to the ability it trains; a feat counts only while it is
    // selected.
    if (const Value* fs = c.get("combat.featSaves"); fs && fs->is_object())
      for (const auto& kv : fs->get_object())
        if (str(&kv.value()) == a && c.featSelected(kv.key())) feats.emplace_back(kv.key());
    double aura = 0;
    // Any Paladin row of level 6 or more grants the aura unless the character is Incapacitated.
    // The aura is the Charisma modifier with a floor of 1, so -1 becomes 1.
    for (auto& r : c.rows())
      if (c.at(r, "paladin", 6) && !c.hasCondition("Incapacitated")) aura = std::max(1.0, c.mod("cha"));

    Stat st;
    st.lines.push_back(line(std::string(abilityName(a)) + " modifier", c.mod(a), "ability"));
    // Training from the record and from feats merges into one line, so proficiency is added once
    // however many sources apply.
    if (entered || !feats.empty()) {
      std::string names;
      for (auto& f : feats) names += (names.empty() ? "" : " / ") + f;
      if (entered) names = names.empty() ? "Starting save training" : "Starting save training / " + names;
      st.lines.push_back(line(names + " · proficiency applies once", pb, "training"));
    } else if (!classProf.empty()) {
      st.lines.push_back(line(classProf, pb, "class"));
    }
    if (aura) st.lines.push_back(line("Paladin · Aura of Protection", aura, "class"));
    bonusLines(st.lines, std::string("save:") + a);
    bonusLines(st.lines, "saves");
    penaltyLine(st.lines);
    bool prof = entered || !feats.empty() || !classProf.empty();
    // Mirrors the lines: modifier, one proficiency bonus if any source trains the save, both save
    // bonus keys, minus the penalty, plus the aura. A save never reaches rank 2.
    st.value = c.mod(a) + (prof ? pb : 0) + bonus(std::string("save:") + a) + bonus("saves") - penalty + aura;
    st.rank = prof ? 1 : 0;
    return st;
  }

  int permanentRank(const std::string& n) {
    const Value* sk = c.get("skills");
    double v = sk ? num(member(*sk, n)) : 0;
    // The stored value is thresholded, so 1.5 counts as trained and 2 or more as expertise.
    return v >= 2 ? 2 : v >= 1 ? 1 : 0;
  }

  // The automatic rank: a custom background's skills, or a Skilled choice made at a level up.
  bool autoSkill(const std::string& n) {
    // Custom background skills count only while no named background is chosen.
    if (str(c.get("rules.background")).empty() && listHas(c.get("rules.customBackground.skills"), n)) return true;
    if (!c.featSelected("Skilled")) return false;
    // A Skilled pick logged at a level-up counts once the class row named by classId, or by
    // classKey when classId is empty, has reached the entry's "to" level. An entry with to 4 is
    // ignored while that row is level 3.
    if (const Value* log = c.get("advancementLog"); log && log->is_array())
      for (const auto& rec : log->get_array()) {
        if (!listHas(member(rec, "skills"), n)) continue;
        std::string id(str(member(rec, "classId")));
        const ClassRow* row = c.find(id.empty() ? std::string(str(member(rec, "classKey"))) : id);
        if (row && row->level >= num(member(rec, "to"))) return true;
      }
    return false;
  }

  // Computes one candidate per class row and returns the best. The first row is always taken, and
  // only a strictly higher value replaces it, so ties keep the earlier row. With no rows, a
  // default Stat with value 0 and no lines is returned.
  Stat skill(const char* name) {
    std::string n = name;
    std::string s = skillAbility(n);
    double pb = c.pb();
    // Sources that hold in every view.
    std::vector<std::string> sources;
    int base = 0;
    // Each holding source raises the shared base rank to at least its own rank and adds its label.
    auto source = [&](bool holds, int rank, std::string label) {
      if (!holds) return;
      base = std::max(base, rank);
      sources.push_back(std::move(label));
    };
    int perm = permanentRank(n);
    source(perm > 0, perm, "Permanent training");
    std::string bgKey(str(c.get("rules.background")));
    const BackgroundData* bg = background(bgKey);
    // Only the background's first two skills are checked.
    source(bg && (n == bg->skills[0] || n == bg->skills[1]), 1, "Background · " + bgKey);
    source(str(c.get("rules.speciesSkill")) == n, 1, "Species skill");
    source(c.featSelected("Skilled") && listHas(c.get("combat.skilled"), n), 1, "Skilled");
    bool autoRank = autoSkill(n);

    Stat best;
    bool first = true;
    for (auto& r : c.rows()) {
      std::vector<std::string> src = sources;
      int rank = base;
      bool classSkill = listHas(c.rule(r, "classSkills"), n), exp = listHas(c.rule(r, "expertise"), n);
      if (classSkill || exp) {
        // This row's expertise gives rank 2 and its class skills give rank 1.
        rank = std::max(rank, exp ? 2 : 1);
        src.push_back(classLabel(r.key) + " training");
      }
      // The other rows' class skills count too: a skill is trained once, whichever class gave it.
      for (auto& o : c.rows()) {
        if (&o == &r) continue;
        bool cs = listHas(c.rule(o, "classSkills"), n), ex = listHas(c.rule(o, "expertise"), n);
        if (cs || ex) {
          // Another row's expertise still yields only rank 1 here.
          rank = std::max(rank, 1);
          src.push_back(classLabel(o.key) + " training");
        }
      }
      // The automatic rank adds its label only when nothing else trained the skill, but it always
      // lifts rank to at least 1.
      if (autoRank && rank == 0) src.push_back("Active class / vestige training");
      if (autoRank) rank = std::max(rank, 1);
      Stat st;
      st.lines.push_back(line(std::string(abilityName(s)) + " modifier", c.mod(s), "ability"));
      if (rank > 0) {
        std::string names;
        for (auto& x : src) names += (names.empty() ? "" : " / ") + x;
        // Expertise adds twice the proficiency bonus in a single line.
        st.lines.push_back(line(names + " · proficiency applies once", pb * rank, "training"));
      }
      int withGs = rank;
      // A Gunslinger's granted skill lifts an untrained skill to rank 1 for this row only.
      if (c.at(r, "gunslinger") && listHas(c.rule(r, "guns") ? member(*c.rule(r, "guns"), "skills") : nullptr, n) &&
          withGs < 1) {
        st.lines.push_back(line("Gunslinger · granted skill", pb, "class"));
        withGs = 1;
      }
      if (n == "Survival" && c.sub(r, "gunslinger", "Big Game Hunter", 6) && withGs < 2) {
        // The line adds whatever proficiency is missing to reach rank 2. With proficiency 3, rank
        // 1 gains +3 and rank 0 gains +6.
        st.lines.push_back(line("Big Game Hunter · Survival expertise", pb * (2 - withGs), "subclass"));
        withGs = 2;
      }
      // The value is built separately from the lines; run adds a balancing line if the two
      // disagree.
      double v = c.mod(s) + withGs * pb + bonus("checks") + bonus("skill:" + n) + bonus("check:" + s) - penalty;
      // Jack of All Trades applies only when the skill stays untrained after every grant above,
      // adding half proficiency rounded down: 3 gives 1.
      if (c.at(r, "bard", 2) && withGs == 0) {
        v += std::floor(pb / 2);
        st.lines.push_back(line("Bard · Jack of All Trades", std::floor(pb / 2), "class"));
      }
      std::string order(str(c.rule(r, "order")));
      if (c.at(r, "cleric") && order == "Thaumaturge" && (n == "Arcana" || n == "Religion")) {
        // The Thaumaturge and Magician orders add the Wisdom modifier with a floor of 1.
        v += std::max(1.0, c.mod("wis"));
        st.lines.push_back(line("Cleric · Thaumaturge", std::max(1.0, c.mod("wis")), "class"));
      }
      if (c.at(r, "druid") && order == "Magician" && (n == "Arcana" || n == "Nature")) {
        v += std::max(1.0, c.mod("wis"));
        st.lines.push_back(line("Druid · Magician", std::max(1.0, c.mod("wis")), "class"));
      }
      bonusLines(st.lines, "skill:" + n);
      bonusLines(st.lines, "check:" + s);
      bonusLines(st.lines, "checks");
      penaltyLine(st.lines);
      st.value = v;
      st.rank = withGs;
      if (first || v > best.value) best = std::move(st);
      first = false;
    }
    return best;
  }

  Stat initiative() {
    Stat st;
    st.lines.push_back(line("Dexterity modifier", c.mod("dex"), "ability"));
    double manual = c.numAt("initBonus");
    if (manual) st.lines.push_back(line("Manual initiative adjustment", manual, "record"));
    bonusLines(st.lines, "initiative");
    bonusLines(st.lines, "checks");
    bonusLines(st.lines, "check:dex");
    penaltyLine(st.lines);
    // Dexterity modifier plus the manual initBonus plus the initiative, checks and check:dex
    // bonuses, minus the penalty; the lines above list the same terms.
    st.value = c.mod("dex") + manual + bonus("initiative") + bonus("checks") + bonus("check:dex") - penalty;
    return st;
  }

  Stat passive(const Stat& perception) {
    Stat st;
    // Adds 10 to the full Perception result, with the Perception breakdown copied beneath.
    st.lines.push_back(line("Passive check base", 10, "rules"));
    for (auto& l : perception.lines) st.lines.push_back(l);
    // The Perception lines already sum to the skill; a make-up line there is carried over too.
    double diff = perception.value - activeSum(perception.lines);
    if (std::abs(diff) > 1e-9) st.lines.push_back(line("Unresolved contribution · review source", diff));
    bonusLines(st.lines, "passivePerception");
    st.value = 10 + perception.value + bonus("passivePerception");
    return st;
  }

  bool wildShape(const ClassRow& r) {
    const Value* w = c.rule(r, "wild");
    // Wild Shape counts only for a Druid of level 2 or more whose record marks it active.
    return c.at(r, "druid", 2) && w && truthy(member(*w, "active"));
  }

  Stat speed() {
    Stat st;
    const WornView& w = c.worn();
    // The exhaustion level is floored and clamped to 0..6, costing 5 feet per level; 2.7 becomes
    // 2, for -10.
    double exh = clampNumber(std::floor(c.numAt("exhaustion")), 0, 6);
    bool heavy = w.mode == "heavy";
    bool unarmouredNoShield = w.mode == "unarmoured" && !w.shield;
    const ClassRow& p = c.primary();
    double s;
    // In Wild Shape, the entered form speed, default 30, replaces the walking speed. Class terms,
    // Large Form and armour Strength do not apply then.
    if (wildShape(p)) {
      double ws = num(c.rule(p, "wild") ? member(*c.rule(p, "wild"), "speed") : nullptr, 30);
      s = std::max(0.0, ws - 5 * exh + bonus("speed"));
      st.lines.push_back(line("Druid · Wild Shape speed", ws, "class"));
      bonusLines(st.lines, "speed");
      if (exh) st.lines.push_back(line("Exhaustion movement penalty", -5 * exh, "condition"));
    } else {
      double base = c.numAt("speed");
      s = std::max(0.0, base + bonus("speed") - 5 * exh);
      st.lines.push_back(line("Base walking speed", base, "record"));
      bonusLines(st.lines, "speed");
      if (exh) st.lines.push_back(line("Exhaustion movement penalty", -5 * exh, "condition"));
      // Fast Movement and Roving are lost in heavy armour. Unarmored Movement needs no armour and
      // no shield, and uses the Monk table for this row's level.
      auto classTerms = [&](const ClassRow& r) {
        if (c.at(r, "barbarian", 5) && !heavy) {
          s += 10;
          st.lines.push_back(line("Barbarian · Fast Movement", 10, "class"));
        }
        if (c.at(r, "monk", 2) && unarmouredNoShield) {
          double m = monkMovement(c, r.level);
          s += m;
          st.lines.push_back(line("Monk · Unarmored Movement", m, "class"));
        }
        if (c.at(r, "ranger", 6) && !heavy) {
          s += 10;
          st.lines.push_back(line("Ranger · Roving", 10, "class"));
        }
      };
      // The primary row's terms apply before the armour penalty and the other rows after it. Each
      // clamp at 0 therefore sees a different running total, and run balances any line gap this
      // leaves.
      classTerms(p);
      if (c.originIs("Goliath") && truthy(c.get("rules.active.large"))) {
        s += 10;
        st.lines.push_back(line("Goliath · Large Form", 10, "species"));
      }
      // Armour too heavy for the entered Strength slows the wearer.
      double str = c.enteredScore("str");
      // The Strength test uses the entered score. Without an inventory item, the preset's Strength
      // requirement counts only when the preset's mode and base match what is worn.
      if (w.armourItem) {
        if (w.armourDef->strength && str < w.armourDef->strength) {
          s = std::max(0.0, s - 10);
          st.lines.push_back(line(text(member(*w.armourItem, "name")) + " · unmet Strength requirement", -10, "item"));
        }
      } else if (const ArmourDef* a = armour(w.preset); a && a->mode == w.mode && a->base == w.base && a->strength &&
                                                         str < a->strength && !wildShape(p)) {
        s = std::max(0.0, s - 10);
        st.lines.push_back(line(std::string(a->name) + " · unmet Strength requirement", -10, "item"));
      }
      for (auto& r : c.rows())
        if (!r.primary) classTerms(r);
      s = std::max(0.0, s);
    }
    // The Haste line equals the speed it adds, so 30 becomes 60 with a +30 line.
    if (c.selfSpell("Haste")) {
      st.lines.push_back(line("Haste · double speed", s, "spell"));
      s *= 2;
    }
    // Lethargy applies after Haste, and its line cancels whatever speed remains.
    if (truthy(c.get("combat.buffs.hasteLethargy"))) {
      st.lines.push_back(line("Haste lethargy · speed set to zero", -s, "spell"));
      s = 0;
    }
    st.value = s;
    return st;
  }

  struct AcView {
    double value = 0;
    std::string label;  // the class defence that gave it, or "" for the armour formula
  };

  // Computes the AC one class row would give. Wild Shape returns the entered form AC, default 10
  // with a floor of 1, with no shield or bonuses. Otherwise the worn mode picks the base, then the
  // shield and extra bonuses are added.
  AcView acIn(const ClassRow& r) {
    const WornView& w = c.worn();
    double d = c.mod("dex");
    double shieldAc = shieldBonus();
    double extra = c.numAt("acBonus") + bonus("ac");
    if (wildShape(r)) {
      const Value* wild = c.rule(r, "wild");
      return {std::max(1.0, num(wild ? member(*wild, "ac") : nullptr, 10)), "Druid · entered Wild Shape armour class"};
    }
    double base;
    const std::string& m = w.mode;
    if (m == "light") base = w.base + d;
    else if (m == "medium") base = w.base + std::min(2.0, d);
    else if (m == "mage") base = 13 + d;
    else if (m == "binding") base = 10 + d + c.mod(c.castingAbilityOf(r));
    else if (m == "heavy" || m == "manual") base = w.base;
    else base = 10 + d;
    AcView v{base + shieldAc + extra, ""};
    // Unarmoured Defense alternatives are offered only when nothing is worn and the row is
    // automated. Dex 3 and Con 2 give 13 from the formula but 15 for a Barbarian, so the Barbarian
    // label wins. The Monk option needs no shield and never adds one.
    if (m == "unarmoured" && c.automated(r)) {
      // An alternative calculation only ever helps: the wearer picks the better one.
      auto offer = [&](double value, const char* label) {
        if (value > v.value) v = {value, label};
      };
      if (r.key == "barbarian") offer(10 + d + c.mod("con") + shieldAc + extra, "Barbarian · Unarmored Defense (Constitution)");
      if (r.key == "monk" && !w.shield) offer(10 + d + c.mod("wis") + extra, "Monk · Unarmored Defense (Wisdom)");
      if (c.sub(r, "sorcerer", "Draconic Sorcery", 3))
        offer(10 + d + c.mod("cha") + extra + shieldAc, "Draconic Sorcery · Draconic Resilience");
    }
    return v;
  }

  double shieldBonus() {
    // A worn shield adds 2 only with shield training or the legacy shield table rule.
    return c.worn().shield && (c.trained("shields") || truthy(c.get("tableRules.legacyShield"))) ? 2 : 0;
  }

  std::vector<const ClassRow*> acRows() {
    // combat.acChoice defaults to "best", which considers every row. A class key restricts the
    // choice to that row, and a key matching no row falls back to all rows.
    std::string choice(str(c.get("combat.acChoice"), "best"));
    std::vector<const ClassRow*> out;
    for (auto& r : c.rows())
      if (choice == "best" || r.key == choice) out.push_back(&r);
    if (out.empty())
      for (auto& r : c.rows()) out.push_back(&r);
    return out;
  }

  std::string formulaName(const AcView& winner) {
    const WornView& w = c.worn();
    // A winning class defence names itself. Otherwise the worn mode picks the text, with binding
    // checked before any item name.
    if (!winner.label.empty()) return winner.label;
    std::string base = formatNumber(w.base);
    std::string name = w.armourItem ? text(member(*w.armourItem, "name")) : "";
    if (w.mode == "binding") return "Binder · binding-ability AC formula";
    if (w.mode == "medium") return (name.empty() ? "Medium armour" : name) + " · " + base + " + DEX (max 2)";
    if (w.mode == "light") return (name.empty() ? "Light armour" : name) + " · " + base + " + DEX";
    if (w.mode == "heavy") return (name.empty() ? "Heavy armour" : name) + " · base " + base;
    if (w.mode == "manual") return "Manually entered base AC " + base;
    if (w.mode == "mage") return "Mage Armour · 13 + Dexterity";
    return "Unarmoured · 10 + Dexterity";
  }

  Stat armourClass(std::string& formula) {
    AcView best;
    bool first = true;
    // Strictly greater replaces, so ties keep the first row.
    for (const ClassRow* r : acRows()) {
      AcView v = acIn(*r);
      if (first || v.value > best.value) best = v;
      first = false;
    }
    Stat st;
    st.value = std::max(0.0, best.value);
    formula = formulaName(best);
    const WornView& w = c.worn();
    // A Wild Shape AC gets a single line. The registry AC bonuses are listed inactive, matching
    // acIn, which leaves them out.
    if (best.label == "Druid · entered Wild Shape armour class") {
      st.lines.push_back(line(formula, best.value, "class"));
      for (auto& b : reg.bonusRows("ac")) {
        Line l = line(b.row->source.name, b.e->value, b.row->source.type, "Armour Class");
        l.active = false;
        l.reason = "The Wild Shape armour class replaces other armour class";
        st.lines.push_back(std::move(l));
      }
      return st;
    }
    double d = c.mod("dex");
    std::string armourName = w.armourItem       ? text(member(*w.armourItem, "name"))
                             : w.mode == "mage" ? "Mage Armour spell"
                                                : "Entered " + w.mode + " armour";
    // The armour line shows only the fixed base (10, 13 or the worn base); Dexterity and shield
    // follow as their own lines.
    double armourValue = w.mode == "unarmoured" || w.mode == "binding" ? 10 : w.mode == "mage" ? 13 : w.base;
    st.lines.push_back(line(armourName, armourValue, "armour"));
    if (w.mode == "light" || w.mode == "unarmoured" || w.mode == "mage" || w.mode == "binding") {
      if (d) st.lines.push_back(line("Dexterity", d, "ability"));
    } else if (w.mode == "medium" && std::min(2.0, d)) {
      st.lines.push_back(line("Dexterity (maximum +2)", std::min(2.0, d), "ability"));
    }
    double shieldAc = shieldBonus();
    if (shieldAc) st.lines.push_back(line(w.shieldItem ? text(member(*w.shieldItem, "name")) : "Shield", 2, "shield"));
    double manual = c.numAt("acBonus");
    if (manual) st.lines.push_back(line("Manual AC adjustment", manual, "record"));
    // An untrained shield appears as an inactive zero line carrying the warning.
    if (std::string warn = c.shieldWarning(); !warn.empty() && !shieldAc) {
      Line l = line("Shield training", 0, "training");
      l.active = false;
      l.reason = warn;
      st.lines.push_back(std::move(l));
    }
    // The registry AC bonus is excluded so it can be listed by bonusLines afterwards without being
    // counted twice. The remaining gap is labelled with the formula name; for the Barbarian
    // example, 15 minus the 13 listed gives a +2 line.
    double withoutBonus = st.value - bonus("ac");
    double diff = withoutBonus - activeSum(st.lines);
    if (std::abs(diff) > 1e-9) st.lines.push_back(line(formula, diff, "class"));
    bonusLines(st.lines, "ac");
    return st;
  }

  Stat maxHp() {
    Stat st;
    double base;
    // Automatic HP takes the full hit die plus Constitution, with a floor of 1, at the primary
    // row's first level. Every other level takes half the die plus 1 plus Constitution, also with
    // a floor of 1. A primary d10 row at level 3 with Con +2 gives 12 + 2 × 8 = 28.
    if (truthy(c.get("hpAuto"))) {
      double con = c.mod("con");
      base = 0;
      for (auto& r : c.rows()) {
        double h = hitDie(r.key);
        double avg = std::max(1.0, h / 2 + 1 + con);
        base += r.primary ? std::max(1.0, h + con) + (r.level - 1) * avg : r.level * avg;
      }
      st.lines.push_back(line("Class Hit Dice progression + Constitution", base, "class"));
    } else {
      base = c.numAt("hpBase");
      st.lines.push_back(line("Entered rolled/base HP (before feats)", base, "record"));
    }
    bonusLines(st.lines, "hp");
    // The value has a floor of 1; run then adds the "Minimum 1 HP" line that explains the clamp.
    st.value = std::max(1.0, base + bonus("hp"));
    return st;
  }

  const ClassRow* castingRow() {
    // The first row with a positive caster contribution, or any Warlock row, supplies the
    // spellcasting ability.
    for (auto& r : c.rows())
      if (casterContribution(r.key, r.subclass, r.level) > 0 || r.key == "warlock") return &r;
    return nullptr;
  }

  Stat spell(const ClassRow& r, bool dc) {
    Stat st;
    double pb = c.pb();
    std::string ab = c.castingAbilityOf(r);
    double cm = c.mod(ab);
    double magic = bonus("magic");
    if (dc) st.lines.push_back(line("Save DC base", 8, "rules"));
    st.lines.push_back(line("Proficiency bonus", pb, "rules"));
    st.lines.push_back(line(std::string(abilityName(ab)) + " modifier", cm, "ability"));
    for (auto& b : reg.bonusRows("magic")) {
      Line l = line(b.row->source.name, b.e->value, b.row->source.type, bonusLabel("magic"));
      // A negative total magic bonus counts as 0, so every magic row is then shown inactive.
      l.active = b.reason.empty() && magic >= 0;
      l.reason = !b.reason.empty() ? b.reason : magic < 0 ? "A negative magic bonus counts as 0" : "";
      st.lines.push_back(std::move(l));
    }
    bonusLines(st.lines, dc ? "dc" : "spellAttack");
    // The DC is 8 + proficiency + casting modifier + magic + DC bonus, plus 1 while Innate Sorcery
    // is active. The attack omits the 8 and subtracts the penalty instead. Proficiency 3 with
    // Wisdom +3 gives DC 14 and attack +6.
    double v = pb + cm + std::max(0.0, magic) + bonus(dc ? "dc" : "spellAttack");
    if (dc) {
      v += 8;
      if (c.at(r, "sorcerer") && c.ruleActive(r, "innate")) {
        v += 1;
        st.lines.push_back(line("Sorcerer · Innate Sorcery", 1, "class"));
      }
    } else {
      v -= penalty;
      penaltyLine(st.lines);
    }
    st.value = v;
    return st;
  }

  double darkvision() {
    double base = c.numAt("darkvision");
    // Dwarves see at least 120 feet; any darkvision bonus is added to the entered or species
    // range, so 60 plus 30 gives 90.
    if (c.originIs("Dwarf")) base = std::max(base, 120.0);
    double extra = bonus("darkvision");
    if (extra == 0) return base;
    if (base == 0) return extra;
    return base + extra;
  }

  double carried() {
    double sum = 0;
    if (const Value* inv = c.get("inventory"); inv && inv->is_array())
      for (const auto& x : inv->get_array()) {
        if (!truthy(member(x, "carried")) || truthy(member(x, "weightless"))) continue;
        // Only carried items that are not weightless count, each as quantity times weight.
        sum += num(member(x, "qty")) * num(member(x, "weight"));
      }
    // The total is rounded to two decimals, so 3 × 0.333 = 0.999 becomes 1.
    return std::round(sum * 100) / 100;
  }
};

Value linesJson(const std::vector<Line>& lines) {
  Array out;
  for (auto& l : lines) {
    // Source and target are not written; a text value replaces the number.
    Object o{{"label", l.name}, {"active", l.active}, {"reason", l.reason}};
    if (l.textValue.empty()) o["value"] = l.value;
    else o["value"] = l.textValue;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

Snapshot derive(const Value& record, const Datasets& content) {
  // A record that is not an object is replaced by a static empty object, so Ctx always reads an
  // object.
  static const Value emptyRecord = Object{};
  Ctx c(record.is_object() ? record : emptyRecord, content);
  return Deriver(c).run();
}

// Uses the datasets() content.
Snapshot derive(const Value& record) { return derive(record, datasets()); }

// Reuses a context the caller already built.
Snapshot derive(const Ctx& c) { return Deriver(c).run(); }



// Writes the object the command-line tool prints. The spell DC and attack are null without a
// casting row, pool use is capped at its maximum, and damage is null while an attack has a
// problem. Risk Dice are null when their size is 0, and each stat's lines appear under breakdowns
// by stat key.
Value Snapshot::toJson() const {
  Object o;
  o["level"] = level;
  o["proficiencyBonus"] = proficiencyBonus;
  Array cl;
  for (auto& r : classes) cl.push_back(Object{{"key", r.key}, {"level", r.level}, {"subclass", r.subclass}});
  o["classes"] = std::move(cl);
  Object ab;
  for (auto a : ABILITIES) ab[a] = Object{{"score", score(a)}, {"mod", mod(a)}};
  o["abilities"] = std::move(ab);
  Object sv;
  for (auto a : ABILITIES) sv[a] = stat(std::string("save:") + a);
  o["saves"] = std::move(sv);
  Object sk;
  for (auto& s : skillTable()) sk[s.name] = stat(std::string("skill:") + s.name);
  o["skills"] = std::move(sk);
  o["initiative"] = stat("initiative");
  o["passivePerception"] = stat("passivePerception");
  o["speed"] = stat("speed");
  o["ac"] = stat("ac");
  o["acFormula"] = acFormula;
  o["maxHp"] = stat("hp");
  o["spellSaveDc"] = casts ? Value(stat("dc")) : Value(nullptr);
  o["spellAttack"] = casts ? Value(stat("spellAttack")) : Value(nullptr);
  o["darkvision"] = darkvision;
  o["carried"] = carried;
  o["capacity"] = capacity;
  Array sl;
  // All nine slot levels are written, zeros included.
  for (int n : slots) sl.push_back(n);
  o["slots"] = std::move(sl);
  o["pactSlots"] = Object{{"count", pactCount}, {"level", pactLevel}};
  Array pl;
  for (auto& p : pools) pl.push_back(Object{{"name", p.name}, {"max", p.max}, {"used", std::min<double>(p.used, p.max)}});
  o["pools"] = std::move(pl);
  Object br;
  for (auto& [key, st] : stats) br[key] = linesJson(st.lines);
  o["breakdowns"] = std::move(br);
  Array at;
  for (auto& a : attacks) {
    Object x{{"name", a.name},
             {"toHit", a.toHit},
             {"damage", a.problem.empty() ? Value(a.damage) : Value(nullptr)},
             {"type", a.type},
             {"mastery", a.mastery.empty() ? Value(nullptr) : Value(a.mastery)},
             {"critRange", a.critRange},
             {"riders", a.riders}};
    if (!a.problem.empty()) x["problem"] = a.problem;
    at.push_back(std::move(x));
  }
  o["attacks"] = std::move(at);
  o["attacksPerAction"] = attacksPerAction;
  o["riskDice"] = riskSize ? Value(Object{{"count", riskCount}, {"size", riskSize}}) : Value(nullptr);
  Array gl;
  for (auto& g : guns) gl.push_back(Object{{"name", g.name}, {"ammo", g.ammo}, {"capacity", g.capacity}, {"state", g.state}});
  o["guns"] = std::move(gl);
  return o;
}

}  // namespace hm
