// The record store: the live record, undo history, the changed flag, the draft, the activity log,
// the save-status line and notices. Every change goes through remember / mark / commit.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "sheet/record/platform.hpp"
#include "sheet/record/json.hpp"
#include "sheet/record/shared_text.hpp"

namespace hm {

inline constexpr size_t kUndoLimit = 30;
inline constexpr size_t kLogLimit = 100;
// Beside the draft: the changes since the draft was last written whole, while the record holds a
// large text (see storeDraft).
inline constexpr const char* RECENT_KEY = "quellmar-binder-folio-draft-v1-recent";

// A refusal: the notice text travels as the message. Thrown before the first change.
struct Refusal : std::exception {
  std::string message;
  explicit Refusal(std::string m) : message(std::move(m)) {}
  const char* what() const noexcept override { return message.c_str(); }
};

// What the store has to tell the window. The app fills these and turns them into its effects; the
// store knows nothing of pages.
struct StoreSignals {
  std::function<void(std::string_view)> notice, status, title;
  // A portrait the page has not been given yet: its number and data URL.
  std::function<void(std::uint64_t id, std::string_view url)> portrait;
};

class Store {
 public:
  explicit Store(Platform& platform);
  StoreSignals signals;

  Value S;                      // the live record
  std::deque<UndoSnapshot> undo;    // oldest first; large texts are shared, not copied
  bool dirty = false;
  std::uint64_t markSeq = 0;    // raised by every real mark, so a save can tell whether edits came in meanwhile

  // Filled by the app: redraw the page; the record with another id became live.
  std::function<void()> redraw;
  std::function<void()> identityChanged;

  // Field paths: "inventory.3.carried".
  const Value* get(std::string_view path) const;
  // Intermediate members must exist; the last one is created when missing. Throws when a member
  // on the way is missing or is not a container.
  void set(std::string_view path, Value value);

  void remember();
  void mark();
  void commit(std::string_view logText = {});
  void log(std::string_view text);
  void notify(std::string_view text) {
    if (signals.notice) signals.notice(text);
  }
  void setStatus(std::string_view text) {
    if (signals.status) signals.status(text);
  }
  std::string windowTitle() const;
  void setTitle() {
    if (signals.title) signals.title(windowTitle());
  }
  // Writes the draft; false when the platform refused it. See store.cpp for how a record with a
  // large text is written without writing that text again.
  bool storeDraft();
  // The stored draft as it was last written, with any later changes kept beside it put in.
  std::optional<std::string> readDraft();
  // A quiet moment or the page going away: write the draft whole if changes are kept beside it.
  void settleDraft();
  // Another window wrote the draft: the next write must be whole.
  void draftChangedElsewhere();
  // The portrait for the page: the number of the image the platform shows for it (0: none). The
  // data URL itself is handed to the platform once per portrait, not with every render.
  std::uint64_t portraitOnPage();

  void undoAction();
  // Replace the whole live record (create, load, restore, undo).
  void replace(Value next);
  // An undo snapshot of the live record (the record is left as it was).
  UndoSnapshot snapshot();
  // The record a snapshot holds, taking unchanged large texts from the live record.
  Value restore(UndoSnapshot snap);

  // Class scope: controls inside a class row's section act in that row's view. While a scope is
  // open, remember snapshots at most once (the record as it stands outside the scope), mark only
  // notes a change, and commit notes that a redraw is wanted; endScope runs the real mark and
  // reports whether a redraw was asked for.
  void beginScope(std::function<Value()> outsideRecord);
  bool endScope();
  bool inScope() const { return scope_.open; }
  void wantRedraw() { scope_.redraw = true; }

 private:
  Platform& p_;
  TextShelf shelf_;
  // What the stored draft holds, when this window wrote it whole: its length and hash, and where
  // each large text's literal sits in it.
  struct DraftBase {
    bool valid = false;
    size_t length = 0;
    std::uint64_t hash = 0;
    struct Text {
      TextIdentity id;
      size_t from, to;
    };
    std::vector<Text> texts;
  } base_;
  bool recentMayExist_ = true;  // a kept-beside text may be stored (unknown until the draft is read)
  bool recentOurs_ = false;     // this window stored changes beside the draft since its last whole write
  SharedTextPtr pagePortrait_;
  bool writeWhole(const std::string& small, const std::vector<TextHole>& holes);
  struct Scope {
    bool open = false, snapshotTaken = false, changed = false, redraw = false;
    std::function<Value()> outside;
  } scope_;
};

}  // namespace hm
