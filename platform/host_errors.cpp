#include "platform/host_errors.h"

#include <cerrno>

namespace platform {

std::string device_name(char drive) { return std::string(1, drive) + ":"; }

FileStatus host_failure(int error, char drive, Stage stage) {
  switch (error) {
    case ENOENT:
      return failed(stage == Stage::path_directory ? FileFailure::path_not_found : FileFailure::file_not_found);
    case ENOTDIR: return failed(FileFailure::path_not_found);
    case EMFILE:
    case ENFILE: return failed(FileFailure::no_free_handle);
    case EACCES:
    case EPERM:
    case EISDIR:
    // A file system that does not make or write files (a FUSE server of CD
    // images answers a create with ENOSYS) refuses them as a read-only file.
    case ENOSYS:
    case EOPNOTSUPP: return failed(FileFailure::access_denied);
    case EWOULDBLOCK: return failed(FileFailure::sharing_violation);
    case ENAMETOOLONG:
    case EXDEV:  // a link that leads out of the drives
    case ELOOP: return failed(FileFailure::bad_name);
    case ENOMEM: return failed(FileFailure::out_of_memory);
    case EINTR: return failed(FileFailure::interrupted);
    case EBADF: return failed(FileFailure::other);  // not a handle of ours: no hardware at fault
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // No room for a new entry is a full folder; no room for the file's
      // bytes (an open that must first copy the file up from a lower layer
      // of a stacked file system, or a write) a full disk.
      return failed(stage == Stage::creating ? FileFailure::directory_full : FileFailure::disk_full);
    case EROFS: return critical_failure(CriticalCode::write_protected, device_name(drive));
    case ENOMEDIUM:
    case ENXIO:
    case ENODEV: return critical_failure(CriticalCode::not_ready, device_name(drive));
    case EMEDIUMTYPE: return critical_failure(CriticalCode::unrecognised_medium, device_name(drive));
    default: break;
  }
  return critical_failure(CriticalCode::general_failure, device_name(drive));
}

FileStatus root_failure(int error, char drive) {
  if (error == ENOENT || error == ENOTDIR || error == EACCES || error == ELOOP) {
    return critical_failure(CriticalCode::not_ready, device_name(drive));
  }
  return host_failure(error, drive, Stage::path_directory);
}

}  // namespace platform
