/*
 * Checks what defaults puts in a new record and leaves out, and how uid stays unique with or
 * without the platform's UUID service. It also covers boonHeld's whole-number reading and Store's
 * dotted paths. Store keeps bounded undo and log lists, keeps a change in memory and marks it
 * dirty when storage refuses the write, and runScoped folds nested snapshots and marks into one of
 * each at the scope's end.
 */
#include <gtest/gtest.h>

#include "fake_platform.hpp"

using namespace hm;
using namespace hm::test;

TEST(Record, DefaultsHoldEveryFieldButTheAbsentOnes) {
  FakePlatform p;
  Value r = defaults(p);
  auto& o = r.as_object();
  EXPECT_EQ(o["classKey"], "custom");
  EXPECT_EQ(o["level"], 3);
  EXPECT_EQ(o["hp"], 18);
  for (auto a : ABILITIES) EXPECT_EQ(o["abilities"].as_object()[a], 10);
  for (auto absent : {"savedAt", "campaign", "guilds", "jobs", "seasonLog", "petitionHolder", "travel", "advancementLog",
                      "subclassLibrary", "artificerPlans", "boonPoints", "loadoutArt", "avatarRouting", "lexiconCantrips"})
    EXPECT_FALSE(o.contains(absent)) << absent;
  EXPECT_FALSE(o["rules"].as_object().contains("backgroundIncreases"));
  EXPECT_FALSE(o["rules"].as_object().contains("age"));
  EXPECT_FALSE(o["dashboard"].as_object().contains("expanded"));
  EXPECT_EQ(stringify(o["migration"]), R"({"from":10,"notes":[]})");
  EXPECT_EQ(o["app"], APP);
  EXPECT_EQ(o["version"], 10);
}

TEST(Record, IdentifiersAreFreshWithOrWithoutTheUuidService) {
  FakePlatform p;
  EXPECT_NE(defaults(p).at("id"), defaults(p).at("id"));
  // Without the service, uid falls back to a local- prefix and a per-call counter suffix, so two
  // calls end in -1 and -2.
  p.uuids = false;
  std::string a = uid(p), b = uid(p);
  EXPECT_TRUE(a.starts_with("local-"));
  EXPECT_TRUE(a.ends_with("-1"));
  EXPECT_TRUE(b.ends_with("-2"));
  EXPECT_NE(a, b);
}

TEST(Record, BoonPointsHeldIsAWholeCountNeverNegative) {
  FakePlatform p;
  Value r = defaults(p);
  EXPECT_EQ(boonHeld(r), 0);
  // Worked cases: 3.9 floors to 3, -2 becomes 0, the text '5' counts as 0, and 7 stays 7.
  for (auto [v, held] : std::vector<std::pair<Value, double>>{{Value(3.9), 3}, {Value(-2), 0}, {Value("5"), 0}, {Value(7), 7}}) {
    r.as_object()["boonPoints"] = v;
    EXPECT_EQ(boonHeld(r), held);
  }
}

TEST(Store, PathsReadAndWriteMembersAndListEntries) {
  FakePlatform p;
  Store s(p);
  s.S = defaults(p);
  s.S.as_object()["inventory"].as_array().push_back(Object{{"carried", true}});
  // A numeric segment indexes a list; an index past the end, or a missing member, gives nullptr.
  EXPECT_EQ(*s.get("inventory.0.carried"), true);
  EXPECT_EQ(s.get("inventory.1.carried"), nullptr);
  EXPECT_EQ(s.get("nothing.here"), nullptr);
  s.set("inventory.0.carried", false);
  EXPECT_EQ(*s.get("inventory.0.carried"), false);
  s.set("rules.age", "31");  // the last member comes into being
  EXPECT_EQ(*s.get("rules.age"), "31");
  // Only the last segment may be created; a missing parent is refused.
  EXPECT_THROW(s.set("missing.member", 1), Refusal);
}

TEST(Store, UndoKeepsThirtyStatesAndLogKeepsAHundred) {
  FakePlatform p;
  App app(p);
  // This takes 31 snapshots, holding xp at its default, then 1 through 30. Keeping 30 drops the
  // first, so 30 undos land on xp 1 and a 31st finds nothing.
  for (int i = 0; i < 31; ++i) {
    app.store.remember();
    app.store.S.as_object()["xp"] = i + 1;
    app.store.commit("step");
  }
  EXPECT_EQ(app.store.undo.size(), 30u);
  for (int i = 0; i < 30; ++i) app.handle(click("undo"));
  EXPECT_EQ(app.store.S.at("xp"), 1);
  Fx last{app.handle(click("undo"))};
  EXPECT_EQ(last.text("notice"), "No recorded action to undo.");

  // The log keeps 100 entries with the newest first, so entry 0 is dropped and entry 100 leads.
  for (int i = 0; i < 101; ++i) app.store.log("entry " + std::to_string(i));
  auto& log = app.store.S.at("log").as_array();
  EXPECT_EQ(log.size(), 100u);
  EXPECT_EQ(log[0].at("text"), "entry 100");
  EXPECT_EQ(log[0].at("time"), "18:04");
}

TEST(Store, RefusedDraftWritesReportUnsavedAndKeepTheChange) {
  FakePlatform p;
  App app(p);
  p.refuseWrites = true;
  Fx fx{app.handle(typed("input", "name", "Brin"))};
  EXPECT_EQ(fx.text("status"), "Unsaved · please save JSON");
  EXPECT_EQ(fx.text("title"), "Brin · Hollmere Character Tool");
  EXPECT_EQ(app.store.S.at("name"), "Brin");
  EXPECT_TRUE(app.store.dirty);
  p.refuseWrites = false;
  Fx ok{app.handle(typed("input", "name", ""))};
  EXPECT_EQ(ok.text("status"), "Draft stored · save JSON to keep");
  EXPECT_EQ(ok.text("title"), "New character · Hollmere Character Tool");
  EXPECT_TRUE(p.storage.count(KEY));
}

TEST(Store, ScopedChangesSnapshotOnceAndMarkOnceAtTheEnd) {
  FakePlatform p;
  App app(p);
  app.store.dirty = false;
  auto before = app.store.markSeq;
  app.runScoped("row-1", [&] {
    app.store.remember();
    app.store.S.as_object()["xp"] = 5;
    app.store.remember();
    app.store.commit("scoped");
    EXPECT_EQ(app.store.markSeq, before);  // no real mark inside the scope
  });
  // Both remember calls produce one snapshot, taken before xp was set, so it still holds 0.
  EXPECT_EQ(app.store.undo.size(), 1u);
  EXPECT_EQ(app.store.markSeq, before + 1);
  EXPECT_TRUE(app.store.dirty);
  EXPECT_EQ(app.store.undo.back().record.at("xp"), 0);
}
