// The draft restored at page start: whatever local storage holds. The stored text is never
// overwritten at start; a restored record draws every page.
#include "fuzz/common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string draft(reinterpret_cast<const char*>(data), size);
  hm::test::FakePlatform p;
  p.storage[hm::KEY] = draft;
  hm::App app(p);
  hm::Array ops = app.start();
  if (p.storage.size() != 1 || p.storage[hm::KEY] != draft) hm::fuzz::fail("restore: the stored draft was changed at start");
  bool restored = false, refused = false;
  for (const auto& op : ops) {
    std::string kind(hm::str(hm::member(op, "op")));
    std::string title(hm::str(hm::member(op, "title")));
    if (kind == "status" && std::string(hm::str(hm::member(op, "text"))).find("restored from this device") != std::string::npos)
      restored = true;
    if (kind == "dialog" && title == "Could not restore your character") refused = true;
    if (kind == "console" && std::string(hm::str(hm::member(op, "text"))).starts_with("unexpected error"))
      hm::fuzz::fail("restore: " + std::string(hm::str(hm::member(op, "text"))));
  }
  if (restored == refused) hm::fuzz::fail("restore: neither restored nor refused");
  if (!restored) return 0;
  // Every page of the restored character draws.
  for (const auto& page : app.pageList()) {
    hm::Array out = app.handle(hm::test::click("tab", {{"tab", page}}));
    for (const auto& op : out)
      if (hm::str(hm::member(op, "op")) == "console") hm::fuzz::fail("restore: page " + page + ": " + hm::text(hm::member(op, "text")));
  }
  return 0;
}
