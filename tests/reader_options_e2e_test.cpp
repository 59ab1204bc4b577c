// The options for other readers of the outputs, on the built programs:
// descbuild --charset on descriptions beyond ASCII (code page 437 bytes,
// UTF-8 records, box drawing) and --names on a collection copied to Linux,
// listconv --charset; entry lines byte for byte, and without an option the
// outputs as always.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

struct CharsetCase {
  const char* name;
  std::string description;           // the description record's text
  std::vector<std::string> options;  // on the command line
  std::string entry;                 // the description in the entry line
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, KeepWhatTheOptionSays) {
  const CharsetCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("utils");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "SORT.EXE", c.description));
  const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, c.options);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(dir.read("utils/descript.ion"), "sort.exe  " + c.entry + "\r\n");
}

const std::string code_page = "R\x82sum\x82 \x84 \x9c" "5 Keen\xc4\xc4\xc4" "episode";
const std::string utf8 = "f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D";

INSTANTIATE_TEST_SUITE_P(
    Descbuild, Charsets,
    ::testing::Values(
        CharsetCase{"CodePageDefault", code_page, {}, "Rsum 5 Keenepisode"},
        CharsetCase{"CodePageAscii", code_page, {"--charset=ascii"}, "Rsum 5 Keenepisode"},
        CharsetCase{"CodePageKept", code_page, {"--charset=cp437"}, "R\x82sum\x82 \x84 \x9c" "5 Keen\xc4" "episode"},
        CharsetCase{"CodePageInUtf8", code_page, {"--charset=utf-8"},
                    "R\xC3\xA9sum\xC3\xA9 \xC3\xA4 \xC2\xA3" "5 Keen\xE2\x94\x80" "episode"},
        CharsetCase{"Utf8Default", utf8, {}, "fr Kthe Gre"},
        // Punctuation code page 437 lacks becomes its nearest plain characters.
        CharsetCase{"Utf8AsCodePage", utf8, {"--charset=cp437"}, "f\x81r K\x84the - \"Gr\x81\xE1" "e\""},
        CharsetCase{"Utf8Kept", utf8, {"--charset=utf-8"}, utf8}),
    [](const ::testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// A CD copied to Linux: names in upper case, mixed case, long, with a
// blank and with an accent (in UTF-8), one file missing. --names=host
// spells each entry as the file is named, the missing one in the DOS form.
TEST(EntryNames, HostSpellingForEveryFileThere) {
  ScratchDir dir;
  const std::string folder = "Utilities_For_DOS";
  dir.make_dir(folder);
  for (const char* file : {"PKZIP204G.EXE", "Sort.exe", "README.TXT", "my file.txt", "caf\xC3\xA9.doc"}) {
    dir.write(folder + "/" + file, "x");
  }
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILITIE.S_F", "Utilities")}));
  std::string catalogue;
  for (const char* file : {"PKZIP204.EXE", "SORT.EXE", "README.TXT", "MY FILE.TXT", "CAF\x82.DOC", "GONE.TXT"}) {
    catalogue += group("Utilities", file, std::string("About ") + file);
  }
  dir.write("IONFILES.TXT", catalogue);
  struct Case {
    std::vector<std::string> options;
    std::string entries;
  };
  const Case cases[] = {
      {{},
       "pkzip204.exe  About PKZIP204.EXE\r\nsort.exe  About SORT.EXE\r\nreadme.txt  About README.TXT\r\n"
       "my file.txt  About MY FILE.TXT\r\ncaf\x82.doc  About CAF.DOC\r\ngone.txt  About GONE.TXT\r\n"},
      {{"--names=host", "--charset=utf-8"},
       "PKZIP204G.EXE  About PKZIP204.EXE\r\nSort.exe  About SORT.EXE\r\nREADME.TXT  About README.TXT\r\n"
       "\"my file.txt\"  About MY FILE.TXT\r\ncaf\xC3\xA9.doc  About CAF\xC3\xA9.DOC\r\ngone.txt  About GONE.TXT\r\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, c.options);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(dir.read(folder + "/descript.ion"), c.entries) << (c.options.empty() ? "no option" : c.options[0]);
  }
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check", "--names=host"});
  EXPECT_NE(check.output.find("Entries a run names as the host spells the file (--names=host): 5, in the lower-case "
                              "DOS form as their file is not in its folder: 1"),
            std::string::npos)
      << check.output;
}

// listconv --charset=utf-8: the path and description characters 128-255
// in UTF-8, each still one column, so the fields keep their widths in
// characters; without it the listing's bytes as they are.
TEST(ListconvCharset, Utf8KeepsEachCharacterInItsColumn) {
  const std::string listing = " 42  " + described("Caf\x82 \x9c" "5") + "C:\\CAF\x82\\MEN\x9a\\\r\n";
  struct Case {
    std::vector<std::string> options;
    std::string line;
  };
  const Case cases[] = {
      {{}, "/42" + blanks(5) + "/mnt/DOS_C/caf\x82/men\x9a" + blanks(21) + "Caf\x82 \x9c" "5\r\n"},
      {{"--charset=cp437"}, "/42" + blanks(5) + "/mnt/DOS_C/caf\x82/men\x9a" + blanks(21) + "Caf\x82 \x9c" "5\r\n"},
      {{"--charset=utf-8"},
       "/42" + blanks(5) + "/mnt/DOS_C/caf\xC3\xA9/men\xC3\x9C" + blanks(21) + "Caf\xC3\xA9 \xC2\xA3" "5\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("MAKEDATA.001", listing);
    const ProcessResult result = run_in(dir.path(), listconv_binary(), {}, c.options);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(dir.read("filedirg.001"), c.line) << (c.options.empty() ? "no option" : c.options[0]);
  }
}

}  // namespace
