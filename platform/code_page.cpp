/*
 * Converts text between single-byte code pages, UTF-8 and UTF-16 with constant tables and bit
 * arithmetic. Decoding UTF-8 rests on one strict step that reads a character and moves a position
 * forward; the length, validity and whole-string functions loop over or wrap it. Going back to
 * code page 437 uses a sorted copy of the upper half table, built on first use. Malformed UTF-8
 * makes a conversion fail as a whole, while malformed UTF-16 becomes replacement characters.
 */
#include "platform/code_page.h"

#include <algorithm>
#include <array>
#include <utility>

namespace platform {
namespace {

// Bytes 0 to 31 and 127 show their glyphs; 32 to 126 are ASCII.
constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

// Indexed by byte - 128. The reverse lookup is built from this same table, so a changed entry
// changes both directions, and a character entered twice would leave one of its bytes unreachable
// from text.
constexpr char32_t high_chars[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  //
};

}  // namespace

// Not fully reversible: byte 0 shows as a blank, which converts back to 0x20, and the glyphs of
// bytes 1 to 31 and 127 have no way back in code_page_437_byte.
char32_t code_page_437_char(unsigned char byte) {
  if (byte < 32) return low_glyphs[byte];
  if (byte == 127) return 0x2302;
  if (byte < 128) return byte;
  return high_chars[byte - 128];
}

// Picks the shortest form that fits: 0xE9 needs two bytes, 0xC0 | 3 and 0x80 | 0x29, giving C3 A9.
// Surrogates and values past 0x10FFFF are not refused here, so callers must pass real characters.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string code_page_437_utf8(unsigned char byte) {
  std::string out;
  append_utf8(out, code_page_437_char(byte));
  return out;
}

// Needs at < text.size(), as the lead byte is read before any length check. On failure at stays
// where it was, so a caller that loops must stop or step on by itself. E2 82 AC gives 2, then
// 0x82, then 0x20AC, and moves at by 3.
std::optional<char32_t> next_utf8_char(std::string_view text, std::size_t& at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) {
    ++at;
    return lead;
  }
  std::size_t length;
  char32_t c, least;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, least = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, least = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, least = 0x10000;
  } else {
    // A continuation byte in lead position, or F8 and above.
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (byte(at + i) & 0x3F);
  }
  // least refuses overlong forms: C0 80 decodes to 0, below the 0x80 a two-byte form must reach.
  // Surrogates are no characters of their own in UTF-8.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  at += length;
  return c;
}

namespace {

// The upper half's characters with their bytes, sorted by character.
const std::array<std::pair<char32_t, unsigned char>, 128>& upper_half_by_char() {
  static const auto table = [] {
    std::array<std::pair<char32_t, unsigned char>, 128> pairs;
    for (int i = 0; i < 128; ++i) pairs[i] = {high_chars[i], static_cast<unsigned char>(128 + i)};
    std::sort(pairs.begin(), pairs.end());
    return pairs;
  }();
  return table;
}

}  // namespace

// 0 stands for both empty input and a malformed or cut-off first character; bytes after the first
// character are not looked at.
std::size_t utf8_char_length(std::string_view bytes) {
  std::size_t at = 0;
  return !bytes.empty() && next_utf8_char(bytes, at) ? at : 0;
}

std::optional<std::u32string> utf8_chars(std::string_view text) {
  std::u32string chars;
  // A character takes at least one byte, so this is enough room.
  chars.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::optional<char32_t> c = next_utf8_char(text, at);
    if (!c) return std::nullopt;
    chars += *c;
  }
  return chars;
}

std::optional<unsigned char> code_page_437_byte(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return static_cast<unsigned char>(c);
  const auto& table = upper_half_by_char();
  // Pairs compare by character first, and the bytes in the table start at 128, so a probe with
  // byte 0 lands on the entry for c if there is one.
  const auto found = std::lower_bound(table.begin(), table.end(), std::make_pair(c, static_cast<unsigned char>(0)));
  if (found == table.end() || found->first != c) return std::nullopt;
  return found->second;
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    if (!next_utf8_char(text, at)) return false;
  }
  return true;
}

// All or nothing: one malformed sequence or one character without a byte, a line break included,
// gives no result. C3 A9 becomes 0xE9 and then byte 0x82.
std::optional<std::string> code_page_437_of_utf8(std::string_view text) {
  const std::optional<std::u32string> chars = utf8_chars(text);
  if (!chars) return std::nullopt;
  std::string bytes;
  bytes.reserve(chars->size());
  for (char32_t c : *chars) {
    const std::optional<unsigned char> byte = code_page_437_byte(c);
    if (!byte) return std::nullopt;
    bytes += static_cast<char>(*byte);
  }
  return bytes;
}

namespace {

// 0x80 to 0x9F of code page 1252; 0 where the byte is unassigned.
constexpr char32_t windows_punctuation[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       //
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  //
};

constexpr char32_t replacement_char = 0xFFFD;

}  // namespace

char32_t code_page_1252_char(unsigned char byte) {
  if (byte < 0x80 || byte > 0x9F) return byte;
  const char32_t c = windows_punctuation[byte - 0x80];
  // An unassigned byte keeps its own value, so 0x81 gives U+0081 and no byte fails.
  return c == 0 ? char32_t{byte} : c;
}

std::string_view plain_stand_in(char32_t c) {
  switch (c) {
    case 0x2018: case 0x2019: case 0x201A: case 0x201B: case 0x2032: case 0x2039: case 0x203A: return "'";
    case 0x201C: case 0x201D: case 0x201E: case 0x201F: case 0x2033: return "\"";
    case 0x2010: case 0x2011: case 0x2012: case 0x2013: case 0x2014: case 0x2015: case 0x2212: return "-";
    case 0x2026: return "...";
    default: return {};
  }
}

// Returns how many bytes were used up. Unless last is set, an odd byte or a first surrogate at the
// end is left uncounted, so the caller can pass it again in front of the next piece.
std::size_t append_utf16_as_utf8(std::string_view bytes, bool big_endian, bool last, std::string& out) {
  const auto unit_at = [&](std::size_t at) -> char32_t {
    const auto first = static_cast<unsigned char>(bytes[at]), second = static_cast<unsigned char>(bytes[at + 1]);
    return big_endian ? (first << 8 | second) : (second << 8 | first);
  };
  std::size_t at = 0;
  while (at + 2 <= bytes.size()) {
    const char32_t unit = unit_at(at);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (at + 4 > bytes.size() && !last) break;
      // With last set the second half may be missing; 0 is no second surrogate, so the lone first
      // one is replaced below.
      const char32_t second = at + 4 <= bytes.size() ? unit_at(at + 2) : 0;
      if (second >= 0xDC00 && second <= 0xDFFF) {
        // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00));
        at += 4;
        continue;
      }
      // Only the lone first half is stepped over, so the unit after it is still decoded in its own
      // right.
      append_utf8(out, replacement_char);
    } else {
      append_utf8(out, unit >= 0xDC00 && unit <= 0xDFFF ? replacement_char : unit);
    }
    at += 2;
  }
  if (last && at < bytes.size()) {
    append_utf8(out, replacement_char);
    at = bytes.size();
  }
  return at;
}

}  // namespace platform
