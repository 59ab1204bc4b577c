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

class CheckReport {
 public:
  // A line as it is.
  void line(const std::string& text);
  // "heading: N", then the first ten items indented and "and N more".
  void list(const std::string& heading, const std::vector<std::string>& items);
  // The same with a count of its own, for items that each stand for several.
  void list(const std::string& heading, const std::vector<std::string>& items, std::int64_t count);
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
// The same between double quotes, so leading and trailing blanks show.
std::string quoted(std::string_view text);
// "1 group", "3 groups".
std::string counted(std::int64_t count, const std::string& singular, const std::string& plural);
// "line 12: ", the start of a finding about one line of a file.
std::string at_line(std::int64_t line);

// Opens an input file for reading as a run does; when that fails, reports
// the file as not found (or the error a run would meet) and returns false.
bool open_input(CheckReport& report, const Text& name, int channel);
// "error 76, Path not found".
std::string error_text(ErrorNumber number);
// The line on an input file a run cannot open.
void describe_unopened(CheckReport& report, const Text& name, const RunError& failure);
// After the file has been read to its end: the line on it (its lines and
// line ends) and what the reader dropped or never read.
void describe_input(CheckReport& report, const Text& name, int channel);

}  // namespace rf
