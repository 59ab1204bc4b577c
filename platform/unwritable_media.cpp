/*
 * Tells from the file system under a folder whether new files can be made there. The descriptor
 * form looks at the mount's read-only flag, then at the file system's magic number. FUSE programs
 * share one such number, so for them the device is looked up in the mount table to learn the type.
 * The path forms open a descriptor of their own and close it before returning.
 */
#include "platform/unwritable_media.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/host_calls.h"

namespace platform {
namespace {

constexpr long iso9660_magic = 0x9660;
constexpr long udf_magic = 0x15013346;
constexpr long squashfs_magic = 0x73717368;
constexpr long fuse_magic = 0x65735546;

// The FUSE programs that serve read-only media, by their file system type.
bool read_only_fuse(const std::string& type) {
  for (const char* known : {"fuse.fuseiso", "fuse.squashfuse", "fuse.squashfuse_ll", "fuse.fuseiso9660", "fuse.udfread"}) {
    if (type == known) return true;
  }
  return false;
}

// The type of the mount the device is, as the mount table names it
// ("fuse.fuseiso"); "" when it is not found.
std::string mount_type(dev_t device) {
  std::ifstream table("/proc/self/mountinfo");
  char wanted[32];
  // The third field of a mountinfo line is the device as major:minor, so major 0 and minor 52 must
  // match "0:52".
  std::snprintf(wanted, sizeof wanted, "%u:%u", major(device), minor(device));
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, numbers;
    fields >> id >> parent >> numbers;
    if (numbers != wanted) continue;
    // The number of optional fields before the lone dash varies, so the type is found from the
    // separator: "shared:7 - fuse.fuseiso" gives "fuse.fuseiso".
    const std::size_t dash = line.find(" - ");
    if (dash == std::string::npos) continue;
    std::istringstream rest(line.substr(dash + 3));
    std::string type;
    rest >> type;
    return type;
  }
  return "";
}

}  // namespace

std::string unwritable_medium(int folder) {
  const HostCalls& calls = host_calls();
  struct statvfs mount;
  // A failed call is no answer, so the type is still tried below.
  if (calls.fstatvfs(folder, &mount) == 0 && (mount.f_flag & ST_RDONLY) != 0) return "the disk is mounted read-only";
  struct statfs system;
  if (calls.fstatfs(folder, &system) != 0) return "";
  switch (static_cast<long>(system.f_type)) {
    case iso9660_magic: return "a CD image (iso9660), which cannot be written";
    case udf_magic: return "a DVD image (udf), which cannot be written";
    case squashfs_magic: return "a squashfs image, which cannot be written";
    default: break;
  }
  if (static_cast<long>(system.f_type) != fuse_magic) return "";
  struct stat info;
  if (calls.fstat(folder, &info) != 0) return "";
  const std::string type = mount_type(info.st_dev);
  if (!read_only_fuse(type)) return "";
  return "an image of read-only media served by FUSE (" + type + "), which takes no new files";
}

std::string untold_medium(const std::string& host_path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
  const int folder = host_calls().openat(AT_FDCWD, host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (folder < 0) return "";
  struct statfs system;
  struct stat info;
  std::string type;
  if (host_calls().fstatfs(folder, &system) == 0 && static_cast<long>(system.f_type) == fuse_magic &&
      host_calls().fstat(folder, &info) == 0) {
    type = mount_type(info.st_dev);
    // A type known to be read-only is left to unwritable_medium; one missing from the mount table
    // still counts as FUSE.
    if (read_only_fuse(type)) type.clear();
    else if (type.empty()) type = "fuse";
  }
  host_calls().close(folder);
  return type;
}

std::string unwritable_medium(const std::string& host_path) {
  const int folder = host_calls().openat(AT_FDCWD, host_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0);
  if (folder < 0) return "";
  std::string reason = unwritable_medium(folder);
  host_calls().close(folder);
  return reason;
}

}  // namespace platform
