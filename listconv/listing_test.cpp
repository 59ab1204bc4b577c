/*
 * Pins down the conversion of single listing lines, byte for byte, without opening a channel.
 * Input lines are put together from number columns, a description and a path, so that the path
 * starts in column 46 after five number characters and in column 44 after three. The cases go
 * through the entry calls that return a text, build a line in place or put back characters code
 * page 437 lacks; the last test covers the step to UTF-8 alone.
 */
#include "listconv/listing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/support/unit/input_lines.h"

namespace listconv {
namespace {

using testing_support::blanks;
using testing_support::described;

TEST(ConvertEntry, FixedColumnsInAndOut) {
  struct Case {
    const char* name;
    std::string line;
    std::string converted;
  };
  // Each expected line is a number field of 8, a path field of 41 and the description. "1E3" is
  // not digits and blanks alone, so it takes the general number reading, gives 1000 and with it
  // the second layout. In the long path, 10 of the 41 columns go to /mnt/DOS_C and one to the
  // slash, which leaves 30 of the 40 letters, and the description follows with no blank between.
  const std::vector<Case> cases = {
      {"two-digit entry", " 42  " + described("Text editors") + "C:\\TOOLS\\EDIT\\",
       "/42" + blanks(5) + "/mnt/DOS_C/tools/edit" + blanks(20) + "Text editors"},
      {"three-digit entry", "123" + described("Packers") + "D:\\UTIL\\ARC\\",
       "/123" + blanks(4) + "/mnt/DOS_D/util/arc" + blanks(22) + "Packers"},
      {"exactly 100 takes the second layout", "100" + described("Hundred") + "C:\\H\\",
       "/100" + blanks(4) + "/mnt/DOS_C/h" + blanks(29) + "Hundred"},
      {"blank then 99", " 99  " + described("Ninety-nine") + "C:\\N\\",
       "/99" + blanks(5) + "/mnt/DOS_C/n" + blanks(29) + "Ninety-nine"},
      {"99 then blank", "99   " + described("Ninety-nine") + "C:\\N\\",
       "/99" + blanks(5) + "/mnt/DOS_C/n" + blanks(29) + "Ninety-nine"},
      {"blank between the digits is passed over", "1 7  " + described("Seventeen") + "C:\\S\\",
       "/17" + blanks(5) + "/mnt/DOS_C/s" + blanks(29) + "Seventeen"},
      {"leading zeros are not shown", "007  " + described("Seven") + "C:\\S\\",
       "/7" + blanks(6) + "/mnt/DOS_C/s" + blanks(29) + "Seven"},
      {"exponent reaches the second layout", "1E3" + described("Thousand") + "C:\\T\\",
       "/1000" + blanks(3) + "/mnt/DOS_C/t" + blanks(29) + "Thousand"},
      {"letters give entry 0", "abc  " + described("Letters") + "C:\\L\\",
       "/0" + blanks(6) + "/mnt/DOS_C/l" + blanks(29) + "Letters"},
      {"three blanks give entry 0", "     " + described("Blank") + "C:\\B\\",
       "/0" + blanks(6) + "/mnt/DOS_C/b" + blanks(29) + "Blank"},
      {"negative entry loses its sign", "-7   " + described("Minus") + "C:\\M\\",
       "/7" + blanks(6) + "/mnt/DOS_C/m" + blanks(29) + "Minus"},
      {"empty line", "", "/0" + blanks(6) + "/mnt/DOS_" + blanks(32)},
      {"line ends before its path", " 5   Short description   ",
       "/5" + blanks(6) + "/mnt/DOS_" + blanks(32) + "Short description"},
      {"path without closing backslash loses its last character", "  1  " + described("Notes") + "C:\\TOOLS\\NOTES.TXT",
       "/1" + blanks(6) + "/mnt/DOS_C/tools/notes.tx" + blanks(16) + "Notes"},
      {"lower-case SCRAP drive is kept", "  1  " + described("Kept") + "d:\\SCRAP\\OLD\\",
       "/1" + blanks(6) + "/mnt/DOS_d/scrap/old" + blanks(21) + "Kept"},
      {"SCRAP without closing backslash is kept", "  1  " + described("Kept") + "D:\\SCRAP",
       "/1" + blanks(6) + "/mnt/DOS_D/scra" + blanks(26) + "Kept"},
      {"long path is cut to its field", "  1  " + described("Deep") + "C:\\" + std::string(40, 'A') + "\\",
       "/1" + blanks(6) + "/mnt/DOS_C/" + std::string(30, 'a') + "Deep"},
      {"blanks and high characters in the path are copied", "  1  " + described("Odd") + "C:\\MY DIR\\\x8E\x99X \\",
       "/1" + blanks(6) + "/mnt/DOS_C/my dir/\x8E\x99x " + blanks(19) + "Odd"},
      {"blank description keeps one blank", "  1  " + blanks(40) + "C:\\A\\",
       "/1" + blanks(6) + "/mnt/DOS_C/a" + blanks(29) + " "},
      {"trailing tab in the description stays", "  1  " + std::string("Tab\t") + blanks(36) + "C:\\A\\",
       "/1" + blanks(6) + "/mnt/DOS_C/a" + blanks(29) + "Tab\t"},
  };
  for (const Case& c : cases) {
    std::optional<rf::Text> converted = convert_entry(c.line);
    // This must stop the test on a dropped entry, as the next line reads the optional's value.
    ASSERT_TRUE(converted.has_value()) << c.name;
    EXPECT_EQ(*converted, c.converted) << c.name;
  }
}

// Both layouts are tried, as the path is taken from a different column in each. The second path is
// exactly the nine characters the drop rule compares, with nothing after them.
TEST(ConvertEntry, ScrapEntriesAreDropped) {
  for (const std::string path : {"D:\\SCRAP\\OLD\\", "D:\\SCRAP\\"}) {
    EXPECT_FALSE(convert_entry("  1  " + described("Scrap") + path).has_value()) << path;
    EXPECT_FALSE(convert_entry("100" + described("Scrap") + path).has_value()) << path;
  }
}

TEST(ConvertEntry, PathsMappedUnderTheirDrive) {
  struct Case {
    const char* path;
    std::string mapped;  // the path field, filled to its 41 columns
  };
  // The closing character goes whatever it is, so C:\A keeps only its slash. A path under four
  // characters maps to no more than its drive, and an empty one to the bare mount.
  const std::vector<Case> cases = {
      {"C:\\TOOLS\\EDIT\\", "/mnt/DOS_C/tools/edit"},
      {"C:\\", "/mnt/DOS_C"},
      {"C:\\A", "/mnt/DOS_C/"},
      {"C:", "/mnt/DOS_C"},
      {"C", "/mnt/DOS_C"},
      {"", "/mnt/DOS_"},
      {"x:\\Mixed\\Case\\", "/mnt/DOS_x/mixed/case"},
      // Long enough to be mapped in blocks: the bytes beside A and Z, and
      // code page bytes, keep their case; every backslash turns.
      {"D:\\@AZ[`az{\x80\xC1\xDA\xFF\\ABCDEFGHIJ\\KLMNOPQRSTUVWXYZ\\",
       "/mnt/DOS_D/@az[`az{\x80\xC1\xDA\xFF/abcdefghij/klmnop"},
  };
  for (const Case& c : cases) {
    // A mapped path in the table may have at most 41 characters: one more and the unsigned
    // subtraction wraps round to a huge count of blanks.
    const std::string field = c.mapped + blanks(41 - c.mapped.size());
    EXPECT_EQ(convert_entry("  1  " + described("Path") + c.path), "/1" + blanks(6) + field + "Path") << c.path;
  }
}

// The line the run writes, and the mapped path's whole length that tells a
// check whether the field cut it: 41 fits, 42 is cut.
TEST(ConvertEntry, InPlaceLineTellsTheMappedLength) {
  struct Case {
    std::string path;
    std::size_t mapped_length;
  };
  // A path of 34 characters loses its colon and closing backslash and has its drive letter counted
  // apart, so 9 + 1 + 31 gives 41.
  const Case cases[] = {
      {"C:\\" + std::string(30, 'A') + "\\", 41},
      {"C:\\" + std::string(31, 'A') + "\\", 42},
      {"C:\\", 10},
      {"", 9},
  };
  for (const Case& c : cases) {
    const rf::Text line = "  1  " + described("Path") + c.path;
    ConvertedLine converted;
    ASSERT_TRUE(convert_entry(std::string_view(line), converted)) << c.path;
    EXPECT_EQ(converted.mapped_path_length, c.mapped_length) << c.path;
    EXPECT_EQ(std::string(converted.text()), convert_entry(line).value()) << c.path;
  }
  ConvertedLine dropped;
  EXPECT_FALSE(convert_entry(std::string_view("  1  " + described("Old") + "D:\\SCRAP\\OLD\\"), dropped));
}

// A line of a listing read in another charset: the characters code page
// 437 lacks stand as byte 0 while the columns are cut, and come back in
// the output, in UTF-8 or as their nearest plain characters.
TEST(ConvertEntry, DecodedLineKeepsItsColumnsAndItsCharacters) {
  // The lengths 16 and 8 are given because a literal taken without one ends at its first zero
  // byte. The 5 stands in a literal of its own, since "\05" would be a single octal escape.
  const std::string line = " 42  " + described(std::string("\0Fast\0 \0 Ren\x82 \0" "5", 16)) + std::string("C:\\CAF\0\\", 8);
  // One character for each zero byte, in the order of the input line: four for the description,
  // then the check mark for the path. The output has the path first, so the characters must be
  // found by their place in the line: the zero at output byte 22 comes from index 51 of the line,
  // the fifth zero.
  const std::u32string lacking = U"“”–€✓";
  struct Case {
    rf::Charset charset;
    std::string converted;
  };
  // The blanks after the path are 26 in both cases, as the three UTF-8 bytes of the check mark
  // fill one column. Literals are split after an escape where the next character, such as the F of
  // Fast, would be read as another hex digit.
  const Case cases[] = {
      {rf::Charset::cp437, "/42" + blanks(5) + "/mnt/DOS_C/caf?" + blanks(26) + "\"Fast\" - Ren\x82 ?5"},
      {rf::Charset::utf8, "/42" + blanks(5) + "/mnt/DOS_C/caf\xE2\x9C\x93" + blanks(26) +
                              "\xE2\x80\x9C" "Fast\xE2\x80\x9D \xE2\x80\x93 Ren\xC3\xA9 \xE2\x82\xAC" "5"},
  };
  for (const Case& c : cases) {
    rf::Text out;
    ASSERT_TRUE(convert_decoded_entry(line, lacking, c.charset, out));
    EXPECT_EQ(out, c.converted) << static_cast<int>(c.charset);
  }
  rf::Text out;
  EXPECT_FALSE(convert_decoded_entry(" 43  " + described(std::string("\0", 1)) + "D:\\SCRAP\\X\\", U"“", rf::Charset::utf8, out))
      << "a scrap entry is left out";
}

// --charset=utf-8: bytes 128 to 255 become their characters in UTF-8; the
// others, DEL among them, stay the bytes they are.
TEST(AppendInUtf8, BytesAboveAsciiBecomeTheirCharacters) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string utf8;
  };
  // 128 is the first byte to be converted and DEL, 127, the last to be copied. Byte 255 is the
  // no-break space, which takes two bytes in UTF-8.
  const Case cases[] = {
      {"ASCII as it is", "A~ \t", "A~ \t"},
      {"DEL stays a control byte", "a\x7f" "b", "a\x7f" "b"},
      {"the first byte above ASCII", "\x80", "\xC3\x87"},
      {"the last byte", "\xFF", "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    // The text starts out filled to show that the call adds to its end and does not clear it; the
    // run clears its own text before each line.
    rf::Text out = "kept ";
    append_in_utf8(c.bytes, out);
    EXPECT_EQ(out, "kept " + c.utf8) << c.name;
  }
}

}  // namespace
}  // namespace listconv
