#include "listconv/listing_check.h"

#include <string>
#include <vector>

#include "listconv/listing.h"
#include "runframe/channels.h"
#include "runframe/check_report.h"
#include "runframe/run_error.h"

namespace listconv {
namespace {

struct Findings {
  std::int64_t entries = 0;
  std::vector<std::string> dropped;
  std::vector<std::string> too_short;
  std::vector<std::string> cut;
};

void look_at_entry(const rf::Text& line, Findings& findings) {
  const std::int64_t number = ++findings.entries;
  const ListingFields fields = listing_fields(line);
  // The run's own rule decides what is left out.
  if (is_dropped(fields)) {
    findings.dropped.push_back(rf::at_line(number) + rf::shown(fields.dos_path));
    return;
  }
  if (line.size() < fields.path_column) {
    findings.too_short.push_back(rf::at_line(number) + std::to_string(line.size()) +
                                 " characters, so no path (it starts in column " + std::to_string(fields.path_column) +
                                 ")");
  }
  const rf::Text mapped = map_dos_path(rf::Text(fields.dos_path));
  if (mapped.size() > path_field_width) {
    findings.cut.push_back(rf::at_line(number) + rf::shown(fields.dos_path) + " becomes " +
                           rf::shown(std::string_view(mapped).substr(0, path_field_width)) + " (" +
                           std::to_string(mapped.size()) + " characters cut to " + std::to_string(path_field_width) +
                           ")");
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
  rf::close_channel(listing_channel);
  const std::int64_t kept = findings.entries - static_cast<std::int64_t>(findings.dropped.size());
  describe_output(report, kept);

  report.line("");
  report.line("Entries in all: " + std::to_string(findings.entries));
  report.line("Entries a run would write: " + std::to_string(kept));
  report.list("Entries dropped, their path under D:\\SCRAP\\", findings.dropped);
  report.list("Lines too short for their fields", findings.too_short);
  report.list("Paths cut to the 41 characters of their field", findings.cut);
  if (!findings.dropped.empty() || !findings.cut.empty()) report.note(rf::Outcome::loses_something);
  return report.finish();
}

}  // namespace listconv
