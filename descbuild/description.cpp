#include "descbuild/description.h"

#include <array>
#include <string_view>

namespace descbuild {
namespace {

// Characters whose runs shrink to one, so ruling lines take one position.
constexpr std::array<bool, 256> ruling_characters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("-=+#<>_*")) table[c] = true;
  return table;
}();

bool is_ruling_character(char c) { return ruling_characters[static_cast<unsigned char>(c)]; }

}  // namespace

void start_description(Description& description) {
  description.text.clear();
  description.last_kept = ' ';
}

void add_description_record(Description& description, const rf::Text& line) {
  if (line.size() < 3) return;
  std::string_view text(line);
  text.remove_prefix(2);
  if (text.size() < 2) return;
  text = rf::without_trailing_blanks(text);
  if (text.size() == 1) return;

  // The kept characters go straight into the text, which has room for all
  // of them; past the text limit it fails as any text that grows too long
  // does, with the text full up to the limit.
  rf::Text& out = description.text;
  const std::size_t old_size = out.size();
  out.resize(old_size + 1 + text.size());
  char* next = out.data() + old_size;
  char last_kept = description.last_kept;
  // The separating blank comes before any character is looked at, so a
  // record whose characters are all dropped still leaves it behind.
  if (old_size != 0 && last_kept != ' ') *next++ = last_kept = ' ';
  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == last_kept && is_ruling_character(c)) continue;
    if ((code > 32 && code < 127) || (code == 32 && last_kept != ' ')) *next++ = last_kept = c;
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  description.last_kept = last_kept;
  if (out.size() > rf::max_text_length) {
    out.resize(rf::max_text_length);
    description.last_kept = out.back();
    rf::check_text_length(rf::max_text_length + 1);
  }
}

}  // namespace descbuild
