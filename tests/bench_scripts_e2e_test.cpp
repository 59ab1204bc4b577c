// The benchmark's plain scripts write the same bytes as the programs on
// generated inputs, which is what makes the timings a fair comparison. The
// inputs come from the benchmark's own generator.
#include <algorithm>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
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
// The same under strace, which the leak check of a sanitized build cannot
// run beneath.
ProcessResult run_traced(const std::string& folder, const std::vector<std::string>& arguments) {
  std::vector<std::string> command = {"strace"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing_support::run_in(folder, "/usr/bin/env", {{"LC_ALL", "C"}, {"ASAN_OPTIONS", "detect_leaks=0"}}, command);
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

// The descript.ion files descbuild writes for one generated collection,
// path and bytes.
std::vector<std::pair<std::string, std::string>> outputs_of(const ScratchDir& dir) {
  std::vector<std::pair<std::string, std::string>> outputs;
  for (const std::string& name : descript_files(dir.path())) outputs.emplace_back(name, read_file(dir / name));
  return outputs;
}

struct Collection {
  const char* name;
  const char* kind;
  std::vector<std::string> sizes;
  std::size_t least_files;  // a few folders of the nested kind are not in the list
};

void PrintTo(const Collection& collection, std::ostream* out) { *out << collection.name; }

class PythonScript : public ::testing::TestWithParam<Collection> {};

TEST_P(PythonScript, WritesTheDescriptIonFilesOfDescbuild) {
  const Collection& c = GetParam();
  ScratchDir ours, theirs;
  ASSERT_NO_FATAL_FAILURE(generate(c.kind, ours.path(), c.sizes));
  ASSERT_NO_FATAL_FAILURE(generate(c.kind, theirs.path(), c.sizes));

  ASSERT_EQ(run_in(ours.path(), testing_support::descbuild_binary()).exit_status, 0);
  ASSERT_EQ(run_tool(theirs.path(), {"python3", (bench_dir / "descbuild.py").string()}).exit_status, 0);

  const auto written = outputs_of(ours);
  ASSERT_GE(written.size(), c.least_files);
  EXPECT_TRUE(written == outputs_of(theirs));  // many files: no diff printed
}

const auto collections =
    ::testing::Values(Collection{"Nested", "collection", {"--groups", "600", "--folders", "70"}, 60},
                      Collection{"SideBySideSorted", "flat", {"--groups", "600", "--folders", "60", "--order", "sorted"}, 60},
                      Collection{"SideBySideCycling", "flat", {"--groups", "600", "--folders", "60", "--order", "cycling"}, 60});
const auto collection_name = [](const auto& info) { return std::string(info.param.name); };

INSTANTIATE_TEST_SUITE_P(Collections, PythonScript, collections, collection_name);

// The lines of an strace record for calls of one kind on descript.ion
// files (the record names each descriptor's file).
std::size_t calls_on_descript_ion(const std::string& trace, const std::string& call) {
  std::istringstream lines(read_file(trace));
  std::size_t found = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(call + "(", 0) == 0 && line.find("/descript.ion>") != std::string::npos) ++found;
  }
  return found;
}

std::size_t screen_writes(const std::string& trace) {
  std::istringstream lines(read_file(trace));
  std::size_t found = 0;
  for (std::string line; std::getline(lines, line);) found += line.rfind("write(1<", 0) == 0 ? 1 : 0;
  return found;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

// floor0, planned from descbuild's own record, must do the job with the
// write-outs and cuts descbuild makes and no more: files emptied before it
// runs come back byte for byte, its screen is descbuild's, each file is
// opened once and the screen is written once per folder switch.
class Floor0 : public ::testing::TestWithParam<Collection> {};

TEST_P(Floor0, RebuildsDescbuildsFilesWithItsWriteOutsAndCuts) {
  if (run_traced(".", {"-o", "/dev/null", "true"}).exit_status != 0) {
    GTEST_SKIP() << "strace cannot trace here";
  }
  const Collection& c = GetParam();
  ScratchDir dir, work;
  ASSERT_NO_FATAL_FAILURE(generate(c.kind, dir.path(), c.sizes));
  ASSERT_EQ(run_in(dir.path(), testing_support::descbuild_binary()).exit_status, 0);  // the files are there
  const auto written = outputs_of(dir);
  ASSERT_GE(written.size(), c.least_files);

  const std::string record = work / "descbuild.trace";
  const ProcessResult recorded =
      run_traced(dir.path(), {"-X", "raw", "-y", "-o", record, testing_support::descbuild_binary()});
  ASSERT_EQ(recorded.exit_status, 0) << recorded.errors;
  work.write("screen", recorded.output);
  const ProcessResult planned = run_tool(dir.path(), {"python3", (bench_dir / "floor0_plan.py").string(), "descbuild",
                                                      record, work / "screen", dir.path(), work / "plan"});
  ASSERT_EQ(planned.exit_status, 0) << planned.errors;

  for (const auto& [name, bytes] : written) std::filesystem::resize_file(dir / name, 0);
  const std::string floor_record = work / "floor0.trace";
  const ProcessResult floor = run_traced(dir.path(), {"-y", "-o", floor_record, FLOOR0_BINARY, work / "plan"});
  ASSERT_EQ(floor.exit_status, 0) << floor.errors;

  EXPECT_TRUE(outputs_of(dir) == written);
  EXPECT_TRUE(floor.output == recorded.output);
  const std::size_t switches = occurrences(recorded.output, "\\descript.ion\r\n");
  EXPECT_EQ(screen_writes(floor_record), switches + 1);  // and the heading before the first
  EXPECT_EQ(calls_on_descript_ion(floor_record, "openat"), written.size());
  EXPECT_EQ(calls_on_descript_ion(floor_record, "pwrite64"), calls_on_descript_ion(record, "pwrite64"));
  EXPECT_EQ(calls_on_descript_ion(floor_record, "ftruncate"), calls_on_descript_ion(record, "ftruncate"));
}

INSTANTIATE_TEST_SUITE_P(Collections, Floor0, collections, collection_name);

// The two orders of the side-by-side catalogue hold the same groups, each
// folder's in the same order, so they must give the same files.
TEST(BenchScriptsTest, BothOrdersOfTheSideBySideCatalogueGiveTheSameFiles) {
  ScratchDir sorted, cycling;
  ASSERT_NO_FATAL_FAILURE(generate("flat", sorted.path(), {"--groups", "300", "--folders", "30", "--order", "sorted"}));
  ASSERT_NO_FATAL_FAILURE(generate("flat", cycling.path(), {"--groups", "300", "--folders", "30", "--order", "cycling"}));
  EXPECT_NE(sorted.read("IONFILES.TXT"), cycling.read("IONFILES.TXT"));
  ASSERT_EQ(run_in(sorted.path(), testing_support::descbuild_binary(), {}).exit_status, 0);
  ASSERT_EQ(run_in(cycling.path(), testing_support::descbuild_binary(), {}).exit_status, 0);
  const auto written = outputs_of(sorted);
  ASSERT_EQ(written.size(), 30u);
  EXPECT_TRUE(written == outputs_of(cycling));
}

// The folder list is read by fixed columns, so its fields must stay in
// them when the line numbers grow past five digits: past 99 999 lines the
// drive, the directory and the folder name of every line still stand where
// the reader looks, and each names the folder it was written for.
// The nested collection with many folders to a parent, where a look at
// every folder's parents costs most: the parents hold the folders asked
// for, and a run finds them all by the folder list.
TEST(BenchScriptsTest, NestedFoldersGoAsManyToAParentAsAsked) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(generate("collection", dir.path(), {"--groups", "140", "--folders", "70", "--per-parent", "30"}));
  std::vector<std::pair<std::string, std::size_t>> parents;
  for (const auto& entry : fs::directory_iterator(dir / "ARC")) {
    parents.emplace_back(entry.path().filename().string(),
                         static_cast<std::size_t>(std::distance(fs::directory_iterator(entry.path()), {})));
  }
  std::sort(parents.begin(), parents.end());
  const std::vector<std::pair<std::string, std::size_t>> expected = {{"G000", 30}, {"G001", 30}, {"G002", 10}};
  EXPECT_EQ(parents, expected);
  ASSERT_EQ(run_in(dir.path(), testing_support::descbuild_binary()).exit_status, 0);
  EXPECT_GE(outputs_of(dir).size(), 60u);  // a few folders are not in the list
}

TEST(BenchScriptsTest, FolderListKeepsItsColumnsPastFiveDigitLineNumbers) {
  ScratchDir dir;
  ASSERT_NO_FATAL_FAILURE(generate("collection", dir.path(), {"--groups", "100000", "--folders", "100000"}));

  std::istringstream list(dir.read("FILEDIR.1ST"));
  std::string line;
  std::getline(list, line);  // the heading
  std::size_t lines = 0, on_disk = 0;
  while (std::getline(list, line)) {
    ++lines;
    ASSERT_EQ(line.back(), '\r');
    line.pop_back();
    ASSERT_GE(line.size(), 50u) << line;
    SCOPED_TRACE(line);
    EXPECT_EQ(line[17], 'C');
    EXPECT_EQ(line[48], ' ');
    std::string directory = line.substr(18, 30);
    directory.erase(directory.find_last_not_of(' ') + 1);
    std::replace(directory.begin(), directory.end(), '/', '\\');
    // "\ARC\G123\F12345" or "\OLD\ARC\...": the folder's number ends it,
    // as it ends the folder name ("Utilities 12345").
    const std::string name = line.substr(49);
    const std::size_t folder_number = directory.rfind("\\F");
    ASSERT_NE(folder_number, std::string::npos);
    const std::string number = directory.substr(folder_number + 2);
    ASSERT_GE(number.size(), 5u);
    EXPECT_EQ(name.substr(name.size() - number.size()), number);
    EXPECT_EQ(name[name.size() - number.size() - 1], ' ');
    if (directory.rfind("\\ARC\\", 0) == 0) {
      std::string folder = directory.substr(1);
      std::replace(folder.begin(), folder.end(), '\\', '/');
      EXPECT_TRUE(fs::is_directory(dir / folder));
      ++on_disk;
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(lines, 99999u);
  EXPECT_GT(on_disk, 98000u);  // one folder in 64 is left out of the list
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
