// Large texts of the record (a portrait data URL of up to 4 MB, long notes) kept once and shared
// by the undo snapshots, the draft and the page, so an event's cost does not grow with them.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sheet/record/json.hpp"

namespace hm {

// Texts from this size on are kept once rather than copied or written again on every change.
inline constexpr size_t kLargeText = 32 * 1024;

struct SharedText {
  std::uint64_t id = 0;  // never reused within a window
  std::string text;
};
using SharedTextPtr = std::shared_ptr<const SharedText>;

// Where a value sits in the record: member names and list positions, from the root.
using RecordPath = std::vector<std::string>;
Value* valueAt(Value& root, const RecordPath& path);

// A large text of a record and where it sits.
struct LargeText {
  RecordPath path;
  Value* value;
};
// Every text of at least kLargeText characters, in document order.
std::vector<LargeText> largeTexts(Value& root);

// A cheap identity of a text: where its characters live, its length and a sample of them. Every
// change in this code base assigns a new text rather than editing one in place, so a text whose
// identity is unchanged since it was seen holds the same characters.
struct TextIdentity {
  const char* data = nullptr;
  size_t size = 0;
  std::uint64_t sample = 0;
  bool operator==(const TextIdentity&) const = default;
};
TextIdentity identityOf(std::string_view s);

// Hash of a whole text, eight bytes at a step; the same in the page and natively.
std::uint64_t textHash(std::string_view s);

// The kept copies of the large texts of one window.
class TextShelf {
 public:
  // The kept copy of s: the one already known by identity or by equal content, else a new copy.
  // A text about to go away (a passing copy of the record) is kept without being known by place.
  SharedTextPtr keep(std::string_view s, bool lasting = true);
  // The kept copy when s is known by identity; never copies.
  SharedTextPtr known(std::string_view s) const;
  // s now holds the characters of t (it was just made from t).
  void adopt(std::string_view s, const SharedTextPtr& t);
  // Forget identities of texts no longer live; called after a look at the whole record.
  void retain(const std::vector<const json::string*>& live);

 private:
  struct Entry {
    TextIdentity id;
    std::weak_ptr<const SharedText> text;
  };
  std::vector<Entry> entries_;
  std::vector<std::weak_ptr<const SharedText>> all_;  // every kept text still referenced
  std::uint64_t nextId_ = 1;
};

// An undo snapshot: the record with its large texts left empty, and those texts shared.
struct UndoSnapshot {
  Value record;
  std::vector<std::pair<RecordPath, SharedTextPtr>> texts;
};

}  // namespace hm
