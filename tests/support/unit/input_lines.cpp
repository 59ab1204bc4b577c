/*
 * Builds input lines and files for tests as byte strings in memory. Widths are counted in bytes,
 * and the group builder gets its line ends from the CR LF joiner.
 */
#include "tests/support/unit/input_lines.h"

namespace testing_support {

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// The directory may have at most 30 bytes, as the padding is an unsigned difference.
std::string folder_line(const std::string& drive, const std::string& directory, const std::string& folder) {
  // Column 49 is never read: a mark there rather than a blank shows it.
  return "disk 1 folder    " + drive + directory + std::string(30 - directory.size(), ' ') + "|" + folder;
}

std::string group(const std::string& folder, const std::string& file, const std::string& description) {
  // The empty last string becomes a bare CR LF, the group's end line.
  return crlf_lines({"1 " + folder, "2 " + file, "3 " + description, ""});
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

std::string described(const std::string& text) { return text + blanks(40 - text.size()); }

std::string utf16_file(const std::string& utf8, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  const auto put = [&](unsigned unit) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  };
  for (std::size_t at = 0; at < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    // The mask keeps the lead byte's payload: for E2 82 AC it is 0x0F, giving 2, and the loop then
    // reaches 0x20AC.
    unsigned c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) c = c << 6 | (static_cast<unsigned char>(utf8[at + i]) & 0x3F);
    at += length;
    if (c < 0x10000) {
      put(c);
    } else {
      // Above 0xFFFF a surrogate pair is needed: 0x1F600 leaves 0xF600, giving 0xD83D and 0xDE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    }
  }
  return bytes;
}

}  // namespace testing_support
