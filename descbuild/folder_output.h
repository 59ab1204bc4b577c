#pragma once
// The writer of descript.ion files: finds a catalogue folder in FILEDIR.1ST,
// keeps that folder's descript.ion open on channel 3 while its groups come,
// and writes one entry line per group.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "descbuild/folder_index.h"
#include "descbuild/kept_entries.h"
#include "runframe/charset.h"
#include "runframe/text.h"

namespace descbuild {

// What write_entry does with descript.ion files: a run opens and writes
// them, a check follows the same steps and writes nothing.
class EntryFiles {
 public:
  virtual ~EntryFiles() = default;
  // Closes the descript.ion written so far.
  virtual void close_output() = 0;
  // Makes the descript.ion at the path the one written to.
  virtual void open_output(const rf::Text& output_path) = 0;
  // Writes one entry line into it.
  virtual void write(std::string_view entry_line) = 0;
  // The catalogue's file name field of the entry line written next into
  // the descript.ion at the path.
  virtual void describe(const rf::Text& /*output_path*/, const rf::Text& /*file_name_field*/) {}
};

// The run's: each descript.ion path shown, then opened for writing on
// channel 3; a file met again this run is continued, so a folder whose
// groups are scattered keeps all its entries. With --keep, what a file held
// before is read at its first opening, before the open empties it.
class ChannelFiles : public EntryFiles {
 public:
  void close_output() override;
  void open_output(const rf::Text& output_path) override;
  void write(std::string_view entry_line) override;
  void describe(const rf::Text& output_path, const rf::Text& file_name_field) override;

  KeptEntries kept;  // with --keep
};

// What the writer keeps from group to group.
struct FolderOutput {
  rf::Text current_folder;  // of the last lookup that found a line
  rf::Text output_path;     // open on channel 3; empty while none is
  FolderList folder_list;   // what was read of FILEDIR.1ST
  rf::Single records_written = 0;
  ChannelFiles channel_files;
  // With --names=host: entries that took the host's spelling of their file,
  // the files not found in their folder, and those whose host name cannot
  // stand in an entry; the last two keep the DOS form.
  std::int64_t host_spelled = 0;
  std::int64_t not_on_host = 0;
  std::int64_t unfit_on_host = 0;
  std::string unfit_host_name;  // of the last of those
};

// Writes the entry line "name  description" into the folder's descript.ion
// and counts it; a folder that FILEDIR.1ST does not list writes nothing.
void write_entry(FolderOutput& output, const rf::Text& folder_text, const rf::Text& file_name_field,
                 const rf::Text& description);
// The same through other files than the run's.
void write_entry(FolderOutput& output, EntryFiles& files, const rf::Text& folder_text,
                 const rf::Text& file_name_field, const rf::Text& description);
// The end of the run's writing, once every group is written: with --keep,
// each descript.ion is continued once more with the entries kept of what
// it held before, after all of the catalogue's entries, in their old order.
void write_kept_entries(FolderOutput& output);

// The name every descript.ion path ends in.
inline const rf::Text output_file_name = "\\descript.ion";

// The FILEDIR.1ST line whose folder name field (column 50 on) is the
// folder text, read from the first line on; none when no line has it.
std::optional<rf::Text> find_folder_line(FolderList& folder_list, const rf::Text& folder_text);

// The folder of a found line: drive (column 18), ":", the directory
// (columns 19 to 48, trimmed, "/" turned into "\").
rf::Text folder_path_of(const rf::Text& folder_line);
// The descript.ion path of a found line: its folder and "\descript.ion".
rf::Text output_path_of(const rf::Text& folder_line);
// The entry name of a file with --names=host: the host's own spelling of
// the file the field names in the folder of the descript.ion, in double
// quotes when it holds a blank; nothing when the folder has no such file,
// or when its host name cannot stand in an entry (fits_in_entry), which
// `unfit` then gets.
std::optional<rf::Text> host_entry_name(const rf::Text& output_path, const rf::Text& file_name_field,
                                        std::string* unfit = nullptr);
// The host name of the file a catalogue's file name field names beside the
// descript.ion at the path, as resolve_file_name finds it; nothing when the
// folder has no such file.
std::optional<std::string> host_name_beside(const rf::Text& output_path, const rf::Text& file_name_field);
// Whether a host name can stand in an entry line as it is: no control
// character (codes 0-31 and 127), which would end the line or bend it, no
// double quote, which would end a quoted name, and with --charset=utf-8
// nothing but well-formed UTF-8.
bool fits_in_entry(std::string_view host_name, rf::Charset charset);
// The entry name of a catalogue's file name field: the field as it is, its
// name in double quotes when it holds a blank ("my notes.txt"), as readers
// otherwise take the name to end there; blanks after the name stay.
rf::Text dos_entry_name(const rf::Text& file_name_field);
// "name  description"; fails with 5 past the text limit.
rf::Text entry_line_of(const rf::Text& file_name_field, const rf::Text& description);

}  // namespace descbuild
