// Replacing the executable: whole or not at all, and never with something that is not a
// program for this computer.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http.h"
#include "installer.h"

namespace fs = std::filesystem;
using quellmar::ExecutableReplacer;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A folder with an "installed program" in it.
struct Installed {
  // The process id and this object's address make the folder name unique, so tests running at once
  // never share or delete each other's folder.
  fs::path dir = fs::temp_directory_path() / ("quellmar-install-" + std::to_string(getpid()) + "-" +
                                              std::to_string(reinterpret_cast<uintptr_t>(this)));
  fs::path exe = dir / "quellmar-character-tool";
  Installed() {
    fs::create_directories(dir);
    std::ofstream(exe, std::ios::binary) << "old program";
    // The mode is 0755, which the first test also expects on the program after an install.
    fs::permissions(exe, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                             fs::perms::others_exec);
  }
  ~Installed() { fs::remove_all(dir); }
  // Counts what is in the folder, so a test can show that no staged file was left beside the
  // program.
  std::size_t entries() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator())); }
};

// The running test binary is a real program for this computer.
std::string aProgram() { return readFile(quellmar::currentExecutable()); }

}  // namespace

TEST(Installer, ReplacesTheProgramWholeAndRestartsFromIt) {
  Installed at;
  fs::path restarted;
  // The restart callback only records the path it is handed, so the test can check what would be
  // started without starting it.
  ExecutableReplacer installer(at.exe, [&](const fs::path& p) { restarted = p; });
  const std::string program = aProgram();
  installer.install(program);
  EXPECT_EQ(readFile(at.exe), program);
  EXPECT_EQ(restarted, at.exe);
  EXPECT_EQ(at.entries(), 1u) << "nothing is left beside the program";
  struct stat st {};
  ASSERT_EQ(stat(at.exe.c_str(), &st), 0);
  // Only the permission bits are compared, so the file type bits in st_mode do not matter.
  EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST(Installer, RefusesWhatIsNotAProgramForThisComputer) {
  Installed at;
  bool restarted = false;
  ExecutableReplacer installer(at.exe, [&](const fs::path&) { restarted = true; });
  std::string otherMachine = aProgram();
  // Byte 18 is where the ELF header keeps its machine field, so this leaves an otherwise valid
  // program that is built for another machine.
  otherMachine[18] = 40;  // an ARM (32-bit) machine number
  // The explicit length keeps the NUL byte and the text after it, which a plain literal would cut
  // off.
  for (const std::string& wrong : {std::string("MZ\x90\x00 windows installer", 20), std::string("<!doctype html>"), otherMachine}) {
    try {
      installer.install(wrong);
      ADD_FAILURE() << "installed something that is not a program";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "the download is not a Linux program for this computer");
    }
    // After each refusal the old program must be untouched and no staged file left.
    EXPECT_EQ(readFile(at.exe), "old program");
    EXPECT_EQ(at.entries(), 1u);
  }
  EXPECT_FALSE(restarted);
}

TEST(Installer, AFailureLeavesTheOldProgramInPlace) {
  Installed at;
  bool restarted = false;
  // The program's path is a folder that cannot be replaced by a file.
  const fs::path blocked = at.dir / "blocked";
  fs::create_directories(blocked / "inside");
  ExecutableReplacer installer(blocked, [&](const fs::path&) { restarted = true; });
  EXPECT_THROW(installer.install(aProgram()), std::runtime_error);
  EXPECT_TRUE(fs::is_directory(blocked / "inside"));
  // The two entries are the old program and the blocked folder; a third would be a leftover staged
  // copy.
  EXPECT_EQ(at.entries(), 2u) << "the staged copy is removed";
  EXPECT_FALSE(restarted);

  // A target whose parent folder does not exist must also fail, and must not restart.
  ExecutableReplacer nowhere(at.dir / "missing" / "quellmar-character-tool", [&](const fs::path&) { restarted = true; });
  EXPECT_THROW(nowhere.install(aProgram()), std::runtime_error);
  EXPECT_FALSE(restarted);
}

TEST(Http, OnlyHttpsIsSpoken) {
  quellmar::CurlHttp http("test", "");
  try {
    // A plain http address must be refused with an error whose text names http, so nothing is
    // fetched.
    http.get({"http://127.0.0.1:9/quellmar/latest.json", 1024, 5, ""});
    ADD_FAILURE() << "a plain http address was fetched";
  } catch (const quellmar::HttpError& e) {
    EXPECT_NE(std::string(e.what()).find("http"), std::string::npos) << e.what();
  }
}
