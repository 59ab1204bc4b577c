#include "descbuild/description.h"

#include <string_view>

namespace descbuild {
namespace {

// Characters whose runs shrink to one, so ruling lines take one position.
bool is_ruling_character(char c) {
  return std::string_view("-=+#<>_*").find(c) != std::string_view::npos;
}

void keep(Description& description, char c) {
  rf::append(description.text, std::string_view(&c, 1));
  description.last_kept = c;
}

}  // namespace

void start_description(Description& description) {
  description.text.clear();
  description.last_kept = ' ';
}

void add_description_record(Description& description, const rf::Text& line) {
  if (line.size() < 3) return;
  rf::Text text = line.substr(2);
  if (text.size() < 2) return;
  rf::trim_trailing_blanks(text);
  if (text.size() == 1) return;

  // The separating blank comes before any character is looked at, so a
  // record whose characters are all dropped still leaves it behind.
  if (!description.text.empty() && description.last_kept != ' ') keep(description, ' ');

  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == description.last_kept && is_ruling_character(c)) continue;
    if (code > 32 && code < 127) keep(description, c);
    else if (code == 32 && description.last_kept != ' ') keep(description, c);
  }
}

}  // namespace descbuild
