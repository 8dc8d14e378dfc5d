/*
 * Checks the raw data files before start-up uses them. Each table file is read as one JSON record
 * per line. Every record is tested for its keys and their types, for values from known sets and
 * the text forms the rules use, and for agreement with other files, and each table's size is
 * compared with an expected count. A Checker holds the file set, the tables that status.json marks
 * incomplete, and the report that grows as checks run. checkData runs the table checks in a fixed
 * order and passes sets of weapon keys, spell ids and spell names forward, so later files are
 * checked against earlier ones. It then builds the full datasets and checks what exists only after
 * completion.
 */
#include "sheet/content/check.hpp"

#include <algorithm>
#include <functional>
#include <map>
#include <regex>
#include <set>

#include "sheet/content/datasets.hpp"

namespace hm {

namespace {

// The type a field's value must have. Any only requires the key to be present.
enum class K { Text, Int, Bool, List, Any };

struct Field {
  const char* name;
  K kind;
};

// One parsed record with its 1-based line number in the file. Blank lines are counted too, so a
// reported number points at the real line.
struct Line {
  int number;
  Value value;
};

class Checker {
 public:
  // A status.json that exists but will not parse, or does not yield the incomplete list, is itself
  // reported. Without status.json, no table counts as incomplete.
  explicit Checker(const DataFiles& files) : files_(files) {
    if (const std::string* s = files.get("status.json")) {
      try {
        Value v = parseJson(*s, 8);
        for (const auto& t : v.at("incomplete").as_array()) incomplete_.insert(text(t));
      } catch (const std::exception&) {
        problem("status.json", "file", "is not a valid status file");
      }
    }
  }

  // Holds problems, which are faults, and notes, which are counts that fall short only for tables
  // marked incomplete. checkData hands it back at the end.
  DataReport report;

  void problem(const std::string& file, const std::string& record, const std::string& message) {
    report.problems.push_back({file, record, message});
  }

  // A missing file yields no lines and no problem here; callers that need the file report it
  // themselves. Whitespace-only lines are skipped but still numbered. An unparseable line is
  // reported and dropped, so the rest of the file is still checked.
  std::vector<Line> read(const std::string& path) {
    std::vector<Line> out;
    const std::string* text = files_.get(path);
    if (!text) return out;
    int n = 0;
    for (const auto& line : splitLines(*text)) {
      ++n;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      try {
        out.push_back({n, parseJson(line, 64)});
      } catch (const ParseError&) {
        problem(path, "line " + std::to_string(n), "is not valid JSON");
      }
    }
    return out;
  }

  static std::string label(const Line& l) {
    std::string name;
    for (auto k : {"name", "key", "id", "n", "mastery", "page", "level"})
      if (const Value* v = member(l.value, k)) {
        name = hm::text(*v);
        break;
      }
    return "line " + std::to_string(l.number) + (name.empty() ? "" : " (" + name + ")");
  }

  // Reports every missing or mistyped key instead of stopping at the first, and returns false if
  // any failed. Callers then skip later checks that would read those keys with at().
  bool fields(const std::string& path, const Line& l, const std::vector<Field>& wanted) {
    if (!l.value.is_object()) {
      problem(path, label(l), "is not an object");
      return false;
    }
    bool ok = true;
    for (const auto& f : wanted) {
      const Value* v = member(l.value, f.name);
      if (!v) {
        problem(path, label(l), std::string("missing key ") + f.name);
        ok = false;
        continue;
      }
      // Int takes any value isWhole accepts. Any passes whatever the key holds.
      bool typeOk = f.kind == K::Any || (f.kind == K::Text && v->is_string()) || (f.kind == K::Int && isWhole(*v)) ||
                    (f.kind == K::Bool && v->is_bool()) || (f.kind == K::List && v->is_array());
      if (!typeOk) {
        problem(path, label(l), std::string("key ") + f.name + " has the wrong type");
        ok = false;
      }
    }
    return ok;
  }

  // Any difference from the expected count is a problem, unless status.json lists the table, in
  // which case it becomes a note. For example, 30 weapons against 38 gives "holds 30 entries; 38
  // expected".
  void count(const std::string& table, const std::string& file, size_t have, size_t want) {
    if (have == want) return;
    std::string msg = "holds " + std::to_string(have) + " entries; " + std::to_string(want) + " expected";
    if (incomplete_.count(table)) report.notes.push_back(table + " " + msg + " (still being written)");
    else problem(file, table, msg);
  }

  bool incomplete(const std::string& table) const { return incomplete_.count(table) > 0; }

  // The seen set belongs to the caller and can span files, so a key repeated in a different file
  // is also reported. Every repeat after the first is reported.
  void unique(const std::string& path, const std::vector<Line>& ls, const char* key, std::set<std::string>& seen) {
    for (const auto& l : ls) {
      std::string v = text(member(l.value, key));
      if (!seen.insert(v).second) problem(path, label(l), std::string("repeats the ") + key + " " + v);
    }
  }

  // Public so the table checks can read whole files and walk the file set themselves.
  const DataFiles& files_;

 private:
  std::set<std::string> incomplete_;
};

// The first `chars` characters of a UTF-8 text.
std::string head(std::string_view s, size_t chars) {
  // Counts characters by skipping UTF-8 continuation bytes (10xxxxxx) and stops at the lead byte
  // of character chars+1, so a multibyte character is never cut. For example, head("äbc", 2) stops
  // at byte 3 and returns "äb".
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == chars) break;
      ++n;
    }
  }
  return std::string(s.substr(0, i));
}

// Each core class here must have its own file under core2024/classes/.
const std::vector<std::string> kClasses{"barbarian", "bard", "cleric", "druid", "fighter", "monk",
                                        "paladin", "ranger", "rogue", "sorcerer", "warlock", "wizard"};
// The subclass name each class file's class record must give.
const std::map<std::string, std::string> kPrintedSubclass{
    {"barbarian", "Path of the Berserker"}, {"bard", "College of Lore"}, {"cleric", "Life Domain"},
    {"druid", "Circle of the Land"},       {"fighter", "Champion"},     {"monk", "Warrior of the Open Hand"},
    {"paladin", "Oath of Devotion"},       {"ranger", "Hunter"},        {"rogue", "Thief"},
    {"sorcerer", "Draconic Sorcery"},      {"warlock", "Fiend Patron"}, {"wizard", "Evoker"}};
const std::set<std::string> kSchools{"Abjuration", "Conjuration", "Divination", "Enchantment",
                                     "Evocation",  "Illusion",    "Necromancy", "Transmutation"};
// The classes a spell may list; any other class name in a spell record is reported.
const std::set<std::string> kSpellClasses{"artificer", "bard", "cleric", "druid", "paladin", "ranger", "sorcerer", "warlock", "wizard"};

// Weapon keys go into the caller's set, so gunslinger weapons cannot reuse them and weapon item
// rows can be checked against them later.
void checkWeapons(Checker& c, std::set<std::string>& weaponKeys) {
  const std::string path = "core2024/weapons.jsonl";
  auto ls = c.read(path);
  static const std::set<std::string> masteries{"Cleave", "Graze", "Nick", "Push", "Sap", "Slow", "Topple", "Vex"};
  size_t simple = 0, martial = 0, ranged = 0;
  for (const auto& l : ls) {
    if (!c.fields(path, l, {{"key", K::Text}, {"name", K::Text}, {"dice", K::Text}, {"type", K::Text}, {"category", K::Text},
                            {"ranged", K::Bool}, {"finesse", K::Bool}, {"heavy", K::Bool}, {"range", K::Text},
                            {"versatile", K::Text}, {"properties", K::Text}, {"mastery", K::Text}}))
      continue;
    std::string cat = text(l.value.at("category")), key = text(l.value.at("key"));
    simple += cat == "simple";
    martial += cat == "martial";
    ranged += l.value.at("ranged").as_bool();
    if (cat != "simple" && cat != "martial") c.problem(path, Checker::label(l), "category must be simple or martial");
    if (!masteries.count(text(l.value.at("mastery")))) c.problem(path, Checker::label(l), "unknown mastery");
    // A key with any character outside a to z, such as a digit, hyphen or space, is reported.
    if (key.find_first_not_of("abcdefghijklmnopqrstuvwxyz") != std::string::npos)
      c.problem(path, Checker::label(l), "key must be lower-case letters without spaces");
  }
  c.unique(path, ls, "key", weaponKeys);
  // The subcounts are checked apart from the total, so a wrong category or ranged flag shows even
  // when the total is right. 14 simple plus 24 martial make the 38.
  c.count("CORE2024.weapons", path, ls.size(), 38);
  c.count("CORE2024.weapons simple", path, simple, 14);
  c.count("CORE2024.weapons martial", path, martial, 24);
  c.count("CORE2024.weapons ranged", path, ranged, 10);
}

// A class file mixes line kinds: one class record, twenty table rows, and features, subfeatures
// and options. Feature and subfeature totals are summed over all twelve files and checked once at
// the end.
void checkClasses(Checker& c) {
  size_t features = 0, subfeatures = 0;
  // Finds the first "Level N" or "level N" in an option's text, which is taken as the level
  // prerequisite it states.
  std::regex levelRe("[Ll]evel (\\d+)");
  for (const auto& key : kClasses) {
    const std::string path = "core2024/classes/" + key + ".jsonl";
    auto ls = c.read(path);
    // read returns nothing for an absent file, so an empty result is reported as a missing file
    // and the class is skipped.
    if (ls.empty()) {
      c.problem(path, "file", "is missing");
      continue;
    }
    std::vector<const Value*> rows;
    size_t options = 0;
    bool channel = false;
    for (const auto& l : ls) {
      std::string kind(str(member(l.value, "kind")));
      if (kind == "class") {
        if (!c.fields(path, l, {{"key", K::Text}, {"page", K::Int}, {"subclass", K::Text}})) continue;
        if (text(l.value.at("key")) != key) c.problem(path, Checker::label(l), "key does not match the file name");
        if (text(l.value.at("subclass")) != kPrintedSubclass.at(key))
          c.problem(path, Checker::label(l), "subclass must be " + kPrintedSubclass.at(key));
      } else if (kind == "row") {
        // Only rows that pass their key check are kept. A bad row therefore shortens the table and
        // fails the 20-row and position checks instead of breaking the reads below.
        if (c.fields(path, l, {{"level", K::Int}, {"features", K::Text}})) rows.push_back(&l.value);
      } else if (kind == "feature" || kind == "subfeature" || kind == "option") {
        if (!c.fields(path, l, {{"level", K::Int}, {"name", K::Text}, {"text", K::Text}, {"page", K::Int}})) continue;
        features += kind == "feature";
        subfeatures += kind == "subfeature";
        std::string t = text(l.value.at("text"));
        // Notes whether any subfeature names Channel Divinity within its first 110 characters;
        // only cleric and paladin are required to have one.
        if (kind == "subfeature" && head(t, 110).find("Channel Divinity") != std::string::npos) channel = true;
        if (kind == "option") {
          ++options;
          double level = num(l.value.at("level"));
          std::smatch m;
          bool named = std::regex_search(t, m, levelRe);
          // An option above level 1 must name its own level: a level 5 option saying "Level 5"
          // passes, while one saying "Level 3", or no level, is reported. An option at level 1 or
          // below may mention only "Level 1".
          if (level > 1 && (!named || std::stod(m[1]) != level))
            c.problem(path, Checker::label(l), "an option with a level prerequisite must say \"Level " + formatNumber(level) + "\"");
          if (level <= 1 && named && std::stod(m[1]) > 1)
            c.problem(path, Checker::label(l), "names a level prerequisite its level does not have");
        }
      } else {
        c.problem(path, Checker::label(l), "unknown kind");
      }
    }
    // Rows are matched by position, so rows[i] must hold level i+1.
    if (rows.size() != 20) c.problem(path, "table", "must have 20 rows");
    for (size_t i = 0; i < rows.size(); ++i) {
      if (num(rows[i]->at("level")) != static_cast<double>(i + 1)) c.problem(path, "table", "rows must run from level 1 to 20");
    }
    // Takes a 1-based level and checks only the upper bound. Each caller first makes sure the
    // table holds 20 rows.
    auto rowHas = [&](int level, const char* phrase) {
      return level <= static_cast<int>(rows.size()) && text(rows[level - 1]->at("features")).find(phrase) != std::string::npos;
    };
    for (int lv : {4, 8, 12, 16})
      if (rows.size() == 20 && !rowHas(lv, "Ability Score Improvement"))
        c.problem(path, "row " + std::to_string(lv), "must list \"Ability Score Improvement\"");
    if (rows.size() == 20 && !rowHas(19, "Epic Boon")) c.problem(path, "row 19", "must list \"Epic Boon\"");
    // Fighter must list Fighting Style at level 1, paladin and ranger at 2. 0 means the class is
    // not checked.
    int styleLevel = key == "fighter" ? 1 : (key == "paladin" || key == "ranger") ? 2 : 0;
    if (styleLevel && rows.size() == 20 && !rowHas(styleLevel, "Fighting Style"))
      c.problem(path, "row " + std::to_string(styleLevel), "must list \"Fighting Style\"");
    // The table's "Subclass feature" rows, with the row that grants the subclass, are exactly the
    // levels of the printed subclass's features.
    std::set<int> tableLevels, subLevels;
    // Any row whose features mention "Subclass" counts, including the row that grants the
    // subclass.
    for (const auto* r : rows) {
      std::string f = text(r->at("features"));
      if (f.find("Subclass") != std::string::npos) tableLevels.insert(static_cast<int>(num(r->at("level"))));
    }
    for (const auto& l : ls)
      if (const Value* lv = member(l.value, "level"); str(member(l.value, "kind")) == "subfeature" && lv && isWhole(*lv))
        subLevels.insert(static_cast<int>(num(*lv)));
    // Checked both ways: a table level without a subfeature, and a subfeature level missing from
    // the table, are each reported at that level.
    for (int lv : tableLevels)
      if (!subLevels.count(lv)) c.problem(path, "row " + std::to_string(lv), "names a subclass feature the subclass does not have at that level");
    for (int lv : subLevels)
      if (!tableLevels.count(lv)) c.problem(path, "row " + std::to_string(lv), "must name the subclass feature gained at that level");
    if ((key == "cleric" || key == "paladin") && !channel)
      c.problem(path, "subfeatures", "the Channel Divinity option must mention \"Channel Divinity\" in its first 110 characters");
    // Only sorcerer and warlock expect options. For every other class the expected count is 0, so
    // a single option is reported.
    size_t wantOptions = key == "sorcerer" ? 10 : key == "warlock" ? 28 : 0;
    c.count("CORE2024.classes." + key + ".options", path, options, wantOptions);
  }
  c.count("CORE2024.classes features", "core2024/classes", features, 174);
  c.count("CORE2024.classes subfeatures", "core2024/classes", subfeatures, 58);
}

// Each feat in the two ability-raising categories must contain the phrase. A category absent from
// the file counts as 0 through the map's operator[], so it is reported as short.
void checkOrigins(Checker& c) {
  const std::string path = "core2024/origins.jsonl";
  auto ls = c.read(path);
  std::map<std::string, size_t> cats;
  for (const auto& l : ls) {
    if (!c.fields(path, l, {{"name", K::Text}, {"category", K::Text}, {"page", K::Int}, {"text", K::Text}})) continue;
    std::string cat = text(l.value.at("category"));
    ++cats[cat];
    if ((cat == "General Feats" || cat == "Epic Boon Feats") &&
        text(l.value.at("text")).find("Ability Score Increase.") == std::string::npos)
      c.problem(path, Checker::label(l), "a feat that raises abilities must say \"Ability Score Increase.\"");
  }
  std::set<std::string> names;
  c.unique(path, ls, "name", names);
  // The six category counts below add up to this total of 30.
  c.count("CORE2024.origins", path, ls.size(), 30);
  for (auto [cat, n] : std::vector<std::pair<std::string, size_t>>{{"Character Backgrounds", 4}, {"Character Species", 9},
                                                                 {"Origin Feats", 4},          {"General Feats", 2},
                                                                 {"Fighting Style Feats", 4},  {"Epic Boon Feats", 7}})
    c.count("CORE2024.origins " + cat, path, cats[cat], n);
}

// The Spells chapter's own forms for the stat lines. A self-centred area stays in the text, as the
// free rules print it, so a shown range is never wider or narrower than the document's.
const std::regex kTimeForm(
    "((Action|Bonus Action|\\d+ (minute|hour)s?)( \\(\\w+\\) or (Action|\\d+ (minute|hour)s?) \\(\\w+\\))?"
    "|(Bonus Action|Reaction), which you take .+)( or Ritual)?");
// A range is a fixed word, or a count of feet or miles with commas allowed. "1,000 feet" and "1
// mile" match, while "Self (15-foot cone)" does not, because the area stays in the text.
const std::regex kRangeForm("Self|Touch|Sight|Unlimited|Special|\\d[\\d,]* (feet|miles?)");
// The components must appear in V, S, M order. "V, S, M (a feather)", "V, M (ash)" and "M (ash)"
// match, while "S, V" does not.
const std::regex kComponentForm("(V|S|V, S)(, M \\(.+\\))?|M \\(.+\\)");
// "Concentration, up to 1 minute" and "Until dispelled or triggered" match. The plural s is
// optional here; whether count and unit agree is checked by countsAgree.
const std::regex kDurationForm(
    "Instantaneous|Special|Until dispelled( or triggered)?|((Concentration, up to|Up to) )?\\d+ (round|minute|hour|day)s?");

// "1 minute" but "10 minutes": a count and its unit agree wherever the line states one.
bool countsAgree(const std::string& s) {
  // Fails when the count is exactly "1" with a plural unit, or any other count with a singular
  // unit. "1 minutes" and "10 minute" fail, while "1,000 rounds" passes. A line with no count
  // passes.
  static const std::regex count("(\\d[\\d,]*) (round|minute|hour|day)(s?)\\b");
  for (std::sregex_iterator it(s.begin(), s.end(), count), end; it != end; ++it)
    if (((*it)[1] == "1") == !(*it)[3].str().empty()) return false;
  return true;
}

// The stat line of a spell (core records and the summary spells): forms, class names and the
// flags that repeat what the time and duration already say.
void checkSpellFacts(Checker& c, const std::string& path, const Line& l) {
  const Value& v = l.value;
  std::string time = text(member(v, "time")), range = text(member(v, "range"));
  std::string components = text(member(v, "components")), duration = text(member(v, "duration"));
  std::vector<std::string> classes;
  if (const Value* cl = member(v, "classes"); cl && cl->is_array())
    for (const auto& k : cl->as_array()) classes.push_back(text(k));
  for (const auto& k : classes)
    if (!kSpellClasses.count(k)) c.problem(path, Checker::label(l), "unknown class " + k);
  // Sorted with no equal neighbours means strictly ascending. ["bard","wizard"] passes, while
  // ["wizard","bard"], ["bard","bard"] and an empty list fail.
  if (classes.empty() || !std::is_sorted(classes.begin(), classes.end()) ||
      std::adjacent_find(classes.begin(), classes.end()) != classes.end())
    c.problem(path, Checker::label(l), "classes must name each class once, in alphabetical order");
  if (!std::regex_match(time, kTimeForm)) c.problem(path, Checker::label(l), "casting time \"" + time + "\" is not in the rules' form");
  if (!std::regex_match(range, kRangeForm))
    c.problem(path, Checker::label(l), "range \"" + range + "\" must be a distance, Self, Touch, Sight, Unlimited or Special");
  if (!std::regex_match(components, kComponentForm))
    c.problem(path, Checker::label(l), "components \"" + components + "\" must read V, S, M (material) in that order");
  if (!std::regex_match(duration, kDurationForm))
    c.problem(path, Checker::label(l), "duration \"" + duration + "\" is not in the rules' form");
  if (!countsAgree(time) || !countsAgree(range) || !countsAgree(duration))
    c.problem(path, Checker::label(l), "a count and its unit disagree (1 minute, 10 minutes)");
  // The flags are compared only when present and boolean, because summary spell records do not
  // require them.
  if (const Value* conc = member(v, "concentration"); conc && conc->is_bool() && conc->as_bool() != duration.starts_with("Concentration"))
    c.problem(path, Checker::label(l), "concentration must agree with the duration");
  if (const Value* rit = member(v, "ritual"); rit && rit->is_bool() && rit->as_bool() != time.ends_with(" or Ritual"))
    c.problem(path, Checker::label(l), "ritual must agree with the casting time (\" or Ritual\")");
}

std::string capitalised(std::string k) {
  if (!k.empty()) k[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
  return k;
}

// Core records must use the bare id from spellId(name, false); gunslinger spells use the same id
// with "mhp-" in front. Only core records get the stat-line, page-range and opening-paragraph
// checks.
void checkSpellRecord(Checker& c, const std::string& path, const Line& l, bool core) {
  if (!c.fields(path, l, {{"id", K::Text}, {"name", K::Text}, {"level", K::Int}, {"school", K::Text}, {"classes", K::List},
                          {"time", K::Text}, {"range", K::Text}, {"components", K::Text}, {"duration", K::Text},
                          {"concentration", K::Bool}, {"ritual", K::Bool}, {"page", K::Int}, {"text", K::Text}}))
    return;
  const Value& v = l.value;
  std::string name = text(v.at("name")), id = text(v.at("id"));
  std::string want = (core ? "" : "mhp-") + spellId(name, false);
  if (id != want) c.problem(path, Checker::label(l), "id must be " + want);
  double level = num(v.at("level"));
  if (level < 0 || level > 9) c.problem(path, Checker::label(l), "level must be 0 to 9");
  if (!kSchools.count(text(v.at("school")))) c.problem(path, Checker::label(l), "unknown school");
  if (core) {
    checkSpellFacts(c, path, l);
    double page = num(v.at("page"));
    if (page < 107 || page > 175) c.problem(path, Checker::label(l), "page must be 107 to 175");
    auto paras = splitParagraphs(text(v.at("text")));
    std::string school = text(v.at("school")), classLine;
    for (const auto& k : v.at("classes").as_array()) classLine += (classLine.empty() ? "" : ", ") + capitalised(text(k));
    // Level 0 gives "Evocation Cantrip (Sorcerer, Wizard)" and level 3 gives "Level 3 Evocation
    // (Sorcerer, Wizard)". The classes are capitalised and kept in the order the record lists
    // them.
    std::string opening = (level == 0 ? school + " Cantrip" : "Level " + formatNumber(level) + " " + school) + " (" + classLine + ")";
    if (paras.empty() || paras[0] != opening) c.problem(path, Checker::label(l), "text must open with \"" + opening + "\"");
  } else if (v.at("concentration").as_bool() != (text(v.at("duration")).find("Concentration") != std::string::npos)) {
    c.problem(path, Checker::label(l), "concentration must agree with the duration");
  }
}

// Takes every file named core2024/spells-*.jsonl in the order files_.files yields them. lastPage
// carries over from one file to the next, so the files must follow chapter order as well.
void checkSpells(Checker& c, std::set<std::string>& ids, std::set<std::string>& names) {
  size_t total = 0;
  double lastPage = 0;
  for (const auto& [path, _] : c.files_.files) {
    if (!path.starts_with("core2024/spells-") || !path.ends_with(".jsonl")) continue;
    auto ls = c.read(path);
    total += ls.size();
    for (const auto& l : ls) {
      checkSpellRecord(c, path, l, true);
      std::string norm = normaliseSpellName(text(member(l.value, "name")));
      if (!names.insert(norm).second) c.problem(path, Checker::label(l), "repeats a spell name");
      // The files hold the chapter in the document's order, so its pages never run backwards.
      double page = num(member(l.value, "page"));
      if (page < lastPage) c.problem(path, Checker::label(l), "pages must follow the document's order");
      // lastPage keeps the highest page seen so far. One page that runs backwards is reported
      // once, without every later page being reported too.
      lastPage = std::max(lastPage, page);
    }
    // ids and names are the caller's sets, so gunslinger spells are checked against core spells
    // afterwards.
    c.unique(path, ls, "id", ids);
  }
  c.count("CORE2024.spells", "core2024/spells-*.jsonl", total, 339);
}

// Each block checks one gunslinger file. The sets filled by the core checks are passed in, so
// repeated keys, ids and names across the two books are reported.
void checkGunslinger(Checker& c, std::set<std::string>& weaponKeys, std::set<std::string>& spellIds,
                     std::set<std::string>& spellNames) {
  const std::string book = "gunslinger";
  auto bookOk = [&](const std::string& path, const Line& l) {
    if (text(member(l.value, "book")) != book) c.problem(path, Checker::label(l), "book must be \"gunslinger\"");
  };
  {
    const std::string path = "gunslinger/features.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls)
      if (c.fields(path, l, {{"level", K::Int}, {"name", K::Text}, {"text", K::Text}, {"page", K::Int}})) bookOk(path, l);
    c.count("GUNSLINGER.features", path, ls.size(), 16);
  }
  {
    const std::string path = "gunslinger/subclasses.jsonl";
    auto ls = c.read(path);
    static const std::vector<std::string> order{"Big Game Hunter", "Deadeye",    "Grenadier",    "Gun Tank",    "Gun-Ko Master",
                                                "High Roller",     "Laserist",   "Musketeer",    "Pistolero",   "Secret Agent",
                                                "Space Cowboy",    "Spellslinger", "Trick Shot", "White Hat"};
    std::vector<std::string> seen;
    std::map<std::string, std::vector<int>> levels;
    size_t maneuvers = 0;
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"subclass", K::Text}, {"level", K::Int}, {"name", K::Text}, {"text", K::Text}, {"page", K::Int}}))
        continue;
      bookOk(path, l);
      std::string sub = text(l.value.at("subclass"));
      // Adds a subclass once for each run of consecutive lines. A subclass split into two runs
      // appears twice, and the list then no longer equals order.
      if (seen.empty() || seen.back() != sub) seen.push_back(sub);
      levels[sub].push_back(static_cast<int>(num(l.value.at("level"))));
      if (text(l.value.at("name")).ends_with(" [Maneuver]")) ++maneuvers;
    }
    if (seen != order) c.problem(path, "subclasses", "must be the 14 subclasses, grouped, in the published order");
    for (const auto& [sub, lv] : levels) {
      // In file order, each subclass has features at levels 3, 3, 6, 10 and 14; Gun-Ko Master has
      // a second feature at 6. Any other sequence is reported for that subclass.
      std::vector<int> want = sub == "Gun-Ko Master" ? std::vector<int>{3, 3, 6, 6, 10, 14} : std::vector<int>{3, 3, 6, 10, 14};
      if (lv != want) c.problem(path, sub, "feature levels do not match the subclass progression");
    }
    if (maneuvers == 0) c.problem(path, "subclasses", "no feature is named as a maneuver (\" [Maneuver]\")");
  }
  {
    const std::string path = "gunslinger/maneuvers.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"id", K::Text}, {"name", K::Text}, {"level", K::Int}, {"cost", K::Int}, {"action", K::Text},
                              {"page", K::Int}, {"text", K::Text}}))
        continue;
      bookOk(path, l);
      std::string a = text(l.value.at("action"));
      if (a != "bonus" && a != "reaction" && a != "none") c.problem(path, Checker::label(l), "action must be bonus, reaction or none");
      // Maneuver ids are spellId with true, the kebab-case name. The weapon keys below use the
      // same form after an "mhp-" prefix.
      if (text(l.value.at("id")) != spellId(text(l.value.at("name")), true))
        c.problem(path, Checker::label(l), "id must be the kebab-case name");
    }
    c.count("GUNSLINGER.maneuvers", path, ls.size(), 6);
  }
  {
    const std::string path = "gunslinger/weapons.jsonl";
    auto ls = c.read(path);
    static const std::set<std::string> masteries{"Automatic", "Bludgeon", "Explode", "Jolt", "Mounted", "Overheat",
                                                 "Push",      "Scatter",  "Sighted", "Slow", "Vex"};
    std::map<std::string, size_t> cats, eras;
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"key", K::Text}, {"name", K::Text}, {"dice", K::Text}, {"type", K::Text}, {"category", K::Text},
                              {"range", K::Text}, {"mastery", K::Text}, {"era", K::Text}, {"properties", K::Text},
                              {"ammo", K::Text}, {"capacity", K::Int}, {"weight", K::Int}, {"cost", K::Int}, {"page", K::Int},
                              {"firearm", K::Bool}, {"blaster", K::Bool}}))
        continue;
      const Value& v = l.value;
      ++cats[text(v.at("category"))];
      std::string era = text(v.at("era"));
      ++eras[era];
      std::string key = text(v.at("key"));
      if (!key.starts_with("mhp-") || key.substr(4) != spellId(text(v.at("name")), true))
        c.problem(path, Checker::label(l), "key must be mhp- and the kebab-case name");
      if (!masteries.count(text(v.at("mastery")))) c.problem(path, Checker::label(l), "unknown mastery");
      std::smatch m;
      std::string props = text(v.at("properties"));
      // Applies only when the properties name Reload (N): "Reload (6)" needs capacity 6.
      if (std::regex_search(props, m, std::regex("Reload \\((\\d+)\\)")) && std::stod(m[1]) != num(v.at("capacity")))
        c.problem(path, Checker::label(l), "capacity must equal the number of its Reload property");
      // firearm must be false exactly for Renaissance guns, and blaster true exactly for
      // Futuristic ones. A blaster must have capacity 0.
      if (v.at("firearm").as_bool() == (era == "Renaissance"))
        c.problem(path, Checker::label(l), "only the Renaissance guns are not firearms");
      if (v.at("blaster").as_bool() != (era == "Futuristic")) c.problem(path, Checker::label(l), "exactly the Futuristic guns are blasters");
      if (v.at("blaster").as_bool() && num(v.at("capacity")) != 0) c.problem(path, Checker::label(l), "a blaster has capacity 0");
    }
    c.unique(path, ls, "key", weaponKeys);
    c.count("GUNSLINGER.weapons", path, ls.size(), 33);
    // 12 simple plus 21 martial make the 33. The eras (3 + 7 + 7 + 15 + 1) also add up to 33.
    c.count("GUNSLINGER.weapons simple", path, cats["simple"], 12);
    c.count("GUNSLINGER.weapons martial", path, cats["martial"], 21);
    for (auto [era, n] : std::vector<std::pair<std::string, size_t>>{
             {"Renaissance", 3}, {"Industrial", 7}, {"Modern", 7}, {"Futuristic", 15}, {"Subclass", 1}})
      c.count("GUNSLINGER.weapons " + era, path, eras[era], n);
  }
  {
    const std::string path = "gunslinger/spells.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls) {
      checkSpellRecord(c, path, l, false);
      bookOk(path, l);
      if (!spellNames.insert(normaliseSpellName(text(member(l.value, "name")))).second)
        c.problem(path, Checker::label(l), "repeats a spell name");
    }
    c.unique(path, ls, "id", spellIds);
    c.count("GUNSLINGER.spells", path, ls.size(), 9);
  }
  {
    const std::string path = "gunslinger/feats.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls)
      if (c.fields(path, l, {{"level", K::Int}, {"name", K::Text}, {"text", K::Text}, {"page", K::Int}})) bookOk(path, l);
    c.count("GUNSLINGER.feats", path, ls.size(), 4);
  }
  {
    const std::string path = "gunslinger/pages.jsonl";
    auto ls = c.read(path);
    // Pages must run 1, 2, 3, … in file order, and each printed number is the page minus 3, so
    // page 4 is printed 1. A line that fails its key check does not advance expect.
    int expect = 1;
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"page", K::Int}, {"printed", K::Int}, {"image", K::Text}, {"text", K::Text}})) continue;
      if (num(l.value.at("page")) != expect) c.problem(path, Checker::label(l), "pages must run from 1 in order");
      if (num(l.value.at("printed")) != num(l.value.at("page")) - 3) c.problem(path, Checker::label(l), "printed must be page minus 3");
      ++expect;
    }
    c.count("GUNSLINGER.pages", path, ls.size(), 28);
  }
  {
    const std::string path = "gunslinger/table.jsonl";
    auto ls = c.read(path);
    // Only the key types are checked, and the table must hold 20 rows.
    for (const auto& l : ls) c.fields(path, l, {{"level", K::Int}, {"features", K::Text}, {"risk", K::Text}, {"masteries", K::Int}});
    c.count("GUNSLINGER table", path, ls.size(), 20);
  }
}

void checkSmallTables(Checker& c) {
  {
    const std::string path = "source/vestiges.jsonl";
    auto ls = c.read(path);
    static const std::vector<std::string> ids{
        "ishtar", "bluetongue", "dyogena", "gyx",  "ksir",   "lexicon", "asklepios", "houyi", "tilo",     "evocatia", "orzi",
        "rostam", "ladiablesse", "nezare", "tyche", "elozahr", "korine", "vortirrackt", "methuselah", "mrjoe", "remus",
        "hammurabi", "sariel", "carthin", "dpple", "erebus", "qadir", "palette", "fengmeng", "sissiro", "enirok", "sevenoseven"};
    std::vector<std::string> have;
    for (const auto& l : ls)
      if (c.fields(path, l, {{"id", K::Text}, {"name", K::Text}})) have.push_back(text(l.value.at("id")));
    // The ids must equal the fixed list exactly and in order. A line that fails its key check is
    // left out of have, so it breaks the match too.
    if (have != ids) c.problem(path, "vestiges", "must hold the 32 vestige ids in order");
  }
  {
    const std::string path = "mastery-text.jsonl";
    auto ls = c.read(path);
    std::set<std::string> names;
    for (const auto& l : ls)
      if (c.fields(path, l, {{"mastery", K::Text}, {"text", K::Text}})) names.insert(text(l.value.at("mastery")));
    // The eight core masteries plus the eight only the gunslinger weapons add. Push, Slow and Vex
    // appear in both weapon lists but once here.
    std::set<std::string> want{"Cleave", "Graze",    "Nick",     "Push",     "Sap",      "Slow",    "Topple",   "Vex",
                               "Automatic", "Bludgeon", "Explode", "Jolt", "Mounted", "Overheat", "Scatter", "Sighted"};
    if (names != want) c.problem(path, "MASTERY_TEXT", "must hold the 16 mastery names once each");
  }
  {
    // The header is one JSON document, not one per line. A missing file, invalid JSON, a missing
    // text key, or a version other than 5.2.1 is reported.
    const std::string* h = c.files_.get("core2024/header.json");
    if (!h) {
      c.problem("core2024/header.json", "file", "is missing");
    } else {
      try {
        Value v = parseJson(*h, 8);
        for (auto k : {"version", "url", "pdfUrl", "attribution"})
          if (!member(v, k) || !member(v, k)->is_string()) c.problem("core2024/header.json", "header", std::string("missing text ") + k);
        if (text(member(v, "version")) != "5.2.1") c.problem("core2024/header.json", "header", "version must be 5.2.1");
      } catch (const ParseError&) {
        c.problem("core2024/header.json", "file", "is not valid JSON");
      }
    }
  }
}

// The lines themselves are parsed by start-up completion (below), which names a bad line. Start-up
// keeps the first record of a name and drops later ones unseen, so a name already taken is refused here.
void checkExtraSpells(Checker& c, std::set<std::string>& names) {
  const std::string path = "extra/spells.txt";
  const std::string* block = c.files_.get(path);
  size_t lines = 0;
  int n = 0;
  if (block)
    for (const auto& line : splitLines(*block)) {
      ++n;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      ++lines;
      // Only the first |-separated field, the spell name, is read here. It is checked against
      // every name gathered so far: core, gunslinger and summary spells.
      std::string name = splitFields(line)[0];
      if (!names.insert(normaliseSpellName(name)).second)
        c.problem(path, "line " + std::to_string(n) + " (" + name + ")", "repeats a spell name");
    }
  // Counts non-blank lines only.
  c.count("HM_SPELLS_EXTRA", path, lines, 164);
}

void checkSummarySpells(Checker& c, std::set<std::string>& names) {
  const std::string path = "summary-spells.jsonl";
  for (const auto& l : c.read(path)) {
    if (!c.fields(path, l, {{"name", K::Text}, {"level", K::Int}, {"school", K::Text}, {"classes", K::List}, {"time", K::Text},
                            {"range", K::Text}, {"components", K::Text}, {"duration", K::Text}, {"summary", K::List}}))
      continue;
    if (!kSchools.count(text(l.value.at("school")))) c.problem(path, Checker::label(l), "unknown school");
    checkSpellFacts(c, path, l);
    if (!names.insert(normaliseSpellName(text(l.value.at("name")))).second) c.problem(path, Checker::label(l), "repeats a spell name");
  }
}

// spellNames holds only core and gunslinger names. An artificer list entry that matches only a
// summary or extra spell is therefore reported; "Thorn Whip" is exempt.
void checkCampaign(Checker& c, const std::set<std::string>& spellNames) {
  static const std::set<std::string> classKeys{"barbarian", "bard",     "cleric",  "druid",  "fighter", "monk",
                                               "paladin",   "ranger",   "rogue",   "sorcerer", "warlock", "wizard",
                                               "artificer", "gunslinger"};
  std::set<std::string> modules;
  {
    const std::string path = "campaign/modules.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"classKey", K::Text}, {"subclass", K::Text}, {"edition", K::Text}, {"campaign", K::Bool}, {"note", K::Text}}))
        continue;
      if (!classKeys.count(text(l.value.at("classKey")))) c.problem(path, Checker::label(l), "unknown class key");
      // A module's key is classKey:subclass. Each subclass feature below must belong to one of
      // these keys.
      if (!modules.insert(text(l.value.at("classKey")) + ":" + text(l.value.at("subclass"))).second)
        c.problem(path, Checker::label(l), "repeats a module");
    }
    c.count("campaign modules", path, ls.size(), 19);
  }
  {
    const std::string path = "campaign/subclasses.jsonl";
    auto ls = c.read(path);
    size_t channel = 0;
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"classKey", K::Text}, {"subclass", K::Text}, {"level", K::Int}, {"name", K::Text}, {"text", K::Text}}))
        continue;
      if (!modules.count(text(l.value.at("classKey")) + ":" + text(l.value.at("subclass"))))
        c.problem(path, Checker::label(l), "belongs to no module of campaign/modules.jsonl");
      // Counts features whose first 110 characters mention Channel Divinity.
      channel += head(text(l.value.at("text")), 110).find("Channel Divinity") != std::string::npos;
    }
    c.count("campaign features opening with Channel Divinity", path, channel, 8);
  }
  {
    const std::string path = "campaign/feats.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls) c.fields(path, l, {{"name", K::Text}, {"category", K::Text}, {"text", K::Text}});
    c.count("campaign feats", path, ls.size(), 48);
  }
  {
    const std::string path = "campaign/backgrounds.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls)
      c.fields(path, l, {{"name", K::Text}, {"category", K::Text}, {"scores", K::List}, {"skills", K::List}, {"feat", K::Text}, {"text", K::Text}});
    c.count("campaign backgrounds", path, ls.size(), 12);
  }
  {
    const std::string path = "campaign/peoples.jsonl";
    auto ls = c.read(path);
    for (const auto& l : ls) c.fields(path, l, {{"name", K::Text}, {"category", K::Text}, {"text", K::Text}});
    c.count("campaign species", path, ls.size(), 2);
  }
  // A missing artificer list is not reported, and its blank lines are skipped.
  if (const std::string* list = c.files_.get("artificer-spells.txt")) {
    int n = 0;
    for (const auto& name : splitLines(*list)) {
      ++n;
      if (!name.empty() && name != "Thorn Whip" && !spellNames.count(normaliseSpellName(name)))
        c.problem("artificer-spells.txt", "line " + std::to_string(n) + " (" + name + ")", "names no free-rules spell");
    }
  }
}

// Each of the six item files must give its group name in c. Depending on the group, items also
// need a weapon or armour key, a one-line d, page and text, or rarity and attunement.
void checkItems(Checker& c, const std::set<std::string>& weaponKeys) {
  static const std::vector<std::pair<std::string, std::string>> groups{
      {"weapons", "Weapons"}, {"armour", "Armour"}, {"gear", "Adventuring gear"},
      {"tools", "Tools"},     {"mounts", "Mounts and vehicles"}, {"magic", "Magic items"}};
  static const std::map<std::string, size_t> counts{{"Weapons", 38}, {"Armour", 13}, {"Adventuring gear", 98},
                                                    {"Tools", 39},   {"Mounts and vehicles", 25}, {"Magic items", 258}};
  static const std::set<std::string> armourKeys{"padded", "leather", "studded", "hide", "chainshirt", "scale", "breastplate",
                                                "halfplate", "ringmail", "chainmail", "splint", "plate", "shield"};
  size_t scoreItems = 0, staffs = 0, gearWithText = 0;
  std::regex score("^Your (Strength|Dexterity|Constitution|Intelligence|Wisdom|Charisma) is \\d+ while you wear");
  std::regex wield("(wielded|functions) as a magic (Quarterstaff|Mace)[^]*? that grants a \\+\\d bonus to attack rolls and damage rolls");
  for (const auto& [file, group] : groups) {
    const std::string path = "items/" + file + ".jsonl";
    auto ls = c.read(path);
    std::set<std::string> names;
    for (const auto& l : ls) {
      if (!c.fields(path, l, {{"n", K::Text}, {"c", K::Text}, {"t", K::Text}, {"cost", K::Text}, {"w", K::Any}})) continue;
      const Value& v = l.value;
      if (text(v.at("c")) != group) c.problem(path, Checker::label(l), "c must be \"" + group + "\"");
      if (!v.at("w").is_number()) c.problem(path, Checker::label(l), "w must be a number");
      // An item counts as having text only when both text and page are present; either one alone
      // counts as no text.
      bool hasText = member(v, "text") && member(v, "page");
      if (hasText && (!v.at("text").is_string() || !isWhole(v.at("page"))))
        c.problem(path, Checker::label(l), "page must be a whole number and text a text");
      bool needsText = group == "Magic items" || group == "Tools";
      if (needsText && !hasText) c.problem(path, Checker::label(l), "needs page and text");
      if ((group == "Weapons" || group == "Armour" || group == "Mounts and vehicles") && !member(v, "d"))
        c.problem(path, Checker::label(l), "needs a one-line d");
      if (group == "Adventuring gear") {
        gearWithText += hasText;
        if (!hasText && !member(v, "d")) c.problem(path, Checker::label(l), "needs page and text, or d");
      }
      if (group == "Weapons" && !weaponKeys.count(text(member(v, "k")))) c.problem(path, Checker::label(l), "k must be a weapon key");
      if (group == "Armour" && !armourKeys.count(text(member(v, "k")))) c.problem(path, Checker::label(l), "k must be an armour key");
      if (group == "Magic items") {
        if (!member(v, "r") || !v.at("r").is_string()) c.problem(path, Checker::label(l), "needs the rarity r");
        if (!member(v, "a") || !(v.at("a").is_bool() || v.at("a").is_string())) c.problem(path, Checker::label(l), "needs attunement a");
        std::string t = text(member(v, "text"));
        // These tallies count magic items whose text matches each pattern; they are checked
        // against fixed totals below.
        scoreItems += std::regex_search(t, score);
        staffs += std::regex_search(t, wield);
      }
      if (!names.insert(text(v.at("n"))).second) c.problem(path, Checker::label(l), "repeats an item name");
    }
    // While HM_ITEMS_SRD is marked incomplete, an empty or missing group file is not counted.
    // Otherwise a missing file counts as 0 entries against its expected size.
    if (!ls.empty() || !c.incomplete("HM_ITEMS_SRD")) c.count("HM_ITEMS_SRD " + group, path, ls.size(), counts.at(group));
  }
  // With the table incomplete and no gear file, the cross-group totals below are skipped.
  if (!c.files_.get("items/gear.jsonl") && c.incomplete("HM_ITEMS_SRD")) return;
  c.count("HM_ITEMS_SRD gear rows with text", "items/gear.jsonl", gearWithText, 82);
  if (c.files_.get("items/magic.jsonl")) {
    c.count("score items (\"Your <Ability> is N while you wear\")", "items/magic.jsonl", scoreItems, 3);
    c.count("staffs and rods wielded as magic weapons", "items/magic.jsonl", staffs, 6);
  }
}

// Once complete, page n must sit at position n-1. While CORE2024.pages is marked incomplete, pages
// need only rise strictly, so 1, 2, 5 passes then but fails once the table is complete.
void checkItemPlacement(Checker& c, const Datasets& d) {
  const auto& pages = d.CORE2024.at("pages").as_array();
  // Readers find page n at position n - 1, so pages run 1, 2, 3, ... without gaps once complete.
  double previous = 0;
  for (size_t i = 0; i < pages.size(); ++i) {
    double n = num(pages[i].at("page"));
    bool ok = c.incomplete("CORE2024.pages") ? n > previous : n == static_cast<double>(i + 1);
    if (!ok) c.problem("core2024/pages-*.jsonl", "page " + formatNumber(n), "pages must run in order without gaps or repeats");
    previous = n;
  }
  auto pageText = [&](double n) -> const Value* {
    for (const auto& p : pages)
      if (num(p.at("page")) == n) return &p.at("text");
    return nullptr;
  };
  // An item's p is read as [page, from, same page, to]. Both ends must be on one page the dataset
  // holds, with from no greater than to and to within that page's text length. Items without p are
  // skipped.
  for (const auto& item : d.HM_ITEMS_SRD) {
    const Value* p = member(item, "p");
    if (!p) continue;
    const auto& a = p->as_array();
    const Value* t = pageText(num(a[0]));
    size_t from = static_cast<size_t>(num(a[1])), to = static_cast<size_t>(num(a[3]));
    if (!t || num(a[0]) != num(a[2]) || from > to || to > t->as_string().size())
      c.problem("items", text(member(item, "n")), "its text positions lie outside its page");
  }
}

// Each non-blank line needs exactly nine |-separated fields, one of the two allowed groups, and a
// source code from the fixed set, ignoring trailing spaces. A line with the wrong field count is
// not checked further.
void checkExtraItems(Checker& c, const Datasets& d) {
  static const std::set<std::string> groups{"Magic items", "Adventuring gear"};
  static const std::set<std::string> sources{"S", "D", "D24", "D14", "X", "T", "F", "P14"};
  if (const std::string* block = c.files_.get("extra/items.txt")) {
    int n = 0;
    for (const auto& line : splitLines(*block)) {
      ++n;
      if (line.find_first_not_of(" \t") == std::string::npos) continue;
      auto f = splitFields(line);
      std::string rec = "line " + std::to_string(n) + " (" + f[0] + ")";
      if (f.size() != 9) {
        c.problem("extra/items.txt", rec, "needs nine fields separated by |");
        continue;
      }
      if (!groups.count(f[1])) c.problem("extra/items.txt", rec, "unknown catalogue group");
      std::string src = f[8];
      while (!src.empty() && src.back() == ' ') src.pop_back();
      if (!sources.count(src)) c.problem("extra/items.txt", rec, "unknown source code");
    }
  }
  size_t magic = 0, gear = 0;
  for (const auto& it : d.HM_ITEMS_EXTRA) {
    magic += text(member(it, "c")) == "Magic items";
    gear += text(member(it, "c")) == "Adventuring gear";
  }
  // The group counts are checked only when the built dataset holds extra items at all.
  if (!d.HM_ITEMS_EXTRA.empty()) {
    c.count("HM_ITEMS_EXTRA magic items", "extra/items.txt", magic, 129);
    c.count("HM_ITEMS_EXTRA adventuring gear", "extra/items.txt", gear, 32);
  }
  // Every bonus must target ac or a key starting save:, check: or skill:, and its amount must be a
  // whole number.
  for (const auto& kv : d.HM_ITEM_FX)
    for (const auto& t : kv.value().as_object()) {
      std::string k(t.key());
      bool ok = k == "ac" || k.starts_with("save:") || k.starts_with("check:") || k.starts_with("skill:");
      if (!ok || !isWhole(t.value())) c.problem("extra/item-fx.jsonl", std::string(kv.key()), "unknown bonus target " + k);
    }
}

// Each guild needs a nickname starting "the ", a description, and a banner naming an .svg file
// that exists under hollmere/banners/.
void checkHollmere(Checker& c, const Datasets& d) {
  for (const auto& g : d.HOLLMERE_GUILDS) {
    std::string name = text(member(g, "name"));
    if (!text(member(g, "nickname")).starts_with("the ")) c.problem("hollmere/guilds.jsonl", name, "nickname must begin with \"the \"");
    if (text(member(g, "description")).empty()) c.problem("hollmere/guilds.jsonl", name, "needs a one-line description");
    std::string banner = text(member(g, "banner"));
    if (!banner.ends_with(".svg") || !c.files_.get("hollmere/banners/" + banner))
      c.problem("hollmere/guilds.jsonl", name, "needs an SVG banner file under hollmere/banners/");
  }
  // An empty guide is not checked here; checkData reports it missing unless it is marked
  // incomplete.
  if (!d.HOLLMERE_GUIDE.empty()) {
    size_t h1 = 0;
    for (const auto& line : splitLines(d.HOLLMERE_GUIDE)) h1 += line.starts_with("# ");
    if (h1 != 1) c.problem("hollmere/guide.md", "headings", "must have exactly one level-1 heading");
  }
}


// Situational reminders name class features, module features, feats and species that exist.
void checkReminders(Checker& c, const Datasets& d) {
  // Gathers the names reminders may point at from the built datasets, campaign additions included.
  // Module features are keyed classKey:subclass|name.
  const std::string path = "reminders.jsonl";
  std::set<std::string> features, moduleFeatures, feats, species;
  for (const auto& kv : d.CORE2024.at("classes").as_object())
    for (const auto& f : kv.value().at("features").as_array()) features.insert(text(member(f, "name")));
  for (const auto& f : d.CAMPAIGN.at("subclasses").as_array())
    moduleFeatures.insert(text(member(f, "classKey")) + ":" + text(member(f, "subclass")) + "|" + text(member(f, "name")));
  for (const auto& o : d.CORE2024.at("origins").as_array())
    (text(member(o, "category")) == "Character Species" ? species : feats).insert(text(member(o, "name")));
  for (const auto& list : {"feats", "peoples"})
    for (const auto& o : d.CAMPAIGN.at(list).as_array())
      (std::string_view(list) == "peoples" ? species : feats).insert(text(member(o, "name")));
  auto ls = c.read(path);
  for (const auto& l : ls) {
    if (!c.fields(path, l, {{"table", K::Text}, {"key", K::Text}})) continue;
    std::string table = text(l.value.at("table")), key = text(l.value.at("key"));
    // A subclass reminder lists features of its module and needs no text. Every other table needs
    // text.
    if (table == "subclass") {
      if (!c.fields(path, l, {{"features", K::List}})) continue;
      for (const auto& n : l.value.at("features").as_array())
        if (!moduleFeatures.count(key + "|" + text(n))) c.problem(path, Checker::label(l), "names no feature of that module: " + text(n));
      continue;
    }
    if (!c.fields(path, l, {{"text", K::Text}})) continue;
    if (table == "class" && !features.count(key)) c.problem(path, Checker::label(l), "names no class feature");
    else if (table == "feat" && !feats.count(key)) c.problem(path, Checker::label(l), "names no feat");
    else if (table == "species" && (!species.count(key) || !c.fields(path, l, {{"name", K::Text}})))
      c.problem(path, Checker::label(l), "names no species, or has no name");
    else if (table != "class" && table != "feat" && table != "species") c.problem(path, Checker::label(l), "unknown table");
  }
}

}  // namespace

// Order matters. Weapons come first so gunslinger weapons and weapon items can be checked against
// their keys, and core spells come before gunslinger spells so ids and names are shared.
DataReport checkData(const DataFiles& files) {
  Checker c(files);
  std::set<std::string> weaponKeys, spellIds, spellNames;
  checkWeapons(c, weaponKeys);
  checkClasses(c);
  checkOrigins(c);
  checkSpells(c, spellIds, spellNames);
  checkGunslinger(c, weaponKeys, spellIds, spellNames);
  checkSmallTables(c);
  // The artificer list below must name core spells only, so the wider set of names stays apart.
  std::set<std::string> everySpellName = spellNames;
  checkSummarySpells(c, everySpellName);
  checkExtraSpells(c, everySpellName);
  checkItems(c, weaponKeys);
  checkCampaign(c, spellNames);
  // The checks of the built datasets run only if building succeeds; a failure becomes a single
  // problem and skips them all. A DataError whose message starts with "bad spell" is filed under
  // extra/spells.txt.
  try {
    Datasets d = buildDatasets(files);
    c.count("CORE2024.pages", "core2024/pages-*.jsonl", d.CORE2024.at("pages").as_array().size(), 364);
    c.count("HM_ITEMS_SRD", "items/*.jsonl", d.HM_ITEMS_SRD.size(), 471);
    c.count("HM_ITEMS_EXTRA", "extra/items.txt", d.HM_ITEMS_EXTRA.size(), 161);
    c.count("HM_ITEM_AKA", "extra/item-aka.jsonl", d.HM_ITEM_AKA.size(), 15);
    c.count("HM_ITEM_FX", "extra/item-fx.jsonl", d.HM_ITEM_FX.size(), 7);
    c.count("HM_ITEM_MAGIC", "extra/item-magic.jsonl", d.HM_ITEM_MAGIC.size(), 11);
    c.count("summary spells", "summary-spells.jsonl", d.summarySpells.size(), 10);
    c.count("HOLLMERE_GUILDS", "hollmere/guilds.jsonl", d.HOLLMERE_GUILDS.size(), 7);
    if (d.HOLLMERE_GUIDE.empty() && !c.incomplete("HOLLMERE_GUIDE")) c.problem("hollmere/guide.md", "file", "is missing");
    c.count("WEAPONS", "core2024/weapons.jsonl", d.WEAPONS.size(), 71);
    checkItemPlacement(c, d);
    checkReminders(c, d);
    checkExtraItems(c, d);
    checkHollmere(c, d);
  } catch (const DataError& e) {
    bool spellLine = e.message.starts_with("bad spell");
    c.problem(spellLine ? "extra/spells.txt" : "datasets", spellLine ? "lines" : "start-up", e.message);
  } catch (const std::exception& e) {
    c.problem("datasets", "start-up", std::string("completion failed: ") + e.what());
  }
  return std::move(c.report);
}

}  // namespace hm
