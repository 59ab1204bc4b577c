// The benchmark's plain scripts write the same bytes as the programs on
// generated inputs, which is what makes the timings a fair comparison. The
// inputs come from the benchmark's own generator.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using testing_support::ProcessResult;
using testing_support::read_file;
using testing_support::ScratchDir;

namespace fs = std::filesystem;

const fs::path bench_dir = fs::path(__FILE__).parent_path().parent_path() / "bench";

// Runs a program or a tool found on the PATH (python3, awk) in the folder,
// in the C locale.
ProcessResult run_in(const std::string& folder, const std::string& program,
                     const std::vector<std::string>& arguments = {}) {
  return testing_support::run_in(folder, program, {{"LC_ALL", "C"}}, arguments);
}
ProcessResult run_tool(const std::string& folder, const std::vector<std::string>& arguments) {
  return run_in(folder, "/usr/bin/env", arguments);
}

void generate(const std::string& kind, const std::string& folder, const std::vector<std::string>& sizes) {
  std::vector<std::string> command = {"python3", (bench_dir / "generate_inputs.py").string(), kind, folder};
  command.insert(command.end(), sizes.begin(), sizes.end());
  ASSERT_EQ(run_tool(folder, command).exit_status, 0);
}

std::vector<std::string> descript_files(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.path().filename() == "descript.ion") found.push_back(fs::relative(entry.path(), folder).string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(BenchScriptsTest, ThePythonScriptWritesTheDescriptIonFilesOfDescbuild) {
  ScratchDir ours, theirs;
  const std::vector<std::string> sizes = {"--groups", "600", "--folders", "70"};
  ASSERT_NO_FATAL_FAILURE(generate("collection", ours.path(), sizes));
  ASSERT_NO_FATAL_FAILURE(generate("collection", theirs.path(), sizes));

  ASSERT_EQ(run_in(ours.path(), testing_support::descbuild_binary()).exit_status, 0);
  ASSERT_EQ(run_tool(theirs.path(), {"python3", (bench_dir / "descbuild.py").string()}).exit_status, 0);

  const std::vector<std::string> written = descript_files(ours.path());
  ASSERT_EQ(written, descript_files(theirs.path()));
  ASSERT_GT(written.size(), 60u);  // a few folders are not in the list
  for (const std::string& name : written) {
    EXPECT_EQ(read_file(ours / name), read_file(theirs / name)) << name;
  }
}

TEST(BenchScriptsTest, TheAwkScriptWritesTheListingOfListconv) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(generate("listing", dir.path(), {"--entries", "5000"}));

  ASSERT_EQ(run_in(dir.path(), testing_support::listconv_binary()).exit_status, 0);
  const ProcessResult awk = run_tool(dir.path(), {"awk", "-f", (bench_dir / "listconv.awk").string(), "MAKEDATA.001"});
  ASSERT_EQ(awk.exit_status, 0) << awk.errors;

  const std::string converted = dir.read("filedirg.001");
  ASSERT_GT(converted.size(), 4000u * 50);  // the entries under D:\SCRAP\ are dropped
  EXPECT_TRUE(awk.output == converted);  // megabytes: no diff printed
}

}  // namespace
