/*
 * Checks the option names of both charsets and the decoding of single lines. The tables run each
 * case through the real functions and print the case's name when it fails.
 */
#include "runframe/charset.h"

#include <gtest/gtest.h>

#include <string>

namespace rf {
namespace {

TEST(InputCharset, NamesOfTheOption) {
  EXPECT_EQ(input_charset_named("cp437"), InputCharset::cp437);
  EXPECT_EQ(input_charset_named("cp1252"), InputCharset::cp1252);
  EXPECT_EQ(input_charset_named("latin1"), InputCharset::latin1);
  EXPECT_EQ(input_charset_named("utf-8"), InputCharset::utf8);
  EXPECT_EQ(input_charset_named("utf8"), InputCharset::utf8);
  // A name that only the other charset knows is refused, and so is a known name in capitals, since
  // the comparison is exact.
  EXPECT_EQ(input_charset_named("ascii"), std::nullopt);
  EXPECT_EQ(input_charset_named("CP1252"), std::nullopt);
  // The option is written with the hyphen, though both spellings are read.
  EXPECT_EQ(input_charset_option(InputCharset::utf8), "--input-charset=utf-8");
}

// Every line comes as one byte a character: code page 437 where it has
// the character, byte 0 and the character kept aside where it has not.
TEST(InputCharset, LinesDecodeToCodePageBytesOneACharacter) {
  struct Case {
    const char* name;
    InputCharset charset;
    std::string bytes;
    bool first_line;
    std::string line;
    std::u32string lacking;
  };
  // Expected lines that hold byte 0 are built with an explicit length, because a plain literal
  // would end at the first zero; the length must be changed along with the text. Some literals are
  // split because a hex escape takes in every hex digit after it: "\x80" "5" is two bytes, while
  // "\x805" would be one escape too large for a char. In the same way "\0" "5" keeps the 5 out of
  // an octal escape.
  const Case cases[] = {
      {"code page 437 as it is", InputCharset::cp437, "Ren\x82 \x93", false, "Ren\x82 \x93", U""},
      {"Windows letters and punctuation", InputCharset::cp1252, "\x93" "Ren\xE9\x94 \x80" "5", false,
       std::string("\0Ren\x82\0 \0" "5", 9), U"“”€"},
      {"Latin-1 keeps C1 codes as characters", InputCharset::latin1, "\x93" "caf\xE9 \xBD", false,
       std::string("\0caf\x82 \xAB", 7), U"\u0093"},
      {"UTF-8", InputCharset::utf8, "caf\xC3\xA9 \xE2\x80\x93 \xF0\x9F\x98\x80", false,
       std::string("caf\x82 \0 \0", 8), U"–😀"},
      {"UTF-8 byte order mark in front of the first line", InputCharset::utf8, "\xEF\xBB\xBF" "1 Games", true,
       "1 Games", U""},
      {"a mark in another line is a character", InputCharset::utf8, "\xEF\xBB\xBF" "a", false, std::string("\0a", 2),
       U"\uFEFF"},
      {"a byte that starts no UTF-8 stands for itself", InputCharset::utf8, "caf\x82 \xC3", false, "caf\x82 \xC3",
       U""},
      {"ASCII controls stay", InputCharset::cp1252, "a\tb\x7F", false, "a\tb\x7F", U""},
  };
  for (const Case& c : cases) {
    // Both outputs start filled, so a case fails if decode_line appends to what an earlier line
    // left there.
    Text line = "left over";
    std::u32string lacking = U"left over";
    decode_line(c.bytes, c.charset, c.first_line, line, lacking);
    EXPECT_EQ(line, c.line) << c.name;
    EXPECT_EQ(lacking, c.lacking) << c.name;
  }
}

TEST(Charset, NamesOfTheOption) {
  struct Case {
    const char* name;
    std::optional<Charset> charset;
  };
  // latin1 names an input charset only, so it gives nothing here, as do capitals and the empty
  // value.
  const Case cases[] = {
      {"ascii", Charset::ascii}, {"cp437", Charset::cp437}, {"utf-8", Charset::utf8}, {"utf8", Charset::utf8},
      {"UTF-8", std::nullopt},   {"latin1", std::nullopt},  {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(charset_named(c.name), c.charset) << c.name;
}

}  // namespace
}  // namespace rf
