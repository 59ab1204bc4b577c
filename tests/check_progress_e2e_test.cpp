// descbuild --check in a real terminal: how far it has come, on one line of
// standard error rewritten in place, gone before the report; nothing of it
// where standard error is no terminal. DOSDESC_PROGRESS_DELAY=0 shows the
// line at once, as a check over a large collection shows it after a second.
#include <string>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/terminal_session.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// The line ends of a terminal: what the report's bytes become on one.
std::string as_on_terminal(const std::string& text) {
  std::string shown;
  for (char c : text) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return shown;
}

TEST(CheckProgress, OnATerminalShownInPlaceAndGoneBeforeTheReport) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  ScratchDir dir;
  copy_examples_into(dir);
  const ProcessResult plain = run_in(dir.path(), descbuild_binary(), {{"DOSDESC_PROGRESS_DELAY", "0"}}, {"--check"});
  EXPECT_EQ(plain.errors, "") << "standard error no terminal: no progress line";

  // script gives the check a terminal of its own and keeps every byte it
  // writes there, standard error and output alike.
  TerminalSession terminal(dir.path(), recording_its_end("DOSDESC_PROGRESS_DELAY=0 script -q -e -c '" +
                                                         descbuild_binary() + " --check' typescript"));
  ASSERT_TRUE(ended_cleanly(dir.path(), plain.exit_status)) << terminal.screen();
  const std::string bytes = dir.read("typescript");
  const std::size_t report = bytes.find(as_on_terminal(plain.output));
  ASSERT_NE(report, std::string::npos) << "the report byte for byte:\n" << bytes;
  const std::size_t progress = bytes.find("\r\x1b[KChecking IONFILES.TXT: line ");
  ASSERT_NE(progress, std::string::npos) << bytes;
  EXPECT_LT(progress, report);
  EXPECT_EQ(bytes.rfind("\r\x1b[K", report), report - 4) << "the line taken away just before the report:\n" << bytes;
  EXPECT_EQ(bytes.find('\n', progress), bytes.find('\n', report)) << "one line, never a line end of its own";
  EXPECT_EQ(terminal.screen().find("Checking"), std::string::npos) << terminal.screen();
}

}  // namespace
