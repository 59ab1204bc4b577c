#pragma once
// The folder lines of FILEDIR.1ST by folder name, read once and kept for as
// long as the file stays the same, so that lookups do not read it again.
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/file_service.h"
#include "runframe/text.h"
#include "runframe/text_keys.h"

namespace descbuild {

// Where the folder name field of a FILEDIR.1ST line starts (from 1).
constexpr std::size_t folder_name_column = 50;

// What was read of the folder list, kept from one lookup to the next.
struct FolderList {
  bool known = false;     // lines below are those of the file of this identity
  bool complete = false;  // read to its end: a name not below is not in it
  platform::FileStamp identity;
  // The first line of each folder name field, found by that field.
  rf::TextKeys first_lines{folder_name_column - 1};
};

// The folder name field of a FILEDIR.1ST line, column 50 on; none for a
// shorter line, whose empty field never matches a folder text.
std::optional<std::string_view> folder_name_field(std::string_view line);

// The first line of the folder list open on the channel (at its first
// line) whose folder name field, column 50 on, is the folder text; none
// when no line has it. Reads the list only when it is not the file, or not
// the unchanged file, read before.
std::optional<rf::Text> find_in_folder_list(FolderList& kept, int channel, const rf::Text& folder_text);

}  // namespace descbuild
