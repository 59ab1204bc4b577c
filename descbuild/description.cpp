#include "descbuild/description.h"

#include <array>
#include <string_view>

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

  void lost(std::size_t at) {
    if (open) {
      ++runs.back().length;
      return;
    }
    runs.push_back({at + 3, 1, false});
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

  if (observer != nullptr) {
    clean_observed(description, line, text, *observer);
    return;
  }
  NoNotes notes;
  clean_into(description, text, notes);
}

}  // namespace descbuild
