#include "descbuild/builder.h"

#include "runframe/channels.h"
#include "runframe/console.h"

namespace descbuild {
namespace {

constexpr int catalogue_channel = 1;
const rf::Text catalogue_name = "IONFILES.TXT";

constexpr std::size_t payload_column = 3;
constexpr std::size_t file_name_width = 12;

rf::Text read_catalogue_line(RunState& run) {
  rf::Text line = rf::read_text_line(catalogue_channel);
  run.records_read = rf::add_one(run.records_read);
  return line;
}

bool kind_is(const rf::Text& line, char kind) { return !line.empty() && line[0] == kind; }

// A folder record counts only with a non-blank name in column 3.
bool is_folder_record(const rf::Text& line) {
  return line.size() >= payload_column && kind_is(line, '1') && line[payload_column - 1] != ' ';
}

rf::Text folder_text_of(const rf::Text& line) {
  rf::Text folder = rf::substring(line, payload_column, rf::max_text_length);
  rf::trim_trailing_blanks(folder);
  return folder;
}

void report_sequence_error(const RunState& run) {
  rf::show_message(" \xEC IONFILES.TXT sequence error 2 ");
  rf::show_and_wait(rf::join(rf::join(" \xEC   Record number", rf::number_text(run.records_read)), " ... <RETURN> "));
}

enum class Step { seeking_folder, expecting_file, collecting_descriptions };

}  // namespace

void run_builder(RunState& run) {
  rf::open_for_reading(catalogue_name, catalogue_channel);

  Step step = Step::seeking_folder;
  rf::Text folder_text;
  rf::Text file_name_field;
  while (!rf::text_at_end(catalogue_channel)) {
    const rf::Text line = read_catalogue_line(run);
    switch (step) {
      case Step::seeking_folder:
        if (is_folder_record(line)) {
          folder_text = folder_text_of(line);
          step = Step::expecting_file;
        }
        break;
      case Step::expecting_file:
        if (!kind_is(line, '2')) {
          report_sequence_error(run);
          return;
        }
        file_name_field = rf::substring(line, payload_column, file_name_width);
        rf::lower_ascii_letters(file_name_field);
        start_description(run.description);
        step = Step::collecting_descriptions;
        break;
      case Step::collecting_descriptions:
        if (kind_is(line, '3')) {
          add_description_record(run.description, line);
          break;
        }
        write_entry(run.output, folder_text, file_name_field, run.description.text);
        // A group end line that is a folder record starts the next group,
        // so groups written without blank lines between them are all kept.
        if (is_folder_record(line)) {
          folder_text = folder_text_of(line);
          step = Step::expecting_file;
        } else {
          step = Step::seeking_folder;
        }
        break;
    }
  }
  // The catalogue may end right after a group's last description record:
  // that group is complete enough to be written.
  if (step == Step::collecting_descriptions) {
    write_entry(run.output, folder_text, file_name_field, run.description.text);
  }
}

void show_summary(const RunState& run) {
  rf::show_and_wait(rf::join(rf::join(rf::join("Records READ:", rf::number_text(run.records_read)), "  Records WRITTEN:"),
                             rf::number_text(run.output.records_written)));
}

}  // namespace descbuild
