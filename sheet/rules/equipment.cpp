/*
 * Applies the equipment rules to a character record's inventory array. It checks item mechanics
 * blocks, sorts each item into shield, armour, weapon or other, and works out which worn weapons
 * fill the main and off hand. It also applies equip, unequip, attunement and drag-and-drop
 * changes. Items are addressed by their position in the inventory, and ItemFacts vectors run
 * parallel to it. The changing functions compute facts before editing, then edit only flags such
 * as equipped, stowed, hand and attuned, so positions stay aligned. dropBlock judges a proposed
 * drop, dropApply performs it, and an import step refuses files whose mechanics fail the check.
 */
#include "sheet/rules/equipment.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/derive.hpp"
#include "sheet/rules/dice.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

bool isText(const Value* v) { return v && v->is_string(); }
bool isBool(const Value* v) { return v && v->is_bool(); }
bool absentOr(const Value* v, bool (*ok)(const Value*)) { return !v || ok(v); }

// Length is counted by utf16Length, not in bytes; a non-text value fails.
bool textUpTo(const Value* v, size_t max) { return isText(v) && utf16Length(v->get_string()) <= max; }

// Lower case with runs of white space as one space, trimmed.
std::string spaced(std::string_view s) {
  std::string o;
  bool space = false;
  for (unsigned char ch : s) {
    if (std::isspace(ch)) {
      // A space is owed only once some text precedes it, and it is written before the next
      // character, so leading and trailing runs vanish: "  Long   Sword " gives "long sword".
      space = !o.empty();
      continue;
    }
    if (space) o += ' ';
    space = false;
    o += static_cast<char>(std::tolower(ch));
  }
  return o;
}

// Matches only where neither neighbour is a letter; digits and punctuation count as boundaries.
// "shield" is found in "tower shield" and "shield+1" but not in "shields". After a rejected hit
// the search resumes one character later.
bool hasWord(std::string_view lowered, std::string_view word) {
  size_t at = lowered.find(word);
  while (at != std::string_view::npos) {
    bool startOk = at == 0 || !std::isalpha(static_cast<unsigned char>(lowered[at - 1]));
    bool endOk = at + word.size() == lowered.size() || !std::isalpha(static_cast<unsigned char>(lowered[at + word.size()]));
    if (startOk && endOk) return true;
    at = lowered.find(word, at + 1);
  }
  return false;
}

// Null when the record has no inventory member or it is not an array; callers treat that as an
// empty inventory.
Array* inventoryOf(Value& record) {
  Value* inv = member(record, "inventory");
  return inv && inv->is_array() ? &inv->get_array() : nullptr;
}
const Array* inventoryOf(const Value& record) {
  const Value* inv = member(record, "inventory");
  return inv && inv->is_array() ? &inv->get_array() : nullptr;
}

// Also null for an entry that is not an object, so callers that write flags never touch such an
// entry.
Object* itemAt(Value& record, size_t i) {
  Array* inv = inventoryOf(record);
  if (!inv || i >= inv->size() || !(*inv)[i].is_object()) return nullptr;
  return &(*inv)[i].get_object();
}

// Gives the mechanics block only when it is an object whose enabled flag is truthy.
const Value* enabledBlock(const Value& item) {
  const Value* m = member(item, "mechanics");
  return m && m->is_object() && truthy(member(*m, "enabled")) ? m : nullptr;
}

std::string armourKeyOf(const Value& item) {
  const Value* m = member(item, "mechanics");
  return m && m->is_object() ? std::string(str(member(*m, "armour"))) : std::string();
}

// Body armour (a table key other than none) versus shield, for enabled blocks.
enum class ArmourSort { None, Body, Shield };
// The "shield" key is tested before the armour table. An empty, "none" or unknown key leaves the
// item unsorted, and an item without an enabled block is unsorted too.
ArmourSort armourSort(const Value& item) {
  if (!enabledBlock(item)) return ArmourSort::None;
  std::string k = armourKeyOf(item);
  if (k == "shield") return ArmourSort::Shield;
  if (!k.empty() && k != "none" && armour(k)) return ArmourSort::Body;
  return ArmourSort::None;
}

std::string fixed1(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Keeps carried, stowed and attuned, so the item stays on the character.
void takeOff(Object& o) {
  o["equipped"] = false;
  eraseStable(o, "hand");
}

// Runs a full derive, so the value reflects every change made before the call.
double acOf(const Value& record, const Datasets& d) { return derive(record, d).stat("ac"); }

}  // namespace

// ---- the rules block ----

bool validExtraDice(std::string_view s) {
  size_t i = 0, n = s.size();
  auto spaces = [&] {
    while (i < n && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  };
  auto number = [&](size_t maxDigits) {
    if (i >= n || s[i] < '1' || s[i] > '9') return false;
    size_t start = i;
    while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
    // The digits are counted after the scan, so "1000d6" fails on length.
    return i - start <= maxDigits;
  };
  spaces();
  for (;;) {
    if (!number(3)) return false;
    if (i >= n || (s[i] != 'd' && s[i] != 'D')) return false;
    ++i;
    if (!number(4)) return false;
    spaces();
    if (i == n) return true;
    if (s[i] != '+') return false;
    ++i;
    spaces();
  }
}

// enabled, requiresAttunement, activation, armour, magic and bonuses must be present; the other
// fields are checked only when present. Numbers are capped at 100 either way.
bool validItemRules(const Value& r, const Datasets& d) {
  if (!r.is_object()) return false;
  if (!isBool(member(r, "enabled")) || !isBool(member(r, "requiresAttunement"))) return false;
  std::string_view act = str(member(r, "activation"));
  if (!isText(member(r, "activation")) || (act != "equipped" && act != "attuned" && act != "carried")) return false;
  const Value* arm = member(r, "armour");
  if (!isText(arm)) return false;
  std::string_view armKey = arm->get_string();
  // An empty key means no armour; any other key must be "shield" or found by armour().
  if (!armKey.empty() && armKey != "shield" && !armour(armKey)) return false;
  const Value* weaponId = member(r, "weaponId");
  if (!absentOr(weaponId, isText)) return false;
  const Value* magic = member(r, "magic");
  if (!magic || !isWhole(*magic) || std::abs(asDouble(*magic)) > 100) return false;
  const Value* bonuses = member(r, "bonuses");
  if (!bonuses || !bonuses->is_object()) return false;
  for (const auto& kv : bonuses->get_object()) {
    if (!isBonusTarget(kv.key())) return false;
    // isfinite refuses NaN, for which the > 100 comparison alone would be false.
    if (!kv.value().is_number() || !std::isfinite(asDouble(kv.value())) || std::abs(asDouble(kv.value())) > 100)
      return false;
  }
  if (const Value* key = member(r, "weaponKey")) {
    if (!key->is_string()) return false;
    if (!key->get_string().empty()) {
      if (!d.WEAPONS.contains(key->get_string())) return false;
      // A non-empty weaponKey must name a known weapon, and it excludes both a linked weaponId and
      // an armour key.
      if (!str(weaponId).empty() || !armKey.empty()) return false;
    }
  }
  if (const Value* h = member(r, "weaponHands")) {
    std::string_view g = str(h);
    if (!h->is_string() || (g != "default" && g != "one" && g != "two" && g != "dual")) return false;
  }
  if (!absentOr(member(r, "bladeSpirit"), isBool) || !absentOr(member(r, "weaponExtraEnabled"), isBool)) return false;
  if (const Value* dmg = member(r, "weaponDamage")) {
    if (!textUpTo(dmg, 100)) return false;
    // An empty weaponDamage is allowed; other text must read as a dice expression.
    if (!dmg->get_string().empty() && !readDiceExpression(dmg->get_string()).ok()) return false;
  }
  if (const Value* t = member(r, "weaponExtraType"); t && !textUpTo(t, 80)) return false;
  // An empty text is the block's own default: it means no additional dice.
  if (const Value* x = member(r, "weaponExtraDice")) {
    if (!textUpTo(x, 100)) return false;
    if (!x->get_string().empty() && !validExtraDice(x->get_string())) return false;
  }
  return true;
}

bool isWorn(const Value& item) { return onHand(item) && truthy(member(item, "equipped")); }
// An absent qty reads as 0, so an item is on hand only when it is carried and its quantity is
// positive. isWorn adds equipped on top.
bool onHand(const Value& item) { return truthy(member(item, "carried")) && num(member(item, "qty"), 0) > 0; }

std::string encumbranceWarning(double load, double capacity) {
  // A zero or negative capacity gives infinity when anything is carried, and 0 otherwise.
  double ratio = capacity > 0 ? load / capacity : load > 0 ? std::numeric_limits<double>::infinity() : 0;
  if (!(ratio > 0.75)) return "";
  bool over = load > capacity;
  std::string out = over ? "Over carrying capacity" : "Approaching carrying capacity";
  // Example: load 80 of 100 gives "Approaching carrying capacity · 80% used · 20.0 lb remaining".
  // Load 120 gives "Over carrying capacity · 120% used · 20.0 lb over" and the advice. At 75% or
  // below the text is empty.
  out += " · " + (std::isinf(ratio) ? std::string(">100%") : formatNumber(jsRound(ratio * 100)) + "%") + " used";
  out += " · " + (over ? fixed1(load - capacity) + " lb over" : fixed1(capacity - load) + " lb remaining");
  if (over) out += " · Reduce the load or resolve movement with the DM.";
  return out;
}

// With a known weaponKey the summary names the template weapon and its damage. Otherwise it lists
// the armour or shield, a linked attack and the bonuses, with a fixed fallback text. Extra dice
// are appended in both cases.
std::string itemSummary(const Ctx& c, const Value& item) {
  Value r = c.itemRules(item);
  double magic = num(member(r, "magic"));
  std::string bonusText;
  if (const Value* b = member(r, "bonuses"); b && b->is_object())
    for (const auto& kv : b->get_object()) {
      double v = num(kv.value());
      if (v != 0) bonusText += " · " + bonusLabel(kv.key()) + " " + sign(v);
    }
  std::string out;
  std::string key(str(member(r, "weaponKey")));
  Value templ = key.empty() ? Value(Object{}) : weaponObject(c.D, key, "");
  if (!templ.get_object().empty()) {
    std::string dmg(str(member(r, "weaponDamage")));
    out = text(member(templ, "name")) + " · " + (dmg.empty() ? text(member(templ, "dice")) : dmg);
    // Magic is added only to the template dice; a weaponDamage override is printed as written.
    if (dmg.empty() && magic != 0) out += sign(magic);
    out += " before ability / class · " + sign(magic) + " magic to hit";
    if (truthy(member(r, "requiresAttunement"))) out += " · attunement required";
    out += bonusText;
  } else {
    std::vector<std::string> parts;
    std::string arm(str(member(r, "armour")));
    auto signedMagic = [&] { return magic != 0 ? " " + sign(magic) : std::string(); };
    if (arm == "shield") parts.push_back("Shield" + signedMagic());
    else if (const ArmourDef* a = armour(arm)) {
      parts.push_back(a->name + signedMagic());
      if (a->stealthDisadvantage) parts.push_back("Stealth disadvantage");
      if (a->strength) parts.push_back("STR " + std::to_string(a->strength) + " to avoid reduced speed");
    }
    if (std::string link(str(member(r, "weaponId"))); !link.empty()) {
      std::string name = "Linked weapon";
      // The linked attack is found by id among the record's attacks; when none matches, the
      // generic label stays.
      if (const Value* list = c.get("attacks"); list && list->is_array())
        for (const auto& a : list->get_array())
          if (str(member(a, "id")) == link) {
            name = text(member(a, "name"));
            break;
          }
      parts.push_back(name + signedMagic());
    }
    // bonusText was built with a leading " · ", which is dropped here because each part gets its
    // own separator.
    if (!bonusText.empty()) parts.push_back(bonusText.substr(std::string_view(" · ").size()));
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? " · " : "") + parts[i];
    if (out.empty()) out = "No numeric bonuses configured";
  }
  if (std::string dice(str(member(r, "weaponExtraDice"))); !dice.empty()) {
    std::string type(str(member(r, "weaponExtraType")));
    out += " · +" + dice + (type.empty() ? "" : " " + type);
    if (!truthy(member(r, "weaponExtraEnabled"))) out += " (disabled)";
  }
  return out;
}

bool shieldPreventsCasting(const Ctx& c) {
  // Any armour warning already blocks casting. Otherwise only a worn shield blocks it, and only
  // when shields are untrained and the legacyShield table rule is on.
  if (!c.armourWarning().empty()) return true;
  return c.worn().shield && !c.trained("shields") && truthy(c.get("tableRules.legacyShield"));
}

// ---- items and attacks ----

std::optional<ItemAttack> attackFor(const Ctx& c, const Value& item) {
  const Value* m = member(item, "mechanics");
  const Value* list = c.get("attacks");
  const Array* attacks = list && list->is_array() ? &list->get_array() : nullptr;
  auto found = [&](size_t i) { return ItemAttack{(*attacks)[i], static_cast<int>(i)}; };
  std::string link = m && m->is_object() ? std::string(str(member(*m, "weaponId"))) : std::string();
  if (attacks && !link.empty())
    for (size_t i = 0; i < attacks->size(); ++i)
      if (str(member((*attacks)[i], "id")) == link) return found(i);
  // The item's own weapon template, held the way its block says.
  if (std::string key = m && m->is_object() ? std::string(str(member(*m, "weaponKey"))) : std::string(); !key.empty()) {
    Value w = weaponObject(c.D, key, "item:" + text(member(item, "id")));
    if (!w.get_object().empty()) {
      auto& o = w.as_object();
      std::string grip(str(member(*m, "weaponHands"), "default"));
      o["itemId"] = text(member(item, "id"));
      o["name"] = text(member(item, "name"));
      // Grip "two" forces two-handed, "default" keeps the template's flag, and "one" or "dual"
      // make the weapon one-handed.
      o["twoHanded"] = grip == "two" || (grip == "default" && truthy(o["twoHanded"]));
      return ItemAttack{std::move(w), -1};
    }
  }
  // Without an attacks list name matching cannot run, though a template attack may already have
  // been returned above.
  if (!attacks) return std::nullopt;
  std::string name = text(member(item, "name"));
  std::string want = spaced(name);
  if (!want.empty())
    for (size_t i = 0; i < attacks->size(); ++i)
      if (spaced(text(member((*attacks)[i], "name"))) == want) return found(i);
  std::string letters = lettersLower(name);
  if (!letters.empty())
    for (size_t i = 0; i < attacks->size(); ++i)
      if (lettersLower(text(member((*attacks)[i], "name"))) == letters) return found(i);
  return std::nullopt;
}

namespace {
// When either side has an id the ids decide, so an attack with an id never matches one without;
// two id-less attacks are compared by name.
bool sameAttack(const Value& a, const Value& b) {
  std::string ia = text(member(a, "id")), ib = text(member(b, "id"));
  if (!ia.empty() || !ib.empty()) return ia == ib;
  return text(member(a, "name")) == text(member(b, "name"));
}
}  // namespace

// A carried, equipped match returns "hand" at once. Otherwise a carried, stowed match gives
// "belt", and other matches give "away". An attack that no item resolves to, or a record without
// an inventory, counts as in hand.
std::string attackState(const Ctx& c, const Value& attack) {
  const Value* inv = c.get("inventory");
  if (!inv || !inv->is_array()) return "hand";
  bool any = false, belt = false;
  for (const auto& x : inv->get_array()) {
    auto a = attackFor(c, x);
    if (!a || !sameAttack(a->attack, attack)) continue;
    any = true;
    if (!onHand(x)) continue;
    if (truthy(member(x, "equipped"))) return "hand";
    if (truthy(member(x, "stowed"))) belt = true;
  }
  return !any ? "hand" : belt ? "belt" : "away";
}

// Positions of carried, stowed, unequipped items that resolve to an attack.
std::vector<size_t> beltWeapons(const Ctx& c) {
  std::vector<size_t> out;
  const Value* inv = c.get("inventory");
  if (!inv || !inv->is_array()) return out;
  const auto& a = inv->get_array();
  for (size_t i = 0; i < a.size(); ++i)
    if (onHand(a[i]) && truthy(member(a[i], "stowed")) && !truthy(member(a[i], "equipped")) && attackFor(c, a[i]))
      out.push_back(i);
  return out;
}

// A "shield" armour key makes a shield, and so does a name with the word shield when no attack
// resolves. A known armour key makes armour, and a resolved attack makes a weapon. plainShield
// marks a shield without an enabled block; equipItem and unequip turn its effect into the
// record-level shield flag.
ItemFacts itemFacts(const Ctx& c, const Value& item) {
  ItemFacts f;
  std::string arm = armourKeyOf(item);
  std::string name = lower(text(member(item, "name")));
  f.guildTag = name.find("guild tag") != std::string::npos;
  auto attack = arm == "shield" ? std::nullopt : attackFor(c, item);
  if (arm == "shield" || (!attack && hasWord(name, "shield"))) {
    f.kind = ItemKind::Shield;
    f.plainShield = !enabledBlock(item);
  } else if (!arm.empty() && arm != "none" && armour(arm)) {
    f.kind = ItemKind::Armour;
  } else if (attack) {
    f.kind = ItemKind::Weapon;
    f.twoHanded = truthy(member(attack->attack, "twoHanded"));
    f.melee = !truthy(member(attack->attack, "ranged"));
  }
  return f;
}

// Index i of the result describes inventory item i.
std::vector<ItemFacts> inventoryFacts(const Ctx& c) {
  std::vector<ItemFacts> out;
  if (const Value* inv = c.get("inventory"); inv && inv->is_array())
    for (const auto& x : inv->get_array()) out.push_back(itemFacts(c, x));
  return out;
}

// Among worn items, weapons are listed in inventory order and the first worn shield is kept. Main
// goes to the first weapon marked "main", else the first melee weapon not marked "off", else any
// not marked "off", else, with a shield, the first weapon. Example: a dagger marked off, an
// unmarked ranged longbow and an unmarked shortsword give main shortsword, second dagger and rest
// longbow.
Hands handsInUse(const Value& record, const std::vector<ItemFacts>& facts) {
  Hands h;
  const Array* inv = inventoryOf(record);
  if (!inv) return h;
  // Stops at the shorter of the two lists, so neither is indexed past its end.
  for (size_t i = 0; i < inv->size() && i < facts.size(); ++i) {
    if (!isWorn((*inv)[i])) continue;
    if (facts[i].kind == ItemKind::Weapon) h.weapons.push_back(i);
    else if (facts[i].kind == ItemKind::Shield && !h.shield) h.shield = i;
  }
  auto handOf = [&](size_t i) { return std::string(str(member((*inv)[i], "hand"))); };
  for (size_t i : h.weapons)
    if (handOf(i) == "main") {
      h.main = i;
      break;
    }
  if (!h.main)
    for (size_t i : h.weapons)
      if (handOf(i) != "off" && facts[i].melee) {
        h.main = i;
        break;
      }
  if (!h.main)
    for (size_t i : h.weapons)
      if (handOf(i) != "off") {
        h.main = i;
        break;
      }
  if (!h.main && h.shield && !h.weapons.empty()) h.main = h.weapons.front();
  // The second hand is filled only when no shield is worn.
  if (!h.shield) {
    for (size_t i : h.weapons)
      if (i != h.main && handOf(i) == "off") {
        h.second = i;
        break;
      }
    if (!h.second)
      for (size_t i : h.weapons)
        if (i != h.main) {
          h.second = i;
          break;
        }
  }
  for (size_t i : h.weapons)
    if (i != h.main && i != h.second) h.rest.push_back(i);
  return h;
}

Hands handsInUse(const Ctx& c) { return handsInUse(c.R, inventoryFacts(c)); }

// Belt, shield and armour messages keep the order of moved. The put-away names gather into one
// closing sentence, such as "Dagger, Club put away.", and the leading space is dropped at the end.
std::string movedText(const std::vector<Moved>& moved) {
  std::string out;
  std::vector<std::string> away;
  for (auto& m : moved) {
    if (m.what == Moved::Belt) out += " Your hands are full, so " + m.name + " goes to the belt.";
    else if (m.what == Moved::ShieldOff) out += " " + m.name + " comes off.";
    else if (m.what == Moved::ArmourOff) out += " You wear one suit of armour at a time, so " + m.name + " comes off.";
    else away.push_back(m.name);
  }
  if (!away.empty()) {
    std::string names;
    for (size_t i = 0; i < away.size(); ++i) names += (i ? ", " : "") + away[i];
    out += " " + names + " put away.";
  }
  return out.empty() ? out : out.substr(1);
}

// Accepts both forms itemKey produces. "#2" finds item 2 only when that item has no id; negative,
// fractional and out-of-range positions fail. An id matches only an object entry.
std::optional<size_t> itemIndex(const Value& record, std::string_view key) {
  const Array* inv = inventoryOf(record);
  if (!inv || key.empty()) return std::nullopt;
  if (key[0] == '#') {
    auto n = textToNumber(key.substr(1));
    if (!n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(inv->size())) return std::nullopt;
    size_t i = static_cast<size_t>(*n);
    // A key by place names only an item without an id: an item added or removed since shows as gone.
    if (!text(member((*inv)[i], "id")).empty()) return std::nullopt;
    return i;
  }
  for (size_t i = 0; i < inv->size(); ++i)
    if (str(member((*inv)[i], "id")) == key && (*inv)[i].is_object()) return i;
  return std::nullopt;
}

std::string itemKey(const Value& item, size_t index) {
  std::string id = text(member(item, "id"));
  return id.empty() ? "#" + std::to_string(index) : id;
}

std::string itemName(const Value& record, size_t index) {
  const Array* inv = inventoryOf(record);
  if (!inv || index >= inv->size()) return "";
  std::string n = text(member((*inv)[index], "name"));
  return n.empty() ? "Unnamed item" : n;
}

// ---- changes ----

void setSwapWeapon(Value& record, std::optional<size_t> i) {
  Array* inv = inventoryOf(record);
  if (!inv) return;
  for (size_t j = 0; j < inv->size(); ++j) {
    if (!(*inv)[j].is_object()) continue;
    auto& o = (*inv)[j].get_object();
    if (i && j == *i) o["stowed"] = true;
    else if (o.contains("stowed")) eraseStable(o, "stowed");
  }
}

// Facts are taken before any change and describe the inventory as it stood; since only flags
// change, their positions stay aligned. Equipping armour takes off other carried, equipped armour.
// For hand items, need sums the hands() of this item and of each other worn hand item, and items
// come off until need is 2 or less.
std::vector<Moved> equipItem(Value& record, const Datasets& d, size_t i, std::optional<size_t> first) {
  std::vector<ItemFacts> facts;
  {
    Ctx c(record, d);
    facts = inventoryFacts(c);
  }
  std::vector<Moved> moved;
  Object* x = itemAt(record, i);
  if (!x || i >= facts.size()) return moved;
  (*x)["equipped"] = true;
  if (x->contains("stowed")) eraseStable(*x, "stowed");
  const ItemFacts& fx = facts[i];
  if (fx.plainShield) record.as_object()["shield"] = true;
  Array& inv = *inventoryOf(record);
  if (fx.kind == ItemKind::Armour)
    for (size_t j = 0; j < inv.size(); ++j)
      if (j != i && facts[j].kind == ItemKind::Armour && truthy(member(inv[j], "carried")) &&
          truthy(member(inv[j], "equipped"))) {
        takeOff(inv[j].get_object());
        moved.push_back({Moved::ArmourOff, j, itemName(record, j)});
      }
  if (fx.hands() == 0) return moved;
  std::vector<size_t> held;
  int need = fx.hands();
  for (size_t j = 0; j < inv.size(); ++j)
    if (j != i && facts[j].hands() > 0 && isWorn(inv[j])) {
      held.push_back(j);
      need += facts[j].hands();
    }
  // Weapons latest in the inventory first, then shields; the named item before all of them.
  std::vector<size_t> order;
  // The item the caller wants out of the way leads, but only if it is actually held.
  if (first && std::find(held.begin(), held.end(), *first) != held.end()) order.push_back(*first);
  for (auto kind : {ItemKind::Weapon, ItemKind::Shield})
    for (auto it = held.rbegin(); it != held.rend(); ++it)
      if (facts[*it].kind == kind && (!first || *it != *first)) order.push_back(*it);
  std::optional<size_t> lastWeapon;
  size_t firstPutAway = moved.size();
  for (size_t j : order) {
    if (need <= 2) break;
    takeOff(inv[j].get_object());
    need -= facts[j].hands();
    if (facts[j].plainShield) record.as_object()["shield"] = false;
    bool weapon = facts[j].kind == ItemKind::Weapon;
    moved.push_back({weapon ? Moved::Away : Moved::ShieldOff, j, itemName(record, j)});
    if (weapon) lastWeapon = j;
  }
  // The last weapon taken off becomes the swap weapon: it is stowed, every other item loses
  // stowed, and its entry is relabelled Belt. Only entries from the hand loop are searched.
  if (lastWeapon) {
    setSwapWeapon(record, lastWeapon);
    for (size_t k = firstPutAway; k < moved.size(); ++k)
      if (moved[k].index == *lastWeapon) moved[k].what = Moved::Belt;
  }
  return moved;
}

// The plain-shield test runs before takeOff, and the record-level shield flag is cleared only
// after it.
void unequip(Value& record, const Datasets& d, size_t i) {
  bool plain = false;
  {
    Ctx c(record, d);
    const Array* inv = inventoryOf(record);
    if (!inv || i >= inv->size()) return;
    plain = itemFacts(c, (*inv)[i]).plainShield;
  }
  Object* x = itemAt(record, i);
  if (!x) return;
  takeOff(*x);
  if (plain) record.as_object()["shield"] = false;
}

// Acts only when item i is worn and sorts as body armour or shield. Every other equipped item of
// the same sort comes off, carried or not, and its name is returned.
std::vector<std::string> exclusiveArmour(Value& record, size_t i) {
  std::vector<std::string> off;
  Array* inv = inventoryOf(record);
  if (!inv || i >= inv->size()) return off;
  const Value& x = (*inv)[i];
  ArmourSort sort = armourSort(x);
  if (!isWorn(x) || sort == ArmourSort::None) return off;
  for (size_t j = 0; j < inv->size(); ++j) {
    if (j == i || armourSort((*inv)[j]) != sort || !truthy(member((*inv)[j], "equipped"))) continue;
    takeOff((*inv)[j].get_object());
    off.push_back(itemName(record, j));
  }
  return off;
}

// ---- attunement ----

int attuneLimit(const Value& record) {
  // 3 is passed to num as the default; the value is floored and clamped to 0..1000, so 2.7 gives
  // 2.
  double n = num(member(record, "attuneMax"), 3);
  return static_cast<int>(clampNumber(std::floor(n), 0, 1000));
}

// Counts attuned items whether or not they are carried or in stock.
int attunedCount(const Value& record) {
  int n = 0;
  if (const Array* inv = inventoryOf(record))
    for (const auto& x : *inv)
      if (truthy(member(x, "attuned"))) ++n;
  return n;
}

namespace {
// Checks in order: already attuned, none left, slots full. Empty text means attunement may go
// ahead.
std::string attuneRefusal(const Value& x, const std::string& name, int count, int max) {
  if (truthy(member(x, "attuned"))) return name + " is already attuned.";
  if (num(member(x, "qty"), 0) <= 0) return "You have no " + name + " left.";
  if (count >= max)
    return max > 0 ? "All " + std::to_string(max) + " attunement slots are in use. End one attunement first."
                   : "This character has no attunement slots.";
  return "";
}
}  // namespace

std::string attuneBlock(const Value& record, std::optional<size_t> i) {
  const Array* inv = inventoryOf(record);
  if (!i || !inv || *i >= inv->size()) return "That item is no longer in the inventory.";
  return attuneRefusal((*inv)[*i], itemName(record, *i), attunedCount(record), attuneLimit(record));
}

// ---- drag and drop ----

bool isDropTarget(std::string_view t) {
  for (auto k : {"armour", "main", "off", "belt", "worn", "tag", "attune", "pack"})
    if (t == k) return true;
  return false;
}

namespace {

// The six targets that place an item in a slot, unlike attuning or packing.
bool isSlot(std::string_view t) { return t != "attune" && t != "pack" && isDropTarget(t); }

std::string slotLabel(std::string_view t) {
  if (t == "armour") return "armour";
  if (t == "main") return "main hand";
  if (t == "off") return "off hand";
  if (t == "belt") return "belt";
  if (t == "worn") return "worn";
  // Reached for "tag", the only other slot isSlot lets through.
  return "guild tag";
}

// The tag slot takes any guild tag whatever its kind; worn takes only items of kind Other.
bool slotTakes(std::string_view t, const ItemFacts& f) {
  if (t == "armour") return f.kind == ItemKind::Armour;
  if (t == "main" || t == "belt") return f.kind == ItemKind::Weapon;
  if (t == "off") return f.kind == ItemKind::Weapon || f.kind == ItemKind::Shield;
  if (t == "tag") return f.guildTag;
  return f.kind == ItemKind::Other;  // worn
}

// The hand a held weapon is in, as handsInUse places it.
std::string handHolding(const Hands& h, size_t i) {
  if (h.main == i) return "main";
  if (h.second == i) return "off";
  return "";
}

}  // namespace

// Computes facts, hands and the attunement counts once, so several dropBlock checks on one record
// share them. hands is built from facts, so facts must be initialised first. The view is stale
// once the record changes.
DropView::DropView(const Ctx& ctx)
    : c(ctx), facts(inventoryFacts(ctx)), hands(handsInUse(ctx.R, facts)), attuned(attunedCount(ctx.R)),
      limit(attuneLimit(ctx.R)) {}

// Empty text means the drop may go ahead, "-" means it would change nothing or the target is
// unknown, and a sentence refuses it. Example: an equipped two-handed weapon that handsInUse
// places in a hand gives "-" on either hand.
std::string dropBlock(const DropView& v, std::optional<size_t> i, std::string_view target, std::string_view from) {
  const Value* inv = v.c.get("inventory");
  if (!i || !inv || !inv->is_array() || *i >= inv->get_array().size() || !inv->get_array()[*i].is_object())
    return "That item is no longer in the inventory.";
  if (!isDropTarget(target)) return "-";
  const Value& x = inv->get_array()[*i];
  std::string name = itemName(v.c.R, *i);
  if (target == "attune") return from == "attune" ? "-" : attuneRefusal(x, name, v.attuned, v.limit);
  if (target == "pack") {
    // Packing from attune ends attunement, and from a slot it unequips or clears the belt. So it
    // is a change only when the item is attuned, or equipped or stowed.
    if (from == "attune") return truthy(member(x, "attuned")) ? "" : "-";
    if (isSlot(from)) return truthy(member(x, "equipped")) || truthy(member(x, "stowed")) ? "" : "-";
    return "-";
  }
  if (!onHand(x)) return name + " is stored, not carried. Carry it first.";
  const ItemFacts& f = v.facts[*i];
  if (!slotTakes(target, f)) return name + " does not go in the " + slotLabel(target) + " slot.";
  const Hands& h = v.hands;
  bool equipped = truthy(member(x, "equipped"));
  if (target == "belt") return truthy(member(x, "stowed")) && !equipped ? "-" : "";
  // A shield fills the off hand, so an off-hand weapon is refused until the shield is put away.
  if (target == "off" && f.kind == ItemKind::Weapon && h.shield)
    return "The off hand holds " + itemName(v.c.R, *h.shield) + ". Put the shield away first.";
  if (!equipped) return "";
  if (target == "main" || target == "off") {
    if (f.kind == ItemKind::Shield) return "-";
    std::string holds = handHolding(h, *i);
    if (holds == target || (f.twoHanded && !holds.empty())) return "-";
    return "";
  }
  // An equipped item dropped on armour, worn or tag is already there.
  return "-";
}

std::string dropBlock(const Ctx& c, std::optional<size_t> i, std::string_view target, std::string_view from) {
  return dropBlock(DropView(c), i, target, from);
}

// Performs a drop that dropBlock allowed, without repeating those checks, and returns the message
// shown. The armour, worn and tag targets end in a plain equipItem.
std::string dropApply(Value& record, const Datasets& d, size_t i, std::string_view target, std::string_view from) {
  Object* x = itemAt(record, i);
  if (!x) return "";
  std::string name = itemName(record, i);
  auto withAc = [&](std::string s) { return s + " Armour Class " + formatNumber(acOf(record, d)) + "."; };
  if (target == "attune") {
    (*x)["attuned"] = true;
    return name + " attuned. " + std::to_string(attunedCount(record)) + " of " + std::to_string(attuneLimit(record)) +
           " attunement slots used.";
  }
  if (target == "pack") {
    if (from == "attune") {
      (*x)["attuned"] = false;
      return "Attunement to " + name + " ended.";
    }
    if (truthy(x->if_contains("equipped"))) {
      unequip(record, d, i);
      return withAc(name + " put away.");
    }
    setSwapWeapon(record, std::nullopt);
    // Reached for an unequipped item, so clearing the swap weapon takes it off the belt.
    return name + " is no longer kept at the belt.";
  }
  if (target == "belt") {
    if (truthy(x->if_contains("equipped"))) unequip(record, d, i);
    setSwapWeapon(record, i);
    return name + " is now your swap weapon, at the belt.";
  }
  if (target == "main" || target == "off") {
    std::string hand(target), other = target == "main" ? "off" : "main";
    std::vector<ItemFacts> facts;
    Hands h;
    {
      Ctx c(record, d);
      facts = inventoryFacts(c);
      h = handsInUse(record, facts);
    }
    // For "main" this is the main weapon; for "off" it is the second weapon, else the shield.
    std::optional<size_t> inTarget = target == "main" ? h.main : h.second ? h.second : h.shield;
    std::vector<Moved> moved;
    if (truthy(x->if_contains("equipped"))) {
      // A held weapon changes hands; the one in that hand takes its place.
      std::string was = handHolding(h, i);
      // The displaced item takes the hand the moved one had, or the other hand if it held none:
      // moving the off-hand dagger to main sends the main weapon to off.
      if (inTarget && *inTarget != i) (*itemAt(record, *inTarget))["hand"] = was.empty() ? other : was;
    } else {
      // The occupant is passed as first, so it is the first to come off when hands are short.
      moved = equipItem(record, d, i, inTarget);
      // A weapon still held in the target hand moves over to the other one.
      if (inTarget && isWorn(inventoryOf(record)->at(*inTarget)) && facts[*inTarget].kind == ItemKind::Weapon)
        (*itemAt(record, *inTarget))["hand"] = other;
    }
    // Only weapons record a hand; a shield is placed by being equipped.
    if (facts[i].kind == ItemKind::Weapon) (*itemAt(record, i))["hand"] = hand;
    std::string more = movedText(moved);
    return withAc(name + " equipped in the " + hand + " hand." + (more.empty() ? "" : " " + more));
  }
  std::vector<Moved> moved = equipItem(record, d, i);
  std::string more = movedText(moved);
  return withAc(name + " equipped." + (more.empty() ? "" : " " + more));
}

// ---- the load check ----

void registerEquipmentImport() {
  // The static guard appends the step only once. The step refuses the whole file when any
  // inventory entry has a mechanics member that fails validItemRules; entries without one pass.
  static const bool once = [] {
    importSteps().push_back({"equipment", [](ImportContext& ctx) {
                               const Value* inv = member(ctx.result, "inventory");
                               if (!inv || !inv->is_array()) return;
                               const Datasets& d = datasets();
                               for (const auto& x : inv->get_array())
                                 if (const Value* m = member(x, "mechanics"); m && !validItemRules(*m, d))
                                   throw Refusal("Invalid equipment mechanics.");
                             },
                             10});
    return true;
  }();
  (void)once;
}

// Every program that reads character files (the page, the command-line tool, the tests) links
// this file, so the check joins the import steps before any file is read.
namespace {
// Registration runs during this file's static initialisation through the comma operator, and the
// guard in registerEquipmentImport keeps a later explicit call from adding the step twice.
const bool kImportCheck = (registerEquipmentImport(), true);
}  // namespace

}  // namespace hm
