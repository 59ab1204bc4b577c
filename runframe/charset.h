#pragma once
// What the programs keep of characters outside printable ASCII: nothing
// (the DOS default), code page 437 bytes, or UTF-8 for Linux readers; and
// what their input files were written in.
#include <optional>
#include <string>
#include <string_view>

#include "runframe/text.h"

namespace rf {

enum class Charset { ascii, cp437, utf8 };

// The charset an option value names ("ascii", "cp437", "utf-8"); nothing
// for any other value.
std::optional<Charset> charset_named(std::string_view name);

// What an input file was written in: code page 437 (DOS, the default), code
// page 1252 (Windows editors), Latin-1 (ISO 8859-1) or UTF-8.
enum class InputCharset { cp437, cp1252, latin1, utf8 };

// The input charset an option value names ("cp437", "cp1252", "latin1",
// "utf-8"); nothing for any other value.
std::optional<InputCharset> input_charset_named(std::string_view name);
// The choice of this process (--input-charset); code page 437 unless the
// option changed it.
InputCharset& input_charset();
// Takes the value of --input-charset; false for a value it does not know.
bool take_input_charset_option(std::string_view value);
// The option as a user gives it: "--input-charset=cp1252".
std::string input_charset_option(InputCharset charset);

// A line of an input written in the charset, in the form every input line
// is read in: one byte a character, code page 437 bytes, and byte 0 (which
// no line read holds otherwise) for each character code page 437 lacks,
// that character appended to `lacking`. In UTF-8, a byte that starts no
// character stands for itself, as in a DOS file; a byte order mark in front
// of a first line is left out.
void decode_line(std::string_view bytes, InputCharset charset, bool first_line, Text& line, std::u32string& lacking);

}  // namespace rf
