// The import checks and migration of a loaded file: any text, parsed with the depth limit, then
// validated and upgraded. Refusals are fine; crashes, other exceptions and accepted records that
// do not come back from their own saved file are findings.
#include "fuzz/common.hpp"
#include "sheet/rules/derive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  hm::test::FakePlatform p;
  std::string_view body(reinterpret_cast<const char*>(data), size);
  auto record = hm::fuzz::load(body, p);
  if (!record) return 0;
  hm::fuzz::checkSaveLoad(*record, p, "import");
  // Every number of an accepted record can be worked out.
  (void)hm::derive(*record);
  return 0;
}
