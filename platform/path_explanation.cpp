/*
 * Explains a DOS name by following it on the host one component at a time until something stands
 * in the way. The drive is settled first, then its root is checked, and only then are the folders
 * walked, so the problem told is the first one met on the way down. One PathExplanation is filled
 * throughout, and each early return leaves in it what was learned so far. An empty problem at the
 * end means that no check found an obstacle.
 */
#include "platform/path_explanation.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_table.h"
#include "platform/host_folder_names.h"
#include "platform/host_names.h"
#include "platform/unwritable_media.h"

namespace platform {
namespace {

// The host entry of a folder that stands for a DOS component, as an open
// finds it; nothing when none does or the folder cannot be listed.
std::optional<std::string> entry_for(const std::string& folder, const std::string& component) {
  return host_folder_names(folder).find(dos_upper_case(component));
}

// Expects a mode from lstat, since a mode from stat would never show a link. Folders are sorted
// out by the caller beforehand.
std::string kind_of(mode_t mode) {
  if (S_ISLNK(mode)) return "a symbolic link";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

// The letter must be an upper-case one, as it indexes the settings by its distance from 'A': D is
// entry 3. An unset drive gets an empty note, except a C: that has a root without a setting of its
// own.
std::string drive_note(const DriveTable& table, char drive) {
  const std::string& setting = table.settings[drive - 'A'];
  const std::string letter(1, drive);
  if (!setting.empty()) return letter + ": is DOS_DRIVE_" + letter + "=" + setting;
  if (drive != 'C' || !table.root_of('C')) return "";
  if (table.set_count == 0) return "C: is the working folder, no DOS_DRIVE_ setting";
  return "C: is the working folder, DOS_DRIVE_C is not set";
}

// What keeps a drive's root from being used; "" when nothing does.
std::string root_problem(const std::string& root) {
  // stat follows links, so a root that is a link to a folder passes, and a dangling one counts as
  // not existing.
  struct stat status {};
  if (stat(root.c_str(), &status) != 0) {
    return errno == ENOENT ? root + " does not exist" : root + ": " + std::strerror(errno);
  }
  if (!S_ISDIR(status.st_mode)) return root + " is not a folder";
  // Listing the root needs read permission, and reaching the entries in it needs search
  // permission.
  if (access(root.c_str(), R_OK | X_OK) != 0) return root + " cannot be read (" + std::strerror(errno) + ")";
  return "";
}

std::vector<std::string> components_of(std::string_view dos_path) { return path_names(dos_path, "\\/"); }

// Follows the components below the root; the first one that cannot be
// followed, or the file itself, tells the problem.
void walk(PathExplanation& explanation, const std::vector<std::string>& components, Access access) {
  // A reference into the result, so wherever the walk stops, host_path already tells how far it
  // came.
  std::string& here = explanation.host_path;
  for (std::size_t i = 0; i < components.size(); ++i) {
    const bool last = i + 1 == components.size();
    const std::optional<std::string> entry = entry_for(here, components[i]);
    if (!entry) {
      // Copied before the missing name is joined on, because the messages below speak of the
      // folder that lacks it.
      const std::string folder = here;
      here = joined_host_path(here, components[i]);
      // A missing last name is no problem in itself for writing, as the file can be created; then
      // only the folder's medium or its permissions can stand in the way.
      if (!last) explanation.problem = folder + " holds no folder named " + components[i] + " in any case";
      else if (access == Access::read) explanation.problem = folder + " holds no file named " + components[i];
      else if (const std::string medium = unwritable_medium(folder); !medium.empty()) {
        explanation.problem = folder + " is on " + medium;
      } else if (::access(folder.c_str(), W_OK) != 0) {
        explanation.problem = folder + " is not writable";
      }
      return;
    }
    here = joined_host_path(here, *entry);
    struct stat status {};
    if (lstat(here.c_str(), &status) != 0) {
      explanation.problem = here + ": " + std::strerror(errno);
      return;
    }
    if (!last) {
      // The second stat overwrites the link's own status with its target's, which the folder test
      // below relies on.
      if (S_ISLNK(status.st_mode) && stat(here.c_str(), &status) != 0) {
        explanation.problem = here + (errno == ELOOP ? " is a symbolic link that leads round in a loop"
                                                     : " is a dangling symbolic link");
        return;
      }
      if (!S_ISDIR(status.st_mode)) {
        explanation.problem = here + " is not a folder";
        return;
      }
      if (::access(here.c_str(), X_OK) != 0) {
        explanation.problem = here + " cannot be searched (" + std::strerror(errno) + ")";
        return;
      }
      continue;
    }
    // Here status is still the link's own, so writing to a link is refused as one, while reading
    // goes on to the access check, which looks through it.
    if (S_ISDIR(status.st_mode)) explanation.problem = here + " is a folder";
    else if (access == Access::write && !S_ISREG(status.st_mode)) explanation.problem = here + " is " + kind_of(status.st_mode);
    else if (const std::string medium = access == Access::write ? unwritable_medium(here.substr(0, here.rfind('/'))) : "";
             !medium.empty()) {
      explanation.problem = here + " is on " + medium;
    }
    else if (access == Access::write && ::access(here.c_str(), W_OK) != 0) explanation.problem = here + " is read-only";
    else if (access == Access::read && ::access(here.c_str(), R_OK) != 0) {
      explanation.problem = here + " cannot be read (" + std::strerror(errno) + ")";
    }
  }
}

}  // namespace

std::string joined_host_path(const std::string& folder, const std::string& name) {
  // The root "/" and "GAMES" give "/GAMES", not "//GAMES"; an empty folder gives the bare name.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string shown_root(const std::string& root, const std::string& working) {
  // With the working folder /srv/work, "data" becomes /srv/work/data and "." becomes /srv/work
  // itself.
  if (root[0] == '/' || working.empty()) return root;
  return root == "." ? working : joined_host_path(working, root);
}


PathExplanation explain_dos_path(const std::string& name, const std::string& full_path, Access access) {
  const DriveTable& table = drive_table();
  PathExplanation explanation;
  const std::string& given = full_path.empty() ? name : full_path;
  const bool has_drive = given.size() >= 2 && given[1] == ':';
  const char drive = has_drive ? drive_letter(given[0]) : table.current_drive;
  if (!drive) {
    explanation.problem = "'" + given.substr(0, 1) + "' is no drive letter";
    return explanation;
  }
  // Filled in before the root is looked up, so that the returns below carry it too.
  explanation.drive_note = drive_note(table, drive);
  const std::string* root = table.root_of(drive);
  if (!root) {
    explanation.problem = std::string(1, drive) + ": is not set (no DOS_DRIVE_" + std::string(1, drive) + ")";
    return explanation;
  }
  const std::string working = canonical(".");
  explanation.host_path = shown_root(*root, working);
  explanation.problem = root_problem(explanation.host_path);
  if (!explanation.problem.empty()) return explanation;
  const std::string below = has_drive ? given.substr(2) : given;
  const bool from_root = !below.empty() && (below[0] == '\\' || below[0] == '/');
  if (!from_root && !table.current_directory_known) {
    explanation.problem = "the working folder " + working + " is on no drive";
    return explanation;
  }
  std::vector<std::string> components;
  // A name not starting at the root goes on from the current directory: in GAMES, "X.TXT" is
  // walked as GAMES, then X.TXT.
  if (!from_root) components = components_of(table.current_directory);
  for (const std::string& component : components_of(below)) components.push_back(component);
  walk(explanation, components, access);
  return explanation;
}

}  // namespace platform
