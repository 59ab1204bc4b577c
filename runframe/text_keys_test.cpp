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
