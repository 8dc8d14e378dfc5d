#include "sheet/record/store.hpp"

#include <charconv>

#include "sheet/record/record.hpp"

namespace hm {

namespace {
// A path segment that is a list index.
bool indexOf(std::string_view seg, size_t& out) {
  if (seg.empty()) return false;
  auto res = std::from_chars(seg.data(), seg.data() + seg.size(), out);
  return res.ec == std::errc() && res.ptr == seg.data() + seg.size();
}

template <class V>
V* step(V* cur, std::string_view seg) {
  if (!cur) return nullptr;
  if (cur->is_object()) return cur->get_object().if_contains(seg);
  if (cur->is_array()) {
    size_t i;
    if (!indexOf(seg, i) || i >= cur->get_array().size()) return nullptr;
    return &cur->get_array()[i];
  }
  return nullptr;
}
}  // namespace

Store::Store(Platform& platform) : p_(platform) {}

const Value* Store::get(std::string_view path) const {
  const Value* cur = &S;
  size_t start = 0;
  while (cur) {
    size_t dot = path.find('.', start);
    cur = step(cur, path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return cur;
}

void Store::set(std::string_view path, Value value) {
  Value* cur = &S;
  size_t start = 0;
  for (;;) {
    size_t dot = path.find('.', start);
    std::string_view seg = path.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (dot == std::string_view::npos) {
      if (cur->is_object()) {
        cur->get_object()[seg] = std::move(value);
        return;
      }
      size_t i;
      if (cur->is_array() && indexOf(seg, i) && i < cur->get_array().size()) {
        cur->get_array()[i] = std::move(value);
        return;
      }
      throw Refusal("That field could not be changed.");
    }
    cur = step(cur, seg);
    if (!cur || !(cur->is_object() || cur->is_array())) throw Refusal("That field could not be changed.");
    start = dot + 1;
  }
}

UndoSnapshot Store::snapshot() {
  auto large = largeTexts(S);
  std::vector<const json::string*> live;
  for (const auto& l : large) live.push_back(&l.value->get_string());
  shelf_.retain(live);
  UndoSnapshot snap;
  for (const auto& l : large) snap.texts.emplace_back(l.path, shelf_.keep(l.value->get_string()));
  // Copy the record without its large texts: they step aside for the copy (a move keeps their
  // characters where they are) and come back.
  std::vector<Value> aside;
  aside.reserve(large.size());
  for (const auto& l : large) {
    aside.push_back(std::move(*l.value));
    *l.value = json::string();
  }
  auto putBack = [&] {
    for (size_t i = 0; i < large.size(); ++i) *large[i].value = std::move(aside[i]);
  };
  try {
    snap.record = S;
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
  return snap;
}

Value Store::restore(UndoSnapshot snap) {
  Value next = std::move(snap.record);
  for (auto& [path, text] : snap.texts) {
    Value* slot = valueAt(next, path);
    if (!slot) continue;
    // The live record usually still holds the same text: move it over instead of copying.
    Value* live = valueAt(S, path);
    if (live && live->is_string() && shelf_.known(live->get_string()) == text) {
      *slot = std::move(*live);
    } else {
      *slot = json::string(text->text);
      shelf_.adopt(slot->get_string(), text);
    }
  }
  return next;
}

void Store::remember() {
  if (scope_.open) {
    if (scope_.snapshotTaken) return;
    scope_.snapshotTaken = true;
    if (scope_.outside) {
      // The record outside the class view is a copy: keep its large texts on the shelf.
      Value outside = scope_.outside();
      UndoSnapshot snap;
      for (const auto& l : largeTexts(outside)) {
        snap.texts.emplace_back(l.path, shelf_.keep(l.value->get_string(), false));
        *l.value = json::string();
      }
      snap.record = std::move(outside);
      undo.push_back(std::move(snap));
    } else {
      undo.push_back(snapshot());
    }
  } else {
    undo.push_back(snapshot());
  }
  while (undo.size() > kUndoLimit) undo.pop_front();
}

std::string Store::windowTitle() const {
  std::string name(str(get("name")));
  return (name.empty() ? std::string("New character") : name) + " · " + TOOL_NAME;
}

// The draft is the record as compact JSON under KEY, always whole. Writing a long text into local
// storage costs about as much as the text is long (a 4 MB portrait: tens of milliseconds), so
// while the record holds large texts that the stored draft already has, a change is written as
// the record without them, under RECENT_KEY beside the draft: a header line naming the stored
// draft it completes (length and hash) and where each large text's literal is taken from it, then
// the record's text without those literals. Reading puts the two together again; a header that
// does not match the stored draft is ignored. The draft is written whole again when a large text
// changes, at quiet moments and when the page goes away, and every whole write removes the text
// beside it. Both writes are synchronous, so the device holds the current record after every mark.
bool Store::storeDraft() {
  std::vector<TextHole> holes;
  std::string small = stringifyWithHoles(S, kLargeText, holes);
  std::vector<const json::string*> live;
  for (const auto& h : holes) live.push_back(h.text);
  shelf_.retain(live);
  bool same = base_.valid && holes.size() == base_.texts.size();
  for (size_t i = 0; same && i < holes.size(); ++i) same = identityOf(*holes[i].text) == base_.texts[i].id;
  if (same) {
    std::string header = "{\"base\":{\"length\":" + std::to_string(base_.length) + ",\"hash\":\"" +
                         std::to_string(base_.hash) + "\"},\"texts\":[";
    for (size_t i = 0; i < holes.size(); ++i)
      header += (i ? ",[" : "[") + std::to_string(holes[i].at) + "," + std::to_string(base_.texts[i].from) + "," +
                std::to_string(base_.texts[i].to) + "]";
    header += "]}\n";
    recentMayExist_ = true;
    if (p_.storageSet(RECENT_KEY, header + small)) {
      recentOurs_ = true;
      return true;
    }
  }
  return writeWhole(small, holes);
}

bool Store::writeWhole(const std::string& small, const std::vector<TextHole>& holes) {
  DraftBase next;
  std::string whole;
  if (holes.empty()) {
    whole = small;
  } else {
    size_t size = small.size();
    for (const auto& h : holes) size += h.text->size() + 2;
    whole.reserve(size);
    size_t prev = 0;
    for (const auto& h : holes) {
      whole.append(small, prev, h.at - prev);
      size_t from = whole.size();
      whole += quote(*h.text);
      next.texts.push_back({identityOf(*h.text), from, whole.size()});
      prev = h.at;
    }
    whole.append(small, prev, std::string::npos);
  }
  // A refused write leaves the stored draft as it was, so what is known about it still holds.
  if (!p_.storageSet(KEY, whole)) return false;
  next.valid = !holes.empty();
  next.length = whole.size();
  if (next.valid) next.hash = textHash(whole);
  base_ = std::move(next);
  if (recentMayExist_) p_.storageRemove(RECENT_KEY);
  recentMayExist_ = recentOurs_ = false;
  return true;
}

void Store::settleDraft() {
  if (!recentOurs_) return;
  std::vector<TextHole> holes;
  std::string small = stringifyWithHoles(S, kLargeText, holes);
  writeWhole(small, holes);
}

void Store::draftChangedElsewhere() {
  base_ = DraftBase{};
  recentMayExist_ = true;
  recentOurs_ = false;
}

namespace {
// The stored draft with the text kept beside it put in, or nothing when they do not belong together.
std::optional<std::string> withRecent(const std::string& draft, const std::string& recent) {
  size_t nl = recent.find('\n');
  if (nl == std::string::npos) return std::nullopt;
  Value header = parseJson(std::string_view(recent).substr(0, nl), 8);
  const Value* base = member(header, "base");
  if (!base) return std::nullopt;
  if (num(member(*base, "length"), -1) != static_cast<double>(draft.size())) return std::nullopt;
  if (str(member(*base, "hash")) != std::to_string(textHash(draft))) return std::nullopt;
  const Value* texts = member(header, "texts");
  if (!texts || !texts->is_array()) return std::nullopt;
  std::string_view body = std::string_view(recent).substr(nl + 1);
  std::string out;
  size_t prev = 0;
  for (const auto& t : texts->get_array()) {
    if (!t.is_array() || t.get_array().size() != 3) return std::nullopt;
    const auto& a = t.get_array();
    double at = num(a[0], -1), from = num(a[1], -1), to = num(a[2], -1);
    if (at < static_cast<double>(prev) || at > static_cast<double>(body.size()) || from < 0 || to < from ||
        to > static_cast<double>(draft.size()))
      return std::nullopt;
    out.append(body.substr(prev, static_cast<size_t>(at) - prev));
    out.append(draft, static_cast<size_t>(from), static_cast<size_t>(to - from));
    prev = static_cast<size_t>(at);
  }
  out.append(body.substr(prev));
  return out;
}
}  // namespace

std::optional<std::string> Store::readDraft() {
  auto draft = p_.storageGet(KEY);
  auto recent = p_.storageGet(RECENT_KEY);
  recentMayExist_ = recent && !recent->empty();
  recentOurs_ = false;
  base_ = DraftBase{};
  if (!draft) return draft;
  if (recentMayExist_) {
    try {
      if (auto whole = withRecent(*draft, *recent)) return whole;
    } catch (const std::exception&) {
      // An unreadable text beside the draft: the draft alone is the last whole record.
    }
  }
  return draft;
}

std::uint64_t Store::portraitOnPage() {
  const Value* pic = get("portrait");
  if (!pic || !pic->is_string() || pic->get_string().empty()) return 0;
  std::string_view url = pic->get_string();
  if (!pagePortrait_ || shelf_.known(url) != pagePortrait_) {
    SharedTextPtr next = shelf_.keep(url);
    if (next != pagePortrait_) {
      pagePortrait_ = std::move(next);
      if (signals.portrait) signals.portrait(pagePortrait_->id, url);
    }
  }
  return pagePortrait_->id;
}

void Store::mark() {
  if (scope_.open) {
    scope_.changed = true;
    return;
  }
  dirty = true;
  ++markSeq;
  setStatus(storeDraft() ? "Draft stored · save JSON to keep" : "Unsaved · please save JSON");
  setTitle();
}

void Store::commit(std::string_view logText) {
  if (!logText.empty()) log(logText);
  if (scope_.open) {
    scope_.changed = true;
    scope_.redraw = true;
    return;
  }
  mark();
  if (redraw) redraw();
}

void Store::log(std::string_view text) {
  Value* l = member(S, "log");
  if (!l || !l->is_array()) {
    S.as_object()["log"] = Array{};
    l = member(S, "log");
  }
  auto& a = l->get_array();
  a.insert(a.begin(), Object{{"time", p_.localTimeHM()}, {"text", text}});
  if (a.size() > kLogLimit) a.resize(kLogLimit);
}

void Store::replace(Value next) {
  std::string before(str(member(S, "id")));
  S = std::move(next);
  if (std::string(str(member(S, "id"))) != before && identityChanged) identityChanged();
}

void Store::undoAction() {
  if (undo.empty()) {
    notify("No recorded action to undo.");
    return;
  }
  UndoSnapshot prev = std::move(undo.back());
  undo.pop_back();
  replace(restore(std::move(prev)));
  mark();
  if (redraw) redraw();
  notify("Last recorded action undone.");
}

void Store::beginScope(std::function<Value()> outsideRecord) {
  scope_ = Scope{};
  scope_.open = true;
  scope_.outside = std::move(outsideRecord);
}

bool Store::endScope() {
  bool changed = scope_.changed, redrawWanted = scope_.redraw;
  scope_ = Scope{};
  if (changed) mark();
  return redrawWanted;
}

}  // namespace hm
