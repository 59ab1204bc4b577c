// listconv's dialogue as a user meets it: in a real 80x25 terminal (colours,
// keys, Ctrl-C, the terminal's mode) and with its output redirected.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/terminal_session.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

const std::string announcement = " \xEC Converting MAKEDATA.001 to filedirg.001";
const std::string report_line = report(53, 1000);

std::string without_blanks(std::string text) {
  std::erase(text, ' ');
  return text;
}

class ConsoleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  }

  // Runs listconv in the terminal, recording its end, then shows END.
  std::string recorded_run() const { return recording_its_end("'" + listconv_binary() + "'") + "; printf END"; }

  ScratchDir dir;
};

TEST_F(ConsoleEndToEnd, MissingListingIsReportedInYellowAndAKeyEndsTheRun) {
  TerminalSession terminal(dir.path(), recorded_run());
  ASSERT_TRUE(terminal.wait_for_text("<Return>")) << terminal.screen();
  std::vector<std::string> lines = lines_of(terminal.screen(true));
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "\x1b[92m" + as_shown(announcement));
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "\x1b[93m" + as_shown(report_line));
  EXPECT_FALSE(dir.exists("status")) << "ended without waiting for a key";

  terminal.send_keys("x");
  EXPECT_TRUE(ended_cleanly(dir.path(), 1));
  EXPECT_FALSE(dir.exists("filedirg.001"));
  // Nothing more is written but the line end that puts what the shell
  // writes next on a line of its own, with the colours reset.
  ASSERT_TRUE(terminal.wait_for_text("END"));
  lines = lines_of(terminal.screen(true));
  ASSERT_GE(lines.size(), 7u);
  EXPECT_EQ(lines[3], "\x1b[93m" + as_shown(report_line));
  // The cause comes once the terminal is given back, in its own colours
  // (the 80 columns wrap it, where the terminal drops a blank).
  EXPECT_EQ(without_blanks(lines[4] + lines[5] + "\n"),
            without_blanks("\x1b[39m" + missing_input_cause("listconv", dir.path(), "MAKEDATA.001")));
  EXPECT_EQ(lines[6], "END");
}

TEST_F(ConsoleEndToEnd, RedirectedOutputIsThePlainBytesWithCrLf) {
  ProcessResult result = run_in(dir.path(), listconv_binary());  // no input: the key wait ends at once
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.output, listconv_announcement + "\r\n" + report_line);
  EXPECT_EQ(result.errors, missing_input_cause("listconv", dir.path(), "MAKEDATA.001"));
  EXPECT_FALSE(dir.exists("filedirg.001"));
}

TEST_F(ConsoleEndToEnd, CtrlCDuringTheReportWaitBreaksOnlyAfterTheKey) {
  TerminalSession terminal(dir.path(), recorded_run());
  ASSERT_TRUE(terminal.wait_for_text("<Return>")) << terminal.screen();
  terminal.send_keys("C-c");
  pause_for(0.5);
  EXPECT_FALSE(dir.exists("status")) << "Ctrl-C ended the report's wait";
  EXPECT_EQ(terminal.screen().find("*Break*"), std::string::npos);

  terminal.send_keys("x");
  ASSERT_TRUE(terminal.wait_for_text("Hit any key to return to system")) << terminal.screen();
  std::vector<std::string> lines = lines_of(terminal.screen());
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[3], as_shown(report_line) + "*Break*");
  EXPECT_EQ(lines[4], "Hit any key to return to system");
  EXPECT_FALSE(dir.exists("status"));
  // Keys during the end prompt's short pause are dropped: press until one counts.
  terminal.press_until_file("y", dir / "status");
  EXPECT_TRUE(ended_cleanly(dir.path(), 130));
  ASSERT_TRUE(terminal.wait_for_text("END"));
  lines = lines_of(terminal.screen());
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(without_blanks(lines[5] + lines[6] + "\n"),
            without_blanks(missing_input_cause("listconv", dir.path(), "MAKEDATA.001")));
  EXPECT_EQ(lines[7], "END") << terminal.screen();
}

// Without a keyboard there is no end prompt: the line of "*Break*" is ended
// at exit, so the shell does not write behind it. descbuild waits at its
// summary for keys from a pipe that gives none (its writer ignores Ctrl-C
// and ends on its own a little later). The file it made is removed again,
// and standard error says so.
TEST_F(ConsoleEndToEnd, BreakStopWithoutAnEndPromptEndsItsLine) {
  dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First"));
  TerminalSession terminal(dir.path(), "(trap '' INT; exec sleep 4) | '" + descbuild_binary() +
                                           "'; echo $? > status; printf END");
  ASSERT_TRUE(terminal.wait_for_text("Records READ: 4  Records WRITTEN: 1?")) << terminal.screen();
  terminal.send_keys("C-c");
  ASSERT_TRUE(wait_for_file(dir / "status")) << terminal.screen();
  EXPECT_EQ(dir.read("status"), "130\n");
  ASSERT_TRUE(terminal.wait_for_text("END"));
  const std::vector<std::string> lines = lines_of(terminal.screen());
  ASSERT_GE(lines.size(), 7u);
  // The terminal itself echoes the Ctrl-C as ^C, as its keys are not ours.
  EXPECT_EQ(lines[3], "Records READ: 4  Records WRITTEN: 1? ^C*Break*") << terminal.screen();
  EXPECT_EQ(without_blanks(lines[4] + lines[5]),
            without_blanks("descbuild: stopped at catalogue line 4; the 1 descript.ion file it had begun is as it "
                           "was before the run"))
      << terminal.screen();
  EXPECT_EQ(lines[6], "END") << terminal.screen();
  EXPECT_FALSE(dir.exists("a/descript.ion"));
}

TEST_F(ConsoleEndToEnd, TerminalModeIsRestoredWhenASignalKillsTheRun) {
  TerminalSession terminal(dir.path(), recorded_run());
  ASSERT_TRUE(terminal.wait_for_text("<Return>")) << terminal.screen();
  terminal.send_keys("C-\\");  // SIGQUIT
  EXPECT_TRUE(ended_cleanly(dir.path(), 128 + 3));
}

}  // namespace
