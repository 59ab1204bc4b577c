#pragma once
// The one-line description of a catalogue group, built from its description
// records: joined by single blanks, runs of blanks and of ruling characters
// collapsed, everything outside printable ASCII dropped.
#include "runframe/charset.h"
#include "runframe/text.h"

namespace descbuild {

// The description of the group in hand.
struct Description {
  rf::Text text;
  char last_kept = ' ';  // the character last appended, a separating blank included
  // Characters outside printable ASCII: dropped (ascii), or kept as code
  // page 437 bytes or in UTF-8. Beyond ascii, a record in valid UTF-8 that
  // holds a character beyond ASCII is read as UTF-8, any other as code
  // page 437, and runs of box-drawing characters shrink as ruling runs do.
  rf::Charset charset = rf::Charset::ascii;
  char32_t last_kept_char = U' ';  // beyond ascii: the character last appended
};

// Empties the description text; the last kept character becomes a blank.
void start_description(Description& description);
// Adds the cleaned text of one description record (a whole line, "3" in
// column 1), or nothing for a record too short to count.
void add_description_record(Description& description, const rf::Text& line);

}  // namespace descbuild
