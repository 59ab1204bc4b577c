#include "platform/drive_table.h"

#include <cerrno>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <unistd.h>

#include "platform/host_folder_names.h"
#include "platform/host_names.h"

namespace platform {
namespace {

// The DOS name of each folder between a canonical root and a folder below
// it, as a look-up in its parent gives it: "work/Sub" is "WORK\SUB", and of
// archive_2023 and archive_2024 side by side the second is "ARCHIV~2.202",
// so the current directory leads back to the working folder.
std::string dos_directory(const std::string& root, const std::string& below) {
  std::string directory;
  std::string parent = root;
  for (const std::string& component : path_names(below, "/")) {
    const HostNameIndex entries = host_folder_names(parent);
    // A folder that cannot be listed keeps its name in upper case, which a
    // look-up then finds or refuses as for any name.
    if (!directory.empty()) directory += '\\';
    directory += entries.dos_name_of(component).value_or(dos_upper_case(component));
    parent += (parent == "/" ? "" : "/") + component;
  }
  return directory;
}

std::string working_directory() {
  std::vector<char> buffer(PATH_MAX);
  while (!getcwd(buffer.data(), buffer.size())) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  return buffer.data();
}

// The DOS_DRIVE_X setting an environment entry holds: its drive's index
// (0 for A) and where its value starts; -1 for any other entry.
int drive_setting_of(const char* entry, const char*& value) {
  static constexpr char prefix[] = "DOS_DRIVE_";
  constexpr std::size_t prefix_size = sizeof prefix - 1;
  if (entry[0] != 'D' || std::strncmp(entry, prefix, prefix_size) != 0) return -1;
  const char letter = entry[prefix_size];
  if (letter < 'A' || letter > 'Z' || entry[prefix_size + 1] != '=') return -1;
  value = entry + prefix_size + 2;
  return letter - 'A';
}

// The DOS_DRIVE_A to DOS_DRIVE_Z settings, "" for one unset (as for one
// empty), found as getenv finds them but in one pass over the environment.
std::array<const char*, 26> drive_settings(std::array<const char*, 26>& entries, std::array<std::size_t, 26>& slots,
                                           std::size_t& count) {
  std::array<const char*, 26> settings{};
  count = 0;
  for (char** entry = environ; entry && *entry; ++entry, ++count) {
    const char* value;
    const int drive = drive_setting_of(*entry, value);
    if (drive >= 0 && !settings[drive]) {
      settings[drive] = value;
      entries[drive] = *entry;
      slots[drive] = count + 1;
    }
  }
  for (const char*& setting : settings) {
    if (!setting) setting = "";
  }
  return settings;
}

}  // namespace

char drive_letter(char drive) {
  const char letter = dos_upper(drive);
  return letter >= 'A' && letter <= 'Z' ? letter : 0;
}

std::string canonical(const std::string& path) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved) return {};
  std::string result = resolved;
  std::free(resolved);
  return result;
}

std::optional<std::string> path_below(const std::string& root, const std::string& path) {
  if (path == root) return std::string();
  const std::string prefix = root == "/" ? root : root + "/";
  if (path.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return path.substr(prefix.size());
}

const std::string* DriveTable::root_of(char drive) const {
  const char letter = drive_letter(drive);
  if (!letter) return nullptr;
  const std::string& root = roots[letter - 'A'];
  return root.empty() ? nullptr : &root;
}

bool DriveTable::inside_a_drive(const std::string& canonical_path) const {
  // With nothing set, C: is the working folder as it is now.
  if (!follows_working_directory) {
    const std::string here = canonical(".");
    return !here.empty() && path_below(here, canonical_path).has_value();
  }
  for (const std::string& root : canonical_roots) {
    if (!root.empty() && path_below(root, canonical_path)) return true;
  }
  return false;
}

DriveTable::DriveTable() {
  environment_read = environ;
  const std::array<const char*, 26> now = drive_settings(setting_entries, setting_slots, entries_read);
  for (std::size_t drive = 0; drive < setting_slots.size(); ++drive) {
    if (setting_slots[drive] != 0) drives_with_entries[drives_with_entries_count++] = static_cast<std::uint8_t>(drive);
  }
  for (std::size_t i = 0; i < now.size(); ++i) {
    settings[i] = now[i];
    if (!settings[i].empty()) {
      follows_working_directory = true;
      ++set_count;
    }
  }
  working = working_directory();
  if (!follows_working_directory) {
    // A plain run in a collection's folder: that folder is C:, wherever it
    // is, so the table need not follow it. A folder whose path is beyond
    // the host's limit stays named by that path, which no call takes.
    if (working.size() < PATH_MAX) roots['C' - 'A'].assign(1, '.');
    else roots['C' - 'A'] = working;
    return;
  }
  std::size_t deepest = 0;
  bool held = false;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    if (settings[drive - 'A'].empty()) continue;
    const std::string& root = roots[drive - 'A'] = settings[drive - 'A'];
    const std::string& canonical_root = canonical_roots[drive - 'A'] = canonical(root);
    if (canonical_root.empty()) roots_found = false;
    if (canonical_root.empty() || working.empty()) continue;
    const std::optional<std::string> below = path_below(canonical_root, working);
    if (below && (!held || canonical_root.size() > deepest)) {
      held = true;
      deepest = canonical_root.size();
      current_drive = drive;
      current_directory = dos_directory(canonical_root, *below);
    }
  }
  if (held) return;
  current_drive = 'C';
  if (roots['C' - 'A'].empty()) {
    roots['C' - 'A'] = working.empty() ? std::string(".") : working;
    canonical_roots['C' - 'A'] = working.empty() ? canonical(".") : working;
  } else {
    current_directory_known = false;
  }
}

bool DriveTable::still_current() const {
  // A root not there yet may be made at any time; such a table is not kept.
  if (!roots_found) return false;
  if (environ == environment_read && environ && !environ[entries_read] &&
      (entries_read == 0 || environ[entries_read - 1])) {
    bool same = true;
    for (std::size_t i = 0; same && i < drives_with_entries_count; ++i) {
      // The same entry, and its value not changed in its own place.
      const std::size_t drive = drives_with_entries[i];
      same = environ[setting_slots[drive] - 1] == setting_entries[drive] &&
             settings[drive] == setting_entries[drive] + 12;
    }
    if (same) return still_in_working_directory();
  }
  // Asked at every file call, so only the environment entries that hold a
  // drive setting are compared, each with the first value of its drive.
  std::uint32_t seen = 0;
  std::size_t set_now = 0;
  for (char** entry = environ; entry && *entry; ++entry) {
    const char* value;
    const int drive = drive_setting_of(*entry, value);
    if (drive < 0 || (seen & (1u << drive)) != 0) continue;
    seen |= 1u << drive;
    if (settings[drive] != value) return false;
    if (*value) ++set_now;
  }
  if (set_now != set_count) return false;
  return still_in_working_directory();
}

bool DriveTable::still_in_working_directory() const {
  if (!follows_working_directory) return true;
  // One getcwd, without allocating, for the common case of a short path.
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return working == buffer;
  if (errno == ERANGE) return working == working_directory();
  return working.empty();
}

namespace {
std::uint64_t working_directory_moves = 0;
}  // namespace

void note_working_directory_changed() { ++working_directory_moves; }
std::uint64_t working_directory_changes() { return working_directory_moves; }

// The drive table for the environment and working directory as they are
// now, built again only when one of them differs from the last call. Both
// are the process's, so one table per thread serves every service object.
const DriveTable& drive_table() {
  thread_local std::unique_ptr<DriveTable> table;
  if (!table || !table->still_current()) table = std::make_unique<DriveTable>();
  return *table;
}

}  // namespace platform
