// The dataset source files as the program carries them: path (relative to the data folder) to text.
#pragma once
#include <map>
#include <string>

namespace hm {

struct DataFiles {
  std::map<std::string, std::string> files;
  const std::string* get(const std::string& path) const {
    auto it = files.find(path);
    return it == files.end() ? nullptr : &it->second;
  }
  static const DataFiles& embedded();
};

void addEmbeddedDataFiles(DataFiles& out);

}  // namespace hm
