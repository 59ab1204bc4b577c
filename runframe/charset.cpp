/*
 * Matches an option's value exactly and case-sensitively against the known spellings; "utf8" also
 * passes.
 */
#include "runframe/charset.h"

namespace rf {

std::optional<Charset> charset_named(std::string_view name) {
  if (name == "ascii") return Charset::ascii;
  if (name == "cp437") return Charset::cp437;
  if (name == "utf-8" || name == "utf8") return Charset::utf8;
  return std::nullopt;
}

}  // namespace rf
