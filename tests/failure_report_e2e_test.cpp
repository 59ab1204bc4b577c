// How a failed run tells the user what went wrong: the report line on the
// screen stays as it is, and once the run is over one line on standard
// error names the DOS file, its host path, the drive setting behind it and
// the cause. A report that cannot be shown is never an exit status 0.
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/folder_snapshot.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// A collection in the folder "work" of a scratch folder: one group of folder
// Games, whose line in FILEDIR.1ST the case gives.
struct CauseCase {
  const char* name;
  std::string filedir_line;
  void (*prepare)(const ScratchDir&);  // beside "work"; may be nullptr
  // The drive settings, "$" standing for the scratch folder.
  Environment drives;
  std::string working;  // the folder run in, below the scratch folder
  std::string screen;   // what comes after the announcement
  std::string cause;    // the line on standard error, "$" for the scratch folder
};

void PrintTo(const CauseCase& c, std::ostream* out) { *out << c.name; }

std::string with_scratch(std::string text, const std::string& scratch) {
  for (std::size_t at; (at = text.find('$')) != std::string::npos;) text.replace(at, 1, scratch);
  return text;
}

class CauseOnStandardError : public ::testing::TestWithParam<CauseCase> {};

TEST_P(CauseOnStandardError, NamesTheFileTheHostPathAndTheDriveSetting) {
  const CauseCase& c = GetParam();
  ScratchDir dir;
  const std::string scratch = fs::canonical(dir.path()).string();
  dir.make_dir("work");
  dir.write("work/IONFILES.TXT", group("Games", "CHESS.EXE", "Chess"));
  dir.write("work/FILEDIR.1ST", crlf_lines({c.filedir_line}));
  if (c.prepare) c.prepare(dir);
  Environment drives;
  for (const auto& [name, value] : c.drives) drives.emplace_back(name, with_scratch(value, scratch));
  const auto before = folder_snapshot(dir.path());

  const ProcessResult run = run_in(with_scratch(c.working, scratch), descbuild_binary(), drives);

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.output, descbuild_announcement + with_scratch(c.screen, scratch));
  EXPECT_EQ(run.errors, with_scratch(c.cause, scratch) + "\n");
  EXPECT_EQ(folder_snapshot(dir.path()), before) << "the failed run wrote a file";
}

const std::string games_line = folder_line("C", "\\GAMES", "Games");
const std::string at_summary = "\r\n" + summary(4, 0);

INSTANTIATE_TEST_SUITE_P(
    FailedRuns, CauseOnStandardError,
    ::testing::Values(
        CauseCase{"DriveSettingIsAFile", games_line, [](const ScratchDir& dir) { dir.write("cd", "not a folder"); },
                  {{"DOS_DRIVE_C", "$/cd"}}, "$/work", "\r\n" + report(71, 1000, 2, "C:") + "\r\n" + summary(0, 0),
                  "descbuild: IONFILES.TXT: $/cd is not a folder (C: is DOS_DRIVE_C=$/cd)"},
        // IONFILES.TXT is there, but C: is elsewhere and the working folder
        // on no drive.
        CauseCase{"RunStartedOutsideTheDrive", games_line, [](const ScratchDir& dir) { dir.make_dir("cd"); },
                  {{"DOS_DRIVE_C", "$/cd"}}, "$/work", "\r\n" + report(68, 1000) + "\r\n" + summary(0, 0),
                  "descbuild: IONFILES.TXT: the working folder $/work is on no drive (C: is DOS_DRIVE_C=$/cd)"},
        CauseCase{"ListedFolderIsAFile", folder_line("C", "\\WORK\\GAMES", "Games"),
                  [](const ScratchDir& dir) { dir.write("work/games", "a file"); }, {{"DOS_DRIVE_C", "$"}}, "$/work",
                  path_message("C:\\WORK\\GAMES\\descript.ion") + "\r\n" + report(76, 1000) + at_summary,
                  "descbuild: C:\\WORK\\GAMES\\descript.ion: $/work/games is not a folder (C: is DOS_DRIVE_C=$)"},
        CauseCase{"ListedFolderMissing", games_line, nullptr, {}, "$/work",
                  path_message("C:\\GAMES\\descript.ion") + "\r\n" + report(76, 1000) + at_summary,
                  "descbuild: C:\\GAMES\\descript.ion: $/work holds no folder named GAMES in any case (C: is the "
                  "working folder, no DOS_DRIVE_ setting)"},
        CauseCase{"DriveNotSet", folder_line("Q", "\\GAMES", "Games"), nullptr, {}, "$/work",
                  path_message("Q:\\GAMES\\descript.ion") + "\r\n" + report(68, 1000) + at_summary,
                  "descbuild: Q:\\GAMES\\descript.ion: Q: is not set (no DOS_DRIVE_Q)"},
        // A relative setting leads from the working folder; its place is
        // shown in full.
        CauseCase{"RelativeSettingLeadsNowhere", folder_line("D", "\\GAMES", "Games"), nullptr,
                  {{"DOS_DRIVE_D", "../cdrom"}}, "$/work",
                  path_message("D:\\GAMES\\descript.ion") + "\r\n" + report(71, 1000, 2, "D:") + at_summary,
                  "descbuild: D:\\GAMES\\descript.ion: $/work/../cdrom does not exist (D: is DOS_DRIVE_D=../cdrom)"}),
    [](const ::testing::TestParamInfo<CauseCase>& info) { return std::string(info.param.name); });

// ----- standard output that does not take the screen -----

struct Finished {
  int status = -1;
  std::string errors;
};

// Runs the program in the folder with no keys, its standard output on the
// descriptor (-1: closed) and its standard error collected.
Finished run_with_output(const std::string& folder, int output, const std::string& program = descbuild_binary(),
                         const std::vector<std::string>& arguments = {}) {
  int errors[2];
  if (pipe2(errors, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  StandardStreams streams;
  streams.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  streams.output = output;
  streams.errors = errors[1];
  const pid_t pid = start_process(program, arguments, folder, {}, streams);
  close(streams.input);
  close(errors[1]);
  Finished finished;
  char buffer[4096];
  for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) finished.errors.append(buffer, got);
  close(errors[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  finished.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return finished;
}

struct LostOutputCase {
  const char* name;
  int (*open_output)();  // the descriptor standard output gets; -1 leaves it closed
  bool folder_missing;   // the run ends in an error report
  int status;
  std::string lost;  // the cause of the lost report, "" when none is told
};

void PrintTo(const LostOutputCase& c, std::ostream* out) { *out << c.name; }

int dev_full() { return open("/dev/full", O_WRONLY | O_CLOEXEC); }
int closed() { return -1; }
// A pipe whose reader has gone, as after `descbuild | true`.
int broken_pipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  close(ends[0]);
  return ends[1];
}

class LostOutput : public ::testing::TestWithParam<LostOutputCase> {};

TEST_P(LostOutput, AReportNobodySawIsNoSuccess) {
  const LostOutputCase& c = GetParam();
  ScratchDir dir;
  if (!c.folder_missing) dir.make_dir("games");
  dir.write("IONFILES.TXT", group("Games", "CHESS.EXE", "Chess"));
  dir.write("FILEDIR.1ST", crlf_lines({games_line}));
  const int output = c.open_output();

  const Finished run = run_with_output(dir.path(), output);
  if (output >= 0) close(output);

  EXPECT_EQ(run.status, c.status);
  std::string expected;
  if (c.folder_missing) {
    expected = "descbuild: C:\\GAMES\\descript.ion: " + fs::canonical(dir.path()).string() +
               " holds no folder named GAMES in any case (C: is the working folder, no DOS_DRIVE_ setting)\n";
  }
  if (!c.lost.empty()) {
    expected += "descbuild: the error report could not be shown (standard output: " + c.lost +
                "): Internal Error 76   Line 1000   Dev 0\n";
  }
  EXPECT_EQ(run.errors, expected);
  EXPECT_EQ(dir.read("games/descript.ion"), c.folder_missing ? "" : "chess.exe  Chess\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    StandardOutput, LostOutput,
    ::testing::Values(LostOutputCase{"FullDevice", dev_full, true, 255, "No space left on device"},
                      LostOutputCase{"Closed", closed, true, 255, "Bad file descriptor"},
                      LostOutputCase{"ReaderGone", broken_pipe, true, 255, "Broken pipe"},
                      // Without a report nothing was hidden: the files are
                      // written and the run ends as ever.
                      LostOutputCase{"FullDeviceWithoutAReport", dev_full, false, 0, ""}),
    [](const ::testing::TestParamInfo<LostOutputCase>& info) { return std::string(info.param.name); });

// The answers to options are no success either when they do not reach
// standard output.
TEST(LostOutput, AnAnswerThatCannotBeWrittenIsNoSuccess) {
  struct Case {
    std::vector<std::string> arguments;
    std::string errors;
  };
  const Case cases[] = {
      {{"--help"}, "listconv: standard output: No space left on device\n"},
      {{"--version"}, "listconv: standard output: No space left on device\n"},
      // The check's report was lost, whatever it said.
      {{"--check"}, "listconv: standard output: the answer could not be written\n"},
  };
  ScratchDir dir;
  dir.write("MAKEDATA.001", "  1  Text editors                            C:\\TOOLS\\EDIT\\\r\n");
  for (const Case& c : cases) {
    const int output = dev_full();
    const Finished run = run_with_output(dir.path(), output, listconv_binary(), c.arguments);
    close(output);
    EXPECT_EQ(run.status, 255) << c.arguments[0];
    EXPECT_EQ(run.errors, c.errors) << c.arguments[0];
  }
  EXPECT_FALSE(dir.exists("filedirg.001"));
}

// A pipe left non-blocking with a slow reader: the screen waits until the
// reader takes more, and every byte arrives.
TEST(NonBlockingOutput, ASlowReaderGetsTheWholeScreen) {
  ScratchDir dir;
  dir.make_dir("a");
  dir.make_dir("b");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A"), folder_line("C", "\\B", "B"),
                                       folder_line("C", "\\MISSING", "Gone")}));
  // Every group changes the folder, and each change shows a path: far more
  // than the pipe holds.
  std::string catalogue, shown = descbuild_announcement;
  constexpr int groups = 6000;
  for (int i = 0; i < groups; ++i) {
    catalogue += group(i % 2 ? "B" : "A", "F" + std::to_string(i) + ".TXT", "Text");
    shown += path_message(i % 2 ? "C:\\B\\descript.ion" : "C:\\A\\descript.ion");
  }
  catalogue += group("Gone", "LAST.TXT", "Text");
  shown += path_message("C:\\MISSING\\descript.ion") + "\r\n" + report(76, 1000) + "\r\n" +
           summary(4 * groups + 4, groups);
  dir.write("IONFILES.TXT", catalogue);
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::string output;
  std::thread slow_reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    char buffer[1024];
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
      output.append(buffer, got);
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });

  const Finished run = run_with_output(dir.path(), ends[1]);
  close(ends[1]);
  slow_reader.join();
  close(ends[0]);

  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(output, shown);
  EXPECT_EQ(run.errors.find("could not be shown"), std::string::npos) << run.errors;
}

// ----- standard input that sends nothing -----

// As `sleep 60 | descbuild`: the pipe stays open and sends nothing; the
// summary's wait lasts until the pipe is closed, and the run then ends
// with its files complete.
TEST(SilentInput, APipeThatSendsNothingHoldsTheWaitUntilItCloses) {
  ScratchDir dir;
  dir.make_dir("games");
  dir.write("IONFILES.TXT", group("Games", "CHESS.EXE", "Chess"));
  dir.write("FILEDIR.1ST", crlf_lines({games_line}));
  LiveRun run(descbuild_binary(), dir.path(), Input::open_pipe);
  // The summary's question, without the line end that the answer brings.
  const std::string question = summary(4, 1).substr(0, summary(4, 1).size() - 2);
  ASSERT_TRUE(run.wait_for_output(question)) << run.output();
  EXPECT_TRUE(run.running()) << "the wait ended with the pipe still open";

  run.close_input();
  EXPECT_EQ(run.finish(), 0);
  EXPECT_EQ(dir.read("games/descript.ion"), "chess.exe  Chess\r\n");
  EXPECT_EQ(run.output(), descbuild_announcement + path_message("C:\\GAMES\\descript.ion") + summary(4, 1));
}

}  // namespace
