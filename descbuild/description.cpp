#include "descbuild/description.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/code_page.h"

namespace descbuild {
namespace {

// Characters whose runs shrink to one, so ruling lines take one position.
constexpr std::array<bool, 256> ruling_characters = [] {
  std::array<bool, 256> table{};
  for (unsigned char c : std::string_view("-=+#<>_*")) table[c] = true;
  return table;
}();

bool is_ruling_character(char c) { return ruling_characters[static_cast<unsigned char>(c)]; }

}  // namespace

void start_description(Description& description) {
  description.text.clear();
  description.last_kept = ' ';
  description.last_kept_char = U' ';
}

namespace {

// Notes nothing: the run's cleaning, at full speed.
struct NoNotes {
  static constexpr bool observing = false;
};

// Gathers the runs of lost characters of one record for an observer.
struct DropNotes {
  static constexpr bool observing = true;
  std::vector<DroppedRun> runs;
  bool open = false;      // a run is under way
  bool after_kept = false;  // a non-blank was kept right before it
  char last_kept = ' ';

  void lost(std::size_t at, std::size_t bytes = 1) {
    if (open) {
      runs.back().length += bytes;
      return;
    }
    runs.push_back({at + 3, bytes, false});
    open = true;
    after_kept = last_kept != ' ';
  }
  // Every character that is not lost, kept or dropped as a repeat.
  void kept(char c) {
    if (open) runs.back().glued = after_kept && c != ' ';
    open = false;
    last_kept = c;
  }
};

bool is_lost(unsigned char code) { return code < 32 || code > 126; }

// One character of a record and where its bytes are.
struct RecordChar {
  char32_t c;
  std::size_t at;     // its first byte in the record's text
  std::size_t bytes;  // how many it takes
};

// The record's characters: UTF-8 when it is valid UTF-8 and not plain
// ASCII, else code page 437 bytes (control bytes stay control codes). A
// decoded record is code page 437 bytes, each byte 0 the next character of
// those it lacks, from the first of them after the record's first `skipped`.
std::vector<RecordChar> characters_of(std::string_view text, const std::u32string* lacking, std::size_t skipped,
                                      bool& utf8) {
  std::vector<RecordChar> chars;
  chars.reserve(text.size());
  if (lacking) {
    utf8 = false;
    std::size_t next_lacking = skipped;
    for (std::size_t at = 0; at < text.size(); ++at) {
      const auto byte = static_cast<unsigned char>(text[at]);
      char32_t c = byte < 128 ? char32_t{byte} : platform::code_page_437_char(byte);
      if (byte == 0) c = next_lacking < lacking->size() ? (*lacking)[next_lacking++] : U'\0';
      chars.push_back({c, at, 1});
    }
    return chars;
  }
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0; });
  const std::optional<std::u32string> decoded = plain ? std::nullopt : platform::utf8_chars(text);
  utf8 = decoded.has_value();
  if (utf8) {
    std::size_t at = 0;
    for (char32_t c : *decoded) {
      const std::size_t bytes = c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
      chars.push_back({c, at, bytes});
      at += bytes;
    }
    return chars;
  }
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    chars.push_back({byte < 128 ? char32_t{byte} : platform::code_page_437_char(byte), at, 1});
  }
  return chars;
}

// Ruling characters beyond ASCII: box drawing and block elements.
bool is_ruling_char(char32_t c) {
  return (c < 128 && is_ruling_character(static_cast<char>(c))) || (c >= 0x2500 && c <= 0x259F);
}

// The character a charset other than UTF-8 writes for punctuation it
// lacks, when that is one character, so that a dash among ruling dashes
// shrinks with them; the character itself otherwise.
char32_t as_written(char32_t c, rf::Charset charset) {
  if (charset == rf::Charset::utf8 || c < 0x80) return c;
  const std::optional<unsigned char> byte = platform::code_page_437_byte(c);
  if (byte && charset == rf::Charset::cp437) return c;
  const std::string_view stand_in = platform::plain_stand_in(c);
  return stand_in.size() == 1 ? char32_t{static_cast<unsigned char>(stand_in[0])} : c;
}

// The character as the charset writes it, or its nearest plain characters
// for punctuation the charset lacks; nothing when it is dropped. Controls
// (C0, DEL, C1) and the byte order mark are always dropped.
enum class Written { dropped, kept, stood_in };
Written append_in_charset(std::string& out, char32_t c, rf::Charset charset) {
  if (c < 32 || (c >= 0x7F && c < 0xA0) || c == 0xFEFF) return Written::dropped;
  if (charset == rf::Charset::utf8) {
    platform::append_utf8(out, c);
    return Written::kept;
  }
  const std::optional<unsigned char> byte = platform::code_page_437_byte(c);
  if (byte && (charset == rf::Charset::cp437 || *byte < 128)) {
    out += static_cast<char>(*byte);
    return Written::kept;
  }
  const std::string_view stand_in = platform::plain_stand_in(c);
  out += stand_in;
  return stand_in.empty() ? Written::dropped : Written::stood_in;
}

// The cleaning beyond ascii, and of decoded records: as for ascii,
// character by character, with what it drops and keeps beyond ASCII told
// to the observer.
void add_characters(Description& description, const rf::Text& line, std::string_view text, DropObserver* observer) {
  std::string kept;
  kept.reserve(text.size() + 1);
  char32_t last_kept = description.last_kept_char;
  if (!description.text.empty() && last_kept != U' ') {
    kept += ' ';
    last_kept = U' ';
  }
  DropNotes notes;
  std::size_t kept_beyond_ascii = 0;
  bool utf8 = false;
  const std::size_t skipped = description.lacking
                                  ? static_cast<std::size_t>(std::count(line.begin(), line.begin() + 2, '\0'))
                                  : 0;
  for (const RecordChar& at : characters_of(text, description.lacking, skipped, utf8)) {
    const char32_t c = as_written(at.c, description.charset);
    const char seen = c == U' ' ? ' ' : 'x';  // all the notes tell apart
    if (c == last_kept && is_ruling_char(c)) {
      notes.kept(seen);
    } else if (c == U' ') {
      if (last_kept != U' ') kept += ' ', last_kept = c;
      notes.kept(seen);
    } else if (const Written written = append_in_charset(kept, c, description.charset); written != Written::dropped) {
      last_kept = written == Written::kept ? c : char32_t{static_cast<unsigned char>(kept.back())};
      if (c >= 0x80 && written == Written::kept) ++kept_beyond_ascii;
      notes.kept(seen);
    } else {
      notes.lost(at.at, at.bytes);
    }
  }
  rf::check_text_length(description.text.size() + kept.size());
  description.last_kept_char = last_kept;
  description.text += kept;
  if (!observer) return;
  for (DroppedRun& run : notes.runs) run.utf8 = utf8;
  if (!notes.runs.empty()) observer->dropped(line, kept, notes.runs);
  if (kept_beyond_ascii > 0) observer->kept_beyond_ascii(line, kept_beyond_ascii, utf8);
}

// The cleaning of one record's text (column 3 on, trailing blanks removed).
template <typename Notes>
[[gnu::always_inline]] inline void clean_into(Description& description, std::string_view text, Notes& notes) {
  // The kept characters go straight into the text, which has room for all
  // of them; past the text limit it fails as any text that grows too long
  // does, with the text full up to the limit.
  rf::Text& out = description.text;
  const std::size_t old_size = out.size();
  out.resize(old_size + 1 + text.size());
  char* next = out.data() + old_size;
  char last_kept = description.last_kept;
  // The separating blank comes before any character is looked at, so a
  // record whose characters are all dropped still leaves it behind.
  if (old_size != 0 && last_kept != ' ') *next++ = last_kept = ' ';
  for (const char& c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (c == last_kept && is_ruling_character(c)) {
      if constexpr (Notes::observing) notes.kept(c);
      continue;
    }
    if ((code > 32 && code < 127) || (code == 32 && last_kept != ' ')) {
      *next++ = last_kept = c;
      if constexpr (Notes::observing) notes.kept(c);
    } else if constexpr (Notes::observing) {
      if (is_lost(code)) notes.lost(static_cast<std::size_t>(&c - text.data()));
      else notes.kept(c);
    }
  }
  out.resize(static_cast<std::size_t>(next - out.data()));
  description.last_kept = last_kept;
  if (out.size() > rf::max_text_length) {
    out.resize(rf::max_text_length);
    description.last_kept = out.back();
    rf::check_text_length(rf::max_text_length + 1);
  }
}

// The cleaning with its losses told, away from the run's own loop.
[[gnu::noinline]] void clean_observed(Description& description, const rf::Text& line, std::string_view text,
                                      DropObserver& observer) {
  const std::size_t old_size = description.text.size();
  // A record starts after a blank (its separator) or at the start: the
  // notes' own last kept character starts as a blank.
  DropNotes notes;
  clean_into(description, text, notes);
  if (!notes.runs.empty()) observer.dropped(line, std::string_view(description.text).substr(old_size), notes.runs);
}

}  // namespace

void add_description_record(Description& description, const rf::Text& line, DropObserver* observer) {
  if (line.size() < 3) return;
  std::string_view text(line);
  text.remove_prefix(2);
  if (text.size() < 2) return;
  text = rf::without_trailing_blanks(text);
  if (text.size() == 1) return;
  if (description.charset != rf::Charset::ascii || description.lacking) {
    return add_characters(description, line, text, observer);
  }

  if (observer != nullptr) {
    clean_observed(description, line, text, *observer);
    return;
  }
  NoNotes notes;
  clean_into(description, text, notes);
}

}  // namespace descbuild
