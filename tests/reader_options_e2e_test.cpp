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
  std::string (*saved_as)(const std::string&) = nullptr;  // how both input files are saved; as they are for none
};

void PrintTo(const CharsetCase& c, std::ostream* out) { *out << c.name; }

class Charsets : public ::testing::TestWithParam<CharsetCase> {};

TEST_P(Charsets, KeepWhatTheOptionSays) {
  const CharsetCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("utils");
  const auto saved = [&c](const std::string& bytes) { return c.saved_as ? c.saved_as(bytes) : bytes; };
  dir.write("FILEDIR.1ST", saved(crlf_lines({folder_line("C", "\\UTILS", "Utilities")})));
  dir.write("IONFILES.TXT", saved(group("Utilities", "SORT.EXE", c.description)));
  const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, c.options);
  EXPECT_EQ(result.exit_status, 0) << result.errors;
  EXPECT_EQ(dir.read("utils/descript.ion"), "sort.exe  " + c.entry + "\r\n");
}

const std::string code_page = "R\x82sum\x82 \x84 \x9c" "5 Keen\xc4\xc4\xc4" "episode";
const std::string utf8 = "f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D";
// "“Fast” sort – by René, €5 …" as a Windows editor saves it (code page 1252).
const std::string windows = "\x93" "Fast\x94 sort \x96 by Ren\xE9, \x80" "5 \x85";
std::string utf16_little(const std::string& text) { return utf16_file(text, false); }
std::string utf16_big(const std::string& text) { return utf16_file(text, true); }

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
        CharsetCase{"Utf8Kept", utf8, {"--charset=utf-8"}, utf8},
        // Windows punctuation: without --input-charset read as code page 437
        // letters, as ever; with it as the punctuation it is.
        CharsetCase{"WindowsAsCodePage", windows, {"--charset=cp437"}, windows},
        CharsetCase{"WindowsDefault", windows, {}, "Fast sort by Ren, 5 "},
        CharsetCase{"WindowsAscii", windows, {"--input-charset=cp1252"}, "\"Fast\" sort - by Ren, 5 ..."},
        CharsetCase{"WindowsCodePage", windows, {"--input-charset=cp1252", "--charset=cp437"},
                    "\"Fast\" sort - by Ren\x82, 5 ..."},
        CharsetCase{"WindowsUtf8", windows, {"--input-charset=cp1252", "--charset=utf-8"},
                    "\xE2\x80\x9C" "Fast\xE2\x80\x9D sort \xE2\x80\x93 by Ren\xC3\xA9, \xE2\x82\xAC" "5 \xE2\x80\xA6"},
        // Latin-1 has control codes where code page 1252 has punctuation.
        CharsetCase{"Latin1", "\x93" "caf\xE9 \xBD", {"--input-charset=latin1", "--charset=utf-8"},
                    "caf\xC3\xA9 \xC2\xBD"},
        CharsetCase{"Utf8InputAscii", utf8, {"--input-charset=utf-8"}, "fr Kthe - \"Gre\""},
        // UTF-16 by its mark, whatever --input-charset says, both input
        // files saved so.
        CharsetCase{"Utf16LittleEndianAscii", utf8, {}, "fr Kthe - \"Gre\"", utf16_little},
        CharsetCase{"Utf16LittleEndianKept", utf8, {"--charset=utf-8", "--input-charset=cp1252"}, utf8, utf16_little},
        CharsetCase{"Utf16BigEndianCodePage", utf8, {"--charset=cp437"}, "f\x81r K\x84the - \"Gr\x81\xE1" "e\"",
                    utf16_big}),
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
       "\"my file.txt\"  About MY FILE.TXT\r\ncaf\x82.doc  About CAF.DOC\r\ngone.txt  About GONE.TXT\r\n"},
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

// listconv --input-charset and UTF-16: each character of the listing one
// column, so the path is found where it always is; in the output the
// characters code page 437 lacks in UTF-8, or as their nearest plain
// characters ("?" where there is none).
TEST(ListconvInputCharset, EachCharacterOneColumn) {
  const std::string path_field = "/mnt/DOS_C/caf\x82" + blanks(26);
  const std::string windows_listing = " 42  " + described("\x93" "Fast\x94 editor \x96 \x80" "5 \xE9") + "C:\\CAF\xE9\\\r\n";
  // Twenty characters in 29 bytes, then 20 blanks to the 40 columns.
  const std::string utf8_listing = " 42  \xE2\x80\x9C" "Fast\xE2\x80\x9D editor \xE2\x80\x93 \xE2\x82\xAC" "5 \xC3\xA9" +
                                   blanks(20) + "C:\\CAF\xC3\xA9\\\r\n";
  struct Case {
    const char* name;
    std::string listing;
    std::vector<std::string> options;
    std::string line;
  };
  const Case cases[] = {
      {"code page 437 as ever", windows_listing, {}, "/42" + blanks(5) + "/mnt/DOS_C/caf\xE9" + blanks(26) +
                                                         "\x93" "Fast\x94 editor \x96 \x80" "5 \xE9\r\n"},
      {"code page 1252", windows_listing, {"--input-charset=cp1252"},
       "/42" + blanks(5) + path_field + "\"Fast\" editor - ?5 \x82\r\n"},
      {"code page 1252 into UTF-8", windows_listing, {"--input-charset=cp1252", "--charset=utf-8"},
       "/42" + blanks(5) + "/mnt/DOS_C/caf\xC3\xA9" + blanks(26) +
           "\xE2\x80\x9C" "Fast\xE2\x80\x9D editor \xE2\x80\x93 \xE2\x82\xAC" "5 \xC3\xA9\r\n"},
      {"UTF-8", utf8_listing, {"--input-charset=utf-8"}, "/42" + blanks(5) + path_field + "\"Fast\" editor - ?5 \x82\r\n"},
      {"UTF-16 little-endian into UTF-8", utf16_little(utf8_listing), {"--charset=utf-8"},
       "/42" + blanks(5) + "/mnt/DOS_C/caf\xC3\xA9" + blanks(26) +
           "\xE2\x80\x9C" "Fast\xE2\x80\x9D editor \xE2\x80\x93 \xE2\x82\xAC" "5 \xC3\xA9\r\n"},
      {"UTF-16 big-endian", utf16_big(utf8_listing), {}, "/42" + blanks(5) + path_field + "\"Fast\" editor - ?5 \x82\r\n"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    dir.write("MAKEDATA.001", c.listing);
    const ProcessResult result = run_in(dir.path(), listconv_binary(), {}, c.options);
    EXPECT_EQ(result.exit_status, 0) << result.errors;
    EXPECT_EQ(dir.read("filedirg.001"), c.line) << c.name;
  }
}

}  // namespace
