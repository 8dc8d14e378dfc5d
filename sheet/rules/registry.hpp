// The effects and bonus registry: every flat contribution to a number, and every rule that
// changes an attack, is one row. Numbers sum the active rows of their target; breakdowns and the
// source audit read the very same rows.
#pragma once
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sheet/rules/context.hpp"

namespace hm {

struct Effect {
  std::string target;
  std::string pipeline;  // "bonus", "score", or "" for weapon rules and notes
  double value = 0;
  std::string text, dice, damageType, when, abilityOverride, weaponId, inactiveReason;
  bool force = false, once = false;
  int cap = 0;
};

struct RegRow {
  std::string id;
  struct {
    std::string type, key, name;
  } source;
  std::vector<std::string> requires_;  // requirement tokens ("requires" is a C++ keyword)
  std::vector<Effect> applies;
  std::string automation = "automatic";
  std::string note;
  bool sourceNeeded = false;
  std::string control;
};

// Row constructors.
RegRow declaredEffect(std::string id, std::string type, std::string key, std::string name, std::vector<Effect> applies,
                      std::vector<std::string> reqs = {}, std::string automation = "automatic",
                      std::string note = "");
RegRow effectRecord(std::string id, std::string type, std::string key, std::string name, std::string target,
                    double value, std::vector<std::string> reqs, Effect extra = {});
RegRow registryNote(std::string id, std::string type, std::string key, std::string name, std::string text,
                    std::vector<std::string> reqs, std::string automation = "reminder-only",
                    std::string target = "reference");
// A flat bonus entry.
Effect bonusEffect(std::string target, double value);

// Bonus targets in offer order, with their labels.
const std::vector<std::pair<std::string, std::string>>& targetBonuses();
bool isBonusTarget(std::string_view key);
std::string bonusLabel(std::string_view key);

// Providers append rows in registry order. Later areas (attack riders, custom subclasses)
// register theirs; order numbers decide the position.
struct RegistryProvider {
  int order;
  std::string name;
  std::function<void(const Ctx&, std::vector<RegRow>&, bool full)> add;
};
void addRegistryProvider(RegistryProvider p);

// Shared by the rows that spells, subclasses and the player's bonus rules give.
bool knowsSpell(const Ctx& c, std::string_view name);  // some class row or Magic Initiate chose it
bool customSubclassFor(const Ctx& c, const ClassRow& r);  // a custom definition replaces the subclass
bool conditionalRuleOn(const Ctx& c, const Value& rule);  // a conditional bonus rule is in effect now

// Whether Bladesong holds, and the spell riders' availability.
const ClassRow* bladesingerRow(const Ctx& c);  // the first automated Wizard 3+ row with Bladesinger
std::string bladesongBlocked(const Ctx& c);    // armour, shield or Incapacitated, else ""
bool bladesongOn(const Ctx& c);
std::string bladesongReason(const Ctx& c);     // why the Bladesong effects are off, else ""
std::string trueStrikeAbility(const Ctx& c);   // the ability True Strike attacks with; "" when not known
std::string trueStrikeReason(const Ctx& c);
int trueStrikeDice(const Ctx& c);              // extra d6, by total level
bool canDivineFavor(const Ctx& c);             // the Divine Favor switch is offered
int hmCantripDice(const Ctx& c);               // extra cantrip dice, by total level

class Registry {
 public:
  Registry(const Ctx& ctx, bool full);
  const std::vector<RegRow>& rows() const { return rows_; }

  // '' when met, else the reason.
  std::string requirementReason(std::string_view token) const;
  std::string effectRequires(const RegRow& row) const;
  struct BonusEntry {
    const RegRow* row;
    const Effect* e;
    std::string reason;
  };
  std::vector<BonusEntry> bonusRows(std::string_view k) const;
  double bonus(std::string_view k) const;
  bool belongsToCharacter(const RegRow& row) const;

  // Conditional bonus rules and bonus sections in effect (the player's own rules).
  bool effectOn(const Value& rule) const;
  std::string customReason(const Value& section) const;

 private:
  const Ctx& c_;
  std::vector<RegRow> rows_;
  // Every number asks by target, many times per snapshot: the entries of each target and each
  // row's reason are found once.
  std::unordered_map<std::string, std::vector<std::pair<size_t, size_t>>> byTarget_;
  mutable std::vector<std::optional<std::string>> reasons_;
  mutable std::vector<signed char> belongs_;  // -1 not yet known
  mutable std::map<std::string, double, std::less<>> sums_;
  const std::string& rowReason(size_t i) const;
  bool rowBelongs(const RegRow& row) const;
};

}  // namespace hm
