#pragma once
// Whether the disk a folder is on can take new files at all, as far as the
// host can tell from its file system: a mount made read-only, or a file
// system of read-only media (iso9660, udf, squashfs), also when a FUSE
// program serves one (fuseiso answers a create with ENOSYS, however it is
// mounted).
#include <string>

namespace platform {

// Why nothing can be written on the disk of the open folder, in a user's
// words ("a CD image (iso9660), which cannot be written"); "" when
// it can be written or the host cannot tell.
std::string unwritable_medium(int folder);

// The same for a host path; "" also when the path cannot be opened.
std::string unwritable_medium(const std::string& host_path);

// The type of the FUSE file system the path is on ("fuse.fusefat") when
// the host cannot tell whether it takes new files: a FUSE program may
// refuse them whatever its mount says. "" for any other file system.
std::string untold_medium(const std::string& host_path);

}  // namespace platform
