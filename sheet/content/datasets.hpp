// The immutable rules content: loaded from the embedded source files once, completed in a fixed
// order of steps, then only read.
#pragma once
#include <functional>
#include <unordered_map>
#include <string>
#include <vector>

#include "sheet/content/files.hpp"
#include "sheet/record/json.hpp"

namespace hm {

// Lookups of the spell list by id and by normalised name, built on first use and again whenever
// the list has moved or grown. A copy or move starts empty: the pointers belong to one list.
struct SpellIndex {
  std::unordered_map<std::string, const Value*> byId, byName;
  const Value* first = nullptr;
  size_t count = 0;
  SpellIndex() = default;
  SpellIndex(const SpellIndex&) {}
  SpellIndex& operator=(const SpellIndex&) {
    *this = SpellIndex();
    return *this;
  }
  SpellIndex(SpellIndex&&) noexcept {}
  SpellIndex& operator=(SpellIndex&&) noexcept {
    byId.clear();
    byName.clear();
    first = nullptr;
    count = 0;
    return *this;
  }
};

struct Datasets {
  Value SOURCE = Object{};      // vestiges, pages, setting
  Value CORE2024 = Object{};    // version, url, pdfUrl, attribution, weapons, classes, spells, origins, pages
  Value GUNSLINGER = Object{};  // features, subclasses, maneuvers, weapons, spells, feats, pages
  Array gunslingerTable;        // the Gunslinger progression rows
  Object BYID, WEAPONS, MASTERIES, MASTERY_TEXT, GSWEAPONS, SUBMODULES;
  Array HM_ITEMS_SRD, HM_ITEMS_EXTRA;
  Object HM_ITEM_AKA, HM_ITEM_FX, HM_ITEM_MAGIC;
  std::string HM_SPELLS_EXTRA;
  Array summarySpells;  // the summary spells built-in subclasses grant, added when missing
  std::string HOLLMERE_GUIDE;
  Array HOLLMERE_GUILDS;
  // The campaign additions as read (modules, features, feats, backgrounds, peoples, artificer,
  // artificerSpells); the start-up completion enters them into the tables above.
  Value CAMPAIGN = Object{};
  // Situational reminders: class feature name → text; "class:Subclass" → the module features to
  // remind of; feat name → text; species name → [[name, text], ...].
  Object GH_REMIND, GH_REMIND_SUB, GH_REMIND_FEAT, GH_REMIND_SPECIES;

  mutable SpellIndex spellIndex;

  Array& spells() { return CORE2024.as_object()["spells"].as_array(); }
  const Array& spells() const { return CORE2024.at("spells").as_array(); }
};

// A refusal of the supplied data at load ("bad spell line: ", "bad spell data: ").
struct DataError : std::exception {
  std::string message;
  explicit DataError(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
};

// Start-up completion, in order. Areas add their steps (origin records, the subclass catalogue,
// the campaign additions) at the position their order number gives.
struct CompletionStep {
  int order;
  std::string name;
  std::function<void(Datasets&)> run;
};
std::vector<CompletionStep> completionSteps();

// Loads the files into the tables (no completion). Throws DataError on unreadable data.
Datasets loadDatasets(const DataFiles& files);
// Loads and completes.
Datasets buildDatasets(const DataFiles& files);
// The campaign additions' completion steps: the Bladesinger and legacy oath modules (before the
// subclass catalogue), then the Artificer class and the campaign's modules and texts.
void earlyCampaignModules(Datasets& d);
void campaignAdditions(Datasets& d);
// The completed tables of the program, built on first use.
const Datasets& datasets();

// Spell lookup by normalised name (case, apostrophes and runs of white space ignored).
std::string normaliseSpellName(std::string_view name);
const Value* spellByName(const Datasets& d, std::string_view name);
const SpellIndex& spellIndex(const Datasets& d);
const Value* spellByName(std::string_view name);

// The extra line formats.
Array parseExtraSpells(const std::string& block, const Datasets& d);  // records to append, in order
Array parseExtraItems(const std::string& block);
// Spell id from a name: lower case, runs of other characters than a-z 0-9 become "-".
std::string spellId(std::string_view name, bool trimHyphens);
// A reading's blocks: {"h": heading} and {"p": paragraph}, in order; the page draws them.
Array paragraphBlocks(const std::vector<std::string>& paragraphs);
std::vector<std::string> splitParagraphs(std::string_view text);
// The lines of a data file (a trailing carriage return dropped), and the |-separated fields of a line.
std::vector<std::string> splitLines(const std::string& text);
std::vector<std::string> splitFields(const std::string& line);

}  // namespace hm
