#pragma once
// The one-line description of a catalogue group, built from its description
// records: joined by single blanks, runs of blanks and of ruling characters
// collapsed, everything outside printable ASCII dropped.
#include "runframe/text.h"

namespace descbuild {

// The description of the group in hand.
struct Description {
  rf::Text text;
  char last_kept = ' ';  // the character last appended, a separating blank included
};

// Empties the description text; the last kept character becomes a blank.
void start_description(Description& description);
// Adds the cleaned text of one description record (a whole line, "3" in
// column 1), or nothing for a record too short to count.
void add_description_record(Description& description, const rf::Text& line);

}  // namespace descbuild
