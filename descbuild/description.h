#pragma once
// The one-line description of a catalogue group, built from its description
// records: joined by single blanks, runs of blanks and of ruling characters
// collapsed, everything outside printable ASCII dropped.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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
  // A catalogue read in another charset than code page 437 (or in UTF-16):
  // its records are code page 437 bytes, each byte 0 standing for the next
  // of these characters, which the code page lacks. Such records are read
  // character by character with every charset, and punctuation that ascii
  // or code page 437 lacks is written as its nearest plain characters.
  // nullptr for a catalogue read as it is.
  const std::u32string* lacking = nullptr;
};

// A run of characters the cleaning drops that a reader would miss: codes
// outside 32 to 126 (ruling repeats and extra blanks are not such losses).
struct DroppedRun {
  std::size_t column;  // of its first character in the record, from 1
  std::size_t length;   // in bytes
  bool glued;  // the kept characters on both sides close up, no blank between
  bool utf8 = false;  // the record was read as UTF-8: a character may take several bytes
};

// Told what the cleaning of a record drops, so that a check reports the
// run's own losses.
class DropObserver {
 public:
  virtual ~DropObserver() = default;
  // A record that lost characters: the whole line, what it added to the
  // description text, and the runs dropped from it, in order.
  virtual void dropped(const rf::Text& line, std::string_view added, const std::vector<DroppedRun>& runs) = 0;
  // A record that kept characters beyond ASCII (a charset other than
  // ascii): how many, and whether the record was read as UTF-8.
  virtual void kept_beyond_ascii(const rf::Text& /*line*/, std::size_t /*count*/, bool /*utf8*/) {}
};

// Empties the description text; the last kept character becomes a blank.
void start_description(Description& description);
// Adds the cleaned text of one description record (a whole line, "3" in
// column 1), or nothing for a record too short to count; tells the
// observer, when there is one, what it dropped.
void add_description_record(Description& description, const rf::Text& line, DropObserver* observer = nullptr);

}  // namespace descbuild
