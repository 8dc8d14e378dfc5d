// A platform for native runs: storage in memory, the system clock, no random UUID service.
#pragma once
#include <iostream>
#include <map>

#include "sheet/record/platform.hpp"

namespace hm {

class NativePlatform : public Platform {
 public:
  std::map<std::string, std::string> storage;
  std::optional<std::string> storageGet(const std::string& key) override;
  bool storageSet(const std::string& key, const std::string& value) override;
  double nowMs() override;
  std::string localTimeHM() override;
  std::optional<std::string> randomUUID() override { return std::nullopt; }
  void consoleError(const std::string& text) override { std::cerr << text << "\n"; }
};

}  // namespace hm
