#include "platform/key_decoding.h"

namespace platform {
namespace {

constexpr char esc = '\x1b';

std::string scan_key(int scan_code) {
  if (scan_code == 0) return "";
  return std::string(1, '\0') + static_cast<char>(scan_code);
}

// Final letters of CSI and SS3 sequences: arrows, Home, End, F1 to F4.
int scan_of_letter(char letter) {
  switch (letter) {
    case 'A': return 72;  // Up
    case 'B': return 80;  // Down
    case 'C': return 77;  // Right
    case 'D': return 75;  // Left
    case 'H': return 71;  // Home
    case 'F': return 79;  // End
    case 'P': return 59;  // F1
    case 'Q': return 60;
    case 'R': return 61;
    case 'S': return 62;  // F4
    case 'Z': return 15;  // Shift-Tab
    default: return 0;
  }
}

// CSI n ~ keys.
int scan_of_number(int number) {
  switch (number) {
    case 1: case 7: return 71;  // Home
    case 2: return 82;          // Ins
    case 3: return 83;          // Del
    case 4: case 8: return 79;  // End
    case 5: return 73;          // PgUp
    case 6: return 81;          // PgDn
    case 11: case 12: case 13: case 14: case 15: return 59 + number - 11;  // F1-F5
    case 17: case 18: case 19: case 20: case 21: return 64 + number - 17;  // F6-F10
    case 23: return 133;  // F11
    case 24: return 134;  // F12
    default: return 0;
  }
}

DecodedKey finished(std::size_t used, std::string key) { return DecodedKey{true, used, std::move(key)}; }

DecodedKey decode_csi(std::string_view bytes, bool more_may_come) {
  // The Linux console sends F1 to F5 as ESC [ [ A to ESC [ [ E.
  if (bytes.size() >= 3 && bytes[2] == '[') {
    if (bytes.size() == 3) return more_may_come ? DecodedKey{} : finished(1, std::string(1, esc));
    char letter = bytes[3];
    return finished(4, letter >= 'A' && letter <= 'E' ? scan_key(59 + letter - 'A') : "");
  }
  std::size_t end = 2;
  while (end < bytes.size() && static_cast<unsigned char>(bytes[end]) >= 0x20 &&
         static_cast<unsigned char>(bytes[end]) <= 0x3F) {
    ++end;
  }
  if (end == bytes.size()) return more_may_come ? DecodedKey{} : finished(1, std::string(1, esc));
  char final_byte = bytes[end];
  std::size_t used = end + 1;
  if (static_cast<unsigned char>(final_byte) < 0x40 || static_cast<unsigned char>(final_byte) > 0x7E) {
    return finished(1, std::string(1, esc));  // not a sequence after all: Esc, then the rest
  }
  if (final_byte != '~') return finished(used, scan_key(scan_of_letter(final_byte)));
  // The first parameter names the key; modifiers after ";" are dropped.
  int number = 0;
  for (std::size_t i = 2; i < end && bytes[i] >= '0' && bytes[i] <= '9'; ++i) number = number * 10 + (bytes[i] - '0');
  return finished(used, scan_key(scan_of_number(number)));
}

}  // namespace

DecodedKey decode_key(std::string_view bytes, bool more_may_come) {
  if (bytes.empty()) return DecodedKey{};
  if (bytes[0] != esc) {
    // Terminals send DEL for the Backspace key; the PC gives 8.
    return finished(1, std::string(1, bytes[0] == '\x7f' ? '\b' : bytes[0]));
  }
  if (bytes.size() == 1) return more_may_come ? DecodedKey{} : finished(1, std::string(1, esc));
  if (bytes[1] == '[') return decode_csi(bytes, more_may_come);
  if (bytes[1] == 'O') {
    if (bytes.size() == 2) return more_may_come ? DecodedKey{} : finished(1, std::string(1, esc));
    return finished(3, scan_key(scan_of_letter(bytes[2])));
  }
  return finished(1, std::string(1, esc));
}

}  // namespace platform
