/*
 * Checks the conversions between code pages 437 and 1252, UTF-8 and UTF-16 against fixed inputs
 * and their expected results. The tests share no state and can run in any order. They use EXPECT
 * checks, so a failing case does not stop the ones after it, and the table loops print the case's
 * name, number or bytes to show which one failed.
 */
#include "platform/code_page.h"

#include <optional>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, BytesShowTheirCharacters) {
  const std::pair<unsigned char, char32_t> cases[] = {
      {0x00, U' '},  {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x1B, U'←'},
      {0x1F, U'▼'},  {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0x9E, U'₧'},  {0xB0, U'░'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xEC, U'∞'},
      {0xF9, U'∙'},  {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  // The cast prints the byte as a number; an unsigned char would be streamed as a raw character.
  for (const auto& [byte, shown] : cases) EXPECT_EQ(platform::code_page_437_char(byte), shown) << int(byte);
}

// The set drops duplicates, so 255 insertions leave 255 members only when no two bytes share a
// character. Zero is left out because it shows as the same blank as 0x20, while 0xFF counts apart
// as U+00A0.
TEST(CodePage437, EveryByteButZeroHasItsOwnCharacter) {
  std::set<char32_t> seen;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
  // loop.
  for (int byte = 1; byte < 256; ++byte) seen.insert(platform::code_page_437_char(static_cast<unsigned char>(byte)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(CodePage437, Utf8Encoding) {
  EXPECT_EQ(platform::code_page_437_utf8(0xEC), "\xE2\x88\x9E");
  // Byte 0x81 is U+00FC: its top bits 3 go into 0xC3 and its low six bits 0x3C into 0xBC.
  EXPECT_EQ(platform::code_page_437_utf8(0x81), "\xC3\xBC");
  EXPECT_EQ(platform::code_page_437_utf8('x'), "x");
  EXPECT_EQ(platform::code_page_437_utf8(0x00), " ");
}

TEST(CodePage437, FromUtf8) {
  struct Case {
    const char* name;
    std::string utf8;
    std::optional<std::string> bytes;
  };
  // One bad character refuses the whole text, with no partial result. The overlong C1 81 would
  // decode to 0x41, a plain A, if its length went unchecked.
  const Case cases[] = {
      {"plain ASCII", "Caf", "Caf"},
      {"two-byte characters", "Caf\xC3\xA9 K\xC3\xA4the", "Caf\x82 K\x84the"},
      {"three-byte characters", "\xE2\x94\x80\xE2\x88\x9E", "\xC4\xEC"},
      {"the non-breaking space is the last byte", "\xC2\xA0", "\xFF"},
      {"a character the code page lacks", "\xE2\x80\x93", std::nullopt},
      {"a control glyph is no character to take", "\xE2\x98\xBA", std::nullopt},
      {"a control byte", "a\tb", std::nullopt},
      {"code page bytes are no UTF-8", "Caf\x82", std::nullopt},
      {"an overlong form", "\xC1\x81", std::nullopt},
      {"a surrogate", "\xED\xA0\x80", std::nullopt},
      {"cut short", "\xC3", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::code_page_437_of_utf8(c.utf8), c.bytes) << c.name;
}

TEST(CodePage437, Utf8CharacterLength) {
  // Only the first character counts, so the x after the two-byte one adds nothing. F4 90 80 80
  // would be U+110000, one past the last code point.
  const std::pair<const char*, std::size_t> cases[] = {
      {"a", 1}, {"\xC3\xA9x", 2}, {"\xE2\x80\x93", 3}, {"\xF0\x9F\x98\x80", 4},
      {"\xC0\x81", 0}, {"\xED\xA0\x80", 0}, {"\xF4\x90\x80\x80", 0}, {"\xE2\x80", 0}, {"\x82", 0}, {"", 0},
  };
  for (const auto& [bytes, length] : cases) EXPECT_EQ(platform::utf8_char_length(bytes), length) << bytes;
}

TEST(CodePage437, Utf8Validity) {
  EXPECT_TRUE(platform::is_valid_utf8("f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xF0\x9F\x98\x80"));
  EXPECT_TRUE(platform::is_valid_utf8(""));
  EXPECT_FALSE(platform::is_valid_utf8("R\x82sum\x82"));
  EXPECT_FALSE(platform::is_valid_utf8("\xF4\x90\x80\x80"));  // past U+10FFFF
}

TEST(CodePage1252, PunctuationInTheC1RangeTheRestLatin1) {
  const std::pair<unsigned char, char32_t> cases[] = {
      {0x41, U'A'},      {0x80, U'€'}, {0x85, U'…'}, {0x91, U'‘'}, {0x92, U'’'}, {0x93, U'“'},
      {0x94, U'”'},      {0x96, U'–'}, {0x97, U'—'}, {0x9F, U'Ÿ'}, {0xE9, U'é'}, {0xFF, U'ÿ'},
      // The unassigned bytes stay their control codes.
      {0x81, U'\u0081'}, {0x8D, U'\u008D'}, {0x8F, U'\u008F'}, {0x90, U'\u0090'}, {0x9D, U'\u009D'},
  };
  for (const auto& [byte, c] : cases) EXPECT_EQ(platform::code_page_1252_char(byte), c) << int(byte);
}

TEST(PlainStandIn, QuotesDashesAndTheEllipsisOnly) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'“', "\""}, {U'”', "\""}, {U'„', "\""}, {U'‘', "'"}, {U'’', "'"}, {U'–', "-"},
      {U'—', "-"},  {U'−', "-"},  {U'…', "..."}, {U'€', ""}, {U'é', ""}, {U'A', ""},
  };
  for (const auto& [c, plain] : cases) EXPECT_EQ(platform::plain_stand_in(c), plain) << static_cast<int>(c);
}

TEST(Utf16, DecodesWholeUnitsAndLeavesHalvesForLater) {
  struct Case {
    const char* name;
    std::string bytes;
    bool big_endian;
    bool last;
    std::string utf8;
    std::size_t taken;
  };
  // Texts holding zero bytes need their length given, as a plain literal would end at the first
  // zero. The pair D83D DE00 gives 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
  const Case cases[] = {
      {"ASCII, little-endian", std::string("A\0\r\0\n\0", 6), false, false, "A\r\n", 6},
      {"ASCII, big-endian", std::string("\0A\0\r\0\n", 6), true, false, "A\r\n", 6},
      {"two and three UTF-8 bytes", std::string("\xE9\0\x1C\x20", 4), false, false, "\xC3\xA9\xE2\x80\x9C", 4},
      {"a pair", std::string("\x3D\xD8\x00\xDE", 4), false, false, "\xF0\x9F\x98\x80", 4},
      {"an odd byte waits", std::string("A\0B", 3), false, false, "A", 2},
      {"the first half of a pair waits", std::string("A\0\x3D\xD8", 4), false, false, "A", 2},
      {"an odd last byte", std::string("A\0B", 3), false, true, "A\xEF\xBF\xBD", 3},
      {"a first half at the very end", "\x3D\xD8", false, true, "\xEF\xBF\xBD", 2},
      {"a second half alone", std::string("\x00\xDE" "A\0", 4), false, false, "\xEF\xBF\xBD" "A", 4},
      {"a first half before no second", std::string("\x3D\xD8" "A\0", 4), false, false, "\xEF\xBF\xBD" "A", 4},
  };
  for (const Case& c : cases) {
    // The call appends, so each case starts with an empty string.
    std::string out;
    EXPECT_EQ(platform::append_utf16_as_utf8(c.bytes, c.big_endian, c.last, out), c.taken) << c.name;
    EXPECT_EQ(out, c.utf8) << c.name;
  }
}

}  // namespace
