// The round-trip property: whatever a player does on the page, Save JSON then Load JSON gives the
// same record, the command-line check accepts the saved file, and the draft on the device restores
// the character as it stands. Random starting characters and random sequences of the events the
// rendered pages offer; seeded, so a failing seed reproduces:
//   ROUNDTRIP_SEED=N ROUNDTRIP_SEQUENCES=1 build/sheet_tests --gtest_filter='RoundTrip.*'
// ROUNDTRIP_SEQUENCES sets how many sequences run (a short run by default).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>

#include "fake_platform.hpp"
#include "page_driver.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"

using namespace hm;
using namespace hm::test;

namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtoull(v, nullptr, 10) : fallback;
}

// What the sequences touched, for the closing line: a property that never reaches a control
// proves nothing about it.
std::set<std::string> touched;

struct Outcome {
  std::string failure;  // empty when the property held
  std::string saved;    // the saved file's text
};

// Loads a file's text into a fresh window as the page does; the live record afterwards, or the
// notice that refused it.
std::pair<std::optional<Value>, std::string> loadInFreshWindow(const std::string& body) {
  FakePlatform p;
  App app(p);
  app.start();
  app.handle(async("fileChosen", Object{{"source", "input"}, {"name", "c.json"}, {"size", static_cast<double>(body.size())}}));
  Fx fx{app.handle(async("fileText", Object{{"source", "input"}, {"name", "c.json"}, {"text", body}}))};
  if (fx.text("notice") != "Character loaded.") return {std::nullopt, fx.text("notice")};
  return {app.store.S, ""};
}

Outcome sequence(uint64_t seed) {
  SeededChooser ch(seed);
  FakePlatform p;
  // Starting characters: one made in the create dialog with random choices, or one of the stored
  // benchmark characters (a level-20 two-class character, a wizard with many spells).
  bool stored = ch.chance(30);
  if (stored) p.storage[KEY] = fixtureFiles()[ch.below(fixtureFiles().size())];
  p.refuseWrites = ch.chance(10);
  App app(p);
  PageDriver page(app);
  page.start();
  if (!stored) {
    for (const auto& c : page.controls())
      if (c.get("data-action") == "profile-create") page.click(c, ch);
  }
  uint64_t steps = 5 + ch.below(40);
  std::vector<std::string> events;
  for (uint64_t i = 0; i < steps; ++i) {
    page.step(ch);
    events.push_back(page.lastEvent);
    if (page.lastEvent.empty()) continue;
    Value e = parseJson(page.lastEvent);
    for (auto k : {"action", "field"})
      if (const Value* v = member(e, k)) touched.insert(std::string(k) + " " + text(*v));
    if (const Value* d = member(e, "data"); d && !member(e, "action") && !member(e, "field"))
      for (const auto& kv : d->get_object()) touched.insert("data-" + std::string(kv.key()));
  }
  auto trail = [&] {
    std::string t = "\nlast events:";
    for (size_t i = events.size() > 6 ? events.size() - 6 : 0; i < events.size(); ++i) t += "\n  " + events[i];
    return t;
  };
  for (const auto& c : page.consoles)
    if (c.starts_with("unexpected error")) return {"an action failed: " + c + trail(), ""};

  // The draft on the device restores the character as it stands.
  if (!p.refuseWrites) {
    FakePlatform again;
    again.storage[KEY] = p.storage[KEY];
    App restored(again);
    restored.start();
    if (stringify(restored.store.S) != stringify(expectedAfterLoad(app.store.S)))
      return {"the stored draft restores another record" + trail() + "\nlive:     " + stringify(app.store.S).substr(0, 3000) +
                  "\nrestored: " + stringify(restored.store.S).substr(0, 3000),
              ""};
  }

  // Save JSON writes the live record with its save moment.
  Value live = app.store.S;
  page.saved.clear();
  page.send(click("save"));
  if (page.saved.empty()) return {"save wrote no file" + trail(), ""};
  std::string saved = page.saved.back();
  Value expected = live;
  expected.as_object()["savedAt"] = isoTime(p.now);
  if (stringify(parseJson(saved)) != stringify(expected)) return {"the saved file is not the live record" + trail(), saved};
  expected = expectedAfterLoad(std::move(expected));

  // Load JSON gives that record back.
  auto [loaded, refusal] = loadInFreshWindow(saved);
  if (!loaded) return {"the saved file was refused: " + refusal + trail(), saved};
  if (stringify(*loaded) != stringify(expected))
    return {"the saved file loads as another record" + trail() + "\nsaved:  " + stringify(expected).substr(0, 3000) +
                "\nloaded: " + stringify(*loaded).substr(0, 3000),
            saved};
  return {"", saved};
}

// Runs `sheet validate` on the files; the names it did not accept.
std::vector<std::string> refusedByTool(const std::vector<std::string>& files) {
  std::string cmd = std::string(SHEET_ROOT "/dist/bin/sheet validate");
  for (const auto& f : files) cmd += " '" + f + "'";
  cmd += " 2>&1";
  std::vector<std::string> refused;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return {"(could not run the tool)"};
  std::string out;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = pclose(pipe);
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.ends_with(": ok") && line.find(": ") != std::string::npos && line.starts_with("/")) refused.push_back(line);
  if (status != 0 && refused.empty()) refused.push_back(out.substr(0, 2000));
  return refused;
}

}  // namespace

TEST(RoundTrip, PageEventsThenSaveAndLoadGiveTheSameRecord) {
  uint64_t first = envNumber("ROUNDTRIP_SEED", 1);
  uint64_t count = envNumber("ROUNDTRIP_SEQUENCES", 150);
  ASSERT_TRUE(std::filesystem::exists(SHEET_ROOT "/dist/bin/sheet")) << "build the command-line tool first";
  auto dir = std::filesystem::temp_directory_path() / ("hollmere-roundtrip-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::vector<std::string> batch;
  int failures = 0;
  auto checkBatch = [&] {
    for (const auto& line : refusedByTool(batch)) ADD_FAILURE() << "sheet validate refused a saved file: " << line;
    for (const auto& f : batch) std::filesystem::remove(f);
    batch.clear();
  };
  for (uint64_t seed = first; seed < first + count && failures < 5; ++seed) {
    Outcome o;
    try {
      o = sequence(seed);
    } catch (const std::exception& ex) {
      o.failure = std::string("the sequence threw: ") + ex.what();
    }
    if (!o.failure.empty()) {
      ++failures;
      ADD_FAILURE() << "seed " << seed << ": " << o.failure << "\nreproduce: ROUNDTRIP_SEED=" << seed
                    << " ROUNDTRIP_SEQUENCES=1 build/sheet_tests --gtest_filter='RoundTrip.*'";
      continue;
    }
    auto file = dir / ("seed-" + std::to_string(seed) + ".json");
    std::ofstream(file, std::ios::binary) << o.saved;
    batch.push_back(file.string());
    if (batch.size() >= 200) checkBatch();
  }
  if (!batch.empty()) checkBatch();
  std::filesystem::remove_all(dir);
  std::printf("round trip: %llu sequences from seed %llu; %zu distinct actions, fields and attributes used\n",
              static_cast<unsigned long long>(count), static_cast<unsigned long long>(first), touched.size());
  if (std::getenv("ROUNDTRIP_VERBOSE"))
    for (const auto& t : touched) std::printf("  %s\n", t.c_str());
}

TEST(RoundTrip, TheSameSeedGivesTheSameSequence) {
  Outcome a = sequence(77), b = sequence(77);
  EXPECT_EQ(a.failure, b.failure);
  EXPECT_EQ(a.saved, b.saved);
  EXPECT_FALSE(a.saved.empty());
}

TEST(PageDriver, ReadsControlsAsThePageReportsThem) {
  std::string html =
      "<div class=\"class-scope\" data-mc=\"row-1\"><button type=\"button\" data-action=\"core-use\" data-key=\"a&amp;b\">"
      "Use</button><label><input type=\"number\" data-field=\"hp\" value=\"7\" min=\"0\" max=\"20\"></label></div>"
      "<select data-field=\"size\"><option value=\"S\">Small</option><option value=\"M\" selected>Medium</option></select>"
      "<textarea data-field=\"notes\">&lt;b&gt; x</textarea><input type=\"text\" data-form=\"name\">"
      "<button type=\"button\" data-action=\"x\" disabled>No</button><p>text</p>";
  auto cs = harvest(html, true);
  ASSERT_EQ(cs.size(), 6u);
  EXPECT_EQ(cs[0].get("data-action"), "core-use");
  EXPECT_EQ(cs[0].data.at("key"), "a&b");
  EXPECT_EQ(cs[0].mc, "row-1");
  EXPECT_EQ(cs[1].inputType(), "number");
  EXPECT_EQ(cs[1].value, "7");
  EXPECT_EQ(cs[1].mc, "row-1");
  EXPECT_EQ(cs[2].options, (std::vector<std::string>{"S", "M"}));
  EXPECT_EQ(cs[2].value, "M");
  EXPECT_EQ(cs[2].mc, "");
  EXPECT_EQ(cs[3].value, "<b> x");
  EXPECT_TRUE(cs[4].formControl());
  EXPECT_FALSE(cs[4].reportable());
  EXPECT_FALSE(cs[5].clickable());
  EXPECT_TRUE(cs[0].inDialog);
}
