/*
 * Installs a downloaded Linux executable over the running one. install first checks that the bytes
 * look like an ELF program for this machine. It then writes them to a unique hidden file in the
 * same folder, carries over the old permission bits, flushes the file and renames it over the
 * target. After the folder is flushed, it calls the restart callback with the path. Failures
 * before the rename remove the staged file and throw std::runtime_error carrying errno's text.
 */
#include "installer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace quellmar {
namespace {

// Must be called straight after the failing call, before anything else can change errno.
std::runtime_error sysError(const std::string& what) { return std::runtime_error(what + ": " + std::strerror(errno)); }

// A wrong file (an installer for another system, a web page) must not become the program even
// when its signature holds: it would leave a player with a program that does not start.
void checkExecutable(const std::string& data) {
  static constexpr unsigned char elf[] = {0x7f, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
  // Shorter data is refused before bytes 16 to 19 are read. The first six bytes must equal elf, so
  // files with a different class or byte order fail here.
  if (data.size() < 64 || std::memcmp(data.data(), elf, sizeof elf) != 0)
    throw std::runtime_error("the download is not a Linux program for this computer");
  // Both fields are two-byte values assembled low byte first.
  const auto type = static_cast<unsigned char>(data[16]) | static_cast<unsigned char>(data[17]) << 8;
  const auto machine = static_cast<unsigned char>(data[18]) | static_cast<unsigned char>(data[19]) << 8;
#if defined(__aarch64__)
  // The machine value expected is chosen by the compiler's target architecture.
  constexpr unsigned ownMachine = 183;
#else
  constexpr unsigned ownMachine = 62;
#endif
  if ((type != 2 && type != 3) || machine != ownMachine) throw std::runtime_error("the download is not a Linux program for this computer");
}

}  // namespace

std::filesystem::path currentExecutable() {
  std::vector<char> buf(4096);
  // readlink writes no terminator, and one byte is held back. An error or an empty result gives an
  // empty path, which install reports as unknown.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return {};
  return std::filesystem::path(std::string(buf.data(), static_cast<size_t>(n)));
}

ExecutableReplacer::ExecutableReplacer(std::filesystem::path executable,
                                       std::function<void(const std::filesystem::path&)> restart)
    : executable_(std::move(executable)), restart_(std::move(restart)) {}

void ExecutableReplacer::install(const std::string& artifact) {
  checkExecutable(artifact);
  if (executable_.empty()) throw std::runtime_error("the program's own path is unknown");
  struct stat current {};
  // The mode read here becomes the new file's mode below.
  if (stat(executable_.c_str(), &current) != 0) throw sysError("cannot find the installed program");

  const auto dir = executable_.parent_path();
  // For a program named tool the pattern is dir/.tool.update-XXXXXX, and mkstemp replaces the X's.
  // Staying in the same folder keeps the rename on one filesystem.
  std::string staging = ".";
  staging += executable_.filename().string();
  staging += ".update-XXXXXX";
  std::string pattern = (dir / staging).string();
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw sysError("cannot write beside the installed program");
  const std::string staged = pattern;
  // The error is built before close and unlink so that errno still describes the call that failed.
  auto fail = [&](const std::string& what) {
    const auto e = sysError(what);
    close(fd);
    unlink(staged.c_str());
    return e;
  };
  for (size_t done = 0; done < artifact.size();) {
    const ssize_t n = write(fd, artifact.data() + done, artifact.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A zero-byte write also counts as failure, so the loop cannot spin forever.
    if (n <= 0) throw fail("cannot write the new program");
    done += static_cast<size_t>(n);
  }
  // 07777 keeps the old permission and special bits. Owner read and execute are added so the owner
  // can always start the result.
  if (fchmod(fd, (current.st_mode & 07777) | S_IRUSR | S_IXUSR) != 0) throw fail("cannot make the new program executable");
  if (fsync(fd) != 0) throw fail("cannot write the new program");
  // close can report delayed write errors, so it is checked. fail is not used here because fd is
  // already released.
  if (close(fd) != 0) {
    unlink(staged.c_str());
    throw sysError("cannot write the new program");
  }
  if (rename(staged.c_str(), executable_.c_str()) != 0) {
    const auto e = sysError("cannot replace the installed program");
    unlink(staged.c_str());
    throw e;
  }
  // The rename is only durable once the folder itself is on disk.
  const int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // Failing to open or flush the folder is ignored, since the program has already been replaced.
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  // Reached only after a successful rename.
  restart_(executable_);
}

}  // namespace quellmar
