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
  EXPECT_EQ(run.finish(), 0) << run.output();
  return run.output();
}

// Whether the bytes written are a beginning of the expected ones that ends
// with a whole line.
::testing::AssertionResult whole_lines_from_the_start(const std::string& written, const std::string& expected) {
  if (written != expected.substr(0, written.size())) {
    return ::testing::AssertionFailure() << "the " << written.size() << " bytes written are not the expected ones";
  }
  if (!written.empty() && (written.size() < 2 || written.compare(written.size() - 2, 2, "\r\n") != 0)) {
    return ::testing::AssertionFailure() << "a line cut in half";
  }
  return ::testing::AssertionSuccess();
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

TEST_P(BreakSignalEndToEnd, AtTheSummaryEveryBufferedLineIsWrittenOut) {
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

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.output(), shown + "*Break*");
  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\n");
  EXPECT_EQ(dir.read("b/descript.ion"), "two.txt  Second\r\nthree.txt  Third\r\n");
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

  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(run.output(), shown + "*Break*");
  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\n");
}

INSTANTIATE_TEST_SUITE_P(Signals, BreakSignalEndToEnd, ::testing::ValuesIn(break_signals), signal_name);

// A long run broken at any moment: every folder opened before the last one
// is whole, the last one holds a whole-line beginning of its entries, and
// no folder after it has a file.
TEST(BreakAtAnyMoment, EveryFileHoldsWholeLinesOfWhatWasWritten) {
  constexpr int folders = 60, files_per_folder = 150;
  ScratchDir dir;
  std::vector<std::string> folder_lines, expected(folders);
  std::string catalogue;
  for (int f = 0; f < folders; ++f) {
    const std::string name = "F" + std::to_string(f);
    dir.make_dir(name);
    folder_lines.push_back(folder_line("C", "\\" + name, name));
    for (int i = 0; i < files_per_folder; ++i) {
      const std::string file = "FILE" + std::to_string(i) + ".TXT";
      const std::string description = "Description " + std::to_string(i) + " of folder " + name;
      catalogue += group(name, file, description);
      expected[f] += "file" + std::to_string(i) + ".txt  " + description + "\r\n";
    }
  }
  dir.write("FILEDIR.1ST", crlf_lines(folder_lines));
  dir.write("IONFILES.TXT", catalogue);

  const double delays[] = {0, 0.002, 0.01, 0.03, 0.1, 0.3};
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    const BreakSignal& sent = break_signals[round % 3];
    SCOPED_TRACE(std::string(sent.name) + " after " + std::to_string(delays[round]) + " s");
    for (int f = 0; f < folders; ++f) fs::remove(dir / ("F" + std::to_string(f)) + "/descript.ion");

    const std::string output =
        output_of_broken_run(descbuild_binary(), dir.path(), sent, delays[round]);
    ASSERT_GE(output.size(), 7u);
    EXPECT_EQ(output.substr(output.size() - 7), "*Break*");

    int opened = 0;
    while (opened < folders &&
           output.find(path_message("C:\\F" + std::to_string(opened) + "\\descript.ion")) != std::string::npos) {
      ++opened;
    }
    for (int f = 0; f < folders; ++f) {
      const std::string file = dir / ("F" + std::to_string(f)) + "/descript.ion";
      if (f >= opened) {
        EXPECT_FALSE(fs::exists(file)) << "folder " << f << " written without its message";
        continue;
      }
      const std::string written = read_file(file);
      if (f + 1 < opened) {
        EXPECT_EQ(written, expected[f]) << "folder " << f << " not whole";
      } else {
        EXPECT_TRUE(whole_lines_from_the_start(written, expected[f])) << "folder " << f;
      }
    }
  }
}

// listconv broken at any moment: filedirg.001 holds whole lines, the first
// ones of the conversion; a run that ended first holds them all.
TEST(BreakAtAnyMoment, ListingHoldsWholeLinesOfTheConversion) {
  ScratchDir dir;
  std::string listing, converted;
  for (int i = 0; i < 40000; ++i) {
    std::string description = "Entry " + std::to_string(i);
    listing += "  1  " + described(description) + "C:\\TOOLS\\\r\n";
    converted += "/1      /mnt/DOS_C/tools" + std::string(25, ' ') + description + "\r\n";
  }
  dir.write("MAKEDATA.001", listing);
  const double delays[] = {0, 0.005, 0.02, 0.05, 0.1, 0.3};
  for (std::size_t round = 0; round < std::size(delays); ++round) {
    const BreakSignal& sent = break_signals[round % 3];
    SCOPED_TRACE(std::string(sent.name) + " after " + std::to_string(delays[round]) + " s");
    fs::remove(dir / "filedirg.001");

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
      EXPECT_TRUE(whole_lines_from_the_start(written, converted));
    }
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
  EXPECT_EQ(dir.read("a/descript.ion"), "one.txt  First\r\n");
  // Keys during the end prompt's short pause are dropped: press until one counts.
  terminal.press_until_file("y", dir / "status");
  EXPECT_TRUE(ended_cleanly(dir.path(), 0)) << terminal.screen();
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
  EXPECT_EQ(run.finish(), 0) << run.output();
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
