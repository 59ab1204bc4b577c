// The host service over the in-memory file system of the test support: the
// host calls a folder met again costs, counted without a disk, and the bytes
// it leaves where the names say.
#include <string>

#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "platform/path_resolution.h"
#include "tests/support/unit/environment.h"
#include "tests/support/unit/memory_files.h"

namespace {

using platform::Access;
using platform::FileFailure;
using platform::FileStatus;
using platform::HostFileService;
using testing_support::MemoryFiles;
using testing_support::ScopedEnv;

// What a run does for a group of a folder: the drive check, the open (a
// new file made first), a line written over the old content, and the close
// with its stamp taken for the next visit.
void write_line(HostFileService& service, const std::string& folder, const std::string& line) {
  const std::string path = "C:\\FILES\\" + folder + "\\DESCRIPT.ION";
  ASSERT_TRUE(service.query_drive('C').ok());
  int handle = -1;
  FileStatus status = service.open_existing(path, Access::write, handle);
  if (status.failure == FileFailure::file_not_found) {
    ASSERT_TRUE(service.create(path, "descript.ion").ok());
    status = service.open_existing(path, Access::write, handle);
  }
  ASSERT_TRUE(status.ok());
  std::size_t written = 0;
  ASSERT_TRUE(service.cut(handle).ok());
  ASSERT_TRUE(service.write(handle, line.data(), line.size(), written).ok());
  platform::FileStamp stamp;
  EXPECT_TRUE(service.identify(handle, stamp));
  ASSERT_TRUE(service.close(handle).ok());
}

// Kept listings and kept files: coming back to a folder lists nothing again
// and takes one look at the root, one per folder and one at the file (each
// below the root an open by the resolution rules, its stat and its close),
// the write and the stamp.
TEST(HostFilesInMemory, AFolderMetAgainCostsAFewHostCalls) {
  MemoryFiles memory;
  memory.make_dir("c/Files/Area1");
  memory.make_dir("c/Files/Area2");
  ScopedEnv drive("DOS_DRIVE_C", "/mem/c");
  platform::use_resolving_open(true);
  HostFileService service(platform::FolderListings::wall_clock_ns, 16);

  write_line(service, "AREA1", "a1\r\n");
  write_line(service, "AREA2", "b1\r\n");
  memory.reset_counts();
  write_line(service, "AREA1", "a2\r\n");

  EXPECT_EQ(memory.listings(), 0u);
  EXPECT_LE(memory.calls(), 13u);
  EXPECT_EQ(memory.read("c/Files/Area1/descript.ion"), "a2\r\n");
  EXPECT_EQ(memory.read("c/Files/Area2/descript.ion"), "b1\r\n");
  platform::reset_resolving_open();
}

}  // namespace
