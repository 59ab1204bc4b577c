#pragma once
// How entry lines are written, as the command line chose: how the file's
// name is spelled, what the description cleaning keeps beyond printable
// ASCII, and whether entries of the old descript.ion files are kept. A run
// and a check read the same choice.
#include <string_view>

#include "runframe/charset.h"

namespace descbuild {

// The name of an entry: the catalogue's file name in lower case (dos), or
// the file's own name in its folder on the host (host), for readers that
// compare names exactly.
enum class NameSpelling { dos, host };

struct EntryOptions {
  rf::Charset charset = rf::Charset::ascii;
  NameSpelling names = NameSpelling::dos;
  // --keep: entries of an old descript.ion for files the catalogue does not
  // describe are kept, after the catalogue's.
  bool keep = false;
};

// The choice of this process; the defaults unless an option changed them.
EntryOptions& entry_options();

// Takes the value of --charset; false for a value it does not know.
bool take_charset_option(std::string_view value);
// Takes the value of --names; false for a value it does not know.
bool take_names_option(std::string_view value);
// Takes --keep.
void take_keep_option();

}  // namespace descbuild
