// The species' powers with uses: breath weapons, giant ancestries, lineage castings and the rest.
#include "sheet/rules/features/heritage.hpp"

#include <algorithm>

#include "sheet/content/origins.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/class_effects.hpp"
#include "sheet/rules/combat.hpp"
#include "sheet/rules/pools.hpp"

namespace hm {

// Builds the use pools for the character's species. Each pool key defaults to "origin:", the
// species, ":" and the pool id, so a Dwarf gets "origin:Dwarf:stonecunning", unless an explicit
// key is given. Only pools marked power can be used through useSpeciesPower.
std::vector<Pool> speciesPools(const Ctx& c) {
  std::vector<Pool> out;
  std::string sp(str(c.get("rules.species")));
  int level = c.totalLevel(), pb = c.pb();
  auto add = [&](std::string id, std::string name, int max, std::string recovery = "long", std::string key = "") {
    Pool p;
    p.id = std::move(id);
    p.key = key.empty() ? "origin:" + sp + ":" + p.id : key;
    p.name = std::move(name);
    p.max = max;
    p.recovery = std::move(recovery);
    p.group = "Species";
    out.push_back(std::move(p));
    // The pointer stays valid only until the next add, since push_back may reallocate; each branch
    // finishes with a pool before adding the next.
    return &out.back();
  };
  if (sp == "Dragonborn") {
    std::string type;
    for (auto& d : dragonAncestries())
      if (std::string(d.name) == str(c.get("rules.ancestry"))) type = d.damage;
    Pool* p = add("breath", type.empty() ? "Breath Weapon" : "Breath Weapon · " + type, pb);
    p->power = true;
    p->action = "Replaces an attack";
    if (level >= 5) {
      p = add("flight", "Draconic Flight", 1);
      p->power = true;
      p->action = "Bonus action";
    }
  } else if (sp == "Dwarf") {
    Pool* p = add("stonecunning", "Stonecunning", pb);
    p->power = true;
    p->action = "Bonus action";
  } else if (sp == "Goliath") {
    const GiantAncestry* g = giantFor(str(c.get("rules.ancestry")));
    Pool* p = add("giant", g ? g->power : "Giant Ancestry", pb);
    // Marked as a power only when the ancestry is known, so an unknown ancestry leaves a pool that
    // cannot be used.
    p->power = g != nullptr;
    if (g) p->action = g->timing;
    if (level >= 5) {
      p = add("large", "Large Form", 1);
      p->power = true;
      p->action = "Bonus action";
    }
  } else if (sp == "Orc") {
    Pool* p = add("adrenaline", "Adrenaline Rush", pb, "short");
    p->power = true;
    p->action = "Bonus action";
    p = add("endurance", "Relentless Endurance", 1);
    p->power = true;
    p->action = "When reduced to 0 HP";
  } else if (sp == "Gnome" && str(c.get("rules.lineage")) == "Forest Gnome") {
    add("speak", "Speak with Animals · free casting", pb);
  } else if (sp == "Elf" || sp == "Tiefling") {
    std::string lin(str(c.get("rules.lineage")));
    for (auto& L : lineages()) {
      if (L.species != sp || L.name != lin) continue;
      // The lineage's second spell is added at level 3 and its third at level 5, each only when
      // the lineage lists it.
      if (level >= 3 && L.spells.size() > 1) add("lineage3", std::string(L.spells[1]) + " · free casting", 1);
      if (level >= 5 && L.spells.size() > 2) add("lineage5", std::string(L.spells[2]) + " · free casting", 1);
    }
  } else if (sp == "Aasimar") {
    // These pools carry fixed keys and are not marked as powers.
    add("sp-healinghands", "Aasimar · Healing Hands", 1, "long", "species:healinghands");
    if (level >= 3) add("sp-revelation", "Aasimar · Celestial Revelation", 1, "long", "species:revelation");
  } else if (sp == "Reborn") {
    add("sp-pastlife", "Reborn · Knowledge from a Past Life", pb, "long", "species:pastlife");
  }
  return out;
}

namespace {

// Negative values use a minus sign character: -1 gives " − 1".
std::string signedMod(double m) { return m < 0 ? " − " + formatNumber(-m) : " + " + formatNumber(m); }

// What a Goliath's giant ancestry power does when it triggers.
std::string giantPowerEffect(const std::string& power, double con) {
  // Matched against the exact pool name, with its typographic apostrophe; an unknown power gives
  // "".
  if (power == "Cloud’s Jaunt") return "you teleport up to 30 feet to an unoccupied space you can see.";
  if (power == "Fire’s Burn") return "1d10 Fire (roll externally) to the target you hit.";
  if (power == "Frost’s Chill")
    return "1d6 Cold (roll externally) to the target you hit; its speed drops by 10 ft until the start of your next turn.";
  if (power == "Hill’s Tumble") return "a Large or smaller target you hit falls Prone.";
  if (power == "Stone’s Endurance") return "reduce the damage by 1d12" + signedMod(con) + " (roll externally) and enter the rest by hand.";
  if (power == "Storm’s Thunder") return "1d8 Thunder (roll externally) to the creature that damaged you.";
  return "";
}

// Sets rules.originState.active[key], creating both objects when missing.
void switchOnOrigin(Value& rules, const char* key) {
  objectAt(rules, "originState");
  objectAt(rules.as_object()["originState"], "active")[key] = true;
}

}  // namespace

// Reads and checks only; the record is changed later, when the caller runs use.change. Relentless
// Endurance needs HP of exactly 0, and one more use must fit within the pool maximum.
SpeciesPowerUse useSpeciesPower(const Value& record, const Ctx& c, const Snapshot& s, const std::string& id) {
  std::vector<Pool> pools = speciesPools(c);
  auto it = std::find_if(pools.begin(), pools.end(), [&](const Pool& p) { return p.id == id; });
  if (it == pools.end() || !it->power) return {};
  Pool p = *it;
  if (id == "endurance" && num(member(record, "hp")) != 0)
    throw Refusal("Use Relentless Endurance only when reduced to 0 HP, without being killed outright.");
  if (std::min<double>(usedCount(record, p.key), p.max) + 1 > p.max) throw Refusal("Not enough uses remaining.");
  double pb = s.proficiencyBonus, con = s.mod("con");
  std::string effect;
  if (id == "breath") {
    // The dice go up at levels 5, 11 and 17: level 11 gives 3d10. The DC is 8 + pb + Con, so a
    // bonus of 3 and Con of +2 give 13.
    int level = s.level, dice = level >= 17 ? 4 : level >= 11 ? 3 : level >= 5 ? 2 : 1;
    std::string type = p.name.find(" · ") != std::string::npos ? p.name.substr(p.name.find(" · ") + 5) : "";
    effect = std::to_string(dice) + "d10" + (type.empty() ? "" : " " + type) + " (roll externally); Dexterity save DC " +
             formatNumber(8 + pb + con) + ", half damage on a success; a 15-ft cone or a 30-ft by 5-ft line.";
  } else if (id == "flight") {
    effect = "you gain a fly speed of " + formatNumber(s.stat("speed")) + " ft while you are not Incapacitated.";
  } else if (id == "large") {
    effect = "you become Large: +10 ft speed and Advantage on Strength checks.";
  } else if (id == "stonecunning") {
    effect = "Tremorsense 60 ft while you are on or touching stone.";
  } else if (id == "adrenaline") {
    // Temporary HP never drops: it is the larger of the current value and the proficiency bonus.
    effect = "you take the Dash action; temporary hit points " + formatNumber(std::max(num(member(record, "temp")), pb)) + ".";
  } else if (id == "endurance") {
    effect = "you drop to 1 HP instead; death saves cleared.";
  } else if (id == "giant") {
    effect = giantPowerEffect(p.name, con);
  }
  SpeciesPowerUse use;
  use.note = p.name + ": " + effect;
  // Captures the pool by value and reads the use count again when applied. Only "Bonus action" and
  // "Reaction" timings mark the turn, so "Replaces an attack" marks nothing.
  use.change = [p, id, pb](Value& record) {
    auto& S = record.as_object();
    S["used"].as_object()[p.key] = std::min<double>(usedCount(record, p.key), p.max) + 1;
    auto& turn = objectAt(S["rules"], "turn");
    if (p.action == "Bonus action") turn["bonus"] = true;
    else if (p.action == "Reaction") turn["reaction"] = true;
    auto& rules = S["rules"];
    if (id == "flight") switchOnOrigin(rules, "flight");
    else if (id == "large") objectAt(rules, "active")["large"] = true;
    else if (id == "stonecunning") switchOnOrigin(rules, "stonecunning");
    else if (id == "adrenaline") S["temp"] = std::max(num(S["temp"]), pb);
    else if (id == "endurance") {
      // Relentless Endurance leaves 1 HP and clears both death-save counts.
      S["hp"] = 1;
      S["ds"] = 0;
      S["df"] = 0;
    }
  };
  return use;
}

namespace {

// Registers the "large" class effect once at startup, matching the rules.active.large flag that
// Large Form sets.
const bool installed = [] {
  addClassEffect({"large", "Large Form"});
  return true;
}();

}  // namespace

}  // namespace hm
