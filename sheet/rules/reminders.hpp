// Short reminders of passive features that depend on the moment: the class features, module
// features, feats and species traits the character has that the reminder tables name.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hm {

class Ctx;

struct Reminder {
  std::string name, source, text, value;
};

// Rows from the reminder tables, in class row order, then feats, then species; a name and source
// pair appears once.
std::vector<Reminder> featureReminders(const Ctx& c);

// The start of a text: white space collapsed; kept whole within `limit` characters, else cut at
// the last sentence end inside the limit (after the 20th character), else at the last whole word
// with an ellipsis.
std::string leadText(std::string_view text, size_t limit);

}  // namespace hm
