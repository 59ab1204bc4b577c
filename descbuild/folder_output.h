#pragma once
// The writer of descript.ion files: finds a catalogue folder in FILEDIR.1ST,
// keeps that folder's descript.ion open on channel 3 while its groups come,
// and writes one entry line per group.
#include <optional>

#include "runframe/text.h"

namespace descbuild {

// Forgets the current folder, the output path, the files opened this run,
// the folder list read and the count of entry lines written.
void reset_output();

// Writes the entry line "name  description" into the folder's descript.ion
// and counts it; a folder that FILEDIR.1ST does not list writes nothing.
void write_entry(const rf::Text& folder_text, const rf::Text& file_name_field,
                 const rf::Text& description);

// The FILEDIR.1ST line whose folder name field (column 50 on) is the
// folder text, read from the first line on; none when no line has it.
std::optional<rf::Text> find_folder_line(const rf::Text& folder_text);

// The descript.ion path of a found line: drive (column 18), ":", the
// directory (columns 19 to 48, trimmed, "/" turned into "\"), "\descript.ion".
rf::Text output_path_of(const rf::Text& folder_line);

// Entry lines written this run.
rf::Single records_written();

}  // namespace descbuild
