#pragma once
// Code page 437 as the terminal shows it: every byte has a character, the
// control bytes their glyphs (1 is a smiling face, 0xEC the infinity sign).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The Unicode code point shown for the byte (0 shows as a blank).
char32_t code_page_437_char(unsigned char byte);
// The same character in UTF-8.
std::string code_page_437_utf8(unsigned char byte);

// Appends the character in UTF-8.
void append_utf8(std::string& out, char32_t c);
// The characters of UTF-8 text; nothing when it is malformed (overlong
// forms, surrogates, anything past U+10FFFF).
std::optional<std::u32string> utf8_chars(std::string_view text);
// The byte of code page 437 for a printable ASCII character or one of the
// upper half (é, ß, ─, ...); nothing for any other.
std::optional<unsigned char> code_page_437_byte(char32_t c);

// The next character of UTF-8 text from `at`, which moves past it; nothing
// (and `at` unmoved) at a malformed sequence.
std::optional<char32_t> next_utf8_char(std::string_view text, std::size_t& at);
// The length of the well-formed UTF-8 character the bytes start with (1
// for ASCII); 0 when they start none.
std::size_t utf8_char_length(std::string_view bytes);
// True when the bytes are well-formed UTF-8 (no overlong forms, no
// surrogates, nothing past U+10FFFF).
bool is_valid_utf8(std::string_view text);
// UTF-8 text as code page 437 bytes: printable ASCII stays, and characters
// of the upper half (é, ß, ─, ...) become their bytes. Nothing when the
// text is no valid UTF-8 or holds a character the code page lacks or keeps
// only among its control glyphs.
std::optional<std::string> code_page_437_of_utf8(std::string_view text);

// The character of a byte of code page 1252, the Windows code page of
// western Europe: Latin-1 with punctuation (curly quotes, dashes, the
// ellipsis, the euro sign) in 0x80 to 0x9F. The five bytes it leaves
// unassigned stay the control codes of those numbers.
char32_t code_page_1252_char(unsigned char byte);
// The nearest plain ASCII for a punctuation character that has no place in
// code page 437 or ASCII: curly and low quotes as " and ', dashes and the
// minus sign as -, the ellipsis as ...; empty for any other character.
std::string_view plain_stand_in(char32_t c);

// UTF-16 bytes (little-endian, or big-endian) as UTF-8 appended to out;
// returns how many bytes were taken. An odd last byte, or a first half of a
// pair whose second half is not there yet, is left for the next call
// unless the bytes are the last; an unpaired half becomes U+FFFD.
std::size_t append_utf16_as_utf8(std::string_view bytes, bool big_endian, bool last, std::string& out);

}  // namespace platform
