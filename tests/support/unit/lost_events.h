#pragma once
// Host reads for tests that stand for a kernel whose change queue fails
// the watch; reads of other descriptors are the kernel's own.
#include <cstddef>

#include <sys/types.h>

namespace testing_support {

ssize_t overflowing_read(int fd, void* buffer, std::size_t size);

// A host read that stands for a change queue that never delivers: every
// read of an inotify descriptor finds it empty, whatever came.
ssize_t deaf_read(int fd, void* buffer, std::size_t size);

}  // namespace testing_support
