#include "listconv/listing.h"

#include <array>
#include <algorithm>

#include "platform/code_page.h"
#include "runframe/channels.h"

namespace listconv {
namespace {

constexpr std::size_t description_width = 40;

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

constexpr std::string_view mount = "/mnt/DOS_";

// The part of a DOS path that is mapped: the ":" at position 2 and the
// closing character are never copied.
std::string_view inner_path(std::string_view dos_path) {
  return dos_path.size() < 4 ? std::string_view() : dos_path.substr(2, dos_path.size() - 3);
}

// The entry number of three characters. Digits and blanks alone (nearly
// every listing line) are read here, as the general number reading would
// read them, blanks between the digits ignored; anything else goes to it.
rf::Single entry_number(std::string_view line) {
  if (line.size() >= 3) {
    int value = 0;
    bool plain = true;
    for (std::size_t i = 0; i < 3 && plain; ++i) {
      const char c = line[i];
      if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
      else plain = c == ' ';
    }
    if (plain) return static_cast<rf::Single>(value);
  }
  return static_cast<rf::Single>(rf::parse_number(line.substr(0, 3)));
}

// The number field: "/" and the number without its sign position, so -7
// shows as /7, over blanks already in the field. A whole number below 1000
// is written digit by digit.
void put_number_field(char* out, rf::Single number) {
  *out++ = '/';
  if (number >= 0 && number < 1000 && number == static_cast<float>(static_cast<int>(number))) {
    char digits[3];
    std::size_t start = sizeof digits;
    auto rest = static_cast<int>(number);
    do {
      digits[--start] = static_cast<char>('0' + rest % 10);
      rest /= 10;
    } while (rest > 0);
    std::copy(digits + start, digits + sizeof digits, out);
    return;
  }
  const rf::Text text = rf::number_text(number);
  const std::string_view shown = std::string_view(text).substr(1, number_field_width - 1);
  std::copy(shown.begin(), shown.end(), out);
}

// The path field: C:\TOOLS\EDIT\ as /mnt/DOS_C/tools/edit over blanks
// already in the field, cut to it. Only the characters that stay in the
// field are mapped, but a mapped path too long for a text fails as
// building it would. Returns the length of the whole mapped path.
std::size_t put_path_field(char* out, std::string_view dos_path) {
  const std::string_view inner = inner_path(dos_path);
  const std::size_t mapped_length = mount.size() + dos_path.substr(0, 1).size() + inner.size();
  rf::check_text_length(mapped_length);
  char* const start = out;
  std::copy(mount.begin(), mount.end(), out);
  out += mount.size();
  if (!dos_path.empty()) *out++ = dos_path[0];
  const std::size_t room = path_field_width - static_cast<std::size_t>(out - start);
  const std::size_t kept = inner.size() < room ? inner.size() : room;
  for (std::size_t i = 0; i < kept; ++i) out[i] = unix_path_byte(inner[i]);
  return mapped_length;
}

// Builds the output line of the kept entry at out, which has room for
// converted_line_room bytes; returns its length. Both fixed fields are
// blanked in one go and their texts written over the blanks.
std::size_t put_converted(const ListingFields& fields, char* out, std::size_t& mapped_path_length) {
  std::fill_n(out, number_field_width + path_field_width, ' ');
  put_number_field(out, fields.entry_number);
  mapped_path_length = put_path_field(out + number_field_width, fields.dos_path);
  char* const end = out + number_field_width + path_field_width;
  const std::string_view description = rf::without_trailing_blanks(fields.description);
  std::copy(description.begin(), description.end(), end);
  return static_cast<std::size_t>(end + description.size() - out);
}

void put_converted(const ListingFields& fields, ConvertedLine& converted) {
  converted.length = put_converted(fields, converted.bytes, converted.mapped_path_length);
}

// Where in the line the byte at `at` of its converted line was copied
// from, for a byte that is a copy (the drive letter, the path, the
// description); the line's size for any other.
std::size_t source_in_line(const ListingFields& fields, std::string_view line, std::size_t at) {
  const auto offset = [&](std::string_view field) { return static_cast<std::size_t>(field.data() - line.data()); };
  const std::size_t drive_at = number_field_width + mount.size();
  const std::size_t description_at = number_field_width + path_field_width;
  if (at >= description_at) return offset(fields.description) + (at - description_at);
  if (at == drive_at && !fields.dos_path.empty()) return offset(fields.dos_path);
  if (at > drive_at && fields.dos_path.size() >= 4) return offset(fields.dos_path) + 2 + (at - drive_at - 1);
  return line.size();
}

}  // namespace

ListingFields listing_fields(std::string_view line) {
  ListingFields fields;
  fields.entry_number = entry_number(line);
  const bool short_number = fields.entry_number < 100;
  fields.path_column = short_number ? 46 : 44;
  fields.description = rest_of(line, short_number ? 6 : 4).substr(0, description_width);
  fields.dos_path = rest_of(line, fields.path_column);
  return fields;
}

bool is_dropped(const ListingFields& fields) { return fields.dos_path.substr(0, 9) == "D:\\SCRAP\\"; }

namespace {

// The conversion of one line for the entry calls. The run's loop takes the
// same three steps, but builds the line in the output channel's buffer
// where it has the room.
bool convert_line(std::string_view line, ConvertedLine& converted) {
  const ListingFields fields = listing_fields(line);
  if (is_dropped(fields)) return false;
  put_converted(fields, converted);
  return true;
}

}  // namespace

rf::Text map_dos_path(const rf::Text& dos_path) {
  rf::Text mapped(mount);
  mapped.append(dos_path.substr(0, 1));
  for (const char c : inner_path(dos_path)) mapped += unix_path_byte(c);
  rf::check_text_length(mapped.size());
  return mapped;
}

std::optional<rf::Text> convert_entry(const rf::Text& line) {
  rf::Text result;
  if (!convert_entry(line, result)) return std::nullopt;
  return result;
}

bool convert_entry(const rf::Text& line, rf::Text& result) {
  ConvertedLine converted;
  if (!convert_entry(line, converted)) return false;
  result.assign(converted.text());
  return true;
}

bool convert_entry(std::string_view line, ConvertedLine& converted) { return convert_line(line, converted); }

rf::Charset& output_charset() {
  static rf::Charset charset = rf::Charset::cp437;
  return charset;
}

bool take_charset_option(std::string_view value) {
  const std::optional<rf::Charset> charset = rf::charset_named(value);
  if (!charset || *charset == rf::Charset::ascii) return false;
  output_charset() = *charset;
  return true;
}

void append_in_utf8(std::string_view line, rf::Text& out) {
  for (const char c : line) {
    if (static_cast<unsigned char>(c) < 128) out += c;
    else platform::append_utf8(out, platform::code_page_437_char(static_cast<unsigned char>(c)));
  }
}

bool convert_decoded_entry(std::string_view line, const std::u32string& lacking, rf::Charset charset, rf::Text& out) {
  const ListingFields fields = listing_fields(line);
  if (is_dropped(fields)) return false;
  ConvertedLine converted;
  put_converted(fields, converted);
  // The characters by their place in the line.
  std::u32string by_place(line.size(), U'\0');
  std::size_t next = 0;
  for (std::size_t at = 0; at < line.size() && next < lacking.size(); ++at) {
    if (line[at] == '\0') by_place[at] = lacking[next++];
  }
  out.clear();
  const std::string_view text = converted.text();
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte != 0) {
      if (charset == rf::Charset::utf8) append_in_utf8(text.substr(at, 1), out);
      else out += text[at];
      continue;
    }
    const std::size_t place = source_in_line(fields, line, at);
    const char32_t c = place < by_place.size() ? by_place[place] : U'\0';
    if (charset == rf::Charset::utf8) {
      platform::append_utf8(out, c);
    } else {
      const std::string_view stand_in = platform::plain_stand_in(c);
      out += stand_in.empty() ? "?" : stand_in;
    }
  }
  return true;
}

void convert_listing() {
  rf::open_input_for_reading(listing_name, listing_channel, rf::input_charset());
  rf::open_for_writing(output_name, output_channel);
  // One line, its room used again for the lines that must be gathered.
  rf::Text line;
  ConvertedLine converted;
  const bool utf8 = output_charset() == rf::Charset::utf8;
  rf::Text in_utf8;
  while (!rf::text_at_end(listing_channel)) {
    const std::string_view read = rf::read_text_line_view(listing_channel, line);
    if (const std::u32string* lacking = rf::lacking_characters(listing_channel); lacking && !lacking->empty()) {
      if (convert_decoded_entry(read, *lacking, output_charset(), in_utf8)) rf::write_text_line(output_channel, in_utf8);
      continue;
    }
    const ListingFields fields = listing_fields(read);
    if (is_dropped(fields)) continue;
    if (!utf8) {
      // Built straight in the channel's buffer where it has the room, as
      // it has for all but about one line in six.
      if (char* room = rf::text_line_room(output_channel, converted_line_room)) {
        std::size_t mapped_path_length = 0;
        rf::end_line_in_room(output_channel, put_converted(fields, room, mapped_path_length));
        continue;
      }
      put_converted(fields, converted);
      rf::write_text_line(output_channel, converted.text());
      continue;
    }
    put_converted(fields, converted);
    in_utf8.clear();
    append_in_utf8(converted.text(), in_utf8);
    rf::write_text_line(output_channel, in_utf8);
  }
}

}  // namespace listconv
