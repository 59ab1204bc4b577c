// Signals and standard input as the built programs meet them: SIGINT,
// SIGTERM and SIGHUP while descbuild writes, while its summary waits with
// the last descript.ion still in its buffer, and during the error report's
// wait; a terminal given back as it was; standard input closed, empty or
// unreadable, and standard output closed, never hanging a run or losing a
// line.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/terminal_session.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;
struct BreakSignal {
  const char* name;
  int number;
};
const BreakSignal break_signals[] = {{"SIGINT", SIGINT}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};

void PrintTo(const BreakSignal& sent, std::ostream* out) { *out << sent.name; }

std::string signal_name(const ::testing::TestParamInfo<BreakSignal>& info) { return info.param.name; }

// Runs the program in the folder and sends it the signal the delay after
// its handlers are in place; its output once it ended.
std::string output_of_broken_run(const std::string& program, const std::string& folder, const BreakSignal& sent,
                                 double delay) {
  LiveRun run(program, folder);
  if (!run.wait_until_ready()) {
    ADD_FAILURE() << "no signal handlers: " << run.output();
    return run.output();
  }
  pause_for(delay);
  run.signal(sent.number);
  // A run that ended before the signal came completed its work.
  const int status = run.finish();
  const bool broken = run.output().size() >= 7 && run.output().substr(run.output().size() - 7) == "*Break*";
  EXPECT_EQ(status, broken ? 128 + sent.number : 0) << run.output();
  return run.output();
}

// Every file of the folder and below it, hidden ones too, with its bytes
// and permission bits.
std::map<std::string, std::string> files_below(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    const auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
    files[fs::relative(entry.path(), folder).string()] = std::to_string(mode) + " " + read_file(entry.path());
  }
  return files;
}

// Two folders; the second one's lines are still in the buffer when the
// summary is shown, since its descript.ion is closed only in the shutdown.
class BreakSignalEndToEnd : public ::testing::TestWithParam<BreakSignal> {
 protected:
  void SetUp() override {
    dir.make_dir("a");
    dir.make_dir("b");
    dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A"), folder_line("C", "\\B", "B")}));
  }
  ScratchDir dir;
};

// The break at the summary: the run had not done all its work (its last
// file was still open), so both files it made are removed again.
TEST_P(BreakSignalEndToEnd, AtTheSummaryEveryFileIsPutBack) {
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First") + group("B", "TWO.TXT", "Second") +
                                group("B", "THREE.TXT", "Third"));
  LiveRun run(descbuild_binary(), dir.path());
  const std::string shown = descbuild_announcement + path_message("C:\\A\\descript.ion") +
                            path_message("C:\\B\\descript.ion") + "Records READ: 12  Records WRITTEN: 3? ";
  ASSERT_TRUE(run.wait_for_output(shown)) << run.output();
  pause_for(0.2);
  ASSERT_TRUE(run.running()) << "the summary did not wait";
  ASSERT_EQ(dir.read("b/descript.ion"), "") << "the last lines should still be in the buffer";

  run.signal(GetParam().number);

  EXPECT_EQ(run.finish(), 128 + GetParam().number);
  EXPECT_EQ(run.output(), shown + "*Break*");
  EXPECT_FALSE(dir.exists("a/descript.ion"));
  EXPECT_FALSE(dir.exists("b/descript.ion"));
}

// During the error report's wait the break waits for the key; then the
// break stop comes instead of the summary.
TEST_P(BreakSignalEndToEnd, DuringTheReportTheBreakWaitsForTheKey) {
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First") + group("Missing", "TWO.TXT", "Second"));
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A"), folder_line("C", "\\NOWHERE", "Missing")}));
  LiveRun run(descbuild_binary(), dir.path());
  const std::string shown = descbuild_announcement + path_message("C:\\A\\descript.ion") +
                            path_message("C:\\NOWHERE\\descript.ion") +
                            "\r\n" + report(76, 1000);
  ASSERT_TRUE(run.wait_for_output(shown)) << run.output();

  run.signal(GetParam().number);
  pause_for(0.5);
  EXPECT_TRUE(run.running()) << "the break ended the report's wait";
  run.type("x");

  EXPECT_EQ(run.finish(), 128 + GetParam().number);
  EXPECT_EQ(run.output(), shown + "*Break*");
  EXPECT_FALSE(dir.exists("a/descript.ion"));
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakSignalEndToEnd, ::testing::ValuesIn(break_signals), signal_name);

// A long rerun in upload order (each group in the next folder), broken at
// moments spread over the whole run by SIGINT, SIGTERM and SIGHUP in turn,
// the last one at the summary, where the last files are still open: every
// file is byte for byte what it was before the run, permission bits too,
// and a folder that had none has none. A run let past its summary holds
// every file new. Nothing of the runs is left behind.
TEST(BreakAtAnyMoment, EveryFileIsAsBeforeTheRunOrWhollyNew) {
  constexpr int folders = 60, files_per_folder = 150;
  ScratchDir dir;
  std::vector<std::string> folder_lines, expected(folders);
  for (int f = 0; f < folders; ++f) {
    const std::string name = "F" + std::to_string(f);
    dir.make_dir(name);
    folder_lines.push_back(folder_line("C", "\\" + name, name));
    // Old files longer and shorter than the new ones, and none in some.
    if (f % 3 == 0) continue;
    const std::string old_file = name + "/descript.ion";
    dir.write(old_file, std::string(static_cast<std::size_t>(f % 3 == 1 ? 20000 : 700), static_cast<char>('a' + f % 26)) + "\r\n");
    if (f % 5 == 0) fs::permissions(dir / old_file, fs::perms::owner_read | fs::perms::owner_write);
  }
  std::string catalogue;
  for (int i = 0; i < files_per_folder; ++i) {
    for (int f = 0; f < folders; ++f) {
      const std::string name = "F" + std::to_string(f);
      const std::string description = "Description " + std::to_string(i) + " of folder " + name;
      catalogue += group(name, "FILE" + std::to_string(i) + ".TXT", description);
      expected[f] += "file" + std::to_string(i) + ".txt  " + description + "\r\n";
    }
  }
  dir.write("FILEDIR.1ST", crlf_lines(folder_lines));
  dir.write("IONFILES.TXT", catalogue);
  const std::map<std::string, std::string> before = files_below(dir.path());

  // The last delay outlasts the run, which then waits at its summary.
  const double delays[] = {0, 0.002, 0.01, 0.03, 0.06, 0.1, 0.2, 0.4, 3};
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    const BreakSignal& sent = break_signals[round % 3];
    SCOPED_TRACE(std::string(sent.name) + " after " + std::to_string(delays[round]) + " s");

    const std::string output = output_of_broken_run(descbuild_binary(), dir.path(), sent, delays[round]);

    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "*Break*");
    EXPECT_EQ(files_below(dir.path()), before);
  }

  LiveRun run(descbuild_binary(), dir.path());
  ASSERT_TRUE(run.wait_for_output("Records WRITTEN: " + std::to_string(folders * files_per_folder) + "? "))
      << run.output();
  run.type("\r");
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(files_below(dir.path()).size(), before.size() + folders / 3);
  for (int f = 0; f < folders; ++f) {
    EXPECT_EQ(dir.read("F" + std::to_string(f) + "/descript.ion"), expected[f]) << "folder " << f;
  }
}

// listconv broken at any moment of a long conversion over an older
// filedirg.001: the file is the old one, or the whole conversion when the
// run ended first.
TEST(BreakAtAnyMoment, ListingIsTheOldOneOrTheWholeConversion) {
  ScratchDir dir;
  std::string listing, converted;
  for (int i = 0; i < 40000; ++i) {
    std::string description = "Entry " + std::to_string(i);
    listing += "  1  " + described(description) + "C:\\TOOLS\\\r\n";
    converted += "/1      /mnt/DOS_C/tools" + std::string(25, ' ') + description + "\r\n";
  }
  dir.write("MAKEDATA.001", listing);
  const std::string old = "/1      an older conversion\r\n";
  const double delays[] = {0, 0.005, 0.02, 0.05, 0.1, 0.3};
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    const BreakSignal& sent = break_signals[round % 3];
    SCOPED_TRACE(std::string(sent.name) + " after " + std::to_string(delays[round]) + " s");
    dir.write("filedirg.001", old);

    const std::string output =
        output_of_broken_run(listconv_binary(), dir.path(), sent, delays[round]);

    const std::string written = dir.read("filedirg.001");
    if (output == listconv_announcement) {
      EXPECT_EQ(written, converted) << "ended without a break, but not whole";
    } else {
      // A break is acted upon between steps, so one sent at once may come
      // after the announcement's first line end but before its message.
      ASSERT_GE(output.size(), 7u) << output;
      EXPECT_EQ(output.substr(output.size() - 7), "*Break*");
      const std::string shown = output.substr(0, output.size() - 7);
      EXPECT_TRUE(shown == listconv_announcement || shown == "\r\n" || shown.empty()) << output;
      EXPECT_EQ(written, old);
    }
    EXPECT_EQ(files_below(dir.path()).size(), 2u) << "something of the run is left behind";
  }
}

// Output into a pipe whose reader has gone (`descbuild | head -1`): the
// screen's writes fail quietly and the run completes its files.
TEST(ClosedStandardOutput, ReaderGoneFromTheOutputPipe) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First") + group("A", "TWO.TXT", "Second"));
  LiveRun run(descbuild_binary(), dir.path(), Input::empty_file);
  run.close_output();
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\ntwo.txt  Second\r\n");
}

// In a real terminal: a SIGTERM from outside at the summary gives the break
// stop, and the terminal's mode is the one it had before the run.
TEST(BreakSignalInTerminal, TerminalIsGivenBackAsItWas) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First"));
  TerminalSession terminal(dir.path(), recording_its_end("sh -c 'echo $$ > pid; exec \"" + descbuild_binary() + "\"'"));
  ASSERT_TRUE(terminal.wait_for_text("Records READ: 4  Records WRITTEN: 1")) << terminal.screen();
  const pid_t pid = std::stoi(dir.read("pid"));

  kill(pid, SIGTERM);

  ASSERT_TRUE(terminal.wait_for_text("Hit any key to return to system")) << terminal.screen();
  EXPECT_NE(terminal.screen().find("Records READ: 4  Records WRITTEN: 1? *Break*"), std::string::npos)
      << terminal.screen();
  // Put back before the end prompt.
  EXPECT_FALSE(dir.exists("a/descript.ion"));
  // Keys during the end prompt's short pause are dropped: press until one counts.
  terminal.press_until_file("y", dir / "status");
  EXPECT_TRUE(ended_cleanly(dir.path(), 128 + SIGTERM)) << terminal.screen();
}

// ----- standard input and output that give no keys or take no bytes -----

struct DeadInput {
  const char* name;
  Input input;
};
const DeadInput dead_inputs[] = {
    {"Closed", Input::closed}, {"AtItsEnd", Input::empty_file}, {"Unreadable", Input::directory}};

void PrintTo(const DeadInput& input, std::ostream* out) { *out << input.name; }

class DeadInputEndToEnd : public ::testing::TestWithParam<DeadInput> {
 protected:
  ScratchDir dir;
};

// Every wait ends: the error report's key wait and the summary's Enter.
TEST_P(DeadInputEndToEnd, DescbuildEndsAfterItsReportAndSummary) {
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First") + group("A", "TWO.TXT", "Second") + "1 A\r\n3 x\r\n");
  LiveRun run(descbuild_binary(), dir.path(), GetParam().input);

  EXPECT_EQ(run.finish(), 0) << run.output();
  EXPECT_EQ(run.output(),
            descbuild_announcement + path_message("C:\\A\\descript.ion") + sequence_error(10) + summary(10, 2));
  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\ntwo.txt  Second\r\n");
}

TEST_P(DeadInputEndToEnd, ListconvEndsAfterItsReport) {
  LiveRun run(listconv_binary(), dir.path(), GetParam().input);
  EXPECT_EQ(run.finish(), 1) << run.output();
  EXPECT_EQ(run.output(), listconv_announcement + "\r\n" + report(53, 1000));
}

INSTANTIATE_TEST_SUITE_P(StandardInput, DeadInputEndToEnd, ::testing::ValuesIn(dead_inputs),
                         [](const ::testing::TestParamInfo<DeadInput>& info) { return std::string(info.param.name); });

// With standard input and output both closed, no file of the run may take
// their numbers: the screen's bytes would land in it, or keys be read from it.
TEST(ClosedStandardOutput, NothingOfTheScreenGoesIntoTheFiles) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First"));
  dir.write("MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");

  LiveRun builder(descbuild_binary(), dir.path(), Input::closed, true);
  EXPECT_EQ(builder.finish(), 0);
  LiveRun converter(listconv_binary(), dir.path(), Input::closed, true);
  EXPECT_EQ(converter.finish(), 0);

  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\n");
  EXPECT_EQ(dir.read("filedirg.001"), "/1      /mnt/DOS_C/tools/edit                    Text editors\r\n");
  EXPECT_EQ(dir.read("IONFILES.TXT"), group("A", "ONE.TXT", "First"));
}

}  // namespace
