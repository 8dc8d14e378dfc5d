// Shared by the fuzz targets: the test platform, the saved-file check, and a clear stop.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sheet/record/files.hpp"
#include "sheet/record/store.hpp"
#include "sheet/record/validate.hpp"
#include "tests/unit/fake_platform.hpp"
#include "tests/unit/page_driver.hpp"

namespace hm::fuzz {

// A finding that is not a crash: print it and stop the way a crash would, so the input is kept.
[[noreturn]] inline void fail(const std::string& what) {
  std::fprintf(stderr, "\n==FINDING== %s\n", what.c_str());
  std::abort();
}

// What a load does with a file's text: parse with the depth limit, then the import checks. Only
// the two refusals the player can see may leave it; anything else escaping is a finding.
inline std::optional<Value> load(std::string_view body, Platform& p) {
  try {
    if (static_cast<double>(body.size()) > kMaxFileBytes) return std::nullopt;
    Value parsed = parseJson(body);
    return validateImport(parsed, p);
  } catch (const ParseError&) {
  } catch (const Refusal&) {
  }
  return std::nullopt;
}

// A record that was accepted must save and load back as the same record.
inline void checkSaveLoad(const Value& record, Platform& p, const char* where) {
  std::string saved = fileText(record, "2026-01-31T18:04:05.123Z");
  auto again = load(saved, p);
  if (!again) fail(std::string(where) + ": an accepted record was refused after saving:\n" + saved.substr(0, 4000));
  std::string want = stringify(hm::test::expectedAfterLoad(parseJson(saved)));
  if (stringify(*again) != want)
    fail(std::string(where) + ": a saved record loaded differently.\nsaved:  " + want.substr(0, 4000) +
         "\nloaded: " + stringify(*again).substr(0, 4000));
}

}  // namespace hm::fuzz
