#include "platform/kept_files.h"

#include <cerrno>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/file_stamp.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using platform::Access;
using platform::KeptFiles;
using testing_support::ScratchDir;

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

// A kept file open on a scratch file, stamped as it is now.
KeptFiles::File kept_file(const std::string& path) {
  KeptFiles::File file;
  file.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fstat(file.fd, &info) == 0) file.stamp = platform::stamp_of(info);
  return file;
}

// The look a take makes: a stat of the path as it is now.
using Look = std::function<bool(struct stat&)>;
Look looking_at(const std::string& path) {
  return [path](struct stat& now) { return stat(path.c_str(), &now) == 0; };
}

// Takes the kept file while the look shows it still the file the path
// names, unchanged, as the host service's check of an unwatched path does;
// one that fails the check is closed.
std::optional<KeptFiles::File> take(KeptFiles& kept, const std::string& path, Access access, const Look& look_now) {
  return kept.take_checked(path, access, [&](const KeptFiles::File& file) {
    struct stat now;
    return look_now(now) && KeptFiles::still_the_file(file, access, now) ? KeptFiles::Verdict::hand_out
                                                                         : KeptFiles::Verdict::close;
  });
}

class KeptFilesTest : public ::testing::Test {
 protected:
  ScratchDir dir;
  std::string file(const std::string& name) {
    dir.write(name, "x");
    return dir / name;
  }
};

TEST_F(KeptFilesTest, TheBoundClosesTheLeastRecentlyKept) {
  KeptFiles kept(2);
  const std::string pa = file("a"), pb = file("b"), pc = file("c");
  const KeptFiles::File a = kept_file(pa), b = kept_file(pb), c = kept_file(pc);
  ASSERT_TRUE(kept.keep(pa, Access::read, a));
  ASSERT_TRUE(kept.keep(pb, Access::read, b));
  ASSERT_TRUE(kept.keep(pc, Access::read, c));
  EXPECT_FALSE(is_open(a.fd));
  EXPECT_FALSE(take(kept, pa, Access::read, looking_at(pa)));
  EXPECT_EQ(kept.size(), 2u);
  const auto taken = take(kept, pb, Access::read, looking_at(pb));
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->fd, b.fd);
  EXPECT_TRUE(is_open(b.fd));
  close(b.fd);
}

TEST_F(KeptFilesTest, EachIsKeptForItsPathAndAccess) {
  KeptFiles kept(8);
  const std::string f = file("f");
  const KeptFiles::File read = kept_file(f), write = kept_file(f), again = kept_file(f);
  ASSERT_TRUE(kept.keep(f, Access::read, read));
  ASSERT_TRUE(kept.keep(f, Access::write, write));
  EXPECT_FALSE(take(kept, dir / "g", Access::read, looking_at(f)));
  // Kept again under the same key, the older descriptor goes.
  ASSERT_TRUE(kept.keep(f, Access::write, again));
  EXPECT_FALSE(is_open(write.fd));
  EXPECT_EQ(take(kept, f, Access::read, looking_at(f))->fd, read.fd);
  close(read.fd);
  // Closing by file closes every descriptor of it.
  EXPECT_TRUE(kept.close_file(again.stamp.device, again.stamp.inode));
  EXPECT_FALSE(is_open(again.fd));
  EXPECT_FALSE(kept.close_all());
}

TEST_F(KeptFilesTest, ABoundOfNoneKeepsNothing) {
  KeptFiles kept(0);
  const std::string f = file("f");
  const KeptFiles::File kept_one = kept_file(f);
  EXPECT_FALSE(kept.keep(f, Access::read, kept_one));
  EXPECT_TRUE(is_open(kept_one.fd));
  close(kept_one.fd);
}

// What the look shows decides: a kept descriptor of a file changed since
// (permissions, another name, another file in its place) is closed, not
// handed out.
TEST_F(KeptFilesTest, AKeptFileChangedSinceIsClosedOnTake) {
  struct Case {
    const char* name;
    Access access;
    void (*change)(const std::string& path);
    bool handed_out;
  };
  const Case cases[] = {
      {"unchanged", Access::write, [](const std::string&) {}, true},
      {"mode changed", Access::write, [](const std::string& p) { chmod(p.c_str(), 0600); }, false},
      {"replaced", Access::write,
       [](const std::string& p) {
         unlink(p.c_str());
         close(open(p.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
       },
       false},
      {"second name for writing", Access::write, [](const std::string& p) { link(p.c_str(), (p + ".2").c_str()); },
       false},
      {"gone", Access::read, [](const std::string& p) { unlink(p.c_str()); }, false},
  };
  for (const Case& c : cases) {
    const std::string f = file(std::string("f_") + std::to_string(&c - cases));
    chmod(f.c_str(), 0644);
    KeptFiles kept(4);
    KeptFiles::File one = kept_file(f);
    // Times of the change must differ from the stamp's on a coarse clock too.
    usleep(10000);
    ASSERT_TRUE(kept.keep(f, c.access, one));
    c.change(f);
    const auto taken = take(kept, f, c.access, looking_at(f));
    EXPECT_EQ(taken.has_value(), c.handed_out) << c.name;
    EXPECT_EQ(is_open(one.fd), c.handed_out) << c.name;
    if (taken) close(taken->fd);
  }
}

// A second name made within the tick of the file's times (a coarse clock)
// shows in its link count alone: a file to be written is then no longer
// the one kept, while one to be read still is.
TEST_F(KeptFilesTest, ASecondNameAloneEndsAKeptOutput) {
  const std::string f = file("f");
  struct stat info;
  ASSERT_EQ(stat(f.c_str(), &info), 0);
  KeptFiles::File kept;
  kept.stamp = platform::stamp_of(info);
  struct stat two_names = info;
  two_names.st_nlink = 2;
  EXPECT_TRUE(KeptFiles::still_the_file(kept, Access::write, info));
  EXPECT_FALSE(KeptFiles::still_the_file(kept, Access::write, two_names));
  EXPECT_TRUE(KeptFiles::still_the_file(kept, Access::read, two_names));
}

}  // namespace
