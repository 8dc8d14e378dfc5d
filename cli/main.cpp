// The command-line tool: checks and summaries of character files, natively.
#include <fstream>
#include <iostream>
#include <sstream>

#include "cli/native_platform.hpp"
#include "sheet/app/app.hpp"
#include "sheet/record/files.hpp"
#include "sheet/record/validate.hpp"

namespace {

int usage() {
  std::cerr << "usage: sheet validate FILE\n       sheet summary FILE\n";
  return 2;
}

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// The same checks a load runs: size, JSON, then import validation.
hm::Value loadRecord(const std::string& body, hm::Platform& platform) {
  if (static_cast<double>(body.size()) > hm::kMaxFileBytes) throw hm::Refusal("This file is larger than 8 MB.");
  hm::Value parsed = hm::parseJson(body);
  return hm::validateImport(parsed, platform);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return usage();
  std::string cmd = argv[1], path = argv[2];
  std::string body;
  if (!readFile(path, body)) {
    std::cerr << "Could not read " << path << "\n";
    return 1;
  }
  hm::NativePlatform platform;
  hm::Value record;
  try {
    record = loadRecord(body, platform);
  } catch (const std::exception& ex) {
    std::cout << ex.what() << "\n";
    return 1;
  }
  if (cmd == "validate") {
    std::cout << "ok\n";
    if (const hm::Value* notes = record.at("migration").as_object().if_contains("notes"); notes && notes->is_array())
      for (const auto& n : notes->get_array()) std::cout << hm::text(n) << "\n";
    return 0;
  }
  if (cmd == "summary") {
    hm::App app(platform);
    app.store.replace(std::move(record));
    std::cout << hm::stringifyPretty(app.summary()) << "\n";
    return 0;
  }
  return usage();
}
