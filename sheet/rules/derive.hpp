// Every number the sheet shows about the character as a whole, each with the breakdown lines
// that explain it. One snapshot is computed from (record, content) and read by every card; the
// command-line tool prints the same snapshot, so the page and the tool cannot disagree.
#pragma once
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sheet/content/datasets.hpp"
#include "sheet/record/json.hpp"

namespace hm {

// One contributor to a number. A text value is shown as it stands and adds nothing.
struct Line {
  std::string name, source, target;
  double value = 0;
  std::string textValue;
  bool active = true;
  std::string reason;
};

struct Stat {
  double value = 0;
  std::vector<Line> lines;
  int rank = 0;  // saves and skills: 1 trained, 2 expertise
};

struct AttackData;
class Ctx;

// One attack as its card shows it (the full record is attackData's).
struct AttackSummary {
  std::string id, name;
  double toHit = 0;
  std::string damage, type;
  std::string mastery;  // "" when not mastered
  int critRange = 20;
  std::string critText;  // "Critical on 19–20", "" at 20
  bool proficient = true;
  std::string problem;  // why the card cannot show its damage, "" when it can
  Array riders;         // the damage riders the card offers
  std::shared_ptr<const AttackData> full;  // everything the card draws, worked out once per snapshot
};

struct Snapshot {
  int level = 1;
  int proficiencyBonus = 2;
  struct ClassLevel {
    std::string key;
    int level = 1;
    std::string subclass;
  };
  std::vector<ClassLevel> classes;  // the class rows, starting class first
  std::string acFormula;
  bool casts = false;  // a class row casts spells (the spell DC and attack are shown)
  std::string castingRow;  // the class row the spell DC and attack are taken from
  double darkvision = 0, carried = 0, capacity = 0;
  std::vector<std::string> warnings;  // armour and shield warnings shown with the defences
  // By stat key: ability:<a>, save:<a>, skill:<Skill>, ac, initiative, speed, proficiency,
  // passivePerception, hp, dc, spellAttack.
  std::map<std::string, Stat> stats;
  // Spell slots by level 1..9 (Pact Magic apart), and every pool with its spent count.
  int slots[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  int pactCount = 0, pactLevel = 0;
  struct PoolUse {
    std::string id, key, name, group, owner;
    int max = 0;
    double used = 0;
  };
  std::vector<PoolUse> pools;
  std::vector<AttackSummary> attacks;  // the record's attacks, inventory weapons, automatic attacks
  int attacksPerAction = 1;
  // The Gunslinger's Risk Dice (size 0 without a Gunslinger row) and the state of each of its guns.
  int riskCount = 0, riskSize = 0;
  struct GunLine {
    std::string name;
    int ammo = 0, capacity = 0;
    std::string state;
  };
  std::vector<GunLine> guns;

  double stat(const std::string& key) const;  // 0 for an unknown key
  const Stat* find(const std::string& key) const;
  double score(std::string_view a) const { return stat("ability:" + std::string(a)); }
  double mod(std::string_view a) const;
  // The object `sheet derive` prints.
  Value toJson() const;
};

// Reads every input through num and defaults, so no stored value can make it throw.
Snapshot derive(const Value& record, const Datasets& content);
Snapshot derive(const Value& record);
// The same from a rules context already built for the record (the render's frame shares it).
Snapshot derive(const Ctx& c);

// Label of a stat key for titles: the ability name, "Proficiency bonus", "Save DC", ...
std::string statLabel(const std::string& key);

}  // namespace hm
