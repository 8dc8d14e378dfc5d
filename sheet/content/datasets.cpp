/*
 * Turns the embedded data files into the Datasets the sheet reads. loadDatasets parses the
 * JSON-lines and text files into raw tables and places each item's description onto its page
 * record. It gathers class, spell and page files by path prefix, in sorted path order. The
 * completion steps then run over the result in ascending order to build lookup maps and add the
 * Gunslinger class, guns, feats and extra spells. buildDatasets chains the two, and datasets()
 * builds the embedded set once. Spell lookups by name use a cached index that is rebuilt whenever
 * the spell list's size or storage changes.
 */
#include "sheet/content/datasets.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

#include "sheet/content/start_feats.hpp"
#include "sheet/record/store.hpp"

namespace hm {

// Filled on the first call only, and every later call returns that same object.
const DataFiles& DataFiles::embedded() {
  static const DataFiles files = [] {
    DataFiles f;
    addEmbeddedDataFiles(f);
    return f;
  }();
  return files;
}

namespace {

}  // namespace

// A trailing newline gives a final empty line, and empty text gives one empty line. For example,
// "a\r\nb\n" becomes "a", "b", "".
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    // Only one trailing carriage return is removed, so files with Windows line endings read the
    // same as Unix ones.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

namespace {

bool blank(const std::string& s) { return s.find_first_not_of(" \t\r\n") == std::string::npos; }

// Records of a JSON-lines file; a line that does not parse names the file and line.
Array jsonLines(const DataFiles& files, const std::string& path) {
  // A missing file gives an empty array rather than an error.
  Array out;
  const std::string* text = files.get(path);
  if (!text) return out;
  // Blank lines are counted too, so an error's line number matches the line in the file.
  int n = 0;
  for (const auto& line : splitLines(*text)) {
    ++n;
    if (blank(line)) continue;
    try {
      out.push_back(parseJson(line, 64));
    } catch (const ParseError&) {
      throw DataError(path + ": line " + std::to_string(n) + " is not valid JSON");
    }
  }
  return out;
}

// Used to gather multi-file tables such as spells-*.jsonl and pages-*.jsonl, so they concatenate
// in path order.
std::vector<std::string> pathsWithPrefix(const DataFiles& files, const std::string& prefix, const std::string& suffix) {
  std::vector<std::string> out;
  for (const auto& [path, _] : files.files)
    if (path.starts_with(prefix) && path.ends_with(suffix)) out.push_back(path);
  return out;  // map order: sorted by name
}

// Copies an object minus the named keys. The value must be an object.
Object without(const Value& v, std::initializer_list<std::string_view> keys) {
  Object o;
  for (const auto& kv : v.as_object())
    if (std::find(keys.begin(), keys.end(), kv.key()) == keys.end()) o[kv.key()] = kv.value();
  return o;
}

// Page records from their blocks, with every item's description placed on its page.
Array buildPages(const DataFiles& files, Array& items) {
  // text joins the page's headings and paragraphs with blank lines, and blocks lists the same
  // pieces in order as h or p objects.
  struct Page {
    int page;
    std::string text;
    Array blocks;
  };
  std::vector<Page> pages;
  for (const auto& path : pathsWithPrefix(files, "core2024/pages-", ".jsonl")) {
    for (auto& rec : jsonLines(files, path)) {
      // A block with neither an h nor a p member adds nothing to the page.
      Page p{static_cast<int>(num(member(rec, "page"))), "", {}};
      if (const Value* blocks = member(rec, "blocks"); blocks && blocks->is_array()) {
        for (const auto& b : blocks->as_array()) {
          if (const Value* h = member(b, "h")) {
            p.text += (p.text.empty() ? "" : "\n\n") + text(*h);
            p.blocks.push_back(Object{{"h", text(*h)}});
          } else if (const Value* para = member(b, "p")) {
            p.text += (p.text.empty() ? "" : "\n\n") + text(*para);
            p.blocks.push_back(Object{{"p", text(*para)}});
          }
        }
      }
      pages.push_back(std::move(p));
    }
  }
  // Each item carrying both page and text has its name and description appended to the first page
  // record with that number.
  for (auto& item : items) {
    auto& o = item.as_object();
    const Value* pg = o.if_contains("page");
    const Value* tx = o.if_contains("text");
    if (pg && tx) {
      int n = static_cast<int>(num(*pg));
      auto it = std::find_if(pages.begin(), pages.end(), [n](const Page& p) { return p.page == n; });
      if (it != pages.end()) {
        // Read without inserting: adding a member may move the others, and tx points into them.
        std::string name = text(o.if_contains("n"));
        it->text += (it->text.empty() ? "" : "\n\n") + name + "\n\n";
        it->blocks.push_back(Object{{"h", name}});
        // start and end are character offsets into the page text. For example, on a page reading
        // "Intro", an item named "Rope" with text "Hemp." appends "\n\nRope\n\n", so start is 13
        // and end is 18.
        size_t start = it->text.size();
        it->text += text(*tx);
        for (const auto& para : splitParagraphs(text(*tx))) it->blocks.push_back(Object{{"p", para}});
        o["p"] = Array{n, static_cast<double>(start), n, static_cast<double>(it->text.size())};
      }
    }
    // Both members are removed from every item, matched or not. An item whose page number has no
    // record therefore keeps no description.
    eraseStable(o, "page");
    eraseStable(o, "text");
  }
  Array out;
  for (auto& p : pages) out.push_back(Object{{"page", p.page}, {"text", p.text}, {"blocks", std::move(p.blocks)}});
  return out;
}

// Only spells lacking blocks get them, built from their text's paragraphs. Spells appended by
// later steps build their own.
void withBlocks(Array& spells) {
  for (auto& s : spells) {
    auto& o = s.as_object();
    if (!o.contains("blocks")) o["blocks"] = paragraphBlocks(splitParagraphs(text(o["text"])));
  }
}


// One class in the class file layout: a class line, its table rows, then its features.
Value classFile(const DataFiles& files, const std::string& path, std::string& key) {
  // The defaults mean a file without rows, features or options still has every member the sheet
  // reads.
  Object cls{{"page", 0}, {"table", Array{}}, {"features", Array{}}, {"subfeatures", Array{}}, {"options", Array{}}, {"subclass", ""}};
  for (const auto& rec : jsonLines(files, path)) {
    std::string kind(str(member(rec, "kind")));
    if (kind == "class") {
      // The key comes back through the out parameter. A file with no class line leaves it empty.
      key = text(member(rec, "key"));
      // at requires the class line to carry page and subclass.
      cls["page"] = rec.at("page");
      cls["subclass"] = rec.at("subclass");
      if (const Value* b = member(rec, "book")) cls["book"] = *b;
    } else if (kind == "row") {
      cls["table"].as_array().push_back(without(rec, {"kind"}));
    } else if (kind == "feature" || kind == "subfeature" || kind == "option") {
      // Lines of any other kind are ignored.
      cls[kind == "feature" ? "features" : kind == "subfeature" ? "subfeatures" : "options"].as_array().push_back(
          without(rec, {"kind"}));
    }
  }
  return cls;
}

}  // namespace

// Parts are split on each blank line, leading newlines are stripped from each part, and empty
// parts are dropped. For example, "A\n\n\nB" gives "A" and "B".
std::vector<std::string> splitParagraphs(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t pos = text.find("\n\n", start);
    std::string_view part = text.substr(start, pos == std::string_view::npos ? std::string_view::npos : pos - start);
    while (!part.empty() && (part.front() == '\n')) part.remove_prefix(1);
    if (!part.empty()) out.emplace_back(part);
    if (pos == std::string_view::npos) break;
    start = pos + 2;
  }
  return out;
}

Array paragraphBlocks(const std::vector<std::string>& paragraphs) {
  Array out;
  for (const auto& p : paragraphs) out.push_back(Object{{"p", p}});
  return out;
}

// Runs of characters that are not ASCII letters or digits become a single hyphen. For example,
// "Fire Bolt!" gives "fire-bolt-", or "fire-bolt" with trimming.
std::string spellId(std::string_view name, bool trimHyphens) {
  std::string out;
  bool run = false;
  for (unsigned char c : lower(name)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      out += static_cast<char>(c);
      run = false;
    } else if (!run) {
      out += '-';
      run = true;
    }
  }
  if (trimHyphens) {
    while (!out.empty() && out.front() == '-') out.erase(out.begin());
    while (!out.empty() && out.back() == '-') out.pop_back();
  }
  return out;
}

// Removes straight and curly apostrophes, lowercases, and collapses whitespace runs to one space.
// Edge spaces stay, so " Ann’s  Ray" gives " anns ray".
std::string normaliseSpellName(std::string_view name) {
  std::string s;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name.substr(i, 3) == "\xE2\x80\x99") {  // ’
      i += 2;
      continue;
    }
    if (name[i] == '\'') continue;
    s += name[i];
  }
  std::string out;
  bool space = false;
  for (unsigned char c : s) {
    if (std::isspace(c)) {
      if (!space) out += ' ';
      space = true;
    } else {
      out += static_cast<char>(std::tolower(c));
      space = false;
    }
  }
  return out;
}

const SpellIndex& spellIndex(const Datasets& d) {
  SpellIndex& x = d.spellIndex;
  const Array& list = d.spells();
  // The index stores pointers into the spell array, so it is rebuilt whenever that array's storage
  // or length changes.
  if (x.first != list.data() || x.count != list.size()) {
    x.byId.clear();
    x.byName.clear();
    // The first spell of an id or a name wins, as a scan from the top would find it.
    for (const auto& s : list) {
      if (!s.is_object()) continue;
      x.byId.emplace(text(member(s, "id")), &s);
      x.byName.emplace(normaliseSpellName(text(member(s, "name"))), &s);
    }
    x.first = list.data();
    x.count = list.size();
  }
  return x;
}

const Value* spellByName(const Datasets& d, std::string_view name) {
  auto it = spellIndex(d).byName.find(normaliseSpellName(name));
  return it == d.spellIndex.byName.end() ? nullptr : it->second;
}
const Value* spellByName(std::string_view name) { return spellByName(datasets(), name); }

// The header's members are copied into CORE2024 first, so any of them named weapons, classes,
// spells, origins or pages is replaced by the tables loaded below.
Datasets loadDatasets(const DataFiles& files) {
  Datasets d;
  auto& core = d.CORE2024.as_object();
  if (const std::string* h = files.get("core2024/header.json")) {
    try {
      Value header = parseJson(*h, 16);
      for (const auto& kv : header.as_object()) core[kv.key()] = kv.value();
    } catch (const ParseError&) {
      throw DataError("core2024/header.json is not valid JSON");
    }
  }
  core["weapons"] = jsonLines(files, "core2024/weapons.jsonl");
  Object classes;
  for (const auto& path : pathsWithPrefix(files, "core2024/classes/", ".jsonl")) {
    std::string key;
    Value cls = classFile(files, path, key);
    // A class file without a class line is dropped. When two files share a key, the later one in
    // path order replaces the earlier.
    if (!key.empty()) classes[key] = std::move(cls);
  }
  core["classes"] = std::move(classes);
  Array spells;
  for (const auto& path : pathsWithPrefix(files, "core2024/spells-", ".jsonl"))
    for (auto& s : jsonLines(files, path)) spells.push_back(std::move(s));
  withBlocks(spells);
  core["spells"] = std::move(spells);
  core["origins"] = jsonLines(files, "core2024/origins.jsonl");

  // Items are gathered in this group order, so their positions in HM_ITEMS_SRD follow it.
  Array items;
  for (auto group : {"weapons", "armour", "gear", "tools", "mounts", "magic"})
    for (auto& it : jsonLines(files, std::string("items/") + group + ".jsonl")) items.push_back(std::move(it));
  // buildPages strips each item's page and text while placing them on the pages, so it must run
  // before the items are moved.
  core["pages"] = buildPages(files, items);
  d.HM_ITEMS_SRD = std::move(items);

  auto& gs = d.GUNSLINGER.as_object();
  gs["features"] = jsonLines(files, "gunslinger/features.jsonl");
  Object subclasses;
  // Gunslinger subclass features are grouped by their subclass name, in file order, without that
  // member.
  for (const auto& f : jsonLines(files, "gunslinger/subclasses.jsonl")) {
    std::string name = text(member(f, "subclass"));
    if (!subclasses.contains(name)) subclasses[name] = Array{};
    subclasses[name].as_array().push_back(without(f, {"subclass"}));
  }
  gs["subclasses"] = std::move(subclasses);
  gs["maneuvers"] = jsonLines(files, "gunslinger/maneuvers.jsonl");
  gs["weapons"] = jsonLines(files, "gunslinger/weapons.jsonl");
  gs["spells"] = jsonLines(files, "gunslinger/spells.jsonl");
  gs["feats"] = jsonLines(files, "gunslinger/feats.jsonl");
  gs["pages"] = jsonLines(files, "gunslinger/pages.jsonl");
  d.gunslingerTable = jsonLines(files, "gunslinger/table.jsonl");

  // Only the vestiges come from a file; the pages stay empty and the setting stays empty.
  d.SOURCE = Object{{"vestiges", jsonLines(files, "source/vestiges.jsonl")}, {"pages", Array{}}, {"setting", ""}};
  for (const auto& m : jsonLines(files, "mastery-text.jsonl")) d.MASTERY_TEXT[text(member(m, "mastery"))] = text(member(m, "text"));

  if (const std::string* t = files.get("extra/spells.txt")) d.HM_SPELLS_EXTRA = *t;
  if (const std::string* t = files.get("extra/items.txt")) d.HM_ITEMS_EXTRA = parseExtraItems(*t);
  // These name-keyed maps keep the last line for a repeated name.
  for (const auto& r : jsonLines(files, "extra/item-aka.jsonl")) d.HM_ITEM_AKA[text(member(r, "n"))] = text(member(r, "aka"));
  for (const auto& r : jsonLines(files, "extra/item-fx.jsonl")) d.HM_ITEM_FX[text(member(r, "n"))] = r.at("fx");
  for (const auto& r : jsonLines(files, "extra/item-magic.jsonl")) d.HM_ITEM_MAGIC[text(member(r, "n"))] = r.at("bonus");
  d.summarySpells = jsonLines(files, "summary-spells.jsonl");
  if (const std::string* t = files.get("hollmere/guide.md")) d.HOLLMERE_GUIDE = *t;
  d.HOLLMERE_GUILDS = jsonLines(files, "hollmere/guilds.jsonl");

  auto& campaign = d.CAMPAIGN.as_object();
  for (auto name : {"modules", "subclasses", "feats", "backgrounds", "peoples"})
    campaign[name] = jsonLines(files, std::string("campaign/") + name + ".jsonl");
  std::string artificerKey;
  // The class key read from this file is not used; the record is stored under "artificer" whatever
  // it says.
  campaign["artificer"] = classFile(files, "campaign/artificer.jsonl", artificerKey);
  Array artificerSpells;
  // Each non-blank line is stored exactly as written, with no trimming.
  if (const std::string* t = files.get("artificer-spells.txt"))
    for (auto& line : splitLines(*t))
      if (!blank(line)) artificerSpells.push_back(Value(line));
  campaign["artificerSpells"] = std::move(artificerSpells);

  // Each reminder goes to the map for its table. Lines for any other table are skipped.
  for (const auto& r : jsonLines(files, "reminders.jsonl")) {
    std::string table(str(member(r, "table"))), key = text(member(r, "key"));
    Value body(text(member(r, "text")));
    if (table == "class") d.GH_REMIND[key] = body;
    else if (table == "feat") d.GH_REMIND_FEAT[key] = body;
    else if (const Value* f = member(r, "features"); table == "subclass" && f && f->is_array()) d.GH_REMIND_SUB[key] = *f;
    else if (table == "species") {
      // Species reminders accumulate [name, text] pairs per key instead of replacing each other.
      if (!d.GH_REMIND_SPECIES.contains(key)) d.GH_REMIND_SPECIES[key] = Array{};
      d.GH_REMIND_SPECIES[key].as_array().push_back(Array{Value(text(member(r, "name"))), body});
    }
  }
  return d;
}

// ---- the completion steps ----

namespace {

// Indexes vestiges by id, and the last vestige with a given id wins.
void buildById(Datasets& d) {
  for (const auto& v : d.SOURCE.at("vestiges").as_array()) d.BYID[text(member(v, "id"))] = v;
}

// The position order is fixed: name, dice, type, category, ranged, finesse, heavy, range,
// versatile.
Array weaponRow(const Value& w, std::string name, bool ranged, bool finesse, bool heavy, std::string versatile) {
  return Array{Value(name), w.at("dice"), w.at("type"), w.at("category"), ranged, finesse, heavy, w.at("range"), Value(versatile)};
}

void coreWeapons(Datasets& d) {
  for (const auto& w : d.CORE2024.at("weapons").as_array()) {
    std::string key = text(member(w, "key"));
    d.WEAPONS[key] = weaponRow(w, text(member(w, "name")), truthy(member(w, "ranged")), truthy(member(w, "finesse")),
                               truthy(member(w, "heavy")), text(member(w, "versatile")));
    d.MASTERIES[key] = w.at("mastery");
  }
}

// Replaces any gunslinger entry loaded from the class files with one built from the Gunslinger
// tables.
void registerGunslinger(Datasets& d) {
  const auto& gs = d.GUNSLINGER.as_object();
  const auto& subs = gs.at("subclasses").as_object();
  // Big Game Hunter supplies the subfeatures when present; otherwise the list is empty.
  Array big = subs.contains("Big Game Hunter") ? subs.at("Big Game Hunter").as_array() : Array{};
  Array table;
  for (const auto& r : d.gunslingerTable) table.push_back(r);
  d.CORE2024.as_object()["classes"].as_object()["gunslinger"] =
      Object{{"page", 4}, {"book", "gunslinger"}, {"subclass", "Big Game Hunter"}, {"features", gs.at("features")},
             {"subfeatures", big}, {"options", Array{}}, {"table", table}};
  // Each subclass is also registered under "gunslinger:" plus its name.
  for (const auto& kv : subs)
    d.SUBMODULES["gunslinger:" + std::string(kv.key())] =
        Object{{"name", kv.key()}, {"features", kv.value()}, {"edition", "2024 · Mage Hand Press"}};
}

// Runs after coreWeapons, so a gun whose key equals a core weapon's key replaces that weapon and
// its mastery.
void addGuns(Datasets& d) {
  for (const auto& g : d.GUNSLINGER.at("weapons").as_array()) {
    std::string key = text(member(g, "key"));
    d.GSWEAPONS[key] = g;
    // Guns are always ranged and never finesse. They are heavy only when their properties text
    // contains "Heavy".
    bool heavy = text(member(g, "properties")).find("Heavy") != std::string::npos;
    d.WEAPONS[key] = weaponRow(g, text(member(g, "name")) + " · MHP", true, false, heavy, "");
    d.MASTERIES[key] = g.at("mastery");
  }
}

// These spells are appended after withBlocks has run, so their blocks are built here: a heading,
// one time · range · duration line, the components, then the whole text as one paragraph.
void gunslingerSpells(Datasets& d) {
  for (const auto& s : d.GUNSLINGER.at("spells").as_array()) {
    Object o = s.as_object();
    o["blocks"] = Array{Object{{"h", text(o["name"])}},
                        Object{{"p", text(o["time"]) + " · " + text(o["range"]) + " · " + text(o["duration"])}},
                        Object{{"p", text(o["components"])}}, Object{{"p", text(o["text"])}}};
    d.spells().push_back(std::move(o));
  }
}

// Gunslinger feats join the origin list under their own category.
void gunslingerFeats(Datasets& d) {
  for (const auto& f : d.GUNSLINGER.at("feats").as_array()) {
    Object o = f.as_object();
    o["category"] = "Gunslinger Feats";
    d.CORE2024.as_object()["origins"].as_array().push_back(std::move(o));
  }
}

// Capitalises only the first letter of each key. For example, ["bard","wizard"] gives "Bard,
// Wizard", and a non-array gives "".
std::string classNames(const Value& classes) {
  std::string out;
  if (!classes.is_array()) return out;
  for (const auto& c : classes.as_array()) {
    std::string k = text(c);
    if (!k.empty()) k[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
    out += (out.empty() ? "" : ", ") + k;
  }
  return out;
}

// A summary spell whose name is already present is skipped. Each push changes the list's length,
// so the index is rebuilt and a repeated name later in the summary list is skipped too.
void summarySpells(Datasets& d) {
  for (const auto& s : d.summarySpells) {
    std::string name = text(member(s, "name"));
    if (spellByName(d, name)) continue;
    std::string duration = text(member(s, "duration"));
    double level = num(member(s, "level"));
    std::vector<std::string> paras{"Level " + formatNumber(level) + " " + text(member(s, "school")) + " (" +
                                       classNames(s.at("classes")) + ")",
                                   "Casting Time: " + text(member(s, "time")), "Range: " + text(member(s, "range")),
                                   "Components: " + text(member(s, "components")), "Duration: " + duration};
    if (const Value* sum = member(s, "summary"); sum && sum->is_array())
      for (const auto& p : sum->as_array()) paras.push_back(text(p));
    paras.push_back("Summary written for this tool from memory, not the book text. Check the Player’s Handbook before relying on it.");
    std::string body;
    for (const auto& p : paras) body += (body.empty() ? "" : "\n\n") + p;
    // The id keeps edge hyphens, unlike the extra spells' ids.
    d.spells().push_back(Object{{"id", spellId(name, false)},
                                {"name", name},
                                {"level", level},
                                {"school", s.at("school")},
                                {"classes", s.at("classes")},
                                {"time", s.at("time")},
                                {"range", s.at("range")},
                                {"components", s.at("components")},
                                {"duration", duration},
                                {"concentration", duration.starts_with("Concentration")},
                                {"ritual", false},
                                {"page", 0},
                                {"summary", true},
                                {"text", body},
                                {"blocks", paragraphBlocks(paras)}});
  }
}

// This must run after every other spell source, because parseExtraSpells skips names already in
// the list.
void extraSpells(Datasets& d) {
  Array added = parseExtraSpells(d.HM_SPELLS_EXTRA, d);
  for (auto& s : added) d.spells().push_back(std::move(s));
}

}  // namespace

// Steps run in ascending order. Two steps share order 3, and 8 is unused.
std::vector<CompletionStep> completionSteps() {
  std::vector<CompletionStep> steps{
      {1, "vestige lookup", buildById},
      {2, "free-rules weapons", coreWeapons},
      {3, "Gunslinger class", registerGunslinger},
      {3, "Bladesinger and legacy oath", earlyCampaignModules},
      {4, "guns", addGuns},
      {5, "Gunslinger spells", gunslingerSpells},
      {6, "Gunslinger feats", gunslingerFeats},
      {7, "feats of the bonus registry", addStartFeats},
      // 8 the subclass catalogue joins here when its area exists.
      {9, "summary spells", summarySpells},
      {10, "campaign additions", campaignAdditions},
      {11, "extra spells", extraSpells},
  };
  // A stable sort keeps steps of equal order in the listed sequence.
  std::stable_sort(steps.begin(), steps.end(), [](const auto& a, const auto& b) { return a.order < b.order; });
  return steps;
}

Datasets buildDatasets(const DataFiles& files) {
  Datasets d = loadDatasets(files);
  for (const auto& step : completionSteps()) step.run(d);
  return d;
}

// Built on the first call. A DataError from loading reaches that first caller.
const Datasets& datasets() {
  static const Datasets d = buildDatasets(DataFiles::embedded());
  return d;
}

// ---- the extra line formats ----

namespace {

// Drops straight and curly apostrophes so ids such as "bobs-bolt" come from "Bob’s Bolt".
std::string withoutApostrophes(std::string_view name) {
  std::string n;
  for (size_t k = 0; k < name.size(); ++k) {
    if (name.compare(k, 3, "\xE2\x80\x99") == 0) {
      k += 2;
      continue;
    }
    if (name[k] != '\'') n += name[k];
  }
  return n;
}

// A code is an optional leading C for concentration, then a number and a unit letter of m, h or r.
// "I" alone means instantaneous. For example, "C10m" gives "Concentration, up to 10 minutes" and
// "1h" gives "1 hour".
std::string durationText(const std::string& code) {
  std::string c = code;
  bool conc = !c.empty() && c[0] == 'C';
  if (conc) c = c.substr(1);
  if (c == "I" && !conc) return "Instantaneous";
  size_t i = 0;
  while (i < c.size() && std::isdigit(static_cast<unsigned char>(c[i]))) ++i;
  // Any other shape, such as "CI", "h" or "1d", is returned unchanged.
  if (i == 0 || i + 1 != c.size() || (c[i] != 'm' && c[i] != 'h' && c[i] != 'r')) return code;
  std::string n = c.substr(0, i);
  std::string unit = c[i] == 'm' ? "minute" : c[i] == 'h' ? "hour" : "round";
  std::string out = n + " " + unit + (n == "1" ? "" : "s");
  return conc ? "Concentration, up to " + out : out;
}

}  // namespace

// Splits on every bar, keeping empty fields. For example, "a||b" gives "a", "", "b", and "" gives
// one empty field.
std::vector<std::string> splitFields(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    out.push_back(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return out;
}

// Each line holds ten bar-separated fields in this order: name, level (with an optional trailing
// r), school code, class letters, casting time code, range, component letters, duration code, text
// with " ¶ " between paragraphs, and source letter.
Array parseExtraSpells(const std::string& block, const Datasets& d) {
  static const std::map<std::string, std::string> schools{{"Abj", "Abjuration"}, {"Con", "Conjuration"}, {"Div", "Divination"},
                                                          {"Enc", "Enchantment"}, {"Evo", "Evocation"}, {"Ill", "Illusion"},
                                                          {"Nec", "Necromancy"}, {"Tra", "Transmutation"}};
  static const std::map<char, std::string> classKeys{{'A', "artificer"}, {'B', "bard"}, {'C', "cleric"},
                                                     {'D', "druid"},     {'P', "paladin"}, {'R', "ranger"},
                                                     {'S', "sorcerer"},  {'K', "warlock"}, {'W', "wizard"}};
  struct Source {
    const char* title;
    bool legacy;
  };
  static const std::map<std::string, Source> sources{
      {"P", {"2024 Player’s Handbook", false}},
      {"X", {"Xanathar’s Guide to Everything", true}},
      {"T", {"Tasha’s Cauldron of Everything", true}},
      {"E", {"Explorer’s Guide to Wildemount", true}},
      {"F", {"Fizban’s Treasury of Dragons", true}},
      {"Z", {"Strixhaven: A Curriculum of Chaos", true}}};
  Array out;
  std::vector<std::string> seen;
  // Names already in the list plus those added from this block, so the first spell of a name wins.
  for (const auto& s : d.spells()) seen.push_back(normaliseSpellName(text(member(s, "name"))));
  for (const auto& line : splitLines(block)) {
    if (blank(line)) continue;
    auto f = splitFields(line);
    if (f.size() != 10) throw DataError("bad spell line: " + f[0]);
    const std::string& name = f[0];
    size_t i = 0;
    while (i < f[1].size() && std::isdigit(static_cast<unsigned char>(f[1][i]))) ++i;
    // Only leading digits count. "3r" gives 3 with ritual, while "r" gives -1 and is rejected.
    int level = i ? std::stoi(f[1].substr(0, i)) : -1;
    bool ritual = !f[1].empty() && f[1].back() == 'r';
    auto school = schools.find(f[2]);
    auto source = sources.find(f[9]);
    Array classes;
    bool classesOk = !f[3].empty();
    for (char c : f[3]) {
      auto k = classKeys.find(c);
      if (k == classKeys.end()) classesOk = false;
      else classes.push_back(Value(k->second));
    }
    // Validation runs before the duplicate check, so even a skipped duplicate line must be well
    // formed. Levels above 9, unknown letters and extra level characters all fail.
    if (school == schools.end() || source == sources.end() || !classesOk || level < 0 || level > 9 ||
        (i != f[1].size() && !(ritual && i + 1 == f[1].size())))
      throw DataError("bad spell data: " + name);
    std::string norm = normaliseSpellName(name);
    // A name already seen is skipped.
    if (std::find(seen.begin(), seen.end(), norm) != seen.end()) continue;
    seen.push_back(norm);

    std::string duration = durationText(f[7]);
    const std::string& t = f[4];
    // A means action and B means bonus action. B: and R: prefixes keep their trigger text, and
    // anything else is read as a duration code, so "10m" gives "10 minutes".
    std::string time = t == "A" ? "Action"
                       : t == "B" ? "Bonus Action"
                       : t.starts_with("B:") ? "Bonus Action, " + t.substr(2)
                       : t.starts_with("R:") ? "Reaction, " + t.substr(2)
                                             : durationText(t);
    std::string components;
    // Each letter becomes its own entry, so "VSM" gives "V, S, M".
    for (char c : f[6]) components += (components.empty() ? "" : ", ") + std::string(1, c);
    std::string classLine;
    for (const auto& c : classes) {
      std::string k = text(c);
      k[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(k[0])));
      classLine += (classLine.empty() ? "" : ", ") + k;
    }
    // For example, level 0 Evo for bard and wizard gives "Evocation Cantrip (Bard, Wizard)".
    std::string levelLine = level == 0 ? school->second + " Cantrip" : "Level " + std::to_string(level) + " " + school->second;
    levelLine += " (" + classLine + ")";
    if (ritual) levelLine += " · Ritual";
    std::string note = source->second.legacy
                           ? "From " + std::string(source->second.title) +
                                 " (2014 rules). There is no 2024 version of this spell, so read its terms as their 2024 "
                                 "equivalents. Summary written for this tool from memory, not the book text: check the book."
                           : "From the " + std::string(source->second.title) +
                                 ". Summary written for this tool from memory, not the book text: check the book.";
    std::vector<std::string> paras{levelLine, "Casting Time: " + time + (ritual ? " or Ritual" : ""), "Range: " + f[5],
                                   "Components: " + components, "Duration: " + duration};
    // Splits the text field on the " ¶ " marker. A field without it becomes one paragraph.
    size_t start = 0;
    for (;;) {
      size_t pos = f[8].find(" ¶ ", start);
      paras.push_back(f[8].substr(start, pos == std::string::npos ? std::string::npos : pos - start));
      if (pos == std::string::npos) break;
      start = pos + std::string(" ¶ ").size();
    }
    paras.push_back(note);
    std::string body;
    for (const auto& p : paras) body += (body.empty() ? "" : "\n\n") + p;
    out.push_back(Object{{"name", name},
                         {"page", 0},
                         {"id", spellId(withoutApostrophes(name), true)},
                         {"level", level},
                         {"school", school->second},
                         {"classes", classes},
                         {"text", body},
                         {"time", time},
                         {"range", f[5]},
                         {"components", components},
                         {"duration", duration},
                         {"concentration", !f[7].empty() && f[7][0] == 'C'},
                         {"ritual", ritual},
                         {"summary", true},
                         {"legacy", source->second.legacy},
                         {"origin", source->second.title},
                         {"blocks", paragraphBlocks(paras)}});
  }
  return out;
}

// The whole block is trimmed, and then each remaining line, blank or not, yields one item record.
Array parseExtraItems(const std::string& block) {
  Array out;
  std::string_view b = block;
  while (!b.empty() && std::isspace(static_cast<unsigned char>(b.front()))) b.remove_prefix(1);
  while (!b.empty() && std::isspace(static_cast<unsigned char>(b.back()))) b.remove_suffix(1);
  if (b.empty()) return out;
  for (const auto& line : splitLines(std::string(b))) {
    auto f = splitFields(line);
    // Missing trailing fields become empty, and fields past the ninth are dropped.
    f.resize(9);
    // An empty field means no attunement, "Y" means attunement, and any other text is kept as the
    // attunement condition.
    Value attune = f[4].empty() ? Value(false) : f[4] == "Y" ? Value(true) : Value(f[4]);
    // A weight that is empty, not a number or not finite is stored as 0.
    auto w = textToNumber(f[5]);
    out.push_back(Object{{"n", f[0]},
                         {"c", f[1]},
                         {"t", f[2]},
                         {"r", f[3]},
                         {"a", attune},
                         {"w", f[5].empty() || !w || !std::isfinite(*w) ? 0.0 : *w},
                         {"cost", f[6]},
                         {"d", f[7]},
                         {"src", f[8]},
                         {"summary", true}});
  }
  return out;
}

}  // namespace hm
