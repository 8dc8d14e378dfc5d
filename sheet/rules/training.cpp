/*
 * Sets a record's class-derived training fields, lists the fixed kinds of permanent training, and
 * turns old free-text proficiency notes into a structured training object. inferLegacyTraining
 * splits the text into clauses and sets aside hedged ones. It normalises the rest and matches each
 * comma-separated token against the training labels or a weapon index built from the weapon table.
 * migrateTraining is added to the import steps at static initialisation and runs only for input
 * without a training member: it merges what was inferred into the result and leaves a note that
 * trainingMigrationNoteOf finds again by its fixed opening.
 */
#include "sheet/rules/training.hpp"

#include <algorithm>
#include <regex>
#include <unordered_map>

#include "sheet/content/class_tables.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/record.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

void classTraining(Value& record) {
  // A non-object record or an unknown class key leaves the record untouched; otherwise the class
  // fields are overwritten and hpAuto, rules.automatic and rules.manualClass are forced on, on and
  // off.
  if (!record.is_object()) return;
  auto& S = record.as_object();
  const CoreClass* c = coreClass(str(member(record, "classKey")));
  if (!c) return;
  S["hdSize"] = c->hd;
  S["castingAbility"] = c->cast;
  Object saves;
  // Every ability gets an entry, true only when it equals one of the class's two saving throws.
  for (auto a : ABILITIES) saves[a] = std::string_view(a) == c->saves[0] || std::string_view(a) == c->saves[1];
  S["saves"] = std::move(saves);
  S["shieldTrained"] = c->shield;
  // The class's training is worked out from its class rows; the text only describes it.
  S["proficiencies"] = std::string(c->weapons) + "; " + c->armour;
  // An existing training object is kept, so applying the class again never clears training the
  // character already holds.
  if (!S.contains("training") || !S["training"].is_object()) S["training"] = emptyTraining();
  S["hpAuto"] = true;
  // Other members of an existing rules object survive; only the two flags below are set.
  if (!S.contains("rules") || !S["rules"].is_object()) S["rules"] = Object{};
  auto& rules = S["rules"].as_object();
  rules["automatic"] = true;
  rules["manualClass"] = false;
}

const std::vector<TrainingLabel>& trainingLabels() {
  // Built once on first use; the keys double as member names of the training object and the order
  // is the panel order.
  static const std::vector<TrainingLabel> labels = {
      {"simple", "Simple weapons"}, {"martial", "Martial weapons"}, {"light", "Light armour"},
      {"medium", "Medium armour"},  {"heavy", "Heavy armour"},      {"shields", "Shields"}};
  return labels;
}

bool isTrainingKind(std::string_view key) {
  for (const auto& l : trainingLabels())
    if (key == l.key) return true;
  return false;
}

Value trainingRecord(const Value& record) {
  const Value* t = member(record, "training");
  // Returns a copy, so callers can change it without touching the record.
  return t && t->is_object() ? *t : emptyTraining();
}

// The trimmed, non-empty parts of a list typed with any of the separators.
std::vector<std::string> splitAt(std::string_view s, std::string_view separators) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs one past the end so the last part is flushed; with separators ";." the text "a;
  // ;b." yields just "a" and "b".
  for (size_t i = 0; i <= s.size(); ++i)
    if (i == s.size() || separators.find(s[i]) != std::string_view::npos) {
      if (std::string part = trim(s.substr(start, i - start)); !part.empty()) out.push_back(std::move(part));
      start = i + 1;
    }
  return out;
}

namespace {

// Words that make a clause conditional or partial: such a clause is listed for review whole.
bool hedged(std::string_view clause) {
  static const char* const words[] = {"no",   "not",  "cannot", "can't",  "without", "while",  "when",   "unless",
                                      "only", "if",   "except", "vestige", "bound",  "finesse", "ranged", "melee"};
  // Words are runs of letters and apostrophes, lower-cased; any other character ends a word, so
  // "when raging" is hedged by "when".
  std::string word;
  bool found = false;
  auto flush = [&] {
    while (!word.empty() && word.front() == '\'') word.erase(word.begin());
    while (!word.empty() && word.back() == '\'') word.pop_back();
    for (auto w : words) found = found || word == w;
    word.clear();
  };
  for (size_t i = 0; i < clause.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(clause[i]);
    if (std::isalpha(ch)) {
      word += static_cast<char>(std::tolower(ch));
    } else if (ch == '\'') {
      word += '\'';
    } else if (clause.substr(i, 3) == "\xE2\x80\x99") {  // the typographic apostrophe
      // The typographic apostrophe becomes a plain one, so "can’t" matches "can't"; the index
      // skips its two trailing bytes.
      word += '\'';
      i += 2;
    } else {
      flush();
    }
  }
  flush();
  return found;
}

// Every weapon of the weapon table by its key, its name and its name in the plural, each as
// lower-case letters only.
const std::unordered_map<std::string, std::string>& weaponIndex(const Datasets& d) {
  static std::unordered_map<std::string, std::string> index;
  static const Datasets* built = nullptr;
  // The index is cached for one Datasets object by address and rebuilt when another is passed.
  if (built == &d) return index;
  index.clear();
  built = &d;
  for (const auto& kv : d.WEAPONS) {
    std::string key(kv.key());
    std::string name = kv.value().is_array() && !kv.value().get_array().empty() ? text(kv.value().get_array()[0]) : "";
    // Each weapon is indexed under its key, its name and the name plus "s", e.g. "dagger" and
    // "daggers"; emplace keeps the first weapon for a form two weapons share.
    for (const std::string& form : {key, name, name.empty() ? std::string() : name + "s"})
      if (std::string letters = lettersLower(form); !letters.empty()) index.emplace(letters, key);
  }
  return index;
}

std::string weaponName(const Datasets& d, const std::string& key) {
  auto it = d.WEAPONS.find(key);
  // Falls back to the key when the row is missing or not a non-empty array.
  if (it == d.WEAPONS.end() || !it->value().is_array() || it->value().get_array().empty()) return key;
  return text(it->value().get_array()[0]);
}

void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  // Each search resumes after the inserted text, so a replacement is never matched again inside
  // what it inserted.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

// One clause in the shape the tokens are read from: lower case, British spelling, no leading
// heading or "proficient with", and runs of categories written out one by one.
std::string normalise(std::string_view clause) {
  std::string s = lower(clause);
  replaceAll(s, "armor", "armour");
  static const std::regex heading(R"(^(weapons|weapon|armour|training|proficiencies):\s*)");
  static const std::regex proficient(R"(^(proficient|trained)\s+(with|in)\s+)");
  static const std::regex both(R"(\b(simple|martial)(?:\s+and\s+|\s*&\s*)(simple|martial)\s+weapons\b)");
  static const std::regex armourRun(
      R"(\b(?:light|medium|heavy)(?:(?:\s*,\s*(?:and\s+|&\s*)?|\s+and\s+|\s*&\s*)(?:light|medium|heavy)){1,2}\s+armour\b)");
  static const std::regex kind("light|medium|heavy");
  // The heading and the "proficient with" lead are stripped only at the start of the clause, once
  // each.
  s = std::regex_replace(s, heading, "", std::regex_constants::format_first_only);
  s = std::regex_replace(s, proficient, "", std::regex_constants::format_first_only);
  // "simple and martial weapons" becomes "simple weapons, martial weapons".
  s = std::regex_replace(s, both, "$1 weapons, $2 weapons");
  std::string out;
  auto rest = s.cbegin();
  // Text between matches is copied unchanged; each run of two or three armour kinds is written
  // out, so "light, medium and heavy armour" becomes "light armour, medium armour, heavy armour".
  for (std::sregex_iterator m(s.cbegin(), s.cend(), armourRun), end; m != end; ++m) {
    out.append(rest, (*m)[0].first);
    std::string run = (*m)[0].str(), kinds;
    for (std::sregex_iterator k(run.cbegin(), run.cend(), kind); k != end; ++k)
      kinds += (kinds.empty() ? "" : ", ") + k->str() + " armour";
    out += kinds;
    rest = (*m)[0].second;
  }
  out.append(rest, s.cend());
  return out;
}

void unique(std::vector<std::string>& list) {
  std::vector<std::string> seen;
  // Keeps the first occurrence of each string in its original order.
  for (auto& x : list)
    if (std::find(seen.begin(), seen.end(), x) == seen.end()) seen.push_back(std::move(x));
  list = std::move(seen);
}

// The text cut to `units` UTF-16 units, as the page counts a string's length, never inside a character.
std::string cutUnits(std::string_view s, size_t units) {
  size_t used = 0, i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    // The lead byte gives the sequence length; four-byte characters count two UTF-16 units, all
    // others one.
    size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    size_t w = len == 4 ? 2 : 1;
    // With 2 units, "a😀b" stops after "a", because the emoji would bring the count to 3.
    if (used + w > units) break;
    used += w;
    // min keeps a truncated sequence at the end of the text from stepping past it.
    i += std::min(len, s.size() - i);
  }
  return std::string(s.substr(0, i));
}

std::string join(const std::vector<std::string>& list, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) out += (i ? std::string(sep) : "") + list[i];
  return out;
}

// Both the note writer and trainingMigrationNoteOf depend on this exact opening; changing it hides
// notes already stored.
constexpr std::string_view NOTE_START = "Structured training migration: ";

// A record without training of its own gets what its old notes (and the old shield box) said.
void migrateTraining(ImportContext& ctx) {
  // Any training member in the input, even a malformed one, stops the migration.
  if (member(ctx.input, "training")) return;  // kept as stored; its shape is checked with the records
  LegacyTraining legacy = inferLegacyTraining(str(member(ctx.input, "proficiencies")));
  if (const Value* shield = member(ctx.input, "shieldTrained"); shield && shield->is_bool() && shield->get_bool()) {
    legacy.training.as_object()["shields"] = true;
    legacy.inferred.emplace_back("Shields (legacy explicit checkbox)");
  }
  // The inference only ever adds to the training the record holds.
  Value training = trainingRecord(ctx.result);
  auto& t = training.as_object();
  for (const auto& l : trainingLabels())
    if (truthy(member(legacy.training, l.key))) t[l.key] = true;
  if (!t.contains("weapons") || !t["weapons"].is_array()) t["weapons"] = Array{};
  auto& weapons = t["weapons"].as_array();
  // inferLegacyTraining always sets a weapons array, so at() finds one; new keys are appended
  // until MAX_TRAINED_WEAPONS is reached.
  for (const auto& w : legacy.training.at("weapons").get_array())
    if (std::find(weapons.begin(), weapons.end(), w) == weapons.end() && weapons.size() < MAX_TRAINED_WEAPONS)
      weapons.push_back(w);
  ctx.result.as_object()["training"] = std::move(training);
  // The note is left even when nothing was inferred.
  ctx.note(trainingMigrationNote(legacy.inferred, legacy.skipped));
}

// Part of every load, with or without a page (the command-line tool too).
const bool installed = [] {
  importSteps().push_back({"structured training", migrateTraining, 17});
  return true;
}();

}  // namespace

LegacyTraining inferLegacyTraining(std::string_view text, const Datasets& d) {
  LegacyTraining out{emptyTraining(), {}, {}};
  auto& t = out.training.as_object();
  std::vector<std::string> weapons;
  const auto& index = weaponIndex(d);
  // Clauses end at ';', '.' or a line break; a hedged clause goes to skipped whole and yields
  // nothing.
  for (const std::string& clause : splitAt(text, ";.\n\r")) {
    if (hedged(clause)) {
      out.skipped.push_back(clause);
      continue;
    }
    std::string s = normalise(clause);
    // After these replacements "light and medium armour" (already split by normalise) and "dagger
    // & club" both become comma lists.
    replaceAll(s, " and ", ",");
    replaceAll(s, "&", ",");
    for (const std::string& token : splitAt(s, ",")) {
      const TrainingLabel* label = nullptr;
      for (const auto& l : trainingLabels())
        if (token == lower(l.label) || (token == "shield" && std::string_view(l.key) == "shields")) label = &l;
      if (label) {
        t[label->key] = true;
        out.inferred.emplace_back(label->label);
      } else if (auto it = index.find(lettersLower(token)); it != index.end() && !lettersLower(token).empty()) {
        weapons.push_back(it->second);
        out.inferred.push_back(weaponName(d, it->second));
      } else {
        out.skipped.push_back(token);
      }
    }
  }
  // "dagger, daggers" maps twice to one key, so weapons and inferred names are de-duplicated.
  unique(weapons);
  unique(out.inferred);
  Array list;
  for (auto& w : weapons) list.emplace_back(w);
  t["weapons"] = std::move(list);
  return out;
}

LegacyTraining inferLegacyTraining(std::string_view text) { return inferLegacyTraining(text, datasets()); }

std::string trainingMigrationNote(const std::vector<std::string>& inferred, const std::vector<std::string>& skipped) {
  std::string note = std::string(NOTE_START) + "inferred " +
                     (inferred.empty() ? std::string("no permanent equipment grants") : join(inferred, ", ")) +
                     ". Class grants are calculated separately. Notes no longer change training.";
  // A long skipped list is cut to 1600 UTF-16 units before it is added to the note.
  if (!skipped.empty()) note += " Not inferred (review if needed): " + cutUnits(join(skipped, "; "), 1600) + ".";
  return note;
}

std::string trainingMigrationNoteOf(const Value& record) {
  const Value* m = member(record, "migration");
  const Value* notes = m ? member(*m, "notes") : nullptr;
  // Returns "" when migration.notes is missing or not a list; otherwise the first string note with
  // the fixed opening.
  if (!notes || !notes->is_array()) return "";
  for (const auto& n : notes->get_array())
    if (n.is_string() && std::string_view(n.get_string()).starts_with(NOTE_START)) return std::string(n.get_string());
  return "";
}


}  // namespace hm
