// A random sequence of page events against a loaded character: the controls are read off the
// markup the core produced, as the page offers them. After the sequence the character saves and
// loads back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include "fuzz/common.hpp"
#include "tests/unit/page_driver.hpp"

namespace {

class BytesChooser : public hm::test::Chooser {
 public:
  explicit BytesChooser(FuzzedDataProvider& f) : f_(f) {}
  uint64_t below(uint64_t n) override { return f_.ConsumeIntegralInRange<uint64_t>(0, n - 1); }
  std::string text() override {
    if (f_.ConsumeBool()) return hm::test::validUtf8(f_.ConsumeRandomLengthString(80));
    const auto& t = hm::test::typedTexts();
    return t[below(t.size())];
  }

 private:
  FuzzedDataProvider& f_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider f(data, size);
  BytesChooser ch(f);
  hm::test::FakePlatform p;
  const auto& stored = hm::test::fixtureFiles();
  if (f.ConsumeBool()) p.storage[hm::KEY] = stored[f.ConsumeIntegralInRange<size_t>(0, stored.size() - 1)];
  p.refuseWrites = f.ConsumeIntegralInRange<int>(0, 9) == 0;
  hm::App app(p);
  hm::test::PageDriver page(app);
  page.start();
  for (int steps = 0; steps < 60 && f.remaining_bytes() > 0; ++steps) page.step(ch);
  for (const auto& c : page.consoles)
    if (c.starts_with("unexpected error")) hm::fuzz::fail("events: " + c + "\nlast event: " + page.lastEvent);
  hm::fuzz::checkSaveLoad(app.store.S, p, "events");
  return 0;
}
