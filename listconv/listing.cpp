#include "listconv/listing.h"

#include "runframe/channels.h"

namespace listconv {
namespace {

constexpr int listing_channel = 1;
constexpr int output_channel = 2;
constexpr int number_field_width = 8;
constexpr int path_field_width = 41;
constexpr int description_width = 40;

// Fills with blanks or cuts to exactly width characters.
rf::Text fit_field(rf::Text text, int width) {
  text.resize(static_cast<std::size_t>(width), ' ');
  return text;
}

}  // namespace

rf::Text map_dos_path(const rf::Text& dos_path) {
  rf::Text mapped = rf::join("/mnt/DOS_", rf::left_part(dos_path, 1));
  // The ":" at position 2 and the closing character are never copied.
  const int length = static_cast<int>(dos_path.size());
  rf::Text inner = length >= 4 ? rf::substring(dos_path, 3, length - 3) : rf::Text();
  for (char& c : inner) {
    if (c == '\\') c = '/';
  }
  rf::lower_ascii_letters(inner);
  rf::append(mapped, inner);
  return mapped;
}

std::optional<rf::Text> convert_entry(const rf::Text& line) {
  const rf::Single entry_number = static_cast<rf::Single>(rf::parse_number(rf::left_part(line, 3)));
  // The number text's sign position is dropped, so -7 shows as /7.
  rf::Text number_field = rf::join("/", rf::substring(rf::number_text(entry_number), 2, rf::max_text_length));

  const bool short_number = entry_number < 100;
  rf::Text description = rf::substring(line, short_number ? 6 : 4, description_width);
  rf::trim_trailing_blanks(description);
  const rf::Text dos_path = rf::substring(line, short_number ? 46 : 44, rf::max_text_length);

  if (rf::left_part(dos_path, 9) == "D:\\SCRAP\\") return std::nullopt;

  rf::Text result = fit_field(number_field, number_field_width);
  rf::append(result, fit_field(map_dos_path(dos_path), path_field_width));
  rf::append(result, description);
  return result;
}

void convert_listing() {
  rf::open_for_reading("MAKEDATA.001", listing_channel);
  rf::open_for_writing("filedirg.001", output_channel);
  while (!rf::text_at_end(listing_channel)) {
    const std::optional<rf::Text> converted = convert_entry(rf::read_text_line(listing_channel));
    if (converted) rf::write_text_line(output_channel, *converted);
  }
}

}  // namespace listconv
