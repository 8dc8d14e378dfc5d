// A platform for tests: storage in memory that can refuse writes, a fixed clock, counted UUIDs.
#pragma once
#include <map>
#include <vector>

#include "sheet/app/app.hpp"
#include "sheet/record/record.hpp"

namespace hm::test {

// Implements each Platform call shown through plain public fields, so a test can seed storage,
// switch failures on and read back what was written or logged.
class FakePlatform : public Platform {
 public:
  std::map<std::string, std::string> storage;
  // When true, storageSet stores nothing and returns false, and any earlier value under that key
  // stays in place.
  bool refuseWrites = false;
  // When false, randomUUID returns no value at all.
  bool uuids = true;
  int uuidCount = 0;
  double now = 1767000000000;  // 2025-12-29
  std::vector<std::string> console;

  std::optional<std::string> storageGet(const std::string& key) override {
    auto it = storage.find(key);
    if (it == storage.end()) return std::nullopt;
    return it->second;
  }
  bool storageSet(const std::string& key, const std::string& value) override {
    if (refuseWrites) return false;
    storage[key] = value;
    return true;
  }
  void storageRemove(const std::string& key) override { storage.erase(key); }
  double nowMs() override { return now; }
  // Always the same text, so status lines such as "Saved 18:04" can be compared exactly.
  std::string localTimeHM() override { return "18:04"; }
  // Pre-increments the counter, so a fresh platform yields "uuid-1", then "uuid-2". The counter
  // does not advance while uuids is off.
  std::optional<std::string> randomUUID() override {
    if (!uuids) return std::nullopt;
    return "uuid-" + std::to_string(++uuidCount);
  }
  void consoleError(const std::string& text) override { console.push_back(text); }
};

// Effects of one event, searchable by operation.
struct Fx {
  Array ops;
  // Walks the ops from the back, so when one event emits the same op twice the later one is
  // returned.
  const Object* find(std::string_view op) const {
    for (auto it = ops.rbegin(); it != ops.rend(); ++it)
      if (str(member(*it, "op")) == op) return &it->get_object();
    return nullptr;
  }
  // Gives an empty string when no op matches. Otherwise it reads key, "text" by default, from the
  // last matching op.
  std::string text(std::string_view op, std::string_view key = "text") const {
    const Object* o = find(op);
    return o ? hm::text(o->if_contains(key)) : std::string();
  }
  bool has(std::string_view op) const { return find(op) != nullptr; }
};

inline Event click(std::string action, std::map<std::string, std::string> data = {}) {
  Event e;
  e.type = "click";
  e.action = std::move(action);
  e.data = std::move(data);
  return e;
}
inline Event typed(std::string type, std::string field, std::string value, std::string inputType = "text") {
  Event e;
  e.type = std::move(type);
  e.field = std::move(field);
  e.value = std::move(value);
  e.inputType = std::move(inputType);
  return e;
}
// Used for replies from the host side, whose content travels in payload rather than in the field
// members.
inline Event async(std::string type, Value payload) {
  Event e;
  e.type = std::move(type);
  e.payload = std::move(payload);
  return e;
}

// A minimal valid file of the current schema.
inline Value savedRecord(Platform& p, std::string name = "Ada") {
  // Starts from defaults(p), so the record gets whatever ids the fake platform hands out, then
  // overrides only the name.
  Value r = defaults(p);
  r.as_object()["name"] = name;
  return r;
}

}  // namespace hm::test
