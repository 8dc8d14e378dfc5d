#include "process.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

namespace quellmar {

void endProcess(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  _exit(status);
}

std::string restartAs(const std::filesystem::path& path, char** argv) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  // Same process, new program: the data folder, the terminal and the process id stay.
  execv(path.c_str(), argv);
  return std::strerror(errno);
}

}  // namespace quellmar
