#include "platform/kept_files.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using platform::Access;
using platform::KeptFiles;

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

KeptFiles::File null_device(ino_t inode) {
  KeptFiles::File file;
  file.fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  file.inode = inode;
  return file;
}

TEST(KeptFilesTest, TheBoundClosesTheLeastRecentlyKept) {
  KeptFiles kept(2);
  const KeptFiles::File a = null_device(1), b = null_device(2), c = null_device(3);
  ASSERT_TRUE(kept.keep("/a", Access::read, a));
  ASSERT_TRUE(kept.keep("/b", Access::read, b));
  ASSERT_TRUE(kept.keep("/c", Access::read, c));
  EXPECT_FALSE(is_open(a.fd));
  EXPECT_FALSE(kept.take("/a", Access::read));
  EXPECT_EQ(kept.size(), 2u);
  const auto taken = kept.take("/b", Access::read);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->fd, b.fd);
  EXPECT_TRUE(is_open(b.fd));
  close(b.fd);
}

TEST(KeptFilesTest, EachIsKeptForItsPathAndAccess) {
  KeptFiles kept(8);
  const KeptFiles::File read = null_device(1), write = null_device(1), again = null_device(1);
  ASSERT_TRUE(kept.keep("/f", Access::read, read));
  ASSERT_TRUE(kept.keep("/f", Access::write, write));
  EXPECT_FALSE(kept.take("/g", Access::read));
  // Kept again under the same key, the older descriptor goes.
  ASSERT_TRUE(kept.keep("/f", Access::write, again));
  EXPECT_FALSE(is_open(write.fd));
  EXPECT_EQ(kept.take("/f", Access::read)->fd, read.fd);
  close(read.fd);
  // Closing by file closes every descriptor of it.
  EXPECT_TRUE(kept.close_file(0, 1));
  EXPECT_FALSE(is_open(again.fd));
  EXPECT_FALSE(kept.close_all());
}

TEST(KeptFilesTest, ABoundOfNoneKeepsNothing) {
  KeptFiles kept(0);
  const KeptFiles::File file = null_device(1);
  EXPECT_FALSE(kept.keep("/f", Access::read, file));
  EXPECT_TRUE(is_open(file.fd));
  close(file.fd);
}

}  // namespace
