// Fuzz target for the description cleaning: any description records give a
// text that never starts with a blank, never holds two blanks in a row or
// (in ASCII) the same ruling character twice in a row, and holds only bytes
// 32 to 126 in ASCII, no control byte in code page 437, valid UTF-8 in UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "descbuild/description.h"
#include "platform/code_page.h"
#include "runframe/run_error.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "description: %s\n  text \"%s\"\n", what, text.c_str());
  std::abort();
}

bool is_ruling_character(char c) { return std::string_view("-=+#<>_*").find(c) != std::string_view::npos; }

// Checks what the cleaning tells about a record against the record: every
// run told lies in it, in order, and holds only bytes outside 32 to 126.
struct CheckedDrops : descbuild::DropObserver {
  void dropped(const rf::Text& line, std::string_view, const std::vector<descbuild::DroppedRun>& runs) override {
    std::size_t after = 3;
    for (const auto& run : runs) {
      if (run.length == 0 || run.column < after || run.column + run.length - 1 > line.size()) {
        fail("a dropped run outside its record or out of order", line);
      }
      for (std::size_t column = run.column; column < run.column + run.length; ++column) {
        const auto code = static_cast<unsigned char>(line[column - 1]);
        if (code >= 32 && code <= 126) fail("a kept byte told as dropped", line);
      }
      after = run.column + run.length;
    }
  }
};

// The description the records give in a charset; false when it failed
// with a text too long, which only a text past the limit may.
bool clean(const std::uint8_t* data, std::size_t size, rf::Charset charset, std::size_t growth,
           descbuild::Description& description, descbuild::DropObserver* observer = nullptr) {
  // The input is a run of records, each a length byte and that many bytes of
  // the record behind its "3" in column 1.
  description.charset = charset;
  std::size_t kept_bytes = 0;  // the most the records may give
  std::size_t at = 0;
  try {
    while (at < size) {
      const std::size_t length = data[at++];
      const std::size_t taken = length < size - at ? length : size - at;
      const std::string record = "3" + std::string(reinterpret_cast<const char*>(data) + at, taken);
      at += taken;
      kept_bytes += taken * growth + 1;  // a separating blank at most
      descbuild::add_description_record(description, record, observer);
    }
  } catch (const rf::RunError& error) {
    if (error.number != rf::ErrorNumber::illegal_function_call || kept_bytes <= rf::max_text_length) {
      fail("unexpected error", std::to_string(static_cast<int>(error.number)));
    }
    return false;
  }
  const std::string& text = description.text;
  if (!text.empty() && text[0] == ' ') fail("starts with a blank", text);
  if (text.find("  ") != std::string::npos) fail("two blanks in a row", text);
  if (text.size() > kept_bytes) fail("longer than its records", text);
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  descbuild::Description description;
  if (clean(data, size, rf::Charset::ascii, 1, description)) {
    const std::string& text = description.text;
    // The same records cleaned with an observer, which must not change them.
    descbuild::Description observed;
    CheckedDrops drops;
    clean(data, size, rf::Charset::ascii, 1, observed, &drops);
    if (observed.text != text || observed.last_kept != description.last_kept) fail("observed cleaning differs", text);
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto code = static_cast<unsigned char>(text[i]);
      if (code < 32 || code > 126) fail("a byte outside 32 to 126", text);
      if (i > 0 && text[i] == text[i - 1] && is_ruling_character(text[i])) fail("a ruling character twice", text);
    }
  }
  // Beyond ASCII: no control byte in code page 437, valid UTF-8 in UTF-8.
  // What these tell of their drops holds as for ASCII.
  CheckedDrops charset_drops;
  descbuild::Description cp437;
  if (clean(data, size, rf::Charset::cp437, 1, cp437, &charset_drops)) {
    for (char c : cp437.text) {
      if (static_cast<unsigned char>(c) < 32 || c == 127) fail("a control byte kept", cp437.text);
    }
  }
  descbuild::Description utf8;
  if (clean(data, size, rf::Charset::utf8, 3, utf8, &charset_drops) && !platform::is_valid_utf8(utf8.text)) {
    fail("no valid UTF-8", utf8.text);
  }
  return 0;
}
