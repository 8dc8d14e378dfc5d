// The process-level steps of start-up that differ between systems.
#pragma once

#include <filesystem>
#include <string>

namespace quellmar {

// Ends the process at once with `status`, after flushing the standard streams. An update task
// still in flight on its own thread is abandoned with the process rather than torn down under it.
[[noreturn]] void endProcess(int status);

// Continues this process as the executable at `path` (same arguments); returns only on failure,
// with the reason.
std::string restartAs(const std::filesystem::path& path, char** argv);

}  // namespace quellmar
