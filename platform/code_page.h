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

}  // namespace platform
