// The data checker: counts, keys and types, id rules, cross-references and the phrases rules read.
// The build runs it and refuses broken data; the tests run it too.
#pragma once
#include <string>
#include <vector>

#include "sheet/content/files.hpp"

namespace hm {

struct DataProblem {
  std::string file;    // path under the data folder
  std::string record;  // "line 12 (Longsword)" or a table name
  std::string message;
  std::string text() const { return file + ": " + record + ": " + message; }
};

struct DataReport {
  std::vector<DataProblem> problems;  // each fails the build
  std::vector<std::string> notes;     // counts of tables still being written
};

DataReport checkData(const DataFiles& files);

}  // namespace hm
