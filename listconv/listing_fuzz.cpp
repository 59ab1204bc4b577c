// Fuzz target for convert_entry: any line a reader can deliver converts
// without failing, into nothing for a dropped entry or into a line of 49 to
// 89 bytes in fixed columns (number field 8, path field 41, description at
// most 40), the same as a plain column-by-column reference gives.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "listconv/listing.h"
#include "runframe/run_error.h"
#include "runframe/text.h"

namespace {

// Columns count from 1, as in the listing's layout. A line that ends before the column gives an
// empty string, where substr would throw for a start past the end.
std::string columns(const std::string& line, std::size_t first_column, std::size_t count = std::string::npos) {
  return first_column <= line.size() ? line.substr(first_column - 1, count) : std::string();
}

// Pads or cuts, since resize does both: a 43-byte path loses its last 2 bytes in a field of 41.
std::string fitted(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

std::optional<std::string> reference_entry(const std::string& line) {
  const float number = static_cast<float>(rf::parse_number(line.substr(0, 3)));
  // The text's first character, the sign's place, gives way to the slash, so -7 and 7 both become
  // /7.
  const std::string number_field = fitted("/" + rf::number_text(number).substr(1), 8);
  const bool below_100 = number < 100;
  std::string description = columns(line, below_100 ? 6 : 4, 40);
  while (description.size() > 1 && description.back() == ' ') description.pop_back();
  const std::string dos_path = columns(line, below_100 ? 46 : 44);
  if (dos_path.compare(0, 9, "D:\\SCRAP\\") == 0) return std::nullopt;

  std::string mapped = "/mnt/DOS_" + dos_path.substr(0, 1);
  for (std::size_t i = 2; i + 1 < dos_path.size(); ++i) {
    char c = dos_path[i];
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    mapped += c;
  }
  // The description comes last and unpadded, so the length is 8 + 41 = 49 plus 0 to 40 bytes.
  return number_field + fitted(mapped, 41) + description;
}

[[noreturn]] void fail(const char* what, const std::string& line, const std::string& got) {
  std::fprintf(stderr, "convert_entry: %s\n  line \"%s\"\n  got  \"%s\"\n", what, line.c_str(), got.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The longest line the reader delivers.
  if (size > rf::max_text_length - 1) return 0;
  const std::string line(reinterpret_cast<const char*>(data), size);
  std::optional<rf::Text> got;
  try {
    got = listconv::convert_entry(line);
  } catch (const rf::RunError& error) {
    std::fprintf(stderr, "convert_entry: error %d\n", static_cast<int>(error.number));
    std::abort();
  }
  const std::optional<std::string> expected = reference_entry(line);
  if (!got) {
    if (expected) fail("dropped an entry that is kept", line, "");
    return 0;
  }
  if (!expected) fail("kept an entry under D:\\SCRAP\\", line, *got);
  // Has to come before the column check, whose compare throws when the line is shorter than 8
  // bytes.
  if (got->size() < 49 || got->size() > 89) fail("length outside 49 to 89", line, *got);
  if ((*got)[0] != '/' || got->compare(8, 9, "/mnt/DOS_") != 0) fail("fields out of their columns", line, *got);
  if (*got != *expected) fail("differs from the reference", line, *got);
  return 0;
}
