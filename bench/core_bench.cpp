// Native costs of the sheet's hot paths: drawing a page, one click, an undo snapshot and the
// import check of a large file.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "../tests/unit/fake_platform.hpp"
#include "sheet/record/validate.hpp"
#include "sheet/rules/derive.hpp"

using namespace hm;

namespace {

// A record grown to about 8 MB through its lists, the shape a long campaign file takes.
std::string bigFile(test::FakePlatform& p) {
  Value r = defaults(p);
  auto& o = r.as_object();
  o["name"] = "Archivist";
  std::string para(400, 'x');
  for (int i = 0; i < 2900; ++i) {
    o["journal"].as_array().push_back(Object{{"title", "Day " + std::to_string(i)}, {"date", "1043 · Spring"}, {"text", para + para}});
    o["inventory"].as_array().push_back(Object{{"id", "item-" + std::to_string(i)}, {"name", "Trinket " + std::to_string(i)}, {"qty", 1}, {"weight", 0.5}, {"carried", true}, {"notes", para}});
    o["factions"].as_array().push_back(Object{{"name", "Contact " + std::to_string(i)}, {"relationship", "ally"}, {"notes", para + para}});
    o["quests"].as_array().push_back(Object{{"name", "Lead " + std::to_string(i)}, {"status", "Open"}, {"notes", para}});
  }
  return stringifyPretty(r);
}

void BM_RenderPage(benchmark::State& state, std::string page) {
  test::FakePlatform p;
  App app(p);
  app.tab = page;
  for (auto _ : state) {
    app.render();
    benchmark::DoNotOptimize(app.fx.ops);
    app.fx.ops.clear();
  }
}

void BM_ClickDispatch(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  Event e = test::click("tab", {{"tab", "character"}});
  for (auto _ : state) benchmark::DoNotOptimize(app.handle(e));
}

void BM_UndoSnapshot(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  for (auto _ : state) {
    app.store.remember();
    benchmark::DoNotOptimize(app.store.undo.back());
  }
}

void BM_ValidateImport8MB(benchmark::State& state) {
  test::FakePlatform p;
  std::string text = bigFile(p);
  state.counters["bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    Value parsed = parseJson(text);
    benchmark::DoNotOptimize(validateImport(parsed, p));
  }
}

Value fixture(const char* name) {
  std::ifstream in(std::string(SHEET_ROOT) + "/bench/fixtures/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return parseJson(ss.str());
}

// Every number of a level-20 two-class character with a full inventory, with breakdowns.
void BM_DerivePaladinWarlock20(benchmark::State& state) {
  Value r = fixture("paladin-warlock-20.json");
  for (auto _ : state) benchmark::DoNotOptimize(derive(r));
}

void BM_RenderCharacterPaladinWarlock20(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  app.store.replace(fixture("paladin-warlock-20.json"));
  app.tab = "character";
  for (auto _ : state) {
    app.render();
    app.fx.ops.clear();
  }
}

// The level-20 two-class character of the page benchmark, restored as the page restores a draft,
// optionally with a portrait data URL of `portraitBytes`.
void openFixture(App& app, test::FakePlatform& p, size_t portraitBytes = 0) {
  std::ifstream in(std::string(BENCH_FIXTURES) + "/two-class-20.json");
  std::stringstream text;
  text << in.rdbuf();
  Value r = parseJson(text.str());
  if (portraitBytes) r.as_object()["portrait"] = "data:image/png;base64," + std::string(portraitBytes - 22, 'A');
  p.storage[KEY] = stringify(r);
  app.start();
  app.fx.ops.clear();
}

// Typing one character into a field: the value is stored and the draft written.
void BM_TypeIntoField(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  openFixture(app, p, static_cast<size_t>(state.range(0)));
  int i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(app.handle(test::typed("input", "name", "Isolde " + std::to_string(++i))));
  state.counters["draft bytes"] = static_cast<double>(p.storage[KEY].size() + p.storage[RECENT_KEY].size());
}

// An undoable change: a snapshot, the change, the draft and a render.
void BM_UndoableChange(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  openFixture(app, p, static_cast<size_t>(state.range(0)));
  Event e = test::click("gh-boon", {{"delta", "1"}});
  e.value = "1";
  for (auto _ : state) benchmark::DoNotOptimize(app.handle(e));
}

// Loading the 8 MB file through the page's events: parsed in parts, checked, made live, stored as
// the draft and drawn.
void BM_LoadFile8MB(benchmark::State& state) {
  test::FakePlatform p;
  App app(p);
  app.start();
  std::string text = bigFile(p);
  for (auto _ : state) {
    for (size_t at = 0; at < text.size(); at += 1 << 20)
      app.handle(test::async("filePart", Object{{"first", at == 0}, {"text", std::string_view(text).substr(at, 1 << 20)}}));
    app.handle(test::async("fileText", Object{{"source", "input"}, {"name", "big.json"}, {"parts", true}}));
    benchmark::DoNotOptimize(app.handle(test::async("fileApply", Object{{"source", "input"}, {"name", "big.json"}})));
  }
}

}  // namespace

BENCHMARK(BM_DerivePaladinWarlock20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderCharacterPaladinWarlock20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadFile8MB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TypeIntoField)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UndoableChange)->Arg(0)->Arg(4 << 20)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_RenderPage, play, std::string("play"));
BENCHMARK_CAPTURE(BM_RenderPage, character, std::string("character"));
BENCHMARK_CAPTURE(BM_RenderPage, journal, std::string("journal"));
BENCHMARK_CAPTURE(BM_RenderPage, skilltree, std::string("skilltree"));
BENCHMARK(BM_ClickDispatch);
BENCHMARK(BM_UndoSnapshot);
BENCHMARK(BM_ValidateImport8MB)->Unit(benchmark::kMillisecond);
