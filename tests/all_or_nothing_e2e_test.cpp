// A run is all or nothing, as the built programs show it on real files: an
// error report halfway through a rerun puts every descript.ion back as it
// was, a run killed outright is put right by the next run in the same
// working folder (also one with an empty catalogue), never over a file
// changed since, and the exit status tells a script how a run ended.
#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/live_run.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

constexpr int folders = 30, files_per_folder = 100;

// Every descript.ion below the folder, and anything hidden in it (a
// journal left behind), with its permission bits and bytes.
std::map<std::string, std::string> outputs_below(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || (name != "descript.ion" && name[0] != '.')) continue;
    const auto mode = static_cast<unsigned>(fs::status(entry.path()).permissions());
    files[fs::relative(entry.path(), folder).string()] = std::to_string(mode) + " " + read_file(entry.path());
  }
  return files;
}

// A collection that has been described before: old descript.ion files,
// longer and shorter than the new ones, one read-write for its owner only,
// some folders without one; the catalogue in upload order (each group in
// the next folder), with a folder missing from the disk after `missing_at`
// rounds when that is not negative.
void write_described_collection(const ScratchDir& dir, int missing_at = -1) {
  std::vector<std::string> folder_lines;
  for (int f = 0; f < folders; ++f) {
    const std::string name = "F" + std::to_string(f);
    dir.make_dir(name);
    folder_lines.push_back(folder_line("C", "\\" + name, name));
    if (f % 3 == 0) continue;
    dir.write(name + "/descript.ion",
              std::string(f % 3 == 1 ? 9000 : 300, static_cast<char>('a' + f)) + "  old description\r\n");
  }
  fs::permissions(dir / "F1/descript.ion", fs::perms::owner_read | fs::perms::owner_write);
  folder_lines.push_back(folder_line("C", "\\GONE", "Gone"));
  std::string catalogue;
  for (int i = 0; i < files_per_folder; ++i) {
    if (i == missing_at) catalogue += group("Gone", "LOST.TXT", "never written");
    for (int f = 0; f < folders; ++f) {
      catalogue += group("F" + std::to_string(f), "FILE" + std::to_string(i) + ".TXT", "Entry " + std::to_string(i));
    }
  }
  dir.write("FILEDIR.1ST", crlf_lines(folder_lines));
  dir.write("IONFILES.TXT", catalogue);
}

// "6 004", as standard error groups a number's digits.
std::string grouped(long number) {
  std::string digits = std::to_string(number);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, " ");
  return digits;
}

// True once some output differs from what it was: the run has begun
// writing over old bytes.
bool wait_until_torn(const ScratchDir& dir, const std::map<std::string, std::string>& before) {
  for (int tries = 0; tries < 2000; ++tries) {
    for (const auto& [name, bytes] : outputs_below(dir.path())) {
      if (name[0] != '.' && before.count(name) && before.at(name) != bytes) return true;
    }
    pause_for(0.005);
  }
  return false;
}

TEST(AllOrNothing, AnErrorReportHalfwayPutsEveryFileBack) {
  ScratchDir dir;
  write_described_collection(dir, files_per_folder / 2);
  const auto before = outputs_below(dir.path());

  const ProcessResult run = run_in(dir.path(), descbuild_binary());

  EXPECT_EQ(run.exit_status, 1);
  EXPECT_NE(run.output.find(report(76, 1000)), std::string::npos) << run.output;
  EXPECT_EQ(outputs_below(dir.path()), before);
  const long stop_line = 4L * (folders * files_per_folder / 2 + 1);
  EXPECT_NE(run.errors.find("descbuild: stopped at catalogue line " + grouped(stop_line) + "; the " +
                            std::to_string(folders) +
                            " descript.ion files it had begun are as they were before the run\n"),
            std::string::npos)
      << run.errors;
}

// Killed outright in the middle of a rerun (its catalogue a FIFO that has
// given its first groups, less than the FIFO holds), the run leaves its files torn and its journal
// behind; a check then names what the next run puts back,
// and that run, with an empty catalogue, puts back all but the file
// another program has changed since, which it names and leaves as found.
TEST(AllOrNothing, AKilledRunIsPutRightByTheNextRun) {
  for (const bool changed_since : {false, true}) {
    SCOPED_TRACE(changed_since ? "one file changed since" : "nothing changed since");
    ScratchDir dir;
    write_described_collection(dir);
    const auto before = outputs_below(dir.path());
    const std::string catalogue = dir.read("IONFILES.TXT");
    fs::remove(dir / "IONFILES.TXT");
    ASSERT_EQ(mkfifo((dir / "IONFILES.TXT").c_str(), 0644), 0);
    {
      LiveRun run(descbuild_binary(), dir.path());
      FifoWriter fifo(dir / "IONFILES.TXT");
      fifo.send(catalogue.substr(0, catalogue.find("1 F5\r\n2 FILE2.TXT")));
      ASSERT_TRUE(wait_until_torn(dir, before));
      run.signal(SIGKILL);
      EXPECT_EQ(run.finish(), 128 + SIGKILL);
    }
    fs::remove(dir / "IONFILES.TXT");
    ASSERT_TRUE(dir.exists(".descbuild.journal"));
    ASSERT_NE(outputs_below(dir.path()), before);
    std::string changed_file;
    if (changed_since) {
      for (int f = 1; f < folders && changed_file.empty(); ++f) {
        if (dir.exists("F" + std::to_string(f) + "/descript.ion")) changed_file = "F" + std::to_string(f) + "/descript.ion";
      }
      pause_for(0.05);  // beyond the clock tick of file times
      dir.write(changed_file, "another program's line\r\n");
    }
    const auto left_by_others = outputs_below(dir.path());

    const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
    EXPECT_NE(check.output.find("A descbuild run here was killed before its end."), std::string::npos) << check.output;
    EXPECT_NE(check.output.find("  ./F2/descript.ion\n"), std::string::npos) << check.output;
    EXPECT_EQ(outputs_below(dir.path()), left_by_others) << "the check changed something";

    dir.write("IONFILES.TXT", "");
    const ProcessResult next = run_in(dir.path(), descbuild_binary());

    EXPECT_EQ(next.exit_status, 0) << next.errors;
    EXPECT_EQ(next.output, descbuild_announcement + summary(0, 0));
    auto expected = before;
    if (changed_since) {
      expected[changed_file] = left_by_others.at(changed_file);
      EXPECT_NE(next.errors.find("descbuild: ./" + changed_file +
                                 ": changed since a killed run wrote it; left as found\n"),
                std::string::npos)
          << next.errors;
    }
    EXPECT_NE(next.errors.find("descbuild: a run here was killed before its end; the "), std::string::npos)
        << next.errors;
    EXPECT_EQ(outputs_below(dir.path()), expected);
  }
}

// listconv killed while it converts a listing (a FIFO that has not ended)
// over an older filedirg.001: the next listconv puts the old one back first, also when
// it then stops itself for want of its listing.
TEST(AllOrNothing, AKilledListingIsPutBackByTheNextListconv) {
  ScratchDir dir;
  std::string listing;
  for (int i = 0; i < 900; ++i) listing += "  1  " + described("Entry " + std::to_string(i)) + "C:\\TOOLS\\\r\n";
  ASSERT_EQ(mkfifo((dir / "MAKEDATA.001").c_str(), 0644), 0);
  const std::string old = "/1      an older conversion\r\n";
  dir.write("filedirg.001", old);
  {
    LiveRun run(listconv_binary(), dir.path());
    FifoWriter fifo(dir / "MAKEDATA.001");
    fifo.send(listing);
    for (int tries = 0; tries < 4000 && dir.read("filedirg.001") == old; ++tries) pause_for(0.005);
    run.signal(SIGKILL);
    EXPECT_EQ(run.finish(), 128 + SIGKILL);
  }
  ASSERT_NE(dir.read("filedirg.001"), old) << "killed before it wrote";
  ASSERT_TRUE(dir.exists(".listconv.journal"));
  fs::remove(dir / "MAKEDATA.001");

  const ProcessResult next = run_in(dir.path(), listconv_binary());

  EXPECT_EQ(next.exit_status, 1);
  EXPECT_EQ(next.output, listconv_announcement + "\r\n" + report(53, 1000));
  EXPECT_EQ(dir.read("filedirg.001"), old);
  EXPECT_FALSE(dir.exists(".listconv.journal"));
}

// ----- exit statuses -----

enum class Ending { no_keys, signal_at_summary, key_at_summary, screen_on_dev_full };

struct StatusCase {
  const char* name;
  std::vector<std::string> arguments;
  bool folder_missing;  // the catalogue's one folder is not on the disk: error 76
  Ending ending;
  int signal_number;  // for signal_at_summary
  std::string key;    // for key_at_summary
  int status;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class ExitStatus : public ::testing::TestWithParam<StatusCase> {};

TEST_P(ExitStatus, TellsHowTheRunEnded) {
  const StatusCase& c = GetParam();
  ScratchDir dir;
  if (!c.folder_missing) dir.make_dir("a");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\A", "A")}));
  dir.write("IONFILES.TXT", group("A", "ONE.TXT", "First"));
  int status = -1;
  switch (c.ending) {
    case Ending::no_keys: status = run_in(dir.path(), descbuild_binary(), {}, c.arguments).exit_status; break;
    case Ending::signal_at_summary:
    case Ending::key_at_summary: {
      LiveRun run(descbuild_binary(), dir.path());
      ASSERT_TRUE(run.wait_for_output("Records WRITTEN: 1? ")) << run.output();
      if (c.ending == Ending::key_at_summary) run.type(c.key);
      else run.signal(c.signal_number);
      status = run.finish();
      break;
    }
    case Ending::screen_on_dev_full: {
      StandardStreams streams;
      streams.input = open("/dev/null", O_RDONLY | O_CLOEXEC);
      streams.output = open("/dev/full", O_WRONLY | O_CLOEXEC);
      const pid_t pid = start_process(descbuild_binary(), c.arguments, dir.path(), {}, streams);
      close(streams.input);
      close(streams.output);
      int raw = 0;
      waitpid(pid, &raw, 0);
      status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      break;
    }
  }
  EXPECT_EQ(status, c.status);
  // Only a run that did all its work keeps its file.
  const bool kept = c.status == 0 && c.arguments.empty();
  EXPECT_EQ(dir.exists("a/descript.ion"), kept);
  EXPECT_FALSE(dir.exists(".descbuild.journal"));
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ExitStatus,
    ::testing::Values(StatusCase{"Completed", {}, false, Ending::no_keys, 0, "", 0},
                      StatusCase{"CompletedWithEnter", {}, false, Ending::key_at_summary, 0, "\r", 0},
                      StatusCase{"ErrorReport", {}, true, Ending::no_keys, 0, "", 1},
                      StatusCase{"CtrlCAsAKey", {}, false, Ending::key_at_summary, 0, "\x03", 130},
                      StatusCase{"Sigint", {}, false, Ending::signal_at_summary, SIGINT, "", 130},
                      StatusCase{"Sigterm", {}, false, Ending::signal_at_summary, SIGTERM, "", 143},
                      StatusCase{"Sighup", {}, false, Ending::signal_at_summary, SIGHUP, "", 129},
                      StatusCase{"ReportNobodySaw", {}, true, Ending::screen_on_dev_full, 0, "", 255},
                      StatusCase{"RefusedCommandLine", {"--bogus"}, false, Ending::no_keys, 0, "", 2},
                      StatusCase{"CheckAllWritten", {"--check"}, false, Ending::no_keys, 0, "", 0},
                      StatusCase{"CheckWouldStop", {"--check"}, true, Ending::no_keys, 0, "", 2}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.name); });

}  // namespace
