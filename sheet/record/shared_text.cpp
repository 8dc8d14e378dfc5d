/*
 * Finds, identifies and deduplicates the record's large texts. collect walks the record to list
 * each text of at least kLargeText characters with its path, and valueAt follows such a path back.
 * identityOf and textHash reduce a text to a cheap identity or a full hash, both built from the
 * word and mix steps. TextShelf keeps one shared copy per distinct content: keep tries identities
 * first and content second, adopt records an identity for a copy, and retain drops identities
 * whose text is no longer live.
 */
#include "sheet/record/shared_text.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace hm {

namespace {

// Reads eight bytes through memcpy, which avoids an unaligned load; p must have eight readable
// bytes, and the result follows the host byte order.
std::uint64_t word(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

std::uint64_t mix(std::uint64_t h, std::uint64_t w) {
  h = (h ^ w) * 0x9E3779B97F4A7C15ull;
  return h ^ (h >> 31);
}

// path is pushed before each descent and popped after it, so it always names the value being
// visited; list positions enter it as decimal text. Numbers, booleans and nulls are skipped before
// path is touched.
void collect(Value& v, RecordPath& path, std::vector<LargeText>& out) {
  switch (v.kind()) {
    case json::kind::string:
      if (v.get_string().size() >= kLargeText) out.push_back({path, &v});
      break;
    case json::kind::array: {
      auto& a = v.get_array();
      for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_primitive() && !a[i].is_string()) continue;
        path.push_back(std::to_string(i));
        collect(a[i], path, out);
        path.pop_back();
      }
      break;
    }
    case json::kind::object:
      for (auto& kv : v.get_object()) {
        if (kv.value().is_primitive() && !kv.value().is_string()) continue;
        path.emplace_back(kv.key());
        collect(kv.value(), path, out);
        path.pop_back();
      }
      break;
    default: break;
  }
}

}  // namespace

// An empty path gives the root. A missing member, an index that does not parse or is past the end,
// or a step into a text or number gives null.
Value* valueAt(Value& root, const RecordPath& path) {
  Value* cur = &root;
  for (const auto& seg : path) {
    if (cur->is_object()) {
      cur = cur->get_object().if_contains(seg);
    } else if (cur->is_array()) {
      size_t i = 0;
      auto res = std::from_chars(seg.data(), seg.data() + seg.size(), i);
      if (res.ec != std::errc() || i >= cur->get_array().size()) return nullptr;
      cur = &cur->get_array()[i];
    } else {
      return nullptr;
    }
    if (!cur) return nullptr;
  }
  return cur;
}

std::vector<LargeText> largeTexts(Value& root) {
  std::vector<LargeText> out;
  RecordPath path;
  collect(root, path, out);
  return out;
}

TextIdentity identityOf(std::string_view s) {
  TextIdentity id{s.data(), s.size(), s.size()};
  if (s.size() < 256) {
    id.sample = textHash(s);
    return id;
  }
  // Both ends and words spread over the whole text.
  std::uint64_t h = s.size();
  // The first and last 64 bytes, then 64 words at step (size - 8) / 63, so the last word starts at
  // most at size - 8; for 1000 characters the step is 15 and the words start at 0, 15, up to 945.
  for (size_t i = 0; i < 64; i += 8) h = mix(h, word(s.data() + i));
  for (size_t i = s.size() - 64; i < s.size(); i += 8) h = mix(h, word(s.data() + i));
  size_t step = (s.size() - 8) / 63;
  for (size_t i = 0; i < 64; ++i) h = mix(h, word(s.data() + i * step));
  id.sample = h;
  return id;
}

std::uint64_t textHash(std::string_view s) {
  std::uint64_t h = 0x84222325CBF29CE4ull ^ s.size();
  size_t i = 0;
  for (; i + 8 <= s.size(); i += 8) h = mix(h, word(s.data() + i));
  std::uint64_t tail = 0;
  // The 0 to 7 leftover bytes are packed low byte first into one word; the length in the seed
  // keeps "a" and "a" followed by a zero byte apart.
  for (size_t k = 0; i < s.size(); ++i, ++k) tail |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * k);
  return mix(h, tail);
}

SharedTextPtr TextShelf::known(std::string_view s) const {
  TextIdentity id = identityOf(s);
  for (const auto& e : entries_)
    if (e.id == id) return e.text.lock();
  return nullptr;
}

void TextShelf::adopt(std::string_view s, const SharedTextPtr& t) {
  // Once s lives at an address, any older entry for that address is stale, so it is dropped along
  // with entries whose text has expired.
  std::erase_if(entries_, [&](const Entry& e) { return e.id.data == s.data() || e.text.expired(); });
  entries_.push_back({identityOf(s), t});
}

// With lasting false, the copy is returned without an identity entry, since the address of a
// passing text may soon hold other characters.
SharedTextPtr TextShelf::keep(std::string_view s, bool lasting) {
  if (auto t = known(s)) return t;
  std::erase_if(all_, [](const auto& w) { return w.expired(); });
  for (const auto& w : all_) {
    auto t = w.lock();
    if (t && t->text.size() == s.size() && std::memcmp(t->text.data(), s.data(), s.size()) == 0) {
      if (lasting) adopt(s, t);
      return t;
    }
  }
  auto t = std::make_shared<const SharedText>(SharedText{nextId_++, std::string(s)});
  all_.push_back(t);
  if (lasting) adopt(s, t);
  return t;
}

// Matches by address and length only; an entry survives while some live text sits where its text
// did.
void TextShelf::retain(const std::vector<const json::string*>& live) {
  std::erase_if(entries_, [&](const Entry& e) {
    if (e.text.expired()) return true;
    return std::none_of(live.begin(), live.end(),
                        [&](const json::string* s) { return s->data() == e.id.data && s->size() == e.id.size; });
  });
}

}  // namespace hm
