/*
 * Gives boost::json values JavaScript's number, text and output rules, so records read and write
 * as the browser format expects. Reading goes through JsonReader, which feeds parts to a
 * depth-limited stream parser and turns its errors into ParseError messages, using the UTF-8 check
 * to report byte-level failures. Writing goes through the recursive write, which stringify,
 * stringifyPretty and stringifyWithHoles drive with different indents and an optional sink for
 * long texts. Numbers go through formatNumber, and strings go through quoteInto. The remaining
 * helpers convert and test values, and member, str and truthy tolerate missing members and wrong
 * kinds.
 */
#include "sheet/record/json.hpp"

#include <cctype>
#include <boost/json/src.hpp>
#include <charconv>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hm {

namespace {
bool isJsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Trims the front and the back in turn, and repeats until a pass removes nothing, so mixed runs of
// ASCII and multibyte spaces all go. Beyond ASCII white space, only the two multibyte forms tested
// here are removed.
std::string_view trimJs(std::string_view s) {
  // JS also trims U+00A0, U+FEFF and the Unicode spaces; the UTF-8 forms we meet in practice.
  auto startsWith = [&](std::string_view p) { return s.substr(0, p.size()) == p; };
  auto endsWith = [&](std::string_view p) { return s.size() >= p.size() && s.substr(s.size() - p.size()) == p; };
  bool changed = true;
  while (changed && !s.empty()) {
    changed = false;
    if (isJsSpace(s.front())) { s.remove_prefix(1); changed = true; }
    else if (startsWith("\xC2\xA0")) { s.remove_prefix(2); changed = true; }
    else if (startsWith("\xEF\xBB\xBF")) { s.remove_prefix(3); changed = true; }
    if (s.empty()) break;
    if (isJsSpace(s.back())) { s.remove_suffix(1); changed = true; }
    else if (endsWith("\xC2\xA0")) { s.remove_suffix(2); changed = true; }
    else if (endsWith("\xEF\xBB\xBF")) { s.remove_suffix(3); changed = true; }
  }
  return s;
}
}  // namespace

// Follows JS Number(text): text that is empty after trimming gives 0, "Infinity" may carry a sign,
// and a 0x, 0o or 0b prefix reads unsigned digits in that base.
std::optional<double> textToNumber(std::string_view in) {
  std::string_view s = trimJs(in);
  if (s.empty()) return 0.0;
  if (s == "Infinity" || s == "+Infinity") return INFINITY;
  if (s == "-Infinity") return -INFINITY;
  // The size test sends a bare "0x" to the decimal path, where it fails on the "x"; a sign before
  // the prefix also fails there, as in JS.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' || s[1] == 'b' || s[1] == 'B')) {
    int base = (s[1] == 'x' || s[1] == 'X') ? 16 : (s[1] == 'o' || s[1] == 'O') ? 8 : 2;
    double r = 0;
    for (char c : s.substr(2)) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return std::nullopt;
      if (d >= base) return std::nullopt;
      // Accumulating in a double makes long digit strings lose precision instead of overflowing.
      r = r * base + d;
    }
    return r;
  }
  // StrDecimalLiteral: sign, digits with optional fraction, optional exponent.
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') ++i;
  size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  // Digits on both sides of the point count, so "5." and ".5" pass and a lone "." or sign fails.
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  // Any leftover character rejects the whole text. strtod then runs on a copy, because a
  // string_view need not be null-terminated.
  if (i != s.size()) return std::nullopt;
  std::string tmp(s);
  return std::strtod(tmp.c_str(), nullptr);
}

// Mirrors JS ToNumber. null is 0, and booleans are 1 or 0. An array converts through its text, so
// [] is 0, ["7"] is 7, and any longer array (its text has a comma) is NaN. Objects give nullopt.
std::optional<double> toNumber(const Value& v) {
  switch (v.kind()) {
    case json::kind::null: return 0.0;
    case json::kind::bool_: return v.get_bool() ? 1.0 : 0.0;
    case json::kind::int64: return static_cast<double>(v.get_int64());
    case json::kind::uint64: return static_cast<double>(v.get_uint64());
    case json::kind::double_: return v.get_double();
    case json::kind::string: return textToNumber(v.get_string());
    case json::kind::array: {
      const auto& a = v.get_array();
      if (a.empty()) return 0.0;
      if (a.size() == 1) return textToNumber(text(a[0]));
      return std::nullopt;
    }
    default: return std::nullopt;
  }
}

double num(const Value& v, double fallback) {
  auto n = toNumber(v);
  // Non-finite results also fall back, so "Infinity" and "1e999" read as the fallback.
  return (n && std::isfinite(*n)) ? *n : fallback;
}
double num(const Value* v, double fallback) { return v ? num(*v, fallback) : fallback; }

// The lower bound applies first and the upper bound second, so with a above b the result is b.
double clampNumber(double n, double a, double b) { return std::min(b, std::max(a, n)); }
double clamp(const Value& v, double a, double b) { return clampNumber(num(v), a, b); }
double jsRound(double n) {
  if (!std::isfinite(n)) return n;
  // floor(n + 0.5) takes 2.5 to 3 and -2.5 to -2, the way Math.round treats halves.
  double r = std::floor(n + 0.5);
  if (r == 0 && std::signbit(n)) return 0;  // no negative zero in the record
  return r;
}

// Negative numbers keep the minus sign that formatNumber writes; -0 compares as not below zero and
// prints "+0".
std::string sign(double n) { return (n >= 0 ? "+" : "") + formatNumber(n); }

std::string esc(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#039;"; break;
      default: out += c;
    }
  }
  return out;
}
std::string escValue(const Value& v) { return esc(text(v)); }

double asDouble(const Value& v) {
  switch (v.kind()) {
    case json::kind::int64: return static_cast<double>(v.get_int64());
    case json::kind::uint64: return static_cast<double>(v.get_uint64());
    case json::kind::double_: return v.get_double();
    // NaN for every non-numeric kind, so isWhole fails for them; write and text call this only for
    // numeric kinds.
    default: return NAN;
  }
}
bool isWhole(const Value& v) {
  if (!v.is_number()) return false;
  double d = asDouble(v);
  // Both integer kinds always pass, and a double passes when it has no fraction, so 3.0 counts as
  // whole.
  return std::isfinite(d) && std::floor(d) == d;
}
bool isWholeIn(const Value& v, double lo, double hi) {
  if (!isWhole(v)) return false;
  double d = asDouble(v);
  return d >= lo && d <= hi;
}
bool isSafeInteger(double n) { return std::isfinite(n) && std::floor(n) == n && std::fabs(n) <= kMaxSafeInteger; }

std::string formatNumber(double n) {
  if (std::isnan(n) || std::isinf(n)) return "null";  // JSON.stringify writes null for these
  if (n == 0) return "0";
  // Whole numbers below 1e21 print as their digits; most numbers of a record are such.
  if (std::fabs(n) < 1e15 && std::floor(n) == n) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(n));
    return std::string(buf, res.ptr);
  }
  // Shortest round-trip digits and decimal exponent, then Number::toString's layout.
  double a = std::fabs(n);
  std::string sci;
  // Tries 1 to 17 significant digits and keeps the first that reads back equal: 0.1 stops at
  // "1e-01" and 1.5 at "1.5e+00". Seventeen digits always round-trip a double, so precision 16
  // ends the search.
  for (int prec = 0; prec <= 16; ++prec) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*e", prec, a);
    if (std::strtod(buf, nullptr) == a || prec == 16) {
      sci = buf;
      break;
    }
  }
  auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  int exp10 = std::stoi(sci.substr(epos + 1));
  std::string digits;
  for (char c : mant) if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int k = static_cast<int>(digits.size());
  // Worked through: 0.1 gives digits "1" with exp10 -1, so nexp is 0 and the third branch prints
  // "0.1". 1.5 gives "15" with nexp 1, which prints "1.5". 1e21 gives nexp 22 and the exponent
  // form "1e+21".
  int nexp = exp10 + 1;  // position of the decimal point relative to the digits
  std::string out = n < 0 ? "-" : "";
  if (k <= nexp && nexp <= 21) {
    out += digits + std::string(nexp - k, '0');
  } else if (0 < nexp && nexp <= 21) {
    out += digits.substr(0, nexp) + "." + digits.substr(nexp);
  } else if (-6 < nexp && nexp <= 0) {
    out += "0." + std::string(-nexp, '0') + digits;
  } else {
    int e = nexp - 1;
    out += digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += e >= 0 ? "e+" : "e-";
    out += std::to_string(std::abs(e));
  }
  return out;
}

namespace {
// Whether any of eight bytes is a control character, a quote or a backslash.
bool needsEscape(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
  auto zeroByte = [&](std::uint64_t x) { return (x - ones) & ~x & highs; };
  // Word-wide byte tests. Subtracting 0x20 from each byte borrows into its high bit for bytes
  // below 0x20. XOR with a repeated quote or backslash zeroes matching bytes for the zero-byte
  // test. A true result only sends the word to the byte-by-byte check.
  std::uint64_t control = (w - ones * 0x20) & ~w & highs;
  return (control | zeroByte(w ^ (ones * '"')) | zeroByte(w ^ (ones * '\\'))) != 0;
}

void quoteInto(std::string& out, std::string_view s) {
  out += '"';
  // Runs of characters that need no escape are copied as they are, found eight bytes at a step.
  size_t run = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    while (i + 8 <= s.size()) {
      std::uint64_t w;
      std::memcpy(&w, s.data() + i, 8);
      if (needsEscape(w)) break;
      i += 8;
    }
    // The word skip can reach the end of the text, and that position must not be read as a
    // character.
    if (i >= s.size()) break;
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: {
        char b[8];
        std::snprintf(b, sizeof b, "\\u%04x", c);
        out += b;
      }
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}
}  // namespace

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  quoteInto(out, s);
  return out;
}

namespace {
// Strings of at least minSize bytes are not written; their offset in the output and a pointer into
// the value are recorded, so the value must outlive the holes.
struct HoleSink {
  size_t minSize;
  std::vector<TextHole>* holes;
};

// Indent 0 writes no newlines and puts ":" between key and value. Indent 2 puts each element and
// member on its own line, indented by depth times indent spaces. Empty arrays and objects print as
// [] and {} either way.
void write(std::string& out, const Value& v, int indent, int depth, const HoleSink* sink = nullptr) {
  auto nl = [&](int d) {
    if (indent <= 0) return;
    out += '\n';
    out.append(static_cast<size_t>(indent * d), ' ');
  };
  switch (v.kind()) {
    case json::kind::null: out += "null"; break;
    case json::kind::bool_: out += v.get_bool() ? "true" : "false"; break;
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: out += formatNumber(asDouble(v)); break;
    case json::kind::string:
      if (sink && v.get_string().size() >= sink->minSize) {
        // The text is left out whole, quotes included, so inserting quote(text) at `at` restores
        // the compact output; offsets are taken as writing proceeds, so holes come in output
        // order.
        sink->holes->push_back({out.size(), &v.get_string()});
        break;
      }
      quoteInto(out, v.get_string());
      break;
    case json::kind::array: {
      const auto& a = v.get_array();
      if (a.empty()) { out += "[]"; break; }
      out += '[';
      bool first = true;
      for (const auto& e : a) {
        if (!first) out += ',';
        first = false;
        nl(depth + 1);
        write(out, e, indent, depth + 1, sink);
      }
      nl(depth);
      out += ']';
      break;
    }
    case json::kind::object: {
      const auto& o = v.get_object();
      if (o.empty()) { out += "{}"; break; }
      out += '{';
      bool first = true;
      for (const auto& kv : o) {
        if (!first) out += ',';
        first = false;
        nl(depth + 1);
        // Keys are escaped like values and never become holes, whatever their length.
        quoteInto(out, kv.key());
        out += indent > 0 ? ": " : ":";
        write(out, kv.value(), indent, depth + 1, sink);
      }
      nl(depth);
      out += '}';
      break;
    }
  }
}
}  // namespace

std::string stringify(const Value& v) {
  std::string out;
  write(out, v, 0, 0);
  return out;
}
std::string stringifyWithHoles(const Value& v, size_t minSize, std::vector<TextHole>& holes) {
  std::string out;
  HoleSink sink{minSize, &holes};
  write(out, v, 0, 0, &sink);
  return out;
}
std::string stringifyPretty(const Value& v) {
  std::string out;
  write(out, v, 2, 0);
  return out;
}

std::string text(const Value* v) { return v ? text(*v) : std::string(); }
std::string text(const Value& v) {
  switch (v.kind()) {
    case json::kind::null: return "";
    case json::kind::string: return std::string(v.get_string());
    case json::kind::bool_: return v.get_bool() ? "true" : "false";
    // Works like Array.prototype.join: elements are joined by commas, nested arrays are flattened
    // the same way, and null elements are empty.
    case json::kind::array: {
      std::string out;
      bool first = true;
      for (const auto& e : v.get_array()) {
        if (!first) out += ',';
        first = false;
        out += text(e);
      }
      return out;
    }
    case json::kind::object: return "[object Object]";
    default: return formatNumber(asDouble(v));
  }
}

namespace {
json::parse_options depthLimit(unsigned maxDepth) {
  json::parse_options opt;
  opt.max_depth = maxDepth;
  return opt;
}
}  // namespace

// The stream parser gets default storage and the depth limit, so input nested too deeply fails
// with too_deep instead of recursing further.
JsonReader::JsonReader(unsigned maxDepth) : p_({}, depthLimit(maxDepth)) {}

void JsonReader::fail(json::error_code ec) {
  // too_deep is tested first and flagged on the error, so callers can tell it from syntax errors;
  // input with no non-space byte so far gets the empty-file message instead.
  if (ec == json::error::too_deep) throw ParseError("Character data is nested too deeply.", true);
  if (blank_) throw ParseError("The file is empty, so it is not valid JSON.");
  throw ParseError("The file is not valid JSON (" + ec.message() + ").");
}

void JsonReader::write(std::string_view part) {
  size_ += part.size();
  // Once any part has a byte other than space, tab, CR or LF, blank_ stays false for the rest of
  // the read.
  if (blank_ && part.find_first_not_of(" \t\r\n") != std::string_view::npos) blank_ = false;
  json::error_code ec;
  p_.write(part.data(), part.size(), ec);
  if (ec) {
    // The parser says only "syntax error" for bytes that are not text at all (a file the page
    // reads is repaired before it gets here; the command-line tool reads the bytes as they are).
    std::string repaired;
    // wellFormedUtf8 returns its own input view only for well-formed text, so a different data
    // pointer means this part had broken UTF-8. Only the current part is checked.
    if (ec != json::error::too_deep && wellFormedUtf8(part, repaired).data() != part.data())
      throw ParseError("The file is not UTF-8 text, so it is not valid JSON.");
    fail(ec);
  }
}

Value JsonReader::finish() {
  json::error_code ec;
  // finish reports input that ends early, such as an unclosed object or no text at all; release
  // hands the value over.
  p_.finish(ec);
  if (ec) fail(ec);
  return p_.release();
}

Value parseJson(std::string_view text, unsigned maxDepth) {
  JsonReader reader(maxDepth);
  reader.write(text);
  return reader.finish();
}

namespace {
// One pass of the decoding algorithm of the web's text encoding rules: well-formed sequences are
// copied, every maximal broken part becomes U+FFFD. Returns whether anything was replaced.
bool decodeUtf8(std::string_view in, std::string* out) {
  // needed and seen count the current sequence's continuation bytes, start is its lead byte, and
  // lower to upper is the range for the next byte. After E0, ED, F0 or F4 that range narrows,
  // which rules out overlong forms, surrogates and values past U+10FFFF.
  bool broken = false;
  size_t needed = 0, seen = 0, start = 0;
  unsigned char lower = 0x80, upper = 0xBF;
  auto replace = [&] {
    broken = true;
    if (out) *out += "\xEF\xBF\xBD";
  };
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char b = static_cast<unsigned char>(in[i]);
    if (needed == 0) {
      if (b < 0x80) {
        // Runs of ASCII, eight bytes at a step.
        size_t j = i;
        while (j + 8 <= in.size()) {
          std::uint64_t w;
          std::memcpy(&w, in.data() + j, 8);
          if (w & 0x8080808080808080ull) break;
          j += 8;
        }
        while (j < in.size() && static_cast<unsigned char>(in[j]) < 0x80) ++j;
        if (out) out->append(in.data() + i, j - i);
        // The loop's ++i then lands on the first byte of 0x80 or above.
        i = j - 1;
        continue;
      }
      start = i;
      if (b >= 0xC2 && b <= 0xDF) needed = 1;
      else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
      } else {
        // Bytes 80 to C1 and F5 to FF never start a sequence, and each becomes one U+FFFD.
        replace();
      }
      continue;
    }
    if (b < lower || b > upper) {
      needed = seen = 0;
      lower = 0x80;
      upper = 0xBF;
      replace();
      // A bad continuation ends the sequence with one U+FFFD for all it has seen, and the byte is
      // read again as a possible lead: E2 82 41 gives U+FFFD and then "A".
      --i;  // this byte starts afresh
      continue;
    }
    // The narrowed bounds apply to the first continuation byte only.
    lower = 0x80;
    upper = 0xBF;
    if (++seen == needed) {
      // A complete sequence is copied from its lead byte, so well-formed text comes out byte for
      // byte.
      if (out) out->append(in.data() + start, i + 1 - start);
      needed = seen = 0;
    }
  }
  // A sequence cut off by the end of the input gives one last U+FFFD.
  if (needed) replace();
  return broken;
}
}  // namespace

std::string lower(std::string_view s) {
  std::string o(s);
  for (auto& ch : o) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return o;
}

std::string upper(std::string_view s) {
  std::string o(s);
  for (auto& ch : o) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return o;
}

std::string trim(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

size_t utf16Length(std::string_view s) {
  // One unit per byte that starts a character, and a second one for characters of four bytes.
  size_t units = 0, i = 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, s.data() + i, 8);
    // A word with no high bit set is pure ASCII and adds eight units. Otherwise non-continuation
    // bytes add one each, and leads of F0 and above add one more for the surrogate pair, so a
    // two-byte character counts 1 and a four-byte one counts 2.
    if (!(w & 0x8080808080808080ull)) {
      units += 8;
      continue;
    }
    for (size_t k = 0; k < 8; ++k) {
      unsigned char c = static_cast<unsigned char>(s[i + k]);
      units += (c & 0xC0) != 0x80;
      units += c >= 0xF0;
    }
  }
  for (; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    units += (c & 0xC0) != 0x80;
    units += c >= 0xF0;
  }
  return units;
}

std::string_view wellFormedUtf8(std::string_view in, std::string& repaired) {
  // The first pass only detects problems, so well-formed input is never copied. The result may
  // point into repaired, which must outlive it.
  if (!decodeUtf8(in, nullptr)) return in;
  repaired.clear();
  repaired.reserve(in.size() + 16);
  decodeUtf8(in, &repaired);
  return repaired;
}

const Value* member(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  // if_contains gives nullptr for a missing key, so both a non-object and an absent member read as
  // null.
  return v.get_object().if_contains(key);
}
Value* member(Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.get_object().if_contains(key);
}
std::string_view str(const Value* v, std::string_view fallback) {
  // Only strings count; a number or boolean gives the fallback, unlike text().
  if (v && v->is_string()) return v->get_string();
  return fallback;
}
bool truthy(const Value& v) {
  switch (v.kind()) {
    case json::kind::null: return false;
    case json::kind::bool_: return v.get_bool();
    case json::kind::string: return !v.get_string().empty();
    case json::kind::int64:
    case json::kind::uint64:
    case json::kind::double_: {
      double d = asDouble(v);
      return d != 0 && !std::isnan(d);
    }
    // Arrays and objects are truthy even when empty, as in JS, while NaN, 0 and "" are not.
    default: return true;
  }
}
bool truthy(const Value* v) { return v && truthy(*v); }

// Rebuilds the object in order, moving each kept value; an absent key costs only the lookup.
void eraseStable(Object& o, std::string_view key) {
  if (!o.contains(key)) return;
  Object next;
  next.reserve(o.size());
  for (auto& kv : o)
    if (kv.key() != key) next.emplace(kv.key(), std::move(kv.value()));
  o = std::move(next);
}

Object& objectAt(Value& parent, std::string_view key) {
  auto& o = parent.as_object();
  auto it = o.find(key);
  // A member of another kind, such as a number, is replaced by an empty object and its value lost;
  // parent must already be an object, since as_object throws otherwise.
  if (it == o.end() || !it->value().is_object()) o[key] = Object{};
  return o[key].as_object();
}

}  // namespace hm
