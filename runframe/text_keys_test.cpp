#include "runframe/text_keys.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using rf::TextKeys;

// Enough texts that the table grows several times and slots collide; texts
// that are prefixes of others, the empty text and one with a byte 0.
TEST(TextKeys, EachTextKeepsTheNumberItCameWith) {
  TextKeys keys;
  std::vector<std::string> texts = {"", std::string("a\0b", 3), "a", "ab", "C:\\ARC\\DESCRIPT.ION"};
  for (int i = 0; i < 1000; ++i) texts.push_back("C:\\ARC\\F" + std::to_string(i) + "\\DESCRIPT.ION");
  for (std::size_t i = 0; i < texts.size(); ++i) {
    bool added = false;
    EXPECT_EQ(keys.add(texts[i], added), i);
    EXPECT_TRUE(added) << texts[i];
  }
  ASSERT_EQ(keys.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    bool added = true;
    EXPECT_EQ(keys.add(texts[i], added), i) << texts[i];
    EXPECT_FALSE(added);
    EXPECT_EQ(keys.find(texts[i]), i);
    EXPECT_EQ(keys.text(static_cast<std::uint32_t>(i)), texts[i]);
  }
  EXPECT_EQ(keys.size(), texts.size());
  for (const char* missing : {"b", "A", "C:\\ARC\\F1000\\DESCRIPT.ION", "C:\\ARC\\F1\\DESCRIPT.IO"}) {
    EXPECT_EQ(keys.find(missing), std::nullopt) << missing;
  }
  keys.clear();
  EXPECT_EQ(keys.size(), 0u);
  EXPECT_EQ(keys.find("a"), std::nullopt);
  bool added = false;
  EXPECT_EQ(keys.add("ab", added), 0u);
  EXPECT_TRUE(added);
}

TEST(TextKeys, AnEmptySetFindsNothing) {
  const TextKeys keys;
  EXPECT_EQ(keys.find(""), std::nullopt);
  EXPECT_EQ(keys.size(), 0u);
}

}  // namespace

namespace {

// Found by the tail from the key's position on: the first text with a tail
// keeps its number, a later one with the same tail is not added.
TEST(TextKeys, TextsFoundByTheirTailKeepTheFirstWithIt) {
  TextKeys lines(4);
  bool added = false;
  EXPECT_EQ(lines.add("001 ALPHA", added), 0u);
  EXPECT_TRUE(added);
  EXPECT_EQ(lines.add("002 BETA", added), 1u);
  EXPECT_EQ(lines.add("003 ALPHA", added), 0u);
  EXPECT_FALSE(added);
  EXPECT_EQ(lines.add("004 ", added), 2u) << "an empty tail is a key too";
  EXPECT_EQ(lines.find("ALPHA"), 0u);
  EXPECT_EQ(lines.text(0), "001 ALPHA");
  EXPECT_EQ(lines.find("BETA"), 1u);
  EXPECT_EQ(lines.find(""), 2u);
  EXPECT_EQ(lines.find("001 ALPHA"), std::nullopt);
  lines.clear();
  EXPECT_EQ(lines.add("005 BETA", added), 0u);
  EXPECT_EQ(lines.find("BETA"), 0u) << "the key's position stays after a clear";
}

}  // namespace
