// Damage and attack dice as the sheet prints them. Nothing here rolls: expressions are read,
// checked, averaged for "which die is larger" decisions and printed back.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The refusal text of every malformed dice expression.
inline constexpr const char* kDiceError = "Use an expression such as 2d6+3.";

// One signed term: `count` d `sides`, or the whole number `count` when sides is 0.
struct DiceTerm {
  int sign = 1;
  long long count = 0;
  long long sides = 0;
  bool bare = false;  // written "dS": printed back the same way
  bool dice() const { return sides > 0; }
};

// A checked expression, or the error text. Stored attacks can hold anything, so reading one
// never throws: callers decide whether an error is a refusal or a problem on one card.
struct DiceText {
  std::string text;
  std::string error;
  bool ok() const { return error.empty(); }
};

// Terms of an expression (NdS, dS or a whole number joined by + or -; spaces ignored; the
// typographic minus reads as "-"). Empty with an error when the text is not such an expression.
std::vector<DiceTerm> parseDice(std::string_view expr, std::string* error = nullptr);
// The expression without spaces, or kDiceError.
DiceText readDiceExpression(std::string_view expr);
// The dice terms of `expr` in order, then its numbers folded into `modifier` with their sign:
// 1d8 with 3 gives 1d8+3, 2d6+2 with 4 gives 2d6+6, 1 with 3 gives 4.
DiceText combineDamage(std::string_view expr, double modifier);
// Average of an expression (NdS counts N x (S + 1) / 2); 0 for a malformed one.
double diceAverage(std::string_view expr);

}  // namespace hm
