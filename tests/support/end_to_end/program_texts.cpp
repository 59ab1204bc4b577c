/*
 * Builds the exact bytes the tests compare with captured output, so each space, CR LF and 0xEC
 * byte counts. as_shown turns such a text into UTF-8 for comparing with a terminal screen.
 */
#include "tests/support/end_to_end/program_texts.h"

#include <sstream>

namespace testing_support {

// The space after \xEC also ends the escape: a hex digit directly after it would be read as part
// of the number.
const std::string descbuild_announcement = "\r\n \xEC Creating descript.ion files\r\n";
const std::string listconv_announcement = "\r\n \xEC Converting MAKEDATA.001 to filedirg.001\r\n";

std::string path_message(const std::string& path) { return " \xEC " + path + "\r\n"; }

std::string summary(long read, long written) {
  return "Records READ: " + std::to_string(read) + "  Records WRITTEN: " + std::to_string(written) + "? \r\n";
}

std::string sequence_error(long record) {
  return " \xEC IONFILES.TXT sequence error 2 \r\n \xEC   Record number " + std::to_string(record) +
         " ... <RETURN> ? \r\n";
}

std::string report(int number, int section, int device_code, const std::string& device) {
  return " \xEC Internal Error " + std::to_string(number) + "   Line " + std::to_string(section) + "   Dev " +
         std::to_string(device_code) + "  " + device + " <Return>";
}

std::string missing_input_cause(const std::string& program, const std::string& folder, const std::string& file) {
  return program + ": C:\\" + file + ": " + folder + " holds no file named " + file +
         " (C: is the working folder, no DOS_DRIVE_ setting)\n";
}

std::string as_shown(std::string text) {
  // The three bytes put in hold no 0xEC, so each pass leaves one fewer and the loop ends.
  for (std::size_t at; (at = text.find('\xEC')) != std::string::npos;) text.replace(at, 1, "\xE2\x88\x9E");
  return text;
}

std::vector<std::string> lines_of(const std::string& screen) {
  std::vector<std::string> lines;
  std::stringstream in(screen);
  // Splits at LF only, so a CR stays at the end of its line; a final LF adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace testing_support
