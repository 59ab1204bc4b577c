/*
 * Holds the process's one set of entry choices, which the option functions change in place through
 * entry_options().
 */
#include "descbuild/entry_options.h"

#include <optional>

namespace descbuild {

EntryOptions& entry_options() {
  static EntryOptions options;
  return options;
}

bool take_charset_option(std::string_view value) {
  const std::optional<rf::Charset> charset = rf::charset_named(value);
  // An unknown name leaves the earlier choice standing.
  if (charset) entry_options().charset = *charset;
  return charset.has_value();
}

bool take_names_option(std::string_view value) {
  // Matched exactly, so "DOS" is refused.
  if (value == "dos") entry_options().names = NameSpelling::dos;
  else if (value == "host") entry_options().names = NameSpelling::host;
  else return false;
  return true;
}

void take_keep_option() { entry_options().keep = true; }

}  // namespace descbuild
