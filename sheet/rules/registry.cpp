/*
 * Assembles the character's rule registry: rows that name a source, the effects it applies and the
 * requirement tags that must all hold. The constructor gathers built-in weapon and number rules.
 * With full set, it also adds reference notes for feats, ability scores, classes, subclasses,
 * oaths and species. It then adds equipment, personal and spell-benefit rows and runs every
 * registered provider, and finally indexes each "bonus" effect by its target. requirementReason
 * turns one tag into an empty string when met, or a reason otherwise; per-row reasons, per-row
 * ownership and per-target bonus sums are filled in lazily from const methods and kept for the
 * registry's lifetime. Free helpers answer Bladesong, True Strike, Divine Favor and
 * custom-subclass questions straight from the context.
 */
#include "sheet/rules/registry.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"

namespace hm {

// The "bonus" pipeline is what puts this effect into the constructor's per-target index and into
// bonus() sums.
Effect bonusEffect(std::string target, double value) {
  Effect e;
  e.target = std::move(target);
  e.pipeline = "bonus";
  e.value = value;
  return e;
}

// The source is (type, key, name); rowBelongs reads type and key to decide whether the row belongs
// to the character.
RegRow declaredEffect(std::string id, std::string type, std::string key, std::string name, std::vector<Effect> applies,
                      std::vector<std::string> reqs, std::string automation, std::string note) {
  RegRow r;
  r.id = std::move(id);
  r.source = {std::move(type), std::move(key), std::move(name)};
  r.applies = std::move(applies);
  r.requires_ = std::move(reqs);
  r.automation = std::move(automation);
  r.note = std::move(note);
  return r;
}

// extra carries any other effect fields, such as dice or a condition; its pipeline becomes "bonus"
// only when empty, so these rows are summed unless extra names another pipeline.
RegRow effectRecord(std::string id, std::string type, std::string key, std::string name, std::string target,
                    double value, std::vector<std::string> reqs, Effect extra) {
  extra.target = std::move(target);
  extra.value = value;
  if (extra.pipeline.empty()) extra.pipeline = "bonus";
  return declaredEffect(std::move(id), std::move(type), std::move(key), std::move(name), {extra}, std::move(reqs));
}

// The same text serves both as the effect's text and as the row's note.
RegRow registryNote(std::string id, std::string type, std::string key, std::string name, std::string text,
                    std::vector<std::string> reqs, std::string automation, std::string target) {
  Effect e;
  e.target = std::move(target);
  e.text = text;
  return declaredEffect(std::move(id), std::move(type), std::move(key), std::move(name), {e}, std::move(reqs),
                        std::move(automation), std::move(text));
}

// Built once: one skill: entry per skill, then save: and check: entries per ability, then the
// fixed targets. The order is the order of the linear scans below.
const std::vector<std::pair<std::string, std::string>>& targetBonuses() {
  static const std::vector<std::pair<std::string, std::string>> v = [] {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto& s : skillTable()) out.emplace_back(std::string("skill:") + s.name, std::string(s.name) + " checks");
    for (auto a : ABILITIES) out.emplace_back(std::string("save:") + a, std::string(abilityName(a)) + " saves");
    for (auto a : ABILITIES)
      out.emplace_back(std::string("check:") + a, std::string(abilityName(a)) + " checks (including skills)");
    for (auto& [k, l] : std::initializer_list<std::pair<const char*, const char*>>{
             {"ac", "Armour Class"},
             {"hp", "Maximum HP"},
             {"speed", "Speed (ft)"},
             {"initiative", "Initiative"},
             {"attack", "Weapon attack rolls"},
             {"damage", "Weapon damage"},
             {"dc", "Spell / binding save DC"},
             {"spellAttack", "Spell attack rolls"},
             {"saves", "All saving throws"},
             {"checks", "All ability checks"},
             {"passivePerception", "Passive Perception only"}})
      out.emplace_back(k, l);
    return out;
  }();
  return v;
}

bool isBonusTarget(std::string_view key) {
  for (auto& [k, l] : targetBonuses())
    if (k == key) return true;
  return false;
}

// "magic" and "darkvision" get labels here but are not in targetBonuses, so isBonusTarget is false
// for them; an unknown key comes back as written.
std::string bonusLabel(std::string_view key) {
  for (auto& [k, l] : targetBonuses())
    if (k == key) return l;
  if (key == "magic") return "Non-stacking magic bonus";
  if (key == "darkvision") return "Darkvision (ft)";
  return std::string(key);
}

namespace {

// A function-local static so registrations made from other files find it ready.
std::vector<RegistryProvider>& providers() {
  static std::vector<RegistryProvider> v;
  return v;
}

// Builds a weapon-stage effect: target is what it changes and when is the kind of attack it
// applies to.
Effect weaponRule(std::string target, std::string when, double value = 0) {
  Effect e;
  e.target = std::move(target);
  e.when = std::move(when);
  e.value = value;
  return e;
}


// Whether a selection entry is the spell: entries hold a spell id; older ones may hold a name.
bool isSelected(const Value& s, std::string_view id, std::string_view wantName) {
  // wantName must already be lettersLower-normalised; callers pass forms such as "truestrike".
  // Object entries match on id first, then on a normalised name.
  if (s.is_string()) return lettersLower(s.get_string()) == wantName;
  if (str(member(s, "id")) == id) return true;
  const Value* n = member(s, "name");
  return n && lettersLower(str(n)) == wantName;
}

// The spell list is fixed for the life of the page: a name's id is looked up once.
std::string spellIdOf(const Ctx& c, std::string_view name) {
  // Keyed by dataset address and name. A spell that is not found caches an empty id, so the lookup
  // is not repeated either way.
  static std::map<std::pair<const Datasets*, std::string>, std::string> ids;
  auto key = std::make_pair(&c.D, std::string(name));
  auto it = ids.find(key);
  if (it != ids.end()) return it->second;
  const Value* sp = spellByName(c.D, name);
  return ids[key] = sp ? std::string(str(member(*sp, "id"))) : std::string();
}


// Built-in weapon and number rules of feats, styles, classes, subclasses, species and spells.
void builtIn(const Ctx& c, std::vector<RegRow>& out) {
  // Wraps one effect in its own row with the given requirement tags.
  auto weapon = [&](std::string id, std::string type, std::string key, std::string name, Effect e,
                    std::vector<std::string> reqs) {
    out.push_back(declaredEffect(std::move(id), std::move(type), std::move(key), std::move(name), {std::move(e)},
                                 std::move(reqs)));
  };
  Effect die = weaponRule("weaponDie", "unarmed");
  die.dice = "1d4";
  weapon("feat:tavern:die", "feat", "Tavern Brawler", "Tavern Brawler · Enhanced Unarmed Strike", die,
         {"feat:Tavern Brawler"});
  Effect reroll = weaponRule("damageReroll", "unarmed");
  reroll.text = "Reroll a 1 on an unarmed strike's damage die once.";
  weapon("feat:tavern:reroll", "feat", "Tavern Brawler", "Tavern Brawler · Damage Rerolls", reroll,
         {"feat:Tavern Brawler"});
  weapon("style:Archery", "style", "Archery", "Archery", weaponRule("attack", "ranged", 2), {"style:Archery"});
  weapon("style:Dueling", "style", "Dueling", "Dueling", weaponRule("damage", "dueling", 2), {"style:Dueling"});
  weapon("style:Thrown Weapon Fighting", "style", "Thrown Weapon Fighting", "Thrown Weapon Fighting",
         weaponRule("damage", "thrown", 2), {"style:Thrown Weapon Fighting"});
  // Defense needs both the style and worn armour.
  out.push_back(effectRecord("style:Defense", "style", "Defense", "Defense", "ac", 1, {"style:Defense", "wearingArmour"}));
  Effect gwf = weaponRule("damageReroll", "twoHanded");
  gwf.text = "Treat any 1 or 2 on a damage die as a 3.";
  weapon("style:Great Weapon Fighting", "style", "Great Weapon Fighting", "Great Weapon Fighting (2024)", gwf,
         {"style:Great Weapon Fighting", "noTiloGWF"});
  Effect radiant = weaponRule("extra", "melee");
  radiant.dice = "1d8";
  radiant.damageType = "Radiant";
  weapon("paladin:radiant", "class", "paladin", "Radiant Strikes", radiant, {"class:paladin:11"});
  // The Sacred Weapon bonus is the Charisma modifier with a floor of 1, taken when the registry is
  // built: a modifier of 3 gives +3, and -1 gives +1.
  weapon("paladin:sacred", "subclass", "Oath of Devotion", "Sacred Weapon",
         weaponRule("attack", "sacred", std::max(1.0, c.mod("cha"))), {"sacred"});
  Effect gunTank = weaponRule("attackAbility", "ranged");
  gunTank.abilityOverride = "str";
  weapon("gunslinger:gun-tank:ability", "subclass", "Gun Tank", "Gun Tank · Heavy Gunner", gunTank,
         {"sub:gunslinger:Gun Tank:3", "gunStrength"});

  // Rows on a custom subclass are skipped even when c.sub matches, so built-in subclass bonuses
  // never stack with a custom version.
  auto rowWith = [&](std::string_view key, std::string_view subclass, int level) -> const ClassRow* {
    for (auto& r : c.rows())
      if (c.sub(r, key, subclass, level) && !customSubclassFor(c, r)) return &r;
    return nullptr;
  };
  if (rowWith("ranger", "Gloom Stalker", 3)) {
    // Dread Ambusher has a Wisdom floor of 0, while Otherworldly Glamour below uses a floor of 1.
    out.push_back(effectRecord("sub:gloom:init", "subclass", "Gloom Stalker", "Gloom Stalker · Dread Ambusher",
                               "initiative", std::max(0.0, c.mod("wis")), {"sub:ranger:Gloom Stalker:3"}));
    out.push_back(effectRecord("sub:gloom:dark", "subclass", "Gloom Stalker", "Gloom Stalker · Umbral Sight",
                               "darkvision", 60, {"sub:ranger:Gloom Stalker:3"}));
  }
  if (rowWith("ranger", "Fey Wanderer", 3))
    out.push_back(effectRecord("sub:fey:glamour", "subclass", "Fey Wanderer", "Fey Wanderer · Otherworldly Glamour",
                               "check:cha", std::max(1.0, c.mod("wis")), {"sub:ranger:Fey Wanderer:3"}));
  if (rowWith("paladin", "Oath of Glory", 7))
    out.push_back(effectRecord("sub:glory:speed", "subclass", "Oath of Glory", "Oath of Glory · Aura of Alacrity",
                               "speed", 10, {"sub:paladin:Oath of Glory:7"}));
  if (rowWith("wizard", "Bladesinger", 3)) {
    out.push_back(effectRecord("sub:bladesong:ac", "subclass", "Bladesinger", "Bladesong · Agility", "ac",
                               std::max(1.0, c.mod("int")), {"bladesong"}));
    out.push_back(effectRecord("sub:bladesong:speed", "subclass", "Bladesinger", "Bladesong · Agility", "speed", 10,
                               {"bladesong"}));
    Effect bw = weaponRule("attackAbility", "trainedWeapon");
    bw.abilityOverride = "int";
    weapon("sub:bladesong:bladework", "subclass", "Bladesinger", "Bladesong · Bladework", bw, {"bladesong"});
  }
  if (rowWith("artificer", "Battle Smith", 3)) {
    Effect br = weaponRule("attackAbility", "magicWeapon");
    br.abilityOverride = "int";
    weapon("sub:battlesmith:ready", "subclass", "Battle Smith", "Battle Smith · Battle Ready", br,
           {"sub:artificer:Battle Smith:3"});
  }
  // Present only when True Strike is known. force is set on the effect along with the spellcasting
  // ability override.
  if (std::string ability = trueStrikeAbility(c); !ability.empty()) {
    Effect ts = weaponRule("attackAbility", "trainedWeapon");
    ts.abilityOverride = ability;
    ts.force = true;
    weapon("spell:true-strike:ability", "spell", "True Strike", "True Strike · spellcasting ability", ts, {"trueStrike"});
  }
  // Scales with total level at build time: Tough at level 5 gives +10 HP, and Dwarf gives +5.
  out.push_back(effectRecord("feat:Tough", "feat", "Tough", "Tough", "hp", 2.0 * c.totalLevel(), {"feat:Tough"}));
  out.push_back(effectRecord("feat:Alert", "feat", "Alert", "Alert · Initiative Proficiency", "initiative", c.pb(),
                             {"feat:Alert"}));
  out.push_back(effectRecord("feat:Speedy", "feat", "Speedy", "Speedy", "speed", 10, {"feat:Speedy"}));
  out.push_back(effectRecord("feat:BoonSpeed", "feat", "Boon of Speed", "Boon of Speed", "speed", 30,
                             {"feat:Boon of Speed"}));
  out.push_back(effectRecord("feat:BoonFortitude", "feat", "Boon of Fortitude", "Boon of Fortitude", "hp", 40,
                             {"feat:Boon of Fortitude"}));
  out.push_back(effectRecord("species:Dwarf:hp", "species", "Dwarf", "Dwarf · Dwarven Toughness", "hp", c.totalLevel(),
                             {"species:Dwarf"}));
  out.push_back(effectRecord("class:draconic:hp", "subclass", "Draconic Sorcery", "Draconic Resilience", "hp",
                             c.levelIn("sorcerer"), {"sub:sorcerer:Draconic Sorcery:3"}));
}

// True if an earlier row already has this feat as its source key; featReferences relies on builtIn
// having run first.
bool hasNumericRow(const std::vector<RegRow>& rows, std::string_view feat) {
  for (auto& r : rows)
    if (r.source.type == "feat" && r.source.key == feat) return true;
  return false;
}

// Adds one note per origin whose category ends in "Feats". Feats already covered by a numeric row
// are skipped, except Alert and Tough, which get both. Source-needed feats are marked so; Skilled,
// Magic Initiate and Lucky are automatic; the rest are reminders. Empty text becomes "Source
// needed.".
void featReferences(const Ctx& c, std::vector<RegRow>& out) {
  const Value* origins = member(c.D.CORE2024, "origins");
  if (!origins || !origins->is_array()) return;
  for (const auto& o : origins->get_array()) {
    std::string cat = text(member(o, "category"));
    std::string name = text(member(o, "name"));
    if (cat.size() < 5 || cat.compare(cat.size() - 5, 5, "Feats") != 0) continue;
    if (hasNumericRow(out, name) && name != "Alert" && name != "Tough") continue;
    bool needed = truthy(member(o, "sourceNeeded"));
    std::string automation = needed ? "source needed"
                             : (name == "Skilled" || name == "Magic Initiate" || name == "Lucky") ? "automatic"
                                                                                                   : "reminder-only";
    std::string t = text(member(o, "text"));
    RegRow row = registryNote("feat:" + name + ":rules", "feat", name, name, t.empty() ? "Source needed." : t,
                              {"feat:" + name}, automation);
    row.sourceNeeded = needed;
    out.push_back(std::move(row));
  }
}

// One "score" pipeline row per score entry, carrying its cap and inactive reason; an empty
// requirement list means the row's requirements always pass.
void scoreRowsOf(const Ctx& c, std::vector<RegRow>& out) {
  for (auto& s : c.scoreRows()) {
    Effect e;
    e.target = "score:" + s.ability;
    e.pipeline = "score";
    e.value = s.value;
    e.cap = s.cap;
    e.inactiveReason = s.reason;
    out.push_back(declaredEffect(s.id, s.source, s.name, s.name, {e}, {}));
  }
}

bool nameIn(std::string_view name, std::initializer_list<const char*> names) {
  for (auto n : names)
    if (name == n) return true;
  return false;
}

// Subclass features come from the class entry's subfeatures when its subclass matches the row, and
// from the subclass module otherwise. A subclass with neither gets a single source-needed note.
// Rows on a custom subclass, or on a manual campaign subclass, get no subclass notes. Class
// features are listed for every row whose class exists in the core data.
void classReferences(const Ctx& c, std::vector<RegRow>& out) {
  const Value* classes = member(c.D.CORE2024, "classes");
  for (auto& r : c.rows()) {
    const Value* cls = classes ? member(*classes, r.key) : nullptr;
    auto mod = c.D.SUBMODULES.find(r.key + ":" + r.subclass);
    // A campaign subclass's features count only while its row is automated.
    bool manualCampaign = mod != c.D.SUBMODULES.end() && truthy(member(mod->value(), "campaign")) && !c.automated(r);
    if (!r.subclass.empty() && !customSubclassFor(c, r) && !manualCampaign) {
      const Value* feats = nullptr;
      if (cls && str(member(*cls, "subclass")) == r.subclass) feats = member(*cls, "subfeatures");
      if (!feats && mod != c.D.SUBMODULES.end()) feats = member(mod->value(), "features");
      if (feats && feats->is_array() && !feats->get_array().empty()) {
        for (const auto& f : feats->get_array()) {
          std::string fname = text(member(f, "name"));
          // Subclass features without a level default to 3, and class features below default to 1;
          // the level goes into the requirement tag.
          int lv = static_cast<int>(num(member(f, "level"), 3));
          bool autoF = nameIn(fname, {"Infantry Training", "Heavy Gunner", "Walking Turret", "Tracker",
                                      "Operative Training", "Poker Face", "Spellcasting", "Elephant Gun",
                                      "Gun with a Name", "Aura of Devotion"});
          out.push_back(registryNote("sub:" + r.key + ":" + r.subclass + ":" + fname, "subclass", r.subclass,
                                     r.subclass + " · " + fname, text(member(f, "text")),
                                     {"sub:" + r.key + ":" + r.subclass + ":" + std::to_string(lv)},
                                     autoF ? "automatic" : "reminder-only"));
        }
      } else {
        RegRow row = registryNote("sub:" + r.key + ":" + r.subclass + ":source", "subclass", r.subclass, r.subclass,
                                  "Source needed: full " + r.subclass +
                                      " rules are not installed. Add agreed features and trackers in Class & subclass.",
                                  {"sub:" + r.key + ":" + r.subclass + ":3"}, "source needed");
        row.sourceNeeded = true;
        out.push_back(std::move(row));
      }
    }
    if (!cls) continue;
    const Value* feats = member(*cls, "features");
    if (!feats || !feats->is_array()) continue;
    for (const auto& f : feats->get_array()) {
      std::string fname = text(member(f, "name"));
      int lv = static_cast<int>(num(member(f, "level"), 1));
      bool autoF = nameIn(fname, {"Extra Attack", "Weapon Mastery", "Spellcasting", "Overkill", "Aura of Protection",
                                  "Expertise"});
      out.push_back(registryNote("class:" + r.key + ":" + fname, "class", r.key, classLabel(r.key) + " · " + fname,
                                 text(member(f, "text")), {"class:" + r.key + ":" + std::to_string(lv)},
                                 autoF ? "automatic" : "reminder-only"));
    }
  }
}

// Each oath note is added only if no subclass row with that key exists yet, so this must run after
// classReferences. Species notes cover each "Character Species" origin, and the Aasimar
// source-needed note is always appended.
void oathAndSpeciesReferences(const Ctx& c, std::vector<RegRow>& out) {
  for (const char* oath : {"Oath of Devotion", "Oath of the Ancients", "Oath of Glory", "Oath of Vengeance"}) {
    bool present = false;
    for (auto& row : out) present = present || (row.source.type == "subclass" && row.source.key == oath);
    if (present) continue;
    bool devotion = std::string_view(oath) == "Oath of Devotion";
    RegRow row = registryNote(
        std::string("sub:paladin:") + oath, "subclass", oath, oath,
        devotion ? "Channel Divinity grants Sacred Weapon; Aura of Devotion prevents Charmed while protected."
                 : std::string("Source needed: the full 2024 ") + oath +
                       " text is required before its Channel Divinity, aura and higher-level rules can be installed.",
        {std::string("sub:paladin:") + oath + ":3"}, devotion ? "automatic" : "source needed");
    row.sourceNeeded = !devotion;
    out.push_back(std::move(row));
  }
  const Value* origins = member(c.D.CORE2024, "origins");
  if (origins && origins->is_array())
    for (const auto& o : origins->get_array()) {
      if (text(member(o, "category")) != "Character Species") continue;
      std::string name = text(member(o, "name"));
      out.push_back(registryNote("species:" + name, "species", name, name, text(member(o, "text")),
                                 {"species:" + name}, "automatic"));
    }
  RegRow a = registryNote("species:Aasimar:source", "species", "Aasimar", "Aasimar",
                          "Source needed: the 2024 Aasimar rules are not in the supplied SRD. Enter approved traits and "
                          "resources in Features.",
                          {"species:Aasimar"}, "source needed");
  a.sourceNeeded = true;
  out.push_back(std::move(a));
}

// Builds rows from each item's mechanics object: extra weapon dice, per-key bonuses and armour
// enchantment. A Bracers of Defense bonus is then added separately.
void equipmentRows(const Ctx& c, std::vector<RegRow>& out) {
  const Value* inv = c.get("inventory");
  if (!inv || !inv->is_array()) return;
  for (const auto& x : inv->get_array()) {
    const Value* m = member(x, "mechanics");
    if (!m || !m->is_object()) continue;
    std::string id = text(member(x, "id"));
    std::string name = text(member(x, "name"));
    std::string item = "item:" + id;
    std::string dice(str(member(*m, "weaponExtraDice")));
    std::string weaponKey(str(member(*m, "weaponKey")));
    std::string weaponId(str(member(*m, "weaponId")));
    // Extra dice need both a dice text and a weapon key or id. Spaces are removed and letters
    // lowercased, so " 1D6" gives "1d6", and the weapon id falls back to the item's own tag.
    if (!dice.empty() && (!weaponKey.empty() || !weaponId.empty())) {
      Effect e;
      e.target = "extra";
      for (char ch : dice)
        if (!std::isspace(static_cast<unsigned char>(ch)))
          e.dice += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      e.damageType = std::string(str(member(*m, "weaponExtraType")));
      e.weaponId = !weaponId.empty() ? weaponId : item;
      out.push_back(declaredEffect(item + ":extra", "item", id,
                                   name + " · additional damage" + (e.damageType.empty() ? "" : " (" + e.damageType + ")"),
                                   {e}, {item, "itemExtra:" + id}));
    }
    if (const Value* b = member(*m, "bonuses"); b && b->is_object())
      for (const auto& kv : b->get_object()) {
        double v = num(kv.value());
        // Zero bonuses add no row, so empty entries leave the index untouched.
        if (v == 0) continue;
        out.push_back(effectRecord(item + ":" + std::string(kv.key()), "item", id, name, std::string(kv.key()), v, {item}));
      }
    std::string arm(str(member(*m, "armour")));
    double magic = num(member(*m, "magic"));
    // An enchantment counts only on an item whose armour kind is set to something other than
    // "none" and whose magic value is non-zero.
    if (!arm.empty() && arm != "none" && magic != 0)
      out.push_back(effectRecord(item + ":armour", "item", id, name + " · enchantment", "ac", magic, {item}));
  }
  const WornView& w = c.worn();
  // The bracers row needs no worn armour item, no shield item and no shield flag. Only the first
  // carried, equipped and attuned match counts, and its empty requirement list always passes.
  if (!w.armourItem && !w.shieldItem && !truthy(c.get("shield"))) {
    for (const auto& x : inv->get_array()) {
      if (text(member(x, "name")) != "Bracers of Defense" && text(member(x, "cat")) != "Bracers of Defense") continue;
      if (!truthy(member(x, "carried")) || !truthy(member(x, "equipped")) || !truthy(member(x, "attuned"))) continue;
      std::string id = text(member(x, "id"));
      out.push_back(effectRecord("item:" + id + ":bracers", "item", id, text(member(x, "name")) + " · no armour, no shield",
                                 "ac", 2, {}));
      break;
    }
  }
}

// Turns the record's custom features, ongoing combat rules and bonus sections into bonus rows
// whose tags point back to their source entry.
void personalRows(const Ctx& c, std::vector<RegRow>& out) {
  if (const Value* fx = c.get("effects"); fx && fx->is_array())
    for (const auto& f : fx->get_array()) {
      const Value* b = member(f, "bonuses");
      if (!b || !b->is_object()) continue;
      std::string id = text(member(f, "id"));
      std::string name = text(member(f, "name"));
      for (const auto& kv : b->get_object()) {
        double v = num(kv.value());
        if (v == 0) continue;
        out.push_back(effectRecord("personal:" + id + ":" + std::string(kv.key()), "feature", id,
                                   name.empty() ? "Custom feature" : name, std::string(kv.key()), v,
                                   {"personal:" + id}));
      }
    }
  if (const Value* rules = c.get("combat.effects"); rules && rules->is_array())
    for (const auto& r : rules->get_array()) {
      std::string target(str(member(r, "target")));
      // Only ongoing rules with no target, or target "all", become sheet-wide rows here, and their
      // attack and damage keys are skipped.
      if (!target.empty() && target != "all") continue;
      const Value* b = member(r, "bonuses");
      if (!b || !b->is_object()) continue;
      std::string id = text(member(r, "id"));
      std::string name = text(member(r, "name"));
      for (const auto& kv : b->get_object()) {
        double v = num(kv.value());
        if (v == 0 || kv.key() == "attack" || kv.key() == "damage") continue;
        out.push_back(effectRecord("ongoing:" + id + ":" + std::string(kv.key()), "custom", id,
                                   name.empty() ? "Bonus rule" : name, std::string(kv.key()), v, {"ongoing:" + id}));
      }
    }
  if (const Value* secs = c.get("customSections"); secs && secs->is_array())
    for (const auto& s : secs->get_array()) {
      // A bonus section adds one row even when its value is 0, unlike the per-key loops above.
      if (str(member(s, "type")) != "bonus") continue;
      std::string id = text(member(s, "id"));
      std::string title = text(member(s, "name"));
      out.push_back(effectRecord("section:" + id, "custom", id, title.empty() ? "Bonus section" : title,
                                 std::string(str(member(s, "target"))), num(member(s, "bonus")), {"section:" + id}));
    }
}

// Always added; the buff and selfSpell tags decide whether each counts.
void spellBenefits(const Ctx&, std::vector<RegRow>& out) {
  out.push_back(effectRecord("buff:shieldSpell", "spell", "Shield", "Shield spell", "ac", 5, {"buff:shieldSpell"}));
  out.push_back(effectRecord("buff:longstrider", "spell", "Longstrider", "Longstrider", "speed", 10, {"buff:longstrider"}));
  out.push_back(effectRecord("concentration:Haste", "spell", "Haste", "Haste", "ac", 2, {"selfSpell:Haste"}));
  out.push_back(effectRecord("concentration:Shield of Faith", "spell", "Shield of Faith", "Shield of Faith", "ac", 2,
                             {"selfSpell:Shield of Faith"}));
}

}  // namespace

// True for a non-empty customSubclass choice, or for a subclass-library assignment whose
// definition has the same id and this row's class key; an assignment to another class's definition
// does not count.
bool customSubclassFor(const Ctx& c, const ClassRow& r) {
  const Value* ch = c.rule(r, "choices");
  if (ch && !str(member(*ch, "customSubclass")).empty()) return true;
  // A definition of the row's class assigned to the row in the subclass library is in force too.
  const Value* as = c.get("subclassLibrary.assignments");
  std::string_view id = str(as ? member(*as, r.id) : nullptr);
  const Value* defs = c.get("subclassLibrary.definitions");
  if (id.empty() || !defs || !defs->is_array()) return false;
  for (const auto& d : defs->get_array())
    if (str(member(d, "id")) == id && str(member(d, "classKey")) == r.key) return true;
  return false;
}

// Checks every row's spell selection, then the Magic Initiate cantrips, but only while that feat
// is selected. Names are compared after lettersLower.
bool knowsSpell(const Ctx& c, std::string_view name) {
  std::string want = lettersLower(name);
  std::string id = spellIdOf(c, name);
  for (auto& r : c.rows()) {
    const Value* sel = c.rule(r, "spellSelection");
    if (!sel || !sel->is_array()) continue;
    for (const auto& s : sel->get_array())
      if (isSelected(s, id, want)) return true;
  }
  if (c.featSelected("Magic Initiate")) {
    if (const Value* can = c.get("combat.initiate.cantrips"); can && can->is_array())
      for (const auto& s : can->get_array())
        if (lettersLower(text(s)) == want) return true;
  }
  return false;
}

// Returns the first row with Bladesinger at level 3 or more.
const ClassRow* bladesingerRow(const Ctx& c) {
  for (auto& r : c.rows())
    if (c.sub(r, "wizard", "Bladesinger", 3)) return &r;
  return nullptr;
}

// Checked in order armour, shield, then Incapacitated; only the first reason that applies is
// returned.
std::string bladesongBlocked(const Ctx& c) {
  const std::string& mode = c.worn().mode;
  if (mode == "light" || mode == "medium" || mode == "heavy") return "Bladesong cannot be used while wearing armour";
  if (c.worn().shield) return "Bladesong cannot be used while using a shield";
  if (c.hasCondition("Incapacitated")) return "Bladesong ends while Incapacitated";
  return "";
}

// An empty result means Bladesong is on; bladesongOn and the "bladesong" tag both rely on that.
std::string bladesongReason(const Ctx& c) {
  const ClassRow* row = bladesingerRow(c);
  if (!row) return "Requires Bladesinger (Wizard 3)";
  if (!c.ruleActive(*row, "bladesong")) return "Bladesong is not active";
  return bladesongBlocked(c);
}

bool bladesongOn(const Ctx& c) { return bladesongReason(c).empty(); }

// The first row whose selection has True Strike decides. It uses that row's casting ability if
// valid, else its class's default, else "int" for an unknown class. Through Magic Initiate it uses
// the chosen ability, or "int". An empty result means the spell is not known.
std::string trueStrikeAbility(const Ctx& c) {
  std::string id = spellIdOf(c, "True Strike");
  for (auto& r : c.rows()) {
    const Value* sel = c.rule(r, "spellSelection");
    if (!sel || !sel->is_array()) continue;
    for (const auto& s : sel->get_array())
      if (isSelected(s, id, "truestrike")) {
        if (isAbilityKey(r.castingAbility)) return r.castingAbility;
        const CoreClass* cc = coreClass(r.key);
        return cc ? cc->cast : "int";
      }
  }
  if (c.featSelected("Magic Initiate"))
    if (const Value* can = c.get("combat.initiate.cantrips"); can && can->is_array())
      for (const auto& s : can->get_array())
        if (lettersLower(text(s)) == "truestrike") {
          std::string ab(str(c.get("combat.initiate.ability")));
          return isAbilityKey(ab) ? ab : "int";
        }
  return "";
}

std::string trueStrikeReason(const Ctx& c) {
  if (trueStrikeAbility(c).empty()) return "True Strike is not known";
  return truthy(c.get("combat.riders.trueStrike")) ? "" : "True Strike is not selected for this attack";
}

// By total character level: 0 below 5, 1 at 5–10, 2 at 11–16, 3 from 17.
int hmCantripDice(const Ctx& c) {
  int l = c.totalLevel();
  return l >= 17 ? 3 : l >= 11 ? 2 : l >= 5 ? 1 : 0;
}

int trueStrikeDice(const Ctx& c) { return hmCantripDice(c); }

// True if the buff is on, if any row has paladin levels, or if any row's spell selection holds
// Divine Favor.
bool canDivineFavor(const Ctx& c) {
  if (truthy(c.get("combat.buffs.divineFavor")) || c.levelIn("paladin") > 0) return true;
  std::string id = spellIdOf(c, "Divine Favor");
  for (auto& r : c.rows())
    if (const Value* sel = c.rule(r, "spellSelection"); sel && sel->is_array())
      for (const auto& s : sel->get_array())
        if (isSelected(s, id, "divinefavor")) return true;
  return false;
}

// Replaces any provider with the same name, then stable-sorts by order, so equal orders keep
// registration order and a re-registered provider moves to the end of its order group.
void addRegistryProvider(RegistryProvider p) {
  auto& v = providers();
  // Every App registers its areas again; one provider per name keeps the rows single.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& q) { return q.name == p.name; }), v.end());
  v.push_back(std::move(p));
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
}

// Order matters: featReferences reads builtIn's feat rows, and oath notes check rows from
// classReferences. Providers run last and see every row. Only after that are the caches sized and
// the bonus index built, as (row, effect) index pairs, over the final rows_.
Registry::Registry(const Ctx& ctx, bool full) : c_(ctx) {
  builtIn(c_, rows_);
  if (full) {
    featReferences(c_, rows_);
    scoreRowsOf(c_, rows_);
    classReferences(c_, rows_);
    oathAndSpeciesReferences(c_, rows_);
  }
  equipmentRows(c_, rows_);
  personalRows(c_, rows_);
  spellBenefits(c_, rows_);
  for (auto& p : providers()) p.add(c_, rows_, full);
  reasons_.resize(rows_.size());
  belongs_.assign(rows_.size(), -1);
  for (size_t i = 0; i < rows_.size(); ++i)
    for (size_t j = 0; j < rows_[i].applies.size(); ++j)
      if (rows_[i].applies[j].pipeline == "bonus") byTarget_[rows_[i].applies[j].target].emplace_back(i, j);
}

// Fills the cache on first use. effectRequires also writes the same slot for rows held here, so
// both paths share one answer.
const std::string& Registry::rowReason(size_t i) const {
  if (!reasons_[i]) reasons_[i] = effectRequires(rows_[i]);
  return *reasons_[i];
}

namespace {
// Splits at the last colon, with a 1–3 digit level: "Gloom Stalker:3" gives head "Gloom Stalker"
// and 3. "x:" and "x:1000" fail, and callers treat a tag that fails to parse as met.
bool splitLevel(std::string_view rest, std::string_view& head, int& n) {
  size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos) return false;
  head = rest.substr(0, colon);
  std::string digits(rest.substr(colon + 1));
  if (digits.empty() || digits.size() > 3 || !std::all_of(digits.begin(), digits.end(), ::isdigit)) return false;
  n = std::stoi(digits);
  return true;
}
// substr clamps to the string's length, so a string shorter than the prefix gives false.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
}  // namespace

bool Registry::effectOn(const Value& rule) const { return conditionalRuleOn(c_, rule); }

// Checks run in order: active flag, feat, active item, then the concentration spell compared by
// lettersLower, then the condition. An empty condition or "always" passes; any unlisted condition
// name is off.
bool conditionalRuleOn(const Ctx& c_, const Value& rule) {
  if (!truthy(member(rule, "active"))) return false;
  std::string feat(str(member(rule, "feat")));
  if (!feat.empty() && !c_.featSelected(feat)) return false;
  std::string item(str(member(rule, "item")));
  if (!item.empty()) {
    const Value* x = c_.itemById(item);
    if (!x || !c_.itemActive(*x)) return false;
  }
  std::string conc(str(member(rule, "concentration")));
  if (!conc.empty() && lettersLower(conc) != lettersLower(c_.textAt("concentration"))) return false;
  std::string cond(str(member(rule, "condition")));
  if (cond.empty() || cond == "always") return true;
  if (cond == "attackAction") return truthy(c_.get("combat.attackAction"));
  if (cond == "marked") return truthy(c_.get("combat.targetMarked"));
  if (cond == "grappled") return truthy(c_.get("combat.targetGrappled"));
  if (cond == "firstHit") return truthy(c_.get("combat.firstHit"));
  return false;
}

// Bonus sections need their item's mechanics active, while other types only need it carried with a
// quantity above 0.
std::string Registry::customReason(const Value& s) const {
  if (!truthy(member(s, "active"))) return "Disabled by player";
  std::string item(str(member(s, "item")));
  bool bonusType = str(member(s, "type")) == "bonus";
  if (!item.empty()) {
    const Value* x = c_.itemById(item);
    if (bonusType) {
      if (!x || !c_.itemActive(*x)) return "Required item mechanics, equipment or attunement are inactive";
    } else if (!x || !truthy(member(*x, "carried")) || num(member(*x, "qty"), 0) <= 0) {
      return "Required item is missing, not carried or has no quantity";
    }
  }
  std::string cond(str(member(s, "condition")));
  // A concentration section needs a current concentration that is not empty and matches its spell.
  if (cond == "concentration") {
    if (lettersLower(str(member(s, "spell"))) != lettersLower(c_.textAt("concentration")) ||
        lettersLower(c_.textAt("concentration")).empty())
      return "Required concentration is not active";
    return "";
  }
  if (cond.empty() || cond == "always") return "";
  // The remaining conditions reuse conditionalRuleOn through a minimal active rule, so both code
  // paths agree on the condition names.
  Object probe{{"active", true}, {"condition", cond}};
  return effectOn(probe) ? "" : "Situation not confirmed";
}

// Tags are matched by prefix. An unrecognised tag, or a level tag that does not parse, returns ""
// and so counts as met.
std::string Registry::requirementReason(std::string_view t) const {
  const Ctx& c = c_;
  if (starts(t, "feat:")) return c.featSelected(t.substr(5)) ? "" : "Feat not selected";
  if (starts(t, "species:")) {
    std::string_view n = t.substr(8);
    // Matches the chosen origin, or, only while no species rule is set, the free-text species
    // field.
    return c.originIs(n) || (str(c.get("rules.species")).empty() && c.textAt("species") == n) ? ""
                                                                                             : "Species not selected";
  }
  if (starts(t, "itemExtra:")) {
    const Value* x = c.itemById(t.substr(10));
    const Value* m = x ? member(*x, "mechanics") : nullptr;
    const Value* on = m ? member(*m, "weaponExtraEnabled") : nullptr;
    // A missing enable flag counts as enabled.
    return !on || truthy(on) ? "" : "Additional damage is disabled";
  }
  if (starts(t, "item:")) {
    const Value* x = c.itemById(t.substr(5));
    return x && c.itemActive(*x) ? "" : "Item is not active";
  }
  if (starts(t, "section:")) {
    if (const Value* secs = c.get("customSections"); secs && secs->is_array())
      for (const auto& s : secs->get_array())
        if (str(member(s, "id")) == t.substr(8)) return customReason(s);
    return "Disabled by player";
  }
  if (starts(t, "style:")) {
    std::string_view n = t.substr(6);
    if (c.styleDisabled(n)) return "Style disabled";
    return c.styleGranted(n) ? "" : "Style not granted";
  }
  if (t == "sacred") {
    for (auto& r : c.rows())
      if (r.key == "paladin" && r.subclass == "Oath of Devotion" && c.ruleActive(r, "sacred")) return "";
    return "Sacred Weapon is not active";
  }
  if (t == "bladesong") return bladesongReason(c);
  if (t == "trueStrike") return trueStrikeReason(c);
  // Uses the number after the first colon: "paladin:11" asks anyAt("paladin", 11), and a
  // non-numeric level reads as 0.
  if (starts(t, "gunslinger:") || starts(t, "paladin:")) {
    size_t colon = t.find(':');
    std::string key(t.substr(0, colon));
    std::string n(t.substr(colon + 1));
    int lv = std::atoi(n.c_str());
    return c.anyAt(key, lv) ? "" : "Requires " + classLabel(key) + " " + n;
  }
  if (starts(t, "level:")) {
    std::string_view head;
    int n = 0;
    if (!splitLevel(t.substr(6), head, n)) return "";
    const ClassRow* r = c.find(head);
    return r && r->level >= n ? "" : "Granted by a class level no longer held";
  }
  if (starts(t, "class:")) {
    std::string_view head;
    int n = 0;
    if (!splitLevel(t.substr(6), head, n)) return "";
    return c.anyAt(head, n) ? "" : "Class level requirement not met";
  }
  if (starts(t, "sub:")) {
    // For "sub:ranger:Gloom Stalker:3", the key is "ranger", the head "Gloom Stalker" and n is 3,
    // met by any row with that class, subclass and level.
    std::string_view rest = t.substr(4), head;
    int n = 0;
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !splitLevel(rest.substr(colon + 1), head, n)) return "";
    std::string_view key = rest.substr(0, colon);
    for (auto& r : c.rows())
      if (r.key == key && r.subclass == head && r.level >= n) return "";
    return "Subclass or class level requirement not met";
  }
  if (t == "gunStrength") return truthy(c.get("rules.guns.preferStr")) ? "" : "Strength preference not enabled";
  if (starts(t, "state:")) return truthy(c.get(t.substr(6))) ? "" : "Feature not enabled";
  if (t == "wearingArmour") {
    const std::string& mode = c.worn().mode;
    return mode == "light" || mode == "medium" || mode == "heavy" ? "" : "Requires worn armour";
  }
  if (starts(t, "personalSub:")) {
    std::string_view rest = t.substr(12), head;
    int n = 0;
    size_t colon = rest.find(':');
    if (colon == std::string_view::npos || !splitLevel(rest.substr(colon + 1), head, n)) return "";
    // Looks up the class row named in the tag. A neutral row counts as absent, and the row's
    // customSubclass choice must still equal the named subclass.
    const ClassRow* r = c.find(rest.substr(0, colon));
    if (!r || r->neutral) return "Class row no longer present";
    const Value* ch = c.rule(*r, "choices");
    if (str(ch ? member(*ch, "customSubclass") : nullptr) != head) return "Subclass is no longer assigned to this class";
    return r->level >= n ? "" : "Requires " + classLabel(r->key) + " level " + std::to_string(n);
  }
  if (starts(t, "personalToggle:")) {
    // A custom subclass's switch lives with its class row ("personal:" + row id + ":" ...).
    std::string_view id = t.substr(15);
    const Value* a = c.get("rules.active");
    if (starts(id, "personal:")) {
      std::string_view rest = id.substr(9);
      if (const ClassRow* r = c.find(rest.substr(0, rest.find(':')))) a = c.rule(*r, "active");
    }
    return a && truthy(member(*a, id)) ? "" : "Feature not switched on";
  }
  if (starts(t, "personal:")) {
    if (const Value* fx = c.get("effects"); fx && fx->is_array())
      for (const auto& f : fx->get_array())
        if (str(member(f, "id")) == t.substr(9)) return truthy(member(f, "active")) ? "" : "Feature disabled";
    return "Feature disabled";
  }
  if (starts(t, "ongoing:")) {
    if (const Value* rs = c.get("combat.effects"); rs && rs->is_array())
      for (const auto& r : rs->get_array())
        if (str(member(r, "id")) == t.substr(8)) return effectOn(r) ? "" : "Ongoing effect or requirements inactive";
    return "Ongoing effect or requirements inactive";
  }
  if (starts(t, "buff:")) {
    const Value* b = c.get("combat.buffs");
    return b && truthy(member(*b, t.substr(5))) ? "" : "Spell benefit not enabled";
  }
  if (starts(t, "selfSpell:")) return c.selfSpell(t.substr(10)) ? "" : "Concentration recipient not confirmed";
  return "";
}

std::string Registry::effectRequires(const RegRow& row) const {
  // The registry's own rows answer from their cache: attacks ask the same rows once per weapon.
  if (!rows_.empty() && &row >= rows_.data() && &row < rows_.data() + rows_.size()) {
    size_t i = static_cast<size_t>(&row - rows_.data());
    if (!reasons_[i]) {
      std::string reason;
      for (auto& t : row.requires_) {
        reason = requirementReason(t);
        if (!reason.empty()) break;
      }
      reasons_[i] = std::move(reason);
    }
    return *reasons_[i];
  }
  for (auto& t : row.requires_) {
    std::string r = requirementReason(t);
    if (!r.empty()) return r;
  }
  return "";
}

// Each entry pairs pointers into rows_ with that row's cached reason; an unknown target gives an
// empty list.
std::vector<Registry::BonusEntry> Registry::bonusRows(std::string_view k) const {
  std::vector<BonusEntry> out;
  auto it = byTarget_.find(std::string(k));
  if (it == byTarget_.end()) return out;
  for (auto [i, j] : it->second) out.push_back({&rows_[i], &rows_[i].applies[j], rowReason(i)});
  return out;
}

// Sums only entries whose reason is empty and caches the total per target, so Defense at +1 with
// the Shield buff off gives 1 for "ac".
double Registry::bonus(std::string_view k) const {
  if (auto it = sums_.find(k); it != sums_.end()) return it->second;
  double sum = 0;
  for (auto& b : bonusRows(k))
    if (b.reason.empty()) sum += b.e->value;
  sums_.emplace(std::string(k), sum);
  return sum;
}

// Cached per stored row like reasons, with -1 meaning not yet computed.
bool Registry::belongsToCharacter(const RegRow& row) const {
  if (!rows_.empty() && &row >= rows_.data() && &row < rows_.data() + rows_.size()) {
    size_t i = static_cast<size_t>(&row - rows_.data());
    if (belongs_[i] < 0) belongs_[i] = rowBelongs(row) ? 1 : 0;
    return belongs_[i] == 1;
  }
  return rowBelongs(row);
}

// A subclass belongs if any row has that subclass name, whatever its class. Types not listed here,
// such as item, spell, custom or feature, always belong.
bool Registry::rowBelongs(const RegRow& row) const {
  const std::string& type = row.source.type;
  const std::string& key = row.source.key;
  if (type == "class") return c_.levelIn(key) > 0;
  if (type == "subclass") {
    for (auto& r : c_.rows())
      if (r.subclass == key) return true;
    return false;
  }
  if (type == "species") return c_.originIs(key) || c_.textAt("species") == key;
  if (type == "feat") return c_.featSelected(key);
  if (type == "style") return c_.styleGranted(key);
  return true;
}

}  // namespace hm
