#pragma once
// The DOS file services the programs were written for: drives, current
// directories, and files opened by their full DOS path. The host layer gives
// them on Linux; tests may hand a run a fault-injecting service instead.
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// How a file service call failed, in the classes DOS tells apart.
enum class FileFailure {
  none,
  file_not_found,
  path_not_found,
  no_free_handle,
  access_denied,
  sharing_violation,
  directory_full,
  no_drive,
  bad_name,
  out_of_memory,
  disk_full,    // no room on the disk for the file's bytes
  interrupted,  // a break signal ended the call: the run is to stop
  critical,     // a hardware-level failure: see CriticalError
  other,
};

// The codes of a critical-error report, shown after "Dev" in the error
// report; the host layer gives the disk ones, a printer the others.
enum class CriticalCode : std::uint8_t {
  write_protected = 0,
  invalid_unit = 1,
  not_ready = 2,
  unrecognised_medium = 7,
  out_of_paper = 9,
  write_fault = 10,
  general_failure = 12,
};

// A critical-error report: its code and the device it came from.
struct CriticalError {
  CriticalCode code = CriticalCode::write_protected;
  bool on_disk = true;  // a disk read or write failure, not a character device
  std::string device;   // "A:" for a disk; an 8-byte driver name otherwise
};

struct FileStatus {
  FileFailure failure = FileFailure::none;
  CriticalError critical;
  bool ok() const { return failure == FileFailure::none; }
};

inline FileStatus failed(FileFailure failure) { return FileStatus{failure, {}}; }
inline FileStatus critical_failure(CriticalCode code, std::string device, bool on_disk = true) {
  return FileStatus{FileFailure::critical, CriticalError{code, on_disk, std::move(device)}};
}

enum class Access { read, write };

// What tells a host file apart from others (its device and inode, whatever
// path reached it), and from itself once changed (size and times, in
// nanoseconds; the change time moves also with owner, permissions and ACLs).
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool same_file(const FileStamp& other) const { return device == other.device && inode == other.inode; }
  bool operator==(const FileStamp&) const = default;
};

class FileService {
 public:
  virtual ~FileService() = default;

  // Asks for the drive's free space ('A' to 'Z'): no_drive when the drive
  // does not exist, a critical error when it has no ready disk.
  virtual FileStatus query_drive(char drive) = 0;
  // The current drive, 'A' to 'Z'.
  virtual char current_drive() = 0;
  // The drive's current directory below its root, upper case, components
  // joined by '\', without leading or trailing '\' ("" is the root). False
  // when it cannot be read.
  virtual bool current_directory(char drive, std::string& directory) = 0;

  // Opens an existing file by its full path ("C:\WORK\FILE.TXT").
  virtual FileStatus open_existing(const std::string& full_path, Access access, int& handle) = 0;
  // Creates an empty file and closes it again; the last component takes the
  // spelling given when no entry of that name exists yet.
  virtual FileStatus create(const std::string& full_path, const std::string& spelling) = 0;
  // Reads up to size bytes; got is 0 at the physical end.
  virtual FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) = 0;
  // Writes size bytes (fewer taken means the disk is full).
  virtual FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) = 0;
  // Cuts the file off at the current position: a file opened for writing
  // is replaced by what is written after this.
  virtual FileStatus cut(int handle) = 0;
  // Finds a file or folder by its full path without opening it: ok when it
  // exists, file_not_found when its folder has no such entry, and the
  // failures of an open (path_not_found, no_drive, ...) otherwise. For
  // writing it also fails where a write open would: a file or folder that
  // may not be written, a read-only disk, a folder in the file's place.
  // `stamp`, when given, gets the stamp of the file found (left as it is
  // when the service cannot tell).
  virtual FileStatus look_up(const std::string& full_path, Access access, FileStamp* stamp = nullptr) = 0;
  // The host's own spelling of the entry a full path's last component
  // stands for, found as a look-up for reading finds it ("README.TXT" for
  // "C:\DOCS\README.TXT" where the host has it so); false when there is
  // none or it cannot be found.
  virtual bool host_name(const std::string& full_path, std::string& name) = 0;
  // Moves the file position to the end, for continuing a file.
  virtual FileStatus seek_to_end(int handle) = 0;
  virtual FileStatus close(int handle) = 0;
  // The stamp of an open file as it is now; false when the service cannot
  // tell, and then nothing may be kept about the file from one opening to
  // the next.
  virtual bool identify(int handle, FileStamp& stamp) = 0;
};

// A service that passes every call on to another. A wrapper (one that
// watches calls, or fails some on purpose) overrides only what it changes,
// so a call the interface gains reaches the service behind it unchanged.
class ForwardingFileService : public FileService {
 public:
  explicit ForwardingFileService(FileService& inner) : inner_(inner) {}

  FileStatus query_drive(char drive) override { return inner_.query_drive(drive); }
  char current_drive() override { return inner_.current_drive(); }
  bool current_directory(char drive, std::string& directory) override {
    return inner_.current_directory(drive, directory);
  }
  FileStatus open_existing(const std::string& full_path, Access access, int& handle) override {
    return inner_.open_existing(full_path, access, handle);
  }
  FileStatus create(const std::string& full_path, const std::string& spelling) override {
    return inner_.create(full_path, spelling);
  }
  FileStatus read(int handle, char* buffer, std::size_t size, std::size_t& got) override {
    return inner_.read(handle, buffer, size, got);
  }
  FileStatus write(int handle, const char* data, std::size_t size, std::size_t& written) override {
    return inner_.write(handle, data, size, written);
  }
  FileStatus cut(int handle) override { return inner_.cut(handle); }
  FileStatus look_up(const std::string& full_path, Access access, FileStamp* stamp = nullptr) override {
    return inner_.look_up(full_path, access, stamp);
  }
  bool host_name(const std::string& full_path, std::string& name) override { return inner_.host_name(full_path, name); }
  FileStatus seek_to_end(int handle) override { return inner_.seek_to_end(handle); }
  FileStatus close(int handle) override { return inner_.close(handle); }
  bool identify(int handle, FileStamp& stamp) override { return inner_.identify(handle, stamp); }

 protected:
  FileService& inner_;
};

}  // namespace platform
