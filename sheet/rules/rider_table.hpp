// The seam through which the features declare their damage riders (riders.hpp): each row is a
// registry row that counts only while its switch is on and its conditions hold.
#pragma once
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/rules/context.hpp"
#include "sheet/rules/registry.hpp"

namespace hm {

class RiderTable {
 public:
  explicit RiderTable(const Ctx& c);
  // The reason a switch gives while it is off.
  std::string off(std::string_view path, std::string text) const;
  // The reason a once-per-turn rider gives while First qualifying hit is off, else "".
  std::string once() const;
  // A row switched by `control` (automatic when empty); `reason` is why it does not count now.
  void add(std::string id, std::string type, std::string sourceKey, std::string name, Effect e, std::string control,
           std::vector<std::string> reqs, std::string reason, std::string note);
  // A rider of the combat record's switches: combat.riders.<key> unless another switch is named.
  void rider(std::string key, std::string type, std::string sourceKey, std::string name, Effect e,
             std::vector<std::string> reqs, std::string offText, std::string note, std::string control = "");

  const Ctx& c;
  bool firstHit;
  std::vector<RegRow> rows;
};
// Riders join the table in order of their number (class riders 10-30, spells 40, the Gunslinger's
// 50, the player's own 60); one provider per name.
using RiderProvider = std::function<void(RiderTable&)>;
void addRiders(int order, std::string name, RiderProvider provider);

// A rider's own weapon condition (its `when`), declared by the feature that owns it: '' or why
// attack `a` made with `ability` does not qualify.
using RiderCondition = std::function<std::string(const Ctx&, const Value& a, const std::string& ability)>;
void addRiderCondition(std::string when, RiderCondition condition);

// Rider entries: dice added to the damage expression, or a flat number added to the damage.
Effect riderExtra(std::string dice, std::string damageType, std::string when, bool once = false);
Effect riderFlat(double value, std::string when, std::string damageType = "");
// The first class row of that class at that level or higher.
const ClassRow* firstClassRow(const Ctx& c, std::string_view key, int level = 1);
// The record path of a class-local rule field of a row: the starting row's are the record's own.
std::string rowRulePath(const Ctx& c, const ClassRow& r, std::string_view rest);

}  // namespace hm
