#include "descbuild/description.h"

#include <string_view>

namespace descbuild {
namespace {

rf::Text description;
char last_kept = ' ';

// Characters whose runs shrink to one, so ruling lines take one position.
bool is_ruling_character(char c) {
  return std::string_view("-=+#<>_*").find(c) != std::string_view::npos;
}

void keep(char c) {
  rf::append(description, std::string_view(&c, 1));
  last_kept = c;
}

}  // namespace

void start_description() {
  description.clear();
  last_kept = ' ';
}

void add_description_record(const rf::Text& line) {
  if (line.size() < 3) return;
  rf::Text text = line.substr(2);
  if (text.size() < 2) return;
  rf::trim_trailing_blanks(text);
  if (text.size() == 1) return;

  // The separating blank comes before any character is looked at, so a
  // record whose characters are all dropped still leaves it behind.
  if (!description.empty() && last_kept != ' ') keep(' ');

  for (char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == last_kept && is_ruling_character(c)) continue;
    if (code > 32 && code < 127) keep(c);
    else if (code == 32 && last_kept != ' ') keep(c);
  }
}

const rf::Text& description_text() { return description; }

}  // namespace descbuild
