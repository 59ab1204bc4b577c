#pragma once
// Turns the bytes a terminal sends for a key into the PC's key: a character
// is one byte, a cursor or function key (an escape sequence) is 0 followed
// by its scan code.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct DecodedKey {
  bool complete = false;  // false: the key may go on in bytes not read yet
  std::size_t used = 0;   // bytes of the input that form the key
  std::string key;        // empty for a sequence that stands for no PC key
};

// Decodes the key at the front of bytes. With more_may_come false a
// sequence cut short is taken as it stands (a lone ESC is the Esc key).
DecodedKey decode_key(std::string_view bytes, bool more_may_come);

}  // namespace platform
