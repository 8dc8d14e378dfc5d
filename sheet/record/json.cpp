#include "sheet/record/json.hpp"

#include <boost/json/src.hpp>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hm {

namespace {
bool isJsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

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

std::optional<double> textToNumber(std::string_view in) {
  std::string_view s = trimJs(in);
  if (s.empty()) return 0.0;
  if (s == "Infinity" || s == "+Infinity") return INFINITY;
  if (s == "-Infinity") return -INFINITY;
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
  if (digits == 0) return std::nullopt;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t ed = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++ed;
    if (ed == 0) return std::nullopt;
  }
  if (i != s.size()) return std::nullopt;
  std::string tmp(s);
  return std::strtod(tmp.c_str(), nullptr);
}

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
  return (n && std::isfinite(*n)) ? *n : fallback;
}
double num(const Value* v, double fallback) { return v ? num(*v, fallback) : fallback; }

double clampNumber(double n, double a, double b) { return std::min(b, std::max(a, n)); }
double clamp(const Value& v, double a, double b) { return clampNumber(num(v), a, b); }
double jsRound(double n) {
  if (!std::isfinite(n)) return n;
  double r = std::floor(n + 0.5);
  if (r == 0 && std::signbit(n)) return 0;  // no negative zero in the record
  return r;
}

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
    default: return NAN;
  }
}
bool isWhole(const Value& v) {
  if (!v.is_number()) return false;
  double d = asDouble(v);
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
  // Shortest round-trip digits and decimal exponent, then Number::toString's layout.
  double a = std::fabs(n);
  std::string sci;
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

std::string quote(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          out += b;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {
void write(std::string& out, const Value& v, int indent, int depth) {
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
    case json::kind::string: out += quote(v.get_string()); break;
    case json::kind::array: {
      const auto& a = v.get_array();
      if (a.empty()) { out += "[]"; break; }
      out += '[';
      bool first = true;
      for (const auto& e : a) {
        if (!first) out += ',';
        first = false;
        nl(depth + 1);
        write(out, e, indent, depth + 1);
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
        out += quote(kv.key());
        out += indent > 0 ? ": " : ":";
        write(out, kv.value(), indent, depth + 1);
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
// Whether the bytes are UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
bool isUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    unsigned long cp = len == 1 ? c : c & (0xFF >> (len + 1));
    for (size_t k = 1; k < len; ++k) {
      unsigned char b = static_cast<unsigned char>(s[i + k]);
      if ((b & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (b & 0x3F);
    }
    static const unsigned long least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (len > 1 && (cp < least[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) return false;
    i += len;
  }
  return true;
}
}  // namespace

Value parseJson(std::string_view text, unsigned maxDepth) {
  json::parse_options opt;
  opt.max_depth = maxDepth;
  json::error_code ec;
  json::stream_parser p({}, opt);
  p.write(text.data(), text.size(), ec);
  if (!ec) p.finish(ec);
  if (ec) {
    bool deep = ec == json::error::too_deep;
    if (deep) throw ParseError("Character data is nested too deeply.", true);
    std::string msg = "The file is not valid JSON (" + ec.message() + ").";
    if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) msg = "The file is empty, so it is not valid JSON.";
    // The parser says only "syntax error" for bytes that are not text at all.
    else if (!isUtf8(text)) msg = "The file is not UTF-8 text, so it is not valid JSON.";
    throw ParseError(msg);
  }
  return p.release();
}

const Value* member(const Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.get_object().if_contains(key);
}
Value* member(Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  return v.get_object().if_contains(key);
}
std::string_view str(const Value* v, std::string_view fallback) {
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
    default: return true;
  }
}
bool truthy(const Value* v) { return v && truthy(*v); }

void eraseStable(Object& o, std::string_view key) {
  if (!o.contains(key)) return;
  Object next;
  next.reserve(o.size());
  for (auto& kv : o)
    if (kv.key() != key) next.emplace(kv.key(), std::move(kv.value()));
  o = std::move(next);
}

}  // namespace hm
