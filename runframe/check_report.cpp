/*
 * Builds the report of a check as text and works out the exit status. Lines of a file go through
 * EncodingScan first, which gathers examples in Findings; its describe and describe_input then put
 * what was found into a CheckReport, together with the facts the channel kept while reading. Each
 * loss is noted as an outcome, and the report keeps the worst. Nothing reaches standard output
 * until finish writes the whole text at once.
 */
#include "runframe/check_report.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "platform/code_page.h"
#include "runframe/channels.h"
#include "runframe/error_names.h"
#include "runframe/failure_cause.h"
#include "runframe/run_error.h"

namespace rf {
namespace {

// Both ways of listing use this limit: Findings stops keeping items at it, and the list of a plain
// vector stops printing at it.
constexpr std::size_t names_shown = 10;

std::string number(std::int64_t value) { return std::to_string(value); }

// The first line whose end is not CR LF, 0 when every one is.
std::int64_t first_odd_line_end(const ReadingFacts& facts) {
  // Zero means that no such line end was seen, so it must be ruled out before the minimum is
  // taken: 0 and 12 give 12, while 5 and 12 give 5.
  if (facts.first_cr_end == 0) return facts.first_lone_lf;
  if (facts.first_lone_lf == 0) return facts.first_cr_end;
  return std::min(facts.first_cr_end, facts.first_lone_lf);
}

std::string line_ends_of(const ReadingFacts& facts) {
  const bool crlf = facts.crlf_ends > 0, cr = facts.cr_ends > 0, lf = facts.lone_lfs > 0;
  const std::string from = " from line " + number(first_odd_line_end(facts));
  // The three flags add up as 0 or 1, so a sum above one means at least two kinds of line end.
  if (crlf + cr + lf > 1) {
    std::string kinds;
    if (crlf) kinds += "CR LF, ";
    if (lf) kinds += "LF alone, ";
    if (cr) kinds += "CR alone, ";
    // Cuts the last comma and blank: "CR LF, LF alone, " becomes "CR LF, LF alone". At least two
    // kinds were added, so there is always something to cut.
    kinds.resize(kinds.size() - 2);
    return "line ends mixed (" + kinds + "), the first not CR LF in line " + number(first_odd_line_end(facts));
  }
  if (lf) return "line ends LF alone" + from;
  if (cr) return "line ends CR alone" + from;
  if (crlf) return "line ends CR LF";
  return facts.lines == 0 ? "empty" : "no line end";
}

// The length of the UTF-8 sequence at the start of the bytes, 0 when they
// start none of two bytes or more.
std::size_t utf8_sequence(std::string_view bytes) {
  const std::size_t length = platform::utf8_char_length(bytes);
  return length >= 2 ? length : 0;
}

constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
constexpr std::size_t utf8_line_shown = 70;

// A line that holds UTF-8 sequences and no other bytes above 127, shown as
// the text it is meant to be (other bytes as code page 437 as everywhere);
// nothing for any other line.
std::optional<std::string> as_utf8_text(std::string_view line) {
  std::string text;
  bool sequences = false;
  for (std::size_t at = 0; at < line.size();) {
    const std::size_t length = utf8_sequence(line.substr(at));
    // One high byte outside a sequence rules out the whole line, which is why the loop goes on to
    // the end even when enough text has been kept.
    if (length == 0 && static_cast<unsigned char>(line[at]) > 127) return std::nullopt;
    const std::size_t taken = length == 0 ? 1 : length;
    // The limit counts bytes of the UTF-8 text and is tested before a character is added, so the
    // text may run a little past it but no sequence is cut in half.
    if (text.size() < utf8_line_shown) text += length == 0 ? shown(line.substr(at, 1)) : std::string(line.substr(at, length));
    sequences = sequences || length > 0;
    at += taken;
  }
  // Plain ASCII reads the same either way and is no finding.
  if (!sequences) return std::nullopt;
  if (text.size() >= utf8_line_shown) text += "...";
  return text;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// True when bytes 0x80 to 0x9F of a line look like the punctuation code
// page 1252 puts there rather than the letters of code page 437: quotes
// around words, an apostrophe between letters, a dash between blanks, the
// euro sign before a digit.
bool looks_like_windows_punctuation(std::string_view line) {
  // Past the end this gives 0, which is no digit, so a euro byte that ends the line does not
  // count.
  const auto byte_at = [&](std::size_t at) { return at < line.size() ? static_cast<unsigned char>(line[at]) : 0; };
  const auto blank_or_edge = [&](std::size_t at) { return at >= line.size() || line[at] == ' '; };
  // Once set, these stay set for the rest of the line: a closing quote counts however far it
  // stands behind the opening one, but not without it, since 0x94 alone may well be the letter ö
  // of code page 437.
  bool double_opened = false, single_opened = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const unsigned char byte = byte_at(at);
    // For "don\x92t" the neighbours are n and t, so the byte is taken as an apostrophe. At the
    // last byte the index falls back to the byte itself, which keeps the access inside the line.
    const bool between_letters = at > 0 && is_ascii_letter(line[at - 1]) && is_ascii_letter(line[at + 1 < line.size() ? at + 1 : at]);
    if (byte == 0x93) double_opened = true;
    else if (byte == 0x94 && double_opened) return true;
    else if (byte == 0x91) single_opened = true;
    else if (byte == 0x92 && (single_opened || (between_letters && at + 1 < line.size()))) return true;
    else if ((byte == 0x96 || byte == 0x97) && (at == 0 || line[at - 1] == ' ') && blank_or_edge(at + 1)) return true;
    else if (byte == 0x80 && byte_at(at + 1) >= '0' && byte_at(at + 1) <= '9') return true;
  }
  return false;
}

// The line as code page 1252 reads it, in UTF-8.
std::string as_windows_text(std::string_view line) {
  std::string text;
  for (const char byte : line) {
    const auto code = static_cast<unsigned char>(byte);
    if (code >= 32 && code < 127) text += byte;
    else if (code >= 128) platform::append_utf8(text, platform::code_page_1252_char(code));
    else text += platform::code_page_437_utf8(code);
  }
  return text;
}

}  // namespace

void EncodingScan::look_at(std::string_view line, std::int64_t number) {
  if (number == 1 && line.substr(0, byte_order_mark.size()) == byte_order_mark) {
    mark_ = true;
    // Without this the mark would itself count as a UTF-8 sequence, and a first line of plain
    // ASCII would be listed as UTF-8 text too.
    line.remove_prefix(byte_order_mark.size());
  }
  // A line lands in one list at most: the Windows test sees only lines that did not pass as UTF-8
  // text.
  if (const std::optional<std::string> text = as_utf8_text(line)) utf8_lines_.add("  " + at_line(number) + "\"" + *text + "\"");
  else look_for_windows_punctuation(line, number);
}

void EncodingScan::look_for_windows_punctuation(std::string_view line, std::int64_t number) {
  // The bytes tested for are also continuation bytes in UTF-8. An en dash (E2 80 93) followed by
  // an em dash (E2 80 94) would look like a pair of quotes, so valid UTF-8 is ruled out first.
  if (!platform::is_valid_utf8(line) && looks_like_windows_punctuation(line)) {
    windows_lines_.add("  " + at_line(number) + "\"" + as_windows_text(line) + "\"");
  }
}

void EncodingScan::describe(CheckReport& report, const std::string& name, int channel) const {
  if (reading_facts(channel).decoded) return;
  if (!windows_lines_.empty()) {
    report.list("  lines whose bytes 0x80-0x9F look like the punctuation of a Windows editor (\u201C \u201D \u2019 "
                "\u2013 \u20AC), which a run reads as the code page 437 letters \u00F4 \u00F6 \u00C6 \u00FB \u00C7; "
                "if the file was saved on Windows, run with " + input_charset_option(InputCharset::cp1252) +
                    " (shown here as code page 1252)",
                windows_lines_);
    report.note(Outcome::loses_something);
  }
  if (mark_) {
    report.line("  it starts with a UTF-8 byte order mark, which a run reads as the characters " +
                quoted(byte_order_mark) + " in front of line 1; remove it: sed -i '1s/^\\xEF\\xBB\\xBF//' " + name);
    report.note(Outcome::loses_something);
  }
  if (utf8_lines_.empty()) return;
  // Two to four, because a UTF-8 sequence has that many bytes and a run takes each byte as one
  // character.
  report.list("  lines in UTF-8, each of whose characters a run reads as two to four code page 437 characters "
              "(convert the file: iconv -f UTF-8 -t CP437//TRANSLIT " + name + " >" + name + ".437 && mv " + name +
                  ".437 " + name + ")",
              utf8_lines_);
  report.note(Outcome::loses_something);
}

void CheckReport::line(const std::string& text) {
  text_ += text;
  text_ += '\n';
}

void CheckReport::list(const std::string& heading, const std::vector<std::string>& items) {
  list(heading, items, static_cast<std::int64_t>(items.size()));
}

// The heading shows the count given, but the closing line counts items: 12 items that stand for 30
// groups give ": 30", ten items and "and 2 more".
void CheckReport::list(const std::string& heading, const std::vector<std::string>& items, std::int64_t count) {
  line(heading + ": " + number(count));
  for (std::size_t i = 0; i < items.size() && i < names_shown; ++i) line("  " + items[i]);
  if (items.size() > names_shown)
    line("  and " + number(static_cast<std::int64_t>(items.size() - names_shown)) + " more");
}

// The weight goes into the count alone. Adding one item of weight 3 and one of weight 1 gives a
// count of 4 and 2 items.
void Findings::add(std::string item, std::int64_t weight) {
  count += weight;
  ++items;
  if (shown.size() < names_shown) shown.push_back(std::move(item));
}

bool Findings::full() const { return shown.size() >= names_shown; }

void CheckReport::list(const std::string& heading, const Findings& findings) {
  line(heading + ": " + number(findings.count));
  for (const std::string& item : findings.shown) line("  " + item);
  // Worked out from the items offered, not from the weighted count, so it tells how many list
  // entries were left out.
  const std::int64_t more = findings.items - static_cast<std::int64_t>(findings.shown.size());
  if (more > 0) line("  and " + number(more) + " more");
}

void CheckReport::list_any(const std::string& heading, const Findings& findings) {
  if (!findings.empty()) list(heading, findings);
}

// The enum values rise with severity, so the larger one is the worse. A new outcome has to keep
// that order, and its value becomes the exit status.
void CheckReport::note(Outcome outcome) { outcome_ = std::max(outcome_, outcome); }

// Adds the result line to the collected text and leaves that text in place, so it is to be called
// once, after the last finding has been noted.
int CheckReport::finish() {
  line("");
  switch (outcome_) {
    case Outcome::clean:
      line("Result: a run would end without an error report and drop nothing (exit status 0).");
      break;
    case Outcome::loses_something: line("Result: a run would drop or cut something (exit status 1)."); break;
    case Outcome::stops: line("Result: a run would stop before the end (exit status 2)."); break;
  }
  std::fwrite(text_.data(), 1, text_.size(), stdout);
  std::fflush(stdout);
  return static_cast<int>(outcome_);
}

std::string shown(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (char byte : text) {
    const auto code = static_cast<unsigned char>(byte);
    // Control codes and 127 go through the table as well, so that they show as characters and do
    // not act on the terminal.
    if (code >= 32 && code < 127) utf8 += byte;
    else utf8 += platform::code_page_437_utf8(code);
  }
  return utf8;
}

std::string shown(std::string_view text, const std::u32string& lacking) {
  std::string utf8;
  std::size_t next = 0;
  for (const char byte : text) {
    // Zeros and lacking characters are matched by order: the first zero takes the first character,
    // and so on. A zero left over once they run out is shown like any other control code.
    if (byte == '\0' && next < lacking.size()) platform::append_utf8(utf8, lacking[next++]);
    else utf8 += shown(std::string_view(&byte, 1));
  }
  return utf8;
}

std::string quoted(std::string_view text) { return "\"" + shown(text) + "\""; }

std::string counted(std::int64_t count, const std::string& singular, const std::string& plural) {
  return number(count) + " " + (count == 1 ? singular : plural);
}

std::string at_line(std::int64_t line) { return "line " + number(line) + ": "; }

// On success the channel stays open for the caller. On failure only text is added to the report:
// no outcome is noted, so the caller has to act on the false it gets. Exceptions other than
// RunError pass through.
bool open_input(CheckReport& report, const Text& name, int channel) {
  try {
    open_input_for_reading(name, channel, input_charset());
    return true;
  } catch (const RunError& failure) {
    describe_unopened(report, name, failure);
    return false;
  }
}

std::string error_text(ErrorNumber number) {
  return "error " + std::to_string(static_cast<int>(number)) + ", " + error_name(number);
}

void describe_unopened(CheckReport& report, const Text& name, const RunError& failure) {
  // The cause goes into the same call behind a line break, so this one entry makes two lines of
  // the report.
  if (failure.number == ErrorNumber::file_not_found) report.line(name + ": not found (error 53)");
  else report.line(name + ": cannot be opened: " + error_text(failure.number) + "\n  " + failure_cause(failure.number));
}

void describe_input(CheckReport& report, const Text& name, int channel) {
  const ReadingFacts facts = reading_facts(channel);
  report.line(name + ": found, " + counted(facts.lines, "line", "lines") + ", " + line_ends_of(facts));
  // UTF-16 is tested first, so such a file is reported by its byte order and not by the charset
  // option.
  if (facts.utf16) {
    report.line(std::string("  UTF-16 (") + (facts.big_endian ? "big-endian, byte order mark FE FF" : "little-endian, byte order mark FF FE") +
                "): a run reads it as its text, characters beyond ASCII as for any input");
  } else if (facts.decoded) {
    report.line("  read as " + input_charset_option(facts.charset) + " says");
  }
  if (facts.lone_lfs > 0) {
    // Lines that already end in CR LF keep one CR when some do.
    const std::string add_cr = facts.crlf_ends > 0 ? "sed -i 's/\\r*$/\\r/' " : "sed -i 's/$/\\r/' ";
    report.line("  an LF alone is no line end for a run: the file reads as " + counted(facts.lines, "line", "lines") +
                "; end its lines with CR LF: " + add_cr + name + " (or unix2dos " + name + ")");
    report.note(Outcome::loses_something);
  }
  if (facts.zero_bytes > 0) {
    report.line("  " + counted(facts.zero_bytes, "byte 0", "bytes 0") + " dropped, the first in line " +
                number(facts.first_zero_byte));
    report.note(Outcome::loses_something);
  }
  if (facts.stopped_at_marker) {
    // Only a regular file's size, which holds the mark, tells what follows
    // it; a FIFO or device gives none.
    platform::FileStamp identity;
    // Nor does the size of a UTF-16 file, whose offsets here are those of
    // its text.
    const bool sized =
        !facts.utf16 && channel_file_identity(channel, identity) && identity.size > facts.marker_offset;
    // The offset counts from 0 and the mark takes one byte: with a size of 100 and the mark at
    // offset 89, 10 bytes follow it.
    const std::uint64_t after = sized ? identity.size - facts.marker_offset - 1 : 0;
    // This has to be tested before the zero below, because without a usable size the 0 only means
    // that the number is unknown. No loss is noted for the same reason.
    if (!sized) {
      report.line("  byte 26 (end of file mark) in line " + number(facts.marker_line) +
                  " ends the data: whatever follows it is never read");
    } else if (after == 0) {
      // A mark that is the last byte hides no data, so the outcome stays as it was.
      report.line("  byte 26 (end of file mark) at the very end");
    } else {
      report.line("  byte 26 (end of file mark) in line " + number(facts.marker_line) + " ends the data: " +
                  counted(static_cast<std::int64_t>(after), "byte", "bytes") + " after it are never read");
      report.note(Outcome::loses_something);
    }
  }
}

}  // namespace rf
