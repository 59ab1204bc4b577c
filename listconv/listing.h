#pragma once
// The listing conversion: MAKEDATA.001 (entry number, description and DOS
// path in fixed columns) to filedirg.001 with the paths under /mnt/DOS_<drive>.
#include <optional>

#include "runframe/text.h"

namespace listconv {

// Converts every entry of MAKEDATA.001 into filedirg.001.
void convert_listing();
// One listing line to one output line, or nothing for a dropped entry.
std::optional<rf::Text> convert_entry(const rf::Text& line);

}  // namespace listconv
