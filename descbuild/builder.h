#pragma once
// The builder run: walks the catalogue IONFILES.TXT group by group (folder
// record, file record, description records, group end line) and hands each
// group to write_entry.
#include "runframe/text.h"

namespace descbuild {

// Sets the run state to its start: no lines read, nothing written, no
// current folder and no output path.
void reset_run_state();

// Reads IONFILES.TXT on channel 1 to its end, or up to a sequence error.
void run_builder();

// Lines read from IONFILES.TXT this run.
rf::Single records_read();

// Shows the lines read and entry lines written, and waits for Enter.
void show_summary();

}  // namespace descbuild
