#pragma once
// Lines of the programs' input files, built column by column: one place for
// the layouts of FILEDIR.1ST, IONFILES.TXT and MAKEDATA.001 that tests use.
#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

// Lines joined with CR LF after each.
std::string crlf_lines(const std::vector<std::string>& lines);

// A FILEDIR.1ST line: filler in columns 1-17, the drive in column 18, the
// directory in 19-48 (padded with blanks), a mark in the unread column 49,
// and the folder name from column 50.
std::string folder_line(const std::string& drive, const std::string& directory, const std::string& folder);

// One IONFILES.TXT group with one description record and its end line.
std::string group(const std::string& folder, const std::string& file, const std::string& description);

// MAKEDATA.001 columns: a run of blanks, and a description filled with
// blanks to its 40 columns.
std::string blanks(std::size_t count);
std::string described(const std::string& text);

// UTF-8 text as a file in UTF-16 of the byte order given, opening with
// its byte order mark, as Windows editors save "Unicode".
std::string utf16_file(const std::string& utf8, bool big_endian = false);

}  // namespace testing_support
