#include "platform/code_page.h"

#include <set>

#include <gtest/gtest.h>

namespace {

TEST(CodePage437, BytesShowTheirCharacters) {
  const std::pair<unsigned char, char32_t> cases[] = {
      {0x00, U' '},  {0x01, U'☺'}, {0x07, U'•'}, {0x0A, U'◙'}, {0x0D, U'♪'}, {0x1B, U'←'},
      {0x1F, U'▼'},  {0x20, U' '}, {0x41, U'A'}, {0x7E, U'~'}, {0x7F, U'⌂'}, {0x80, U'Ç'},
      {0x9E, U'₧'},  {0xB0, U'░'}, {0xC9, U'╔'}, {0xDB, U'█'}, {0xE1, U'ß'}, {0xEC, U'∞'},
      {0xF9, U'∙'},  {0xFA, U'·'}, {0xFE, U'■'}, {0xFF, U'\u00A0'},
  };
  for (const auto& [byte, shown] : cases) EXPECT_EQ(platform::code_page_437_char(byte), shown) << int(byte);
}

TEST(CodePage437, EveryByteButZeroHasItsOwnCharacter) {
  std::set<char32_t> seen;
  for (int byte = 1; byte < 256; ++byte) seen.insert(platform::code_page_437_char(static_cast<unsigned char>(byte)));
  EXPECT_EQ(seen.size(), 255u);
}

TEST(CodePage437, Utf8Encoding) {
  EXPECT_EQ(platform::code_page_437_utf8(0xEC), "\xE2\x88\x9E");
  EXPECT_EQ(platform::code_page_437_utf8(0x81), "\xC3\xBC");
  EXPECT_EQ(platform::code_page_437_utf8('x'), "x");
  EXPECT_EQ(platform::code_page_437_utf8(0x00), " ");
}

}  // namespace
