/*
 * Checks the text and number helpers at the edges where their behaviour changes: the longest text,
 * the largest exact counter, the switch to an exponent, the bytes that end a number. Failures are
 * compared as error numbers through error_of, which gives 0 for a call that succeeds; 5 and 6 are
 * the two errors expected here. Tables pair an input with its result and are walked in a loop
 * whose message tells which case failed. Helpers that change a text in place get a fresh copy per
 * case, so no case depends on another.
 */
#include "runframe/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runframe/run_error.h"
#include "tests/support/unit/run_errors.h"

namespace rf {
namespace {

using testing_support::error_of;

TEST(TextLength, JoinAndAppendStopAtTheLongestText) {
  const Text half(16384, 'a');
  const Text rest(16383, 'b');
  EXPECT_EQ(join("ab", "cd"), "abcd");
  EXPECT_EQ(join(half, rest).size(), max_text_length);
  // 16384 + 16384 is 32768, one byte past the 32767 that the join above just reaches.
  EXPECT_EQ(error_of([&] { join(half, Text(16384, 'b')); }), 5);

  Text text = half;
  append(text, rest);
  EXPECT_EQ(text.size(), max_text_length);
  EXPECT_EQ(error_of([&] { append(text, "x"); }), 5);
  EXPECT_EQ(text.size(), max_text_length) << "a failed append leaves the text unchanged";

  EXPECT_EQ(error_of([] { check_text_length(max_text_length); }), 0);
  EXPECT_EQ(error_of([] { check_text_length(max_text_length + 1); }), 5);
}

TEST(Counter, StopsGrowingAt16777216) {
  Single counter = 0;
  // Call 16777216 brings the counter to 2^24. One more call adds 1 to that, and 16777217 has no
  // Single of its own: it lies halfway to 16777218 and rounds to the even neighbour, 16777216.
  for (int i = 0; i < 16777217; ++i) counter = add_one(counter);
  EXPECT_EQ(counter, 16777216.0f);
  EXPECT_EQ(add_one(16777215.0f), 16777216.0f);
  // Above the stop, ties to even round 16777219 up to 16777220.
  EXPECT_EQ(add_one(16777218.0f), 16777220.0f);
}

TEST(NumberText, FormsOfTheTextForm) {
  struct Case {
    Single value;
    const char* expected;
  };
  // A value that is not negative gets a blank in the sign's place, and seven digits are kept:
  // 16777216 gives 1.677722E+07. Large values take an exponent from 10000000 on; small ones take
  // it when seven decimals cannot hold their digits, so 0.0000001 stays plain and 0.00000015
  // becomes 1.5E-07.
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {5.0f, " 5"},
      {-5.0f, "-5"},
      {-2.0f, "-2"},
      {53.0f, " 53"},
      {1234567.0f, " 1234567"},
      {9999999.0f, " 9999999"},
      {10000000.0f, " 1E+07"},
      {12345678.0f, " 1.234568E+07"},
      {16777216.0f, " 1.677722E+07"},
      {9999999.5f, " 1E+07"},
      {0.5f, " .5"},
      {-0.5f, "-.5"},
      {0.25f, " .25"},
      {1.5f, " 1.5"},
      {123.456f, " 123.456"},
      {0.05f, " .05"},
      {1.0f / 3.0f, " .3333333"},
      {2.0f / 3.0f, " .6666667"},
      {0.0000001f, " .0000001"},
      {0.00000015f, " 1.5E-07"},
      {0.00000001f, " 1E-08"},
      {25000000000.0f, " 2.5E+10"},
      {12345675.0f, " 1.234568E+07"},  // an eighth digit of exactly 5 rounds up
      {99999997952.0f, " 1E+11"},      // the carry runs through all seven nines
      {0.1f, " .1"},
      {100.0f, " 100"},
      {-1.0e20f, "-1E+20"},
      {std::numeric_limits<Single>::max(), " 3.402823E+38"},
      {std::numeric_limits<Single>::denorm_min(), " 1.401298E-45"},
  };
  for (const Case& c : cases) EXPECT_EQ(number_text(c.value), c.expected) << c.expected;
}

TEST(NumberText, ValuesNoCounterHoldsFailWithOverflow) {
  EXPECT_EQ(error_of([] { number_text(std::numeric_limits<Single>::infinity()); }), 6);
  EXPECT_EQ(error_of([] { number_text(std::numeric_limits<Single>::quiet_NaN()); }), 6);
}

TEST(ParseNumber, ReadsWhatFits) {
  struct Case {
    std::string_view text;
    double expected;
  };
  // Blanks, TABs, CRs and LFs between decimal digits are skipped, and an exponent without digits
  // is dropped. After "&" without a letter the digits are octal, so "&18" stops at the 8 and gives
  // 1.
  const Case cases[] = {
      {"  7", 7},
      {" 12", 12},
      {"123", 123},
      {"1 2", 12},
      {"-5", -5},
      {"- 5", -5},
      {"+5", 5},
      {"-0", 0},
      {"007", 7},
      {"999999999999999", 999999999999999.0},     // the longest whole number taken digit by digit
      {"-99999999999999", -99999999999999.0},     // sign and 14 digits: still that way
      {"9007199254740993", 9007199254740992.0},   // beyond it the decimal conversion rounds
      {"1.5", 1.5},
      {"0.1", 0.1},
      {".5", 0.5},
      {"12a", 12},
      {"1E2", 100},
      {"1e2", 100},
      {"1D2", 100},
      {"2.5E-1", 0.25},
      {"1 E + 2", 100},
      {"1E", 1},
      {"1E+", 1},
      {"1.2.3", 1.2},
      {"\t\r\n4\r\n2", 42},
      {"", 0},
      {"   ", 0},
      {"abc", 0},
      {"-", 0},
      {".", 0},
      {"--5", 0},
      {"12%", 12},  // a type mark ends the number like any other byte
      {"1.5#", 1.5},
      {"7!", 7},
      {"3&H10", 3},
      {"1E-400", 0},  // too small for a double is 0, not an overflow
      {"&H1F", 31},
      {"&h1f", 31},
      {" &H1F", 31},
      {"&O17", 15},
      {"&17", 15},
      {"&18", 1},
      {"&H 1F", 0},  // blanks end a number after "&"
      {"&", 0},
      {"&H", 0},
      {"&HG", 0},
      {"&HFFFFFFFF", 4294967295.0},
      {"&H00000000001", 1},
      {"&O37777777777", 4294967295.0},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_number(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseNumber, LooksAtMost255BytesFromTheFirstNonBlank) {
  const Text digits = "1" + Text(300, '0');
  // Of the 301 bytes 255 count: the 1 and 254 zeros.
  EXPECT_EQ(parse_number(digits), 1e254);
  EXPECT_EQ(parse_number("    " + digits), 1e254) << "leading blanks are not counted";
  // The 1 and 253 blanks take 254 bytes, so the 2 is byte 255 and the 3 falls outside.
  EXPECT_EQ(parse_number("1" + Text(253, ' ') + "23"), 12) << "blanks inside are counted";
}

TEST(ParseNumber, BeyondTheRangeFailsWithOverflow) {
  // &H100000000 is 4294967296, one more than the largest hexadecimal value accepted above.
  const std::string_view texts[] = {"1E400", "-1E400", "1E99999999999999999999", "&H100000000"};
  for (std::string_view text : texts) EXPECT_EQ(error_of([=] { parse_number(text); }), 6) << text;
  EXPECT_EQ(parse_number("1.7976931348623157E308"), std::numeric_limits<double>::max());
}

TEST(Substrings, Results) {
  // Positions count from 1. A count past the end is cut to what is there, and a start just past
  // the end gives an empty text, not an error.
  EXPECT_EQ(substring("ABC", 2, 32767), "BC");
  EXPECT_EQ(substring("ABC", 2, 1), "B");
  EXPECT_EQ(substring("ABC", 1, 0), "");
  EXPECT_EQ(substring("ABC", 3, 5), "C");
  EXPECT_EQ(substring("ABC", 4, 1), "");
  EXPECT_EQ(substring("", 1, 1), "");
}

TEST(Substrings, BadArgumentsFailWithIllegalFunctionCall) {
  EXPECT_EQ(error_of([] { substring("ABC", 0, 1); }), 5) << "start 0";
  EXPECT_EQ(error_of([] { substring("ABC", 1, -1); }), 5) << "negative count";
}

TEST(TrimTrailingBlanks, KeepsPositionOne) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // The trim stops at position one, so a text of blanks keeps one blank. A TAB or a byte FF is no
  // blank and ends the trim.
  const Case cases[] = {{"", ""},       {" ", " "},     {"   ", " "},       {"ab  ", "ab"},
                        {" a ", " a"},  {"a\t ", "a\t"}, {"a b", "a b"}, {"a\xFF  ", "a\xFF"}};
  for (const Case& c : cases) {
    Text text = c.text;
    trim_trailing_blanks(text);
    EXPECT_EQ(text, c.expected) << '"' << c.text << '"';
  }
}

TEST(LowerAsciiLetters, OnlyAToZChange) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // "[" follows Z and "@" stands just before A, so a range wrong by one at either end would show
  // here.
  const Case cases[] = {{"ABC.TXT", "abc.txt"}, {"AZ[", "az["}, {"@`", "@`"}, {"\x8E", "\x8E"}, {"aBc", "abc"}};
  for (const Case& c : cases) {
    Text text = c.text;
    lower_ascii_letters(text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

}  // namespace
}  // namespace rf
