#pragma once
// The plain report of --check: what a run would do with the input files
// and what would surprise the user. UTF-8 on standard output, counts first,
// at most ten names of a kind.
#include <string>
#include <string_view>
#include <vector>

#include "runframe/run_error.h"
#include "runframe/text.h"

namespace rf {

// How a run would end, the worst finding of a check; the exit status.
enum class Outcome { clean = 0, loses_something = 1, stops = 2 };

// Findings of one kind: counted, the first ten kept for the report.
struct Findings {
  std::int64_t count = 0;  // what the heading counts (characters, groups)
  std::int64_t items = 0;  // findings offered, each one item of the list
  std::vector<std::string> shown;
  void add(std::string item, std::int64_t weight = 1);
  bool empty() const { return items == 0; }
  // True once the first ten are kept: an item added from then on is only
  // counted, so its text need not be made.
  bool full() const;
};

class CheckReport {
 public:
  // A line as it is.
  void line(const std::string& text);
  // "heading: N", then the first ten items indented and "and N more".
  void list(const std::string& heading, const std::vector<std::string>& items);
  // The same with a count of its own, for items that each stand for several.
  void list(const std::string& heading, const std::vector<std::string>& items, std::int64_t count);
  // The same for findings gathered one by one.
  void list(const std::string& heading, const Findings& findings);
  // The same, left out when there is none.
  void list_any(const std::string& heading, const Findings& findings);
  // Keeps the worse of the outcome so far and this one.
  void note(Outcome outcome);
  // Writes the report and its result line to standard output; returns the
  // exit status.
  int finish();

 private:
  std::string text_;
  Outcome outcome_ = Outcome::clean;
};

// Bytes of code page 437 from a file, as UTF-8 for the report.
std::string shown(std::string_view text);
// A decoded line as UTF-8 for the report: its code page 437 bytes, and each
// byte 0 the next of the characters the code page lacks.
std::string shown(std::string_view text, const std::u32string& lacking);
// The same between double quotes, so leading and trailing blanks show.
std::string quoted(std::string_view text);
// "1 group", "3 groups".
std::string counted(std::int64_t count, const std::string& singular, const std::string& plural);
// "line 12: ", the start of a finding about one line of a file.
std::string at_line(std::int64_t line);

// Looks at the lines of an input for a UTF-8 byte order mark, for UTF-8
// text and for the punctuation of Windows editors (code page 1252), all of
// which a run reads as code page 437 characters.
class EncodingScan {
 public:
  void look_at(std::string_view line, std::int64_t number);
  // The same for Windows punctuation alone, in a line a run reads as UTF-8
  // where it is valid UTF-8.
  void look_for_windows_punctuation(std::string_view line, std::int64_t number);
  // The lines on the file's marks, UTF-8 lines and Windows punctuation,
  // with the commands or options that fix them; notes a loss where there
  // are any. Nothing for an input the channel decodes from another charset.
  void describe(CheckReport& report, const std::string& name, int channel) const;

 private:
  bool mark_ = false;
  Findings utf8_lines_;
  Findings windows_lines_;
};

// Opens an input file for reading as a run does, in the input charset; when that fails, reports
// the file as not found (or the error a run would meet) and returns false.
bool open_input(CheckReport& report, const Text& name, int channel);
// "error 76, Path not found".
std::string error_text(ErrorNumber number);
// The lines on an input file a run cannot open: the error, and its cause
// (host path, drive setting) in the words of the run's cause line.
void describe_unopened(CheckReport& report, const Text& name, const RunError& failure);
// After the file has been read to its end: the line on it (its lines and
// line ends) and what the reader dropped or never read.
void describe_input(CheckReport& report, const Text& name, int channel);

}  // namespace rf
