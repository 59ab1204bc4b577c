#pragma once
// Where the DOS drives are on the host: drive X is the directory named by
// DOS_DRIVE_X, C: the working directory when nothing else holds it, and the
// current drive the deepest set root holding the working directory.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// 'A' to 'Z' for a drive letter in either case, 0 for any other byte.
char drive_letter(char drive);

// The canonical form of a host path (links and dots resolved); "" when it
// cannot be found.
std::string canonical(const std::string& path);

// The part of path below root ("" for root itself), when root holds it.
std::optional<std::string> path_below(const std::string& root, const std::string& path);

// The drives for one set of drive settings and one working directory.
struct DriveTable {
  std::array<std::string, 26> settings;  // DOS_DRIVE_X per drive; "" when unset
  std::size_t set_count = 0;             // settings that are not ""
  std::string working;                   // "" when it cannot be read or is not needed
  std::array<std::string, 26> roots;     // host directory per drive; "" when unset
  // The roots with links and dots resolved, once per table: what a folder
  // reached through a link must stay inside to be written to (with nothing
  // set, C:'s is found when asked, as the working folder may have moved).
  std::array<std::string, 26> canonical_roots;
  char current_drive = 'C';
  bool current_directory_known = true;
  std::string current_directory;  // of the current drive, DOS form
  bool roots_found = true;        // every set root was there to be followed
  // With no drive set, C: is the working folder, whichever it is ("."), and
  // the table does not change with it.
  bool follows_working_directory = false;
  // The environment as read: its array, its length and the entry each
  // setting came from. setenv, putenv and unsetenv change one of them
  // whenever they change a setting, so a look at an unchanged environment
  // compares a few pointers, not every entry.
  char** environment_read = nullptr;
  std::size_t entries_read = 0;
  std::array<std::size_t, 26> setting_slots{};  // index + 1 in the array; 0 for none
  std::array<const char*, 26> setting_entries{};
  // The drives that have a setting entry, so that the look goes over them
  // alone.
  std::array<std::uint8_t, 26> drives_with_entries{};
  std::size_t drives_with_entries_count = 0;

  // Reads the settings and the working directory as they are now.
  DriveTable();
  // True when the settings and the working directory are still those read.
  bool still_current() const;
  // True when the working directory is still the one read (or not followed).
  bool still_in_working_directory() const;
  // The host root of a drive letter, or nullptr when the drive does not exist.
  const std::string* root_of(char drive) const;
  // True when a canonical host path lies inside the root of a set drive.
  bool inside_a_drive(const std::string& canonical_path) const;
};

// The programs never change their working directory; a caller that does
// (a test) says so, as nothing the kernel tells of folders would show it.
void note_working_directory_changed();
// How often it was said so: an answer kept about "." stands only while this
// stays the same.
std::uint64_t working_directory_changes();

// The table for the environment and working directory as they are now,
// built again only when one of them differs from the last call.
const DriveTable& drive_table();

}  // namespace platform
