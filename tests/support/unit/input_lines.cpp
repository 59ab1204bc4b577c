/*
 * Builds input lines as plain strings, with the padding worked out from the text's length so that
 * later columns stay in place.
 */
#include "tests/support/unit/input_lines.h"

namespace testing_support {

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string bytes;
  for (const auto& line : lines) bytes += line + "\r\n";
  return bytes;
}

// A directory of 6 characters gets 24 blanks. It must not exceed 30, as the unsigned subtraction
// would wrap.
std::string folder_line(const std::string& drive, const std::string& directory, const std::string& folder) {
  // Column 49 is never read: a mark there rather than a blank shows it.
  return "disk 1 folder    " + drive + directory + std::string(30 - directory.size(), ' ') + "|" + folder;
}

std::string group(const std::string& folder, const std::string& file, const std::string& description) {
  return crlf_lines({"1 " + folder, "2 " + file, "3 " + description, ""});
}

std::string blanks(std::size_t count) { return std::string(count, ' '); }

// The text may have at most 40 characters, for the same reason.
std::string described(const std::string& text) { return text + blanks(40 - text.size()); }

}  // namespace testing_support
