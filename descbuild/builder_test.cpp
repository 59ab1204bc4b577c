/*
 * Runs the builder over small catalogues on a scratch drive and checks the descript.ion bytes, the
 * counters, the screen text and the error numbers. Most tests hand their catalogue lines to the
 * fixture's run(), which writes the input files, resets the state, runs the builder and closes the
 * channels; they then look at state, host and the files in dir. Walks that differ only in their
 * data share one table and one test. Files outlive a run within a test, so the looping tests
 * delete earlier output first.
 */
#include "descbuild/builder.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runframe/channels.h"
#include "runframe/run_error.h"
#include "tests/support/unit/fake_devices.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_drive.h"

namespace descbuild {
namespace {

using testing_support::crlf_lines;
using testing_support::folder_line;

// Folders A and B in their own directories, C given with "/" separators,
// Same leading to A's directory; X is in no line.
const std::vector<std::string> folder_list = {
    "a heading shorter than fifty characters",
    folder_line("C", "\\A", "A"),
    folder_line("C", "\\B", "B"),
    folder_line("C", "/DIR/C", "C"),
    folder_line("C", "\\A", "Same"),
};

// The catalogue runs in a scratch folder that is drive C.
class BuilderTest : public testing_support::ScratchDriveTest {
 protected:
  // The directories are made in lower case while folder_list names them in upper case, so each
  // write also depends on names being matched without regard to case.
  BuilderTest() {
    for (const char* name : {"a", "b", "dir/c"}) dir.make_dir(name);
  }

  // Without the folder list, FILEDIR.1ST is merely not written; one left by an earlier run in the
  // same test would still be found.
  void run(const std::vector<std::string>& catalogue, bool with_folder_list = true) {
    dir.write("IONFILES.TXT", crlf_lines(catalogue));
    if (with_folder_list) dir.write("FILEDIR.1ST", crlf_lines(folder_list));
    // Counters and the current folder must not carry over when a test runs several catalogues.
    state = RunState{};
    try {
      run_builder(state);
    } catch (...) {
      // A failed walk leaves the catalogue channel open, which would disturb the next run in the
      // test. The state is left as the failure found it, so tests can still check how far the run
      // got.
      rf::close_all_channels();
      throw;
    }
    rf::close_all_channels();
  }

  testing_support::FakeHost host;
  RunState state;
};

struct WalkCase {
  const char* name;
  std::vector<std::string> catalogue;
  // A folder missing from the map must have no descript.ion at all, not just an empty one.
  std::map<std::string, std::string> descriptions;  // folder -> descript.ion bytes
  rf::Single read;
  rf::Single written;
};

// An entry is the lowered 12-column name field, two blanks and the description, so "README.TXT  "
// gives four blanks. In "group end lines that start no group", "2 STRAY.TXT" ends F.TXT's group
// and "1  B" ends G.TXT's, but its blank column 3 makes it no folder record, so LOST.TXT is
// dropped: 10 lines read, 2 entries written. The literal after \x8e is split because the hex
// escape would otherwise take in the 9.
const WalkCase walk_cases[] = {
    {"empty catalogue", {}, {}, 0, 0},
    {"stray lines skipped",
     {"heading", "3 stray description", "2 STRAY.TXT", "1", "1 ", "1  X", "", "1 A", "2 F.TXT", "3 ---- kept", ""},
     {{"a", "f.txt  - kept\r\n"}},
     11,
     1},
    {"column 2 unread, trailing blanks of the folder removed",
     {"1xA", "2 F.TXT", "", "1 A   ", "2 G.TXT", ""},
     {{"a", "f.txt  \r\ng.txt  \r\n"}},
     6,
     2},
    {"folders A, B, A: A's file continued",
     {"1 A", "2 F.TXT", "3 first", "", "1 B", "2 G.TXT", "", "1 A", "2 H.TXT", "3 third", ""},
     {{"a", "f.txt  first\r\nh.txt  third\r\n"}, {"b", "g.txt  \r\n"}},
     11,
     3},
    {"two folder texts leading to one directory",
     {"1 A", "2 F.TXT", "", "1 Same", "2 G.TXT", ""},
     {{"a", "f.txt  \r\ng.txt  \r\n"}},
     6,
     2},
    {"folders A, X, A with X missing",
     {"1 A", "2 F.TXT", "", "1 X", "2 LOST.TXT", "3 lost", "", "1 A", "2 H.TXT", ""},
     {{"a", "f.txt  \r\nh.txt  \r\n"}},
     10,
     2},
    {"missing first folder", {"1 X", "2 LOST.TXT", "", "1 B", "2 G.TXT", ""}, {{"b", "g.txt  \r\n"}}, 6, 1},
    {"directory written with slashes", {"1 C", "2 F.TXT", ""}, {{"dir/c", "f.txt  \r\n"}}, 3, 1},
    {"last group ends with the catalogue",
     {"1 A", "2 F.TXT", "", "1 B", "2 G.TXT", "3 one", "3 two"},
     {{"a", "f.txt  \r\n"}, {"b", "g.txt  one two\r\n"}},
     7,
     2},
    {"file record as the last line", {"1 A", "2 F.TXT"}, {{"a", "f.txt  \r\n"}}, 2, 1},
    {"folder record as the last line", {"1 A", "2 F.TXT", "", "1 B"}, {{"a", "f.txt  \r\n"}}, 4, 1},
    {"groups without separators",
     {"1 A", "2 F.TXT", "3 one", "1 B", "2 G.TXT", "3 two", "1 A", "2 H.TXT"},
     {{"a", "f.txt  one\r\nh.txt  \r\n"}, {"b", "g.txt  two\r\n"}},
     8,
     3},
    {"group end lines that start no group",
     {"1 A", "2 F.TXT", "2 STRAY.TXT", "3 stray", "", "1 A", "2 G.TXT", "1  B", "2 LOST.TXT", ""},
     {{"a", "f.txt  \r\ng.txt  \r\n"}},
     10,
     2},
    {"file name field lowered, blanks kept, columns 15 on unread",
     {"1 A", "2 README.TXT  1995", "", "1 A", "2 Ab\x8e" "9.TXT", "", "1 A", "2 LONGNAME.TXTEXTRA", "", "1 A", "2", "",
      "1 A", "2X", ""},
     {{"a", "readme.txt    \r\nab\x8e" "9.txt  \r\nlongname.txt  \r\n  \r\n  \r\n"}},
     15,
     5},
    {"ignored description records keep the group open",
     {"1 A", "2 F.TXT", "3", "3x", "3 y", "3 kept", ""},
     {{"a", "f.txt  kept\r\n"}},
     7,
     1},
};

TEST_F(BuilderTest, WalksCatalogueGroups) {
  for (const auto& c : walk_cases) {
    SCOPED_TRACE(c.name);
    // The cases share one drive, and a file left by the case before would break the check that a
    // folder got none. Removing a file that is not there fails harmlessly.
    for (const char* folder : {"a", "b", "dir/c"}) std::remove((dir / (std::string(folder) + "/descript.ion")).c_str());
    run(c.catalogue);
    for (const char* folder : {"a", "b", "dir/c"}) {
      const std::string file = std::string(folder) + "/descript.ion";
      auto expected = c.descriptions.find(folder);
      if (expected == c.descriptions.end()) {
        EXPECT_FALSE(dir.exists(file)) << file;
      } else {
        EXPECT_EQ(dir.read(file), expected->second) << file;
      }
    }
    EXPECT_EQ(state.records_read, c.read);
    EXPECT_EQ(state.output.records_written, c.written);
  }
}

TEST_F(BuilderTest, ShowsEachNewPathAsItOpens) {
  // Five groups give three rows: the second A keeps the open file, X has no folder line and so no
  // path, and Same shows A's path again because C's file was opened in between.
  run({"1 A", "2 F.TXT", "", "1 A", "2 G.TXT", "", "1 X", "2 H.TXT", "", "1 C", "2 I.TXT", "", "1 Same", "2 J.TXT", ""});
  EXPECT_EQ(host.screen.row(0), " \xEC C:\\A\\descript.ion");
  EXPECT_EQ(host.screen.row(1), " \xEC C:\\DIR\\C\\descript.ion");
  EXPECT_EQ(host.screen.row(2), " \xEC C:\\A\\descript.ion");
  EXPECT_EQ(host.screen.cursor_row(), 3);
}

TEST_F(BuilderTest, SequenceErrorShowsTheLineNumberAndStops) {
  // Whatever stands where the file record should be stops the run there.
  for (const char* not_a_file_record : {"", "1 C", "3 description", "x"}) {
    SCOPED_TRACE(not_a_file_record);
    // A new console for each case starts with an empty screen and no keys, so the row numbers
    // below hold every time.
    testing_support::FakeHost fresh_console;
    fresh_console.keyboard.type("\r");
    std::remove((dir / "a/descript.ion").c_str());
    // The bad line is the sixth. The valid group after it shows that the run really stops: were it
    // to go on, G.TXT would be written and the count would be 2.
    run({"1 A", "2 F.TXT", "3 kept", "", "1 B", not_a_file_record, "1 A", "2 G.TXT", ""});
    // Row 0 already holds the path shown when A's file was opened.
    EXPECT_EQ(fresh_console.screen.row(1), " \xEC IONFILES.TXT sequence error 2 ");
    EXPECT_EQ(fresh_console.screen.row(2), " \xEC   Record number 6 ... <RETURN> ? ");
    EXPECT_EQ(fresh_console.screen.colour_at(2, 1), 7);
    // The one typed Enter was taken, so the run did wait after the message.
    EXPECT_EQ(fresh_console.keyboard.keys_left(), 0u);
    EXPECT_EQ(state.records_read, 6);
    EXPECT_EQ(state.output.records_written, 1);
    EXPECT_EQ(dir.read("a/descript.ion"), "f.txt  kept\r\n");
    EXPECT_FALSE(dir.exists("b/descript.ion"));
  }
}

TEST_F(BuilderTest, SummaryShowsBothCounters) {
  // All seven lines count as read, the stray one too, but X is not in the folder list, so only A's
  // group counts as written.
  run({"1 A", "2 F.TXT", "", "1 X", "2 G.TXT", "", "stray"});
  host.keyboard.type("\r");
  show_summary(state);
  EXPECT_EQ(host.screen.row(1), "Records READ: 7  Records WRITTEN: 1? ");
  EXPECT_EQ(host.keyboard.keys_left(), 0u);
}

TEST_F(BuilderTest, FirstOpeningEmptiesAnOldDescriptIon) {
  dir.write("a/descript.ion", "old entry\r\nanother old entry\r\n");
  // The return to A after B opens its file a second time. That opening must continue the file, or
  // f.txt would be lost; only the first one discards the old entries.
  run({"1 A", "2 F.TXT", "", "1 B", "2 G.TXT", "", "1 A", "2 H.TXT", ""});
  EXPECT_EQ(dir.read("a/descript.ion"), "f.txt  \r\nh.txt  \r\n");
}

TEST_F(BuilderTest, MissingFolderListFailsOnlyAtTheFirstCompleteGroup) {
  // The catalogue ends at the folder record, so no group is complete and the folder list is never
  // needed.
  run({"heading", "1 A"}, false);
  EXPECT_EQ(state.records_read, 2);

  try {
    // The blank fourth line completes the group and sets off the lookup, so the failure comes with
    // four lines read and "1 B" still unread.
    run({"heading", "1 A", "2 F.TXT", "", "1 B"}, false);
    FAIL() << "no failure without FILEDIR.1ST";
  } catch (const rf::RunError& error) {
    EXPECT_EQ(static_cast<int>(error.number), 53);
    EXPECT_EQ(state.records_read, 4);
    EXPECT_EQ(state.output.records_written, 0);
  }
}

TEST_F(BuilderTest, MissingCatalogueFailsWithFiftyThree) {
  try {
    // Called directly because run() would write the catalogue whose absence is tested.
    run_builder(state);
    FAIL() << "no failure without IONFILES.TXT";
  } catch (const rf::RunError& error) {
    EXPECT_EQ(static_cast<int>(error.number), 53);
  }
}

TEST_F(BuilderTest, MissingDirectoryFailsWithSeventySix) {
  // Folder A is listed but leads to a directory the fixture does not make, so the lookup succeeds
  // and the opening fails, with 76 and not the 53 of a missing file.
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\NOWHERE", "A")}));
  dir.write("IONFILES.TXT", crlf_lines({"1 A", "2 F.TXT", ""}));
  try {
    run_builder(state);
    FAIL() << "no failure for a missing directory";
  } catch (const rf::RunError& error) {
    EXPECT_EQ(static_cast<int>(error.number), 76);
  }
  // The path is shown before the open that fails.
  EXPECT_EQ(host.screen.row(0), " \xEC C:\\NOWHERE\\descript.ion");
  // run() was not used here, so the catalogue channel left open by the failure has to be closed by
  // hand.
  rf::close_all_channels();
}

}  // namespace
}  // namespace descbuild
