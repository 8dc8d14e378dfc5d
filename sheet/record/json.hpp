// JSON value type of the character record and the helpers that give it the number and text
// semantics of the JavaScript-era file format (files come from and go to that format).
#pragma once
#include <boost/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

namespace json = boost::json;
using Value = json::value;
using Object = json::object;
using Array = json::array;

// Largest integer a double represents exactly (Number.MAX_SAFE_INTEGER).
inline constexpr double kMaxSafeInteger = 9007199254740991.0;

// JavaScript ToNumber of a JSON value, or nullopt where JS gives NaN.
std::optional<double> toNumber(const Value& v);
// ToNumber of a text, as JS `+text` does (trimmed, empty is 0, decimal, hex, Infinity).
std::optional<double> textToNumber(std::string_view s);

// A finite number read from any value, else the fallback.
double num(const Value& v, double fallback = 0);
double num(const Value* v, double fallback = 0);
// num, then limited to a..b.
double clamp(const Value& v, double a, double b);
double clampNumber(double n, double a, double b);
// Math.round: halves go towards +infinity.
double jsRound(double n);
// "+3", "+0", "-1".
std::string sign(double n);
// HTML escaping of & < > " '.
std::string esc(std::string_view s);
std::string escValue(const Value& v);  // null gives ""; numbers as JS prints them

bool isWhole(const Value& v);         // integral finite number, whatever its JSON kind
bool isWholeIn(const Value& v, double lo, double hi);
bool isSafeInteger(double n);
double asDouble(const Value& v);      // numeric kinds only

// Number as JSON.stringify prints it.
std::string formatNumber(double n);
// String as a JSON literal, escaped as JSON.stringify does.
std::string quote(std::string_view s);
// JSON.stringify(v) and JSON.stringify(v, null, 2).
std::string stringify(const Value& v);
std::string stringifyPretty(const Value& v);
// stringify, leaving out every text of at least minSize bytes: each one's place in the output and
// the text itself are listed in holes, in order. Putting quote(text) at each place gives stringify.
struct TextHole {
  size_t at;
  const json::string* text;
};
std::string stringifyWithHoles(const Value& v, size_t minSize, std::vector<TextHole>& holes);
// String(v) for display: texts as they are, numbers as JS prints them, booleans, null "".
std::string text(const Value* v);
std::string text(const Value& v);

// Parse untrusted text. Nesting is bounded while parsing, so no input exhausts the stack.
struct ParseError : std::exception {
  std::string message;
  bool tooDeep = false;
  explicit ParseError(std::string m, bool deep = false) : message(std::move(m)), tooDeep(deep) {}
  const char* what() const noexcept override { return message.c_str(); }
};
Value parseJson(std::string_view text, unsigned maxDepth = 1000);
// The same for a text that arrives in parts (a large file read a piece at a time, so the page can
// answer in between). Refusals are parseJson's, raised by the part that shows them.
class JsonReader {
 public:
  explicit JsonReader(unsigned maxDepth = 1000);
  void write(std::string_view part);
  Value finish();
  size_t size() const { return size_; }

 private:
  [[noreturn]] void fail(json::error_code ec);
  json::stream_parser p_;
  bool blank_ = true;
  size_t size_ = 0;
};

// The text as a browser decodes UTF-8: unchanged when well formed (the usual case, checked eight
// bytes at a step), else a copy in `repaired` with each broken sequence replaced by U+FFFD the way
// the page's own text decoding does it.
std::string_view wellFormedUtf8(std::string_view in, std::string& repaired);
// The length of well-formed UTF-8 text in UTF-16 units, as the page counts a string's length.
size_t utf16Length(std::string_view utf8);
// The text without leading and trailing ASCII white space.
std::string trim(std::string_view s);
// The text with ASCII letters in lower (upper) case.
std::string lower(std::string_view s);
std::string upper(std::string_view s);

// Member access that tolerates missing members and non-objects.
const Value* member(const Value& v, std::string_view key);
Value* member(Value& v, std::string_view key);
std::string_view str(const Value* v, std::string_view fallback = "");
bool truthy(const Value* v);  // JS truthiness
bool truthy(const Value& v);

// The object member `key` of an object, made an empty object first when missing or not an object.
Object& objectAt(Value& parent, std::string_view key);

// Remove a member keeping the order of the others (object::erase moves the last member).
void eraseStable(Object& o, std::string_view key);

}  // namespace hm
