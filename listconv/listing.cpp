#include "listconv/listing.h"

#include <array>

#include "runframe/channels.h"

namespace listconv {
namespace {

constexpr std::size_t number_field_width = 8;
constexpr std::size_t description_width = 40;

// Appends the text, then blanks or a cut so that what was appended since
// field_start is exactly width characters.
void append_field(rf::Text& out, std::size_t field_start, std::string_view text, std::size_t width) {
  out.append(text.substr(0, width));
  out.resize(field_start + width, ' ');
}

// The line from position start (1-based) to its end, as rf::substring gives it.
std::string_view rest_of(std::string_view line, std::size_t start) {
  return start > line.size() ? std::string_view() : line.substr(start - 1, rf::max_text_length);
}

// A backslash becomes "/" and A to Z become a to z, by one look in a table.
char unix_path_byte(char c) {
  static constexpr auto table = [] {
    std::array<char, 256> bytes{};
    for (int i = 0; i < 256; ++i) bytes[i] = i == '\\' ? '/' : rf::lower_ascii_letter(static_cast<char>(i));
    return bytes;
  }();
  return table[static_cast<unsigned char>(c)];
}

// Appends C:\TOOLS\EDIT\ as /mnt/DOS_C/tools/edit, building no text of its own.
void append_mapped_path(rf::Text& out, std::string_view dos_path) {
  out.append("/mnt/DOS_");
  out.append(dos_path.substr(0, 1));
  // The ":" at position 2 and the closing character are never copied.
  if (dos_path.size() < 4) return;
  const std::size_t inner_start = out.size();
  out.append(dos_path.substr(2, dos_path.size() - 3));
  for (std::size_t i = inner_start; i < out.size(); ++i) out[i] = unix_path_byte(out[i]);
}

}  // namespace

ListingFields listing_fields(std::string_view line) {
  ListingFields fields;
  fields.entry_number = static_cast<rf::Single>(rf::parse_number(line.substr(0, 3)));
  const bool short_number = fields.entry_number < 100;
  fields.path_column = short_number ? 46 : 44;
  fields.description = rest_of(line, short_number ? 6 : 4).substr(0, description_width);
  fields.dos_path = rest_of(line, fields.path_column);
  return fields;
}

bool is_dropped(const ListingFields& fields) { return fields.dos_path.substr(0, 9) == "D:\\SCRAP\\"; }

rf::Text map_dos_path(const rf::Text& dos_path) {
  rf::Text mapped;
  append_mapped_path(mapped, dos_path);
  rf::check_text_length(mapped.size());
  return mapped;
}

std::optional<rf::Text> convert_entry(const rf::Text& line) {
  rf::Text result;
  if (!convert_entry(line, result)) return std::nullopt;
  return result;
}

bool convert_entry(const rf::Text& line, rf::Text& result) {
  const ListingFields fields = listing_fields(line);
  if (is_dropped(fields)) return false;
  const rf::Text number = rf::number_text(fields.entry_number);
  const std::string_view dos_path = fields.dos_path;
  const std::string_view description = rf::without_trailing_blanks(fields.description);

  result.clear();
  result.reserve(number_field_width + path_field_width + description.size());
  // The number text's sign position is dropped, so -7 shows as /7.
  result.push_back('/');
  append_field(result, 0, std::string_view(number).substr(1), number_field_width);
  const std::size_t path_start = result.size();
  append_mapped_path(result, dos_path);
  rf::check_text_length(result.size() - path_start);
  append_field(result, path_start, {}, path_field_width);
  result.append(description);
  return true;
}

void convert_listing() {
  rf::open_for_reading(listing_name, listing_channel);
  rf::open_for_writing(output_name, output_channel);
  // One line and one output line, their room used again for every entry.
  rf::Text line, converted;
  while (!rf::text_at_end(listing_channel)) {
    rf::read_text_line(listing_channel, line);
    if (convert_entry(line, converted)) rf::write_text_line(output_channel, converted);
  }
}

}  // namespace listconv
