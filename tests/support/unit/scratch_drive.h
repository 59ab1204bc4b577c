#pragma once
// Test fixture: a fresh scratch folder that is drive C: and the current
// directory, served by a host file service of its own; the channels left
// open are closed at the end.
#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "tests/support/unit/scratch_dir.h"

namespace testing_support {

class ScratchDriveTest : public ::testing::Test {
 protected:
  ScratchDriveTest();
  ~ScratchDriveTest() override;

  ScratchDir dir;

 private:
  WorkingDirectory working_{dir.path()};
  platform::HostFileService files_;  // nothing of earlier tests kept in it
  platform::FileService* previous_files_;
};

}  // namespace testing_support
