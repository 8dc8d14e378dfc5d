/*
 * Serves native runs by keeping stored values in the `storage` map, so they last only as long as
 * this object. `storageSet` always reports success. `nowMs` reads the system clock as whole
 * milliseconds since the epoch.
 */
#include "cli/native_platform.hpp"

#include <chrono>
#include <ctime>

namespace hm {

std::optional<std::string> NativePlatform::storageGet(const std::string& key) {
  auto it = storage.find(key);
  if (it == storage.end()) return std::nullopt;
  return it->second;
}
bool NativePlatform::storageSet(const std::string& key, const std::string& value) {
  storage[key] = value;
  return true;
}
double NativePlatform::nowMs() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}
std::string NativePlatform::localTimeHM() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Eight bytes hold the five characters of "%H:%M", such as "18:04", and the terminating null.
  char buf[8];
  std::strftime(buf, sizeof buf, "%H:%M", &tm);
  return buf;
}

}  // namespace hm
