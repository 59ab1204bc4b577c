#pragma once
// What the programs write, as the end-to-end tests expect it: one place for
// the texts several tests compare.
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
// The catalogue sequence error at a record number, its wait ended by Enter
// or the end of the input.
std::string sequence_error(long record);
// The report line of an error, with the device data as the report writes it.
std::string report(int number, int section, int device_code = 0, const std::string& device = "");

// The line on standard error after a run whose input file is missing from
// the folder that is C: when no drive is set.
std::string missing_input_cause(const std::string& program, const std::string& folder, const std::string& file);

// A text as the terminal shows it, 0xEC as its UTF-8 character.
std::string as_shown(std::string text);
// A captured screen split into its lines.
std::vector<std::string> lines_of(const std::string& screen);

}  // namespace testing_support
