#pragma once
// The folder lines of FILEDIR.1ST by folder name, read once and kept for as
// long as the file stays the same, so that lookups do not read it again.
#include <optional>

#include "runframe/text.h"

namespace descbuild {

// The first line of the folder list open on the channel (at its first
// line) whose folder name field, column 50 on, is the folder text; none
// when no line has it. Reads the list only when it is not the file, or not
// the unchanged file, read before.
std::optional<rf::Text> find_in_folder_list(int channel, const rf::Text& folder_text);

// Forgets what was read, so the next lookup reads the list again.
void forget_folder_list();

}  // namespace descbuild
