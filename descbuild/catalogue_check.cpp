#include "descbuild/catalogue_check.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "descbuild/builder.h"
#include "descbuild/folder_index.h"
#include "descbuild/program_files.h"
#include "platform/host_names.h"
#include "runframe/channels.h"
#include "runframe/check_report.h"
#include "runframe/file_names.h"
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

// The setting that makes the drive of a path.
std::string setting_of(const rf::Text& path) {
  return std::string("DOS_DRIVE_") + platform::dos_upper(path.empty() ? 'C' : path[0]);
}

// What a run would make of one descript.ion path: the file it opens, or
// the failure its open would meet.
struct Target {
  rf::Text path;       // as the run shows it
  rf::Text full_path;  // the file it stands for
  std::optional<rf::RunError> failure;
};

// Where the run stops, and what it then never writes.
struct Stop {
  std::string where;
  std::vector<std::string> lost;
  // The walk itself failed after this line: what follows is not known.
  std::optional<double> unread_after;
};

struct MissingFolder {
  std::int64_t groups = 0;
  double first_line = 0;
};

// Follows the groups the walk hands on as write_entry would take them, with
// every file looked up instead of opened.
class CheckingSink : public CatalogueSink {
 public:
  explicit CheckingSink(RunState& run) : run_(run) {}

  void take_group(const CatalogueGroup& group) override {
    ++groups;
    const std::string name = rf::quoted(group.folder_text);
    const std::string described =
        rf::at_line(static_cast<std::int64_t>(group.file_line)) + rf::shown(group.file_name_field) + " in " + name;
    if (stop && !lookups_work_) {
      stop->lost.push_back(described);
      return;
    }
    if (group.folder_text != current_folder_) {
      std::optional<rf::Text> line;
      try {
        line = find_folder_line(run_.output.folder_list, group.folder_text);
      } catch (const rf::RunError& failure) {
        // FILEDIR.1ST cannot be read: every later lookup fails the same way.
        lookups_work_ = false;
        stop_at("at catalogue line " + number(group.file_line) + ", the first group looked up: " + folder_list_name +
                ", " + explained(failure));
        stop->lost.push_back(described);
        return;
      }
      if (!line) {
        MissingFolder& missing = missing_folders[group.folder_text];
        if (missing.groups++ == 0) missing.first_line = group.file_line;
        ++groups_dropped;
        return;
      }
      current_folder_ = group.folder_text;
      target_ = &target_of(*line, name, group.file_line);
      folder_path_ = folder_path_of(*line);
    }
    std::optional<rf::RunError> failure = target_->failure;
    if (!failure) {
      try {
        entry_line_of(group.file_name_field, group.description);
      } catch (const rf::RunError& too_long) {
        failure = too_long;
      }
    }
    if (failure && !stop) {
      stop_at("at the group of catalogue line " + number(group.file_line) + ": " + explained(*failure) + ", " +
              rf::shown(target_->path));
    }
    if (stop) {
      stop->lost.push_back(described);
    } else {
      ++written_into[target_->full_path].second;
    }
    if (!target_->failure) look_for_file(group);
  }

  bool sequence_error() override {
    if (!stop) {
      stop_at("at catalogue line " + number(run_.records_read) +
              ": sequence error, the line after a folder record is no file record");
    }
    return true;
  }

  void stray_file_record(const rf::Text& file_name_field) override {
    stray_files.push_back(rf::at_line(static_cast<std::int64_t>(run_.records_read)) + rf::shown(file_name_field));
  }

  // A failure the walk itself meets ends it: the run stops there too.
  void walk_failed(const rf::RunError& failure) {
    if (!stop) stop_at("after catalogue line " + number(run_.records_read) + ": " + explained(failure));
    stop->unread_after = run_.records_read;
  }

  std::int64_t groups = 0;
  std::int64_t groups_dropped = 0;
  std::map<rf::Text, MissingFolder> missing_folders;
  std::vector<std::string> stray_files;
  std::optional<Stop> stop;
  // descript.ion full path -> its path as shown, and the entries it gets.
  std::map<rf::Text, std::pair<rf::Text, std::int64_t>> written_into;
  std::vector<rf::Text> written_order;
  std::vector<std::string> missing_directories, missing_drives, bad_names, other_failures;
  std::vector<std::string> files_not_found;

 private:
  void stop_at(const std::string& where) { stop = Stop{where, {}, std::nullopt}; }

  // Each descript.ion path is looked at once, when a group first needs it.
  Target& target_of(const rf::Text& folder_line, const std::string& folder_name, double line) {
    const rf::Text path = output_path_of(folder_line);
    auto known = targets_.find(path);
    if (known != targets_.end()) return known->second;
    Target& target = targets_[path];
    target.path = path;
    try {
      target.full_path = rf::resolve_file_name(path).full_path;
      rf::file_exists(path, platform::Access::write);
      if (written_into.count(target.full_path) == 0) {
        written_into[target.full_path] = {path, 0};
        written_order.push_back(target.full_path);
      }
    } catch (const rf::RunError& failure) {
      target.failure = failure;
      const std::string item = rf::shown(path) + " for " + folder_name + " (catalogue line " + number(line) + ")";
      switch (failure.number) {
        case rf::ErrorNumber::path_not_found: missing_directories.push_back(item); break;
        case rf::ErrorNumber::device_unavailable:
          missing_drives.push_back(item + ": " + setting_of(path) + " is not set");
          break;
        case rf::ErrorNumber::disk_not_ready:
          missing_drives.push_back(item + ": " + setting_of(path) + " names a missing or unreadable folder");
          break;
        case rf::ErrorNumber::bad_file_name: bad_names.push_back(item); break;
        default: other_failures.push_back(item + ": " + explained(failure)); break;
      }
    }
    return target;
  }

  // The file a group describes, looked for in its folder as a run finds
  // names: without regard to case, a long name also by its 8.3 form.
  void look_for_file(const CatalogueGroup& group) {
    rf::Text name = group.file_name_field;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (name.empty()) return;
    const rf::Text file = rf::join(rf::join(folder_path_, "\\"), name);
    bool found = false;
    try {
      found = rf::file_exists(file);
    } catch (const rf::RunError&) {
    }
    if (!found) files_not_found.push_back(rf::shown(file) + " (catalogue line " + number(group.file_line) + ")");
  }

  RunState& run_;
  bool lookups_work_ = true;
  rf::Text current_folder_;
  rf::Text folder_path_;
  Target* target_ = nullptr;
  std::map<rf::Text, Target> targets_;
};

// A name as it could have been meant: case and blanks left out.
std::string loosely(std::string_view name) {
  std::string loose;
  for (char c : name) {
    if (c != ' ') loose += rf::lower_ascii_letter(c);
  }
  return loose;
}

struct FolderListFindings {
  std::vector<std::string> too_short, repeated;
  std::map<std::string, std::pair<rf::Text, std::int64_t>> loose_names;  // first name and line, by loose form
};

// Reads FILEDIR.1ST through as a lookup does, with the same folder name rule.
FolderListFindings look_at_folder_list(rf::CheckReport& report) {
  FolderListFindings findings;
  std::map<rf::Text, std::int64_t> first_line_of;
  std::int64_t line_number = 0;
  try {
    while (!rf::text_at_end(folder_list_channel)) {
      const rf::Text line = rf::read_text_line(folder_list_channel);
      ++line_number;
      const std::optional<std::string_view> name = folder_name_field(line);
      if (!name) {
        findings.too_short.push_back(rf::at_line(line_number) + std::to_string(line.size()) +
                                     " characters");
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

}  // namespace

int check_catalogue() {
  rf::CheckReport report;
  report.line("descbuild --check: what a run in this folder would do; nothing is written.");
  report.line("");
  RunState run;
  CheckingSink sink(run);
  try {
    walk_catalogue(run, sink);
  } catch (const rf::RunError& failure) {
    if (rf::channel_full_path(catalogue_channel).empty()) {
      rf::describe_unopened(report, catalogue_name, failure);
      report.note(rf::Outcome::stops);
      return report.finish();
    }
    sink.walk_failed(failure);
  }
  rf::describe_input(report, catalogue_name, catalogue_channel);
  rf::close_channel(catalogue_channel);

  FolderListFindings folder_list;
  if (rf::open_input(report, folder_list_name, folder_list_channel)) {
    folder_list = look_at_folder_list(report);
    rf::describe_input(report, folder_list_name, folder_list_channel);
    rf::close_channel(folder_list_channel);
  } else if (sink.groups == 0) {
    report.line("  a run never opens it: the catalogue has no complete group");
  }

  report.line("");
  report.line("Groups in all: " + std::to_string(sink.groups));
  std::int64_t written = 0;
  std::vector<std::string> files;
  for (const rf::Text& full_path : sink.written_order) {
    const auto& [path, entries] = sink.written_into[full_path];
    if (entries == 0) continue;
    written += entries;
    files.push_back(rf::shown(path) + ": " + rf::counted(entries, "entry", "entries"));
  }
  report.line("Groups a run would write: " + std::to_string(written));
  report.list("descript.ion files a run would write", files);

  std::vector<std::string> dropped;
  for (const auto& [folder, missing] : sink.missing_folders) {
    std::string item = rf::quoted(folder) + ": " + rf::counted(missing.groups, "group", "groups") +
                       ", the first at catalogue line " + number(missing.first_line);
    auto near = folder_list.loose_names.find(loosely(folder));
    if (near != folder_list.loose_names.end()) {
      item += "; FILEDIR.1ST line " + std::to_string(near->second.second) + " has " + rf::quoted(near->second.first) +
              ", which differs in case or blanks";
    }
    dropped.push_back(item);
  }
  report.list("Groups dropped, FILEDIR.1ST has no line for their folder", dropped, sink.groups_dropped);
  report.list("File records dropped, each file needs its own folder record", sink.stray_files);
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
  report.list("Listed directories that do not exist (error 76)", sink.missing_directories);
  report.list("Drives not set or missing (errors 68 and 71)", sink.missing_drives);
  report.list("Names that leave their drive or break the DOS name rules (error 64)", sink.bad_names);
  if (!sink.other_failures.empty()) report.list("Other descript.ion paths a run cannot open", sink.other_failures);
  report.list("Files not in their folder (names compared without regard to case)", sink.files_not_found);

  if (sink.stop) report.note(rf::Outcome::stops);
  if (sink.groups_dropped > 0 || !sink.stray_files.empty()) report.note(rf::Outcome::loses_something);
  return report.finish();
}

}  // namespace descbuild
