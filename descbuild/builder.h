#pragma once
// The builder run: walks the catalogue IONFILES.TXT group by group (folder
// record, file record, description records, group end line) and hands each
// group to write_entry.
#include "descbuild/description.h"
#include "descbuild/folder_output.h"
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

// Reads IONFILES.TXT on channel 1 to its end, or up to a sequence error.
// The run state outlives a failure, so the summary can still show it.
void run_builder(RunState& run);

// Shows the lines read and entry lines written, and waits for Enter.
void show_summary(const RunState& run);

}  // namespace descbuild
