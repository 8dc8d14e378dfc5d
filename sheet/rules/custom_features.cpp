/*
 * Checks dialog form values and turns them into record entries: the player's `effects` list, quick
 * bonuses, custom feats and traits, and the conditional bonus rules under `combat.effects`. The
 * builders (quickBonus, conditionalRule, customContent) only read the record and throw Refusal on
 * bad input. The writers (addEffect, storeConditionalRule, addCustomContent) then change the
 * record, so a failed build leaves it untouched. The index-taking mutators index the arrays
 * directly and expect an index already checked, for instance by entryIndex.
 */
#include "sheet/rules/custom_features.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

namespace {

// Shared by both quickBonus refusals, the bad target and the bad value.
const char* const kBonusMessage = "Enter a whole-number bonus between −100 and 100.";

// A whole number from −100 to 100 typed into a control, else nothing.
std::optional<double> wholeBonus(const std::string& typed) {
  // The blank check keeps empty text from counting as a number. Under the range and whole-number
  // checks, "-100" passes, while "2.5" and "101" give nothing.
  auto n = textToNumber(trim(typed));
  if (trim(typed).empty() || !n || std::floor(*n) != *n || *n < -100 || *n > 100) return std::nullopt;
  return *n;
}

// A missing control reads as an empty string, so it behaves like a blank one.
std::string formValue(const FormValues& form, const std::string& key) {
  auto it = form.find(key);
  return it == form.end() ? std::string() : it->second;
}

}  // namespace

// Walks terms of one or two digits, a 'd', then a die size, joined by '+'. For "2d6+1d4": count
// "2", die "6", '+', count "1", die "4", end, so true. "d6", "100d6", "1d7" and "1d6+" all fail.
// Empty means no dice and is valid.
bool conditionalDiceValid(std::string_view dice) {
  if (dice.empty()) return true;
  size_t i = 0;
  while (true) {
    size_t from = i;
    while (i < dice.size() && std::isdigit(static_cast<unsigned char>(dice[i]))) ++i;
    // The size test rejects a bare count such as "12" with no 'd' after it.
    if (i == from || i - from > 2 || i >= dice.size() || (dice[i] != 'd' && dice[i] != 'D')) return false;
    ++i;
    from = i;
    while (i < dice.size() && std::isdigit(static_cast<unsigned char>(dice[i]))) ++i;
    std::string_view die = dice.substr(from, i - from);
    if (die != "4" && die != "6" && die != "8" && die != "10" && die != "12" && die != "20") return false;
    if (i == dice.size()) return true;
    if (dice[i] != '+') return false;
    ++i;
  }
}

// A valid stored place wins. Otherwise a cost, a positive use maximum or a non-blank duration
// gives "main", and a non-blank `when` gives "reminders". Example: no place, no cost, max 3 gives
// "main".
std::string effectPlace(const Value& f) {
  std::string place(str(member(f, "place")));
  if (isFeaturePlace(place)) return place;
  if (!str(member(f, "cost")).empty() || num(member(f, "max")) > 0 || !trim(str(member(f, "duration"))).empty()) return "main";
  if (!trim(str(member(f, "when"))).empty()) return "reminders";
  return "character";
}

std::string placeName(std::string_view place) {
  if (place == "main") return "At the table · Features and stances";
  if (place == "reminders") return "At the table · Situational features";
  return "Character page only (Features & feats)";
}

bool isFeaturePlace(std::string_view place) { return place == "main" || place == "reminders" || place == "character"; }

// Gives nothing for a null or non-array list and for negative, fractional, unreadable or
// past-the-end indexes. For a three-entry list, "2" gives 2 and "3" gives nothing.
std::optional<size_t> entryIndex(const Value* list, const std::string& index) {
  auto n = textToNumber(index);
  if (!list || !list->is_array() || !n || *n < 0 || std::floor(*n) != *n || *n >= static_cast<double>(list->get_array().size()))
    return std::nullopt;
  return static_cast<size_t>(*n);
}

// The entry starts from the effects template and overrides it: active now, manual duration, no
// uses, and a bonuses object with the single chosen target.
QuickBonus quickBonus(const Value& record, Platform& p, const FormValues& form) {
  std::string name = trim(formValue(form, "name"));
  if (name.empty()) throw Refusal("Give the bonus a name.");
  // Cuts at 200 bytes, not characters.
  if (name.size() > 200) name = name.substr(0, 200);
  std::string target = formValue(form, "target");
  auto value = wholeBonus(formValue(form, "value"));
  if (!isBonusTarget(target) || !value) throw Refusal(kBonusMessage);
  Value fx = entryTemplate("effects", record, p);
  auto& o = fx.as_object();
  o["name"] = name;
  o["text"] = formValue(form, "note").substr(0, 50000);
  o["source"] = "Item / table ruling";
  o["active"] = true;
  o["duration"] = "Manual duration";
  o["max"] = 0;
  o["recovery"] = "manual";
  o["bonuses"] = Object{{target, *value}};
  return {std::move(fx), name + ": " + bonusLabel(target) + " " + sign(*value) + "."};
}

// A value that is not an array is replaced by an empty list before appending.
void addEffect(Value& record, Value entry) {
  auto& S = record.as_object();
  if (!S["effects"].is_array()) S["effects"] = Array{};
  S["effects"].as_array().push_back(std::move(entry));
}

// Only switching on marks the action spent. Switching off leaves the turn state alone.
std::string toggleCustomFeature(Value& record, size_t index) {
  Value& f = member(record, "effects")->get_array()[index];
  bool on = !truthy(member(f, "active"));
  f.as_object()["active"] = on;
  std::string cost(str(member(f, "cost")));
  if (on && (cost == "action" || cost == "bonus" || cost == "reaction")) {
    auto& rules = objectAt(record, "rules");
    // A missing turn state starts at round 1 with nothing spent, then only the feature's cost flag
    // is set.
    if (!rules["turn"].is_object()) rules["turn"] = Object{{"round", 1}, {"action", false}, {"bonus", false}, {"reaction", false}, {"slot", false}};
    rules["turn"].as_object()[cost] = true;
  }
  std::string name = text(member(f, "name"));
  return on ? name + " on. Its bonuses are applied." : name + " ended.";
}

// The place is stored as given; checking it with isFeaturePlace falls to the caller.
std::string placeCustomFeature(Value& record, size_t index, std::string_view place) {
  Value& f = member(record, "effects")->get_array()[index];
  f.as_object()["place"] = std::string(place);
  return text(member(f, "name")) + " now shows in: " + placeName(place) + ".";
}

// Dice lose all whitespace and are lower-cased before the check, so "1 D6 + 2D4" is stored as
// "1d6+2d4". An unknown target or condition falls back to "all" or "always".
Value conditionalRule(const Value& record, std::optional<size_t> index, const FormValues& form, Platform& p) {
  auto f = [&](const std::string& k) { return formValue(form, k); };
  std::string name = trim(f("name")).substr(0, 200);
  std::string dice;
  for (char ch : f("dice"))
    if (!std::isspace(static_cast<unsigned char>(ch))) dice += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  if (name.empty() || !conditionalDiceValid(dice)) throw Refusal("Enter a name and valid damage dice, such as 1d6.");
  Object bonuses;
  // Every key is always written, and a blank field stores 0, so stored rules have the full bonus
  // set.
  for (auto k : kConditionalBonusKeys) {
    std::string typed = f(std::string("bonus:") + k);
    if (trim(typed).empty()) typed = "0";
    auto v = wholeBonus(typed);
    if (!v) throw Refusal("Bonuses must be whole numbers from −100 to 100.");
    bonuses[k] = *v;
  }
  auto oneOf = [&](const std::string& v, std::initializer_list<const char*> allowed, const char* fallback) {
    for (auto a : allowed)
      if (v == a) return v;
    return std::string(fallback);
  };
  const Value* combat = member(record, "combat");
  const Value* list = combat ? member(*combat, "effects") : nullptr;
  // An edit refuses an index that no longer lies inside the list.
  if (index && (!list || !list->is_array() || *index >= list->get_array().size())) throw Refusal("That entry no longer exists.");
  // The cap applies only to additions, so editing a full list still works.
  if (!index && list && list->is_array() && list->get_array().size() >= kMaxConditionalRules)
    throw Refusal("A character can keep at most 200 bonus rules.");
  // An edit keeps the old entry's id and active state. A new rule gets a fresh uid and starts
  // active.
  return Object{{"id", index ? Value(text(member(list->get_array()[*index], "id"))) : Value(uid(p))},
                {"name", name},
                {"active", index ? truthy(member(list->get_array()[*index], "active")) : true},
                {"target", oneOf(f("target"), {"all", "melee", "ranged", "spell"}, "all")},
                {"condition", oneOf(f("condition"), {"always", "attackAction", "marked", "grappled", "firstHit"}, "always")},
                {"concentration", f("concentration").substr(0, 200)},
                {"feat", f("feat")},
                {"item", f("item")},
                {"weapon", f("weapon")},
                {"dice", dice},
                {"bonuses", bonuses},
                {"notes", f("notes").substr(0, 50000)}};
}

// The index is expected to have passed conditionalRule's existence check.
void storeConditionalRule(Value& record, std::optional<size_t> index, Value rule) {
  auto& combat = objectAt(record, "combat");
  if (!combat["effects"].is_array()) combat["effects"] = Array{};
  auto& a = combat["effects"].as_array();
  if (index) a[*index] = std::move(rule);
  else a.push_back(std::move(rule));
}

// Assumes `combat.effects` is an array with the index inside it.
void deleteConditionalRule(Value& record, size_t index) {
  auto& a = objectAt(record, "combat")["effects"].as_array();
  a.erase(a.begin() + static_cast<std::ptrdiff_t>(index));
}

bool customChoicePath(std::string_view p) {
  return p == "rules.backgroundFeat" || p == "rules.originState.humanFeat" || p == "rules.style" || p == "rules.style2" ||
         p == "rules.lineage" || p == "rules.ancestry";
}

// The name is checked before the path, so a blank name throws even for a path that is no choice
// field.
std::optional<CustomContent> customContent(const Value& record, const FormValues& form, const std::string& path,
                                           const std::string& kind) {
  CustomContent out;
  out.name = trim(formValue(form, "name")).substr(0, 200);
  if (out.name.empty()) throw Refusal("Enter a name.");
  if (!path.empty() && !customChoicePath(path)) return std::nullopt;
  out.path = path;
  // "eat" matches both feat paths, rules.backgroundFeat and rules.originState.humanFeat. The
  // style, lineage and ancestry paths become "option".
  out.kind = path.empty() ? kind : (path.find("eat") != std::string::npos ? "feat" : "option");
  if (out.kind != "feat" && out.kind != "trait" && out.kind != "species trait" && out.kind != "option") out.kind = "feat";
  out.text = formValue(form, "text").substr(0, 50000);
  std::string source = "Custom " + out.kind;
  const Value* fx = member(record, "effects");
  out.described = fx && fx->is_array() && std::any_of(fx->get_array().begin(), fx->get_array().end(), [&](const Value& x) {
    return str(member(x, "name")) == out.name && str(member(x, "source")) == source;
  });
  const Value* rules = member(record, "rules");
  const Value* feats = rules ? member(*rules, "feats") : nullptr;
  bool listed = feats && feats->is_array() && std::any_of(feats->get_array().begin(), feats->get_array().end(), [&](const Value& v) {
    return v.is_string() && v.get_string() == out.name;
  });
  // The same custom feat twice would only repeat its reminder.
  if (path.empty() && out.kind == "feat" && (listed || out.described))
    throw Refusal(out.name + " is already one of this character’s feats.");
  return out;
}

// Only a pathless feat is added to rules.feats. Content that fills a choice path adds at most its
// reminder entry.
void addCustomContent(Value& record, Platform& p, const CustomContent& content) {
  if (content.path.empty() && content.kind == "feat") {
    auto& rules = objectAt(record, "rules");
    if (!rules["feats"].is_array()) rules["feats"] = Array{};
    rules["feats"].as_array().push_back(Value(content.name));
  }
  if (content.described) return;
  Value entry = entryTemplate("effects", record, p);
  entry.as_object()["name"] = content.name;
  entry.as_object()["text"] = content.text;
  entry.as_object()["source"] = "Custom " + content.kind;
  addEffect(record, std::move(entry));
}

}  // namespace hm
