#include "runframe/file_names.h"

#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/file_service.h"
#include "platform/host_names.h"
#include "runframe/device_error.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"

namespace rf {
namespace {

constexpr std::size_t max_full_path = 129;

bool is_separator(char c) { return c == '\\' || c == '/'; }

void check_drive(char drive) {
  platform::FileStatus status = run_files().query_drive(drive);
  raise_general_failure(status);
  switch (status.failure) {
    case platform::FileFailure::none: return;
    // The root could not be opened for want of a descriptor, or its path is
    // longer than the host takes (a working folder too deep).
    case platform::FileFailure::no_free_handle: raise_error(ErrorNumber::too_many_files);
    case platform::FileFailure::bad_name: raise_error(ErrorNumber::bad_file_name);
    default: raise_error(ErrorNumber::device_unavailable);
  }
}

// The full path and spelling of a path on the drive (from its root, "\"
// or "/" separated); fails with 64 on a bad name.
ResolvedName shaped_name(char drive, const Text& path);

}  // namespace

ResolvedName resolve_file_name(const Text& name) {
  std::string_view rest = name;
  char drive;
  if (rest.size() >= 2 && rest[1] == ':') {
    drive = platform::dos_upper(rest[0]);
    rest.remove_prefix(2);
  } else {
    drive = run_files().current_drive();
  }
  if (drive < 'A' || drive > 'Z') raise_error(ErrorNumber::device_unavailable);
  check_drive(drive);

  Text path;
  if (rest.empty() || !is_separator(rest[0])) {
    std::string directory;
    if (!run_files().current_directory(drive, directory)) raise_error(ErrorNumber::device_unavailable);
    path = "\\" + directory;
    if (!directory.empty()) path += '\\';
  }
  path += rest;
  return shaped_name(drive, path);
}

namespace {

ResolvedName shaped_name(char drive, const Text& path) {
  // A run names the same few files over and over: what a path on a drive
  // came to is kept, a bounded number of them, errors never.
  static std::unordered_map<Text, ResolvedName> shaped_before;
  constexpr std::size_t kept_at_most = 4096;
  Text key = Text(1, drive) + path;
  if (const auto known = shaped_before.find(key); known != shaped_before.end()) return known->second;

  // Empty components (doubled separators) name nothing and are left out, and
  // both separators become "\" so that one file has one full path.
  std::vector<Text> components;
  Text last_given;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && !is_separator(path[end])) ++end;
    std::string_view component(path.data() + start, end - start);
    start = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (components.empty()) raise_error(ErrorNumber::bad_file_name);
      components.pop_back();
      continue;
    }
    // The 8.3 form; forbidden bytes, wildcards and a second "." have none.
    std::optional<std::string> shaped = platform::dos_form_of(std::string(component));
    if (!shaped) raise_error(ErrorNumber::bad_file_name);
    components.push_back(*shaped);
    last_given = Text(component);
  }

  ResolvedName resolved;
  resolved.full_path = Text(1, drive) + ":";
  for (const Text& component : components) resolved.full_path += "\\" + component;
  if (components.empty()) resolved.full_path += "\\";
  if (resolved.full_path.size() > max_full_path) raise_error(ErrorNumber::bad_file_name);

  if (!components.empty()) {
    resolved.spelling = platform::dos_upper_case(last_given) == components.back() ? last_given : components.back();
  }
  if (shaped_before.size() >= kept_at_most) shaped_before.clear();
  shaped_before.emplace(std::move(key), resolved);
  return resolved;
}

}  // namespace

}  // namespace rf
