/*
 * Checks the JSON helpers against JavaScript's behaviour: number printing, compact and two-space
 * pretty output, loose numeric reading with a fallback, rounding, HTML escaping, depth-limited
 * parsing and order-keeping erase. Each test feeds fixed inputs and compares exact output.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sheet/record/json.hpp"
#include "sheet/record/store.hpp"

using namespace hm;

TEST(Json, NumbersPrintAsJavaScriptDoes) {
  // Exponent form starts at 1e21 and below 1e-6, so 1e20 prints in full while 1e-7 prints as
  // "1e-7"; negative zero prints as "0".
  struct Case { double n; const char* out; } cases[] = {
      {0, "0"}, {-0.0, "0"}, {3, "3"}, {-1, "-1"}, {0.1, "0.1"}, {1.5, "1.5"}, {0.1 + 0.2, "0.30000000000000004"},
      {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {123456789012, "123456789012"}, {1e-7, "1e-7"},
      {0.000001, "0.000001"}, {2.5e-8, "2.5e-8"}, {9007199254740991, "9007199254740991"}, {1.7976931348623157e308, "1.7976931348623157e+308"},
  };
  for (auto& c : cases) EXPECT_EQ(formatNumber(c.n), c.out) << c.n;
}

TEST(Json, PrettyPrinterMatchesTwoSpaceStringify) {
  Value v = parseJson(R"({"a":[],"b":{},"c":[1,{"d":"x\"y\n\u0001é"}],"e":2.0,"f":null,"g":true})");
  EXPECT_EQ(stringifyPretty(v),
            "{\n  \"a\": [],\n  \"b\": {},\n  \"c\": [\n    1,\n    {\n      \"d\": \"x\\\"y\\n\\u0001é\"\n    }\n  ],\n"
            "  \"e\": 2,\n  \"f\": null,\n  \"g\": true\n}");
  EXPECT_EQ(stringify(v), R"({"a":[],"b":{},"c":[1,{"d":"x\"y\n\u0001é"}],"e":2,"f":null,"g":true})");
}

TEST(Json, NumReadsLikeJavaScript) {
  // Unreadable text, "Infinity" and trailing units such as "12px" give the fallback -5, while the
  // empty string gives 0 and "0x1f" reads as hex 31.
  struct Case { Value v; double out; } cases[] = {
      {Value(""), 0}, {Value("  12 "), 12}, {Value("abc"), -5}, {Value("0x1f"), 31}, {Value("1e3"), 1000},
      {Value("Infinity"), -5}, {Value(true), 1}, {Value(nullptr), 0}, {Value(2.5), 2.5}, {Value("12px"), -5},
  };
  for (auto& c : cases) EXPECT_EQ(num(c.v, -5), c.out) << stringify(c.v);
}

TEST(Json, WholeNumbersWhateverTheirKind) {
  EXPECT_TRUE(isWhole(Value(3)));
  EXPECT_TRUE(isWhole(Value(3.0)));
  EXPECT_FALSE(isWhole(Value(3.5)));
  EXPECT_FALSE(isWhole(Value("3")));
  EXPECT_EQ(jsRound(2.5), 3);
  // Halves round toward positive infinity, so -2.5 gives -2 rather than -3.
  EXPECT_EQ(jsRound(-2.5), -2);
  EXPECT_EQ(sign(0), "+0");
  EXPECT_EQ(sign(-1), "-1");
  EXPECT_EQ(esc("<a href='x'>&\"</a>"), "&lt;a href=&#039;x&#039;&gt;&amp;&quot;&lt;/a&gt;");
}

TEST(Json, HostileTextIsRefusedWithoutCrashing) {
  // A hundred thousand open brackets must end in a ParseError with the depth message, not a stack
  // overflow.
  EXPECT_THROW(parseJson(std::string(100000, '[')), ParseError);
  try {
    parseJson(std::string(100000, '['));
  } catch (const ParseError& e) {
    EXPECT_EQ(e.message, "Character data is nested too deeply.");
  }
  // An exponent beyond double range parses to infinity instead of being refused.
  Value big = parseJson("[1e400]");
  EXPECT_TRUE(std::isinf(big.as_array()[0].as_double()));
  EXPECT_THROW(parseJson("{\"a\":"), ParseError);
  EXPECT_THROW(parseJson(""), ParseError);
}

TEST(Json, StableEraseKeepsOrder) {
  Object o{{"a", 1}, {"b", 2}, {"c", 3}};
  eraseStable(o, "a");
  EXPECT_EQ(stringify(o), R"({"b":2,"c":3})");
}
