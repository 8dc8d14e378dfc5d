// The item catalogue's entries and what adding one builds.
#include "sheet/rules/catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <regex>

#include "sheet/record/platform.hpp"
#include "sheet/record/record.hpp"
#include "sheet/rules/attacks.hpp"
#include "sheet/rules/context.hpp"

namespace hm {

// The first of each pair is the text catalogueFilter compares with an entry's category c, where
// "all" switches that filter off; the second is the shorter label.
const std::vector<std::pair<std::string, std::string>> GH_CAT_GROUPS = {
    {"all", "All"},          {"Weapons", "Weapons"}, {"Armour", "Armour"},
    {"Adventuring gear", "Gear"}, {"Tools", "Tools"}, {"Mounts and vehicles", "Mounts"},
    {"Magic items", "Magic items"}};
// The order here is the order itemRarities lists an entry's rarities in; "Rare" needs its own test
// there because it is also part of "Very Rare".
const std::vector<std::string> GH_RARITIES = {"Common", "Uncommon", "Rare", "Very Rare", "Legendary", "Artifact"};

namespace {

// Decodes one UTF-8 character at s[i] (advancing i); a broken sequence gives its first byte.
unsigned decode(std::string_view s, size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the count of continuation bytes: 0xF0 and up three, 0xE0 and up two, 0xC0
  // and up one. ASCII and stray continuation bytes count none and come back as themselves.
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A sequence that would run past the end of the text is taken as its single lead byte, so the
  // caller still moves forward one byte.
  if (extra == 0 || i + extra >= s.size()) {
    ++i;
    return b;
  }
  // The mask keeps the payload bits of the lead byte. For the two bytes C3 A9, c starts as 0xC3 &
  // 0x1F = 3, and the loop gives (3 << 6) | 0x29 = 0xE9.
  unsigned c = b & (0x3F >> extra);
  for (int k = 1; k <= extra; ++k) {
    auto n = static_cast<unsigned char>(s[i + k]);
    // A byte without the 10xxxxxx pattern ends the sequence. Only the lead byte is consumed, so
    // that byte is decoded on its own next time.
    if ((n & 0xC0) != 0x80) {
      ++i;
      return b;
    }
    c = (c << 6) | (n & 0x3F);
  }
  i += extra + 1;
  return c;
}

// The plain letters of an accented Latin letter (lower case), or null when it is not one.
const char* fold(unsigned c) {
  // Indexed by c - 0xC0. Both halves map to the same plain letters, so case is folded as well as
  // the accent. An empty entry is still non-null, so folded appends nothing for it even when
  // keeping other characters.
  static const char* const latin1[64] = {
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0-CF
      "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "ss",  // D0-DF
      "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0-EF
      "d", "n", "o", "o", "o", "o", "o", "",  "o", "u", "u", "u", "u", "y", "th", "y"};  // F0-FF
  if (c >= 0xC0 && c <= 0xFF) return latin1[c - 0xC0];
  struct Range {
    unsigned from, to;
    const char* s;
  };
  // Each range covers the upper and lower case forms of one base letter. The ranges are scanned in
  // order, and the first that holds c wins.
  static const Range extA[] = {{0x100, 0x105, "a"}, {0x106, 0x10D, "c"}, {0x10E, 0x111, "d"}, {0x112, 0x11B, "e"},
                               {0x11C, 0x123, "g"}, {0x124, 0x127, "h"}, {0x128, 0x131, "i"}, {0x132, 0x133, "ij"},
                               {0x134, 0x135, "j"}, {0x136, 0x138, "k"}, {0x139, 0x142, "l"}, {0x143, 0x14B, "n"},
                               {0x14C, 0x151, "o"}, {0x152, 0x153, "oe"}, {0x154, 0x159, "r"}, {0x15A, 0x161, "s"},
                               {0x162, 0x167, "t"}, {0x168, 0x173, "u"}, {0x174, 0x175, "w"}, {0x176, 0x178, "y"},
                               {0x179, 0x17E, "z"}, {0x17F, 0x17F, "s"}};
  for (const auto& r : extA)
    if (c >= r.from && c <= r.to) return r.s;
  // Null makes folded treat the character as an "other" one: copied or dropped as its flag says.
  return nullptr;
}

// Lower case with accents folded; other characters kept when `keepOthers`, else dropped, so the
// result holds only a-z, 0-9 and "+".
std::string folded(std::string_view s, bool keepOthers) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    // at marks where the character began, so a kept non-Latin character is copied with all of its
    // original bytes.
    size_t at = i;
    unsigned c = decode(s, i);
    // ASCII: capitals are lowered, and letters, digits and "+" are kept. For "Ring +1", keepOthers
    // false gives "ring+1" and keepOthers true gives "ring +1".
    if (c < 0x80) {
      char ch = static_cast<char>(c);
      if (ch >= 'A' && ch <= 'Z') out += static_cast<char>(ch - 'A' + 'a');
      else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '+') out += ch;
      else if (keepOthers) out += ch;
    } else if (const char* f = fold(c)) {
      out += f;
    } else if (keepOthers) {
      out.append(s.substr(at, i - at));
    }
  }
  return out;
}

// A collation key close to the page's locale order: case and accents count only to break ties,
// white space sorts before punctuation, punctuation before digits and letters.
std::string sortKey(std::string_view s) {
  // Folding first makes "Éclat" and "eclat" give the same key; build breaks such ties by the raw
  // name. Non-ASCII bytes pass unchanged and so sort after all ASCII. "+" counts as punctuation
  // here.
  std::string f = folded(s, true), out;
  out.reserve(f.size());
  for (char ch : f) {
    auto u = static_cast<unsigned char>(ch);
    // White space becomes \x01 and other ASCII punctuation \x02, so "Oil of X" (\x01 after "oil")
    // sorts before "Oil, X" (\x02 after "oil").
    if (ch == ' ' || ch == '\t' || ch == '\n') out += '\x01';
    else if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9')) out += ch;
    else if (u >= 0x80) out += ch;
    else out += '\x02';
  }
  return out;
}

std::string textOf(const Value& rec, std::string_view key) { return text(member(rec, key)); }

// SRD records always get source "S" and may get an alias and page positions. Other records keep
// their own src, or "S" when it is empty.
CatEntry entryOf(const Value& rec, const Datasets& d, bool srd) {
  CatEntry e;
  e.n = textOf(rec, "n");
  e.c = textOf(rec, "c");
  e.t = textOf(rec, "t");
  e.r = textOf(rec, "r");
  e.cost = textOf(rec, "cost");
  e.d = textOf(rec, "d");
  e.k = textOf(rec, "k");
  e.src = srd ? std::string("S") : textOf(rec, "src");
  if (e.src.empty()) e.src = "S";
  // An empty text condition becomes false, so itemMeta shows no attunement rather than "Requires
  // attunement " with nothing after it.
  if (const Value* a = member(rec, "a")) e.a = a->is_string() && a->get_string().empty() ? Value(false) : *a;
  e.w = num(member(rec, "w"));
  e.summary = truthy(member(rec, "summary"));
  if (srd) {
    if (const Value* aka = d.HM_ITEM_AKA.if_contains(e.n)) e.aka = text(*aka);
    // The four numbers are the start page, the offset in that page, the end page and the offset in
    // that page, as cutText reads them. Without them hasText stays false and itemText falls back
    // to d.
    if (const Value* p = member(rec, "p"); p && p->is_array() && p->get_array().size() >= 4) {
      e.hasText = true;
      for (int k = 0; k < 4; ++k) e.p[k] = static_cast<int>(num(p->get_array()[k]));
    }
  }
  // Folding with other characters dropped removes the spaces. "Potion of Healing" with type
  // "Potion" and no alias gives "potionofhealingpotion", so a query word can match across word
  // boundaries.
  e.key = catalogueKey(e.n + " " + e.aka + " " + e.t);
  return e;
}

// SRD items come before the extras. The stable sort keeps that dataset order when both the key and
// the raw name are equal.
std::vector<CatEntry> build(const Datasets& d) {
  std::vector<CatEntry> out;
  for (const auto& r : d.HM_ITEMS_SRD) out.push_back(entryOf(r, d, true));
  for (const auto& r : d.HM_ITEMS_EXTRA) out.push_back(entryOf(r, d, false));
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < out.size(); ++i) keys.push_back({sortKey(out[i].n), i});
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return out[a.second].n < out[b.second].n;
  });
  std::vector<CatEntry> sorted;
  sorted.reserve(out.size());
  for (auto& [k, i] : keys) sorted.push_back(std::move(out[i]));
  for (size_t i = 0; i < sorted.size(); ++i) {
    // i is set after sorting, so it equals the entry's position in the cached list;
    // catalogueItemById and the base choice in cataloguePlan rely on this.
    sorted[i].i = static_cast<int>(i);
    sorted[i].rarities = itemRarities(sorted[i]);
  }
  return sorted;
}

// Pages are numbered from 1. The first page is cut from offset p[1], the last up to p[3], and
// pages between are taken whole. For {3, 100, 4, 50}: page 3 from character 100 on, then page 4's
// first 50 characters.
std::string cutText(const CatEntry& e) {
  const Value* pages = member(datasets().CORE2024, "pages");
  if (!pages || !pages->is_array()) return "";
  const Array& list = pages->get_array();
  std::string out;
  bool first = true;
  for (int n = e.p[0]; n <= e.p[2]; ++n) {
    if (n < 1 || static_cast<size_t>(n) > list.size()) continue;  // pages outside the document give nothing
    std::string t = text(member(list[static_cast<size_t>(n) - 1], "text"));
    // Negative offsets clamp to 0 and offsets past the text clamp to its length.
    size_t from = n == e.p[0] ? std::min<size_t>(static_cast<size_t>(std::max(0, e.p[1])), t.size()) : 0;
    size_t to = n == e.p[2] ? std::min<size_t>(static_cast<size_t>(std::max(0, e.p[3])), t.size()) : t.size();
    std::string piece = to > from ? t.substr(from, to - from) : std::string();
    // Pages are joined with a blank line, which itemText later splits into paragraphs and may
    // merge back when a sentence runs over the page.
    out += (first ? "" : "\n\n") + piece;
    first = false;
  }
  return out;
}

bool isSpace(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
bool isLowerStart(std::string_view s) { return !s.empty() && s[0] >= 'a' && s[0] <= 'z'; }

// The last byte is checked for ASCII closers. The curly quotes and guillemet take several bytes in
// UTF-8, so they are compared as suffixes.
bool endsSentence(std::string_view s) {
  if (s.empty()) return false;
  char last = s.back();
  if (last == '.' || last == '!' || last == '?' || last == ':' || last == ')' || last == '"' || last == '\'') return true;
  for (std::string_view q : {"\u201D", "\u2019", "\u00BB"})
    if (s.size() >= q.size() && s.substr(s.size() - q.size()) == q) return true;
  return false;
}

// An unknown key gives "".
const char* abilityName(std::string_view key) {
  static const std::map<std::string_view, const char*> names{{"str", "Strength"},     {"dex", "Dexterity"},
                                                              {"con", "Constitution"}, {"int", "Intelligence"},
                                                              {"wis", "Wisdom"},       {"cha", "Charisma"}};
  auto it = names.find(key);
  return it == names.end() ? "" : it->second;
}

// Empty parts are skipped along with their separator: {"Ring", "", "Rare"} joined by " · " gives
// "Ring · Rare".
std::string joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    out += (out.empty() ? "" : std::string(sep)) + p;
  }
  return out;
}

// The whole part of a typed number, if it is one.
std::optional<double> wholePart(std::string_view s) {
  auto n = textToNumber(s);
  if (!n || !std::isfinite(*n)) return std::nullopt;
  return std::trunc(*n);
}

// Trims, lowers and collapses each run of white space to one space, so "  Long   Sword " and "long
// sword" compare equal when catalogueApply looks for an attack.
std::string spacedLower(std::string_view s) {
  std::string out;
  bool space = false;
  for (char ch : trim(s)) {
    if (isSpace(ch)) {
      space = true;
      continue;
    }
    if (space && !out.empty()) out += ' ';
    space = false;
    out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  return out;
}

}  // namespace

// The list is built once per Datasets object and rebuilt only when a different one is passed. A
// rebuild replaces the vector, so pointers into it taken earlier no longer point at these entries.
const std::vector<CatEntry>& catalogueItems(const Datasets& d) {
  static const Datasets* built = nullptr;
  static std::vector<CatEntry> entries;
  if (built != &d) {
    entries = build(d);
    built = &d;
  }
  return entries;
}

const std::vector<CatEntry>& catalogueItems() { return catalogueItems(datasets()); }

// The id is an entry's index i in the sorted list; negative or too-large ids give null.
const CatEntry* catalogueItemById(int id) {
  const auto& all = catalogueItems();
  return id >= 0 && static_cast<size_t>(id) < all.size() ? &all[static_cast<size_t>(id)] : nullptr;
}

// An exact, case-sensitive match; the first entry with that name wins.
const CatEntry* itemByName(std::string_view name) {
  for (const auto& e : catalogueItems())
    if (e.n == name) return &e;
  return nullptr;
}

// Maps a source code to a full title; an unknown code gives "".
std::string itemSource(std::string_view code) {
  static const std::map<std::string_view, const char*> titles{
      {"S", "Free rules 2024 (SRD 5.2.1)"},
      {"D", "Dungeon Master\u2019s Guide (2014 and 2024)"},
      {"D24", "Dungeon Master\u2019s Guide (2024)"},
      {"D14", "Dungeon Master\u2019s Guide (2014)"},
      {"X", "Xanathar\u2019s Guide to Everything"},
      {"T", "Tasha\u2019s Cauldron of Everything"},
      {"F", "Fizban\u2019s Treasury of Dragons"},
      {"P14", "Player\u2019s Handbook (2014)"}};
  auto it = titles.find(code);
  return it == titles.end() ? std::string() : it->second;
}

std::vector<std::string> itemText(const CatEntry& e) {
  // Entries without page positions give their d as one paragraph, or nothing when d is empty.
  if (!e.hasText) return e.d.empty() ? std::vector<std::string>{} : std::vector<std::string>{e.d};
  std::string all = cutText(e);
  // Paragraphs at blank lines; inside one, every line break with its white space becomes a space.
  std::vector<std::string> paras;
  size_t i = 0;
  while (i <= all.size()) {
    size_t end = i;
    // A blank line: a line break, optional white space, another line break.
    size_t cut = std::string::npos, next = all.size() + 1;
    for (size_t k = i; k < all.size(); ++k) {
      if (all[k] != '\n') continue;
      size_t j = k + 1;
      while (j < all.size() && isSpace(all[j]) && all[j] != '\n') ++j;
      if (j < all.size() && all[j] == '\n') {
        cut = k;
        next = j + 1;
        break;
      }
    }
    end = cut == std::string::npos ? all.size() : cut;
    std::string p, raw = all.substr(i, end - i);
    for (size_t k = 0; k < raw.size(); ++k) {
      // A break inside a paragraph drops the white space already written and the white space that
      // follows, then adds one space: "word \n  next" becomes "word next".
      if (raw[k] == '\n' || raw[k] == '\r') {
        while (!p.empty() && isSpace(p.back())) p.pop_back();
        while (k + 1 < raw.size() && isSpace(raw[k + 1])) ++k;
        p += ' ';
      } else {
        p += raw[k];
      }
    }
    p = trim(p);
    if (!p.empty()) paras.push_back(p);
    if (cut == std::string::npos) break;
    i = next;
  }
  // Merges paragraphs that a page or column break split in the middle of a sentence.
  std::vector<std::string> out;
  for (auto& p : paras) {
    if (!out.empty()) {
      std::string& prev = out.back();
      // A paragraph ending in a lower-case letter and "-", followed by one starting in lower case,
      // loses the hyphen and is joined directly: "magi-" and "cal" give "magical".
      bool hyphen = prev.size() >= 2 && prev.back() == '-' && prev[prev.size() - 2] >= 'a' && prev[prev.size() - 2] <= 'z';
      if (hyphen && isLowerStart(p)) {
        prev.pop_back();
        prev += p;
        continue;
      }
      // With no sentence end before it, a paragraph starting in lower case or with "(" continues
      // the one before it, joined by a space.
      if (!endsSentence(prev) && (isLowerStart(p) || p[0] == '(')) {
        prev += " " + p;
        continue;
      }
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<std::string> itemRarities(const CatEntry& e) {
  std::vector<std::string> out;
  for (const auto& r : GH_RARITIES) {
    if (r != "Rare") {
      if (e.r.find(r) != std::string::npos) out.push_back(r);
      continue;
    }
    // Each "Very Rare" is erased first. "Rare" then counts only at the start, after "(" or after a
    // space not preceded by "y". For "Very Rare or Rare", erasing leaves " or Rare", which
    // matches.
    std::string s = e.r;
    for (size_t at; (at = s.find("Very Rare")) != std::string::npos;) s.erase(at, 9);
    for (size_t at = s.find("Rare"); at != std::string::npos; at = s.find("Rare", at + 1)) {
      bool ok = at == 0 || s[at - 1] == '(' || (at >= 2 && s[at - 1] == ' ' && s[at - 2] != 'y');
      if (ok) {
        out.push_back(r);
        break;
      }
    }
  }
  return out;
}

std::string itemMeta(const CatEntry& e) {
  std::string att;
  // A text condition is appended: "by a wizard" gives "Requires attunement by a wizard". Any other
  // truthy value gives the bare phrase.
  if (e.a.is_string()) att = "Requires attunement " + std::string(e.a.get_string());
  else if (truthy(e.a)) att = "Requires attunement";
  return joined({e.t, e.r, att}, " · ");
}

// The same folding as the entry keys, so query words and keys compare in one alphabet.
std::string catalogueKey(std::string_view text) { return folded(text, false); }

// Splits at white space, ",", ";" and "/"; words that fold to nothing, such as "-", are dropped.
// "Plate, +1" gives {"plate", "+1"}.
std::vector<std::string> catalogueWords(std::string_view query) {
  std::vector<std::string> out;
  std::string word;
  auto flush = [&] {
    std::string k = catalogueKey(word);
    if (!k.empty()) out.push_back(std::move(k));
    word.clear();
  };
  for (char ch : query) {
    if (isSpace(ch) || ch == ',' || ch == ';' || ch == '/') flush();
    else word += ch;
  }
  flush();
  return out;
}

// Each word must appear somewhere in the key; an empty word list matches every entry.
bool catalogueMatches(std::string_view key, const std::vector<std::string>& words) {
  for (const auto& w : words)
    if (key.find(w) == std::string_view::npos) return false;
  return true;
}

std::vector<const CatEntry*> catalogueFilter(const CatFilter& f) {
  std::vector<std::string> words = catalogueWords(f.q);
  std::vector<const CatEntry*> out;
  for (const auto& e : catalogueItems()) {
    if (f.cat != "all" && e.c != f.cat) continue;
    if (!f.rar.empty() && std::find(e.rarities.begin(), e.rarities.end(), f.rar) == e.rarities.end()) continue;
    // Source "S" keeps only SRD entries and "X" only the others; any other value keeps both.
    if (f.src == "S" && e.src != "S") continue;
    if (f.src == "X" && e.src == "S") continue;
    if (!catalogueMatches(e.key, words)) continue;
    out.push_back(&e);
  }
  return out;
}

// "Weapon, +1, +2, or +3" gives "Weapon". A name without that tail, or made of the tail alone,
// gives "".
std::string cataloguePlus(std::string_view name) {
  constexpr std::string_view tail = ", +1, +2, or +3";
  if (name.size() <= tail.size() || name.substr(name.size() - tail.size()) != tail) return "";
  return std::string(name.substr(0, name.size() - tail.size()));
}

CatBases catalogueBases(const CatEntry& e) {
  CatBases out;
  if (!e.magic()) return out;
  // Bases exist only for magic items typed "Armor (...)" or "Weapon (...)"; the text between the
  // parentheses names them.
  bool armour = e.t.starts_with("Armor (") && e.t.ends_with(")");
  bool weapon = e.t.starts_with("Weapon (") && e.t.ends_with(")");
  if (!armour && !weapon) return out;
  size_t open = e.t.find('(');
  std::string inside = e.t.substr(open + 1, e.t.size() - open - 2);
  std::vector<std::string> names;
  {
    // ", or " must be replaced before " or ", or it would leave ", , ". "Longsword, Shortsword, or
    // Scimitar" then splits into three lower-cased names.
    std::string s = inside;
    for (std::string_view sep : {", or ", " or "})
      for (size_t at; (at = s.find(sep)) != std::string::npos;) s.replace(at, sep.size(), ", ");
    size_t from = 0;
    while (from <= s.size()) {
      size_t at = s.find(", ", from);
      std::string part = lower(trim(s.substr(from, at == std::string::npos ? std::string::npos : at - from)));
      if (!part.empty()) names.push_back(part);
      if (at == std::string::npos) break;
      from = at + 2;
    }
  }
  auto named = [&](const CatEntry& x) { return std::find(names.begin(), names.end(), lower(x.n)) != names.end(); };
  const auto& all = catalogueItems();
  if (armour) {
    // A "Shield" base lists every shield, and kind is set only when at least one exists.
    if (inside == "Shield") {
      for (const auto& x : all)
        if (x.c == "Armour" && x.k == "shield") out.list.push_back(&x);
      if (!out.list.empty()) out.kind = "shield";
      return out;
    }
    // "Any" armour is filtered by the weight words it contains; with none of them it takes all
    // non-shield armour. "Except Hide" also drops Hide Armor.
    bool any = inside.starts_with("Any");
    bool light = inside.find("Light") != std::string::npos, medium = inside.find("Medium") != std::string::npos,
         heavy = inside.find("Heavy") != std::string::npos, noHide = inside.find("Except Hide") != std::string::npos;
    for (const auto& x : all) {
      if (x.c != "Armour" || x.k == "shield") continue;
      if (any) {
        bool weight = (light && x.t.starts_with("Light")) || (medium && x.t.starts_with("Medium")) ||
                      (heavy && x.t.starts_with("Heavy")) || (!light && !medium && !heavy);
        if (!weight || (noHide && x.n == "Hide Armor")) continue;
      } else if (!named(x)) {
        continue;
      }
      out.list.push_back(&x);
    }
    if (!out.list.empty()) out.kind = "armour";
    return out;
  }
  // Ammunition bases give an empty list, so kind stays empty and the item is added as plain gear.
  if (inside.find("Ammunition") != std::string::npos || inside == "Arrow") return out;
  for (const auto& x : all) {
    if (x.c != "Weapons") continue;
    bool take;
    // The "Any" forms are tested from the most specific to the plain "Any", since each of them
    // starts with "Any".
    if (inside.starts_with("Any Melee")) take = x.t.find("Melee") != std::string::npos;
    else if (inside.starts_with("Any Sword")) take = lower(x.n).ends_with("sword") || x.n == "Rapier" || x.n == "Scimitar";
    else if (inside.starts_with("Any")) take = true;
    else if (inside == "Firearm") take = x.n == "Musket" || x.n == "Pistol";
    else take = named(x);
    if (take) out.list.push_back(&x);
  }
  if (!out.list.empty()) out.kind = "weapon";
  return out;
}

std::optional<CatWield> catalogueWield(const CatEntry& e) {
  if (!e.magic() || !e.hasText) return std::nullopt;
  // The bonus is one digit, read from its character; the weapon is then looked up by its exact
  // name, and a missing weapon gives nullopt.
  static const std::regex re("(?:wielded|functions) as a magic (Quarterstaff|Mace) that grants a \\+(\\d) bonus to attack rolls and damage rolls");
  std::string body;
  for (const auto& p : itemText(e)) body += p + "\n";
  std::smatch m;
  if (!std::regex_search(body, m, re)) return std::nullopt;
  const CatEntry* w = itemByName(m[1].str());
  if (!w) return std::nullopt;
  return CatWield{w, m[2].str()[0] - '0'};
}

int catalogueMagic(const CatEntry& e) {
  // The dataset's magic table takes precedence over the text. Otherwise the first bonus phrase
  // matching the type prefix is read, and 0 means none was found.
  if (const Value* m = datasets().HM_ITEM_MAGIC.if_contains(e.n)) return static_cast<int>(num(*m));
  if (!e.hasText) return 0;
  std::string body;
  for (const auto& p : itemText(e)) body += p + "\n";
  std::smatch m;
  if (e.t.starts_with("Armor")) {
    static const std::regex re("\\+(\\d) bonus to (?:AC|Armor Class)");
    if (std::regex_search(body, m, re)) return m[1].str()[0] - '0';
  } else if (e.t.starts_with("Weapon")) {
    static const std::regex re("\\+(\\d) bonus to (?:the )?attack(?: rolls)? and damage rolls");
    if (std::regex_search(body, m, re)) return m[1].str()[0] - '0';
  }
  return 0;
}

std::string catalogueApplies(const CatEntry& e) {
  if (e.c == "Weapons") return "Adds the weapon to your inventory and its attack to the Attacks panel.";
  if (e.c == "Armour") return "Adds it to your inventory. Equip it in Loadout to use its Armour Class.";
  std::string need = e.attunes() ? " once it is equipped and attuned" : " while it is equipped";
  bool plus = !cataloguePlus(e.n).empty();
  std::vector<std::string> parts;
  CatBases bases = catalogueBases(e);
  // A shield's bonus comes only from the magic table; other bases go through catalogueMagic, and
  // items without bases get 0.
  int magic = bases.kind.empty() ? 0 : bases.kind == "shield" ? static_cast<int>(num(datasets().HM_ITEM_MAGIC.if_contains(e.n)))
                                                              : catalogueMagic(e);
  if (bases.kind == "armour" || bases.kind == "shield") {
    std::string s = bases.kind == "shield" ? "Counts as a shield (+2 Armour Class)" : "Gives the Armour Class of the armour it is made from";
    // Items with a choice of +1 to +3 name the chosen bonus rather than a number.
    if (plus) s += ", plus the bonus you choose";
    else if (magic) s += ", plus " + std::to_string(magic);
    parts.push_back(s + ", while equipped");
  } else if (bases.kind == "weapon") {
    parts.push_back("Adds its attack" + (plus    ? std::string(" with the bonus you choose")
                                         : magic ? " with +" + std::to_string(magic) + " to hit and damage"
                                                 : std::string(", with no flat bonus")));
  } else if (auto w = catalogueWield(e)) {
    parts.push_back("Adds a " + w->weapon->n + " attack with +" + std::to_string(w->bonus) + " to hit and damage");
  }
  if (datasets().HM_ITEM_FX.contains(e.n)) parts.push_back("Its flat bonuses are applied" + need);
  const auto& scores = scoreItems(datasets());
  if (auto it = scores.find(e.n); it != scores.end())
    parts.push_back(std::string("Sets your ") + abilityName(it->second.first) + " to " + formatNumber(it->second.second) +
                    " if it is lower" + need);
  if (e.n == "Bracers of Defense")
    parts.push_back("Adds +2 Armour Class" + need + ", only while you wear no armour and use no shield");
  // The sentences are joined with ". " and closed with a last sentence about anything left to
  // track.
  if (!parts.empty()) return joined(parts, ". ") + ". Anything else in its text is yours to track.";
  if (e.magic())
    return "Added as a record with its text. Its effects are not applied to your numbers: track them yourself, or add a custom feature.";
  return "";
}

std::optional<CatAddPlan> cataloguePlan(const CatEntry* e, std::string_view qtyText, std::string_view bonusText,
                                    std::string_view baseText) {
  if (!e) return std::nullopt;
  const Datasets& d = datasets();
  CatAddPlan plan;
  auto q = wholePart(qtyText);
  // Quantity is a whole number of at least 1: "2.7" gives 2, while "0" or text that is no number
  // gives 1.
  plan.qty = q && isSafeInteger(*q) && *q >= 1 ? *q : 1;
  std::string plusName = cataloguePlus(e->n);
  auto b = wholePart(bonusText);
  // The bonus is clamped to 1..3 and defaults to 1: "5" gives 3.
  int bonus = b ? static_cast<int>(clampNumber(*b, 1, 3)) : 1;

  std::string kind = e->c == "Armour" && e->k != "shield" ? "armour" : e->c == "Weapons" ? "weapon" : "";
  const CatEntry* source = e;
  int magic = 0;
  std::string name = e->n;
  CatBases bases = catalogueBases(*e);
  if (!bases.kind.empty()) {
    // A single base is used directly. Several need baseText to name one base's index i; otherwise
    // nothing is added.
    if (bases.list.size() == 1) {
      source = bases.list.front();
    } else {
      auto id = textToNumber(baseText);
      source = nullptr;
      for (const CatEntry* c : bases.list)
        if (id && *id == c->i) source = c;
      if (!source) return std::nullopt;
    }
    kind = bases.kind;
    magic = !plusName.empty()     ? bonus
            : kind == "shield"    ? static_cast<int>(num(d.HM_ITEM_MAGIC.if_contains(e->n)))
                                  : catalogueMagic(*e);
    // "Armor, +1, +2, or +3" on Chain Mail with bonus 2 gives "Chain Mail +2". "Shield, +1, +2, or
    // +3" gives "Shield +2". Without a chosen bonus, several bases give a name like "X
    // (Longsword)".
    if (!plusName.empty()) name = (plusName == "Armor" || plusName == "Weapon" ? source->n : plusName) + " +" + std::to_string(bonus);
    else if (bases.list.size() > 1) name = e->n + " (" + source->n + ")";
  } else if (auto w = catalogueWield(*e)) {
    source = w->weapon;
    kind = "weapon";
    magic = w->bonus;
  } else if (!plusName.empty()) {
    name = plusName + " +" + std::to_string(bonus);
  }

  Value fx = Object{};
  if (const Value* f = d.HM_ITEM_FX.if_contains(e->n); f && f->is_object()) fx = *f;
  bool hasFx = !fx.get_object().empty();
  Value rules;
  // Armour and shields always get mechanics; other items only when they have flat bonuses, active
  // once attuned if they need attunement.
  if (kind == "armour" || kind == "shield") {
    rules = Object{{"enabled", true},
                   {"activation", "equipped"},
                   {"requiresAttunement", e->magic() && e->attunes()},
                   {"armour", kind == "shield" ? std::string("shield") : source->k},
                   {"magic", magic},
                   {"bonuses", fx}};
  } else if (hasFx) {
    rules = Object{{"enabled", true},
                   {"activation", e->attunes() ? "attuned" : "equipped"},
                   {"requiresAttunement", e->attunes()},
                   {"armour", ""},
                   {"magic", 0},
                   {"bonuses", fx}};
  }

  // The notes: the type line, the cost, and the summary or the lead of the rules text.
  std::string lead;
  if (e->summary) {
    lead = e->d + " (Summary. Check the book.)";
  } else {
    std::string all;
    for (const auto& p : itemText(*e)) all += (all.empty() ? "" : " ") + p;
    // Up to 280 characters are kept whole. Longer text is cut at the last ". " after character 20,
    // or else at the last space with an ellipsis.
    if (all.size() <= 280) {
      lead = all;
    } else {
      std::string cut = all.substr(0, 280);
      size_t stop = cut.rfind(". ");
      if (stop != std::string::npos && stop > 20) {
        lead = cut.substr(0, stop + 1);
      } else {
        size_t space = cut.rfind(' ');
        lead = trim(cut.substr(0, space == std::string::npos ? cut.size() : space)) + "\u2026";
      }
    }
  }
  std::string notes = joined({itemMeta(*e), e->cost.empty() ? "" : "Cost " + e->cost, lead}, ". ");
  // Joining with ". " after a part that already ends in "." leaves ".."; each pass removes one dot
  // until none is left.
  for (size_t at; (at = notes.find("..")) != std::string::npos;) notes.erase(at, 1);

  // Mounts and vehicles are kept apart from the character: stabled and not carried.
  bool mount = e->c == "Mounts and vehicles";
  Object item{{"id", ""},
              {"name", name},
              {"qty", plan.qty},
              {"weight", e->w != 0 ? e->w : source->w},
              {"container", mount ? "Stabled or moored" : "On person"},
              {"grade", "Ordinary"},
              {"carried", !mount},
              {"equipped", false},
              {"attuned", false},
              {"weightless", false},
              {"paperwork", ""},
              {"notes", notes},
              {"cat", e->n}};
  if (!rules.is_null()) item["mechanics"] = rules;
  plan.item = std::move(item);
  // An attack is planned only when the base names a weapon the WEAPONS table knows.
  if (kind == "weapon" && !source->k.empty() && d.WEAPONS.contains(source->k)) {
    plan.weaponKey = source->k;
    plan.attackName = name;
    plan.magic = magic;
  }
  return plan;
}

std::string catalogueApply(Value& record, Platform& platform, CatAddPlan plan) {
  auto& item = plan.item.as_object();
  // Each add gets a new id, so adding the same entry twice makes two inventory items.
  item["id"] = uid(platform);
  Object& R = record.as_object();
  if (!plan.weaponKey.empty()) {
    if (!R.contains("attacks") || !R["attacks"].is_array()) R["attacks"] = Array{};
    Array& attacks = R["attacks"].as_array();
    // An existing attack with the same name, ignoring case and spacing, is reused, so both items
    // link to one attack.
    std::string want = spacedLower(plan.attackName), id;
    for (auto& a : attacks) {
      if (!a.is_object() || spacedLower(text(member(a, "name"))) != want) continue;
      // The link is by id: an older attack without one gets one now.
      if (text(member(a, "id")).empty()) a.as_object()["id"] = uid(platform);
      id = text(member(a, "id"));
      break;
    }
    if (id.empty()) {
      id = uid(platform);
      Value w = weaponObject(datasets(), plan.weaponKey, id);
      w.as_object()["name"] = plan.attackName;
      w.as_object()["magic"] = plan.magic;
      attacks.push_back(std::move(w));
    }
    // A disabled mechanics block gives weaponId a home without switching any rules on.
    if (!item.contains("mechanics"))
      item["mechanics"] = Object{{"enabled", false}, {"activation", "equipped"}, {"requiresAttunement", false},
                                 {"armour", ""},     {"magic", 0},              {"bonuses", Object{}}};
    item["mechanics"].as_object()["weaponId"] = id;
  }
  // The message is built before the item is moved into the inventory: quantity 3 gives "Dagger ×3
  // added to your inventory."
  std::string message = std::string(item["name"].get_string()) + (plan.qty > 1 ? " \u00D7" + formatNumber(plan.qty) : "") +
                        " added to your inventory.";
  if (!R.contains("inventory") || !R["inventory"].is_array()) R["inventory"] = Array{};
  R["inventory"].as_array().push_back(std::move(plan.item));
  return message;
}

}  // namespace hm
