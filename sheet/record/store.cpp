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

Store::Store(Platform& platform, Effects& effects) : p_(platform), fx_(effects) {}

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

void Store::remember() {
  if (scope_.open) {
    if (scope_.snapshotTaken) return;
    scope_.snapshotTaken = true;
    undo.push_back(scope_.outside ? scope_.outside() : S);
  } else {
    undo.push_back(S);
  }
  while (undo.size() > kUndoLimit) undo.pop_front();
}

std::string Store::windowTitle() const {
  std::string name(str(get("name")));
  return (name.empty() ? std::string("New character") : name) + " · " + TOOL_NAME;
}

bool Store::storeDraft() { return p_.storageSet(KEY, stringify(S)); }

void Store::mark() {
  if (scope_.open) {
    scope_.changed = true;
    return;
  }
  dirty = true;
  ++markSeq;
  fx_.status(storeDraft() ? "Draft stored · save JSON to keep" : "Unsaved · please save JSON");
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
  Value prev = std::move(undo.back());
  undo.pop_back();
  replace(std::move(prev));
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
