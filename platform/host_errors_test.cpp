#include "platform/host_errors.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/host_calls.h"
#include "platform/open_file.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::CriticalCode;
using platform::FileFailure;
using platform::Stage;

struct ErrorCase {
  int error;
  Stage stage;
  FileFailure failure;
  CriticalCode code = CriticalCode::general_failure;  // for a critical failure
};

// The host errors a program meets when it makes or writes an output, and
// the DOS failure each one is: a disk that takes no files is "access
// denied" whatever the file system answers; a file grown past its limit a
// full disk.
TEST(HostErrors, EachHostErrorIsTheFailureOfItsKind) {
  const ErrorCase cases[] = {
      {EACCES, Stage::creating, FileFailure::access_denied},
      {EACCES, Stage::target, FileFailure::access_denied},
      {EPERM, Stage::creating, FileFailure::access_denied},
      {ENOSYS, Stage::creating, FileFailure::access_denied},
      {ENOSYS, Stage::target, FileFailure::access_denied},
      {EOPNOTSUPP, Stage::creating, FileFailure::access_denied},
      {EOPNOTSUPP, Stage::target, FileFailure::access_denied},
      {EROFS, Stage::creating, FileFailure::critical, CriticalCode::write_protected},
      {EROFS, Stage::target, FileFailure::critical, CriticalCode::write_protected},
      {EFBIG, Stage::target, FileFailure::disk_full},
      {ENOSPC, Stage::target, FileFailure::disk_full},
      {ENOSPC, Stage::creating, FileFailure::directory_full},
      {EIO, Stage::target, FileFailure::critical, CriticalCode::general_failure},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(std::string(strerrorname_np(c.error)) + (c.stage == Stage::creating ? " creating" : " writing"));
    const platform::FileStatus status = platform::host_failure(c.error, 'D', c.stage);
    EXPECT_EQ(status.failure, c.failure);
    if (c.failure == FileFailure::critical) {
      EXPECT_EQ(status.critical.code, c.code);
      EXPECT_EQ(status.critical.device, "D:");
    }
  }
}

// A write refused with EFBIG (past the file size limit) is the disk's
// answer that it took fewer bytes, as a full disk gives it: no failure,
// and what was written before stays counted.
TEST(HostErrors, AWritePastTheFileSizeLimitIsAFullDisk) {
  testing_support::ScratchDir dir;
  const int fd = open((dir / "out.txt").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  platform::HostCalls calls = platform::kernel_calls();
  static int writes;
  writes = 0;
  calls.pwrite = [](int file, const void* data, std::size_t size, off_t offset) -> ssize_t {
    if (++writes == 1) return ::pwrite(file, data, size / 2, offset);
    errno = EFBIG;
    return -1;
  };
  platform::HostCallsOverride limited(calls);
  platform::OpenFile file(fd, 'C', platform::Access::write, true, std::nullopt);
  std::size_t written = 0;
  const platform::FileStatus status = file.write("0123456789", 10, written);
  EXPECT_TRUE(status.ok());
  EXPECT_EQ(written, 5u);
  close(fd);
}

}  // namespace
