#include "descbuild/catalogue_check.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "descbuild/builder.h"
#include "descbuild/entry_options.h"
#include "descbuild/folder_index.h"
#include "descbuild/kept_entries.h"
#include "descbuild/program_files.h"
#include "platform/code_page.h"
#include "platform/drive_table.h"
#include "platform/file_service.h"
#include "platform/host_names.h"
#include "platform/look_alike_folders.h"
#include "platform/progress_line.h"
#include "runframe/channels.h"
#include "runframe/check_report.h"
#include "runframe/file_names.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"

namespace descbuild {
namespace {

std::string number(double value) { return std::to_string(static_cast<long long>(value)); }

std::string explained(const rf::RunError& failure) {
  std::string text = rf::error_text(failure.number);
  if (failure.number == rf::ErrorNumber::illegal_function_call) {
    text += " (a line of 32 767 characters or more, or a description or an entry line longer than that)";
  }
  return text;
}

// The setting that makes the drive of a path, or why there is none.
std::string drive_setting_missing(const rf::Text& path) {
  const char drive = path.empty() ? ' ' : path[0];
  if (platform::drive_letter(drive) == 0) {
    return "column 18 of its FILEDIR.1ST line holds " + rf::quoted(std::string(1, drive)) + ", which is no drive letter";
  }
  return std::string("DOS_DRIVE_") + platform::dos_upper(drive) + " is not set";
}

// An existing descript.ion a run would replace at its first opening.
struct ReplacedFile {
  std::vector<std::string> lines;  // its entry lines, as written
  std::optional<rf::RunError> unreadable;
};

// A descript.ion a run would open, as the run's path and the file it
// stands for, or the failure its open would meet.
struct OutputFile;
struct Target {
  rf::Text path;       // as the run shows it
  rf::Text full_path;  // the file it stands for
  std::optional<rf::RunError> failure;
  OutputFile* file = nullptr;  // what it gets, where no failure stands in the way
};

// What one file gets from a run, over every path that leads to it.
struct OutputFile {
  rf::Text path;  // the first path it was met by
  std::int64_t entries = 0;
  DescribedNames described;  // the files a run writes entries for
  bool existed = false;      // there before the run
  std::optional<ReplacedFile> replaced;
};

// The descript.ion files as write_entry meets them, looked up instead of
// opened: an open that would fail throws its failure, as the run's open
// would, and so does every write into a file that could not be opened.
class LookingFiles : public EntryFiles {
 public:
  void close_output() override {}
  void open_output(const rf::Text& output_path) override {
    current_ = &target_of(output_path);
    fail_if_unopened();
  }
  void write(std::string_view /*entry_line*/) override {
    fail_if_unopened();
    if (counting) ++current_->file->entries;
  }

  // The group write_entry is given next, for the findings on its files.
  std::string group_name;
  double group_line = 0;
  // False once the run has stopped: what follows is not written.
  bool counting = true;
  // Set when the failure thrown last came from a file, not the lookup.
  const Target* failed_target = nullptr;

  const Target& current() const { return *current_; }
  OutputFile& file_at(const rf::Text& full_path) { return files_[full_path]; }
  const std::vector<rf::Text>& file_order() const { return file_order_; }
  // The entries of a descript.ion that is there before the run, read as a
  // run with --keep reads them. Read once the walk is done: a file read
  // during it would count as an input of the run, which no later path to
  // the same file may write, though a run never reads it.
  static ReplacedFile read_replaced(const rf::Text& path) {
    ReplacedFile replaced;
    try {
      replaced.lines = entry_lines_of(rf::read_before_rewriting(path).value_or(""));
    } catch (const rf::RunError& failure) {
      replaced.unreadable = failure;
    }
    return replaced;
  }
  std::vector<std::string> missing_directories, missing_drives, bad_names, other_failures;
  // Folders of descript.ion paths whose host names give one DOS name, once
  // the walk is done: each host folder is listed once for all of them.
  std::vector<std::string> look_alikes() const {
    std::vector<std::string> shown;
    for (const std::string& found : look_alike_folders_.findings()) shown.push_back(rf::shown(found));
    return shown;
  }

 private:
  platform::LookAlikeFolders look_alike_folders_;

  void fail_if_unopened() {
    if (!current_->failure) return;
    failed_target = current_;
    throw *current_->failure;
  }

  // Each descript.ion path is looked at once, when a group first needs it.
  Target& target_of(const rf::Text& path) {
    auto known = targets_.find(path);
    if (known != targets_.end()) return known->second;
    Target& target = targets_[path];
    target.path = path;
    try {
      const rf::Text resolved = rf::resolve_file_name(path).full_path;
      look_alike_folders_.add(resolved.substr(0, resolved.size() - output_file_name.size()));
      target.full_path = one_name_for(resolved);
      const bool exists = rf::file_exists(path, platform::Access::write);
      auto [file, first] = files_.try_emplace(target.full_path);
      target.file = &file->second;
      if (first) {
        file->second.path = path;
        file_order_.push_back(target.full_path);
        file->second.existed = exists;
        // With --keep a run reads the file before its first opening, and
        // one it cannot read stops it there.
        if (exists && entry_options().keep) {
          file->second.replaced = read_replaced(path);
          if (file->second.replaced->unreadable) throw *file->second.replaced->unreadable;
        }
      }
    } catch (const rf::RunError& failure) {
      target.failure = failure;
      const std::string item =
          rf::shown(path) + " for " + group_name + " (catalogue line " + number(group_line) + ")";
      switch (failure.number) {
        case rf::ErrorNumber::path_not_found: missing_directories.push_back(item); break;
        case rf::ErrorNumber::device_unavailable:
          missing_drives.push_back(item + ": " + drive_setting_missing(path));
          break;
        case rf::ErrorNumber::disk_not_ready:
          missing_drives.push_back(item + ": DOS_DRIVE_" + platform::dos_upper(path[0]) +
                                   " names a missing or unreadable folder");
          break;
        case rf::ErrorNumber::bad_file_name: bad_names.push_back(item); break;
        default: other_failures.push_back(item + ": " + explained(failure)); break;
      }
    }
    return target;
  }

  // The full path first met for the file a full path names: a folder
  // reached by two paths (a link to it, a drive set below another) holds one
  // file of the run, which a run continues under each of them.
  rf::Text one_name_for(const rf::Text& full_path) {
    const std::size_t last = full_path.rfind('\\');
    platform::FileStamp folder;
    if (last == rf::Text::npos ||
        !rf::run_files().look_up(full_path.substr(0, last == 2 ? 3 : last), platform::Access::read, &folder).ok() ||
        folder.inode == 0) {
      return full_path;
    }
    const std::string key =
        std::to_string(folder.device) + ":" + std::to_string(folder.inode) + "\\" + full_path.substr(last + 1);
    return first_by_folder_.try_emplace(key, full_path).first->second;
  }

  std::map<rf::Text, Target> targets_;
  std::map<std::string, rf::Text> first_by_folder_;  // folder identity and name -> full path
  std::map<rf::Text, OutputFile> files_;  // by full path
  std::vector<rf::Text> file_order_;
  Target* current_ = nullptr;
};

// Where the run stops, and what it then never writes.
struct Stop {
  std::string where;
  rf::Findings lost;
  rf::Single written = 0;  // entry lines written before it
  // The walk itself failed after this line: what follows is not known.
  std::optional<double> unread_after;
};

struct MissingFolder {
  std::int64_t groups = 0;
  double first_line = 0;
};

// The kinds of characters the cleaning drops.
enum DropKind { tab, control, high, drop_kinds };
constexpr int glued_words = drop_kinds;
// Not a loss: characters beyond ASCII that --charset keeps.
constexpr int kept_beyond_ascii_kind = drop_kinds + 1;

DropKind kind_of(char c) {
  const auto code = static_cast<unsigned char>(c);
  if (code == 9) return tab;
  if (code == 0) return high;  // a character code page 437 lacks, in a decoded record
  return code < 32 || code == 127 ? control : high;
}

constexpr std::size_t record_shown = 60;

// Text in UTF-8 as it is, any other as code page 437 characters.
std::string shown_as_read(std::string_view text, bool utf8) { return utf8 ? std::string(text) : rf::shown(text); }

bool continues_utf8(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A record's text from column 3 on, shown whole when short, else around
// one column; a record read as UTF-8 is cut between its characters.
std::string record_text(const rf::Text& line, std::size_t column, bool utf8 = false) {
  const std::string_view text = rf::without_trailing_blanks(std::string_view(line).substr(2));
  if (text.size() <= record_shown) return "\"" + shown_as_read(text, utf8) + "\"";
  const std::size_t at = column - 3;
  std::size_t from = at < record_shown / 2 ? 0 : at - record_shown / 2;
  std::size_t to = std::min(from + record_shown, text.size());
  while (utf8 && from > 0 && continues_utf8(text[from])) --from;
  while (utf8 && to < text.size() && continues_utf8(text[to])) --to;
  return "\"" + std::string(from > 0 ? "..." : "") + shown_as_read(text.substr(from, to - from), utf8) +
         (to < text.size() ? "..." : "") + "\"";
}

// Walks the catalogue as a run does, its groups handed to the run's own
// write_entry over files that are looked up, not written.
class CheckingSink : public CatalogueSink, public DropObserver {
 public:
  CheckingSink(RunState& run, platform::ProgressLine& progress) : run_(run), progress_(progress) {}

  void take_group(const CatalogueGroup& group) override {
    if (progress_.due()) {
      progress_.show("Checking " + catalogue_name + ": line " + number(run_.records_read) + ", " +
                     rf::counted(groups, "group", "groups"));
    }
    const bool stopped_before = stop.has_value();
    const rf::Single written_before = run_.output.records_written;
    follow_group(group);
    // What the cleaning dropped counts only for a group a run writes.
    settle_drops(!stopped_before && !stop && run_.output.records_written != written_before);
  }

  // Hands the group to the run's write_entry, and notes what becomes of it.
  void follow_group(const CatalogueGroup& group) {
    ++groups;
    looked_up.insert(group.folder_text);
    const rf::Single written_before = run_.output.records_written;
    if (stop && !lookups_work_) {
      stop->lost.add(described(group));
      return;
    }
    const bool looks_up = group.folder_text != run_.output.current_folder;
    const std::int64_t unfit_before = run_.output.unfit_on_host;
    files.group_name = rf::quoted(group.folder_text);
    files.group_line = group.file_line;
    files.counting = !stop;
    files.failed_target = nullptr;
    try {
      write_entry(run_.output, files, group.folder_text, group.file_name_field, group.description);
    } catch (const rf::RunError& failure) {
      if (files.failed_target != nullptr) {
        stop_at("at the group of catalogue line " + number(group.file_line) + ": " + explained(failure) + ", " +
                rf::shown(files.failed_target->path));
      } else if (looks_up && run_.output.current_folder != group.folder_text) {
        // FILEDIR.1ST cannot be read: every later lookup fails the same way.
        lookups_work_ = false;
        stop_at("at catalogue line " + number(group.file_line) + ", the first group looked up: " +
                folder_list_name + ", " + explained(failure));
      } else {
        stop_at("at the group of catalogue line " + number(group.file_line) + ": " + explained(failure) + ", " +
                rf::shown(run_.output.output_path));
      }
      stop->lost.add(described(group));
      return;
    }
    if (run_.output.records_written == written_before) {
      // FILEDIR.1ST has no line for the folder.
      if (stop) {
        stop->lost.add(described(group));
        return;
      }
      MissingFolder& missing = missing_folders[group.folder_text];
      if (missing.groups++ == 0) missing.first_line = group.file_line;
      ++groups_dropped;
      return;
    }
    if (stop) stop->lost.add(described(group));
    OutputFile& file = *files.current().file;
    const std::string name = trimmed_name(group.file_name_field);
    file.described.add(name);
    if (std::optional<std::string> host = look_for_file(name, group.file_line)) {
      file.described.add_host_name(std::move(*host));
    }
    if (run_.output.unfit_on_host != unfit_before) {
      unfit_host_names.push_back(rf::shown(file_named(name)) + " (catalogue line " + number(group.file_line) +
                                 "): its host name is " + visible(run_.output.unfit_host_name));
    }
  }

  bool sequence_error() override {
    stop_at("at catalogue line " + number(run_.records_read) +
            ": sequence error, the line after a folder record is no file record");
    return true;
  }

  void stray_file_record(const rf::Text& file_name_field) override {
    stray_files.push_back(rf::at_line(static_cast<std::int64_t>(run_.records_read)) + rf::shown(file_name_field));
  }

  void line_read(const rf::Text& line) override {
    // With a charset beyond ascii, UTF-8 in a description record is read
    // as UTF-8: no loss to tell there (a mark at the start still is one).
    const auto number = static_cast<std::int64_t>(run_.records_read);
    if (entry_options().charset != rf::Charset::ascii && number > 1 && !line.empty() && line[0] == '3') {
      encoding.look_for_windows_punctuation(line, number);
      return;
    }
    encoding.look_at(line, number);
  }

  bool description_failed(const CatalogueGroup& group, const rf::RunError& failure) override {
    ++groups;
    stop_at("at catalogue line " + number(run_.records_read) + ", in the description of the group of line " +
            number(group.file_line) + ": " + rf::error_text(failure.number) +
            ", the description grows past 32 767 characters");
    stop->lost.add(described(group));
    settle_drops(false);
    return true;
  }

  // What the cleaning drops from one description record.
  void dropped(const rf::Text& line, std::string_view added, const std::vector<DroppedRun>& runs) override {
    const auto line_number = static_cast<std::int64_t>(run_.records_read);
    std::int64_t per_kind[drop_kinds] = {};
    std::size_t first_column[drop_kinds] = {};
    for (const DroppedRun& run : runs) {
      for (std::size_t column = run.column; column < run.column + run.length; ++column) {
        // A character read as UTF-8 counts once, at its first byte.
        if (run.utf8 && (static_cast<unsigned char>(line[column - 1]) & 0xC0) == 0x80) continue;
        const DropKind kind = kind_of(line[column - 1]);
        if (per_kind[kind]++ == 0) first_column[kind] = column;
      }
      if (run.glued) {
        const bool counted_only = told_in_full(glued_words);
        pending_.push_back({glued_words, counted_only ? "" : rf::at_line(line_number) + glued_word(line, run, runs), 1});
      }
    }
    const rf::Text decoded = decoded_record(line);
    for (int kind = 0; kind < drop_kinds; ++kind) {
      if (per_kind[kind] == 0) continue;
      if (told_in_full(kind)) {
        pending_.push_back({kind, "", per_kind[kind]});
        continue;
      }
      const bool utf8 = !decoded.empty() || (!runs.empty() && runs.front().utf8);
      const std::string text = record_text(decoded.empty() ? line : decoded, first_column[kind], utf8);
      std::string item = rf::at_line(line_number) + text;
      // What the record adds, without the blank that joins it to the one before.
      if (text.size() <= record_shown + 2) {
        item += " becomes \"" + shown_as_read(added.substr(added.substr(0, 1) == " "), written_in_utf8()) + "\"";
      }
      pending_.push_back({kind, item, per_kind[kind]});
    }
  }

  // What --charset keeps of one description record beyond ASCII.
  void kept_beyond_ascii(const rf::Text& line, std::size_t count, bool utf8) override {
    const auto line_number = static_cast<std::int64_t>(run_.records_read);
    const bool counted_only = told_in_full(kept_beyond_ascii_kind);
    const rf::Text decoded = counted_only ? rf::Text() : decoded_record(line);
    pending_.push_back({kept_beyond_ascii_kind,
                        counted_only ? "" : rf::at_line(line_number) + record_text(decoded.empty() ? line : decoded, 3, utf8 || !decoded.empty()),
                        static_cast<std::int64_t>(count)});
  }

  // A record of a catalogue read in another charset, in UTF-8 with every
  // character it holds; empty for a catalogue read as it is.
  static rf::Text decoded_record(const rf::Text& line) {
    const std::u32string* lacking = rf::lacking_characters(catalogue_channel);
    return lacking ? rf::Text(rf::shown(line, *lacking)) : rf::Text();
  }

  static bool written_in_utf8() { return entry_options().charset == rf::Charset::utf8; }

  // A failure the walk itself meets ends it: the run stops there too.
  void walk_failed(const rf::RunError& failure) {
    if (!stop) stop_at("after catalogue line " + number(run_.records_read) + ": " + explained(failure));
    stop->unread_after = run_.records_read;
  }

  const FolderOutput& output() const { return run_.output; }

  rf::Single groups_written() const { return stop ? stop->written : run_.output.records_written; }

  std::int64_t groups = 0;
  std::set<rf::Text> looked_up;  // the folder of every group handed on
  std::int64_t groups_dropped = 0;
  std::map<rf::Text, MissingFolder> missing_folders;
  std::vector<std::string> stray_files;
  std::optional<Stop> stop;
  LookingFiles files;
  rf::Findings files_not_found;
  std::vector<std::string> unfit_host_names;  // with --names=host
  // Per kind, then the glued words, then what --charset keeps: only of the
  // groups a run writes.
  rf::Findings dropped_characters[kept_beyond_ascii_kind + 1];
  rf::EncodingScan encoding;

 private:
  // The run stops at the first; later ones are what it never meets.
  void stop_at(const std::string& where) {
    if (!stop) stop = Stop{where, {}, run_.output.records_written, std::nullopt};
  }

  static std::string described(const CatalogueGroup& group) {
    return rf::at_line(static_cast<std::int64_t>(group.file_line)) + rf::shown(group.file_name_field) + " in " +
           rf::quoted(group.folder_text);
  }

  // A host name in double quotes, its control characters, double quotes
  // and bytes that are no UTF-8 written out ("\r", "\x22", "\xE9").
  static std::string visible(std::string_view name) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string shown = "\"";
    for (std::size_t at = 0; at < name.size();) {
      const auto code = static_cast<unsigned char>(name[at]);
      const std::size_t length = code >= 128 ? platform::utf8_char_length(name.substr(at)) : 1;
      if (code == '\r') shown += "\\r";
      else if (code == '\n') shown += "\\n";
      else if (code == '\t') shown += "\\t";
      else if (code < 32 || code == 127 || code == '"' || code == '\\' || length == 0) {
        shown += std::string("\\x") + digits[code >> 4] + digits[code & 15];
      } else {
        shown += name.substr(at, length);
        at += length;
        continue;
      }
      ++at;
    }
    return shown + "\"";
  }

  static std::string trimmed_name(std::string name) {
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
  }

  // The word a dropped run stands in, as written and with every dropped
  // character left out.
  static std::string glued_word(const rf::Text& line, const DroppedRun& run, const std::vector<DroppedRun>& runs) {
    const std::size_t at = run.column - 1;
    std::size_t from = line.find_last_of(' ', at);
    from = from == std::string::npos || from < 2 ? 2 : from + 1;
    std::size_t to = line.find(' ', at + run.length);
    if (to == std::string::npos) to = line.size();
    std::string joined;
    for (std::size_t i = from; i < to; ++i) {
      bool dropped = false;
      for (const DroppedRun& other : runs) dropped = dropped || (i + 1 >= other.column && i + 1 < other.column + other.length);
      if (!dropped) joined += line[i];
    }
    return rf::quoted(std::string_view(line).substr(from, to - from)) + " becomes " + rf::quoted(joined);
  }

  // The DOS path of a file beside the descript.ion written now.
  rf::Text file_named(const std::string& name) const {
    const rf::Text& path = run_.output.output_path;
    return rf::join(path.substr(0, path.size() - output_file_name.size() + 1), name);
  }

  // The file a group describes, looked for in its folder as a run finds
  // names: without regard to case, a long name also by its 8.3 form and its
  // short name. Its host name, when it is there.
  std::optional<std::string> look_for_file(const std::string& name, double line) {
    if (name.empty()) return std::nullopt;
    const rf::Text file = file_named(name);
    bool found = false;
    std::string host;
    try {
      found = rf::file_exists(file);
      if (found && !rf::run_files().host_name(rf::resolve_file_name(file).full_path, host)) host.clear();
    } catch (const rf::RunError&) {
    }
    if (!found) files_not_found.add(files_not_found.full() ? "" : rf::shown(file) + " (catalogue line " + number(line) + ")");
    if (host.empty()) return std::nullopt;
    return host;
  }

  // The drops of the group in hand, told before the group is: they count
  // only when the run writes the group.
  struct PendingDrop {
    int kind;
    std::string item;
    std::int64_t weight;
  };
  // True when the findings of a kind are counted only from now on: the text
  // of a new one is never shown.
  bool told_in_full(int kind) const { return dropped_characters[kind].full(); }
  void settle_drops(bool written) {
    if (written) {
      for (PendingDrop& drop : pending_) dropped_characters[drop.kind].add(std::move(drop.item), drop.weight);
    }
    pending_.clear();
  }

  RunState& run_;
  platform::ProgressLine& progress_;
  bool lookups_work_ = true;
  std::vector<PendingDrop> pending_;
};

// A name as it could have been meant: case, blanks and TABs left out.
std::string loosely(std::string_view name) {
  std::string loose;
  for (char c : name) {
    if (c != ' ' && c != '\t') loose += rf::lower_ascii_letter(c);
  }
  return loose;
}

constexpr std::size_t drive_column = 18;

struct FolderListFindings {
  std::vector<std::string> too_short, repeated, near_misses;
  std::map<std::string, std::pair<rf::Text, std::int64_t>> loose_names;  // first name and line, by loose form
  std::map<rf::Text, std::int64_t> from_column_49;  // a name one column early, and its line
  rf::EncodingScan encoding;
};

// The layout mistakes of a line: TABs, where the columns count characters;
// in a line a group finds, the drive letter one column off and a colon
// after it, which the run puts there itself.
void look_for_near_misses(const rf::Text& line, std::int64_t line_number, bool found, FolderListFindings& findings) {
  const std::string at = rf::at_line(line_number);
  const std::size_t tab = line.find('\t');
  if (tab != std::string::npos) {
    findings.near_misses.push_back(at + "a TAB in column " + std::to_string(tab + 1) +
                                   ", where every character is one column: write blanks instead");
  }
  if (!found) return;
  const char drive = line[drive_column - 1];
  if (platform::drive_letter(drive) == 0) {
    std::string item = at + "column 18 holds " + rf::quoted(std::string(1, drive)) + ", which is no drive letter";
    if (platform::drive_letter(line[drive_column - 2]) != 0) {
      item += "; the letter in column 17 is one column early: move it to column 18";
    } else {
      item += ": put the drive letter there";
    }
    findings.near_misses.push_back(item);
  } else if (line[drive_column] == ':') {
    findings.near_misses.push_back(at + "a colon in column 19, after the drive letter: a run puts the colon there "
                                   "itself, so the directory (column 19 on) starts with it; remove it");
  } else if (line[drive_column] == ' ' && line[drive_column + 1] != ' ') {
    findings.near_misses.push_back(at + "the directory starts in column 20, one column late: a run takes the blank "
                                   "in column 19 as its first character; move it to column 19");
  }
}

// Reads FILEDIR.1ST through as a lookup does, with the same folder name rule;
// the lines whose folder a group looks up are those a run uses.
FolderListFindings look_at_folder_list(rf::CheckReport& report, const std::set<rf::Text>& looked_up,
                                       platform::ProgressLine& progress) {
  FolderListFindings findings;
  std::map<rf::Text, std::int64_t> first_line_of;
  std::int64_t line_number = 0;
  try {
    while (!rf::text_at_end(folder_list_channel)) {
      const rf::Text line = rf::read_text_line(folder_list_channel);
      ++line_number;
      if (progress.due()) progress.show("Checking " + folder_list_name + ": line " + std::to_string(line_number));
      findings.encoding.look_at(line, line_number);
      if (line.size() >= 49) findings.from_column_49.try_emplace(line.substr(48), line_number);
      const std::optional<std::string_view> name = folder_name_field(line);
      const bool found = name && looked_up.count(rf::Text(*name)) != 0 && first_line_of.count(rf::Text(*name)) == 0;
      look_for_near_misses(line, line_number, found, findings);
      if (!name) {
        findings.too_short.push_back(rf::at_line(line_number) + std::to_string(line.size()) + " characters");
        continue;
      }
      auto [entry, first] = first_line_of.try_emplace(rf::Text(*name), line_number);
      if (!first) {
        findings.repeated.push_back(rf::at_line(line_number) + rf::quoted(*name) + ", first in line " +
                                    std::to_string(entry->second));
      }
      findings.loose_names.try_emplace(loosely(*name), rf::Text(*name), line_number);
    }
  } catch (const rf::RunError& failure) {
    report.line(folder_list_name + " line " + std::to_string(line_number + 1) + ": " + explained(failure));
  }
  return findings;
}

// What a missing folder could have been meant by.
std::string near_miss_of(const rf::Text& folder, const FolderListFindings& folder_list) {
  auto shifted = folder_list.from_column_49.find(folder);
  if (shifted != folder_list.from_column_49.end()) {
    return "; FILEDIR.1ST line " + std::to_string(shifted->second) +
           " has it from column 49, one column early (the name starts in column 50)";
  }
  auto near = folder_list.loose_names.find(loosely(folder));
  if (near != folder_list.loose_names.end()) {
    return "; FILEDIR.1ST line " + std::to_string(near->second.second) + " has " + rf::quoted(near->second.first) +
           ", which differs in case or blanks";
  }
  return "";
}

// The existing descript.ion files a run replaces; true when one loses
// entries the catalogue does not give again, which --keep keeps instead.
bool report_replaced(rf::CheckReport& report, CheckingSink& sink, platform::ProgressLine& progress) {
  rf::Findings replaced;
  bool removes = false;
  const bool keep = entry_options().keep;
  std::size_t looked_at = 0;
  for (const rf::Text& full_path : sink.files.file_order()) {
    if (progress.due()) {
      progress.show("Reading the descript.ion files there: " + std::to_string(looked_at) + " of " +
                    std::to_string(sink.files.file_order().size()));
    }
    ++looked_at;
    const OutputFile& file = sink.files.file_at(full_path);
    if (!file.existed || file.entries == 0) continue;
    // Read only now, as the walk is done (one --keep read at its first
    // opening is taken as it was).
    ReplacedFile read_now;
    const ReplacedFile& old = file.replaced ? *file.replaced : (read_now = LookingFiles::read_replaced(file.path));
    std::string item = rf::shown(file.path) + ": ";
    if (old.unreadable) {
      replaced.add(item + "cannot be read (" + rf::error_text(old.unreadable->number) + ")");
      continue;
    }
    std::vector<std::string> gone;
    for (const std::string& line : lines_kept(old.lines, file.described)) {
      // A line starting with a blank names no file: shown whole.
      const std::string name = entry_name_of(line);
      gone.push_back(name.empty() ? rf::quoted(line) : rf::shown(name));
    }
    item += rf::counted(static_cast<std::int64_t>(old.lines.size()), "entry", "entries");
    if (gone.empty()) {
      item += ", every one for a file the catalogue describes";
    } else {
      removes = removes || !keep;
      item += std::string(keep ? "; a run keeps, after the catalogue's entries, the " : "; a run removes the ") +
              rf::counted(static_cast<std::int64_t>(gone.size()), "entry", "entries") +
              " for files the catalogue does not describe: ";
      for (std::size_t i = 0; i < gone.size() && i < 10; ++i) item += (i == 0 ? "" : ", ") + gone[i];
      if (gone.size() > 10) item += " and " + std::to_string(gone.size() - 10) + " more";
    }
    replaced.add(item);
  }
  report.list_any(keep ? "Existing descript.ion files a run replaces, keeping with --keep the entries for files the "
                         "catalogue does not describe"
                       : "Existing descript.ion files a run replaces (to keep an entry, add its file to IONFILES.TXT, "
                         "or run with --keep)",
                  replaced);
  return removes;
}

// How far the check has come, on a terminal, once it takes longer than a
// moment. DOSDESC_PROGRESS_DELAY (seconds) sets the moment, for tests.
platform::ProgressLine progress_on_terminal() {
  const char* delay = std::getenv("DOSDESC_PROGRESS_DELAY");
  return platform::ProgressLine::on_standard_error(delay ? std::atof(delay)
                                                         : platform::ProgressLine::default_delay);
}

// The report after the progress line has gone.
int finished(rf::CheckReport& report, platform::ProgressLine& progress) {
  progress.clear();
  return report.finish();
}

}  // namespace

int check_catalogue() {
  platform::ProgressLine progress = progress_on_terminal();
  rf::CheckReport report;
  report.line("descbuild --check: what a run in this folder would do; nothing is written.");
  report.line("");
  RunState run;
  CheckingSink sink(run, progress);
  try {
    walk_catalogue(run, sink, &sink);
  } catch (const rf::RunError& failure) {
    if (rf::channel_full_path(catalogue_channel).empty()) {
      rf::describe_unopened(report, catalogue_name, failure);
      report.note(rf::Outcome::stops);
      return finished(report, progress);
    }
    sink.walk_failed(failure);
  }
  rf::describe_input(report, catalogue_name, catalogue_channel);
  sink.encoding.describe(report, catalogue_name, catalogue_channel);
  rf::close_channel(catalogue_channel);

  FolderListFindings folder_list;
  if (rf::open_input(report, folder_list_name, folder_list_channel)) {
    folder_list = look_at_folder_list(report, sink.looked_up, progress);
    rf::describe_input(report, folder_list_name, folder_list_channel);
    folder_list.encoding.describe(report, folder_list_name, folder_list_channel);
    rf::close_channel(folder_list_channel);
  } else if (sink.groups == 0) {
    report.line("  a run never opens it: the catalogue has no complete group");
  }

  report.line("");
  report.line("Groups in all: " + std::to_string(sink.groups));
  report.line("Groups a run would write: " + number(sink.groups_written()));
  rf::Findings written;
  for (const rf::Text& full_path : sink.files.file_order()) {
    const OutputFile& file = sink.files.file_at(full_path);
    if (file.entries > 0) written.add(rf::shown(file.path) + ": " + rf::counted(file.entries, "entry", "entries"));
  }
  report.list("descript.ion files a run would write", written);
  const bool removes_entries = report_replaced(report, sink, progress);

  std::vector<std::string> dropped;
  for (const auto& [folder, missing] : sink.missing_folders) {
    dropped.push_back(rf::quoted(folder) + ": " + rf::counted(missing.groups, "group", "groups") +
                      ", the first at catalogue line " + number(missing.first_line) + near_miss_of(folder, folder_list));
  }
  report.list("Groups dropped, FILEDIR.1ST has no line for their folder", dropped, sink.groups_dropped);
  report.list("File records dropped, each file needs its own folder record", sink.stray_files);
  report.list_any("TABs a run drops from descriptions (write a blank instead)", sink.dropped_characters[tab]);
  report.list_any("Control characters a run drops from descriptions (codes 0-31 and 127: remove them)",
              sink.dropped_characters[control]);
  const rf::Charset charset = entry_options().charset;
  if (charset == rf::Charset::ascii) {
    report.list_any("Characters 128-255 a run drops from descriptions (accented letters, line drawing, signs such as "
                    "\xC2\xA3 or \xC2\xBD: write them in plain ASCII, or keep them with --charset=cp437 or "
                    "--charset=utf-8)",
                    sink.dropped_characters[high]);
  } else {
    report.list_any("Characters beyond ASCII a run drops from descriptions (code page 437 lacks them: keep them "
                    "with --charset=utf-8)",
                    sink.dropped_characters[high]);
    report.list_any(std::string("Characters beyond ASCII a run keeps in descriptions, with --charset=") +
                        (charset == rf::Charset::utf8 ? "utf-8 in UTF-8" : "cp437 as code page 437 bytes"),
                    sink.dropped_characters[kept_beyond_ascii_kind]);
  }
  report.list_any("Words a run glues together, the characters between them dropped (put a blank there)", sink.dropped_characters[glued_words]);
  if (sink.stop) {
    report.line("A run stops " + sink.stop->where);
    report.list("Groups then not written", sink.stop->lost);
    if (sink.stop->unread_after) {
      report.line("  and whatever follows catalogue line " + number(*sink.stop->unread_after) +
                  ", which neither a run nor this check can read");
    }
  } else {
    report.line("A run goes through the whole catalogue without stopping.");
  }
  report.list("FILEDIR.1ST lines too short to name a folder (under 50 characters)", folder_list.too_short);
  report.list("FILEDIR.1ST lines for a folder already listed (the first counts)", folder_list.repeated);
  if (!folder_list.near_misses.empty()) report.list("FILEDIR.1ST lines off their columns (drive letter in column 18, directory in 19-48, folder name "
              "from 50)",
              folder_list.near_misses);
  report.list("Listed directories that do not exist (error 76)", sink.files.missing_directories);
  report.list("Drives not set or missing (errors 68 and 71)", sink.files.missing_drives);
  report.list("Names that leave their drive or break the DOS name rules (error 64)", sink.files.bad_names);
  if (!sink.files.other_failures.empty()) {
    report.list("Other descript.ion paths a run cannot open", sink.files.other_failures);
  }
  report.list("Files not in their folder (names compared without regard to case)", sink.files_not_found);
  const std::vector<std::string> look_alikes = sink.files.look_alikes();
  if (!look_alikes.empty()) {
    report.list("Host folders whose names give one DOS name: a run uses the one named first, the others keep a "
                "numbered DOS name (rename them apart, or name each by its own DOS name in FILEDIR.1ST)",
                look_alikes);
  }
  if (entry_options().names == NameSpelling::host) {
    if (!sink.unfit_host_names.empty()) {
      report.list("Files whose host names a run does not write into an entry (a control character, a double quote, "
                  "or with --charset=utf-8 bytes that are no UTF-8): their entries take the DOS form; rename the "
                  "files to keep their names",
                  sink.unfit_host_names);
    }
    const FolderOutput& output = sink.output();
    report.line("Entries a run names as the host spells the file (--names=host): " + number(static_cast<double>(output.host_spelled)) +
                ", in the lower-case DOS form as their file is not in its folder: " +
                number(static_cast<double>(output.not_on_host)));
  }

  if (sink.stop) report.note(rf::Outcome::stops);
  bool characters_dropped = false;
  for (int kind = 0; kind <= glued_words; ++kind) {
    characters_dropped = characters_dropped || !sink.dropped_characters[kind].empty();
  }
  if (sink.groups_dropped > 0 || !sink.stray_files.empty() || characters_dropped || removes_entries) {
    report.note(rf::Outcome::loses_something);
  }
  return finished(report, progress);
}

}  // namespace descbuild
