#pragma once
// A host read for tests that stands for a kernel whose change queue
// overflows: every read of an inotify descriptor gives an overflow event in
// place of what came; other reads are the kernel's own.
#include <cstddef>

#include <sys/types.h>

namespace testing_support {

ssize_t overflowing_read(int fd, void* buffer, std::size_t size);

}  // namespace testing_support
