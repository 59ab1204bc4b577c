// The tests run whatever drive settings the user's shell holds: a test
// program clears them before its tests, and the programs and terminals a
// test starts see only the settings the test gives them.
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/terminal_session.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

// The DOS_DRIVE_ lines of an `env` listing.
std::vector<std::string> drive_settings_in(const std::string& listing) {
  std::vector<std::string> settings;
  std::stringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("DOS_DRIVE_", 0) == 0) settings.push_back(line);
  }
  return settings;
}

TEST(DriveSettings, NoneReachesATest) {
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string name = std::string("DOS_DRIVE_") + drive;
    EXPECT_EQ(std::getenv(name.c_str()), nullptr) << name;
  }
}

// This test program started as from a shell with drives set: the test
// above still finds none.
TEST(DriveSettings, ATestProgramClearsThoseOfItsShell) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const ProcessResult run = run_in("", self, {{"DOS_DRIVE_C", "/nowhere"}, {"DOS_DRIVE_E", "/"}},
                                   {"--gtest_filter=DriveSettings.NoneReachesATest"});
  EXPECT_EQ(run.exit_status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test."), std::string::npos) << run.output;
}

// The settings below stand for the user's: the test itself sets them.
TEST(DriveSettings, AStartedProgramGetsOnlyThoseTheTestGives) {
  ScopedEnv users_c("DOS_DRIVE_C", "/nowhere");
  ScopedEnv users_e("DOS_DRIVE_E", "/");
  const ProcessResult run = run_in("", find_program("env"), {{"DOS_DRIVE_D", "/tmp"}});
  EXPECT_EQ(run.exit_status, 0);
  EXPECT_EQ(drive_settings_in(run.output), std::vector<std::string>{"DOS_DRIVE_D=/tmp"});
}

TEST(DriveSettings, ATerminalSessionHasNone) {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed";
  ScopedEnv users_c("DOS_DRIVE_C", "/nowhere");
  ScopedEnv users_e("DOS_DRIVE_E", "/");
  ScratchDir dir;
  TerminalSession terminal(dir.path(), "env > env.tmp; mv env.tmp env");
  ASSERT_TRUE(wait_for_file(dir / "env")) << terminal.screen();
  const std::string listing = dir.read("env");
  EXPECT_NE(listing.find("PATH="), std::string::npos) << "no environment listed: " << listing;
  EXPECT_EQ(drive_settings_in(listing), std::vector<std::string>{});
}

}  // namespace
