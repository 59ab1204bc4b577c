#pragma once
// Code page 437 as the terminal shows it: every byte has a character, the
// control bytes their glyphs (1 is a smiling face, 0xEC the infinity sign).
#include <string>

namespace platform {

// The Unicode code point shown for the byte (0 shows as a blank).
char32_t code_page_437_char(unsigned char byte);
// The same character in UTF-8.
std::string code_page_437_utf8(unsigned char byte);

}  // namespace platform
