// Fuzz target for the description cleaning: any description records give a
// text that never starts with a blank, never holds two blanks in a row or
// the same ruling character twice in a row, and holds only bytes 32 to 126.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "descbuild/description.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The input is a run of records, each a length byte and that many bytes of
  // the record behind its "3" in column 1.
  descbuild::Description description;
  // The same records cleaned with an observer, which must not change them.
  descbuild::Description observed;
  CheckedDrops drops;
  std::size_t kept_bytes = 0;  // what the records offer after column 2
  std::size_t at = 0;
  try {
    while (at < size) {
      const std::size_t length = data[at++];
      const std::size_t taken = length < size - at ? length : size - at;
      const std::string record = "3" + std::string(reinterpret_cast<const char*>(data) + at, taken);
      at += taken;
      kept_bytes += taken + 1;  // a separating blank at most
      descbuild::add_description_record(description, record);
      descbuild::add_description_record(observed, record, &drops);
    }
  } catch (const rf::RunError& error) {
    // Only a text that would pass the longest a text may be fails.
    if (error.number != rf::ErrorNumber::illegal_function_call || kept_bytes <= rf::max_text_length) {
      fail("unexpected error", std::to_string(static_cast<int>(error.number)));
    }
    return 0;
  }
  const std::string& text = description.text;
  if (observed.text != text || observed.last_kept != description.last_kept) fail("observed cleaning differs", text);
  if (!text.empty() && text[0] == ' ') fail("starts with a blank", text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto code = static_cast<unsigned char>(text[i]);
    if (code < 32 || code > 126) fail("a byte outside 32 to 126", text);
    if (i > 0 && text[i] == text[i - 1] && (text[i] == ' ' || is_ruling_character(text[i]))) {
      fail("a blank or ruling character twice in a row", text);
    }
  }
  if (text.size() > kept_bytes) fail("longer than its records", text);
  return 0;
}
