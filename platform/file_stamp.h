#pragma once
// A host file's stamp (see FileStamp) from a stat of it.
#include <cstdint>
#include <ctime>

#include <sys/stat.h>

#include "platform/file_service.h"

namespace platform {

// A file time in nanoseconds.
inline std::int64_t nanoseconds_of(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

inline FileStamp stamp_of(const struct stat& info) {
  return FileStamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                   static_cast<std::uint64_t>(info.st_size), nanoseconds_of(info.st_mtim),
                   nanoseconds_of(info.st_ctim)};
}

}  // namespace platform
