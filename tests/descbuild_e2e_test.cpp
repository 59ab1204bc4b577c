// descbuild run as a user runs it: in a collection's folder, output
// redirected, Enter given on standard input; every descript.ion and every
// byte of the output compared.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/terminal_session.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using testing_support::as_shown;
using testing_support::crlf_lines;
using testing_support::descbuild_announcement;
using testing_support::folder_line;
using testing_support::lines_of;
using testing_support::path_message;
using testing_support::report;
using testing_support::sequence_error;
using testing_support::summary;

using testing_support::descbuild_binary;
using testing_support::Environment;
using testing_support::ProcessOptions;
using testing_support::ProcessResult;
using testing_support::run_process;
using testing_support::ScratchDir;

namespace fs = std::filesystem;

using testing_support::copy_examples_into;

// descbuild in the folder, given the keys on standard input.
ProcessResult run_descbuild(const std::string& folder, const std::string& input, const Environment& environment = {}) {
  ProcessOptions options;
  options.working_directory = folder;
  options.environment = environment;
  options.input = input;
  return run_process(descbuild_binary(), options);
}

// Host file names in one folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(DescbuildEndToEnd, BuildsTheExampleCollection) {
  ScratchDir dir;
  copy_examples_into(dir);

  ProcessResult result = run_descbuild(dir.path(), "\r\n");

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output, descbuild_announcement + path_message("C:\\COLLECT\\UTILS\\descript.ion") +
                               path_message("C:\\COLLECT\\GAMES\\descript.ion") +
                               path_message("C:\\COLLECT\\UTILS\\descript.ion") +
                               path_message("C:\\COLLECT\\DOCS\\descript.ion") + summary(37, 6));
  // Utilities comes back after Games: its file is continued, not emptied.
  EXPECT_EQ(dir.read("collect/utils/descript.ion"),
            crlf_lines({"sort.txt  - Sorting notes - Sorts the linesof a text file in place.",
                        "notes.txt  Notes for the caf owner and friends", "readme.txt    Read me first!!"}));
  EXPECT_EQ(dir.read("collect/games/descript.ion"),
            crlf_lines({"chess.txt     Chess openings = list with commentary", "blank.txt  "}));
  // Documents follows a description record directly and ends the catalogue.
  EXPECT_EQ(dir.read("collect/docs/descript.ion"),
            crlf_lines({"manual.txt  The manual <> of the collection second part, indented"}));
  EXPECT_FALSE(dir.exists("collect/old"));
}

TEST(DescbuildEndToEnd, SequenceErrorStopsTheRun) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT",
            crlf_lines({"heading", "1 A", "2 F.TXT", "3 kept", "", "1 A", "3 no file record", "2 G.TXT", "", "1 A",
                        "2 H.TXT", ""}));

  ProcessResult result = run_descbuild(dir.path(), "\r\n\r\n");

  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.output,
            descbuild_announcement + path_message("C:\\A\\descript.ion") + sequence_error(7) + summary(7, 1));
  EXPECT_EQ(dir.read("a/descript.ion"), "f.txt  kept\r\n");
}

// Folders on drive C (the working folder, set or not) and on a second
// drive D; host directories spelt in other cases than in FILEDIR.1ST.
TEST(DescbuildEndToEnd, WritesIntoFoldersOnTwoDrivesWhateverTheirCase) {
  for (bool drive_c_set : {false, true}) {
    SCOPED_TRACE(drive_c_set ? "DOS_DRIVE_C set" : "DOS_DRIVE_C unset");
    ScratchDir collection;
    ScratchDir cdrom;
    collection.make_dir("Docs");
    cdrom.make_dir("Games/Board");
    cdrom.write("Games/Board/DESCRIPT.ION", "old entry\r\n");
    collection.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\DOCS", "Documents"),
                                                folder_line("d", "/games/board", "Board games"),
                                                folder_line("D", "\\GAMES", "Games")}));
    collection.write("IONFILES.TXT", crlf_lines({"1 Documents", "2 MANUAL.DOC", "3 The manual", "", "1 Board games",
                                                 "2 CHESS.EXE", "3 Chess", "", "1 Games", "2 TETRIS.EXE", "3 Blocks",
                                                 ""}));
    Environment environment = {{"DOS_DRIVE_D", cdrom.path()}};
    if (drive_c_set) environment.emplace_back("DOS_DRIVE_C", collection.path());

    ProcessResult result = run_descbuild(collection.path(), "\r\n", environment);

    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.output, descbuild_announcement + path_message("C:\\DOCS\\descript.ion") +
                                 path_message("d:\\games\\board\\descript.ion") +
                                 path_message("D:\\GAMES\\descript.ion") + summary(12, 3));
    EXPECT_EQ(collection.read("Docs/descript.ion"), "manual.doc  The manual\r\n");
    // An existing file spelt in upper case is the one written, emptied first.
    EXPECT_EQ(names_in(cdrom / "Games/Board"), std::vector<std::string>{"DESCRIPT.ION"});
    EXPECT_EQ(cdrom.read("Games/Board/DESCRIPT.ION"), "chess.exe  Chess\r\n");
    EXPECT_EQ(cdrom.read("Games/descript.ion"), "tetris.exe  Blocks\r\n");
  }
}

TEST(DescbuildEndToEnd, MissingFolderListFailsAtTheFirstCompleteGroup) {
  ScratchDir dir;
  dir.write("IONFILES.TXT", crlf_lines({"heading", "1 A"}));
  ProcessResult incomplete = run_descbuild(dir.path(), "\r\n");
  EXPECT_EQ(incomplete.exit_status, 0);
  EXPECT_EQ(incomplete.output, descbuild_announcement + summary(2, 0));

  dir.write("IONFILES.TXT", crlf_lines({"heading", "1 A", "2 F.TXT", "", "1 B"}));
  ProcessResult complete = run_descbuild(dir.path(), "x\r\n");
  EXPECT_EQ(complete.exit_status, 1);
  EXPECT_EQ(complete.output, descbuild_announcement + "\r\n" + report(53, 1000) + "\r\n" + summary(4, 0));
}

// In a real terminal: the paths in light green, the summary in light grey
// with its "? " in white, and the run ends only after Enter.
TEST(DescbuildInTerminal, ShowsTheRunAndWaitsForEnterAtTheSummary) {
  if (!testing_support::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  copy_examples_into(dir);
  testing_support::TerminalSession terminal(dir.path(), testing_support::recording_its_end(descbuild_binary()));

  ASSERT_TRUE(terminal.wait_for_text("Records READ:")) << terminal.screen();
  const std::vector<std::string> lines = lines_of(terminal.screen(true));
  ASSERT_GE(lines.size(), 7u) << terminal.screen();
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\x1b[92m" + as_shown(" \xEC Creating descript.ion files"));
  // Light green holds up to the summary: the capture repeats no colour
  // that has not changed, and leaves out trailing blanks.
  EXPECT_EQ(lines[2], as_shown(" \xEC C:\\COLLECT\\UTILS\\descript.ion"));
  EXPECT_EQ(lines[5], as_shown(" \xEC C:\\COLLECT\\DOCS\\descript.ion"));
  EXPECT_EQ(lines[6], "\x1b[37mRecords READ: 37  Records WRITTEN: 6\x1b[97m?");
  EXPECT_FALSE(dir.exists("status")) << "ended without waiting for Enter";

  terminal.send_keys("Enter");
  ASSERT_TRUE(testing_support::ended_cleanly(dir.path(), 0)) << terminal.screen();
  EXPECT_EQ(dir.read("collect/docs/descript.ion"),
            crlf_lines({"manual.txt  The manual <> of the collection second part, indented"}));
}

}  // namespace
