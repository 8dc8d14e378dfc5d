/*
 * Assembles the spells a character knows and the numbers that go with them. Each class row
 * contributes the spells its player chose, plus those granted by its subclass, class features,
 * fighting styles and registered providers. Origin spells from lineage, species and the Magic
 * Initiate feat follow. knownCoreSpells then merges everything so one entry survives per spell and
 * source. Custom spells are read separately from the record's own list. The limit, allowed-list
 * and count functions check choices against class progression, and spellEntryStats turns an entry
 * into a save DC, an attack bonus and damage notes.
 */
#include "sheet/rules/spells.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "sheet/rules/features/gunslinger.hpp"
#include "sheet/rules/pools.hpp"
#include "sheet/content/class_tables.hpp"
#include "sheet/content/subclass_spells.hpp"
#include "sheet/rules/slots.hpp"
#include "sheet/content/origins.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// Prepared spells of the third casters (Arcane Trickster, Eldritch Knight, Spellslinger) by class
// level 3..20.
constexpr int kThirdPrepared[18] = {3, 4, 4, 4, 5, 6, 6, 7, 8, 8, 9, 10, 10, 11, 11, 11, 12, 13};

// Matches the third-caster test in the slot code, so the prepared and cantrip limits here follow
// the same rows that get the third-caster slot table.
bool thirdCaster(const ClassRow& r) {
  return (r.key == "rogue" && r.subclass == "Arcane Trickster") || (r.key == "fighter" && r.subclass == "Eldritch Knight") ||
         (r.key == "gunslinger" && r.subclass == "Spellslinger");
}

// Only string items in the classes array count; a missing or non-array list means the spell is on
// no class list.
bool hasClass(const Value& spell, std::string_view key) {
  const Value* cl = member(spell, "classes");
  if (!cl || !cl->is_array()) return false;
  for (const auto& k : cl->get_array())
    if (k.is_string() && k.get_string() == key) return true;
  return false;
}

// A strict whole level from 0 to 9 is used as is; anything else is floored and clamped, so a
// stored 12 reads as 9.
int levelOfRecord(const Value& spell) {
  auto l = spellLevelOf(member(spell, "level"));
  return l ? *l : static_cast<int>(clampNumber(std::floor(num(member(spell, "level"))), 0, 9));
}

// The entry points at the dataset record rather than holding it, so that record must outlive the
// entry.
SpellEntry fromData(const Value& spell) {
  SpellEntry e;
  e.data = &spell;
  e.id = text(member(spell, "id"));
  e.name = text(member(spell, "name"));
  e.level = levelOfRecord(spell);
  return e;
}

const Pool* poolIn(const std::vector<Pool>& pools, std::string_view id) {
  for (auto& p : pools)
    if (p.id == id) return &p;
  return nullptr;
}

void grant(const Ctx& c, std::vector<SpellEntry>& out, std::string_view name, const std::string& source,
           const std::string& ability, const std::string& owner, const std::string& pool = "",
           const std::vector<Pool>* pools = nullptr) {
  const Value* s = grantSpell(c, name);
  if (!s) return;  // a spell the list lacks grants nothing
  SpellEntry e = fromData(*s);
  e.source = e.localSource = source;
  e.ability = ability;
  e.owner = owner;
  e.prepared = e.granted = true;
  e.pool = pool;
  // When the named pool is not among those passed, the entry keeps the pool id but gets no
  // poolKey.
  if (!pool.empty() && pools)
    if (const Pool* p = poolIn(*pools, pool)) e.poolKey = p->key;
  // Within one list, the first grant of an id under a given source wins and later ones are
  // dropped.
  for (auto& x : out)
    if (x.id == e.id && x.source == e.source) return;
  out.push_back(std::move(e));
}

void table(const Ctx& c, std::vector<SpellEntry>& out, const SpellTable& t, const ClassRow& r, const std::string& source) {
  for (auto& tier : t) {
    // Tiers above the row's level are skipped; a reached tier grants all its spells under the
    // subclass name.
    if (r.level < tier.level) continue;
    for (auto n : tier.spells) grant(c, out, n, source, c.castingAbilityOf(r), r.id);
  }
}

// The chosen spells of one row, as the row's own entries.
std::vector<SpellEntry> chosenSpells(const Ctx& c, const ClassRow& r) {
  std::vector<SpellEntry> out;
  // A Gunslinger keeps its saved choices but casts none of them until it is a Spellslinger.
  if (r.key == "gunslinger" && r.subclass != "Spellslinger") return out;
  const Value* sel = c.rule(r, "spellSelection");
  if (!sel || !sel->is_array()) return out;
  std::string label = classLabel(r.key);
  // A custom primary class takes the character's className as its label, and an empty label falls
  // back to "Class".
  if (r.primary && r.key == "custom") label = std::string(str(c.get("className")));
  if (label.empty()) label = "Class";
  for (const auto& item : sel->get_array()) {
    // An item is either a bare string, looked up as an id and then as a name and always prepared,
    // or an object with id and prepared fields.
    std::string id = item.is_string() ? std::string(item.get_string()) : text(member(item, "id"));
    bool prepared = item.is_string() ? true : truthy(member(item, "prepared"));
    const Value* s = spellById(c.D, id);
    if (!s && item.is_string()) s = spellByName(c.D, id);
    SpellEntry e;
    if (s) {
      e = fromData(*s);
    } else {
      // A spell missing from the dataset becomes a level-0 placeholder carrying a problem note, so
      // the saved choice stays visible.
      e.id = id;
      e.name = id.empty() ? "Unnamed spell" : id;
      e.own = Object{{"id", id}, {"name", e.name}, {"level", 0}, {"school", ""}, {"text", ""}};
      e.problem = id.empty() ? "This saved spell has no id." : "This spell is not in the installed spell list.";
    }
    e.source = e.localSource = label;
    e.owner = r.id;
    e.ability = c.castingAbilityOf(r);
    e.prepared = prepared;
    out.push_back(std::move(e));
  }
  return out;
}

std::string choice(const Ctx& c, const ClassRow& r, std::string_view key) {
  const Value* ch = c.rule(r, "choices");
  return std::string(str(ch ? member(*ch, key) : nullptr));
}

}  // namespace

const Value* grantSpell(const Ctx& c, std::string_view name) {
  // Stored feat choices hold spell ids; the grant tables hold names.
  if (const Value* s = spellById(c.D, name)) return s;
  return spellByName(c.D, name);
}

bool onClassList(const Value& spell, std::string_view classKey) { return hasClass(spell, classKey); }
int spellRecordLevel(const Value& spell) { return levelOfRecord(spell); }

const Value* spellById(const Datasets& d, std::string_view id) {
  auto it = spellIndex(d).byId.find(std::string(id));
  return it == d.spellIndex.byId.end() ? nullptr : it->second;
}

std::optional<int> spellLevelOf(const Value* v) {
  if (!v) return std::nullopt;
  // Strings are parsed as text and an empty string is rejected before the checks, which require a
  // finite whole number from 0 to 9. Example: "3" gives 3, while 2.5 gives nothing.
  auto n = v->is_string() ? textToNumber(v->get_string()) : toNumber(*v);
  if (v->is_string() && v->get_string().empty()) return std::nullopt;
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < 0 || *n > 9) return std::nullopt;
  return static_cast<int>(*n);
}

std::string customSpellId(std::string_view id) {
  std::string out = "custom:";
  // Only letters, digits, '_' and '-' are kept. Example: "My Spell!" becomes "custom:MySpell", so
  // ids that differ only in dropped characters collide.
  for (unsigned char ch : id)
    if (std::isalnum(ch) || ch == '_' || ch == '-') out += static_cast<char>(ch);
  return out;
}

bool mentionsSpellAttack(const Value& spell) { return lower(text(member(spell, "text"))).find("spell attack") != std::string::npos; }

std::vector<SpellEntry> grantedSpells(const Ctx& c, const ClassRow& r) {
  std::vector<SpellEntry> out;
  if (!c.automated(r)) return out;
  // Subclass tables start at class level 3. The Land circle picks its table from the row's land
  // choice and grants nothing when landSpells finds no table.
  if (r.level >= 3 && !r.subclass.empty()) {
    if (r.key == "druid" && r.subclass == "Circle of the Land") {
      if (const SpellTable* t = landSpells(choice(c, r, "land"))) table(c, out, *t, r, r.subclass);
    } else if (const SpellTable* t = subclassSpells(r.subclass)) {
      table(c, out, *t, r, r.subclass);
    }
  }
  // The feature grants below name a class pool, so each entry can carry that pool's key for
  // tracking uses.
  std::vector<Pool> pools = classPools(c, r);
  std::string ab = c.castingAbilityOf(r);
  if (c.at(r, "paladin", 2)) grant(c, out, "Divine Smite", "Paladin’s Smite", ab, r.id, "smite", &pools);
  if (c.at(r, "paladin", 5)) grant(c, out, "Find Steed", "Faithful Steed", ab, r.id, "steed", &pools);
  if (c.at(r, "ranger", 1)) grant(c, out, "Hunter’s Mark", "Favored Enemy", ab, r.id, "huntersmark", &pools);
  if (c.at(r, "warlock", 9)) grant(c, out, "Contact Other Plane", "Contact Patron", ab, r.id, "contact", &pools);
  if (c.sub(r, "sorcerer", "Draconic Sorcery", 18)) grant(c, out, "Summon Dragon", "Dragon Companion", ab, r.id, "dragon", &pools);
  if (c.at(r, "bard", 20)) {
    grant(c, out, "Power Word Heal", "Words of Creation", ab, r.id);
    grant(c, out, "Power Word Kill", "Words of Creation", ab, r.id);
  }
  for (auto& g : gunslingerGrants(c, r)) grant(c, out, g.name, g.source, g.ability, r.id);
  // Blessed Warrior and Druidic Warrior bring two cantrips of the row's own choosing.
  for (auto key : {"style", "style2"}) {
    const Value* st = c.rule(r, key);
    std::string style(str(st));
    if (style != "Blessed Warrior" && style != "Druidic Warrior") continue;
    if (c.styleDisabled(style)) continue;
    const Value* ch = c.rule(r, "choices");
    const Value* list = ch ? member(*ch, "styleCantrips") : nullptr;
    if (!list || !list->is_array()) continue;
    int n = 0;
    for (const auto& name : list->get_array()) {
      // Only the first two listed names are granted; a Paladin casts them with Charisma and any
      // other row with Wisdom.
      if (n++ >= 2) break;
      grant(c, out, text(name), style, r.key == "paladin" ? "cha" : "wis", r.id);
    }
  }
  // Registered providers run last, in registration order, and append to the same list as the
  // built-in grants.
  for (auto& provide : spellGrantProviders()) provide(c, r, out);
  return out;
}

std::vector<SpellGrantProvider>& spellGrantProviders() {
  static std::vector<SpellGrantProvider> v;
  return v;
}

std::vector<SpellEntry> originSpells(const Ctx& c) {
  std::vector<SpellEntry> out;
  // An unset or invalid origin ability falls back to Charisma.
  std::string ability(str(c.get("rules.originAbility"), "cha"));
  if (!isAbilityKey(ability)) ability = "cha";
  std::string owner = c.primary().id;
  std::string species = c.speciesName();
  std::vector<Pool> sp = speciesPools(c);
  std::string lin(str(c.get("rules.lineage")));
  for (auto& L : lineages()) {
    if (species != L.species || lin != L.name) continue;
    std::string source = std::string(L.name) + " lineage";
    for (size_t i = 0; i < L.spells.size(); ++i) {
      std::string name = L.spells[i];
      if (species == "Gnome") {
        // Forest Gnomes cast Speak with Animals from their own uses; the cantrip is always there.
        grant(c, out, name, source, ability, owner, name == "Speak with Animals" ? "speak" : "", &sp);
        continue;
      }
      // A High Elf's first lineage spell is replaced by the stored cantrip choice when one is
      // saved.
      if (i == 0 && L.name == std::string("High Elf")) {
        std::string chosen(str(c.get("rules.originState.highElfCantrip")));
        if (!chosen.empty()) name = chosen;
      }
      // The first lineage spell comes at character level 1, the second at 3 and any later one at
      // 5. Example: at total level 4 only the first two are granted, the second drawing on the
      // lineage3 pool.
      int needs = i == 0 ? 1 : i == 1 ? 3 : 5;
      if (c.totalLevel() < needs) continue;
      grant(c, out, name, source, ability, owner, i == 0 ? "" : i == 1 ? "lineage3" : "lineage5", &sp);
    }
  }
  if (species == "Tiefling") grant(c, out, "Thaumaturgy", "Otherworldly Presence", ability, owner);
  if (c.featSelected("Magic Initiate")) {
    // The feat's ability defaults to Intelligence. Only the first two cantrips are granted, and
    // the leveled spell uses the initiate pool.
    std::string mi(str(c.get("combat.initiate.ability"), "int"));
    if (!isAbilityKey(mi)) mi = "int";
    std::vector<Pool> fp = featPools(c);
    if (const Value* can = c.get("combat.initiate.cantrips"); can && can->is_array()) {
      int n = 0;
      for (const auto& name : can->get_array()) {
        if (n++ >= 2) break;
        grant(c, out, text(name), "Magic Initiate", mi, owner);
      }
    }
    std::string spell(str(c.get("combat.initiate.spell")));
    if (!spell.empty()) grant(c, out, spell, "Magic Initiate", mi, owner, "initiate", &fp);
    // Marking happens after all grants so every Magic Initiate entry counts as a feat spell, which
    // the merge in knownCoreSpells keys on.
    for (auto& e : out)
      if (e.source == "Magic Initiate") e.feat = true;
  }
  return out;
}

std::vector<SpellEntry> knownCoreSpells(const Ctx& c) {
  std::vector<SpellEntry> all;
  bool several = c.rows().size() > 1;
  for (auto& r : c.rows()) {
    std::vector<SpellEntry> mine = chosenSpells(c, r);
    for (auto& g : grantedSpells(c, r)) mine.push_back(std::move(g));
    for (auto& e : mine) {
      // The owner is reset to the row even for provider entries. With several classes the shown
      // source gains the class label, as in "Paladin’s Smite · Paladin", while localSource keeps
      // the bare source.
      e.owner = r.id;
      if (several) e.source = e.localSource + " · " + classLabel(r.key);
      all.push_back(std::move(e));
    }
  }
  for (auto& e : originSpells(c)) all.push_back(std::move(e));
  // One entry per spell and source; the later entry wins in the earlier one's place.
  std::vector<SpellEntry> out;
  std::map<std::pair<std::string, std::string>, size_t> at;
  for (auto& e : all) {
    auto key = std::make_pair(e.id, e.feat ? std::string("Magic Initiate") : e.source);
    auto it = at.find(key);
    if (it == at.end()) {
      at[key] = out.size();
      out.push_back(std::move(e));
    } else {
      out[it->second] = std::move(e);
    }
  }
  return out;
}

std::vector<SpellEntry> customSpellEntries(const Ctx& c) {
  std::vector<SpellEntry> out;
  const Value* list = c.get("spells");
  if (!list || !list->is_array()) return out;
  const auto& a = list->get_array();
  // customIndex is the position in the stored array, counting skipped non-object items, so it
  // addresses the stored record directly.
  for (size_t i = 0; i < a.size(); ++i) {
    const Value& s = a[i];
    if (!s.is_object()) continue;
    SpellEntry e;
    e.custom = true;
    e.customIndex = static_cast<int>(i);
    e.id = customSpellId(text(member(s, "id")));
    e.name = text(member(s, "name"));
    if (e.name.empty()) e.name = "Unnamed spell";
    auto lv = spellLevelOf(member(s, "level"));
    e.level = lv ? *lv : static_cast<int>(clampNumber(std::floor(num(member(s, "level"))), 0, 9));
    // A level that is present but not a strict whole number from 0 to 9 is still shown, floored
    // and clamped, with a note; example: 12 shows as level 9.
    if (!lv && member(s, "level"))
      e.problem = "Its level \"" + text(member(s, "level")) + "\" is not a whole number from 0 to 9; shown as " +
                  (e.level ? "level " + std::to_string(e.level) : std::string("a cantrip")) + ".";
    double max = num(member(s, "max"));
    // Uses are only checked and reported here; the entry keeps no count, and the copied record
    // keeps the stored max unchanged.
    if (max < 0 || max > 100 || std::floor(max) != max)
      e.problem += std::string(e.problem.empty() ? "" : " ") + "Its uses \"" + text(member(s, "max")) +
                   "\" are not a whole number from 0 to 100; counted as " +
                   formatNumber(clampNumber(std::floor(max), 0, 100)) + ".";
    std::string src = text(member(s, "source"));
    e.source = e.localSource = src.empty() ? "Custom spell" : "Custom · " + src;
    const Value* prep = member(s, "prepared");
    // Cantrips are always prepared. A leveled spell is unprepared only when prepared is the
    // boolean false, so a string "no" still counts as prepared.
    e.prepared = e.level == 0 || !(prep && prep->is_bool() && !prep->get_bool());
    e.ability = c.castingAbilityOf(c.primary());
    // An empty owner marks a character-wide spell, cast with the primary row's ability.
    e.owner = "";
    Object rec = s.get_object();
    rec["name"] = e.name;
    rec["level"] = e.level;
    e.own = std::move(rec);
    out.push_back(std::move(e));
  }
  return out;
}

const SpellEntry* findSpellEntry(const std::vector<SpellEntry>& entries, std::string_view id, std::string_view source) {
  for (auto& e : entries)
    if (e.id == id && (e.source == source || e.localSource == source)) return &e;
  return nullptr;
}

int preparedLimit(const Ctx& c, const ClassRow& r) {
  if (!c.automated(r)) return 0;
  // Third casters read the table by class level minus 3, and below level 3 they prepare nothing.
  if (thirdCaster(r)) return r.level < 3 ? 0 : kThirdPrepared[std::clamp(r.level, 3, 20) - 3];
  if (r.key == "rogue" || r.key == "fighter" || r.key == "gunslinger") return 0;
  const Value* p = c.progression(r.key, r.level);
  return p ? static_cast<int>(std::max(0.0, num(member(*p, "prepared")))) : 0;
}

int cantripLimit(const Ctx& c, const ClassRow& r) {
  if (!c.automated(r)) return 0;
  if (thirdCaster(r)) {
    if (r.level < 3) return 0;
    int base = r.key == "rogue" ? 3 : 2;  // Mage Hand comes on top for the Arcane Trickster
    // One more cantrip comes at class level 10. Example: an Eldritch Knight at level 10 knows 3.
    return base + (r.level >= 10 ? 1 : 0);
  }
  if (r.key == "rogue" || r.key == "fighter" || r.key == "gunslinger") return 0;
  const Value* p = c.progression(r.key, r.level);
  int n = p ? static_cast<int>(std::max(0.0, num(member(*p, "cantrips")))) : 0;
  std::string order(str(c.rule(r, "order")));
  // The Thaumaturge and Magician orders add one cantrip, but only when the class already has
  // cantrips.
  if (n > 0 && ((r.key == "cleric" && order == "Thaumaturge") || (r.key == "druid" && order == "Magician"))) n += 1;
  return n;
}

bool spellAllowed(const Ctx& c, const ClassRow& r, const Value& spell) {
  if (!c.automated(r)) return true;
  int level = levelOfRecord(spell);
  bool listed;
  if (r.key == "gunslinger") {
    listed = r.subclass == "Spellslinger" && hasClass(spell, "wizard");
  } else {
    listed = hasClass(spell, r.key);
    if (thirdCaster(r) && (r.key == "rogue" || r.key == "fighter")) listed = listed || hasClass(spell, "wizard");
    // From level 10 a Bard may also take leveled spells from the Cleric, Druid and Wizard lists;
    // its cantrips stay on its own list.
    if (r.key == "bard" && r.level >= 10 && level > 0)
      listed = listed || hasClass(spell, "cleric") || hasClass(spell, "druid") || hasClass(spell, "wizard");
  }
  if (!listed) return false;
  // With several classes, a leveled spell must fit the row's own slot table, so a row whose table
  // reaches level 3 refuses a level-4 spell. Cantrips and single-class characters skip this check.
  if (c.rows().size() > 1 && level > 0) return level <= classSpellCeiling(c, r);
  return true;
}

PreparedCount preparedCount(const Ctx& c, const ClassRow& r) {
  PreparedCount n;
  // Only chosen spells are counted, so granted spells never use up the limits. Cantrips count
  // whether or not they are marked prepared.
  for (auto& e : chosenSpells(c, r)) {
    if (e.level == 0) ++n.cantrips;
    else if (e.prepared) ++n.prepared;
  }
  return n;
}

SpellStats spellEntryStats(const Ctx& c, const Registry& reg, const SpellEntry& e) {
  SpellStats s;
  double pb = c.pb();
  std::string ab = isAbilityKey(e.ability) ? e.ability : c.castingAbilityOf(c.primary());
  double mod = c.mod(ab);
  // A negative magic bonus is ignored, and a positive one raises both the DC and the attack.
  double magic = std::max(0.0, reg.bonus("magic"));
  s.dc = 8 + pb + mod + reg.bonus("dc") + magic;
  // Each exhaustion level, floored and capped at 6, costs 2 on spell attacks but not on the DC.
  // Example: proficiency 3, modifier 4 and exhaustion 2 give attack 3 and DC 15 before other
  // bonuses.
  double penalty = 2 * clampNumber(std::floor(c.numAt("exhaustion")), 0, 6);
  s.attack = pb + mod + reg.bonus("spellAttack") + magic - penalty;
  if (const Value* rules = c.get("combat.effects"); rules && rules->is_array())
    for (const auto& rule : rules->get_array()) {
      // Only switched-on effects that target spells count, and both their attack and spellAttack
      // bonuses add to the roll.
      if (str(member(rule, "target")) != "spells" || !reg.effectOn(rule)) continue;
      const Value* b = member(rule, "bonuses");
      if (b) s.attack += num(member(*b, "attack")) + num(member(*b, "spellAttack"));
    }
  // Innate Sorcery sharpens the Sorcerer's own spells, not what other features grant.
  if (!e.granted && !e.custom) {
    const ClassRow* row = c.find(e.owner.empty() ? "primary" : e.owner);
    if (row && c.at(*row, "sorcerer") && c.ruleActive(*row, "innate")) s.dc += 1;
  }
  for (auto [type, label] : {std::pair{"fire", "Fire"}, std::pair{"cold", "Cold"}}) {
    for (auto& b : reg.bonusRows(std::string("spellDamage:") + type)) {
      // Rows with a reason are inactive and zero values are skipped, so each note names a live,
      // nonzero bonus and its source.
      if (!b.reason.empty() || b.e->value == 0) continue;
      s.damageBonuses.push_back(std::string(label) + " spell damage " + sign(b.e->value) + " · " + b.row->source.name);
    }
  }
  return s;
}

}  // namespace hm
