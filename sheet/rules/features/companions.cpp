/*
 * Builds and edits companion creatures: the templates a character may pick, the paths of every
 * stored companion list, and adding, removing and re-syncing entries. Templates come from the Ctx
 * (class rows, subclasses, known spells, ability scores). companionTemplateChoice turns a chosen
 * index into one template, and addCompanion appends it to rules.companions. companionPaths lists
 * entries in rules.companions and in each multiclass row's rules.companions, and companionAt
 * resolves such a path back to its array and index. The Steel Defender helpers derive hit points,
 * AC and to-hit from Artificer level and Intelligence; numbers written by path are rounded and
 * clamped.
 */
#include "sheet/rules/features/companions.hpp"

#include <algorithm>
#include <cmath>

#include "sheet/record/record.hpp"
#include "sheet/rules/spells.hpp"

namespace hm {

namespace {

bool knows(const Ctx& c, std::string_view name) {
  // Both sides go through lettersLower; the core spells known are checked first, then the names in
  // the record's spells list.
  std::string want = lettersLower(name);
  for (auto& e : knownCoreSpells(c))
    if (lettersLower(e.name) == want) return true;
  if (const Value* s = c.get("spells"); s && s->is_array())
    for (const auto& x : s->get_array())
      if (lettersLower(text(member(x, "name"))) == want) return true;
  return false;
}

bool hasRow(const Ctx& c, std::string_view key, std::string_view subclass = "") {
  // An empty subclass matches any row of the class.
  for (auto& r : c.rows())
    if (r.key == key && (subclass.empty() || r.subclass == subclass)) return true;
  return false;
}

void forgetRepairs(Value& record, const Value& companion) {
  // Clears the companion's repair mark, keyed by its id, from record.used, so a removed companion
  // leaves no mark behind.
  if (Value* used = member(record, "used"); used && used->is_object())
    eraseStable(used->get_object(), "companion-repair:" + text(member(companion, "id")));
}

}  // namespace

std::vector<CompanionTemplate> companionTemplates(const Ctx& c, std::vector<bool>* allowed) {
  // A character with no level in the class uses total level, so templates the character may not
  // pick still show numbers.
  auto levelOf = [&](std::string_view key) {
    int l = c.levelIn(key);
    return l > 0 ? l : c.totalLevel();
  };
  int ranger = levelOf("ranger"), artificer = levelOf("artificer");
  // Uses the entered Wisdom score, not the effective one: 15 gives floor(2.5) = 2, so a Beast's AC
  // is 15.
  double wisBase = std::floor((c.enteredScore("wis") - 10) / 2);
  double intMod = c.mod("int");
  bool beastMaster = hasRow(c, "ranger", "Beast Master");
  bool undead = hasRow(c, "paladin", "Oathbreaker") || knows(c, "Animate Dead") || knows(c, "Create Undead");
  // Each template is paired with whether the character qualifies; this order is the index
  // companionTemplateChoice accepts, so reordering changes what an index selects.
  std::vector<std::pair<CompanionTemplate, bool>> all = {
      {{"Owl familiar", 1, 11, "Tiny Beast. Flies 60 ft; Flyby; keen sight and hearing. It cannot attack but can take the Help action."},
       hasRow(c, "wizard") || knows(c, "Find Familiar")},
      {{"Otherworldly Steed", 25, 12, "Large Celestial, Fey or Fiend mount. It acts on your turn and shares your initiative."},
       hasRow(c, "paladin") || knows(c, "Find Steed")},
      {{"Beast of the Land", 5.0 + 5 * ranger, 13 + wisBase, "Medium Beast. Charge; Beast’s Strike. It obeys your commands."},
       beastMaster},
      {{"Beast of the Air", 4.0 + 4 * ranger, 13 + wisBase, "Small Beast. Flies 60 ft; Flyby; Beast’s Strike."}, beastMaster},
      {{"Beast of the Sea", 5.0 + 5 * ranger, 13 + wisBase, "Medium Beast. Amphibious; swims 60 ft; Beast’s Strike with a grapple."},
       beastMaster},
      {{"Steel Defender", 5.0 + 5 * artificer, 12 + intMod, "Medium Construct. Rend, Repair and Deflect Attack."},
       hasRow(c, "artificer", "Battle Smith")},
      {{"Eldritch Cannon", 5.0 * artificer, 18, "Small or Tiny object. Flamethrower, Force Ballista or Protector."},
       hasRow(c, "artificer", "Artillerist")},
      {{"Homunculus Servant", 0, 0, "Tiny Construct. Enter its numbers from the book."}, hasRow(c, "artificer")},
      {{"Skeleton", 13, 14, "Medium Undead. Shortsword and shortbow; vulnerable to Bludgeoning."}, undead},
      {{"Zombie", 15, 8, "Medium Undead. Slam; Undead Fortitude."}, undead},
  };
  std::vector<CompanionTemplate> out;
  if (allowed) allowed->clear();
  for (auto& [t, ok] : all) {
    CompanionTemplate x = t;
    // Hit points and AC are clamped at 0 from below.
    x.hp = std::max(0.0, x.hp);
    x.ac = std::max(0.0, x.ac);
    out.push_back(std::move(x));
    if (allowed) allowed->push_back(ok);
  }
  return out;
}

std::vector<std::string> companionPaths(const Value& record) {
  std::vector<std::string> out;
  // The starting row's companions come first, then each multiclass row's in row order; a missing
  // or non-array list adds nothing.
  if (const Value* r = member(record, "rules"); r && r->is_object())
    if (const Value* l = member(*r, "companions"); l && l->is_array())
      for (size_t i = 0; i < l->get_array().size(); ++i) out.push_back("rules.companions." + std::to_string(i));
  if (const Value* mc = member(record, "multiclass"); mc && mc->is_array())
    for (size_t row = 0; row < mc->get_array().size(); ++row) {
      const Value* rr = member(mc->get_array()[row], "rules");
      const Value* l = rr ? member(*rr, "companions") : nullptr;
      if (l && l->is_array())
        for (size_t i = 0; i < l->get_array().size(); ++i)
          out.push_back("multiclass." + std::to_string(row) + ".rules.companions." + std::to_string(i));
    }
  return out;
}

std::optional<CompanionTemplate> companionTemplateChoice(const Ctx& c, const std::string& id) {
  std::vector<bool> allowed;
  auto templates = companionTemplates(c, &allowed);
  auto n = textToNumber(id);
  // Accepts whole numbers from -1 to one below the template count. -1 gives a blank template, and
  // any other index must be allowed: "2" gives Beast of the Land for a Beast Master and nullopt
  // otherwise.
  if (!n || !std::isfinite(*n) || std::floor(*n) != *n || *n < -1 || *n >= static_cast<double>(templates.size())) return std::nullopt;
  int index = static_cast<int>(*n);
  if (index >= 0 && !allowed[static_cast<size_t>(index)]) return std::nullopt;
  return index >= 0 ? templates[static_cast<size_t>(index)] : CompanionTemplate{"", 0, 0, ""};
}

std::optional<std::pair<Array*, size_t>> companionAt(Value& record, const std::string& path) {
  // Only paths built by companionPaths match, so stoul below only sees digits that function wrote.
  for (auto& p : companionPaths(record)) {
    if (p != path) continue;
    size_t dot = p.rfind('.');
    Value* list = nullptr;
    std::string listPath = p.substr(0, dot);
    // Walk the path by hand: Store::get is const.
    Value* cur = &record;
    size_t from = 0;
    // Splits the list path on dots and steps into object members by name or array elements by
    // index; a missing step ends in null.
    while (cur && from <= listPath.size()) {
      size_t d = listPath.find('.', from);
      std::string part = listPath.substr(from, d == std::string::npos ? std::string::npos : d - from);
      if (cur->is_object()) cur = member(*cur, part);
      else if (cur->is_array()) {
        size_t i = std::stoul(part);
        cur = i < cur->get_array().size() ? &cur->get_array()[i] : nullptr;
      } else cur = nullptr;
      if (d == std::string::npos) break;
      from = d + 1;
    }
    list = cur;
    if (!list || !list->is_array()) return std::nullopt;
    size_t i = std::stoul(p.substr(dot + 1));
    if (i >= list->get_array().size()) return std::nullopt;
    return std::make_pair(&list->get_array(), i);
  }
  return std::nullopt;
}

Array& primaryCompanions(Value& record) {
  auto& rules = objectAt(record, "rules");
  // A companions member that is not an array is replaced with an empty one, and any such stored
  // value is lost.
  if (!rules["companions"].is_array()) rules["companions"] = Array{};
  return rules["companions"].as_array();
}

std::string addBlankCompanion(Value& record, Platform& p) {
  Array& list = primaryCompanions(record);
  list.push_back(Object{{"id", uid(p)},
                        {"name", "Companion " + std::to_string(list.size() + 1)},
                        {"hp", 1},
                        {"maxhp", 1},
                        {"ac", 10},
                        {"notes", ""}});
  return "Companion added.";
}

size_t addCompanion(Value& record, Platform& p, const CompanionTemplate& t) {
  Array& list = primaryCompanions(record);
  // Numbers are clamped to 0..kMaxCompanionNumber, and the companion starts at full hit points.
  double hp = clampNumber(t.hp, 0, kMaxCompanionNumber), ac = clampNumber(t.ac, 0, kMaxCompanionNumber);
  list.push_back(Object{{"id", uid(p)},
                        {"name", t.name.empty() ? "New companion" : t.name},
                        {"hp", hp},
                        {"maxhp", hp},
                        {"ac", ac},
                        {"notes", t.notes}});
  // Appended to the starting row's list, which comes first: its index is the list's last.
  return list.size() - 1;
}

void removeCompanion(Array& list, size_t index, Value& record) {
  // The list must hold index, as companionAt returns it; the entry is copied before the erase so
  // its id can still clear the repair mark.
  Value gone = list[index];
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  forgetRepairs(record, gone);
}

DefenderNumbers defenderNumbers(const Ctx& c) {
  int l = c.levelIn("artificer");
  if (l <= 0) l = c.totalLevel();
  // Artificer 5 with Intelligence +3 gives 30 hit points and AC 15; from level 15 the AC gains 2.
  return {l, 5.0 + 5 * l, clampNumber(12 + c.mod("int") + (l >= 15 ? 2 : 0), 0, kMaxCompanionNumber)};
}

double defenderToHit(const Ctx& c, const Snapshot& s) {
  // Starts at proficiency plus Intelligence; a snapshot cast from an Artificer row that holds a
  // spellAttack stat replaces that.
  double toHit = c.pb() + c.mod("int");
  for (auto& r : c.rows())
    if (r.id == s.castingRow && r.key == "artificer")
      if (auto it = s.stats.find("spellAttack"); it != s.stats.end()) toHit = it->second.value;
  return toHit;
}

std::string matchDefender(Value& companion, const DefenderNumbers& d) {
  auto& comp = companion.as_object();
  double hp = num(comp["hp"]), oldMax = num(comp["maxhp"]);
  // A companion at or above its old maximum goes to the new one; otherwise hp is kept but capped.
  // 20 of 30 with a new maximum of 40 stays 20, and 30 of 30 becomes 40.
  comp["hp"] = hp >= oldMax ? d.maxhp : std::min(hp, d.maxhp);
  comp["maxhp"] = d.maxhp;
  comp["ac"] = d.ac;
  std::string name = text(comp["name"]);
  return (name.empty() ? std::string("Steel Defender") : name) + " updated: " + formatNumber(num(comp["hp"])) +
         " hit points, Armour Class " + formatNumber(d.ac) + ".";
}

bool isCompanionNumberPath(std::string_view p) {
  size_t at = p.find("rules.companions.");
  // Passes paths that start with rules.companions. and multiclass paths that contain it; only hp,
  // maxhp and ac fields count.
  if (at != 0 && !(p.starts_with("multiclass.") && at != std::string_view::npos)) return false;
  return p.ends_with(".hp") || p.ends_with(".maxhp") || p.ends_with(".ac");
}

// Rounds with jsRound before clamping, so a negative value becomes 0 and a huge one stops at
// kMaxCompanionNumber.
double companionNumber(double n) { return clampNumber(jsRound(n), 0, kMaxCompanionNumber); }

}  // namespace hm
