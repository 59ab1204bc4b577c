#include "descbuild/builder.h"

#include "descbuild/entry_options.h"
#include "descbuild/program_files.h"
#include "runframe/channels.h"
#include "runframe/console.h"

namespace descbuild {
namespace {

constexpr std::size_t payload_column = 3;
constexpr std::size_t file_name_width = 12;

// Into the caller's line, whose room is kept from one line to the next.
void read_catalogue_line(RunState& run, rf::Text& line) {
  rf::read_text_line(catalogue_channel, line);
  run.records_read = rf::add_one(run.records_read);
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

rf::Text file_name_field_of(const rf::Text& line) { return rf::substring(line, payload_column, file_name_width); }

// The sink of a run: each group is written, a sequence error shown and
// waited for, and the run ends there.
class WritingSink : public CatalogueSink {
 public:
  explicit WritingSink(RunState& run) : run_(run) {}
  void take_group(const CatalogueGroup& group) override {
    write_entry(run_.output, group.folder_text, group.file_name_field, group.description);
  }
  bool sequence_error() override {
    report_sequence_error(run_);
    return false;
  }

 private:
  RunState& run_;
};

enum class Step { seeking_folder, expecting_file, collecting_descriptions };

}  // namespace

void walk_catalogue(RunState& run, CatalogueSink& sink, DropObserver* drops) {
  run.description.charset = entry_options().charset;
  rf::open_input_for_reading(catalogue_name, catalogue_channel, rf::input_charset());

  Step step = Step::seeking_folder;
  rf::Text folder_text;
  rf::Text file_name_field;
  rf::Single file_line = 0;
  // A line where a folder record is sought: an accepted one starts a group.
  auto seek_folder = [&](const rf::Text& line) {
    if (is_folder_record(line)) {
      folder_text = folder_text_of(line);
      step = Step::expecting_file;
    } else {
      if (kind_is(line, '2')) sink.stray_file_record(file_name_field_of(line));
      step = Step::seeking_folder;
    }
  };
  // A group whose description failed is not handed on.
  bool group_failed = false;
  auto group_in_hand = [&] { return CatalogueGroup{folder_text, file_name_field, run.description.text, file_line}; };
  auto hand_on_group = [&] {
    if (!group_failed) sink.take_group(group_in_hand());
  };

  rf::Text line;
  while (!rf::text_at_end(catalogue_channel)) {
    read_catalogue_line(run, line);
    sink.line_read(line);
    switch (step) {
      case Step::seeking_folder: seek_folder(line); break;
      case Step::expecting_file:
        if (!kind_is(line, '2')) {
          if (!sink.sequence_error()) return;
          seek_folder(line);
          break;
        }
        file_name_field = file_name_field_of(line);
        rf::lower_ascii_letters(file_name_field);
        file_line = run.records_read;
        start_description(run.description);
        group_failed = false;
        step = Step::collecting_descriptions;
        break;
      case Step::collecting_descriptions:
        if (kind_is(line, '3')) {
          if (group_failed) break;
          try {
            run.description.lacking = rf::lacking_characters(catalogue_channel);
            add_description_record(run.description, line, drops);
          } catch (const rf::RunError& failure) {
            if (!sink.description_failed(group_in_hand(), failure)) throw;
            group_failed = true;
          }
          break;
        }
        hand_on_group();
        // A group end line that is a folder record starts the next group,
        // so groups written without blank lines between them are all kept.
        seek_folder(line);
        break;
    }
  }
  // The catalogue may end right after a group's last description record:
  // that group is complete enough to be written.
  if (step == Step::collecting_descriptions) hand_on_group();
}

void run_builder(RunState& run) {
  WritingSink writer(run);
  walk_catalogue(run, writer);
  write_kept_entries(run.output);
}

void show_summary(const RunState& run) {
  rf::show_and_wait(rf::join(rf::join(rf::join("Records READ:", rf::number_text(run.records_read)), "  Records WRITTEN:"),
                             rf::number_text(run.output.records_written)));
}

}  // namespace descbuild
