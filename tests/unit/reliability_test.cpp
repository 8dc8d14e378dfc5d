// What players trust the tool with: storage that fails, drafts and files that are damaged,
// oversized or hostile. Refused with the exact message, never a crash, never a lost character.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "fake_platform.hpp"
#include "page_driver.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// Storage that is not there at all: reads give nothing, writes are refused.
class NoStorage : public FakePlatform {
 public:
  std::optional<std::string> storageGet(const std::string&) override { return std::nullopt; }
  bool storageSet(const std::string&, const std::string&) override { return false; }
};

Event typedChange(const std::string& field, const std::string& value) {
  Event e = typed("change", field, value);
  return e;
}

// Pairs an App with its platform. load mimics choosing a file: fileChosen carries the name and
// byte size first, and the text is sent as fileText only when the app answers with a readFile
// effect; otherwise that first answer, such as a size refusal, is returned.
struct Window {
  FakePlatform& p;
  App app;
  explicit Window(FakePlatform& platform) : p(platform), app(platform) {}
  Fx load(const std::string& body, std::string name = "c.json") {
    Fx chosen{app.handle(async("fileChosen", Object{{"source", "input"}, {"name", name}, {"size", static_cast<double>(body.size())}}))};
    if (!chosen.has("readFile")) return chosen;
    return Fx{app.handle(async("fileText", Object{{"source", "input"}, {"name", name}, {"text", body}}))};
  }
};

// A saved record for the given name, turned into file text with a fixed save time.
std::string validFile(FakePlatform& p, std::string name = "Ada") { return fileText(savedRecord(p, std::move(name)), "2026-01-31T18:04:05.123Z"); }

}  // namespace

TEST(StorageFaults, AFullStorageKeepsTheCharacterAndTheOldDraft) {
  FakePlatform p;
  std::string draft = stringify(savedRecord(p, "Ada"));
  p.storage[KEY] = draft;
  Window w(p);
  w.app.start();
  p.refuseWrites = true;  // the storage filled up while playing
  // Both event types must report unsaved without a notice, and the stored draft must stay byte for
  // byte as it was.
  for (std::string type : {"input", "change"}) {
    Fx fx{w.app.handle(typed(type, "name", "Ada the Bold"))};
    EXPECT_EQ(fx.text("status"), "Unsaved · please save JSON") << type;
    EXPECT_FALSE(fx.has("notice")) << type;
  }
  EXPECT_EQ(w.app.store.S.at("name"), "Ada the Bold");
  EXPECT_EQ(p.storage[KEY], draft);
  EXPECT_TRUE(w.app.store.dirty);
  // The change is not lost: Save JSON still writes it, and undo still works.
  Fx saved{w.app.handle(click("save"))};
  EXPECT_NE(saved.text("saveFile").find("Ada the Bold"), std::string::npos);
  // A load while the storage is full: the loaded character is live, the old draft stays.
  Fx loaded = w.load(validFile(p, "Brin"));
  EXPECT_EQ(loaded.text("notice"), "Character loaded.");
  EXPECT_EQ(loaded.text("status"), "Loaded c.json");
  EXPECT_EQ(w.app.store.S.at("name"), "Brin");
  EXPECT_EQ(p.storage[KEY], draft);
  // Undo steps back past the load to the unsaved edit; the status stays unsaved because storage
  // still refuses writes.
  Fx undone{w.app.handle(click("undo"))};
  EXPECT_EQ(undone.text("notice"), "Last recorded action undone.");
  EXPECT_EQ(undone.text("status"), "Unsaved · please save JSON");
  EXPECT_EQ(w.app.store.S.at("name"), "Ada the Bold");
}

TEST(StorageFaults, WithoutStorageTheToolStillWorksAndSaysSo) {
  NoStorage p;
  Window w(p);
  Fx start{w.app.start()};
  // With nothing to read, start opens the create dialog, not the restore error.
  EXPECT_EQ(start.text("dialog", "title"), "Create a character");
  Event create = click("profile-create");
  // The create action is sent as if from inside the dialog, together with its form fields.
  create.inDialog = true;
  create.form = {{"classKey", "wizard"}, {"level", "3"}, {"name", "Ada"}, {"player", ""}, {"species", ""}};
  Fx created{w.app.handle(create)};
  EXPECT_EQ(w.app.store.S.at("name"), "Ada");
  EXPECT_EQ(created.text("status"), "Unsaved · please save JSON");
  Fx changed{w.app.handle(typedChange("notes", "kept in memory"))};
  EXPECT_EQ(changed.text("status"), "Unsaved · please save JSON");
  EXPECT_FALSE(changed.has("notice"));
  EXPECT_EQ(w.app.store.S.at("notes"), "kept in memory");
  // Save still writes the in-memory notes into the file text.
  EXPECT_NE(Fx{w.app.handle(click("save"))}.text("saveFile").find("kept in memory"), std::string::npos);
}

TEST(StorageFaults, GarbageInStorageAtStartIsLeftAsItIs) {
  FakePlatform q;
  Value wrongType = savedRecord(q);
  // A well-formed record whose only defect is a numeric name.
  wrongType.as_object()["name"] = 5;
  // Every draft here, whatever its kind, must be refused in the same way.
  const std::string garbage[] = {
      "",
      "   ",
      "null",
      "[]",
      "\"Ada\"",
      "-0",
      "1e309",
      "{",
      "{\"app\":\"quellmar-binder-folio\"",
      std::string("\xff\xfe{\x00}", 5),
      "{\"app\":\"another-tool\",\"version\":10}",
      "{\"app\":\"quellmar-binder-folio\",\"version\":99}",
      stringify(wrongType),
      std::string(100000, '['),
      std::string(100000, '{'),
      "{\"name\":\"\xc3\x28\"}",
      "{\"name\":\"\\ud800\"}",
  };
  // A fresh platform for each draft, so nothing stored by one case reaches the next.
  for (const auto& draft : garbage) {
    FakePlatform p;
    p.storage[KEY] = draft;
    Window w(p);
    Fx fx{w.app.start()};
    std::string shown = draft.substr(0, 40);
    EXPECT_EQ(fx.text("dialog", "title"), "Could not restore your character") << shown;
    EXPECT_EQ(fx.text("console"), "could not restore the stored character") << shown;
    // The page still renders, the draft is left untouched and the live record is blank.
    EXPECT_TRUE(fx.has("render")) << shown;
    EXPECT_EQ(p.storage[KEY], draft) << shown;
    EXPECT_EQ(w.app.store.S.at("name"), "") << shown;
    // Loading a saved file from that dialog works and only then is the draft replaced.
    Fx loaded = w.load(validFile(p, "Ada"));
    EXPECT_EQ(loaded.text("notice"), "Character loaded.") << shown;
    // Only a successful load overwrites the stored draft.
    EXPECT_EQ(parseJson(p.storage[KEY]).at("name"), "Ada") << shown;
  }
}

TEST(HostileFiles, RefusedOrReadWithAClearMessage) {
  FakePlatform p;
  std::string valid = validFile(p);
  std::string withName = valid;
  // Replaces the 13-character "name": "Ada" member in place, so the rest stays a valid record; the
  // xp edits below replace the 7-character "xp": 0 the same way.
  withName.replace(withName.find("\"name\": \"Ada\""), 13, "\"name\": \"A\xff\xfe" "da\"");
  std::string overlong = valid;
  overlong.replace(overlong.find("\"name\": \"Ada\""), 13, "\"name\": \"\xc0\xaf\"");
  std::string surrogate = valid;
  surrogate.replace(surrogate.find("\"name\": \"Ada\""), 13, "\"name\": \"\xed\xa0\x80\"");
  std::string xp = valid;
  xp.replace(xp.find("\"xp\": 0"), 7, "\"xp\": 1e309");
  std::string negXp = valid;
  negXp.replace(negXp.find("\"xp\": 0"), 7, "\"xp\": -1e309");
  struct Case {
    std::string name, body, notice;
  } cases[] = {
      {"brackets", std::string(100000, '['), "Could not load: Character data is nested too deeply."},
      {"members", [] {
         std::string s;
         // 100000 opened one-member objects, never closed.
         for (int i = 0; i < 100000; ++i) s += "{\"a\":";
         return s;
       }(), "Could not load: Character data is nested too deeply."},
      {"mixed", [] {
         std::string s;
         // 50000 array-and-object pairs, 100000 levels in all.
         for (int i = 0; i < 50000; ++i) s += "[{\"a\":";
         return s;
       }(), "Could not load: Character data is nested too deeply."},
      {"invalid UTF-8", std::string("\xff\xfe\xfd", 3), "Could not load: The file is not UTF-8 text, so it is not valid JSON."},
      {"invalid UTF-8 in a name", withName, "Could not load: The file is not UTF-8 text, so it is not valid JSON."},
      {"overlong UTF-8", overlong, "Could not load: The file is not UTF-8 text, so it is not valid JSON."},
      {"UTF-8 surrogate", surrogate, "Could not load: The file is not UTF-8 text, so it is not valid JSON."},
      {"1e309", xp, "Could not load: Invalid numeric value."},
      {"-1e309", negXp, "Could not load: Invalid numeric value."},
      {"empty", "", "Could not load: The file is empty, so it is not valid JSON."},
  };
  // Each case starts on a fresh platform. A refused load must show its notice, skip the render and
  // leave the record as it was, and storage must stay empty, so neither start nor the failed load
  // wrote a draft.
  for (const auto& c : cases) {
    FakePlatform q;
    Window w(q);
    w.app.start();
    Value before = w.app.store.S;
    Fx fx = w.load(c.body);
    EXPECT_EQ(fx.text("notice"), c.notice) << c.name;
    EXPECT_FALSE(fx.has("render")) << c.name;
    EXPECT_EQ(stringify(w.app.store.S), stringify(before)) << c.name;
    EXPECT_TRUE(q.storage.empty()) << c.name;
  }
}

TEST(HostileFiles, NegativeZeroAndTinyNumbersAreReadAndSavedAsScriptWould) {
  FakePlatform p;
  std::string valid = validFile(p);
  // The file's xp becomes -0, which must still load.
  valid.replace(valid.find("\"xp\": 0"), 7, "\"xp\": -0");
  Window w(p);
  w.app.start();
  Fx fx = w.load(valid);
  ASSERT_EQ(fx.text("notice"), "Character loaded.");
  std::string saved = Fx{w.app.handle(click("save"))}.text("saveFile");
  // Saving writes it back as plain 0, with no minus sign anywhere in the file.
  EXPECT_NE(saved.find("\"xp\": 0,"), std::string::npos);
  EXPECT_EQ(saved.find("-0"), std::string::npos);
}

TEST(HostileFiles, FilesAroundTheSizeLimit) {
  FakePlatform p;
  std::string valid = validFile(p);
  // Trailing spaces are still JSON: the file is exactly at, then one byte over, the limit.
  std::string exact = valid + std::string(static_cast<size_t>(kMaxFileBytes) - valid.size(), ' ');
  std::string over = exact + " ";
  std::string twenty = valid + std::string(20u * 1024 * 1024, ' ');
  {
    Window w(p);
    w.app.start();
    EXPECT_EQ(w.load(exact).text("notice"), "Character loaded.");
  }
  // Both oversized bodies are refused at fileChosen from their size, so the app never asks to read
  // them.
  for (const auto* body : {&over, &twenty}) {
    Window w(p);
    w.app.start();
    Fx fx = w.load(*body);
    EXPECT_EQ(fx.text("notice"), "Could not load: This file is larger than 8 MB.");
    EXPECT_FALSE(fx.has("readFile"));
    // A text that arrives without its size being checked first is refused all the same.
    Fx direct{w.app.handle(async("fileText", Object{{"source", "input"}, {"name", "c.json"}, {"text", *body}}))};
    EXPECT_EQ(direct.text("notice"), "Could not load: This file is larger than 8 MB.");
  }
}

TEST(HostileFiles, TheCommandLineCheckGivesTheSameMessages) {
  FakePlatform p;
  // The directory is named by process id so that concurrent runs do not share files.
  auto dir = std::filesystem::temp_directory_path() / ("hollmere-cli-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string valid = validFile(p);
  std::string xp = valid;
  xp.replace(xp.find("\"xp\": 0"), 7, "\"xp\": 1e309");
  struct Case {
    std::string name, body, out;
  } cases[] = {
      {"deep.json", std::string(100000, '['), "Could not load: Character data is nested too deeply.\n"},
      {"big.json", valid + std::string(20u * 1024 * 1024, ' '), "Could not load: This file is larger than 8 MB.\n"},
      {"utf8.json", std::string("{\"name\":\"\xff\"}"), "Could not load: The file is not UTF-8 text, so it is not valid JSON.\n"},
      {"xp.json", xp, "Could not load: Invalid numeric value.\n"},
      {"ok.json", valid, "ok\n"},
  };
  for (const auto& c : cases) {
    auto file = dir / c.name;
    // Binary mode writes the bytes unchanged, including the invalid UTF-8.
    std::ofstream(file, std::ios::binary) << c.body;
    // Runs the built sheet validate on the file with stderr folded into stdout, so the expected
    // text matches whichever stream the tool prints to; the path is single-quoted for the shell.
    FILE* pipe = popen((std::string(SHEET_ROOT "/dist/bin/sheet validate '") + file.string() + "' 2>&1").c_str(), "r");
    ASSERT_TRUE(pipe);
    std::string out;
    char buf[4096];
    while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
    int status = pclose(pipe);
    EXPECT_EQ(out, c.out) << c.name;
    // The exit status is zero exactly when the output is ok.
    EXPECT_EQ(status == 0, c.out == "ok\n") << c.name;
  }
  std::filesystem::remove_all(dir);
}

namespace {

// Every text member of a record, as field paths.
void textPaths(const Value& v, const std::string& path, std::vector<std::string>& out) {
  // Builds paths in the form Store::set takes: object keys joined by dots, list entries by index,
  // and no leading dot at the top, so a name in the first inventory entry gives inventory.0.name.
  if (v.is_string()) out.push_back(path);
  else if (v.is_object())
    for (const auto& kv : v.get_object()) textPaths(kv.value(), path.empty() ? std::string(kv.key()) : path + "." + std::string(kv.key()), out);
  else if (v.is_array())
    for (size_t i = 0; i < v.get_array().size(); ++i) textPaths(v.get_array()[i], path + "." + std::to_string(i), out);
}

}  // namespace

// The browser test shows the same in Chromium; this one names the page and dialog at once.
TEST(HostileText, NoRecordTextBecomesMarkupOnAnyPageOrDialog) {
  // This tag must never appear unescaped in any rendered markup.
  const std::string raw = "<b id=\"hx\">";
  FakePlatform p;
  Value record = savedRecord(p, "Base");
  // One template entry is added to each list so that its text members exist as paths; their names
  // are set to x.
  for (auto list : {"inventory", "attacks", "effects", "spells", "journal", "factions", "licences", "quests", "resources"}) {
    Value entry = entryTemplate(list, record, p);
    if (auto* name = entry.as_object().if_contains("name"); name && name->is_string()) *name = "x";
    record.as_object()[list].as_array().push_back(entry);
  }
  record.as_object()["log"].as_array().push_back(Object{{"time", "18:04"}, {"text", "x"}});
  record.as_object()["className"] = "x";
  // Each text member that the import still accepts with markup in it keeps it.
  std::vector<std::string> paths;
  textPaths(record, "", paths);
  int placed = 0;
  // Each path gets the tag plus its own path, so a leak names its field. The change is made in a
  // probe app and run through validateImport; an accepted result becomes the new record, so tags
  // build up path by path, and a refused one is dropped.
  for (const auto& path : paths) {
    if (path == "app" || path == "savedAt") continue;
    FakePlatform q;
    App probe(q);
    probe.store.S = record;
    probe.store.set(path, Value(raw + path));
    Value copy = probe.store.S;
    try {
      record = validateImport(copy, q);
      ++placed;
    } catch (const Refusal&) {
    }
  }
  // More than 60 text members must carry markup through the import.
  EXPECT_GT(placed, 60);
  // Stored as the draft, so that start loads the marked record.
  p.storage[KEY] = stringify(record);
  App app(p);
  PageDriver page(app);
  page.start();
  ASSERT_EQ(str(app.store.get("name")).substr(0, raw.size()), raw);
  std::vector<std::string> problems;
  // Scans main, nav and the dialog body; each hit records up to 200 characters, starting 80 before
  // it.
  auto look = [&](const std::string& where) {
    for (const auto* markup : {&page.main, &page.nav, &page.dialogBody})
      if (markup->find(raw) != std::string::npos) {
        size_t at = markup->find(raw);
        problems.push_back(where + ": " + markup->substr(at > 80 ? at - 80 : 0, 200));
      }
  };
  // Every page, every button on it, and every button of the dialogs those open.
  for (const auto& tab : app.pageList()) {
    // Opens the tab and cancels any dialog the tab opened.
    auto toPage = [&] {
      page.send(click("tab", {{"tab", tab}}));
      if (page.dialogOpen) page.send(async("dialogCancel", Value()));
    };
    toPage();
    look("page " + tab);
    for (const auto& c : page.controls()) {
      std::string action = c.get("data-action");
      // Tabs are skipped because the outer loop covers them; undo is skipped as well.
      if (!c.clickable() || action == "tab" || action == "undo") continue;
      // The marked record is reloaded as a file before every click, so one action's changes cannot
      // remove text that the next one should show.
      page.send(async("fileText", Object{{"source", "input"}, {"name", "c.json"}, {"text", stringify(record)}}));
      toPage();
      Event e = click(action, c.data);
      e.mc = c.mc;
      page.send(e);
      look("page " + tab + ", " + action + " " + PageDriver::describe(e));
      if (!page.dialogOpen) continue;
      // For each control in the opened dialog, the record is reloaded, the page and dialog are
      // reopened with the same event, and the inner control is clicked with inDialog set.
      for (const auto& d : harvest(page.dialogBody, true)) {
        if (!d.clickable() || d.get("data-action") == "tab") continue;
        page.send(async("fileText", Object{{"source", "input"}, {"name", "c.json"}, {"text", stringify(record)}}));
        toPage();
        page.send(e);
        Event inner = click(d.get("data-action"), d.data);
        inner.inDialog = true;
        inner.mc = d.mc;
        page.send(inner);
        look("page " + tab + ", " + action + " then " + d.get("data-action"));
      }
    }
  }
  EXPECT_EQ(problems, std::vector<std::string>{});
}
