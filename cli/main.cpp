// The command-line tool: checks and summaries of character files, natively.
#include <fstream>
#include <map>
#include <iostream>
#include <sstream>

#include "cli/native_platform.hpp"
#include "sheet/app/app.hpp"
#include "sheet/content/check.hpp"
#include "sheet/content/datasets.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/app/timing.hpp"
#include "sheet/rules/derive.hpp"

namespace {

// Exits with 2, apart from the 1 that commands return when a file, table or event fails.
int usage() {
  std::cerr << "usage: sheet validate FILE...\n"
               "       sheet summary FILE\n"
               "       sheet derive FILE\n"
               "       sheet time derive|attacks|long-rest|short-rest FILE N\n"
               "       sheet replay FILE EVENTS [--derive]\n"
               "       sheet data check | counts | TABLE KEY\n";
  return 2;
}

// Binary mode keeps the bytes as stored, with no newline translation; false only when the file
// cannot be opened.
bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The same checks a load runs: size, JSON, then import validation.
hm::Value loadRecord(const std::string& body, hm::Platform& platform) {
  // The size is checked before parsing, so an oversized body is refused without being parsed at
  // all.
  if (static_cast<double>(body.size()) > hm::kMaxFileBytes) throw hm::Refusal("This file is larger than 8 MB.");
  hm::Value parsed = hm::parseJson(body);
  return hm::validateImport(parsed, platform);
}

// The dataset tables as the page reads them, after start-up completion.
int dataCommand(int argc, char** argv) {
  // argv[0] is the subcommand; main calls this only when one follows "data". "check" reads the
  // embedded files directly, so it still reports problems when building the datasets would throw.
  std::string sub = argv[0];
  if (sub == "check") {
    hm::DataReport r = hm::checkData(hm::DataFiles::embedded());
    for (const auto& n : r.notes) std::cout << "note: " << n << "\n";
    for (const auto& p : r.problems) std::cerr << p.text() << "\n";
    if (!r.problems.empty()) return 1;
    std::cout << "data ok\n";
    return 0;
  }
  const hm::Datasets* d;
  try {
    // Building the datasets can throw; the message is printed and the command exits 1 instead of
    // crashing.
    d = &hm::datasets();
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  std::map<std::string, const hm::Value*> tables;
  hm::Value wrapped;  // maps of the completed tables, by the names the rules use
  auto add = [&](std::string name, const hm::Value& v) { tables[name] = &v; };
  const auto& core = d->CORE2024.as_object();
  for (auto k : {"weapons", "classes", "spells", "origins", "pages"}) add(std::string("CORE2024.") + k, core.at(k));
  for (const auto& kv : d->GUNSLINGER.as_object()) add("GUNSLINGER." + std::string(kv.key()), kv.value());
  for (const auto& kv : d->SOURCE.as_object()) add("SOURCE." + std::string(kv.key()), kv.value());
  // The map keeps pointers, so these copies must outlive every lookup below; static storage keeps
  // them for the rest of the process.
  static hm::Value byId, weapons, masteries, masteryText, gsWeapons, submodules, itemsSrd, itemsExtra, aka, fx, magic, guilds;
  byId = d->BYID; weapons = d->WEAPONS; masteries = d->MASTERIES; masteryText = d->MASTERY_TEXT; gsWeapons = d->GSWEAPONS;
  submodules = d->SUBMODULES; itemsSrd = d->HM_ITEMS_SRD; itemsExtra = d->HM_ITEMS_EXTRA; aka = d->HM_ITEM_AKA;
  fx = d->HM_ITEM_FX; magic = d->HM_ITEM_MAGIC; guilds = d->HOLLMERE_GUILDS;
  add("BYID", byId); add("WEAPONS", weapons); add("MASTERIES", masteries); add("MASTERY_TEXT", masteryText);
  add("GSWEAPONS", gsWeapons); add("SUBMODULES", submodules); add("HM_ITEMS_SRD", itemsSrd); add("HM_ITEMS_EXTRA", itemsExtra);
  add("HM_ITEM_AKA", aka); add("HM_ITEM_FX", fx); add("HM_ITEM_MAGIC", magic); add("HOLLMERE_GUILDS", guilds);
  if (sub == "counts") {
    hm::Object out;
    // An array counts its elements, an object its members, and any other value counts as 0.
    for (const auto& [name, v] : tables)
      out[name] = v->is_array() ? v->as_array().size() : v->is_object() ? v->as_object().size() : 0;
    // The catalogue merges the free-rules items with those of other books.
    out["item catalogue"] = d->HM_ITEMS_SRD.size() + d->HM_ITEMS_EXTRA.size();
    // Start-up appends feats and summaries to the origins; this is the supplied list alone.
    out["CORE2024.origins before start-up"] =
        hm::loadDatasets(hm::DataFiles::embedded()).CORE2024.at("origins").as_array().size();
    std::cout << hm::stringifyPretty(out) << "\n";
    return 0;
  }
  // A lookup needs both TABLE and KEY; with only the table name it falls back to the usage text.
  if (argc < 2) return usage();
  auto it = tables.find(sub);
  if (it == tables.end()) {
    std::cerr << "No table named " << sub << "\n";
    return 1;
  }
  std::string key = argv[1];
  // Each char goes through unsigned char first, since tolower is undefined for negative values
  // other than EOF.
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  const hm::Value& table = *it->second;
  // Object tables match the member name case-insensitively. Array tables try "key", "id", "name",
  // "n" and "page" on each record in turn and print the first record that matches, so "LONGSWORD"
  // finds a record whose name is "Longsword".
  if (table.is_object()) {
    for (const auto& kv : table.as_object())
      if (lower(std::string(kv.key())) == lower(key)) {
        std::cout << hm::stringifyPretty(kv.value()) << "\n";
        return 0;
      }
  } else if (table.is_array()) {
    for (const auto& rec : table.as_array())
      for (auto field : {"key", "id", "name", "n", "page"})
        if (const hm::Value* v = hm::member(rec, field); v && lower(hm::text(*v)) == lower(key)) {
          std::cout << hm::stringifyPretty(rec) << "\n";
          return 0;
        }
  }
  // Also reached when the table is neither an object nor an array.
  std::cerr << "No entry " << key << " in " << sub << "\n";
  return 1;
}

}  // namespace

// Several files: one line each, "FILE: ok" or "FILE: " and the message; notes indented below.
int validateMany(int count, char** paths) {
  // One platform serves every file. A failure sets the status to 1 but the loop goes on, so every
  // file gets its line.
  hm::NativePlatform platform;
  int status = 0;
  for (int i = 0; i < count; ++i) {
    std::string body;
    std::cout << paths[i] << ": ";
    if (!readFile(paths[i], body)) {
      std::cout << "could not read the file\n";
      status = 1;
      continue;
    }
    try {
      hm::Value record = loadRecord(body, platform);
      std::cout << "ok\n";
      if (const hm::Value* notes = record.at("migration").as_object().if_contains("notes"); notes && notes->is_array())
        for (const auto& n : notes->get_array()) std::cout << "  " << hm::text(n) << "\n";
    } catch (const std::exception& ex) {
      std::cout << "Could not load: " << ex.what() << "\n";
      status = 1;
    }
  }
  return status;
}

int main(int argc, char** argv) {
  // argv + 2 makes the subcommand argv[0] inside dataCommand; argc >= 3 guarantees that it exists.
  if (argc >= 3 && std::string(argv[1]) == "data") return dataCommand(argc - 2, argv + 2);
  // Needs two or more files; a single file falls through to the one-file path below, which prints
  // "ok" without the path in front.
  if (argc > 3 && std::string(argv[1]) == "validate") return validateMany(argc - 2, argv + 2);
  // sheet time WHAT FILE N: the same timing loop the page module runs.
  if (argc >= 4 && std::string(argv[1]) == "time") {
    std::string what = argv[2];
    std::string body;
    if (!readFile(argv[3], body)) {
      std::cerr << "Could not read " << argv[3] << "\n";
      return 1;
    }
    hm::NativePlatform platform;
    try {
      hm::Value record = loadRecord(body, platform);
      // N defaults to 1000; text that is not a number becomes 0 through atoi. A negative answer
      // means the timing name was not recognised.
      double us = hm::timeMicros(what, record, argc > 4 ? std::atoi(argv[4]) : 1000);
      if (us < 0) return usage();
      std::cout << us << "\n";
      return 0;
    } catch (const std::exception& ex) {
      std::cout << "Could not load: " << ex.what() << "\n";
      return 1;
    }
  }
  // Every remaining command needs a command name and a file.
  if (argc < 3) return usage();
  std::string cmd = argv[1], path = argv[2];
  std::string body;
  if (!readFile(path, body)) {
    std::cerr << "Could not read " << path << "\n";
    return 1;
  }
  hm::NativePlatform platform;
  hm::Value record;
  // The file is loaded before the command is looked at. An unreadable or refused file therefore
  // exits 1 even when the command name is unknown.
  try {
    record = loadRecord(body, platform);
  } catch (const std::exception& ex) {
    // The refusal reads as the page's Load JSON shows it.
    std::cout << "Could not load: " << ex.what() << "\n";
    return 1;
  }
  if (cmd == "validate") {
    std::cout << "ok\n";
    if (const hm::Value* notes = record.at("migration").as_object().if_contains("notes"); notes && notes->is_array())
      for (const auto& n : notes->get_array()) std::cout << hm::text(n) << "\n";
    return 0;
  }
  if (cmd == "summary") {
    hm::App app(platform);
    app.store.replace(std::move(record));
    std::cout << hm::stringifyPretty(app.summary()) << "\n";
    return 0;
  }
  if (cmd == "replay") {
    if (argc < 4) return usage();
    bool withDerive = argc > 4 && std::string(argv[4]) == "--derive";
    // The events come from a file, or stand on the command line themselves ("[]" replays none).
    std::string eventsText;
    // An argument starting with "[" is read as the event list itself instead of a path.
    if (std::string_view(argv[3]).starts_with("[")) {
      eventsText = argv[3];
    } else if (!readFile(argv[3], eventsText)) {
      std::cerr << "Could not read " << argv[3] << "\n";
      return 1;
    }
    hm::Value events;
    try {
      events = hm::parseJson(eventsText, 64);
    } catch (const std::exception& ex) {
      std::cerr << "The events are not valid JSON: " << ex.what() << "\n";
      return 1;
    }
    if (!events.is_array()) {
      std::cerr << "The events must be a JSON array of event objects.\n";
      return 1;
    }
    const auto& list = events.get_array();
    // Every event is checked before any is replayed. One malformed event, numbered from 1, stops
    // the run with nothing applied.
    for (size_t i = 0; i < list.size(); ++i) {
      const hm::Value* type = list[i].is_object() ? hm::member(list[i], "type") : nullptr;
      if (!type || !type->is_string() || type->get_string().empty()) {
        std::cerr << "Event " << i + 1 << " is not an event object with a type.\n";
        return 1;
      }
    }
    hm::App app(platform);
    // The datasets are built before the record is placed and drawn.
    hm::datasets();
    app.store.replace(std::move(record));
    // Clearing dirty makes the loaded record count as unchanged.
    app.store.dirty = false;
    app.render();
    // The operations of the first draw are dropped, so only those caused by the replayed events
    // are reported.
    app.fx.ops = hm::Array{};
    for (const auto& ev : list) {
      // Notices, console text and dialog titles go to stderr; other operations are ignored, which
      // leaves stdout for the result alone.
      for (const auto& op : app.handle(hm::Event::fromJson(ev))) {
        std::string kind(hm::str(hm::member(op, "op")));
        if (kind == "notice" || kind == "console") std::cerr << kind << ": " << hm::text(hm::member(op, "text")) << "\n";
        else if (kind == "dialog") std::cerr << "dialog: " << hm::text(hm::member(op, "title")) << "\n";
      }
    }
    // With --derive the derived snapshot is printed; otherwise the record is printed as file text,
    // stamped with the current time.
    if (withDerive) std::cout << hm::stringifyPretty(app.snapshot().toJson()) << "\n";
    else std::cout << hm::fileText(app.store.S, hm::isoTime(platform.nowMs())) << "\n";
    return 0;
  }
  if (cmd == "derive") {
    hm::App app(platform);
    app.store.replace(std::move(record));
    std::cout << hm::stringifyPretty(app.snapshot().toJson()) << "\n";
    return 0;
  }
  // A known file with an unrecognised command name ends here.
  return usage();
}
