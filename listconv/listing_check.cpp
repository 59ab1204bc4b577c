/*
 * Tells what a conversion would do, entry by entry, by taking each line through listing_fields and
 * convert_entry, the same steps the run takes. check_listing opens the listing, hands its lines to
 * look_at_entry until the end or a run error, describes the input and output files, and then
 * prints the lists. One Findings object carries the counts and texts from the reading to the
 * report. The outcomes noted on the way go into the report whose finish gives the exit status.
 */
#include "listconv/listing_check.h"

#include <string>
#include <vector>

#include "listconv/listing.h"
#include "platform/host_names.h"
#include "runframe/channels.h"
#include "runframe/check_report.h"
#include "runframe/run_error.h"

namespace listconv {
namespace {

// What the reading gathers. entries goes up before a line is examined, so it is also that line's
// number. The lists hold finished texts, because the fields of an entry are views into a line that
// is gone once the next is read.
struct Findings {
  std::int64_t entries = 0;
  std::int64_t kept = 0;
  std::vector<std::string> dropped;
  std::vector<std::string> too_short;
  std::vector<std::string> cut;
  rf::Findings unclosed, wide_numbers, drive_case, scrap_case;
  rf::EncodingScan encoding;
};

// "C:\TOOLS\" as a run maps it, the path field's blanks left out.
std::string mapped_shown(const ConvertedLine& converted) {
  // Both fixed fields are filled for a kept entry, so its text has at least 49 bytes and this cut
  // of 41 from byte 8 is in range even for an empty line.
  const std::string_view field = converted.text().substr(number_field_width, path_field_width);
  return rf::shown(rf::without_trailing_blanks(field));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The DOS path in capitals, as the drop rule would have to be met.
std::string upper(std::string_view text) {
  std::string capitals(text);
  for (char& c : capitals) c = platform::dos_upper(c);
  return capitals;
}

void look_at_entry(const rf::Text& line, Findings& findings) {
  const std::int64_t number = ++findings.entries;
  findings.encoding.look_at(line, number);
  const std::string at = rf::at_line(number);
  const ListingFields fields = listing_fields(line);
  // The run's own conversion decides what is left out and what it writes.
  ConvertedLine converted;
  if (!convert_entry(std::string_view(line), converted)) {
    findings.dropped.push_back(at + rf::shown(fields.dos_path));
    return;
  }
  ++findings.kept;
  const std::string path = rf::shown(fields.dos_path);
  // Index 2 is the last column read as the number and index 3 the first beyond it, so digits in
  // both mean the number runs on: "1234" is read as 123 and the 4 opens the description.
  if (line.size() >= 4 && is_digit(line[2]) && is_digit(line[3])) {
    std::size_t end = 3;
    while (end < line.size() && is_digit(line[end])) ++end;
    findings.wide_numbers.add(at + rf::quoted(line.substr(0, end)) + " is read as entry number " +
                              rf::shown(rf::without_trailing_blanks(converted.text().substr(1, number_field_width - 1))) +
                              ": a run reads columns 1-3 only, the rest becomes part of the description");
  }
  // Entry 7 has its path from column 46, so 45 characters are too few; entry 100 has it from
  // column 44. A path of one or two characters, such as C:, loses nothing when mapped and is not
  // reported as unclosed.
  if (line.size() < fields.path_column) {
    findings.too_short.push_back(at + std::to_string(line.size()) + " characters, so no path (it starts in column " +
                                 std::to_string(fields.path_column) + ")");
  } else if (fields.dos_path.size() >= 3 && fields.dos_path.back() != '\\') {
    findings.unclosed.add(at + path + " becomes " + mapped_shown(converted) +
                          ": a run leaves out the last character of a path, meant for its closing \"\\\"");
  }
  // The length before the cut is 9 for the mount, 1 for the drive and the DOS path less three
  // characters: a path of 34 characters gives 41 and fits, one of 35 gives 42.
  if (converted.mapped_path_length > path_field_width) {
    findings.cut.push_back(at + path + " becomes " + mapped_shown(converted) + " (" +
                           std::to_string(converted.mapped_path_length) + " characters cut to " +
                           std::to_string(path_field_width) + ")");
  }
  const std::string capitals = upper(fields.dos_path);
  if (capitals == "D:\\SCRAP" || capitals.substr(0, 9) == "D:\\SCRAP\\") {
    findings.scrap_case.add(at + path + " is kept: a run leaves out only paths that start with D:\\SCRAP\\, in "
                            "capitals and with the closing \"\\\"");
  } else if (!fields.dos_path.empty() && fields.dos_path[0] >= 'a' && fields.dos_path[0] <= 'z') {
    findings.drive_case.add(at + path + " becomes " + mapped_shown(converted) +
                            ": the drive letter keeps its case (write " + capitals.substr(0, 1) + ")");
  }
}

void describe_output(rf::CheckReport& report, std::int64_t lines) {
  try {
    const std::string written = rf::counted(lines, "line", "lines");
    if (rf::file_exists(output_name, platform::Access::write))
      report.line(output_name + ": exists; a run replaces it with " + written);
    else report.line(output_name + ": not there yet; a run creates it with " + written);
  } catch (const rf::RunError& failure) {
    report.line(output_name + ": a run cannot write it: " + rf::error_text(failure.number));
    report.note(rf::Outcome::stops);
  }
}

}  // namespace

int check_listing() {
  rf::CheckReport report;
  report.line("listconv --check: what a run in this folder would do; nothing is written.");
  report.line("");
  if (!rf::open_input(report, listing_name, listing_channel)) {
    report.note(rf::Outcome::stops);
    report.line(output_name + ": a run leaves it untouched");
    return report.finish();
  }
  Findings findings;
  try {
    while (!rf::text_at_end(listing_channel)) look_at_entry(rf::read_text_line(listing_channel), findings);
  } catch (const rf::RunError& failure) {
    report.line(listing_name + " line " + std::to_string(findings.entries + 1) + ": a run stops here with " +
                rf::error_text(failure.number));
    report.note(rf::Outcome::stops);
  }
  rf::describe_input(report, listing_name, listing_channel);
  findings.encoding.describe(report, listing_name, listing_channel);
  rf::close_channel(listing_channel);
  const std::int64_t kept = findings.kept;
  describe_output(report, kept);

  report.line("");
  report.line("Entries in all: " + std::to_string(findings.entries));
  report.line("Entries a run would write: " + std::to_string(kept));
  report.list("Entries dropped, their path under D:\\SCRAP\\", findings.dropped);
  report.list("Lines too short for their fields", findings.too_short);
  report.list("Paths cut to the 41 characters of their field", findings.cut);
  report.list_any("Paths without their closing \"\\\" (end each path with \"\\\")", findings.unclosed);
  report.list_any("Entry numbers wider than their 3 columns (keep them to three digits)", findings.wide_numbers);
  report.list_any("Paths under d:\\scrap\\ in other capitals, which a run keeps", findings.scrap_case);
  report.list_any("Drive letters in lower case, which the path under /mnt keeps", findings.drive_case);
  // Short lines, scrap paths in other capitals and lower-case drive letters are listed too, but do
  // not change the outcome.
  if (!findings.dropped.empty() || !findings.cut.empty() || !findings.unclosed.empty() ||
      !findings.wide_numbers.empty()) {
    report.note(rf::Outcome::loses_something);
  }
  return report.finish();
}

}  // namespace listconv
