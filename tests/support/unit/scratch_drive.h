#pragma once
// Test fixture: a fresh scratch folder that is drive C: and the current
// directory, served by a host file service of its own in a file session;
// the channels left open are closed at the end.
#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "runframe/file_session.h"
#include "tests/support/unit/scratch_dir.h"

namespace testing_support {

class ScratchDriveTest : public ::testing::Test {
 protected:
  // The service the fixture's session hands to the channels.
  platform::FileService& files() { return files_; }

  ScratchDir dir;

 private:
  WorkingDirectory working_{dir.path()};
  platform::HostFileService files_;  // nothing of earlier tests kept in it
  rf::FileSession session_{files_};
};

}  // namespace testing_support
