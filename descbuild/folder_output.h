#pragma once
// The writer of descript.ion files: finds a catalogue folder in FILEDIR.1ST,
// keeps that folder's descript.ion open on channel 3 while its groups come,
// and writes one entry line per group.
#include <optional>
#include <set>

#include "descbuild/folder_index.h"
#include "runframe/text.h"

namespace descbuild {

// What the writer keeps from group to group.
struct FolderOutput {
  rf::Text current_folder;  // of the last lookup that found a line
  rf::Text output_path;     // open on channel 3; empty while none is
  // Full paths of the descript.ion files opened this run: a file met again is
  // continued, so a folder whose groups are scattered keeps all its entries.
  std::set<rf::Text> opened_this_run;
  FolderList folder_list;  // what was read of FILEDIR.1ST
  rf::Single records_written = 0;
};

// Writes the entry line "name  description" into the folder's descript.ion
// and counts it; a folder that FILEDIR.1ST does not list writes nothing.
void write_entry(FolderOutput& output, const rf::Text& folder_text, const rf::Text& file_name_field,
                 const rf::Text& description);

// The FILEDIR.1ST line whose folder name field (column 50 on) is the
// folder text, read from the first line on; none when no line has it.
std::optional<rf::Text> find_folder_line(FolderList& folder_list, const rf::Text& folder_text);

// The folder of a found line: drive (column 18), ":", the directory
// (columns 19 to 48, trimmed, "/" turned into "\").
rf::Text folder_path_of(const rf::Text& folder_line);
// The descript.ion path of a found line: its folder and "\descript.ion".
rf::Text output_path_of(const rf::Text& folder_line);
// "name  description"; fails with 5 past the text limit.
rf::Text entry_line_of(const rf::Text& file_name_field, const rf::Text& description);

}  // namespace descbuild
