// Installing an update on Linux: the artifact is the new executable. It is written beside the
// running one, made executable, flushed, and renamed over it in one step, so the program on disk
// is always either the old one or the new one, whole. Then the program starts again from it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "update.h"

namespace quellmar {

// The path of the running executable, as it was at start (before any update replaced it).
std::filesystem::path currentExecutable();

class ExecutableReplacer final : public Installer {
 public:
  // restart: called once the new executable is in place; it ends this process and starts the
  // executable at the given path.
  ExecutableReplacer(std::filesystem::path executable, std::function<void(const std::filesystem::path&)> restart);
  void install(const std::string& artifact) override;

 private:
  std::filesystem::path executable_;
  std::function<void(const std::filesystem::path&)> restart_;
};

}  // namespace quellmar
