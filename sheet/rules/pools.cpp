#include "sheet/rules/pools.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

std::string corePoolKey(std::string_view classKey, std::string_view id) {
  return "core:" + std::string(classKey) + ":" + std::string(id);
}

namespace {

int column(const Ctx& c, const ClassRow& r, std::string_view name) {
  const Value* row = c.progression(r.key, r.level);
  if (!row) return 0;
  const Value* v = member(*row, name);
  if (!v) return 0;
  if (v->is_number()) return static_cast<int>(num(v));
  // Columns written as text ("4d8", "+10 ft.") count by their first number.
  std::string t = text(v);
  int n = 0;
  bool seen = false;
  for (char ch : t) {
    if (std::isdigit(static_cast<unsigned char>(ch))) {
      n = n * 10 + (ch - '0');
      seen = true;
      if (n > 1000) break;
    } else if (seen) {
      break;
    }
  }
  return n;
}

// One pool per key, the later winning, in the order each key first appeared.
std::vector<Pool> onePerKey(std::vector<Pool> all) {
  std::vector<Pool> out;
  std::map<std::string, size_t> at;
  for (auto& p : all) {
    auto it = at.find(p.key);
    if (it == at.end()) {
      at[p.key] = out.size();
      out.push_back(std::move(p));
    } else {
      out[it->second] = std::move(p);
    }
  }
  return out;
}

int atLeast1(double v) { return static_cast<int>(std::max(1.0, v)); }

bool hasOption(const Ctx& c, const ClassRow& r, std::string_view name) {
  const Value* o = c.rule(r, "options");
  if (!o || !o->is_array()) return false;
  for (const auto& v : o->get_array())
    if (v.is_string() && v.get_string() == name) return true;
  return false;
}

}  // namespace

std::vector<Pool> classPools(const Ctx& c, const ClassRow& r) {
  std::vector<Pool> out;
  if (!c.automated(r)) return out;
  int l = r.level;
  const std::string& k = r.key;
  // A personal subclass replaces the published one's pools.
  bool customSub = customSubclassFor(c, r);
  auto subIs = [&](std::string_view s) { return !customSub && r.subclass == s; };
  auto add = [&](std::string id, std::string name, int max, std::string recovery = "long", int shortAmount = 0) {
    Pool p;
    p.id = std::move(id);
    p.key = corePoolKey(k, p.id);
    p.name = std::move(name);
    p.max = max;
    p.recovery = std::move(recovery);
    p.shortAmount = shortAmount;
    out.push_back(std::move(p));
    return &out.back();
  };
  double wis = c.mod("wis"), cha = c.mod("cha"), intl = c.mod("int");
  if (k == "barbarian") {
    add("rage", "Rage", column(c, r, "rages"), "long", 1);
    if (l >= 11) add("relentless", "Relentless Rage DC increases", 100, "short")->counter = true;
    if (l >= 15) add("persistent", "Persistent Rage recovery", 1);
    if (subIs("Path of the Berserker") && l >= 14) add("presence", "Intimidating Presence", 1);
  } else if (k == "bard") {
    const Value* row = c.progression("bard", l);
    std::string die = row ? text(member(*row, "inspirationDie")) : "";
    for (auto& ch2 : die) ch2 = static_cast<char>(std::tolower(static_cast<unsigned char>(ch2)));
    add("inspiration", "Bardic Inspiration · " + die, atLeast1(cha), l >= 5 ? "short" : "long");
  } else if (k == "cleric") {
    if (l >= 2) add("channel", "Channel Divinity", column(c, r, "channel"), "long", 1);
    if (l >= 10) add("intervention", "Divine Intervention", 1);
  } else if (k == "druid") {
    if (l >= 2) add("wildshape", "Wild Shape", column(c, r, "wildshape"), "long", 1);
    if (l >= 5) add("resurgence", "Wild Resurgence: create a level 1 slot", 1);
    if (l >= 20) add("naturemagician", "Nature Magician", 1);
    if (subIs("Circle of the Land") && l >= 6) {
      add("naturalcast", "Natural Recovery: free circle spell", 1);
      add("naturalrecovery", "Natural Recovery: slot recovery", 1);
    }
  } else if (k == "fighter") {
    add("secondwind", "Second Wind", column(c, r, "secondwind"), "long", 1);
    if (l >= 2) add("surge", "Action Surge", l >= 17 ? 2 : 1, "short");
    if (l >= 9) add("indomitable", "Indomitable", l >= 17 ? 3 : l >= 13 ? 2 : 1);
  } else if (k == "monk") {
    if (l >= 2) {
      add("focus", "Focus Points", l, "short");
      add("metabolism", "Uncanny Metabolism", 1);
    }
    if (subIs("Warrior of the Open Hand") && l >= 6) add("wholeness", "Wholeness of Body", atLeast1(wis));
  } else if (k == "paladin") {
    add("layonhands", "Lay On Hands", 5 * l);
    if (l >= 2) add("smite", "Divine Smite: free casting", 1);
    if (l >= 3) add("channel", "Channel Divinity", column(c, r, "channel"), "long", 1);
    if (l >= 5) add("steed", "Find Steed: free casting", 1);
    if (subIs("Oath of Devotion") && l >= 20) add("nimbus", "Holy Nimbus", 1);
    if (l >= 15 && subIs("Oath of the Ancients")) add("undying", "Undying Sentinel", 1);
    if (l >= 15 && subIs("Oath of Glory")) add("glorious", "Glorious Defense", atLeast1(cha));
    if (l >= 20) {
      const char* name = subIs("Oath of the Ancients") ? "Elder Champion"
                         : subIs("Oath of Glory")       ? "Living Legend"
                         : subIs("Oath of Vengeance")   ? "Avenging Angel"
                         : subIs("Oathbreaker")         ? "Dread Lord"
                                                        : nullptr;
      if (name) add("capstone", name, 1);
    }
  } else if (k == "ranger") {
    add("huntersmark", "Hunter’s Mark: free castings", column(c, r, "huntersmark"));
    if (l >= 10) add("tireless", "Tireless", atLeast1(wis));
    if (l >= 14) add("veil", "Nature’s Veil", atLeast1(wis));
    if (l >= 3 && subIs("Gloom Stalker")) add("dreadful", "Dreadful Strike", atLeast1(wis));
    if (l >= 11 && subIs("Fey Wanderer")) add("feyreinforce", "Summon Fey: free casting", 1);
    if (l >= 15 && subIs("Fey Wanderer")) add("mistywanderer", "Misty Step: free castings", atLeast1(wis));
  } else if (k == "rogue") {
    if (subIs("Soulknife") && l >= 3) {
      int count = l >= 17 ? 12 : l >= 13 ? 10 : l >= 9 ? 8 : l >= 5 ? 6 : 4;
      int size = l >= 17 ? 12 : l >= 11 ? 10 : l >= 5 ? 8 : 6;
      add("psi", "Psionic Energy Dice (d" + std::to_string(size) + ")", count, "long", 1);
      if (l >= 13) add("veil", "Psychic Veil", 1);
      if (l >= 17) add("rend", "Rend Mind", 1);
    }
    if (subIs("Arcane Trickster") && l >= 17) add("spellthief", "Spell Thief", 1);
    if (l >= 20) add("luck", "Stroke of Luck", 1, "short");
  } else if (k == "sorcerer") {
    add("innate", "Innate Sorcery", 2);
    if (l >= 2) add("sorcery", "Sorcery Points", l);
    if (l >= 5) add("restoration", "Sorcerous Restoration", 1);
    if (subIs("Draconic Sorcery") && l >= 14) add("wings", "Dragon Wings", 1);
    if (subIs("Draconic Sorcery") && l >= 18) add("dragon", "Summon Dragon: free casting", 1);
  } else if (k == "warlock") {
    for (const char* inv : {"Gift of the Depths", "Gift of the Protectors"})
      if (hasOption(c, r, inv)) {
        std::string id = "invocation-" + std::string(inv);
        std::replace(id.begin(), id.end(), ' ', '-');
        add(id, inv, 1);
      }
    if (l >= 2) add("cunning", "Magical Cunning", 1);
    if (l >= 9) add("contact", "Contact Patron: free casting", 1);
    for (int sl = 6; sl <= 9; ++sl)
      if (l >= 11 + (sl - 6) * 2) add("arcanum" + std::to_string(sl), "Mystic Arcanum · level " + std::to_string(sl), 1);
    if (subIs("Fiend Patron") && l >= 6) add("fiendluck", "Dark One’s Own Luck", atLeast1(cha));
    if (subIs("Fiend Patron") && l >= 14) add("hurl", "Hurl Through Hell", 1);
  } else if (k == "wizard") {
    add("recovery", "Arcane Recovery", 1);
    if (subIs("Bladesinger") && l >= 3) add("bladesong", "Bladesong", atLeast1(intl));
    if (l >= 20) {
      add("signature1", "Signature Spell 1", 1, "short");
      add("signature2", "Signature Spell 2", 1, "short");
    }
    if (subIs("Evoker") && l >= 14) add("overchannel", "Overchannel uses since long rest", 100)->counter = true;
    if (l >= 3) {
      if (subIs("Abjurer")) add("ward", "Arcane Ward: hit points", 2 * l + static_cast<int>(std::max(0.0, intl)));
      if (subIs("Diviner")) add("portent", "Portent rolls", l >= 14 ? 3 : 2);
      if (subIs("Diviner") && l >= 10) add("thirdeye", "The Third Eye", 1, "short");
      if (subIs("Illusionist") && l >= 6) {
        add("phantbeast", "Summon Beast: free casting", 1);
        add("phantfey", "Summon Fey: free casting", 1);
      }
      if (subIs("Illusionist") && l >= 10) add("illusoryself", "Illusory Self", 1, "short");
    }
  } else if (k == "artificer") {
    add("tinker", "Tinker’s Magic", atLeast1(intl));
    if (l >= 6) {
      add("drain", "Drain Magic Item", 1);
      add("transmute", "Transmute Magic Item", 1);
    }
    if (l >= 7) add("flash", "Flash of Genius", atLeast1(intl), "long", l >= 14 ? 1 : 0);
    if (l >= 11) add("storing", "Spell-Storing Item: uses", static_cast<int>(std::max(2.0, 2 * intl)));
    if (l >= 20) add("soul", "Soul of Artifice", 1);
    if (subIs("Alchemist") && l >= 3) {
      add("elixir", "Experimental Elixirs", l >= 15 ? 5 : l >= 9 ? 4 : l >= 5 ? 3 : 2);
      if (l >= 9) add("restoration", "Lesser Restoration: free castings", atLeast1(intl));
    }
    if (subIs("Armorer") && l >= 3) add("field", "Defensive Field (Guardian model)", c.pb());
    if (subIs("Artillerist") && l >= 3) add("cannon", "Eldritch Cannon: free creation", 1);
    if (subIs("Battle Smith") && l >= 9) add("jolt", "Arcane Jolt", atLeast1(intl));
  } else if (k == "gunslinger") {
    if (l >= 2) {
      const Value* row = c.progression("gunslinger", l);
      if (!row)
        for (const auto& tr : c.D.gunslingerTable)
          if (num(member(tr, "level")) == l) row = &tr;
      std::string risk = row ? text(member(*row, "risk")) : "";
      size_t d = risk.find('d');
      std::string size = d == std::string::npos ? "8" : risk.substr(d + 1);
      add("risk", "Risk Dice · d" + size, l >= 14 ? 6 : l >= 6 ? 5 : 4, "short");
    }
    for (auto& p : gsRechargePools(c, r)) out.push_back(std::move(p));
  }
  out.erase(std::remove_if(out.begin(), out.end(), [](const Pool& p) { return p.max <= 0; }), out.end());
  return out;
}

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
      if (level >= 3 && L.spells.size() > 1) add("lineage3", std::string(L.spells[1]) + " · free casting", 1);
      if (level >= 5 && L.spells.size() > 2) add("lineage5", std::string(L.spells[2]) + " · free casting", 1);
    }
  } else if (sp == "Aasimar") {
    add("sp-healinghands", "Aasimar · Healing Hands", 1, "long", "species:healinghands");
    if (level >= 3) add("sp-revelation", "Aasimar · Celestial Revelation", 1, "long", "species:revelation");
  } else if (sp == "Reborn") {
    add("sp-pastlife", "Reborn · Knowledge from a Past Life", pb, "long", "species:pastlife");
  }
  return out;
}

std::vector<Pool> featPools(const Ctx& c) {
  std::vector<Pool> out;
  auto add = [&](const char* feat, std::string id, std::string key, std::string name, int max, std::string recovery,
                 int shortAmount = 0, std::string note = "") {
    if (!c.featSelected(feat)) return;
    Pool p;
    p.id = std::move(id);
    p.key = std::move(key);
    p.name = std::move(name);
    p.max = max;
    p.recovery = std::move(recovery);
    p.shortAmount = shortAmount;
    p.note = std::move(note);
    p.group = "Feats";
    out.push_back(std::move(p));
  };
  const char* nextTurn = "Recover when your next turn starts.";
  add("Magic Initiate", "initiate", "feat:initiate", "Magic Initiate: level 1 spell", 1, "long");
  add("Iron Hero", "ironhero", "feat:ironhero", "Heroic Intervention", c.pb(), "short");
  add("Savage Attacker", "feat-savage", "feat:savage", "Savage Attacker · once per turn", 1, "manual", 0, nextTurn);
  add("Grappler", "feat-grappler", "feat:grappler", "Punch and Grab · once per turn", 1, "manual", 0, nextTurn);
  add("Boon of Combat Prowess", "feat-peerless", "feat:peerless", "Peerless Aim · next turn", 1, "manual", 0, nextTurn);
  add("Boon of Fate", "feat-fate", "feat:fate", "Improve Fate · initiative / rest", 1, "short", 0,
      "Recover when rolling initiative or resting.");
  add("Lucky", "feat-lucky", "feat:lucky", "Lucky · Luck Points", c.pb(), "long");
  add("Mage Slayer", "feat-guardedmind", "feat:guardedmind", "Mage Slayer · Guarded Mind", 1, "short", 1);
  return out;
}

std::vector<Pool> corePools(const Ctx& c) {
  std::vector<Pool> all;
  bool several = c.rows().size() > 1;
  for (auto& r : c.rows()) {
    for (auto& p : classPools(c, r)) {
      if (several) {
        p.owner = r.id;
        p.group = classLabel(r.key);
      }
      all.push_back(std::move(p));
    }
  }
  for (auto& p : speciesPools(c)) all.push_back(std::move(p));
  for (auto& p : featPools(c)) all.push_back(std::move(p));
  for (auto& provide : poolProviders()) provide(c, all);
  return onePerKey(std::move(all));
}

std::vector<PoolProvider>& poolProviders() {
  static std::vector<PoolProvider> v;
  return v;
}

std::vector<Pool> hitDicePools(const Ctx& c) {
  std::map<int, int, std::greater<>> levels;
  for (auto& r : c.rows()) levels[hitDie(r.key)] += r.level;
  std::vector<Pool> out;
  for (auto& [size, n] : levels) {
    Pool p;
    p.id = "hitdie-" + std::to_string(size);
    p.key = "hitdie:" + std::to_string(size);
    p.name = "Hit Dice · d" + std::to_string(size);
    p.max = n;
    p.group = "Hit Dice";
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<Pool> recoveryPools(const Ctx& c) {
  std::vector<Pool> all = corePools(c);
  for (auto& p : hitDicePools(c)) all.push_back(std::move(p));
  if (const Value* res = c.get("resources"); res && res->is_array())
    for (const auto& t : res->get_array()) {
      Pool p;
      p.id = text(member(t, "id"));
      p.key = "resource:" + p.id;
      p.name = text(member(t, "name"));
      p.max = static_cast<int>(clampNumber(num(member(t, "max")), 0, 100));
      std::string rec(str(member(t, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = "Trackers";
      all.push_back(std::move(p));
    }
  for (auto& s : slotPools(c)) all.push_back(std::move(s));
  auto withUses = [&](const char* list, const char* prefix, const char* group) {
    const Value* l = c.get(list);
    if (!l || !l->is_array()) return;
    for (const auto& e : l->get_array()) {
      double max = num(member(e, "max"));
      if (max <= 0) continue;
      Pool p;
      p.id = text(member(e, "id"));
      p.key = std::string(prefix) + p.id;
      p.name = text(member(e, "name"));
      p.max = static_cast<int>(std::min(100.0, max));
      std::string rec(str(member(e, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = group;
      all.push_back(std::move(p));
    }
  };
  withUses("effects", "effect:", "Features");
  withUses("spells", "customspell:", "Spells");
  if (const Value* secs = c.get("customSections"); secs && secs->is_array())
    for (const auto& s : secs->get_array()) {
      if (str(member(s, "type")) != "resource") continue;
      Pool p;
      p.id = text(member(s, "id"));
      p.key = "section:" + p.id;
      p.name = text(member(s, "name"));
      p.max = static_cast<int>(clampNumber(num(member(s, "max")), 0, 100));
      std::string rec(str(member(s, "recovery"), "long"));
      p.recovery = rec == "short" || rec == "manual" ? rec : "long";
      p.group = "Sections";
      all.push_back(std::move(p));
    }
  all.erase(std::remove_if(all.begin(), all.end(), [](const Pool& p) { return p.max <= 0; }), all.end());
  return onePerKey(std::move(all));
}

double usedCount(const Value& record, std::string_view key) {
  const Value* used = member(record, "used");
  return std::max(0.0, num(used ? member(*used, key) : nullptr));
}

int usesLeft(const Value& record, const Pool& p) {
  return static_cast<int>(std::max(0.0, p.max - std::min<double>(usedCount(record, p.key), p.max)));
}

std::string counterLine(const Pool& p, double used) {
  if (p.id == "relentless") return "Next DC " + std::to_string(10 + 5 * static_cast<int>(used));
  if (p.id == "overchannel")
    return used <= 0 ? "First use is safe" : "Next use: " + std::to_string(static_cast<int>(used) + 1) + "d12 Necrotic per slot level";
  return "";
}

std::string recoveryText(const Pool& p) {
  if (p.recovery == "manual") return "Manual recovery";
  if (p.recovery == "long" && p.shortAmount) return "Short rest: +" + std::to_string(p.shortAmount) + " · Long rest: all";
  if (p.recovery == "short") return "Short or long rest";
  return "Long rest";
}

}  // namespace hm
