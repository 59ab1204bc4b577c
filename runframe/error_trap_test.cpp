#include "runframe/error_trap.h"

#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/break_request.h"
#include "runframe/channels.h"
#include "runframe/console.h"
#include "runframe/device_error.h"
#include "runframe/run_error.h"
#include "tests/support/unit/fake_devices.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using testing_support::FakeHost;

const rf::Text announcement = " \xEC Converting MAKEDATA.001 to filedirg.001";
const rf::Text missing_file_report = " \xEC Internal Error 53   Line 1000   Dev 0   <Return>";

int summaries = 0;
void show_summary() {
  ++summaries;
  rf::show_and_wait("Records READ: 0  Records WRITTEN: 0");
}
// The first pass fails as a close that finds the disk full would.
void show_summary_then_fail_once() {
  // The summary is shown and answered before the error is raised, so each pass takes a key of its
  // own and the count is already 1 when the first pass tests it.
  show_summary();
  if (summaries == 1) rf::raise_error(rf::ErrorNumber::disk_full);
}

void raise_printer_not_ready() {
  rf::raise_critical(platform::CriticalError{platform::CriticalCode::not_ready, false, "PRN"});
}

class ErrorTrapTest : public ::testing::Test {
 protected:
  ErrorTrapTest() { summaries = 0; }

  // Only lambdas without captures fit these parameters; the unary plus in the tests turns them
  // into function pointers. A null summary becomes an empty std::function, so the shutdown shows
  // nothing.
  int run(void (*body)(), void (*summary)() = nullptr) {
    return rf::run_program({"LISTCONV", announcement, body, summary});
  }
  std::string row(int index) const { return host.screen.row(index); }

  FakeHost host;
};

TEST_F(ErrorTrapTest, MissingFileGivesTheYellowReportAfterThreeTones) {
  host.keyboard.type("k");
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }), 1);
  EXPECT_EQ(row(0), "");
  EXPECT_EQ(row(1), announcement);
  EXPECT_EQ(host.screen.colour_at(1, 1), 10);
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), missing_file_report);
  EXPECT_EQ(host.screen.colour_at(3, 1), 14);
  EXPECT_EQ(host.screen.colour_at(3, static_cast<int>(missing_file_report.size())), 14);
  // listconv ends with the cursor behind the report line.
  EXPECT_EQ(host.screen.cursor_row(), 3);
  EXPECT_EQ(host.screen.cursor_column(), static_cast<int>(missing_file_report.size()) + 1);

  const auto& tones = host.tones.tones();
  ASSERT_EQ(tones.size(), 3u);
  const std::pair<int, double> expected[] = {{800, 4}, {400, 2}, {800, 8}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(tones[i].frequency, expected[i].first);
    EXPECT_NEAR(tones[i].seconds, expected[i].second / 18.2, 1e-6);
  }
  // The key typed ahead ended the wait at once, and was taken.
  EXPECT_EQ(host.keyboard.waits(), 0);
  EXPECT_EQ(host.keyboard.keys_left(), 0u);
  EXPECT_EQ(host.screen.finishes(), 1);
}

TEST_F(ErrorTrapTest, ReportWaitsForAnyKey) {
  host.keyboard.on_wait = [this] { host.keyboard.press(std::string("\0;", 2)); };
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }), 1);
  EXPECT_EQ(host.keyboard.waits(), 1);
  EXPECT_EQ(row(3), missing_file_report);
}

TEST_F(ErrorTrapTest, RunWithoutFailureShowsOnlyTheAnnouncement) {
  EXPECT_EQ(run(+[] {}), 0);
  EXPECT_EQ(host.screen.row_count(), 3);
  EXPECT_EQ(row(1), announcement);
  EXPECT_EQ(row(2), "");
  EXPECT_TRUE(host.tones.tones().empty());
}

TEST_F(ErrorTrapTest, OutOfMemoryIsError14) {
  host.keyboard.type("k");
  EXPECT_EQ(run(+[] { throw std::bad_alloc(); }), 1);
  EXPECT_EQ(row(3), " \xEC Internal Error 14   Line 1000   Dev 0   <Return>");
}

TEST_F(ErrorTrapTest, SummaryFollowsTheReportOnANewLine) {
  host.keyboard.type("k\r");
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }, show_summary), 1);
  EXPECT_EQ(row(3), missing_file_report);
  EXPECT_EQ(row(4), "Records READ: 0  Records WRITTEN: 0? ");
  EXPECT_EQ(host.screen.colour_at(4, 1), 7);
  EXPECT_EQ(summaries, 1);
}

TEST_F(ErrorTrapTest, FailureInTheShutdownIsReportedAndTheShutdownRunsAgain) {
  host.keyboard.type("\rk\r");
  EXPECT_EQ(run(+[] {}, show_summary_then_fail_once), 1);
  EXPECT_EQ(summaries, 2);
  EXPECT_EQ(row(2), "Records READ: 0  Records WRITTEN: 0? ");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), " \xEC Internal Error 61   Line 14465   Dev 0   <Return>");
  EXPECT_EQ(row(5), "Records READ: 0  Records WRITTEN: 0? ");
}

TEST_F(ErrorTrapTest, FailureInsideTheReportIsAFatalStop) {
  // The tones come before the report's text, so failing at the first one leaves no report row. An
  // error inside the report is not reported in turn: it ends the run with 255 and skips the
  // summary.
  host.tones.on_start = [] { rf::raise_error(rf::ErrorNumber::illegal_function_call); };
  host.keyboard.type("k");
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }, show_summary), 255);
  // The report's line end, then the fatal stop's own.
  EXPECT_EQ(row(2), "");
  EXPECT_EQ(row(3), "");
  EXPECT_EQ(row(4), "Illegal function call in line 10000 of module LISTCONV at address 2710:0005");
  EXPECT_EQ(host.screen.cursor_row(), 5);
  EXPECT_EQ(summaries, 0);
  // Not at a terminal: no end prompt, the typed key stays unused.
  EXPECT_EQ(host.keyboard.keys_left(), 1u);
}

TEST_F(ErrorTrapTest, EndPromptAtTheTerminalWaitsForAFreshKey) {
  host.screen.console = true;
  host.keyboard.console = true;
  host.tones.on_start = [] { rf::raise_error(rf::ErrorNumber::illegal_function_call); };
  // These keys must not answer the prompt: they are flushed, and the z comes only from the wait
  // itself. Left in the buffer, they would end the wait at once and waits() would be 0.
  host.keyboard.type("typed ahead");
  host.keyboard.on_wait = [this] { host.keyboard.type("z"); };
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }), 255);
  EXPECT_EQ(row(5), "");
  EXPECT_EQ(row(6), "Hit any key to return to system");
  EXPECT_EQ(host.screen.cursor_row(), 7);
  EXPECT_EQ(host.keyboard.waits(), 1);
  EXPECT_EQ(host.keyboard.flushes(), 2);
}

TEST_F(ErrorTrapTest, BreakStopWritesBreakAtTheCursor) {
  host.keyboard.type("typed ahead");
  EXPECT_EQ(run(+[] {
              rf::write_text("abc");
              platform::request_break();
              rf::check_break();
              rf::raise_error(rf::ErrorNumber::file_not_found);
            },
            show_summary),
            130);
  EXPECT_EQ(row(2), "abc*Break*");
  EXPECT_EQ(host.screen.row_count(), 3);
  EXPECT_TRUE(host.tones.tones().empty());
  EXPECT_EQ(summaries, 0);
  EXPECT_EQ(host.keyboard.keys_left(), 0u);  // the keyboard buffer was emptied
}

TEST_F(ErrorTrapTest, BreakDuringTheReportWaitActsOnlyAfterTheKey) {
  int wait_calls = 0;
  host.keyboard.on_wait = [&] {
    if (++wait_calls == 1) platform::request_break();
    else host.keyboard.type("k");
  };
  EXPECT_EQ(run(+[] { rf::raise_error(rf::ErrorNumber::file_not_found); }, show_summary), 130);
  EXPECT_EQ(wait_calls, 2);
  EXPECT_EQ(row(3), missing_file_report + "*Break*");
  EXPECT_EQ(summaries, 0);
}

TEST_F(ErrorTrapTest, CtrlCAtTheSummaryIsABreakStop) {
  host.keyboard.type("\x03");
  EXPECT_EQ(run(+[] {}, show_summary), 130);
  EXPECT_EQ(row(2), "Records READ: 0  Records WRITTEN: 0? *Break*");
  EXPECT_EQ(summaries, 1);
}

TEST_F(ErrorTrapTest, DeviceFailureOnACharacterDeviceShowsANegativeCode) {
  host.keyboard.type("kk");
  EXPECT_EQ(run(raise_printer_not_ready), 1);
  const rf::Text device_report =
      std::string(" \xEC Internal Error 24   Line 1000   Dev") + "-32766 " + " " + "PRN     " + " <Return>";
  EXPECT_EQ(row(3), device_report);

  // A later failure of another kind in the same run (a close in the
  // shutdown finding the disk full) still shows that device's data.
  FakeHost next;
  next.keyboard.type("k\rk\r");
  EXPECT_EQ(run(raise_printer_not_ready, show_summary_then_fail_once), 1);
  EXPECT_EQ(next.screen.row(3), device_report);
  EXPECT_EQ(next.screen.row(6), " \xEC Internal Error 61   Line 14465   Dev-32766  PRN      <Return>");
}

// Whether another program could take the file now: the lock of the run's
// descriptor, kept open after its close, is gone, or so is the file.
bool free_for_others(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
  close(fd);
  return free;
}

// The names in a folder, hidden ones too.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// A run keeps the files it wrote locked while it lasts, through its reports
// and its summary, and lets them go as it ends, before the end prompt waits
// at the terminal, however it ends. Only a run that did all its work keeps
// the file it made; the others remove it again.
TEST_F(ErrorTrapTest, TheFilesOfARunAreLockedUntilItEnds) {
  struct Case {
    const char* name;
    void (*after_writing)();  // how the body goes on once the file is closed
    bool summary;
    bool tone_fails;          // the report fails: a fatal stop
    std::vector<bool> free_at_waits;
    int status;
  };
  const std::vector<Case> cases = {
      {"run to its summary", +[] {}, true, false, {false}, 0},
      {"a report, then the summary", +[] { rf::raise_error(rf::ErrorNumber::file_not_found); }, true, false,
       {false, false}, 1},
      {"a break", +[] { platform::request_break(); rf::check_break(); }, true, false, {true}, 130},
      {"a fatal stop", +[] { rf::raise_error(rf::ErrorNumber::file_not_found); }, true, true, {true}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing_support::ScratchDir dir;
    testing_support::WorkingDirectory here(dir.path());
    FakeHost fresh;
    fresh.screen.console = fresh.keyboard.console = true;
    if (c.tone_fails) fresh.tones.on_start = [] { rf::raise_error(rf::ErrorNumber::illegal_function_call); };
    std::vector<bool> free_at_waits;
    fresh.keyboard.on_wait = [&] {
      free_at_waits.push_back(free_for_others(dir / "OUT.TXT"));
      fresh.keyboard.type("\r");
    };
    static void (*after_writing)();
    after_writing = c.after_writing;
    const int status = rf::run_program({"LISTCONV", announcement,
                     [] {
                       rf::open_for_writing("OUT.TXT", 1);
                       rf::write_text_line(1, "line");
                       rf::close_channel(1);
                       after_writing();
                     },
                     c.summary ? show_summary : nullptr});
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(free_at_waits, c.free_at_waits);
    EXPECT_TRUE(free_for_others(dir / "OUT.TXT"));
    EXPECT_EQ(dir.exists("OUT.TXT"), c.status == 0);
    if (c.status == 0) {
      EXPECT_EQ(dir.read("OUT.TXT"), "line\r\n");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>(c.status == 0, "OUT.TXT"));
  }
}

}  // namespace
