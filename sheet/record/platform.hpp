// What the core asks of its host synchronously: storage, clock, identifiers, the console.
// In the page JavaScript implements it; native tests and tools use a fake.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

namespace hm {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual std::optional<std::string> storageGet(const std::string& key) = 0;
  // False when the platform refuses the write (storage full or unavailable).
  virtual bool storageSet(const std::string& key, const std::string& value) = 0;
  // Removes a key; an empty text reads as no text where removal is not offered.
  virtual void storageRemove(const std::string& key) { storageSet(key, ""); }
  virtual double nowMs() = 0;                   // milliseconds since the epoch
  virtual std::string localTimeHM() = 0;        // "18:04", as the platform formats it
  virtual std::optional<std::string> randomUUID() = 0;
  virtual void consoleError(const std::string& text) = 0;

  // Counter of the "local-" identifiers of this window; starts at 0, raised before each use.
  std::uint64_t localIdCounter = 0;
};

// Time as an ISO 8601 text in UTC with milliseconds: 2026-01-31T18:04:05.123Z.
std::string isoTime(double ms);

}  // namespace hm
