// The command line as a user meets it: the ways to ask for help, and every
// word that is no option refused before anything is read or written, so a
// word typed from DOS habit (`descbuild C:\GAMES`) never starts a run.

#include <gtest/gtest.h>

#include "tests/support/end_to_end/folder_snapshot.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

struct WordsCase {
  const char* name;
  bool descbuild;
  std::vector<std::string> arguments;
  int status;
  std::string output_start;  // standard output begins with it; "" for none at all
  std::string errors;        // standard error, whole
};

void PrintTo(const WordsCase& c, std::ostream* out) { *out << c.name; }

std::string refusal(const std::string& program, const std::string& word) {
  return program + ": unexpected word '" + word + "' (" + program +
         " takes options only and works on fixed files in the current folder); try '" + program + " --help'\n";
}

class CommandLine : public ::testing::TestWithParam<WordsCase> {};

// A whole collection, with a descript.ion a run would replace and a
// listing a run would convert: an answer or a refusal leaves all as it was.
TEST_P(CommandLine, AnswersOrRefusesWithoutTouchingTheCollection) {
  const WordsCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("games");
  dir.write("games/descript.ion", "chess.exe  Written by hand\r\n");
  dir.write("IONFILES.TXT", group("Games", "CHESS.EXE", "From the catalogue"));
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\GAMES", "Games")}));
  dir.write("MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
  const auto before = folder_snapshot(dir.path());

  const ProcessResult result =
      run_in(dir.path(), c.descbuild ? descbuild_binary() : listconv_binary(), {}, c.arguments);

  EXPECT_EQ(result.exit_status, c.status);
  if (c.output_start.empty()) EXPECT_EQ(result.output, "");
  else EXPECT_EQ(result.output.substr(0, c.output_start.size()), c.output_start) << result.output;
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_EQ(folder_snapshot(dir.path()), before) << "the collection was touched";
}

INSTANTIATE_TEST_SUITE_P(
    BothPrograms, CommandLine,
    ::testing::Values(WordsCase{"DosHelp", true, {"/?"}, 0, "Usage: descbuild [OPTION]...\n", ""},
                      WordsCase{"ShortHelp", false, {"-h"}, 0, "Usage: listconv [OPTION]...\n", ""},
                      WordsCase{"LongHelp", true, {"--help"}, 0, "Usage: descbuild [OPTION]...\n", ""},
                      WordsCase{"WordAlone", true, {"check"}, 2, "", refusal("descbuild", "check")},
                      WordsCase{"DosPath", true, {"C:\\GAMES"}, 2, "", refusal("descbuild", "C:\\GAMES")},
                      // A word beside an option is refused all the same,
                      // before help or check.
                      WordsCase{"WordBesideCheck", false, {"--check", "now"}, 2, "", refusal("listconv", "now")},
                      WordsCase{"WordBeforeHelp", true, {"games", "--help"}, 2, "", refusal("descbuild", "games")},
                      WordsCase{"DashAlone", false, {"-"}, 2, "", refusal("listconv", "-")},
                      WordsCase{"EmptyWord", true, {""}, 2, "", refusal("descbuild", "")},
                      // After "--" nothing is an option, not even --help.
                      WordsCase{"OptionAfterTheEnd", false, {"--", "--help"}, 2, "", refusal("listconv", "--help")},
                      WordsCase{"UnknownDosSwitch", true, {"/s"}, 2, "", refusal("descbuild", "/s")},
                      // A value option with a value it does not take, or none.
                      WordsCase{"UnknownCharset", true, {"--charset=latin1"}, 2, "",
                                "descbuild: option '--charset=latin1': --charset=VALUE takes ascii, cp437 or utf-8; "
                                "try 'descbuild --help'\n"},
                      WordsCase{"CharsetWithoutValue", true, {"--charset", "utf-8"}, 2, "",
                                "descbuild: option '--charset': --charset=VALUE takes ascii, cp437 or utf-8; "
                                "try 'descbuild --help'\n"},
                      // listconv never drops characters: no ascii for it.
                      WordsCase{"ListconvHasNoAsciiCharset", false, {"--charset=ascii"}, 2, "",
                                "listconv: option '--charset=ascii': --charset=VALUE takes cp437 or utf-8; "
                                "try 'listconv --help'\n"},
                      WordsCase{"CharsetBesideHelp", true, {"--charset=utf-8", "--help"}, 0,
                                "Usage: descbuild [OPTION]...\n", ""},
                      // --keep takes no value, and only descbuild has it.
                      WordsCase{"KeepBesideHelp", true, {"--keep", "--help"}, 0, "Usage: descbuild [OPTION]...\n", ""},
                      WordsCase{"KeepWithAValue", true, {"--keep=yes"}, 2, "",
                                "descbuild: unknown option '--keep=yes'; try 'descbuild --help'\n"},
                      WordsCase{"ListconvHasNoKeep", false, {"--keep"}, 2, "",
                                "listconv: unknown option '--keep'; try 'listconv --help'\n"},
                      WordsCase{"UnknownInputCharset", false, {"--input-charset=utf-16"}, 2, "",
                                "listconv: option '--input-charset=utf-16': --input-charset=VALUE takes cp437, cp1252, "
                                "latin1 or utf-8; try 'listconv --help'\n"},
                      // A folder of -C that cannot be entered stops all, as a
                      // refused word does; -C alone wants its folder.
                      WordsCase{"FolderMissing", true, {"-C", "/nonexistent/collection"}, 2, "",
                                "descbuild: -C /nonexistent/collection: cannot enter the folder: No such file or "
                                "directory\n"},
                      WordsCase{"FolderIsAFile", false, {"--check", "-C", "games/descript.ion"}, 2, "",
                                "listconv: -C games/descript.ion: cannot enter the folder: Not a directory\n"},
                      WordsCase{"FolderMissingAfterOneFound", true, {"-C", "games", "-Cnone"}, 2, "",
                                "descbuild: -C none: cannot enter the folder: No such file or directory\n"},
                      WordsCase{"FolderOptionWithoutFolder", false, {"-C"}, 2, "",
                                "listconv: option '-C' takes a folder: -C DIR; try 'listconv --help'\n"},
                      WordsCase{"FolderBesideHelp", true, {"-C", "/nonexistent", "--help"}, 0,
                                "Usage: descbuild [OPTION]...\n", ""}),
    [](const ::testing::TestParamInfo<WordsCase>& info) { return std::string(info.param.name); });

// -C DIR: a run or a check as if started in DIR, whatever the folder it
// is started in; several -C each from where the one before led, as make,
// tar and git take them.
TEST(FolderOption, RunsAsIfStartedThere) {
  struct Case {
    const char* name;
    bool descbuild;
    std::vector<std::string> (*arguments)(const std::string& parent);  // the collection is parent/coll
  };
  const Case cases[] = {
      {"descbuild -C DIR", true, [](const std::string& parent) { return std::vector<std::string>{"-C", parent + "/coll"}; }},
      {"descbuild -CDIR", true, [](const std::string& parent) { return std::vector<std::string>{"-C" + parent + "/coll"}; }},
      {"two -C, the second relative", true,
       [](const std::string& parent) { return std::vector<std::string>{"-C", parent, "-C", "coll"}; }},
      {"listconv -C DIR", false, [](const std::string& parent) { return std::vector<std::string>{"-C", parent + "/coll"}; }},
  };
  for (const Case& c : cases) {
    ScratchDir parent, elsewhere;
    parent.make_dir("coll");
    parent.make_dir("coll/games");
    parent.write("coll/IONFILES.TXT", group("Games", "CHESS.EXE", "From the catalogue"));
    parent.write("coll/FILEDIR.1ST", crlf_lines({folder_line("C", "\\GAMES", "Games")}));
    parent.write("coll/MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
    const std::string program = c.descbuild ? descbuild_binary() : listconv_binary();

    std::vector<std::string> check_arguments = c.arguments(parent.path());
    check_arguments.push_back("--check");
    const ProcessResult check = run_in(elsewhere.path(), program, {}, check_arguments);
    EXPECT_EQ(check.exit_status, 0) << c.name << "\n" << check.output << check.errors;
    EXPECT_NE(check.output.find(c.descbuild ? "\nIONFILES.TXT: found, 4 lines" : "\nMAKEDATA.001: found, 1 line"),
              std::string::npos)
        << c.name << "\n" << check.output;

    const ProcessResult run = run_in(elsewhere.path(), program, {}, c.arguments(parent.path()));
    EXPECT_EQ(run.exit_status, 0) << c.name << "\n" << run.errors;
    if (c.descbuild) EXPECT_EQ(parent.read("coll/games/descript.ion"), "chess.exe  From the catalogue\r\n") << c.name;
    else EXPECT_EQ(parent.read("coll/filedirg.001"), "/1      /mnt/DOS_C/tools/edit" + blanks(20) + "Text editors\r\n") << c.name;
    EXPECT_TRUE(folder_snapshot(elsewhere.path()).empty()) << c.name << ": the folder it was started in was written";
  }
}

}  // namespace
