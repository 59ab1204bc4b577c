// descbuild --keep on real files: the entries of an old descript.ion for
// files the catalogue does not describe stay as they stand, after all of
// the catalogue's entries, through runs in a row; entries for described
// files are replaced; without the option a file is replaced as ever. Names
// holding a blank are written in double quotes, and --keep and --check
// read such names back whole.
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

bool has_line(const std::string& output, const std::string& line) {
  return ("\n" + output).find("\n" + line + "\n") != std::string::npos;
}

struct KeepCase {
  const char* name;
  std::string old_file;  // in utils/
  std::string old_bytes;
  std::vector<std::string> options;
  std::string written;     // the file after each of two runs
  std::string check_line;  // what --check then says of the file, with the same options
};

void PrintTo(const KeepCase& c, std::ostream* out) { *out << c.name; }

class KeepOption : public ::testing::TestWithParam<KeepCase> {};

// A folder of three files, one long-named on Linux and one with a blank,
// each described by the catalogue, and an old descript.ion beside them.
TEST_P(KeepOption, KeepsWhatTheCatalogueDoesNotDescribe) {
  const KeepCase& c = GetParam();
  ScratchDir dir;
  dir.make_dir("utils");
  for (const char* file : {"sort.exe", "my notes.txt", "PKZIP204G.EXE"}) dir.write(std::string("utils/") + file, "x");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorts lines") +
                                group("Utilities", "MY NOTES.TXT", "Personal notes") +
                                group("Utilities", "PKZIP204.EXE", "Packs files"));
  dir.write("utils/" + c.old_file, c.old_bytes);

  for (const char* run : {"first run", "second run"}) {
    const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, c.options);
    EXPECT_EQ(result.exit_status, 0) << run << ": " << result.errors;
    EXPECT_EQ(dir.read("utils/" + c.old_file), c.written) << run;
  }
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir / "utils")) ++files;
  EXPECT_EQ(files, 4u) << "one descript.ion beside the three files";

  std::vector<std::string> check = {"--check"};
  check.insert(check.end(), c.options.begin(), c.options.end());
  const ProcessResult report = run_in(dir.path(), descbuild_binary(), {}, check);
  EXPECT_TRUE(has_line(report.output, c.check_line)) << report.output;
  EXPECT_EQ(report.exit_status, 0) << report.output;
}

const std::string catalogue_entries =
    "sort.exe  Sorts lines\r\n\"my notes.txt\"  Personal notes\r\npkzip204.exe  Packs files\r\n";
const std::string all_described = "  C:\\UTILS\\descript.ion: 3 entries, every one for a file the catalogue describes";

std::string keeps(int entries, const std::string& kept) {
  return "  C:\\UTILS\\descript.ion: " + std::to_string(entries) +
         " entries; a run keeps, after the catalogue's entries, the " + std::to_string(entries - 3) +
         (entries - 3 == 1 ? " entry" : " entries") + " for files the catalogue does not describe: " + kept;
}

INSTANTIATE_TEST_SUITE_P(
    Descbuild, KeepOption,
    ::testing::Values(
        KeepCase{"WithoutKeepReplacedAsEver", "descript.ion", "hand.txt  by hand\r\nsort.exe  old\r\n", {},
                 catalogue_entries, all_described},
        KeepCase{"HandWrittenAfterTheCatalogue", "descript.ion",
                 "zeta.doc  by hand\r\nsort.exe  old\r\nalpha.txt  also by hand\r\n", {"--keep"},
                 catalogue_entries + "zeta.doc  by hand\r\nalpha.txt  also by hand\r\n", keeps(5, "zeta.doc, alpha.txt")},
        KeepCase{"NamesWithoutRegardToCase", "descript.ion",
                 "SORT.EXE  from the CD\r\nReadMe.1st  kept\r\n\"My Notes.TXT\"  old\r\nPkZip204.Exe  old\r\n",
                 {"--keep"}, catalogue_entries + "ReadMe.1st  kept\r\n", keeps(4, "ReadMe.1st")},
        KeepCase{"QuotedNamesAndExtendedDescriptions", "descript.ion",
                 "\"a b.txt\"  by hand\x04\xC2second line\r\n\"my notes.txt\"  old\r\n"
                 "notes  \"quoted\" in the text\r\n",
                 {"--keep"},
                 catalogue_entries + "\"a b.txt\"  by hand\x04\xC2second line\r\nnotes  \"quoted\" in the text\r\n",
                 keeps(5, "a b.txt, notes")},
        KeepCase{"LfLinesAndNoFinalLineEnd", "descript.ion", "hand.txt  by hand\nsort.exe  old\nlast.txt  no line end",
                 {"--keep"}, catalogue_entries + "hand.txt  by hand\r\nlast.txt  no line end\r\n",
                 keeps(5, "hand.txt, last.txt")},
        KeepCase{"EndOfFileMarkAndBlankLines", "descript.ion", "\r\nhand.txt  by hand\r\n  \r\n\x1A", {"--keep"},
                 catalogue_entries + "hand.txt  by hand\r\n", keeps(4, "hand.txt")},
        KeepCase{"CdsOwnFileInCapitals", "DESCRIPT.ION", "CHESS.EXE  From the CD\r\n", {"--keep"},
                 catalogue_entries + "CHESS.EXE  From the CD\r\n", keeps(4, "CHESS.EXE")},
        KeepCase{"HostSpelledEntriesReplaced", "descript.ion", "PKZIP204G.EXE  old\r\nhand.txt  by hand\r\n",
                 {"--keep", "--names=host"},
                 "sort.exe  Sorts lines\r\n\"my notes.txt\"  Personal notes\r\nPKZIP204G.EXE  Packs files\r\n"
                 "hand.txt  by hand\r\n",
                 keeps(4, "hand.txt")},
        KeepCase{"NothingToKeep", "descript.ion", "sort.exe  old\r\n\"my notes.txt\"  old\r\n", {"--keep"},
                 catalogue_entries, all_described}),
    [](const ::testing::TestParamInfo<KeepCase>& info) { return std::string(info.param.name); });

// An entry an earlier run with --names=host wrote for a file the catalogue
// names by its Windows short name is one for that file: replaced by the run
// and by the check alike, not kept beside the new one.
TEST(KeepOption, AnEntryByTheHostNameOfAShortNamedFileIsReplaced) {
  ScratchDir dir;
  dir.make_dir("utils");
  dir.write("utils/Program Notes.txt", "x");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "PROGRA~1.TXT", "Notes"));
  dir.write("utils/descript.ion", "\"Program Notes.txt\"  old\r\nhand.txt  by hand\r\n");
  const ProcessResult report = run_in(dir.path(), descbuild_binary(), {}, {"--check", "--keep"});
  EXPECT_TRUE(has_line(report.output, "  C:\\UTILS\\descript.ion: 2 entries; a run keeps, after the catalogue's "
                                      "entries, the 1 entry for files the catalogue does not describe: hand.txt"))
      << report.output;
  for (const char* run : {"first run", "second run"}) {
    const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, {"--keep"});
    EXPECT_EQ(result.exit_status, 0) << run << ": " << result.errors;
    EXPECT_EQ(dir.read("utils/descript.ion"), "progra~1.txt  Notes\r\nhand.txt  by hand\r\n") << run;
  }
}

// Folder A comes back after B, under its own name and under another folder
// text, and a second drive leads to its folder too: its kept entries still
// follow every one of its catalogue entries, whatever path wrote them.
TEST(KeepOption, KeptEntriesFollowAFolderThatComesBack) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.make_dir("b");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A"), folder_line("C", "\\B", "B"),
                                       folder_line("C", "\\A", "Again"), folder_line("D", "\\", "Linked")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "One") + group("B", "X.TXT", "Ex") + group("Again", "TWO.TXT", "Two") +
                                group("Linked", "FOUR.TXT", "Four") + group("A", "THREE.TXT", "Three"));
  dir.write("a/descript.ion", "hand.txt  by hand\r\nfour.txt  old\r\none.txt  old\r\n");
  dir.write("b/descript.ion", "y.txt  by hand\n");
  const Environment drives = {{"DOS_DRIVE_D", dir / "a"}};
  for (const char* run : {"first run", "second run"}) {
    const ProcessResult result = run_in(dir.path(), descbuild_binary(), drives, {"--keep"});
    EXPECT_EQ(result.exit_status, 0) << run << ": " << result.errors;
    EXPECT_EQ(dir.read("a/descript.ion"),
              "one.txt  One\r\ntwo.txt  Two\r\nfour.txt  Four\r\nthree.txt  Three\r\nhand.txt  by hand\r\n")
        << run;
    EXPECT_EQ(dir.read("b/descript.ion"), "x.txt  Ex\r\ny.txt  by hand\r\n") << run;
  }
}

// An old file that another program holds locked cannot be read: the run
// stops at its folder with the report, and the file keeps every entry.
TEST(KeepOption, ALockedOldFileIsLeftWhole) {
  ScratchDir dir;
  dir.make_dir("utils");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorts lines"));
  const std::string old = "sort.exe  old\r\nhand.txt  by hand\r\n";
  dir.write("utils/descript.ion", old);
  const int fd = open((dir / "utils/descript.ion").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, {"--keep"});
  close(fd);
  EXPECT_NE(result.output.find("Internal Error 70"), std::string::npos) << result.output;
  EXPECT_NE(result.errors.find("descript.ion"), std::string::npos) << result.errors;
  EXPECT_EQ(dir.read("utils/descript.ion"), old);
}

// A FIFO in the file's place is not read, which would wait for a writer:
// the run refuses it as a run without --keep does.
TEST(KeepOption, AFifoInPlaceIsRefusedUnread) {
  ScratchDir dir;
  dir.make_dir("utils");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\UTILS", "Utilities")}));
  dir.write("IONFILES.TXT", group("Utilities", "SORT.EXE", "Sorts lines"));
  ASSERT_EQ(mkfifo((dir / "utils/descript.ion").c_str(), 0644), 0);
  const ProcessResult result = run_in(dir.path(), descbuild_binary(), {}, {"--keep"});
  EXPECT_NE(result.output.find("Internal Error 75"), std::string::npos) << result.output;
  EXPECT_NE(result.errors.find("is a FIFO"), std::string::npos) << result.errors;
}

}  // namespace
