/*
 * Checks how records are named and written as JSON files, and the save, load, drop, download and
 * portrait flows that App runs through events. Each flow sends an Event to app.handle and reads
 * the returned ops through Fx. Host replies such as fileChosen, fileText and saveFinished are
 * faked with async events that carry a payload. Besides the ops, tests look at app.store.dirty,
 * app.handleHeld and the draft kept in FakePlatform storage under KEY. The FileFlow fixture starts
 * the app and names the record before each test.
 */
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/record/files.hpp"

using namespace hm;
using namespace hm::test;

// Each run of characters outside the kept set becomes one underscore, as " & " in the first name
// shows. An empty name falls back to a fixed default, and a long one is cut to 70 characters
// before ".json" is added.
TEST(Files, CleanNames) {
  EXPECT_EQ(cleanName("Élan & Co."), "_lan_Co_.json");
  EXPECT_EQ(cleanName(""), "Hollmere_Character.json");
  EXPECT_EQ(cleanName(std::string(100, 'a')), std::string(70, 'a') + ".json");
  EXPECT_EQ(cleanName("../../etc/passwd"), "_etc_passwd.json");
}

// A record without savedAt gets it appended as the last member. A loaded file that already has it
// keeps it in its place, ahead of members added later, and only its value is replaced.
TEST(Files, SavedAtIsTheLastMemberOrKeepsItsPlace) {
  FakePlatform p;
  Value r = savedRecord(p);
  std::string first = fileText(r, "2026-01-31T18:04:05.123Z");
  EXPECT_TRUE(first.ends_with("\"savedAt\": \"2026-01-31T18:04:05.123Z\"\n}"));
  Value loaded = parseJson(first);
  loaded.as_object()["after"] = 1;
  std::string second = fileText(loaded, "2026-02-01T00:00:00.000Z");
  EXPECT_LT(second.find("savedAt"), second.find("after"));
  EXPECT_NE(second.find("2026-02-01T00:00:00.000Z"), std::string::npos);
  // isoTime renders epoch milliseconds in UTC with three fractional digits and a trailing Z.
  EXPECT_EQ(isoTime(1767225845123), "2026-01-01T00:04:05.123Z");
}

class FileFlow : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};
  void SetUp() override {
    app.start();
    app.store.S.as_object()["name"] = "Ada";
  }
  // The size announced in fileChosen is the real length of text, so the size check passes and only
  // the content decides. Only the effects of the fileText event are returned.
  Fx loadText(const std::string& text, std::string source = "input", std::string name = "b.json") {
    app.handle(async("fileChosen", Object{{"source", source}, {"name", name}, {"size", static_cast<double>(text.size())}}));
    return Fx{app.handle(async("fileText", Object{{"source", source}, {"name", name}, {"text", text}}))};
  }
  // A second valid character, serialized as a file body, to load over the live one.
  std::string other(std::string name) { return stringify(savedRecord(p, std::move(name))); }
};

TEST_F(FileFlow, SaveThroughThePickerKeepsTheHandleAndCleansOnlyWhenNothingChanged) {
  Fx start{app.handle(click("save"))};
  const Object* op = start.find("saveFile");
  ASSERT_TRUE(op);
  EXPECT_EQ(text(op->if_contains("name")), "Ada.json");
  EXPECT_EQ(op->at("reuse"), false);
  EXPECT_TRUE(text(op->if_contains("text")).find("\"savedAt\"") != std::string::npos);
  std::string id(app.store.S.at("id").as_string());

  app.handle(typed("input", "name", "Ada B"));  // edited while the picker is open
  // The finish names the record by id. The record changed after the save began, so it stays dirty
  // even though the write succeeded, and newHandle makes the app keep the picker's handle.
  Fx done{app.handle(async("saveFinished", Object{{"outcome", "picker"}, {"newHandle", true}, {"recordId", id}}))};
  EXPECT_EQ(done.text("notice"), "Character saved.");
  EXPECT_EQ(done.text("status"), "Saved 18:04");
  EXPECT_TRUE(app.store.dirty);
  EXPECT_TRUE(app.handleHeld);

  // With a handle held, the next save asks to reuse it instead of opening the picker. A finish
  // with no edits in between clears dirty.
  Fx again{app.handle(click("save"))};
  EXPECT_EQ(again.find("saveFile")->at("reuse"), true);
  app.handle(async("saveFinished", Object{{"outcome", "picker"}, {"recordId", id}}));
  EXPECT_FALSE(app.store.dirty);
}

TEST_F(FileFlow, FailedWritesOfferADownloadAndCancelChangesNothing) {
  app.handleHeld = true;
  app.store.dirty = true;
  std::string id(app.store.S.at("id").as_string());
  app.handle(click("save"));
  // A cancel emits no ops and leaves both the held handle and dirty as they were.
  Fx cancelled{app.handle(async("saveFinished", Object{{"outcome", "cancelled"}, {"recordId", id}}))};
  EXPECT_TRUE(cancelled.ops.empty());
  EXPECT_TRUE(app.handleHeld);
  EXPECT_TRUE(app.store.dirty);
  app.handle(click("save"));
  // A failed write drops the handle and offers a download dialog instead.
  Fx failed{app.handle(async("saveFinished", Object{{"outcome", "failed"}, {"recordId", id}}))};
  EXPECT_EQ(failed.text("dialog", "title"), "Save as a download");
  EXPECT_FALSE(app.handleHeld);
  Fx dl{app.handle(click("download"))};
  EXPECT_EQ(dl.text("download", "name"), "Ada.json");
  // The download text carries no savedAt member, unlike a picker save, yet it still clears dirty.
  EXPECT_EQ(dl.text("download", "text").find("savedAt"), std::string::npos);
  EXPECT_EQ(dl.text("status"), "JSON exported · check downloads");
  EXPECT_FALSE(app.store.dirty);
}

TEST_F(FileFlow, TheHandleIsForgottenWhenAnotherCharacterBecomesLive) {
  // Loading through the picker holds that file's handle.
  Fx loaded = loadText(other("Brin"), "picker");
  EXPECT_TRUE(app.handleHeld);
  EXPECT_EQ(loaded.text("notice"), "Character loaded.");
  EXPECT_EQ(loaded.text("status"), "Loaded b.json");
  // Undo brings back the previous character. The handle belongs to the loaded file, so it is
  // forgotten and the next save goes back to the picker.
  Fx undone{app.handle(click("undo"))};
  EXPECT_EQ(app.store.S.at("name"), "Ada");
  EXPECT_FALSE(app.handleHeld);
  EXPECT_EQ(undone.text("handle", "do"), "forget");
  Fx save{app.handle(click("save"))};
  EXPECT_EQ(save.find("saveFile")->at("reuse"), false);
  EXPECT_NE(p.storage[KEY].find("\"Ada\""), std::string::npos);  // the draft follows the undo
}

TEST_F(FileFlow, LoadAsksFirstWhenThereAreUnsavedChanges) {
  app.store.dirty = true;
  // With unsaved changes, load first shows a confirm dialog, and only the continue button emits
  // openFile. If opening fails, the app falls back to the plain chooser.
  Fx ask{app.handle(click("load"))};
  EXPECT_EQ(ask.text("dialog", "title"), "Load another character?");
  EXPECT_FALSE(ask.has("openFile"));
  Fx go{app.handle(click("v5-load-continue"))};
  EXPECT_TRUE(go.has("openFile"));
  Fx failed{app.handle(async("openFailed", Object{}))};
  EXPECT_EQ(failed.text("notice"), "Use the file chooser to load your JSON.");
  EXPECT_EQ(failed.find("openFile")->at("plain"), true);
}

TEST_F(FileFlow, RefusedFilesChangeNothing) {
  std::string draftBefore = p.storage.count(KEY) ? p.storage[KEY] : "";
  std::string recordBefore = stringify(app.store.S);
  app.handleHeld = true;
  // Exactly 8 MB is accepted, and one byte more is refused before anything is read.
  const double eight = 8.0 * 1024 * 1024;
  Fx ok{app.handle(async("fileChosen", Object{{"source", "input"}, {"name", "a.json"}, {"size", eight}}))};
  EXPECT_TRUE(ok.has("readFile"));
  Fx big{app.handle(async("fileChosen", Object{{"source", "input"}, {"name", "a.json"}, {"size", eight + 1}}))};
  EXPECT_EQ(big.text("notice"), "Could not load: This file is larger than 8 MB.");
  EXPECT_FALSE(big.has("readFile"));
  Value binder = savedRecord(p);
  binder.as_object()["classKey"] = "binder";
  // Truncated JSON may give any load error. Very deep nesting, a removed class and an object key
  // named __proto__ each give their own message.
  struct Case { std::string text, message; } cases[] = {
      {"{\"a\":", ""},
      {std::string(100000, '['), "Could not load: Character data is nested too deeply."},
      {stringify(binder), "Could not load: This is a Binder character. The Binder class was removed when the campaign moved to Hollmere, so this version of the tool cannot open it. The file itself is unchanged."},
      {"{\"app\":\"quellmar-binder-folio\",\"version\":10,\"level\":3,\"abilities\":{\"str\":10,\"dex\":10,\"con\":10,\"int\":10,\"wis\":10,\"cha\":10},\"x\":{\"__proto__\":{}}}",
       "Could not load: Invalid character property."},
  };
  // After every refusal, the live record, the stored draft and the held handle must be untouched.
  for (auto& c : cases) {
    Fx fx = loadText(c.text);
    if (c.message.empty()) EXPECT_TRUE(fx.text("notice").starts_with("Could not load: ")) << fx.text("notice");
    else EXPECT_EQ(fx.text("notice"), c.message);
    EXPECT_EQ(stringify(app.store.S), recordBefore);
    EXPECT_EQ(p.storage.count(KEY) ? p.storage[KEY] : "", draftBefore);
    EXPECT_TRUE(app.handleHeld);
  }
}

TEST_F(FileFlow, DroppedFiles) {
  // Only the name's extension is checked, regardless of case. A dirty record asks before a drop
  // loads, and a clean one reads the file at once with source "drop".
  Fx wrong{app.handle(async("drop", Object{{"name", "notes.txt"}, {"size", 10}}))};
  EXPECT_EQ(wrong.text("notice"), "Drop a character .json file to load it.");
  app.store.dirty = true;
  Fx ask{app.handle(async("drop", Object{{"name", "Brin.JSON"}, {"size", 10}}))};
  EXPECT_EQ(ask.text("confirm"), "Load Brin.JSON? The current character has changes that are not saved to a file.");
  app.store.dirty = false;
  Fx go{app.handle(async("drop", Object{{"name", "Brin.json"}, {"size", 10}}))};
  EXPECT_EQ(go.text("readFile", "source"), "drop");
}

TEST_F(FileFlow, PortraitChecksTypeSizeAndShape) {
  // The 3 MB limit is inclusive, and a GIF is refused with the same notice as an oversized PNG.
  const double three = 3.0 * 1024 * 1024;
  EXPECT_TRUE(Fx{app.handle(async("portraitChosen", Object{{"type", "image/png"}, {"size", three}}))}.has("readFile"));
  for (auto [type, size] : std::vector<std::pair<std::string, double>>{{"image/gif", 10}, {"image/png", three + 1}})
    EXPECT_EQ(Fx{app.handle(async("portraitChosen", Object{{"type", type}, {"size", size}}))}.text("notice"),
              "Use a PNG, JPG or WebP smaller than 3 MB.");
  // An SVG data URL is dropped without setting the portrait. An allowed image type is stored
  // exactly as given and logged.
  app.handle(async("portraitData", Object{{"dataUrl", "data:image/svg+xml;base64,PHN2Zz4="}}));
  EXPECT_EQ(app.store.S.at("portrait"), "");
  app.handle(async("portraitData", Object{{"dataUrl", "data:image/png;base64,iVBORw0KGgo="}}));
  EXPECT_EQ(app.store.S.at("portrait"), "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(app.store.S.at("log").at(0).at("text"), "Portrait updated.");
  app.handle(click("remove-portrait"));
  EXPECT_EQ(app.store.S.at("portrait"), "");
}

TEST_F(FileFlow, OriginalDownloadUsesACleanName) {
  // With no migration original in the record, nothing is downloaded.
  EXPECT_FALSE(Fx{app.handle(click("v8-original"))}.has("download"));
  app.store.S.as_object()["name"] = "../Ada <b>";
  app.store.S.as_object()["migration"].as_object()["original"] = Object{{"version", 7}};
  Fx fx{app.handle(click("v8-original"))};
  // The name goes through the same cleaning as file names, with "_original" before the extension.
  // The body is the original, pretty-printed with two-space indentation.
  EXPECT_EQ(fx.text("download", "name"), "_Ada_b__original.json");
  EXPECT_EQ(fx.text("download", "text"), "{\n  \"version\": 7\n}");
}
