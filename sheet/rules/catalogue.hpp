// The item catalogue: every free-rules item and the summarised items of other books, their texts
// cut from the rules document, the search keys, what an item is made from, and the inventory
// record (and attack) that adding one builds. Nothing here draws markup.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"

namespace hm {

class Platform;

struct CatEntry {
  int i = 0;  // position in the sorted list: the id the dialog uses
  std::string n, c, t, r, cost, d, src, aka, k;
  Value a = false;  // attunement: false, true or the restriction text
  double w = 0;
  bool summary = false;
  bool hasText = false;  // positions in the rules document
  int p[4] = {0, 0, 0, 0};
  std::string key;  // the search key of the name, the also-known-as text and the type line
  std::vector<std::string> rarities;
  bool magic() const { return c == "Magic items"; }
  bool attunes() const { return a.is_string() || truthy(a); }
};

// Built once from the datasets given on first use.
const std::vector<CatEntry>& catalogueItems(const Datasets& d);
const std::vector<CatEntry>& catalogueItems();
const CatEntry* catalogueItemById(int id);
const CatEntry* itemByName(std::string_view name);

// The source titles by code.
std::string itemSource(std::string_view code);

// The entry's text as paragraphs (its description when it has no positions).
std::vector<std::string> itemText(const CatEntry& e);
// The rarities (of the six) the entry's rarity text names, in table order.
std::vector<std::string> itemRarities(const CatEntry& e);
// Type line, rarity and attunement joined by " · ".
std::string itemMeta(const CatEntry& e);

// Search keys: lower case with accents folded and everything but a-z, 0-9 and "+" dropped.
std::string catalogueKey(std::string_view text);
// The words of a query, each as a search key; empty words dropped.
std::vector<std::string> catalogueWords(std::string_view query);
// Every word is contained in the key.
bool catalogueMatches(std::string_view key, const std::vector<std::string>& words);

struct CatFilter {
  std::string q, cat = "all", rar, src;
};
extern const std::vector<std::pair<std::string, std::string>> GH_CAT_GROUPS;  // value, label
extern const std::vector<std::string> GH_RARITIES;
std::vector<const CatEntry*> catalogueFilter(const CatFilter& f);

// "Shield" for "Shield, +1, +2, or +3"; empty for a name without that ending.
std::string cataloguePlus(std::string_view name);

struct CatBases {
  std::string kind;  // armour, shield, weapon or empty
  std::vector<const CatEntry*> list;
};
CatBases catalogueBases(const CatEntry& e);

struct CatWield {
  const CatEntry* weapon;
  int bonus;
};
std::optional<CatWield> catalogueWield(const CatEntry& e);
int catalogueMagic(const CatEntry& e);
std::string catalogueApplies(const CatEntry& e);

// What adding an entry makes: the inventory record (id still empty) and, for a weapon, the attack
// to reuse or build. Nothing when the entry needs a base and none was chosen.
struct CatAddPlan {
  Value item;
  std::string weaponKey, attackName;
  int magic = 0;
  double qty = 1;
};
std::optional<CatAddPlan> cataloguePlan(const CatEntry* e, std::string_view qty, std::string_view bonus, std::string_view base);
// Appends the planned item (and attack) to the record; returns the message for the player. The
// caller takes the undo snapshot first.
std::string catalogueApply(Value& record, Platform& platform, CatAddPlan plan);

}  // namespace hm
