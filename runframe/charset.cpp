/*
 * Maps option values to charsets and turns input lines into one code page 437 byte a character.
 * The chosen input charset is a single value for the process, set by take_input_charset_option and
 * handed out by reference. decode_line does not look at it: the caller passes the charset in, and
 * append_character places what was decoded.
 */
#include "runframe/charset.h"

#include "platform/code_page.h"

namespace rf {

std::optional<Charset> charset_named(std::string_view name) {
  if (name == "ascii") return Charset::ascii;
  if (name == "cp437") return Charset::cp437;
  if (name == "utf-8" || name == "utf8") return Charset::utf8;
  return std::nullopt;
}

std::optional<InputCharset> input_charset_named(std::string_view name) {
  if (name == "cp437") return InputCharset::cp437;
  if (name == "cp1252") return InputCharset::cp1252;
  if (name == "latin1") return InputCharset::latin1;
  if (name == "utf-8" || name == "utf8") return InputCharset::utf8;
  return std::nullopt;
}

InputCharset& input_charset() {
  static InputCharset charset = InputCharset::cp437;
  return charset;
}

bool take_input_charset_option(std::string_view value) {
  const std::optional<InputCharset> charset = input_charset_named(value);
  // An unknown value leaves the earlier choice standing.
  if (charset) input_charset() = *charset;
  return charset.has_value();
}

std::string input_charset_option(InputCharset charset) {
  switch (charset) {
    case InputCharset::cp437: return "--input-charset=cp437";
    case InputCharset::cp1252: return "--input-charset=cp1252";
    case InputCharset::latin1: return "--input-charset=latin1";
    case InputCharset::utf8: return "--input-charset=utf-8";
  }
  return {};
}

namespace {

void append_character(char32_t c, Text& line, std::u32string& lacking) {
  if (c < 0x80) {
    line += static_cast<char>(c);
    return;
  }
  const std::optional<unsigned char> byte = platform::code_page_437_byte(c);
  if (byte) {
    line += static_cast<char>(*byte);
    return;
  }
  // The zeros in the line and the characters in lacking stay in the same order, so a reader can
  // pair them up again.
  line += '\0';
  lacking += c;
}

}  // namespace

void decode_line(std::string_view bytes, InputCharset charset, bool first_line, Text& line, std::u32string& lacking) {
  line.clear();
  lacking.clear();
  if (charset == InputCharset::utf8 && first_line && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  for (std::size_t at = 0; at < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[at]);
    // A byte below 0x80 is the same character in all four charsets, so only higher bytes need a
    // table or a decoder.
    if (byte < 0x80 || charset == InputCharset::cp437) {
      line += bytes[at++];
      continue;
    }
    char32_t c = byte;
    if (charset == InputCharset::cp1252) {
      c = platform::code_page_1252_char(byte);
    } else if (charset == InputCharset::utf8) {
      // A decoded character moves the position past all its bytes, so this branch must not reach
      // the increment below: C3 A9 moves it by two and adds the one byte 82.
      const std::optional<char32_t> decoded = platform::next_utf8_char(bytes, at);
      if (!decoded) {
        line += bytes[at++];
        continue;
      }
      append_character(*decoded, line, lacking);
      continue;
    }
    ++at;
    append_character(c, line, lacking);
  }
}

}  // namespace rf
