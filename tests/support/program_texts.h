#pragma once
// What the programs write, as the end-to-end tests expect it, and the input
// lines they are given: one place for the texts several tests compare.
#include <string>
#include <vector>

namespace testing_support {

// The start of a redirected run: an empty line, then the announcement.
extern const std::string descbuild_announcement;
extern const std::string listconv_announcement;

// " ∞ " and a descript.ion path, as a line.
std::string path_message(const std::string& path);
// The summary at column 1, its wait ended by Enter or the end of the input.
std::string summary(long read, long written);
// The report line of an error, with the device data as the report writes it.
std::string report(int number, int section, int device_code = 0, const std::string& device = "");

// Lines joined with CR LF after each.
std::string crlf_lines(const std::vector<std::string>& lines);
// A folder list line: drive in column 18, directory in 19-48, folder from 50.
std::string folder_line(const std::string& drive, const std::string& directory, const std::string& folder);
// One catalogue group with one description record and its end line.
std::string group(const std::string& folder, const std::string& file, const std::string& description);

// A text as the terminal shows it, 0xEC as its UTF-8 character.
std::string as_shown(std::string text);
// A captured screen split into its lines.
std::vector<std::string> lines_of(const std::string& screen);

}  // namespace testing_support
