// The class view of a class row: for as long as it lives, the record's top-level class fields are
// those of one row, so single-class rules and handlers act on that row. Leaving the view, by any
// path, writes the row's changes back and restores the record.
#pragma once
#include <string>

#include "sheet/record/json.hpp"

namespace hm {

class ClassView {
 public:
  // Opens the view of the row with that id ("primary" for the starting class) or class key. A row
  // that does not exist leaves the record as it is.
  ClassView(Value& record, std::string_view rowIdOrKey);
  ~ClassView();
  ClassView(const ClassView&) = delete;
  ClassView& operator=(const ClassView&) = delete;

  bool open() const { return open_; }
  // Writes back and restores now (the destructor then does nothing).
  void close();
  // The record as it would stand if the view closed now.
  Value outside() const;

 private:
  Value& record_;
  bool open_ = false;
  bool primary_ = false;
  size_t rowIndex_ = 0;
  Object root_;  // the saved top-level fields

  void writeBack(Value& record) const;
};

// Level bookkeeping: with further classes the total is the starting level plus theirs.
void mcSync(Value& record);

}  // namespace hm
