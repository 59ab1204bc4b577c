/*
 * Remembers the file name last noted and the file service call that failed last, and turns them,
 * with an error number, into one line of plain words. The recorder that FailureWatch puts in front
 * of a file service writes down failing calls, and failure_cause reads the notes and then clears
 * them. Both notes are globals shared by every watch and by the free functions. A cause must
 * therefore be fetched before another name is noted or another watch is made, since either wipes
 * the failure.
 */
#include "runframe/failure_cause.h"

#include <vector>

#include "platform/path_explanation.h"

namespace rf {
namespace {

using platform::Access;
using platform::FileStatus;

// The last failing file service call since the name in hand was noted.
struct FailedCall {
  bool happened = false;
  bool on_open_file = false;  // a read, write, seek or close, not an open
  std::string full_path;
  Access access = Access::read;
};

Text name_in_hand;
FailedCall failed_call;

// Leaves the state in which failure_cause has no file to name and gives the words for the number
// alone.
void forget() {
  name_in_hand.clear();
  failed_call = FailedCall{};
}

// A newer failure replaces the older one; calls that succeed do not come here, so they leave the
// last failure standing.
void note_failure(const std::string& full_path, Access access, bool on_open_file) {
  failed_call = FailedCall{true, on_open_file, full_path, access};
}

// The failures that are about a file; the others are about the data.
bool about_a_file(ErrorNumber number) {
  // A number that falls to the default is told without a file name, even when a name is in hand or
  // a failed call is noted.
  switch (number) {
    case ErrorNumber::file_not_found:
    case ErrorNumber::file_already_open:
    case ErrorNumber::device_io_error:
    case ErrorNumber::disk_full:
    case ErrorNumber::bad_file_name:
    case ErrorNumber::too_many_files:
    case ErrorNumber::device_unavailable:
    case ErrorNumber::permission_denied:
    case ErrorNumber::disk_not_ready:
    case ErrorNumber::disk_media_error:
    case ErrorNumber::path_file_access_error:
    case ErrorNumber::path_not_found: return true;
    default: return false;
  }
}

// The cause when the host path shows nothing wrong, in the words a user
// can act on.
std::string words_for(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::illegal_function_call:
      return "a line of 32 767 characters or more, or a description or entry line that would pass that length";
    case ErrorNumber::out_of_string_space: return "out of memory";
    case ErrorNumber::file_not_found: return "the file does not exist";
    case ErrorNumber::file_already_open: return "the file is open on another channel of the run";
    case ErrorNumber::device_io_error: return "the disk failed (input/output error)";
    case ErrorNumber::disk_full: return "the disk is full, or the file size limit (ulimit -f) is reached";
    case ErrorNumber::bad_file_name:
      return "a bad name: a forbidden character, a climb above the drive's root, a link out of the drives or a "
             "path that is too long";
    case ErrorNumber::too_many_files: return "no more files can be opened, or the disk has no room for a new entry";
    case ErrorNumber::device_unavailable: return "the drive does not exist";
    case ErrorNumber::permission_denied:
      return "locked by another program, written by another program since this run wrote it, or on a read-only disk";
    case ErrorNumber::disk_not_ready: return "the drive's folder cannot be used";
    case ErrorNumber::disk_media_error: return "the disk's format is not recognised";
    case ErrorNumber::path_file_access_error: return "the file cannot be written there";
    case ErrorNumber::path_not_found: return "the folder does not exist";
    case ErrorNumber::input_past_end_of_file: return "read past the end of the file";
    default: return "run-time error " + std::to_string(static_cast<int>(number));
  }
}

// The size test guards the index. "C:\games" passes and "FILEDIR.1ST" does not; the first
// character is not looked at.
bool has_drive(const std::string& name) { return name.size() >= 2 && name[1] == ':'; }

}  // namespace

// Dropping the older failure keeps it from being told under the new name.
void note_file_in_hand(const Text& name) {
  name_in_hand = name;
  failed_call = FailedCall{};
}

// Passes every call on to the watched service and keeps the path of
// each failing one; open files are known by the path they were opened with.
struct FailureWatch::Recorder : platform::ForwardingFileService {
  explicit Recorder(platform::FileService& files) : ForwardingFileService(files) {}

  // A handle with no recorded path, a negative one included, gives the static empty string, so the
  // returned reference is never to a temporary.
  const std::string& path_of(int handle) const {
    static const std::string unknown;
    return handle >= 0 && static_cast<std::size_t>(handle) < open_paths.size() ? open_paths[handle] : unknown;
  }
  FileStatus on_handle(int handle, Access access, FileStatus status) {
    if (!status.ok()) note_failure(path_of(handle), access, true);
    return status;
  }

  FileStatus query_drive(char drive) override {
    FileStatus status = inner_.query_drive(drive);
    // The path noted is just two characters, such as "C:"; failure_cause knows by that length that
    // no file was reached.
    if (!status.ok()) note_failure(std::string(1, drive) + ":", Access::read, false);
    return status;
  }
  FileStatus open_existing(const std::string& full_path, Access access, int& handle) override {
    FileStatus status = inner_.open_existing(full_path, access, handle);
    if (!status.ok()) {
      note_failure(full_path, access, false);
    } else if (handle >= 0) {
      // Handle 5 on an empty table makes six entries, the other five empty. A handle given out
      // again overwrites its old path.
      if (static_cast<std::size_t>(handle) >= open_paths.size()) open_paths.resize(handle + 1);
      open_paths[handle] = full_path;
    }
    return status;
  }
  FileStatus create(const std::string& full_path, const std::string& spelling) override {
    FileStatus status = inner_.create(full_path, spelling);
    if (!status.ok()) note_failure(full_path, Access::write, false);
    return status;
  }
  FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override {
    return on_handle(handle, Access::read, inner_.read(handle, buffer, size, got));
  }
  FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override {
    // The status is held so that a short write can be noted while the caller still gets the ok
    // status with the smaller count. Taking 0 of 7 bytes is noted here, and on_handle then adds
    // nothing.
    FileStatus status = inner_.write(handle, data, size, written);
    // Fewer bytes taken is the full disk, not a failed call.
    if (status.ok() && written < size) note_failure(path_of(handle), Access::write, true);
    return on_handle(handle, Access::write, status);
  }
  FileStatus cut(int handle) override { return on_handle(handle, Access::write, inner_.cut(handle)); }
  FileStatus look_up(const std::string& full_path, Access access, platform::FileStamp* stamp) override {
    FileStatus status = inner_.look_up(full_path, access, stamp);
    // If a missing file were noted here, a later report could name the path of a mere look-up.
    if (!status.ok() && status.failure != platform::FileFailure::file_not_found) {
      note_failure(full_path, access, false);
    }
    return status;
  }
  FileStatus seek_to_end(int handle) override {
    return on_handle(handle, Access::write, inner_.seek_to_end(handle));
  }
  // The table entry stays after the close, because a failing close needs the path once the inner
  // call has returned.
  FileStatus close(int handle) override { return on_handle(handle, Access::write, inner_.close(handle)); }

  std::vector<std::string> open_paths;  // by handle
};

// The notes are global, so a new watch also clears what an earlier one recorded.
FailureWatch::FailureWatch(platform::FileService& watched) : recorder_(std::make_unique<Recorder>(watched)) {
  forget();
}

// Defined here because unique_ptr needs the complete Recorder to delete it, and the header only
// declares that type.
FailureWatch::~FailureWatch() = default;

// The reference is good only while this watch lives.
platform::FileService& FailureWatch::files() { return *recorder_; }

std::string cause_line(const std::string& program, ErrorNumber number) {
  return program + ": " + failure_cause(number);
}

std::string failure_cause(ErrorNumber number) {
  std::string line;
  if (!about_a_file(number) || (name_in_hand.empty() && !failed_call.happened)) {
    line += words_for(number);
    forget();
    return line;
  }
  // A failure on an open file names the file it was opened as; one in an
  // open names the file as the program gave it, with its drive.
  std::string shown = name_in_hand;
  std::string full_path = failed_call.full_path;
  // With IN.TXT noted last, a failing close of C:\OUT.TXT still names C:\OUT.TXT. In a failed
  // open, FILEDIR.1ST becomes C:\FILEDIR.1ST, but a name that has a drive keeps its given
  // spelling. After a failed drive query the path is only "C:", so a given name is kept.
  if (failed_call.on_open_file || shown.empty()) shown = full_path;
  else if (!has_drive(shown) && full_path.size() > 2) shown = full_path;
  // This must follow the choice of the shown name, which may have to fall back on the bare drive.
  if (full_path.size() <= 2) full_path.clear();  // only the drive was asked for
  const platform::PathExplanation explanation =
      platform::explain_dos_path(name_in_hand.empty() ? shown : name_in_hand, full_path, failed_call.access);
  // A problem found on the host replaces the words for the number, as in "C:\games: /srv/cd/Games
  // is a folder"; otherwise the host path and those words follow the name.
  line += shown + ": ";
  if (!explanation.problem.empty()) line += explanation.problem;
  else line += explanation.host_path + ": " + words_for(number);
  if (!explanation.drive_note.empty()) line += " (" + explanation.drive_note + ")";
  // Asking again for the same disk_full gives only the general words, with no file.
  forget();
  return line;
}

}  // namespace rf
