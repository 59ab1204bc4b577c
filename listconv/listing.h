#pragma once
// The listing conversion: MAKEDATA.001 (entry number, description and DOS
// path in fixed columns) to filedirg.001 with the paths under /mnt/DOS_<drive>.
#include <optional>
#include <string>
#include <string_view>

#include "runframe/charset.h"
#include "runframe/text.h"

namespace listconv {

// The files listconv works on, under their fixed names, and their channels.
constexpr int listing_channel = 1;
constexpr int output_channel = 2;
inline const rf::Text listing_name = "MAKEDATA.001";
inline const rf::Text output_name = "filedirg.001";

// Where the fields of a listing line are: the entry number decides between
// the two layouts. The views look into the line.
struct ListingFields {
  rf::Single entry_number;
  std::size_t path_column;       // 46 below 100, 44 from 100 on
  std::string_view description;  // up to 40 characters, not yet trimmed
  std::string_view dos_path;     // from path_column to the end of the line
};
ListingFields listing_fields(std::string_view line);
// True for the entries a run leaves out: paths under D:\SCRAP\.
bool is_dropped(const ListingFields& fields);

constexpr std::size_t number_field_width = 8;
constexpr std::size_t path_field_width = 41;

// One output line, built in place: the number and path fields and a
// description of up to 40 characters.
constexpr std::size_t converted_line_room = number_field_width + path_field_width + 40;
struct ConvertedLine {
  char bytes[converted_line_room];
  std::size_t length = 0;
  std::size_t mapped_path_length = 0;  // of the whole mapped path, before its field cut it
  std::string_view text() const { return {bytes, length}; }
};

// What filedirg.001 is written in: code page 437 bytes as the listing
// holds them (the default), or UTF-8, so that its paths name the host's
// files as Linux shows them. Each character keeps its column.
rf::Charset& output_charset();
// Takes the value of --charset; false for one it does not know, and for
// ascii: the listing's characters are never dropped.
bool take_charset_option(std::string_view value);
// The line's characters 128-255 in UTF-8, the others as they are.
void append_in_utf8(std::string_view line, rf::Text& out);

// One line of a listing read in another charset, whose characters code
// page 437 lacks stand as byte 0 in it (see rf::lacking_characters), to one
// output line in the charset: each such character in UTF-8, or in code
// page 437 as its nearest plain characters ("?" where it has none). False
// for a dropped entry.
bool convert_decoded_entry(std::string_view line, const std::u32string& lacking, rf::Charset charset, rf::Text& out);

// Converts every entry of MAKEDATA.001 into filedirg.001.
void convert_listing();
// One listing line to one output line, or nothing for a dropped entry.
std::optional<rf::Text> convert_entry(const rf::Text& line);
// The same into a text kept by the caller; false for a dropped entry.
bool convert_entry(const rf::Text& line, rf::Text& converted);
// The same into a line built in place, as the run writes it.
bool convert_entry(std::string_view line, ConvertedLine& converted);
// C:\TOOLS\EDIT\ to /mnt/DOS_C/tools/edit (not yet filled to its field).
rf::Text map_dos_path(const rf::Text& dos_path);

}  // namespace listconv
