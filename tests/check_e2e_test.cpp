// --check of both programs on small collections, each with one kind of
// problem: the report line that names it, the exit status, and that not a
// file was created, changed or re-timed. Then --help, --version and an
// unknown option, and the check against a real run.
#include <filesystem>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/fifo_writer.h"
#include "tests/support/end_to_end/folder_snapshot.h"
#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/program_texts.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/small_disk.h"
#include "tests/support/end_to_end/waiting.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;
namespace fs = std::filesystem;

using Files = std::vector<std::pair<std::string, std::string>>;  // path in the folder, bytes

// Splits at LF and keeps empty lines as empty strings. Text after the last LF is left out, so an
// unfinished last line can't satisfy an expectation: "a\n\nb" gives "a" and "". A CR in front of
// an LF would stay in the line.
std::vector<std::string> report_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The search result goes into end inside the condition, so the loop stops at the first search
  // that finds no LF; start then steps over the LF just found.
  for (std::size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(output.substr(start, end - start));
  }
  return lines;
}

// Compares whole lines, blanks at the front included, so an expected line must be spelt to its
// last character. A line that only starts with the expected text, or has it indented differently,
// doesn't count.
bool has_line(const std::string& output, const std::string& line) {
  for (const std::string& candidate : report_lines(output)) {
    if (candidate == line) return true;
  }
  return false;
}

// The CR LF lines of a file.
long lines_in(const std::string& path) {
  const std::string bytes = read_file(path);
  long lines = 0;
  // Each hit moves on by two bytes, past its CR LF. A lone CR, a lone LF and a last line without
  // its CR LF add nothing, so an output with wrong line ends shows up as too low a count.
  for (std::size_t at = 0; (at = bytes.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
  return lines;
}

// Puts a bare LF after every line, the last one included. An empty string as the last element thus
// gives the blank line that closes a catalogue group: {"3 Sorts", ""} becomes "3 Sorts\n\n".
std::string lf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\n";
  return bytes;
}

// A listing line: number, the description padded to 40 and the path.
std::string entry(const std::string& number, const std::string& description, const std::string& path) {
  // A short number is set to the right in columns 1-3 and followed by two blanks: "1" becomes "  1
  // ", "42" becomes " 42  ". With the 40 characters of the description after it, the path then
  // starts in column 46, the column the report names for a line that is too short.
  const std::string padded = number.size() < 3 ? blanks(3 - number.size()) + number + blanks(2) : number;
  return padded + described(description) + path;
}

// These four constants must stay above good_folder_list, good_catalogue and the other constants
// built from them. Objects at namespace scope in one source file are initialised from top to
// bottom, so a constant moved above its parts would read strings that are not yet constructed.
const std::string utilities_line = folder_line("C", "\\UTILS", "Utilities");
const std::string games_line = folder_line("C", "\\GAMES", "Games");
const std::string utilities_group = group("Utilities", "SORT.EXE", "Sorts lines");
const std::string games_group = group("Games", "CHESS.EXE", "Chess");

// One collection and what --check must say about it. The cases below fill it by position, so a new
// field belongs at the end and needs a default, or the values of the existing cases would slide
// into the wrong members.
struct CheckCase {
  // Becomes the last part of the test's name through the generator lambda of the instantiation, so
  // it must be unique in the table and hold only letters, digits and underscores, as GoogleTest
  // asks.
  const char* name;
  bool descbuild;  // else listconv
  // Written in this order after the standard folders and files are there, so a case can also
  // overwrite one of them. Names are relative to the scratch folder, and the bytes go in as given,
  // line ends included.
  Files files;
  Environment drives;
  // Must equal a full line of the output without its LF. The report is in UTF-8 whatever the
  // input's bytes: the input byte 0x82, an accented e in code page 437, is expected here as the
  // two bytes C3 A9.
  std::string line;  // the report line that names the problem
  // In these cases 0 goes with a run that loses nothing, even where the report has a remark to
  // make. 1 goes with a run that reaches its end but drops or changes something, and 2 with a run
  // that stops or can't open its input.
  int status;
  std::string also = {};  // a second line the report must have, where there is one
  // A plain function pointer, so only a lambda without captures fits; all it needs has to come
  // through the ScratchDir. It is null for cases that files alone can describe.
  void (*prepare)(const ScratchDir&) = nullptr;  // what files cannot say: FIFOs
  // Guards against a false alarm, such as UTF-8 advice for a text in code page 437. Left empty,
  // nothing is checked.
  std::string absent = {};  // the start of a line the report must not have
  std::vector<std::string> options = {};  // beside --check
};

// GoogleTest prints a parameter through this operator when a test fails. Without it the message
// would show the raw bytes of the struct instead of the name of the case.
std::ostream& operator<<(std::ostream& out, const CheckCase& c) { return out << c.name; }

class CheckReport : public ::testing::TestWithParam<CheckCase> {};

// Builds the collection, takes a snapshot, runs the program once with --check and holds the report
// against the case. The snapshot is compared again at the end, so every case also proves that the
// check leaves the folder alone, whatever problem it found.
TEST_P(CheckReport, NamesTheProblemAndTouchesNothing) {
  const CheckCase& c = GetParam();
  ScratchDir dir;
  // The files of the collection, every folder of the example collections
  // there whether a case lists a file in it or not.
  for (const char* folder : {"utils", "games"}) dir.make_dir(folder);
  // Both files named by good_catalogue exist from the start, so a case that is not about missing
  // files gets no remark about them. FileNotInItsFolder gets its remark because its group names
  // GREP.EXE, which nobody creates.
  dir.write("utils/sort.exe", "x");
  dir.write("games/chess.exe", "x");
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  // Has to run before the snapshot: a FIFO made or a file opened here is part of the state the
  // check must leave as it was, not a change to blame on it.
  if (c.prepare) c.prepare(dir);
  const auto before = folder_snapshot(dir.path());

  // --check comes first and the options of the case follow it, so each case with options also
  // shows that they are accepted together with --check.
  std::vector<std::string> arguments = {"--check"};
  arguments.insert(arguments.end(), c.options.begin(), c.options.end());
  const ProcessResult result =
      run_in(dir.path(), c.descbuild ? descbuild_binary() : listconv_binary(), c.drives, arguments);
  for (const std::string& line : {c.line, c.also}) {
    // An empty string means the case asks for no second line. Without this test has_line would go
    // looking for a blank line in the report.
    if (line.empty()) continue;
    EXPECT_TRUE(has_line(result.output, line)) << "no line \"" << line << "\" in\n" << result.output;
  }
  if (!c.absent.empty()) {
    // The newline in front ties the text to the start of a line, so the same words in the middle
    // of a line are allowed.
    EXPECT_EQ(result.output.find("\n" + c.absent), std::string::npos) << "a line starting \"" << c.absent << "\"";
  }
  EXPECT_EQ(result.exit_status, c.status) << result.output;
  // Findings belong on standard output. Anything on standard error fails the case, even when the
  // report itself is as expected.
  EXPECT_EQ(result.errors, "");
  // 0x1B is the byte that starts a terminal escape sequence. The report has to be plain text that
  // can be saved or searched.
  EXPECT_EQ(result.output.find('\x1b'), std::string::npos) << "escape sequences in the report";
  EXPECT_EQ(folder_snapshot(dir.path()), before) << "--check touched a file";
}

const std::string good_folder_list = crlf_lines({utilities_line, games_line});
const std::string good_catalogue = utilities_group + games_group;

// The collection with one description in place of "Sorts lines".
Files described_as(const std::string& description) {
  return {{"IONFILES.TXT", group("Utilities", "SORT.EXE", description)}, {"FILEDIR.1ST", good_folder_list}};
}

// The folder list with the Utilities line as given.
Files utilities_listed_as(const std::string& line) {
  return {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", crlf_lines({line, games_line})}};
}

// A folder line with the drive letter in column 17 and column 18 blank.
std::string drive_one_column_early() {
  // The drive is passed as a blank so that column 18, where the letter belongs, stays empty.
  // Setting the letter in column 17 as well then gives a line whose only error is the place of the
  // letter.
  std::string line = folder_line(" ", "\\UTILS", "Utilities");
  // Columns count from 1 and string positions from 0, so position 16 is column 17.
  line[16] = 'C';
  return line;
}

// A folder line with the folder name from column 49, no mark before it.
const std::string games_from_column_49 = "disk 1 folder    C\\GAMES" + std::string(24, ' ') + "Games";

const std::string byte_order_mark = "\xEF\xBB\xBF";

// A folder on drive D:, for the drive settings.
const Files cd_collection = {{"IONFILES.TXT", group("Cd", "A.TXT", "on a CD")},
                             {"FILEDIR.1ST", crlf_lines({folder_line("D", "\\CD1", "Cd")})}};

// Some literals are cut in two, as in "\x9C" "5", because a hex escape takes every hex digit that
// follows it: "\x9C5" would be one value too large for a char instead of a byte and the digit 5.
// Keep such cuts when editing a text. The expected lines are compared letter by letter, so a
// changed wording in a report has to be changed here as well.
INSTANTIATE_TEST_SUITE_P(
    Collections, CheckReport,
    ::testing::Values(
        // What --charset keeps is no loss; what it still drops is.
        CheckCase{"CharsetKeepsCodePageLetters", true, described_as("R\x82sum\x82 \x9c" "5"), {},
                  "Characters beyond ASCII a run keeps in descriptions, with --charset=cp437 as code page 437 bytes: 3",
                  0, "  line 3: \"R\xC3\xA9sum\xC3\xA9 \xC2\xA3" "5\"", nullptr, "Characters beyond ASCII a run drops",
                  {"--charset=cp437"}},
        CheckCase{"CharsetReadsUtf8AsUtf8", true, described_as("f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 ok"), {},
                  "Characters beyond ASCII a run keeps in descriptions, with --charset=utf-8 in UTF-8: 3", 0, "",
                  nullptr, "  lines in UTF-8", {"--charset=utf-8"}},
        CheckCase{"CharsetDropsWhatCodePageLacks", true, described_as("f\xC3\xBCr K\xC3\xA4the \xE2\x82\xAC ok"), {},
                  "Characters beyond ASCII a run drops from descriptions (code page 437 lacks them: keep them with "
                  "--charset=utf-8): 1",
                  1, "  line 3: \"f\xC3\xBCr K\xC3\xA4the \xE2\x82\xAC ok\" becomes \"f\xC3\xBCr K\xC3\xA4the ok\"", nullptr,
                  "", {"--charset=cp437"}},
        CheckCase{"CleanCollection", true, {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", good_folder_list}}, {},
                  "Result: a run would end without an error report and drop nothing (exit status 0).", 0},
        CheckCase{"CatalogueWithLinuxLineEnds", true,
                  {{"IONFILES.TXT", lf_lines({"1 Utilities", "2 SORT.EXE", "3 Sorts", ""})},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "IONFILES.TXT: found, 1 line, line ends LF alone from line 1", 1},
        CheckCase{"FolderListWithLinuxLineEnds", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", lf_lines({utilities_line, games_line})}}, {},
                  "FILEDIR.1ST: found, 1 line, line ends LF alone from line 1", 1,
                  "  an LF alone is no line end for a run: the file reads as 1 line; end its lines with CR LF: "
                  "sed -i 's/$/\\r/' FILEDIR.1ST (or unix2dos FILEDIR.1ST)"},
        CheckCase{"MixedLineEnds", true,
                  {{"IONFILES.TXT", utilities_group + "1 Games\n2 CHESS.EXE\r\n\r\n"}, {"FILEDIR.1ST", good_folder_list}},
                  // The LF joins the folder and the file record: the line after
                  // it is then no file record.
                  {}, "IONFILES.TXT: found, 6 lines, line ends mixed (CR LF, LF alone), the first not CR LF in line 5", 2,
                  // Lines that end in CR LF already keep one CR.
                  "  an LF alone is no line end for a run: the file reads as 6 lines; end its lines with CR LF: "
                  "sed -i 's/\\r*$/\\r/' IONFILES.TXT (or unix2dos IONFILES.TXT)"},
        CheckCase{"CrAloneReadsAsLineEnds", true,
                  {{"IONFILES.TXT", "1 Utilities\r2 SORT.EXE\r\r"}, {"FILEDIR.1ST", good_folder_list}}, {},
                  "IONFILES.TXT: found, 3 lines, line ends CR alone from line 1", 0},
        CheckCase{"BytesZeroDropped", true,
                  {{"IONFILES.TXT", std::string("1 Utilities\r\n2 SORT\0.EXE\r\n\r\n", 27)},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "  1 byte 0 dropped, the first in line 2", 1},
        CheckCase{"DataAfterAnEndOfFileMark", true,
                  {{"IONFILES.TXT", utilities_group + "\x1a" + games_group}, {"FILEDIR.1ST", good_folder_list}}, {},
                  "  byte 26 (end of file mark) in line 5 ends the data: 33 bytes after it are never read", 1},
        CheckCase{"FolderListNameInOtherCase", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\GAMES", "games")})}},
                  {},
                  "  \"Games\": 1 group, the first at catalogue line 6; FILEDIR.1ST line 2 has \"games\", which differs "
                  "in case or blanks",
                  1},
        CheckCase{"FolderListNameWithATrailingBlank", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\GAMES", "Games ")})}},
                  {},
                  "  \"Games\": 1 group, the first at catalogue line 6; FILEDIR.1ST line 2 has \"Games \", which "
                  "differs in case or blanks",
                  1},
        CheckCase{"FolderNotListed", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", crlf_lines({utilities_line})}}, {},
                  "  \"Games\": 1 group, the first at catalogue line 6", 1},
        CheckCase{"FileRecordAfterAFileRecord", true,
                  {{"IONFILES.TXT", crlf_lines({"1 Utilities", "2 SORT.EXE", "2 GREP.EXE", "3 Finds lines", ""})},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "  line 3: GREP.EXE", 1},
        CheckCase{"SequenceError", true,
                  {{"IONFILES.TXT", crlf_lines({"1 Utilities", "3 no file record", ""}) + games_group},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "A run stops at catalogue line 2: sequence error, the line after a folder record is no file record",
                  2, "  line 5: chess.exe in \"Games\""},
        CheckCase{"ListedDirectoryMissing", true,
                  {{"IONFILES.TXT", group("Gone", "A.TXT", "gone") + games_group},
                   {"FILEDIR.1ST", crlf_lines({folder_line("C", "\\GONE", "Gone"), games_line})}},
                  {},
                  "A run stops at the group of catalogue line 2: error 76, Path not found, C:\\GONE\\descript.ion",
                  2},
        CheckCase{"FifoInTheOutputsPlace", true,
                  {{"IONFILES.TXT", utilities_group}, {"FILEDIR.1ST", good_folder_list}},
                  {},
                  "A run stops at the group of catalogue line 2: error 75, Path/File access error, "
                  "C:\\UTILS\\descript.ion",
                  2,
                  {},
                  [](const ScratchDir& dir) { ASSERT_EQ(mkfifo((dir / "utils/descript.ion").c_str(), 0644), 0); }},
        CheckCase{"DriveNotSet", true,
                  cd_collection,
                  {}, "  D:\\CD1\\descript.ion for \"Cd\" (catalogue line 2): DOS_DRIVE_D is not set", 2},
        CheckCase{"DriveFolderMissing", true,
                  cd_collection,
                  {{"DOS_DRIVE_D", "/nonexistent/cdrom"}},
                  "  D:\\CD1\\descript.ion for \"Cd\" (catalogue line 2): DOS_DRIVE_D names a missing or unreadable "
                  "folder",
                  2},
        CheckCase{"NameLeavesItsDrive", true,
                  {{"IONFILES.TXT", group("Up", "A.TXT", "above")},
                   {"FILEDIR.1ST", crlf_lines({folder_line("C", "\\..\\..\\ETC", "Up")})}},
                  {}, "  C:\\..\\..\\ETC\\descript.ion for \"Up\" (catalogue line 2)", 2},
        CheckCase{"FileNotInItsFolder", true,
                  {{"IONFILES.TXT", group("Utilities", "GREP.EXE", "Finds lines")}, {"FILEDIR.1ST", good_folder_list}},
                  {}, "  C:\\UTILS\\grep.exe (catalogue line 2)", 0},
        CheckCase{"FolderListLineTooShort", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", crlf_lines({"Folder list", utilities_line, games_line})}},
                  {}, "  line 1: 11 characters", 0},
        CheckCase{"FolderListedTwice", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", crlf_lines({utilities_line, games_line, folder_line("C", "\\OLD", "Games")})}},
                  {}, "  line 3: \"Games\", first in line 2", 0},
        // The walk goes on past the group whose description fails: the
        // counts tell every group, and those the stop leaves unwritten.
        CheckCase{"DescriptionReachesTheLimit", true,
                  {{"IONFILES.TXT", utilities_group + "1 Utilities\r\n2 GREP.EXE\r\n" + [] {
                      std::string records;
                      for (int i = 0; i < 400; ++i) records += "3 " + std::string(99, 'w') + "\r\n";
                      return records;
                    }() + "\r\n" + games_group},
                   {"FILEDIR.1ST", good_folder_list}},
                  {},
                  "A run stops at catalogue line 334, in the description of the group of line 6: error 5, Illegal "
                  "function call, the description grows past 32 767 characters",
                  2, "Groups in all: 3"},
        CheckCase{"GroupsAfterTheLimitNotWritten", true,
                  {{"IONFILES.TXT", "1 Utilities\r\n2 GREP.EXE\r\n" + [] {
                      // The same long description, but now in the first group, so no group is
                      // complete before the stop. Both the GREP.EXE group and the Games group
                      // count as not written, hence 2.
                      std::string records;
                      for (int i = 0; i < 400; ++i) records += "3 " + std::string(99, 'w') + "\r\n";
                      return records;
                    }() + "\r\n" + games_group},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "Groups then not written: 2", 2, "  line 405: chess.exe in \"Games\""},
        CheckCase{"LineTooLongForTheWalk", true,
                  {{"IONFILES.TXT", utilities_group + "3 " + std::string(40000, 'w') + "\r\n" + games_group},
                   {"FILEDIR.1ST", good_folder_list}},
                  {},
                  "A run stops after catalogue line 4: error 5, Illegal function call (a line of 32 767 "
                  "characters or more, or a description or an entry line longer than that)",
                  2},
        CheckCase{"AccentsAndSignsDropped", true, described_as("R\x82sum\x82 \x84 \x94 \x81 \xE1 \x9C" "5 \xAB"), {},
                  "  line 3: \"R\xC3\xA9sum\xC3\xA9 \xC3\xA4 \xC3\xB6 \xC3\xBC \xC3\x9F \xC2\xA3" "5 \xC2\xBD\" becomes "
                  "\"Rsum 5 \"",
                  1, "  line 3: \"R\xC3\xA9sum\xC3\xA9\" becomes \"Rsum\""},
        // Code page 437 bytes that happen to follow a UTF-8 lead byte (line
        // drawing, then an accented letter) are no UTF-8 text.
        CheckCase{"CodePage437TextIsNoUtf8", true, described_as("\xC4\xC4 caf\x82 \xC9\xCD\xBB na\x8Bve"), {},
                  "  line 3: \"\xE2\x94\x80\xE2\x94\x80 caf\xC3\xA9 \xE2\x95\x94\xE2\x95\x90\xE2\x95\x97 "
                  "na\xC3\xAFve\" becomes \"caf nave\"",
                  1, {}, nullptr, "  lines in UTF-8"},
        // A heading line long enough to name a folder that no group looks up
        // is no near miss.
        CheckCase{"LongHeadingLineIsNoNearMiss", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", crlf_lines({"Folder list, 1994: every disk of the collection, 1 to 4",
                                               utilities_line, games_line})}},
                  {}, "Groups a run would write: 2", 0, {}, nullptr, "FILEDIR.1ST lines off their columns"},
        // A group a run does not write loses no characters of its own.
        CheckCase{"DroppedGroupLosesNoCharacters", true,
                  {{"IONFILES.TXT", utilities_group + group("Games", "CHESS.EXE", "caf\x82")},
                   {"FILEDIR.1ST", crlf_lines({utilities_line})}},
                  {}, "  \"Games\": 1 group, the first at catalogue line 6", 1, {}, nullptr, "Characters 128-255"},
        CheckCase{"BoxDrawingGluesWords", true, described_as("Keen\xC4\xC4" "episode"), {},
                  "  line 3: \"Keen\xE2\x94\x80\xE2\x94\x80" "episode\" becomes \"Keenepisode\"", 1,
                  "Words a run glues together, the characters between them dropped (put a blank there): 1"},
        CheckCase{"TabInADescription", true, described_as("sorts\tlines"), {},
                  "TABs a run drops from descriptions (write a blank instead): 1", 1,
                  "  line 3: \"sorts\xE2\x97\x8Blines\" becomes \"sortslines\""},
        CheckCase{"ControlCharactersAtTheEnd", true, described_as("sorts \x01\x02"), {},
                  "  line 3: \"sorts \xE2\x98\xBA\xE2\x98\xBB\" becomes \"sorts \"", 1,
                  "Control characters a run drops from descriptions (codes 0-31 and 127: remove them): 2"},
        CheckCase{"DescriptionInUtf8", true,
                  described_as("f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D"), {},
                  "    line 3: \"3 f\xC3\xBCr K\xC3\xA4the \xE2\x80\x93 \xE2\x80\x9CGr\xC3\xBC\xC3\x9F" "e\xE2\x80\x9D\"", 1,
                  "  lines in UTF-8, each of whose characters a run reads as two to four code page 437 characters "
                  "(convert the file: iconv -f UTF-8 -t CP437//TRANSLIT IONFILES.TXT >IONFILES.TXT.437 && mv "
                  "IONFILES.TXT.437 IONFILES.TXT): 1"},
        CheckCase{"CatalogueWithAByteOrderMark", true,
                  {{"IONFILES.TXT", byte_order_mark + good_catalogue}, {"FILEDIR.1ST", good_folder_list}}, {},
                  "  it starts with a UTF-8 byte order mark, which a run reads as the characters "
                  "\"\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\" in front of line 1; remove it: sed -i "
                  "'1s/^\\xEF\\xBB\\xBF//' IONFILES.TXT",
                  1, "  line 2: SORT.EXE"},
        CheckCase{"FolderListWithAByteOrderMark", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", byte_order_mark + good_folder_list}}, {},
                  "  it starts with a UTF-8 byte order mark, which a run reads as the characters "
                  "\"\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\" in front of line 1; remove it: sed -i "
                  "'1s/^\\xEF\\xBB\\xBF//' FILEDIR.1ST",
                  1},
        CheckCase{"HandWrittenEntriesReplaced", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", good_folder_list},
                   {"utils/descript.ion", crlf_lines({"sort.exe  old text", "readme.1st hand written", "", "\"read me.txt\" x"})}},
                  {},
                  "  C:\\UTILS\\descript.ion: 3 entries; a run removes the 2 entries for files the catalogue does not "
                  "describe: readme.1st, read me.txt",
                  1},
        // With --keep those entries stay: nothing lost.
        CheckCase{"HandWrittenEntriesKept", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", good_folder_list},
                   {"utils/descript.ion", crlf_lines({"sort.exe  old text", "readme.1st hand written", "", "\"read me.txt\" x"})}},
                  {},
                  "  C:\\UTILS\\descript.ion: 3 entries; a run keeps, after the catalogue's entries, the 2 entries for "
                  "files the catalogue does not describe: readme.1st, read me.txt",
                  0, "", nullptr, "", {"--keep"}},
        // --keep reads the old file first: one another program holds locked
        // (until this test ends) stops a run there.
        CheckCase{"KeepStopsAtAFileItCannotRead", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", good_folder_list},
                   {"utils/descript.ion", crlf_lines({"readme.1st  hand written"})}},
                  {},
                  "  C:\\UTILS\\descript.ion for \"Utilities\" (catalogue line 2): error 70, Permission denied",
                  2, "A run stops at the group of catalogue line 2: error 70, Permission denied, C:\\UTILS\\descript.ion",
                  [](const ScratchDir& dir) {
                    // The lock belongs to this open file and lasts only while the descriptor is
                    // open. Closing it here, at the end of the lambda, would free the file before
                    // the check starts. O_CLOEXEC keeps the started program from inheriting the
                    // descriptor.
                    const int fd = open((dir / "utils/descript.ion").c_str(), O_RDWR | O_CLOEXEC);
                    // An exclusive lock, which the program's own attempt to lock the file then
                    // runs into. A failed open shows here as well, because flock on -1 returns -1.
                    ASSERT_EQ(flock(fd, LOCK_EX), 0);
                  },
                  "", {"--keep"}},
        // A descript.ion from Linux, LF alone ending its lines, read line by line.
        CheckCase{"HandWrittenEntriesWithLfLineEnds", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", good_folder_list},
                   {"utils/descript.ion", lf_lines({"sort.exe  old text", "readme.1st  hand written"})}},
                  {},
                  "  C:\\UTILS\\descript.ion: 2 entries; a run removes the 1 entry for files the catalogue does not "
                  "describe: readme.1st",
                  1},
        CheckCase{"CdsOwnDescriptIonInCapitals", true,
                  {{"IONFILES.TXT", good_catalogue},
                   {"FILEDIR.1ST", good_folder_list},
                   {"games/DESCRIPT.ION", crlf_lines({"CHESS.EXE Chess from the CD"})}},
                  {}, "  C:\\GAMES\\descript.ion: 1 entry, every one for a file the catalogue describes", 0},
        CheckCase{"FolderListWithTabs", true, utilities_listed_as("disk 1\tC\\UTILS\t\tUtilities"), {},
                  "  line 1: a TAB in column 7, where every character is one column: write blanks instead", 1,
                  "  \"Utilities\": 1 group, the first at catalogue line 2"},
        CheckCase{"FolderNameOneColumnEarly", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", crlf_lines({utilities_line, games_from_column_49})}},
                  {},
                  "  \"Games\": 1 group, the first at catalogue line 6; FILEDIR.1ST line 2 has it from column 49, one "
                  "column early (the name starts in column 50)",
                  1},
        CheckCase{"ColonAfterTheDriveLetter", true, utilities_listed_as(folder_line("C", ":\\UTILS", "Utilities")), {},
                  "  line 1: a colon in column 19, after the drive letter: a run puts the colon there itself, so the "
                  "directory (column 19 on) starts with it; remove it",
                  2, "  C::\\UTILS\\descript.ion for \"Utilities\" (catalogue line 2)"},
        CheckCase{"DirectoryOneColumnLate", true, utilities_listed_as(folder_line("C", " \\UTILS", "Utilities")), {},
                  "  line 1: the directory starts in column 20, one column late: a run takes the blank in column 19 "
                  "as its first character; move it to column 19",
                  2},
        CheckCase{"DriveLetterInColumn17", true, utilities_listed_as(drive_one_column_early()), {},
                  "  line 1: column 18 holds \" \", which is no drive letter; the letter in column 17 is one column "
                  "early: move it to column 18",
                  2,
                  "   :\\UTILS\\descript.ion for \"Utilities\" (catalogue line 2): column 18 of its FILEDIR.1ST line "
                  "holds \" \", which is no drive letter"},
        CheckCase{"MissingFolderWithSeveralGroups", true,
                  {{"IONFILES.TXT", utilities_group + games_group + group("Games", "GO.EXE", "Go")},
                   {"FILEDIR.1ST", crlf_lines({utilities_line})}},
                  {}, "  \"Games\": 2 groups, the first at catalogue line 6", 1},
        CheckCase{"CatalogueMissing", true, {{"FILEDIR.1ST", good_folder_list}}, {}, "IONFILES.TXT: not found (error 53)",
                  2},
        CheckCase{"FolderListMissing", true, {{"IONFILES.TXT", good_catalogue}}, {},
                  "A run stops at catalogue line 2, the first group looked up: FILEDIR.1ST, error 53, File not found", 2},
        CheckCase{"FolderListMissingButNeverNeeded", true, {{"IONFILES.TXT", "1 Utilities\r\n"}}, {},
                  "  a run never opens it: the catalogue has no complete group", 0},
        CheckCase{"LongListsShowTenNames", true,
                  {{"IONFILES.TXT",
                    [] {
                      std::string catalogue;
                      // None of the names Folder1 to Folder12 is in the folder list, so twelve
                      // names have to be reported. The list shows ten of them, and 12 - 10 gives
                      // the expected "  and 2 more".
                      for (int i = 1; i <= 12; ++i) catalogue += group("Folder" + std::to_string(i), "A.TXT", "x");
                      return catalogue;
                    }()},
                   {"FILEDIR.1ST", good_folder_list}},
                  {}, "  and 2 more", 1},
        CheckCase{"ListingClean", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")})}}, {},
                  "Result: a run would end without an error report and drop nothing (exit status 0).", 0},
        CheckCase{"ListingEntryUnderScrap", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\"),
                                                entry("42", "Old uploads", "D:\\SCRAP\\CAF\x82\\")})}},
                  {}, "  line 2: D:\\SCRAP\\CAF\xC3\xA9\\", 1},
        CheckCase{"ListingLineTooShort", false, {{"MAKEDATA.001", crlf_lines({" 7  Games"})}}, {},
                  "  line 1: 9 characters, so no path (it starts in column 46)", 0},
        CheckCase{"ListingPathCut", false,
                  {{"MAKEDATA.001", crlf_lines({entry("123", "Deep", "C:\\A\\VERY\\DEEP\\FOLDER\\OF\\THE\\ARCHIVE\\")})}},
                  {},
                  "  line 1: C:\\A\\VERY\\DEEP\\FOLDER\\OF\\THE\\ARCHIVE\\ becomes /mnt/DOS_C/a/very/deep/folder/of/the/arch "
                  "(44 characters cut to 41)",
                  1},
        CheckCase{"ListingWithLinuxLineEnds", false,
                  {{"MAKEDATA.001", lf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\"), entry("2", "Games", "C:\\G\\")})}},
                  {}, "MAKEDATA.001: found, 1 line, line ends LF alone from line 1", 1,
                  "  an LF alone is no line end for a run: the file reads as 1 line; end its lines with CR LF: "
                  "sed -i 's/$/\\r/' MAKEDATA.001 (or unix2dos MAKEDATA.001)"},
        CheckCase{"ListingMissing", false, {}, {}, "MAKEDATA.001: not found (error 53)", 2},
        // 9 characters of /mnt/DOS_C and 31 of the path: the field's 41 exactly.
        CheckCase{"ListingPathFillsItsFieldExactly", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Deep", "C:\\" + std::string(30, 'A') + "\\")})}}, {},
                  "Paths cut to the 41 characters of their field: 0", 0},
        CheckCase{"ListingPathOneOverItsField", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Deep", "C:\\" + std::string(31, 'A') + "\\")})}}, {},
                  "  line 1: C:\\" + std::string(31, 'A') + "\\ becomes /mnt/DOS_C/" + std::string(30, 'a') +
                      " (42 characters cut to 41)",
                  1},
        CheckCase{"ListingPathWithoutItsClosingBackslash", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Packer", "C:\\TOOLS\\PKZIP")})}}, {},
                  "  line 1: C:\\TOOLS\\PKZIP becomes /mnt/DOS_C/tools/pkzi: a run leaves out the last character of a "
                  "path, meant for its closing \"\\\"",
                  1},
        // The shortest path that loses a character: drive, ":" and one more.
        CheckCase{"ListingShortestPathWithoutItsClosingBackslash", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Root", "C:X")})}}, {},
                  "  line 1: C:X becomes /mnt/DOS_C: a run leaves out the last character of a path, meant for its "
                  "closing \"\\\"",
                  1},
        CheckCase{"ListingDriveAloneLosesNothing", false, {{"MAKEDATA.001", crlf_lines({entry("1", "Root", "C:")})}},
                  {}, "Result: a run would end without an error report and drop nothing (exit status 0).", 0},
        CheckCase{"ListingEntryNumberTooWide", false,
                  {{"MAKEDATA.001", crlf_lines({"1000" + described("Big") + "C:\\BIG\\"})}}, {},
                  "  line 1: \"1000\" is read as entry number 100: a run reads columns 1-3 only, the rest becomes "
                  "part of the description",
                  1},
        CheckCase{"ListingWithAByteOrderMark", false,
                  {{"MAKEDATA.001", byte_order_mark + crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")})}}, {},
                  "  it starts with a UTF-8 byte order mark, which a run reads as the characters "
                  "\"\xE2\x88\xA9\xE2\x95\x97\xE2\x94\x90\" in front of line 1; remove it: sed -i "
                  "'1s/^\\xEF\\xBB\\xBF//' MAKEDATA.001",
                  1},
        // Saved as Windows editors save "Unicode": read as its text.
        CheckCase{"CatalogueInUtf16", true, {{"IONFILES.TXT", utf16_file(good_catalogue)}, {"FILEDIR.1ST", good_folder_list}},
                  {}, "  UTF-16 (little-endian, byte order mark FF FE): a run reads it as its text, characters beyond "
                  "ASCII as for any input", 0, "Groups a run would write: 2"},
        CheckCase{"FolderListInUtf16BigEndian", true,
                  {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", utf16_file(good_folder_list, true)}}, {},
                  "  UTF-16 (big-endian, byte order mark FE FF): a run reads it as its text, characters beyond ASCII "
                  "as for any input", 0, "Groups a run would write: 2"},
        CheckCase{"ListingInUtf16", false,
                  {{"MAKEDATA.001", utf16_file(crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")}))}}, {},
                  "MAKEDATA.001: found, 1 line, line ends CR LF", 0,
                  "  UTF-16 (little-endian, byte order mark FF FE): a run reads it as its text, characters beyond "
                  "ASCII as for any input"},
        // Bytes 0x80-0x9F where a Windows editor puts its punctuation.
        CheckCase{"CatalogueWithWindowsPunctuation", true, described_as("\x93" "Fast\x94 sort \x96 it\x92s quick"), {},
                  "  lines whose bytes 0x80-0x9F look like the punctuation of a Windows editor (\xE2\x80\x9C "
                  "\xE2\x80\x9D \xE2\x80\x99 \xE2\x80\x93 \xE2\x82\xAC), which a run reads as the code page 437 "
                  "letters \xC3\xB4 \xC3\xB6 \xC3\x86 \xC3\xBB \xC3\x87; if the file was saved on Windows, run with "
                  "--input-charset=cp1252 (shown here as code page 1252): 1",
                  1, "    line 3: \"3 \xE2\x80\x9C" "Fast\xE2\x80\x9D sort \xE2\x80\x93 it\xE2\x80\x99s quick\""},
        // Also where --charset reads valid UTF-8 records as UTF-8.
        CheckCase{"CatalogueWithWindowsPunctuationForUtf8", true, described_as("\x93" "Fast\x94 sort"), {},
                  "    line 3: \"3 \xE2\x80\x9C" "Fast\xE2\x80\x9D sort\"", 1, "", nullptr, "", {"--charset=utf-8"}},
        CheckCase{"CatalogueReadAsWindowsText", true, described_as("\x93" "Fast\x94 sort \x96 it\x92s quick"), {},
                  "  read as --input-charset=cp1252 says", 0, "", nullptr, "  lines whose bytes 0x80-0x9F",
                  {"--input-charset=cp1252"}},
        // Code page 437 letters where they stand in words are no punctuation.
        CheckCase{"CatalogueWithCodePageLetters", true, described_as("K\x94ln, \x93l \x96" "ber \x80" "a"), {},
                  "Characters 128-255 a run drops from descriptions (accented letters, line drawing, signs such as "
                  "\xC2\xA3 or \xC2\xBD: write them in plain ASCII, or keep them with --charset=cp437 or "
                  "--charset=utf-8): 4",
                  1, "", nullptr, "  lines whose bytes 0x80-0x9F"},
        CheckCase{"ListingWithWindowsPunctuation", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "\x80" "5 editor", "C:\\TOOLS\\EDIT\\")})}}, {},
                  "    line 1: \"  1  \xE2\x82\xAC" "5 editor" + blanks(31) + "C:\\TOOLS\\EDIT\\\"", 1},
        CheckCase{"ListingScrapInSmallLetters", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Old", "d:\\scrap\\old\\")})}}, {},
                  "  line 1: d:\\scrap\\old\\ is kept: a run leaves out only paths that start with D:\\SCRAP\\, in "
                  "capitals and with the closing \"\\\"",
                  0},
        CheckCase{"ListingDriveLetterInSmallLetters", false,
                  {{"MAKEDATA.001", crlf_lines({entry("1", "Root", "c:\\")})}}, {},
                  "  line 1: c:\\ becomes /mnt/DOS_c: the drive letter keeps its case (write C)", 0}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The check's counts are what a run then does.
TEST(CheckAgainstARun, ExampleCollectionWritesWhatTheCheckSaid) {
  // Ties the two modes together on the example files: first the check's numbers are read from its
  // report, then the same program runs for real in the same folder and its files are counted. The
  // check has to come first, as it is to judge the folder without any output in it.
  ScratchDir dir;
  copy_examples_into(dir);
  const auto before = folder_snapshot(dir.path());
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
  // Status 1 and not 0 because of the group "Drivers", which the report names below; the other
  // groups can be written.
  EXPECT_EQ(check.exit_status, 1);
  EXPECT_TRUE(has_line(check.output, "Groups a run would write: 6")) << check.output;
  EXPECT_TRUE(has_line(check.output, "  C:\\COLLECT\\UTILS\\descript.ion: 3 entries")) << check.output;
  EXPECT_TRUE(has_line(check.output, "  \"Drivers\": 1 group, the first at catalogue line 28")) << check.output;
  // Compared before the real run, which is meant to change the folder.
  EXPECT_EQ(folder_snapshot(dir.path()), before);

  const ProcessResult run = run_in(dir.path(), descbuild_binary());
  // The 6 is the number of groups the check announced above, now expected in the summary the run
  // prints.
  EXPECT_NE(run.output.find(summary(37, 6)), std::string::npos) << run.output;
  // One line for each of the 3 entries the check announced for this folder.
  EXPECT_EQ(lines_in(dir / "collect/utils/descript.ion"), 3);

  const ProcessResult listing_check = run_in(dir.path(), listconv_binary(), {}, {"--check"});
  EXPECT_EQ(listing_check.exit_status, 1);
  EXPECT_TRUE(has_line(listing_check.output, "Entries a run would write: 6")) << listing_check.output;
  // Between check and run on purpose: the output may not exist yet, and only the run in the next
  // step may create it.
  EXPECT_FALSE(dir.exists("filedirg.001"));
  // The check ended with 1 and the run ends with 0. A loss that the check warns about is no error
  // for a run.
  EXPECT_EQ(run_in(dir.path(), listconv_binary()).exit_status, 0);
  // Again the check's number, the 6 entries, found as lines in the finished file.
  EXPECT_EQ(lines_in(dir / "filedirg.001"), 6);
}

// What a check predicts and a run then does, in the same terms: entry lines
// per descript.ion (by their path below the folder, in small letters), all
// entry lines, and the error that stops it (0 for none, -1 for the
// catalogue's sequence error).
struct Outcome {
  // The keys have to be formed alike on both sides, as in "utils/descript.ion": predicted() makes
  // them from DOS paths, done() from the paths on the disk.
  std::map<std::string, long> entries_per_file;
  // -1 says that no count was found in the text. A report without a count line therefore matches
  // only a run that printed no count either, and can't be mistaken for a count of 0.
  long entries = -1;
  int stop = 0;
  // Compares all the members, so a field added to Outcome takes part at once and has to be filled
  // by both predicted() and done().
  bool operator==(const Outcome&) const = default;
};

// Used in the failure message, so that the expected and the real outcome can be read side by side,
// as in "2 entries, stop 0: games/descript.ion=1 utils/descript.ion=1".
std::ostream& operator<<(std::ostream& out, const Outcome& outcome) {
  out << outcome.entries << " entries, stop " << outcome.stop << ":";
  for (const auto& [file, entries] : outcome.entries_per_file) out << " " << file << "=" << entries;
  return out;
}

std::string small_letters(std::string text) {
  // tolower takes only values of unsigned char or EOF. Without the inner cast a byte from 0x80 up
  // could be passed as a negative number, which is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads the prediction back out of the text of a --check report. It depends on the wording of
// three kinds of line: the count, the entries of a descript.ion and the line that says where a run
// stops. Lines of other kinds are passed over.
Outcome predicted(const std::string& report) {
  Outcome outcome;
  std::smatch match;
  for (const std::string& line : report_lines(report)) {
    // regex_match takes the whole line, so remarks that continue after a count are not taken for
    // one. The first wording comes from descbuild and the second from listconv; a single function
    // can thus serve both.
    if (std::regex_match(line, match, std::regex(R"(Groups a run would write: (\d+))")) ||
        std::regex_match(line, match, std::regex(R"(Entries a run would write: (\d+))"))) {
      outcome.entries = std::stol(match[1]);
    } else if (std::regex_match(line, match, std::regex(R"(  C:\\(.*descript\.ion): (\d+) entr(y|ies))"))) {
      // Only lines that end right after "entry" or "entries" get here. Those that go on about
      // entries kept or removed from an old file tell of the state before the run and don't match.
      std::string file = small_letters(match[1]);
      // With the small letters of the step before, "UTILS\descript.ion" becomes
      // "utils/descript.ion", the key done() makes for the same file.
      for (char& c : file) c = c == '\\' ? '/' : c;
      outcome.entries_per_file[file] = std::stol(match[2]);
    } else if (line.rfind("A run stops", 0) == 0) {
      // The number has to stand right after "error " and be followed by a comma. "error 76, Path
      // not found" gives 76; "sequence error, the line after" has no number there and gives -1.
      outcome.stop = std::regex_search(line, match, std::regex(R"(\berror (\d+), )")) ? std::stoi(match[1]) : -1;
    }
  }
  // A run stopped by an error report puts back every file it began; the
  // screen still counts what it wrote.
  if (outcome.stop > 0) outcome.entries_per_file.clear();
  return outcome;
}

// Gathers what a run really did, partly from its screen and partly from the folder, in the same
// form as predicted(). It has to be called before anything else changes the folder.
Outcome done(const std::string& folder, const ProcessResult& run, bool descbuild) {
  Outcome outcome;
  std::smatch match;
  // The number of an error report wins. Only without one is the text searched for a sequence
  // error, and with neither of them stop stays 0.
  if (std::regex_search(run.output, match, std::regex(R"(Internal Error (\d+) )"))) outcome.stop = std::stoi(match[1]);
  else if (run.output.find("sequence error") != std::string::npos) outcome.stop = -1;
  if (!descbuild) {
    // listconv has a single output, so its lines are the entries. A missing file counts as 0
    // rather than -1, because the check does announce a number in that case.
    outcome.entries = fs::exists(folder + "/filedirg.001") ? lines_in(folder + "/filedirg.001") : 0;
    return outcome;
  }
  // The number from the screen, not a sum over the files: after an error the files are put back
  // while the screen keeps its count, and predicted() expects just that.
  if (std::regex_search(run.output, match, std::regex(R"(Records WRITTEN: *(\d+))"))) outcome.entries = std::stol(match[1]);
  // The iterator does not follow links to folders. In the cases with a link "latest" to "utils",
  // the one file is therefore counted once, under "utils".
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    // The name is compared in small letters because a collection may already hold a DESCRIPT.ION
    // in capitals, as the case HandWrittenEntries does.
    if (small_letters(entry.path().filename().string()) != "descript.ion") continue;
    const long lines = lines_in(entry.path().string());
    // A file without a single CR LF line is left out.
    if (lines > 0) outcome.entries_per_file[small_letters(fs::relative(entry.path(), folder).string())] = lines;
  }
  return outcome;
}

// Holds no expected result: the report of the check is the expectation for the run. A new case
// needs only its input, and must differ from the others in what a run does, not in what the report
// says.
struct BothWaysCase {
  const char* name;
  bool descbuild;
  Files files;
  // Uses the pair type of the files with another meaning: the first part is the link and the
  // second its target. A relative target counts from the folder the link stands in.
  Files links = {};   // link in the folder, what it names
  // Kept relative because the path of the scratch folder is known only when the test runs; the
  // test body turns each into a full path.
  Files drives = {};  // DOS_DRIVE_X and its folder below the scratch folder ("." for itself)
};

std::ostream& operator<<(std::ostream& out, const BothWaysCase& c) { return out << c.name; }

class CheckAndRun : public ::testing::TestWithParam<BothWaysCase> {};

// Runs the program twice with the same settings, first with --check and then for real, and
// compares the two outcomes. In the other order the check would see the files the run had made.
TEST_P(CheckAndRun, TheRunDoesWhatTheCheckSaid) {
  const BothWaysCase& c = GetParam();
  ScratchDir dir;
  for (const char* folder : {"utils", "games"}) dir.make_dir(folder);
  for (const auto& [name, bytes] : c.files) dir.write(name, bytes);
  // The links come after the files, and symlink fails if something of that name is already there.
  // A case must therefore not list files below a link's name.
  for (const auto& [link, target] : c.links) ASSERT_EQ(symlink(target.c_str(), (dir / link).c_str()), 0) << link;
  const std::string program = c.descbuild ? descbuild_binary() : listconv_binary();
  Environment drives;
  // A plain "." stands for the scratch folder itself. It is replaced by that path so that the
  // program gets a full path whatever folder it works in.
  for (const auto& [name, folder] : c.drives) drives.emplace_back(name, folder == "." ? dir.path() : dir / folder);
  const ProcessResult check = run_in(dir.path(), program, drives, {"--check"});
  const ProcessResult run = run_in(dir.path(), program, drives);
  const Outcome expected = predicted(check.output);
  // Both texts go into the failure message, since from the outcomes alone it can't be seen whether
  // the check or the run has changed.
  EXPECT_EQ(done(dir.path(), run, c.descbuild), expected) << check.output << "\n" << run.output;
  // Holds in both directions: status 2 without a stop fails, and so does a stop with status 0 or
  // 1. Losses alone may not give 2.
  EXPECT_EQ(check.exit_status == 2, expected.stop != 0) << check.output;
}

// A group whose description outgrows the limit, made once when the program starts. Its case sets
// it between two good groups, so that one is already written when the error comes and one is still
// to follow.
const std::string long_description = [] {
  std::string records;
  for (int i = 0; i < 400; ++i) records += "3 " + std::string(99, 'w') + "\r\n";
  return "1 Utilities\r\n2 GREP.EXE\r\n" + records + "\r\n";
}();

// The folder changes from Utilities to Latest and back. The cases that use this link "latest" to
// "utils", so the groups reach one and the same descript.ion by C:\UTILS, by C:\LATEST and by
// C:\UTILS again. Taking the two paths for two files would give wrong counts.
const Files linked_twice = {
    {"IONFILES.TXT", utilities_group + group("Latest", "A.TXT", "a") + group("Utilities", "B.TXT", "b")},
    {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\LATEST", "Latest")})}};

// Inputs a run handles in different ways: it passes over a group, stops with an error, stops at a
// wrong record, or goes back to a folder it has already written to. Several repeat inputs from the
// first table; there the wording of the report is checked, here whether it is true.
INSTANTIATE_TEST_SUITE_P(
    Collections, CheckAndRun,
    ::testing::Values(
        BothWaysCase{"Clean", true, {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"ScatteredFolders", true,
                     {{"IONFILES.TXT", utilities_group + games_group + group("Utilities", "GREP.EXE", "Finds")},
                      {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"MissingFolderBetween", true,
                     {{"IONFILES.TXT", utilities_group + group("Gone", "A.TXT", "x") + group("Utilities", "B.TXT", "y")},
                      {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"TwoFoldersOneDirectory", true,
                     {{"IONFILES.TXT", utilities_group + group("Tools", "A.TXT", "x")},
                      {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\utils", "Tools")})}}},
        BothWaysCase{"AccentsAndUtf8", true,
                     {{"IONFILES.TXT", group("Utilities", "SORT.EXE", "R\x82sum\x82 Keen\xC4\xC4" "episode") +
                                           group("Games", "CHESS.EXE", "f\xC3\xBCr K\xC3\xA4the")},
                      {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"ByteOrderMark", true,
                     {{"IONFILES.TXT", byte_order_mark + good_catalogue}, {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"HandWrittenEntries", true,
                     {{"IONFILES.TXT", good_catalogue},
                      {"FILEDIR.1ST", good_folder_list},
                      {"games/DESCRIPT.ION", crlf_lines({"CHESS.EXE Chess", "GO.EXE Go"})}}},
        BothWaysCase{"FolderListTabs", true,
                     {{"IONFILES.TXT", good_catalogue},
                      {"FILEDIR.1ST", crlf_lines({"disk 1\tC\\UTILS\t\tUtilities", games_line})}}},
        BothWaysCase{"FolderNameOneColumnEarly", true,
                     {{"IONFILES.TXT", good_catalogue}, {"FILEDIR.1ST", crlf_lines({utilities_line, games_from_column_49})}}},
        BothWaysCase{"ColonAfterTheDrive", true, utilities_listed_as(folder_line("C", ":\\UTILS", "Utilities"))},
        BothWaysCase{"DriveInColumn17", true, utilities_listed_as(drive_one_column_early())},
        BothWaysCase{"DirectoryOneColumnLate", true, utilities_listed_as(folder_line("C", " \\UTILS", "Utilities"))},
        BothWaysCase{"DirectoryMissing", true,
                     {{"IONFILES.TXT", utilities_group + group("Gone", "A.TXT", "gone") + games_group},
                      {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\GONE", "Gone"), games_line})}}},
        BothWaysCase{"SequenceError", true,
                     {{"IONFILES.TXT", utilities_group + crlf_lines({"1 Games", "3 no file record", ""}) + games_group},
                      {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"DescriptionTooLong", true,
                     {{"IONFILES.TXT", utilities_group + long_description + games_group},
                      {"FILEDIR.1ST", good_folder_list}}},
        BothWaysCase{"FolderListMissing", true, {{"IONFILES.TXT", good_catalogue}}},
        // One folder by two paths holds one file, continued under both.
        BothWaysCase{"FolderByTwoPaths", true, linked_twice, {{"latest", "utils"}}},
        BothWaysCase{"FolderByTwoPathsWithAFileThereBefore", true,
                     [] {
                       // A copy, because linked_twice is constant and the case before needs it as
                       // it is.
                       Files files = linked_twice;
                       // An old file with an entry the catalogue doesn't know. It is in place
                       // before the first group opens it, so the count also shows what becomes of
                       // it when two paths lead there.
                       files.emplace_back("utils/descript.ion", crlf_lines({"OLD.TXT Old"}));
                       return files;
                     }(),
                     {{"latest", "utils"}}},
        BothWaysCase{"DriveSetBelowAnother", true,
                     {{"IONFILES.TXT", utilities_group + group("Root of D", "A.TXT", "a")},
                      {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("D", "\\", "Root of D")})}},
                     {},
                     {{"DOS_DRIVE_C", "."}, {"DOS_DRIVE_D", "utils"}}},
        BothWaysCase{"DriveNotSet", true,
                     {{"IONFILES.TXT", utilities_group + group("Cd", "A.TXT", "on a CD") + games_group},
                      {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("D", "\\CD1", "Cd"), games_line})}}},
        BothWaysCase{"NameLeavesItsDrive", true,
                     {{"IONFILES.TXT", utilities_group + group("Up", "A.TXT", "above")},
                      {"FILEDIR.1ST", crlf_lines({utilities_line, folder_line("C", "\\..\\..\\ETC", "Up")})}}},
        BothWaysCase{"ListingOfEveryKind", false,
                     {{"MAKEDATA.001",
                       byte_order_mark + crlf_lines({entry("1", "Packer", "C:\\TOOLS\\PKZIP"),
                                                     "1000" + described("Big") + "C:\\BIG\\",
                                                     entry("2", "Old", "d:\\scrap\\old\\"),
                                                     entry("3", "Old", "D:\\SCRAP\\OLD\\"),
                                                     entry("4", "Deep", "C:\\" + std::string(40, 'A') + "\\"), ""})}}}),
    [](const ::testing::TestParamInfo<BothWaysCase>& info) { return std::string(info.param.name); });

// An input a check cannot open for the drive setting: the check names the
// host path and the setting in the words of the run's own cause line.
struct UnopenedInputCase {
  const char* name;
  bool descbuild;
  // Selects between two ways for a drive setting to fail: the drive's folder exists but doesn't
  // contain the working folder, or the drive's folder itself does not exist.
  bool outside;  // drive C: is another folder, the working folder on no drive; else DOS_DRIVE_C='~/coll'
  // The report line with the DOS error. The line with the host path is not part of the case, since
  // it holds the name of the scratch folder and can be put together only in the test.
  std::string error_line;
};

// The other way to tell GoogleTest how to print a parameter; it is found by the type's namespace,
// as operator<< would be.
void PrintTo(const UnopenedInputCase& c, std::ostream* out) { *out << c.name; }

class UnopenedInput : public ::testing::TestWithParam<UnopenedInputCase> {};

// The real run goes first here, and its message on standard error is checked against a text built
// by the test. The check's report then has to hold the same words, so the two can't drift apart.
// Both inputs are always written, and each program meets its own.
TEST_P(UnopenedInput, TheCheckGivesTheRunsCause) {
  const UnopenedInputCase& c = GetParam();
  // The second folder only lends its path to DOS_DRIVE_C. It exists, but the working folder is not
  // below it.
  ScratchDir dir, other;
  dir.make_dir("utils");
  dir.write("IONFILES.TXT", utilities_group);
  dir.write("FILEDIR.1ST", crlf_lines({utilities_line}));
  dir.write("MAKEDATA.001", crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")}));
  // No shell is involved, so the tilde reaches the program as it stands. The expected message
  // shows it taken as an ordinary name below the working folder: here + "/~/coll".
  const std::string setting = c.outside ? other.path() : "~/coll";
  const Environment drives = {{"DOS_DRIVE_C", setting}};
  const std::string program = c.descbuild ? descbuild_binary() : listconv_binary();
  const std::string name = c.descbuild ? "descbuild" : "listconv";

  const ProcessResult run = run_in(dir.path(), program, drives);
  // The message names the folder with its links resolved. If the scratch folder lies below a link,
  // its plain path would differ from the one printed.
  const std::string here = fs::canonical(dir.path()).string();
  const std::string input = c.descbuild ? "IONFILES.TXT" : "MAKEDATA.001";
  const std::string expected_cause =
      name + ": " + input + ": " +
      (c.outside ? "the working folder " + here + " is on no drive" : here + "/~/coll does not exist") +
      " (C: is DOS_DRIVE_C=" + setting + ")\n";
  // An ASSERT, because the words looked for in the check's report are cut from this same text;
  // comparing them would tell nothing if the run's message were already different.
  ASSERT_EQ(run.errors, expected_cause);

  // Taken after the run, so only changes made by the check can fail the comparison below.
  const auto before = folder_snapshot(dir.path());
  const ProcessResult check = run_in(dir.path(), program, drives, {"--check"});
  EXPECT_TRUE(has_line(check.output, c.error_line)) << check.output;
  // Takes off the program name with ": " in front and the newline at the end. For descbuild that
  // is 9 + 2 = 11 characters in front and 1 behind, so the length is the whole less 12, which is
  // name.size() + 3.
  const std::string cause_words = expected_cause.substr(name.size() + 2, expected_cause.size() - name.size() - 3);
  EXPECT_TRUE(has_line(check.output, "  " + cause_words)) << "no \"  " << cause_words << "\" in\n" << check.output;
  EXPECT_EQ(check.exit_status, 2);
  EXPECT_EQ(folder_snapshot(dir.path()), before) << "--check touched a file";
}

// Each program with each of the two failures. A drive whose folder is missing gives error 71, and
// a working folder outside the drive gives error 68.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, UnopenedInput,
    ::testing::Values(
        UnopenedInputCase{"DriveFolderMissing", true, false, "IONFILES.TXT: cannot be opened: error 71, Disk not ready"},
        UnopenedInputCase{"ListingDriveFolderMissing", false, false,
                          "MAKEDATA.001: cannot be opened: error 71, Disk not ready"},
        UnopenedInputCase{"WorkingFolderOnNoDrive", true, true,
                          "IONFILES.TXT: cannot be opened: error 68, Device unavailable"},
        UnopenedInputCase{"ListingWorkingFolderOnNoDrive", false, true,
                          "MAKEDATA.001: cannot be opened: error 68, Device unavailable"}),
    [](const ::testing::TestParamInfo<UnopenedInputCase>& info) { return std::string(info.param.name); });

// Outputs the host refuses to open for writing although their mode looks
// writable: the check's look says what the run's open then meets.
struct RefusedOutputCase {
  const char* name;
  bool descbuild;
  // Makes the case in the collection; returns the folder to run in ("" for
  // the collection itself) and sets what the run needs.
  std::string (*prepare)(const ScratchDir& dir, Environment& environment, bool& as_nobody);
  // Expected twice: as the error the check announces and as the number in the run's error report.
  int error;
};

std::ostream& operator<<(std::ostream& out, const RefusedOutputCase& c) { return out << c.name; }

// Append-only is an attribute only root may set, on file systems that
// have it; the test's clean-up takes it away again.
bool make_append_only(const std::string& path) {
  // False means that chattr could not set the attribute, and the caller turns that into a skipped
  // test and not a failure.
  return run_process("/usr/bin/chattr", ProcessOptions{}, {"+a", path}).exit_status == 0;
}
// The exit status is ignored on purpose: this is called after every case, also where the file has
// no such attribute or does not exist.
void end_append_only(const std::string& path) { run_process("/usr/bin/chattr", ProcessOptions{}, {"-a", path}); }

// 252 bytes found by the DOS name D.EEE.
const std::string long_folder = "d." + std::string(250, 'e');

class RefusedOutput : public ::testing::TestWithParam<RefusedOutputCase> {};

// Prepares the refusal, runs the check and then the real program, and wants the same error from
// both. The order inside matters: the clean-up comes straight after the two runs and before the
// expectations, so that it happens whatever they find.
TEST_P(RefusedOutput, TheCheckNamesTheErrorTheRunMeets) {
  const RefusedOutputCase& c = GetParam();
  // Checked before anything is created. Setting the attribute and starting a program as another
  // user both need root.
  if (geteuid() != 0) GTEST_SKIP() << "needs root (chattr, another user)";
  ScratchDir dir;
  dir.make_dir("utils");
  dir.write("IONFILES.TXT", utilities_group);
  dir.write("FILEDIR.1ST", crlf_lines({utilities_line}));
  dir.write("MAKEDATA.001", crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")}));
  Environment environment;
  bool as_nobody = false;
  // The answer is a folder, an empty string or the word "skip", which is looked at first so that
  // it is never taken for a folder.
  const std::string prepared = c.prepare(dir, environment, as_nobody);
  if (prepared == "skip") GTEST_SKIP() << "the file system here has no append-only files";
  const std::string folder = prepared.empty() ? dir.path() : prepared;
  std::string program = c.descbuild ? descbuild_binary() : listconv_binary();
  if (as_nobody) {
    // run_in takes a program and its arguments, so the change of user is put into a small script
    // that looks like the program. The quotes keep a path with blanks in one piece, and "$@" hands
    // on --check when it is given.
    dir.write("as-nobody", "#!/bin/sh\nexec setpriv --reuid=nobody --regid=nogroup --clear-groups '" + program +
                               "' \"$@\"\n");
    // The file is written without a promise of being executable, and the script has to be started
    // like a program.
    chmod((dir / "as-nobody").c_str(), 0755);
    program = dir / "as-nobody";
  }
  const std::string output = c.descbuild ? "utils/descript.ion" : "filedirg.001";
  const std::string before = dir.exists(output) ? dir.read(output) : "<none>";

  const ProcessResult check = run_in(folder, program, environment, {"--check"});
  const ProcessResult run = run_in(folder, program, environment);
  // While the attribute is set, even root can't delete the file, and the scratch folder could not
  // be cleared away.
  end_append_only(dir / output);
  // The tree made by OutputBeyondTheHostPathLimit has paths longer than the system takes in one
  // call; rm goes down it folder by folder. In the other cases there is nothing of that name, and
  // -f keeps rm quiet about it.
  run_process("/bin/rm", ProcessOptions{}, {"-rf", dir / long_folder});

  // The comma and the blank close the number, so that an error 7 could not pass for an error 75.
  const std::string error = "error " + std::to_string(c.error) + ", ";
  // The reports differ: descbuild says where a run stops, in the line predicted() reads, while
  // listconv names its output file and the error.
  if (c.descbuild) {
    EXPECT_EQ(predicted(check.output).stop, c.error) << check.output;
  } else {
    EXPECT_NE(check.output.find("filedirg.001: a run cannot write it: " + error), std::string::npos) << check.output;
  }
  EXPECT_EQ(check.exit_status, 2) << check.output;
  EXPECT_NE(run.output.find("Internal Error " + std::to_string(c.error) + " "), std::string::npos) << run.output;
  // With another folder to run in, the output would lie there and not at this path, so there is
  // nothing to compare.
  if (prepared.empty()) {
    EXPECT_EQ(dir.exists(output) ? dir.read(output) : "<none>", before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    HostRefusals, RefusedOutput,
    ::testing::Values(
        RefusedOutputCase{"AppendOnlyDescriptIon", true,
                          [](const ScratchDir& dir, Environment&, bool&) -> std::string {
                            // Written before the attribute is set. The test runs as root, which
                            // permission bits would not stop; append-only binds root as well.
                            dir.write("utils/descript.ion", crlf_lines({"OLD.TXT Old"}));
                            return make_append_only(dir / "utils/descript.ion") ? "" : "skip";
                          },
                          75},
        RefusedOutputCase{"AppendOnlyFiledirg", false,
                          [](const ScratchDir& dir, Environment&, bool&) -> std::string {
                            dir.write("filedirg.001", "old\r\n");
                            return make_append_only(dir / "filedirg.001") ? "" : "skip";
                          },
                          75},
        // Listed (read permission) but not searched: nothing in it opens.
        RefusedOutputCase{"FolderWithoutSearchPermission", true,
                          [](const ScratchDir& dir, Environment&, bool& as_nobody) -> std::string {
                            // The other user has to get into the scratch folder, read the inputs
                            // and be able to create files there. Then only the folder "utils" can
                            // be the cause of the error.
                            chmod(dir.path().c_str(), 0777);
                            // Read and write for everyone but no search permission: the names in
                            // the folder can be listed, but nothing in it can be opened or
                            // created. It takes effect only for a user other than root, hence
                            // as_nobody.
                            chmod((dir / "utils").c_str(), 0666);
                            as_nobody = true;
                            return "";
                          },
                          75},
        // Twelve folders of 252 bytes hold the run's folder, its catalogue
        // names five more (four of 252 bytes, one of 40): the folder's path
        // below the root is 4 088 bytes, its descript.ion's 4 101, beyond
        // what the kernel takes, though the DOS path is 117 bytes.
        RefusedOutputCase{"OutputBeyondTheHostPathLimit", true,
                          [](const ScratchDir& dir, Environment& environment, bool&) -> std::string {
                            std::string working = dir.path();
                            // Each step adds a slash and 252 bytes, so twelve steps add 3 036
                            // bytes. That still leaves room below the system's limit of 4 096 for
                            // creating the folders and writing the inputs by their full paths.
                            for (int i = 0; i < 12; ++i) working += "/" + long_folder;
                            fs::create_directories(working);
                            // Beyond the host's limit as one path: made from the working folder.
                            std::string output;
                            // Four folders with their slashes are 4 x 253 = 1 012 bytes, and the
                            // last folder of 2 + 38 = 40 bytes makes 1 052. Relative to the
                            // working folder this is a short path.
                            for (int i = 0; i < 4; ++i) output += long_folder + "/";
                            ProcessOptions from_there;
                            from_there.working_directory = working;
                            // mkdir starts in the working folder and is given only the relative
                            // part, which keeps the path it passes to the system within the limit.
                            run_process("/bin/mkdir", from_there, {"-p", output + "d." + std::string(38, 'e')});
                            write_file(working + "/IONFILES.TXT", utilities_group);
                            write_file(working + "/FILEDIR.1ST",
                                       crlf_lines({folder_line("C", "D.EEE\\D.EEE\\D.EEE\\D.EEE\\D.EEE", "Utilities")}));
                            // Makes the scratch folder the root of C:, so that the working folder
                            // lies on that drive, twelve folders down. The folder line has no
                            // backslash in front of its first name and so counts from there.
                            environment.emplace_back("DOS_DRIVE_C", dir.path());
                            return working;
                          },
                          64}),
    [](const ::testing::TestParamInfo<RefusedOutputCase>& info) { return std::string(info.param.name); });

// A read-only disk: the check opens nothing for writing, works there, and
// names the failure a run then reports.
TEST(CheckAgainstARun, ReadOnlyDiskIsFoundWithoutWriting) {
  ScratchDir dir;
  // Declared after dir, so it is destroyed before it: the disk has to be gone from the folder "c"
  // before the scratch folder is cleared.
  SmallDisk disk(dir / "c", "1m");
  // Where such a disk can't be set up, the reason is printed and the test skipped, as this says
  // nothing about the program.
  if (!disk.problem().empty()) GTEST_SKIP() << disk.problem();
  const std::string drive = dir / "c";
  fs::create_directories(drive + "/utils");
  // The inputs and the folder "utils" have to be there before the disk becomes read-only. Then the
  // output is the only thing left that can fail.
  write_file(drive + "/IONFILES.TXT", utilities_group);
  write_file(drive + "/FILEDIR.1ST", crlf_lines({utilities_line}));
  ASSERT_TRUE(disk.make_read_only());

  const ProcessResult check = run_in(drive, descbuild_binary(), {}, {"--check"});
  EXPECT_EQ(check.exit_status, 2);
  EXPECT_TRUE(
      has_line(check.output,
               "A run stops at the group of catalogue line 2: error 70, Permission denied, C:\\UTILS\\descript.ion"))
      << check.output;
  // The real run has to report the same error number, 70, that the check named without trying to
  // write.
  const ProcessResult run = run_in(drive, descbuild_binary());
  EXPECT_NE(run.output.find(report(70, 1000, 0, "C:")), std::string::npos) << run.output;
}

// A FIFO has no size that could tell whether data follows an end of file
// mark: the report must not call the mark the end of the data.
TEST(CheckOnAFifo, EndOfFileMarkLeavesWhatFollowsItUntold) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "MAKEDATA.001").c_str(), 0644), 0);
  // The check has to run in a thread of its own: opening a FIFO waits for the other end, so check
  // and writer need each other. launch::async rules out a start delayed until get(). The future is
  // declared after dir and waits for its thread when destroyed, so the folder outlives the program
  // running in it.
  auto check =
      std::async(std::launch::async, [&dir] { return run_in(dir.path(), listconv_binary(), {}, {"--check"}); });
  FifoWriter listing(dir / "MAKEDATA.001");
  listing.send(crlf_lines({entry("1", "Editors", "C:\\TOOLS\\EDIT\\")}) + "\x1a" +
               crlf_lines({entry("2", "Never read", "C:\\GAMES\\")}));
  // Closed before the result is fetched, since a reader that waits for more data sees the end only
  // when the writer has gone.
  listing.close_fifo();
  const ProcessResult result = check.get();
  EXPECT_TRUE(has_line(result.output,
                       "  byte 26 (end of file mark) in line 2 ends the data: whatever follows it is never read"))
      << result.output;
  EXPECT_TRUE(has_line(result.output, "Entries in all: 1")) << result.output;
}

// A UTF-16 listing through a FIFO, given in pieces: the mark's first byte
// alone, a pair and a CR LF split between writes. It is read as its text.
TEST(CheckOnAFifo, Utf16ListingInPiecesIsReadAsItsText) {
  ScratchDir dir;
  ASSERT_EQ(mkfifo((dir / "MAKEDATA.001").c_str(), 0644), 0);
  auto check =
      std::async(std::launch::async, [&dir] { return run_in(dir.path(), listconv_binary(), {}, {"--check"}); });
  // The sign behind "Editors" is U+1F600, which UTF-16 can store only as a pair of two units; one
  // of the cuts below goes through it.
  const std::string bytes = utf16_file(crlf_lines({entry("1", "Editors \xF0\x9F\x98\x80", "C:\\TOOLS\\EDIT\\"),
                                                   entry("2", "Games", "C:\\GAMES\\")}));
  // In little-endian order the first unit of the pair, D83D, is the bytes 3D D8. No other
  // character in this text has the byte D8, so the search can't hit the wrong place.
  const std::size_t pair = bytes.find("\x3D\xD8");
  const std::size_t line_end = bytes.find('\r');
  // If the pair were not found, pair + 2 would wrap round to 1 and the cuts would no longer go
  // where the test needs them.
  ASSERT_NE(pair, std::string::npos);
  FifoWriter listing(dir / "MAKEDATA.001");
  std::size_t sent = 0;
  for (const std::size_t cut : {std::size_t{1}, pair + 2, line_end + 1, bytes.size()}) {
    listing.send(bytes.substr(sent, cut - sent));
    sent = cut;
    // Gives the reader time to take each piece by itself. Without the pause, several writes could
    // lie in the pipe together and be read as one, and the cuts would test nothing.
    pause_for(0.1);
  }
  listing.close_fifo();
  const ProcessResult result = check.get();
  EXPECT_TRUE(has_line(result.output, "MAKEDATA.001: found, 2 lines, line ends CR LF")) << result.output;
  EXPECT_TRUE(has_line(result.output,
                       "  UTF-16 (little-endian, byte order mark FF FE): a run reads it as its text, characters beyond "
                       "ASCII as for any input"))
      << result.output;
  EXPECT_TRUE(has_line(result.output, "Entries a run would write: 2")) << result.output;
}

struct OptionCase {
  const char* name;
  bool descbuild;
  std::vector<std::string> arguments;
  int status;
  // Only the beginning is compared, so the help text can grow without a change here. An empty
  // string, as in the cases with an unknown option, sets no condition on standard output.
  std::string output_start;  // standard output begins with it
  std::string errors;        // standard error, whole
};

std::ostream& operator<<(std::ostream& out, const OptionCase& c) { return out << c.name; }

class Options : public ::testing::TestWithParam<OptionCase> {};

// Runs in an empty folder, with no input at all. An answer that needed the collection would fail
// here, and any file that turns up was written by the program.
TEST_P(Options, AnswerWithoutRunning) {
  const OptionCase& c = GetParam();
  ScratchDir dir;
  const ProcessResult result =
      run_in(dir.path(), c.descbuild ? descbuild_binary() : listconv_binary(), {}, c.arguments);
  EXPECT_EQ(result.exit_status, c.status);
  // substr takes at most what is there, so an output shorter than expected gives an unequal
  // comparison and not an exception.
  EXPECT_EQ(result.output.substr(0, c.output_start.size()), c.output_start) << result.output;
  EXPECT_EQ(result.errors, c.errors);
  EXPECT_TRUE(fs::is_empty(dir.path())) << "an answer to an option wrote a file";
}

// Two cases are about order. --help is answered although --check stands before it, while an
// unknown option in front of --help is still refused with status 2.
INSTANTIATE_TEST_SUITE_P(
    BothPrograms, Options,
    ::testing::Values(
        OptionCase{"DescbuildHelp", true, {"--help"}, 0, "Usage: descbuild [OPTION]...\n", ""},
        OptionCase{"ListconvHelp", false, {"--help"}, 0, "Usage: listconv [OPTION]...\n", ""},
        OptionCase{"DescbuildVersion", true, {"--version"}, 0, "descbuild (dosdesc) 1.0.0\n", ""},
        OptionCase{"ListconvVersion", false, {"--version"}, 0, "listconv (dosdesc) 1.0.0\n", ""},
        OptionCase{"HelpWinsOverCheck", true, {"--check", "--help"}, 0, "Usage: descbuild", ""},
        OptionCase{"UnknownOption",
                   true,
                   {"--frobnicate"},
                   2,
                   "",
                   "descbuild: unknown option '--frobnicate'; try 'descbuild --help'\n"},
        OptionCase{"UnknownShortOption",
                   false,
                   {"-x", "--help"},
                   2,
                   "",
                   "listconv: unknown option '-x'; try 'listconv --help'\n"}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

}  // namespace
