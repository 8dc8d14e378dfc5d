// A random sequence of page events against a starting character: the controls are read off the
// markup the core produced, as the page offers them. After the sequence the character saves and
// loads back unchanged, and the draft on the device restores it as it stands.
//
// The input is read from its front as the player's choices (see Bytes), so a sequence the tests
// play can be written down as an input: with HOLLMERE_EVENT_SEEDS=DIR set, the target writes the
// seed corpus there and stops. The seeds are seeded players as the round-trip property runs them,
// and the replays under fuzz/seeds/replay/, steered through the controls the page offers.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "fuzz/common.hpp"
#include "tests/unit/page_driver.hpp"

namespace {

using hm::test::Chooser;
using hm::test::Control;
using hm::test::PageDriver;

constexpr int kMaxSteps = 60;

// Choices read from the front of the input: a choice among n takes as many bytes as n - 1 needs
// (none when there is one way), a text takes one byte naming a planned text or, from 0x80 on, a
// length byte and that many bytes. Past the end every choice is the first.
class Bytes : public Chooser {
 public:
  Bytes(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool done() const { return at_ >= n_; }
  uint64_t below(uint64_t n) override {
    uint64_t v = 0;
    for (uint64_t span = n - 1; span > 0; span >>= 8) v = (v << 8) | next();
    return v % n;
  }
  std::string text() override {
    uint8_t kind = next();
    const auto& t = hm::test::typedTexts();
    if (kind < 0x80) return t[kind % t.size()];
    std::string s(next(), '\0');
    for (auto& c : s) c = static_cast<char>(next());
    return hm::test::validUtf8(s);
  }

 private:
  uint8_t next() { return at_ < n_ ? d_[at_++] : 0; }
  const uint8_t* d_;
  size_t n_, at_ = 0;
};

// The controls the page offers, read off its markup as the driver does; a part whose markup did
// not change since the last step is not read again (most steps redraw the same navigation, and
// many the same page).
class Offered {
 public:
  const std::vector<const Control*>& usable(const PageDriver& page) {
    static const std::vector<Control> shell = hm::test::harvest(hm::test::shellMarkup(), false);
    bool fresh = read(nav_, page.nav, false) | read(main_, page.main, false) |
                 read(dialog_, page.dialogOpen ? page.dialogBody : std::string(), true);
    if (fresh || !ready_) {
      usable_.clear();
      for (const std::vector<Control>* part : {&shell, &std::as_const(nav_.controls), &std::as_const(main_.controls),
                                               &std::as_const(dialog_.controls)})
        for (const auto& c : *part)
          if (c.clickable() || c.reportable()) usable_.push_back(&c);
      ready_ = true;
    }
    return usable_;
  }

 private:
  struct Part {
    std::string markup;
    std::vector<Control> controls;
  };
  static bool read(Part& part, const std::string& markup, bool inDialog) {
    if (part.markup == markup) return false;
    part.markup = markup;
    part.controls = hm::test::harvest(markup, inDialog);
    return true;
  }
  Part nav_, main_, dialog_;
  std::vector<const Control*> usable_;
  bool ready_ = false;
};

// One step of a player: work the core asked for is answered (or dropped, as a cancelled picker
// is), else one of the offered controls is used, or Undo or Escape is pressed.
void step(PageDriver& page, Offered& offered, Chooser& ch) {
  if (!page.pending.empty()) {
    hm::Object op = std::move(page.pending.front());
    page.pending.erase(page.pending.begin());
    if (ch.below(10) != 0) return page.answer(op, ch);
  }
  const auto& usable = offered.usable(page);
  uint64_t k = ch.below(usable.size() + 2);
  if (k < usable.size()) {
    Control c = *usable[k];  // the event redraws the page the control was read from
    if (c.clickable()) page.click(c, ch);
    else page.edit(c, ch);
  } else if (k == usable.size() + 1 && page.dialogOpen) {
    hm::Event e;
    e.type = "dialogCancel";
    page.send(e);
  } else {
    page.pressed(hm::test::click("undo"));
  }
}

// The stored characters, each as its text on the device and as the record the import checks make
// of it: made once per process, so an input starts from a copy of the record instead of reading
// and checking the file again (the restore target and the check after each run read drafts).
struct Start {
  std::string file;
  hm::Value record;
};
const std::vector<Start>& starts() {
  static const std::vector<Start> all = [] {
    std::vector<Start> out;
    for (const auto& file : hm::test::fixtureFiles()) {
      hm::test::FakePlatform p;
      hm::Value parsed = hm::parseJson(file);
      out.push_back({file, hm::validateImport(parsed, p)});
      hm::fuzz::checkSaveLoad(out.back().record, p, "events (a starting character)");
    }
    return out;
  }();
  return all;
}

// One run: the starting character (a stored one, as a restored window holds it, or none: the
// create dialog over the start-up record), whether the device refuses writes, then the steps.
struct Run {
  hm::test::FakePlatform p;
  std::optional<hm::App> app;
  std::optional<PageDriver> page;
  Offered offered;
  const hm::Value* startRecord = nullptr;  // the record before the first step, when it was checked

  void begin(Chooser& ch) {
    const auto& all = starts();
    uint64_t start = ch.below(all.size() + 1);
    p.refuseWrites = ch.below(10) == 0;
    app.emplace(p);
    page.emplace(*app);
    if (start == all.size()) return page->start();
    startRecord = &all[start].record;
    p.storage[hm::KEY] = all[start].file;
    (void)hm::datasets();
    app->store.replace(all[start].record);
    app->store.dirty = false;
    app->render();
    page->absorb(std::exchange(app->fx.ops, hm::Array{}));
  }
  void step(Chooser& ch) { ::step(*page, offered, ch); }
};

void check(Run& r) {
  for (const auto& c : r.page->consoles)
    if (c.starts_with("unexpected error")) hm::fuzz::fail("events: " + c + "\nlast event: " + r.page->lastEvent);
  const hm::Value& live = r.app->store.S;
  // A starting character left as it was is known to save, load and restore (checked at start-up).
  if (r.startRecord && live == *r.startRecord) return;
  hm::fuzz::checkSaveLoad(live, r.p, "events");
  // The draft on the device restores the character as it stands: read as a new window reads it.
  if (r.p.refuseWrites || !r.p.storage.contains(hm::KEY)) return;
  hm::test::FakePlatform again;
  again.storage = r.p.storage;
  hm::Store store(again);
  auto draft = store.readDraft();
  auto restored = draft ? hm::fuzz::load(*draft, again) : std::nullopt;
  if (!restored) hm::fuzz::fail("events: the stored draft does not restore\nlast event: " + r.page->lastEvent);
  if (hm::stringify(*restored) != hm::stringify(hm::test::expectedAfterLoad(live)))
    hm::fuzz::fail("events: the stored draft restores another record\nlast event: " + r.page->lastEvent +
                   "\nlive:     " + hm::stringify(live).substr(0, 3000) +
                   "\nrestored: " + hm::stringify(*restored).substr(0, 3000));
}

// ---- seeds ----

// Writes down the choices another chooser makes, in the form Bytes reads them back; a text
// longer than a length byte holds is cut, and the cut text is what the run goes on with.
class Recorder : public Chooser {
 public:
  explicit Recorder(Chooser& inner) : inner_(inner) {}
  std::string bytes;
  uint64_t below(uint64_t n) override { return put(inner_.below(n), n); }
  std::string text() override {
    std::string s = inner_.text();
    const auto& t = hm::test::typedTexts();
    for (size_t i = 0; i < t.size() && i < 0x80; ++i)
      if (t[i] == s) {
        bytes += static_cast<char>(i);
        return s;
      }
    if (s.size() > 255) s.resize(255);
    bytes += '\x80';
    bytes += static_cast<char>(s.size());
    bytes += s;
    return hm::test::validUtf8(s);
  }
  uint64_t put(uint64_t v, uint64_t n) {
    int width = 0;
    for (uint64_t span = n - 1; span > 0; span >>= 8) ++width;
    for (int k = width - 1; k >= 0; --k) bytes += static_cast<char>((v >> (8 * k)) & 0xFF);
    return v;
  }

 private:
  Chooser& inner_;
};

// Steers one step: its first choice is the given one; the choices after it (typed values, dialog
// forms) come from the free chooser, but for the replayed value, which is the first text asked.
class Steer : public Chooser {
 public:
  Steer(Chooser& free, uint64_t first, std::optional<std::string> value)
      : free_(free), first_(first), value_(std::move(value)) {}
  uint64_t below(uint64_t n) override { return std::exchange(steered_, true) ? free_.below(n) : first_ % n; }
  std::string text() override { return value_ ? std::exchange(value_, std::nullopt).value() : free_.text(); }

 private:
  Chooser& free_;
  uint64_t first_;
  std::optional<std::string> value_;
  bool steered_ = false;
};

// Does a replayed event name this control: the same action or field, and the same data and row.
bool names(const Control& c, const hm::Value& ev) {
  std::string action(hm::str(hm::member(ev, "action")));
  std::string field(hm::str(hm::member(ev, "field")));
  if (!action.empty() ? c.get("data-action") != action : (field.empty() || c.get("data-field") != field)) return false;
  if (const hm::Value* mc = hm::member(ev, "mc"); mc && c.mc != hm::str(mc)) return false;
  if (const hm::Value* d = hm::member(ev, "data"); d && d->is_object())
    for (const auto& kv : d->get_object()) {
      auto it = c.data.find(std::string(kv.key()));
      if (it == c.data.end() || it->second != hm::text(kv.value())) return false;
    }
  return true;
}

void writeSeed(const std::filesystem::path& dir, const std::string& name, const std::string& bytes) {
  std::ofstream(dir / name, std::ios::binary) << bytes;
}

// A seeded player, as the round-trip property runs one, from a stored or a new character; short,
// since the fuzzer runs every seed whole before it starts.
void recordSeeded(const std::filesystem::path& dir, uint64_t seed, int steps) {
  hm::test::SeededChooser seeded(seed);
  Recorder rec(seeded);
  Run r;
  r.begin(rec);
  for (int i = 0; i < steps; ++i) r.step(rec);
  writeSeed(dir, "seeded-" + std::to_string(seed) + ".bin", rec.bytes);
}

// A replay: {"character": a file name under bench/fixtures, or "" for none, "events": [...]}.
// Each event is found among the controls the page offers at that moment and used there; an event
// the page does not offer then is left out, and named, so a replay that drifts from the page is seen.
void recordReplay(const std::filesystem::path& dir, const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  hm::Value replay = hm::parseJson(ss.str());
  std::string character(hm::str(hm::member(replay, "character")));
  std::vector<std::string> fixtures;
  for (const auto& e : std::filesystem::directory_iterator(SHEET_ROOT "/bench/fixtures"))
    if (e.path().extension() == ".json") fixtures.push_back(e.path().filename().string());
  std::sort(fixtures.begin(), fixtures.end());
  size_t start = std::find(fixtures.begin(), fixtures.end(), character) - fixtures.begin();
  hm::test::SeededChooser free(7);
  Recorder head(free);
  head.put(start, starts().size() + 1);
  head.put(9, 10);  // the device keeps writes
  std::string out = head.bytes;
  Bytes again(reinterpret_cast<const uint8_t*>(out.data()), out.size());
  Run r;
  r.begin(again);
  for (const auto& ev : hm::member(replay, "events")->get_array()) {
    // Work the core asked for comes first; it is answered.
    while (!r.page->pending.empty()) {
      Steer answer(free, 1, std::nullopt);
      Recorder rec(answer);
      r.step(rec);
      out += rec.bytes;
    }
    const auto& usable = r.offered.usable(*r.page);
    auto want = std::find_if(usable.begin(), usable.end(), [&](const Control* c) { return names(*c, ev); });
    if (want == usable.end()) {
      std::fprintf(stderr, "%s: the page does not offer %s here; left out\n", file.filename().c_str(),
                   hm::stringify(ev).c_str());
      continue;
    }
    std::optional<std::string> value;
    if (const hm::Value* v = hm::member(ev, "value")) value = hm::text(*v);
    Steer steer(free, want - usable.begin(), value);
    Recorder rec(steer);
    r.step(rec);
    out += rec.bytes;
  }
  writeSeed(dir, "replay-" + file.stem().string() + ".bin", out);
}

void writeSeeds(const char* where) {
  std::filesystem::path dir(where);
  std::filesystem::create_directories(dir);
  for (uint64_t seed = 1; seed <= 8; ++seed) recordSeeded(dir, seed, 12);
  for (const auto& e : std::filesystem::directory_iterator(SHEET_ROOT "/fuzz/seeds/replay"))
    if (e.path().extension() == ".json") recordReplay(dir, e.path());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* dir = std::getenv("HOLLMERE_EVENT_SEEDS")) {
    writeSeeds(dir);
    std::exit(0);
  }
  // The rules content and the starting records are made once per process, not per input.
  (void)hm::datasets();
  (void)starts();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes ch(data, size);
  Run r;
  r.begin(ch);
  for (int steps = 0; steps < kMaxSteps && !ch.done(); ++steps) r.step(ch);
  check(r);
  return 0;
}
