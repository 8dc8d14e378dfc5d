// The read side of the rules: one character record and the content, seen through class rows,
// the worn equipment and the origin. Everything here is a pure read; nothing is written back.
#pragma once
#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"

namespace hm {

// One class of the character. The starting class is built from the record's top-level fields;
// further classes come from `multiclass`. Class-local rule fields are read from the row's own
// rules (the record's rules for the starting row); every other rule field is shared.
struct ClassRow {
  std::string id;  // "primary", a row id, or "neutral" for the class-free baseline
  std::string key;
  int level = 1;
  std::string subclass;
  std::string castingAbility;
  const Value* rules = nullptr;  // class-local fields of this row
  bool primary = false;
  bool neutral = false;
};

// The class-local rule fields every row holds for itself.
const std::vector<std::string>& classLocalRuleKeys();
bool isClassLocalRuleKey(std::string_view key);

// Letters only, lower-cased: how names typed by players are compared ("Hunter’s Mark" = "hunters mark").
std::string lettersLower(std::string_view s);

struct ArmourDef {
  const char* key;
  const char* name;
  const char* mode;
  int base;
  int strength;
  bool stealthDisadvantage;
};
const std::vector<ArmourDef>& armourTable();  // the 2024 armour table
const ArmourDef* armour(std::string_view key);

// The worn-equipment view: armour and shield items replace the entered calculation while worn.
struct WornView {
  std::string mode;         // acMode in force
  double base = 10;         // acBase in force
  bool shield = false;      // a shield is held
  std::string preset;       // the older records' armour preset (empty while an armour item is worn)
  const Value* armourItem = nullptr;
  const Value* shieldItem = nullptr;
  const ArmourDef* armourDef = nullptr;  // of the worn armour item
};

class Ctx {
 public:
  Ctx(const Value& record, const Datasets& content);

  const Value& R;
  const Datasets& D;

  const Value* get(std::string_view path) const;
  double numAt(std::string_view path, double fallback = 0) const;
  std::string textAt(std::string_view path) const;

  // Class rows, starting class first.
  const std::vector<ClassRow>& rows() const { return rows_; }
  const ClassRow& primary() const { return rows_.front(); }
  ClassRow neutral() const;
  int totalLevel() const { return total_; }
  int pb() const;
  // A rule field as a row sees it: class-local fields from the row, the rest shared.
  const Value* rule(const ClassRow& row, std::string_view key) const;
  // Class automation on for the row (coreOn in its view).
  bool automated(const ClassRow& row) const;
  // The row is that class at that level or more, automated.
  bool at(const ClassRow& row, std::string_view key, int level = 1) const;
  // The row has that subclass at that level or more, automated.
  bool sub(const ClassRow& row, std::string_view key, std::string_view subclass, int level = 3) const;
  // Some row is that class at that level with automation (coreAt outside a view).
  bool anyAt(std::string_view key, int level = 1) const;
  bool anySub(std::string_view key, std::string_view subclass, int level = 3) const;
  int levelIn(std::string_view key) const;
  const ClassRow* find(std::string_view idOrKey) const;
  bool ruleActive(const ClassRow& row, std::string_view id) const;  // active(id) in the row's view
  // The progression table row of a class at a level (null when none).
  const Value* progression(std::string_view key, int level) const;
  std::string castingAbilityOf(const ClassRow& row) const;

  // Origin.
  bool featSelected(std::string_view name) const;
  const std::vector<std::string>& feats() const { return feats_; }
  bool originIs(std::string_view species) const;
  std::string speciesName() const;

  // Fighting styles: granted (a feat, a row's style, a Champion's second) and not disabled.
  bool styleDisabled(std::string_view name) const;
  bool styleGranted(std::string_view name) const;

  // Equipment.
  const WornView& worn() const { return worn_; }
  Value itemRules(const Value& item) const;
  bool itemActive(const Value& item) const;
  const Value* itemById(std::string_view id) const;
  bool trained(std::string_view kind) const;  // equipmentTrained
  std::vector<std::string> trainingSources(std::string_view kind) const;
  // The untrained-shield and untrained-armour warnings, or "".
  std::string shieldWarning() const;
  std::string armourWarning() const;

  // Conditions and received spells. Conditions and concentration recipients are recorded in
  // later areas; until then these read the record's plain fields.
  bool hasCondition(std::string_view name) const;
  bool selfSpell(std::string_view name) const;

  // Ability scores.
  struct ScoreRow {
    std::string id, name, source;  // source: the label of the source type
    std::string ability;
    double value = 0;
    int cap = 20;
    std::string reason;  // empty when it counts
  };
  const std::vector<ScoreRow>& scoreRows() const { return scoreRows_; }
  double enteredScore(std::string_view a) const;
  double score(std::string_view a) const;  // effective
  double mod(std::string_view a) const;
  // The D20 test penalty of exhaustion, taken from saves, checks, initiative and attack rolls.
  double penalty() const;
  // The highest fixed score an active score-setting item gives, with its name.
  std::optional<std::pair<double, std::string>> itemScore(std::string_view a) const;
  bool separateBackground() const;  // background increases stored apart from the base

 private:
  std::vector<ClassRow> rows_;
  int total_ = 1;
  std::vector<std::string> feats_;
  WornView worn_;
  std::vector<ScoreRow> scoreRows_;
  std::map<std::string, double> scores_;
  std::map<std::string, std::pair<double, std::string>> itemScores_;
  std::string speciesName_;
  void buildRows();
  void buildWorn();
  void buildScores();
};

// An item's rules block merged over the block's defaults (itemRules, without a character).
Value itemRulesOf(const Value& item);

// Item names of the catalogue that set an ability to a fixed value while worn, found once by
// their rules text.
const std::map<std::string, std::pair<std::string, double>>& scoreItems(const Datasets& d);

}  // namespace hm
