/*
 * Checks how a folder list line becomes a descript.ion path, how a catalogue name becomes an entry
 * name, and how a folder name finds its line. The first two run over tables of cases without any
 * file; the lookup first writes a real FILEDIR.1ST through its scratch drive fixture.
 */
#include "descbuild/folder_output.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "runframe/channels.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_drive.h"

namespace descbuild {
namespace {

using testing_support::folder_line;

struct PathCase {
  const char* name;
  std::string line;
  std::string path;
};

// The last case fills the directory field: a backslash and 29 letters make 30 characters, columns
// 19 to 48, with no blank to trim. The root case gets two backslashes because output_file_name
// brings its own.
const PathCase path_cases[] = {
    {"slashes turned, trailing blanks removed", folder_line("C", "\\UTIL/EDIT", "F"), "C:\\UTIL\\EDIT\\descript.ion"},
    {"root directory", folder_line("C", "\\", "F"), "C:\\\\descript.ion"},
    {"blank directory keeps one blank", folder_line("D", "", "F"), "D: \\descript.ion"},
    {"relative directory", folder_line("C", "GAMES", "F"), "C:GAMES\\descript.ion"},
    {"lower-case drive stays", folder_line("e", "\\X", "F"), "e:\\X\\descript.ion"},
    {"full-width directory", folder_line("C", "\\" + std::string(29, 'D'), "F"),
     "C:\\" + std::string(29, 'D') + "\\descript.ion"},
};

TEST(OutputPathTest, BuildsThePathFromTheFoundLine) {
  for (const auto& c : path_cases) EXPECT_EQ(output_path_of(c.line), c.path) << c.name;
}

// Blanks inside a name would end it for a reader: such a name is quoted,
// blanks after it stay where they were.
TEST(DosEntryNameTest, NameWithABlankInDoubleQuotes) {
  struct Case {
    std::string field;
    std::string name;
  };
  // In "my note.t  " the name ends at 9 and the first blank stands at 2, so nine characters are
  // quoted and two blanks follow. In "readme.txt  " both are 10, and the field comes back
  // unchanged.
  const Case cases[] = {
      {"sort.exe", "sort.exe"},
      {"readme.txt  ", "readme.txt  "},
      {"my notes.txt", "\"my notes.txt\""},
      {"my note.t  ", "\"my note.t\"  "},
      {" x.txt", "\" x.txt\""},
      {"", ""},
      {" ", " "},
  };
  for (const Case& c : cases) EXPECT_EQ(dos_entry_name(c.field), c.name) << '"' << c.field << '"';
}

struct LookupCase {
  const char* folder;
  std::optional<std::string> line;
};

using FolderLookupTest = testing_support::ScratchDriveTest;

TEST_F(FolderLookupTest, FindsTheFirstLineWithTheWholeFolderName) {
  const std::string first = folder_line("C", "\\FIRST", "Games");
  const std::string second = folder_line("C", "\\SECOND", "Games");
  const std::string padded = folder_line("C", "\\PADDED", "Tools  ");
  const std::string fifty_columns = std::string(49, '.') + "x";
  dir.write("FILEDIR.1ST", "header\r\n" + fifty_columns + "\r\n" + first + "\r\n" + second + "\r\n" + padded + "\r\n");

  const LookupCase cases[] = {
      {"Games", first},     // the first of two lines counts
      {"games", std::nullopt},  // case counts
      {"Game", std::nullopt},   // compared whole
      {"Tools", std::nullopt},  // the line's trailing blanks count
      {"Tools  ", padded},
      {"x", fifty_columns},     // a name in column 50 alone
  };
  // One list serves all the lookups, so the later ones also try what earlier hits and misses left
  // in it.
  FolderList kept;
  for (const auto& c : cases) {
    EXPECT_EQ(find_folder_line(kept, c.folder), c.line) << c.folder;
    EXPECT_EQ(rf::channel_full_path(2), "") << "FILEDIR.1ST left open after " << c.folder;
  }
}

}  // namespace
}  // namespace descbuild
