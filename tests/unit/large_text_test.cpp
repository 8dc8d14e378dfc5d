// Large texts of the record (a portrait, long notes): the draft always restores the current record,
// undo snapshots share them, and the page gets the portrait once.
#include <gtest/gtest.h>

#include "fake_platform.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

// A file's last step as the page runs it: the core's `next` answer is sent as the next event.
// The answers are gathered, the last `next` (the draft written after the page) included.
Fx finishParts(App& app, const std::string& name = "c.json") {
  Fx done{app.handle(async("fileText", Object{{"source", "input"}, {"name", name}, {"parts", true}}))};
  Array all = done.ops;
  for (Fx last = done; const Object* next = last.find("next");) {
    Fx more{app.handle(Event::fromJson(next->at("event")))};
    for (auto& op : more.ops) all.push_back(op);
    last = std::move(more);
  }
  return Fx{all};
}

std::string dataUrl(size_t bytes, char fill = 'A') {
  std::string prefix = "data:image/png;base64,";
  return prefix + std::string(bytes - prefix.size(), fill);
}

// What a page started on this device's storage would show: the record it restores, or nothing.
std::optional<std::string> restoredFrom(const std::map<std::string, std::string>& storage) {
  FakePlatform q;
  q.storage = storage;
  App fresh(q);
  fresh.start();
  if (fresh.dialogOpen) return std::nullopt;
  return stringify(fresh.store.S);
}

class LargeTexts : public ::testing::Test {
 protected:
  FakePlatform p;
  App app{p};
  void SetUp() override {
    Value r = savedRecord(p, "Ada");
    r.as_object()["portrait"] = dataUrl(3 << 20);
    p.storage[KEY] = stringify(r);
    app.start();
  }
  Fx type(const std::string& field, const std::string& value) { return Fx{app.handle(typed("input", field, value))}; }
  Fx portrait(const std::string& url) { return Fx{app.handle(async("portraitData", Object{{"dataUrl", url}}))}; }
  static Event boon() {
    Event e = click("gh-boon", {{"delta", "1"}});
    e.value = "1";
    return e;
  }
  void expectRestoresLive() {
    auto restored = restoredFrom(p.storage);
    ASSERT_TRUE(restored);
    EXPECT_EQ(*restored, stringify(app.store.S));
  }
};

}  // namespace

TEST(LargeText, HolesPutBackGiveTheWholeText) {
  std::string big(kLargeText, 'x');
  big[5] = '"';
  big[kLargeText - 1] = '\n';
  Value cases[] = {
      parseJson(R"({"a":1,"b":"short","c":[true,null,2.5]})"),
      Value(Object{{"portrait", big}, {"name", "Ada"}}),
      Value(Object{{"journal", Array{Object{{"text", big}}, Object{{"text", "x"}}, Object{{"text", big + "é"}}}}}),
      Value(Array{big, big, Object{{"k", Array{big}}}}),
      Value(big),
  };
  for (const auto& v : cases) {
    std::vector<TextHole> holes;
    std::string small = stringifyWithHoles(v, kLargeText, holes);
    std::string whole;
    size_t prev = 0;
    for (const auto& h : holes) {
      EXPECT_GE(h.text->size(), kLargeText);
      whole += small.substr(prev, h.at - prev) + quote(*h.text);
      prev = h.at;
    }
    whole += small.substr(prev);
    EXPECT_EQ(whole, stringify(v));
    EXPECT_LT(small.size(), 200u);
  }
}

TEST(LargeText, ShelfKnowsATextByItsPlaceAndSharesEqualCopies) {
  TextShelf shelf;
  std::string a(kLargeText * 2, 'a'), b = a, c = a;
  c[kLargeText] = 'c';  // same length, one character apart
  auto ka = shelf.keep(a);
  EXPECT_EQ(shelf.known(a), ka);
  EXPECT_EQ(shelf.known(b), nullptr);  // another place: not known without a look at its characters
  EXPECT_EQ(shelf.keep(b), ka);        // equal characters: the same kept copy
  auto kc = shelf.keep(c);
  EXPECT_NE(kc, ka);
  EXPECT_EQ(kc->text, c);
  EXPECT_NE(kc->id, ka->id);
}

TEST_F(LargeTexts, EveryChangeLeavesTheDeviceRestoringTheCurrentRecord) {
  // After each step the page could end: a page started then must show exactly the live record.
  struct Step {
    const char* what;
    std::function<void()> run;
  } steps[] = {
      {"type a name", [&] { type("name", "Ada Lovel"); }},
      {"type more", [&] { type("name", "Ada Lovelace"); }},
      {"type a long backstory", [&] { type("backstory", std::string(kLargeText + 10, 'b')); }},
      {"type in another field", [&] { type("player", "Bo"); }},
      {"an undoable change", [&] { app.handle(boon()); }},
      {"a new portrait", [&] { portrait(dataUrl(2 << 20, 'B')); }},
      {"type after it", [&] { type("name", "Ada L."); }},
      {"a quiet moment", [&] { app.handle(async("idle", Object{})); }},
      {"type again", [&] { type("name", "Ada"); }},
      {"undo", [&] { app.handle(click("undo")); }},
      {"undo the portrait", [&] { app.handle(click("undo")); }},
      {"remove the portrait", [&] { app.handle(click("remove-portrait")); }},
      {"type without large texts but the backstory", [&] { type("name", "Ada B"); }},
      {"undo the removal", [&] { app.handle(click("undo")); }},
  };
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.run();
    expectRestoresLive();
  }
}

TEST_F(LargeTexts, TypingWritesTheChangeBesideTheDraftAndQuietMomentsWriteItWhole) {
  std::string draft = p.storage[KEY];
  type("name", "Ada");  // the first write after a restore is whole
  std::string whole = p.storage[KEY];
  EXPECT_EQ(whole, stringify(app.store.S));
  EXPECT_FALSE(p.storage.count(RECENT_KEY));

  Fx typed = type("name", "Ada Lovelace");
  EXPECT_EQ(typed.text("status"), "Draft stored · save JSON to keep");
  EXPECT_EQ(p.storage[KEY], whole);  // the large text is not written again
  ASSERT_TRUE(p.storage.count(RECENT_KEY));
  EXPECT_LT(p.storage[RECENT_KEY].size(), 10000u);

  app.handle(async("idle", Object{}));
  EXPECT_EQ(p.storage[KEY], stringify(app.store.S));  // the draft itself is whole and current again
  EXPECT_FALSE(p.storage.count(RECENT_KEY));
  std::string settled = p.storage[KEY];
  app.handle(async("idle", Object{}));  // nothing beside it: nothing written
  EXPECT_EQ(p.storage[KEY], settled);
}

TEST_F(LargeTexts, ATextBesideADraftItDoesNotBelongToIsIgnored) {
  type("name", "Ada");
  type("name", "Ada Lovelace");
  ASSERT_TRUE(p.storage.count(RECENT_KEY));
  // Another window wrote its own record meanwhile; this window has not heard of it yet.
  std::string theirs = stringify(savedRecord(p, "Cass"));
  p.storage[KEY] = theirs;
  type("name", "Ada Lovelace II");  // still believes in its old draft
  auto restored = restoredFrom(p.storage);
  ASSERT_TRUE(restored);
  EXPECT_NE(restored->find("\"Cass\""), std::string::npos);  // the last whole draft, never a mix

  // Told of the other write, the next change is written whole: the last window to mark wins.
  app.handle(async("draftElsewhere", Object{}));
  type("name", "Ada III");
  EXPECT_EQ(p.storage[KEY], stringify(app.store.S));
  EXPECT_FALSE(p.storage.count(RECENT_KEY));
}

TEST_F(LargeTexts, DamagedOrMismatchedTextBesideTheDraftFallsBackToTheDraft) {
  std::string draft = p.storage[KEY];
  for (std::string bad : std::vector<std::string>{"", "no header", "{\"base\":1}\n{}", "{\"base\":{\"length\":1,\"hash\":\"2\"},\"texts\":[]}\n{}",
                          "{\"base\":{\"length\":" + std::to_string(draft.size()) + ",\"hash\":\"" +
                              std::to_string(textHash(draft)) + "\"},\"texts\":[[5,0,99999999999]]}\n{}"}) {
    SCOPED_TRACE(bad);
    auto storage = p.storage;
    storage[RECENT_KEY] = bad;
    auto restored = restoredFrom(storage);
    ASSERT_TRUE(restored);
    Value expected = parseJson(draft);
    EXPECT_EQ(*restored, stringify(validateImport(expected, p)));
  }
}

TEST_F(LargeTexts, ARefusedWriteBesideTheDraftFallsBackToAWholeWrite) {
  type("name", "Ada");
  p.refuseWrites = true;
  EXPECT_EQ(type("name", "Ada L").text("status"), "Unsaved · please save JSON");
  p.refuseWrites = false;
  EXPECT_EQ(type("name", "Ada Lo").text("status"), "Draft stored · save JSON to keep");
  expectRestoresLive();
}

TEST_F(LargeTexts, ThirtySnapshotsShareOnePortrait) {
  for (int i = 0; i < 40; ++i) app.store.remember();
  ASSERT_EQ(app.store.undo.size(), kUndoLimit);
  const SharedText* shared = app.store.undo.front().texts.at(0).second.get();
  size_t snapshotBytes = 0;
  for (const auto& s : app.store.undo) {
    ASSERT_EQ(s.texts.size(), 1u);
    EXPECT_EQ(s.texts[0].first, RecordPath{"portrait"});
    EXPECT_EQ(s.texts[0].second.get(), shared);
    EXPECT_EQ(s.record.at("portrait"), "");
    snapshotBytes += stringify(s.record).size();
  }
  // Thirty records without the portrait weigh far less than the portrait itself.
  EXPECT_LT(snapshotBytes, shared->text.size() / 10);
  EXPECT_EQ(shared->text, app.store.S.at("portrait").as_string());
}

TEST_F(LargeTexts, AClassViewSnapshotSharesThePortraitToo) {
  // The record outside a class view comes as a copy; its portrait is kept once all the same.
  app.classView.outsideRecord = [](App& a) { return a.store.S; };
  app.store.remember();
  app.runScoped("row-1", [&] {
    app.store.remember();
    app.store.commit();
  });
  ASSERT_EQ(app.store.undo.size(), 2u);
  EXPECT_EQ(app.store.undo[1].texts.at(0).second, app.store.undo[0].texts.at(0).second);
  EXPECT_EQ(app.store.undo[1].record.at("portrait"), "");
  app.handle(click("undo"));
  expectRestoresLive();
  EXPECT_EQ(app.store.S.at("portrait").as_string(), app.store.undo[0].texts[0].second->text);
}

TEST_F(LargeTexts, UndoBringsBackTheEarlierPortraitAndKeepsAnUnchangedOneInPlace) {
  std::string first(app.store.S.at("portrait").as_string());
  const char* where = app.store.S.at("portrait").as_string().data();
  app.handle(boon());
  EXPECT_EQ(num(app.store.get("boonPoints")), 1);
  app.handle(click("undo"));
  EXPECT_EQ(app.store.get("boonPoints"), nullptr);
  EXPECT_EQ(app.store.S.at("portrait").as_string().data(), where);  // moved back, not copied

  portrait(dataUrl(1 << 20, 'C'));
  app.handle(click("remove-portrait"));
  EXPECT_EQ(app.store.S.at("portrait"), "");
  app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("portrait").as_string(), dataUrl(1 << 20, 'C'));
  app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("portrait").as_string(), first);
}

TEST_F(LargeTexts, ThePageGetsThePortraitOncePerPortraitAndMarkupNamesItByNumber) {
  auto showCharacter = [&] { return Fx{app.handle(click("tab", {{"tab", "character"}}))}; };
  // A new portrait chosen on a page that does not show it is handed over when a page first does.
  app.handle(click("tab", {{"tab", "journal"}}));
  portrait(dataUrl(1 << 20, 'E'));
  Fx first = showCharacter();
  const Object* op = first.find("portrait");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->at("url"), app.store.S.at("portrait"));
  std::string id = text(op->if_contains("id"));
  std::string markup = first.text("render", "main");
  EXPECT_EQ(markup.find("base64"), std::string::npos);
  EXPECT_NE(markup.find("data-portrait=\"" + id + "\""), std::string::npos);

  EXPECT_FALSE(showCharacter().has("portrait"));
  EXPECT_FALSE(Fx{app.handle(typed("change", "xp", "10", "number"))}.has("portrait"));

  portrait(dataUrl(1 << 20, 'D'));
  Fx after = showCharacter();
  EXPECT_FALSE(after.has("portrait"));  // the commit's render already handed it over
  EXPECT_EQ(after.text("render", "main").find("data-portrait=\"" + id + "\""), std::string::npos);

  app.handle(click("remove-portrait"));
  EXPECT_EQ(showCharacter().text("render", "main").find("data-portrait"), std::string::npos);
  // Undo brings back the portrait the page still holds: its number, without handing it over again.
  Fx back{app.handle(click("undo"))};
  EXPECT_FALSE(back.has("portrait"));
  EXPECT_NE(back.text("render", "main").find("data-portrait"), std::string::npos);
}

TEST(JsonParts, PartsParseAsTheWholeTextAndRefuseAlike) {
  struct Case {
    std::string text;
    std::string refusal;
  } cases[] = {
      {R"({"a":[1,2,{"b":"x\u00e9"}],"c":"long text"})", ""},
      {std::string(2000, '['), "Character data is nested too deeply."},
      {"   \n ", "The file is empty, so it is not valid JSON."},
      {R"({"a":)", "The file is not valid JSON"},
      {R"({"a":1}})", "The file is not valid JSON"},
  };
  for (const auto& c : cases) {
    for (size_t part : {1u, 3u, 1000u}) {
      SCOPED_TRACE(c.text.substr(0, 20) + " in parts of " + std::to_string(part));
      std::string got;
      try {
        JsonReader reader;
        for (size_t at = 0; at < c.text.size(); at += part) reader.write(std::string_view(c.text).substr(at, part));
        got = stringify(reader.finish());
      } catch (const ParseError& e) {
        got = e.message;
      }
      if (c.refusal.empty()) EXPECT_EQ(got, stringify(parseJson(c.text)));
      else EXPECT_TRUE(got.starts_with(c.refusal)) << got;
    }
  }
}

TEST(JsonParts, AFileInPartsLoadsAsAWholeOneAndRefusesAlike) {
  FakePlatform p;
  App app(p);
  app.start();
  Value other = savedRecord(p, "Cass");
  other.as_object()["backstory"] = std::string(100000, 'z');
  std::string body = stringifyPretty(other);
  auto inParts = [&](const std::string& text) {
    for (size_t at = 0; at < text.size(); at += 4096)
      app.handle(async("filePart", Object{{"first", at == 0}, {"text", text.substr(at, 4096)}}));
    return finishParts(app);
  };
  Fx loaded = inParts(body);
  EXPECT_EQ(loaded.text("notice"), "Character loaded.");
  EXPECT_EQ(app.store.S.at("name"), "Cass");
  EXPECT_EQ(restoredFrom(p.storage), stringify(app.store.S));  // the draft follows in its own task
  EXPECT_EQ(app.store.S.at("backstory").as_string().size(), 100000u);

  EXPECT_EQ(inParts(body.substr(0, body.size() - 3)).text("notice").substr(0, 41), "Could not load: The file is not valid JSO");
  EXPECT_EQ(app.store.S.at("name"), "Cass");
  // A newer file's first part starts over; an error of the old one is forgotten.
  app.handle(async("filePart", Object{{"first", true}, {"text", "{{{"}}));
  EXPECT_EQ(inParts(stringify(savedRecord(p, "Dee"))).text("notice"), "Character loaded.");
  EXPECT_EQ(app.store.S.at("name"), "Dee");
  // A file checked but not yet live is dropped when a newer one starts.
  app.handle(async("filePart", Object{{"first", true}, {"text", stringify(savedRecord(p, "Eve"))}}));
  Fx checked{app.handle(async("fileText", Object{{"source", "input"}, {"name", "e.json"}, {"parts", true}}))};
  ASSERT_TRUE(checked.has("next"));
  EXPECT_EQ(app.store.S.at("name"), "Dee");
  app.handle(async("filePart", Object{{"first", true}, {"text", "{"}}));
  app.handle(Event::fromJson(checked.find("next")->at("event")));
  EXPECT_EQ(app.store.S.at("name"), "Dee");
  std::string huge = "[\"" + std::string(static_cast<size_t>(kMaxFileBytes), 'x') + "\"]";
  EXPECT_EQ(inParts(huge).text("notice"), "Could not load: This file is larger than 8 MB.");
}

TEST(JsonParts, BrokenUtf8IsReadAsTheBrowserDecodesIt) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xC3\xA9" "b \xF0\x9F\x90\x89", "a\xC3\xA9" "b \xF0\x9F\x90\x89"},
      {"\xFF", R},
      {"\xC3", R},
      {"\xE0\x80", R + R},
      {"\xED\xA0\x80", R + R + R},  // an encoded surrogate
      {"\xF0\x9F\x90", R},           // cut short at the end
      {"\xF0\x9F\x90" "A", R + "A"},
      {"\x80\x80", R + R},
      {"\xF4\x90\x80\x80", R + R + R + R},  // beyond U+10FFFF
      {"\xC0\xAF", R + R},                  // overlong
      {"\xE2\x82\xAC" "x\xE2\x82", "\xE2\x82\xAC" "x" + R},
      {std::string(20, 'a') + "\xFE" + std::string(20, 'b'), std::string(20, 'a') + R + std::string(20, 'b')},
  };
  for (const auto& c : cases) {
    std::string scratch;
    EXPECT_EQ(std::string(wellFormedUtf8(c.in, scratch)), c.out) << c.in;
  }
  // Lengths as the page counts them: a unit per character, two for those beyond U+FFFF.
  EXPECT_EQ(utf16Length(""), 0u);
  EXPECT_EQ(utf16Length(std::string(19, 'a') + "\xC3\xA9" + "\xE2\x82\xAC" + "\xF0\x9F\x90\x89" + "z"), 19u + 1 + 1 + 2 + 1);
  // A file's byte-order mark is dropped and its broken bytes replaced, as the page read text before.
  FakePlatform p;
  App app(p);
  app.start();
  std::string body = "\xEF\xBB\xBF" + stringify(savedRecord(p, "Caf\xE9"));
  app.handle(async("filePart", Object{{"first", true}, {"text", body}}));
  Fx done = finishParts(app);
  EXPECT_EQ(done.text("notice"), "Character loaded.");
  EXPECT_EQ(app.store.S.at("name").as_string(), "Caf" + R);
}
