#pragma once
// Texts and numbers as both programs see them: byte strings of code page 437
// of at most 32 767 bytes, single-precision counters, and the text helpers.
#include <string>
#include <string_view>

namespace rf {

using Text = std::string;
constexpr std::size_t max_text_length = 32767;

// Fails with 5 when the text is longer than a text may be.
void check_text_length(std::size_t length);

// a followed by b; fails with 5 past 32 767 bytes.
Text join(std::string_view a, std::string_view b);
// Appends in place under the same rule.
void append(Text& text, std::string_view more);

// Counters and loop positions are single-precision values.
using Single = float;
// value + 1, summed wider and rounded back to single (stops at 16 777 216).
Single add_one(Single value);

// The text form: a sign position and up to 7 significant digits.
Text number_text(Single value);
// Reads a number the way the programs' input parser does; fails with 6 on overflow.
double parse_number(std::string_view text);

// Up to count bytes from position start (1 on); empty past the end. Fails
// with 5 for a start below 1 or a negative count.
Text substring(std::string_view text, int start, int count);

// Removes trailing blanks down to position 2; position 1 always stays.
void trim_trailing_blanks(Text& text);
// The same cut as a view of the text.
std::string_view without_trailing_blanks(std::string_view text);
// A to Z become a to z; every other byte stays.
void lower_ascii_letters(Text& text);
constexpr char lower_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace rf
