#pragma once
// How entry lines are written, as the command line chose: what the
// description cleaning keeps beyond printable ASCII. A run and a check
// read the same choice.
#include <string_view>

#include "runframe/charset.h"

namespace descbuild {

struct EntryOptions {
  rf::Charset charset = rf::Charset::ascii;
};

// The choice of this process; the defaults unless an option changed them.
EntryOptions& entry_options();

// Takes the value of --charset; false for a value it does not know.
bool take_charset_option(std::string_view value);

}  // namespace descbuild
