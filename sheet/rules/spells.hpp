// The spells a character can cast: chosen class spells, spells granted by subclass, class
// features, species, feats and fighting styles, and the player's own custom spells; how many
// class spells each class row may prepare; and the save DC and attack of one spell.
#pragma once
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

class Registry;

struct SpellEntry {
  const Value* data = nullptr;  // the dataset record, when the spell is in the spell list
  Value own;                    // the record of a custom spell, or of a stored id the list lacks
  const Value& spell() const { return data ? *data : own; }

  std::string id, name;
  int level = 0;
  std::string source, localSource;
  std::string owner;    // class row id whose view casts it ("primary" for the starting class)
  std::string pool;     // free-casting pool id, or empty
  std::string poolKey;  // its use-counter key
  std::string ability;  // casting ability key
  bool prepared = false, granted = false, feat = false, custom = false;
  int customIndex = -1;  // index in the record's `spells` for a custom spell
  std::string problem;   // what is wrong with the stored entry, shown beside it
};

const Value* spellById(const Datasets& d, std::string_view id);
// Name lookup of granted spells: case, apostrophes and runs of blanks ignored.
const Value* grantSpell(const Ctx& c, std::string_view name);
// Whether a dataset spell is on a class's list, and its level (0 for a cantrip).
bool onClassList(const Value& spell, std::string_view classKey);
int spellRecordLevel(const Value& spell);

// Spells one class row grants: its subclass table (or land), class features with a free-casting
// pool, and its fighting-style cantrips.
std::vector<SpellEntry> grantedSpells(const Ctx& c, const ClassRow& r);
// Later areas (custom subclasses) add the spells they grant a row here.
using SpellGrantProvider = std::function<void(const Ctx&, const ClassRow&, std::vector<SpellEntry>&)>;
std::vector<SpellGrantProvider>& spellGrantProviders();
// Spells the origin and feats grant (species lineages, Tiefling presence, Magic Initiate); they
// belong to the character, not to a class row.
std::vector<SpellEntry> originSpells(const Ctx& c);
// Every class spell entry: each row's chosen spells and grants (tagged with the row and its label
// when there are several), then the origin spells; one entry per spell and source.
std::vector<SpellEntry> knownCoreSpells(const Ctx& c);
// The record's custom spells as entries.
std::vector<SpellEntry> customSpellEntries(const Ctx& c);
// Entry whose spell id matches and whose source or local source equals the source.
const SpellEntry* findSpellEntry(const std::vector<SpellEntry>& entries, std::string_view id, std::string_view source);

// Advisory limits of one class row.
int preparedLimit(const Ctx& c, const ClassRow& r);
int cantripLimit(const Ctx& c, const ClassRow& r);
// Whether the row's class list (the catalogue's "My class list") holds the spell.
bool spellAllowed(const Ctx& c, const ClassRow& r, const Value& spell);
// Chosen spells of a row counted against its limits: prepared levelled spells, and cantrips.
struct PreparedCount {
  int prepared = 0, cantrips = 0;
};
PreparedCount preparedCount(const Ctx& c, const ClassRow& r);

struct SpellStats {
  double dc = 0, attack = 0;
  std::vector<std::string> damageBonuses;  // "Fire spell damage +2 · Source"
};
SpellStats spellEntryStats(const Ctx& c, const Registry& reg, const SpellEntry& e);

// Spell level of a stored value: a whole number 0..9, else nullopt.
std::optional<int> spellLevelOf(const Value* v);
// "custom:" + the id with every character other than letters, digits, _ and - removed.
std::string customSpellId(std::string_view id);
// Whether a spell mentions a spell attack, fire or cold damage (plain text checks).
bool mentionsSpellAttack(const Value& spell);

}  // namespace hm
