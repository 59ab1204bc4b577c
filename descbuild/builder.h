#pragma once
// The builder run: walks the catalogue IONFILES.TXT group by group (folder
// record, file record, description records, group end line) and hands each
// group to write_entry.
#include "descbuild/description.h"
#include "descbuild/folder_output.h"
#include "runframe/run_error.h"
#include "runframe/text.h"

namespace descbuild {

// Everything one run of descbuild keeps from line to line. A run starts
// from a fresh one: no lines read, nothing written, no current folder and
// no output path.
struct RunState {
  rf::Single records_read = 0;  // every line read from IONFILES.TXT
  Description description;      // of the group in hand
  FolderOutput output;          // the open descript.ion, the entry lines written
};

// A catalogue group as the walk hands it on, its file name field lowered.
struct CatalogueGroup {
  const rf::Text& folder_text;
  const rf::Text& file_name_field;
  const rf::Text& description;
  rf::Single file_line;  // the catalogue line of its file record
};

// Where the walk through the catalogue hands what it finds: a run writes
// the groups, a check counts and records them.
class CatalogueSink {
 public:
  virtual ~CatalogueSink() = default;
  virtual void take_group(const CatalogueGroup& group) = 0;
  // The line after a folder record is no file record (records read is its
  // line number). True lets the walk go on, seeking the next folder record.
  virtual bool sequence_error() = 0;
  // A file record that starts no group, its file name field as written:
  // it ends the group before it, or stands where a folder record is sought.
  virtual void stray_file_record(const rf::Text& /*file_name_field*/) {}
  // Every line as it is read (records read is its line number).
  virtual void line_read(const rf::Text& /*line*/) {}
  // The group's description cannot be built (it grows past the text
  // limit). True lets the walk go on past the group, which is then not
  // handed on; false ends the walk with the failure, as a run ends.
  virtual bool description_failed(const CatalogueGroup& /*group*/, const rf::RunError& /*failure*/) { return false; }
};

// Opens IONFILES.TXT on channel 1 and walks it group by group to its end,
// or up to a sequence error the sink does not go on after. The observer,
// when there is one, is told what the cleaning drops from descriptions.
void walk_catalogue(RunState& run, CatalogueSink& sink, DropObserver* drops = nullptr);

// Reads IONFILES.TXT on channel 1 to its end, or up to a sequence error,
// writing each group into its folder's descript.ion. The run state
// outlives a failure, so the summary can still show it.
void run_builder(RunState& run);

// Shows the lines read and entry lines written, and waits for Enter.
void show_summary(const RunState& run);

}  // namespace descbuild
