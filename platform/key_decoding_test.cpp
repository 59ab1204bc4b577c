/*
 * Checks decode_key in three situations: whole sequences with other bytes behind them, sequences
 * cut short, with and without more input to come, and an ESC followed by an ordinary character.
 */
#include "platform/key_decoding.h"

#include <gtest/gtest.h>

namespace {

// Built from a count and a character, because a "\0" literal would be read as a C string and give
// an empty one.
std::string scan(int code) { return std::string(1, '\0') + static_cast<char>(code); }

TEST(KeyDecoding, TerminalSequencesBecomePcKeys) {
  struct Case {
    std::string bytes;
    std::string key;
  };
  const Case cases[] = {
      {"\x1b[A", scan(72)},   {"\x1b[B", scan(80)},   {"\x1b[D", scan(75)},   {"\x1b[C", scan(77)},
      {"\x1bOA", scan(72)},   {"\x1b[H", scan(71)},   {"\x1b[F", scan(79)},   {"\x1b[1~", scan(71)},
      {"\x1b[4~", scan(79)},  {"\x1b[5~", scan(73)},  {"\x1b[6~", scan(81)},  {"\x1b[2~", scan(82)},
      {"\x1b[3~", scan(83)},  {"\x1bOP", scan(59)},   {"\x1bOS", scan(62)},   {"\x1b[[A", scan(59)},
      {"\x1b[15~", scan(63)}, {"\x1b[17~", scan(64)}, {"\x1b[21~", scan(68)}, {"\x1b[23~", scan(133)},
      {"\x1b[24~", scan(134)},
      {"\x1b[1;5C", scan(77)},  // modifiers dropped
      {"\x1b[3;2~", scan(83)},
      {"\x7f", "\b"},  // the Backspace key
      {"a", "a"},       {"\r", "\r"},
      {"\x1b[99~", ""},  // no PC key
  };
  for (const Case& c : cases) {
    // The trailing "xyz" shows that decoding stops at the key's own last byte: "axyz" must give
    // "a" with used 1, without waiting for more.
    platform::DecodedKey decoded = platform::decode_key(c.bytes + "xyz", true);
    EXPECT_TRUE(decoded.complete) << c.bytes;
    EXPECT_EQ(decoded.key, c.key) << c.bytes;
    EXPECT_EQ(decoded.used, c.bytes.size()) << c.bytes;
  }
}

TEST(KeyDecoding, SequenceCutShortWaitsForMoreOrIsEsc) {
  // With no more to come only the ESC is used up, so for "\x1b[1" the "[1" stays in the input for
  // later calls.
  for (std::string partial : {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;", "\x1bO", "\x1b[["}) {
    EXPECT_FALSE(platform::decode_key(partial, true).complete) << partial;
    platform::DecodedKey decoded = platform::decode_key(partial, false);
    EXPECT_TRUE(decoded.complete) << partial;
    EXPECT_EQ(decoded.key, "\x1b") << partial;
    EXPECT_EQ(decoded.used, 1u) << partial;
  }
}

TEST(KeyDecoding, EscBeforeAnOrdinaryKeyIsEscAlone) {
  platform::DecodedKey decoded = platform::decode_key("\x1bx", true);
  EXPECT_EQ(decoded.key, "\x1b");
  EXPECT_EQ(decoded.used, 1u);
}

}  // namespace
