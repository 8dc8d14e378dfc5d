/*
 * Reads dice expressions into signed terms and turns them back into text or numbers. normalised
 * cleans the raw text, readNumber scans digit runs and parseDice builds the term list. Each public
 * helper parses first, takes an empty term list as the malformed case and answers with kDiceError
 * or 0.
 */
#include "sheet/rules/dice.hpp"

#include <cctype>

#include "sheet/record/json.hpp"

namespace hm {

namespace {

// Digits beyond this would overflow on the way and no table needs them.
constexpr size_t kMaxDigits = 9;

// Spaces dropped, "D" read as "d" and the typographic minus as "-".
std::string normalised(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (size_t i = 0; i < in.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(in[i]);
    if (std::isspace(ch)) continue;
    // The bound i + 2 < size keeps both lookahead bytes inside the input; a sequence cut short at
    // the end is copied byte by byte.
    if (ch == 0xE2 && i + 2 < in.size() && static_cast<unsigned char>(in[i + 1]) == 0x88 &&
        static_cast<unsigned char>(in[i + 2]) == 0x92) {
      out += '-';
      i += 2;
      continue;
    }
    out += ch == 'D' ? 'd' : static_cast<char>(ch);
  }
  return out;
}

// Leaves i just past the digit run. It is false when no digit is there or when a tenth digit
// appears, so "1234567890d6" fails.
bool readNumber(std::string_view s, size_t& i, long long& out) {
  size_t start = i;
  out = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
    if (i - start >= kMaxDigits) return false;
    out = out * 10 + (s[i] - '0');
    ++i;
  }
  return i > start;
}

}  // namespace

// Each pass reads one term, then needs either the end or a sign, which becomes the next term's
// sign. A leading sign, an empty text or a trailing "+" fails, since a term must start with a
// digit or "d". "2d6-1" gives +2d6 and -1, and "d8" gives count 1 with bare set.
std::vector<DiceTerm> parseDice(std::string_view expr, std::string* error) {
  std::string s = normalised(expr);
  std::vector<DiceTerm> terms;
  auto fail = [&] {
    if (error) *error = kDiceError;
    return std::vector<DiceTerm>{};
  };
  size_t i = 0;
  int sign = 1;
  while (true) {
    DiceTerm t;
    t.sign = sign;
    long long n = 0;
    bool hasCount = readNumber(s, i, n);
    if (i < s.size() && s[i] == 'd') {
      ++i;
      long long sides = 0;
      // A die needs faces; "d0" is a typing slip, not a die.
      if (!readNumber(s, i, sides) || sides == 0) return fail();
      t.count = hasCount ? n : 1;
      t.bare = !hasCount;
      t.sides = sides;
    } else if (hasCount) {
      t.count = n;
    } else {
      return fail();
    }
    terms.push_back(t);
    if (i == s.size()) break;
    if (s[i] != '+' && s[i] != '-') return fail();
    sign = s[i] == '-' ? -1 : 1;
    ++i;
  }
  if (error) error->clear();
  return terms;
}

DiceText readDiceExpression(std::string_view expr) {
  std::string error;
  // The parse only checks the text; what comes back is the normalised input, so "2 D6 + 1" returns
  // "2d6+1".
  if (parseDice(expr, &error).empty()) return {"", kDiceError};
  return {normalised(expr), ""};
}

// Example: "1d8+2-1" with 3 folds +2 and -1 into 4, builds "+1d8", appends the signed 4 and strips
// the leading "+", giving 1d8+4.
DiceText combineDamage(std::string_view expr, double modifier) {
  std::string error;
  auto terms = parseDice(expr, &error);
  if (terms.empty()) return {"", kDiceError};
  std::string out;
  for (auto& t : terms) {
    if (!t.dice()) {
      modifier += t.sign * static_cast<double>(t.count);
      continue;
    }
    out += t.sign < 0 ? "-" : "+";
    if (!t.bare) out += std::to_string(t.count);
    out += "d" + std::to_string(t.sides);
  }
  if (out.empty()) out = formatNumber(modifier);
  else if (modifier != 0) out += sign(modifier);
  if (!out.empty() && out[0] == '+') out.erase(0, 1);
  return {out, ""};
}

// "2d6+3" gives 2 x 7 / 2 + 3 = 10.
double diceAverage(std::string_view expr) {
  double sum = 0;
  for (auto& t : parseDice(expr)) {
    double v = t.dice() ? t.count * (t.sides + 1) / 2.0 : static_cast<double>(t.count);
    sum += t.sign * v;
  }
  return sum;
}

}  // namespace hm
