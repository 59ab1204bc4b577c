#pragma once
// Test fixture: a fresh scratch folder that is drive C: and the current
// directory, with a host file service that has read those settings.
#include <gtest/gtest.h>

#include "platform/host_files.h"
#include "runframe/channels.h"
#include "runframe/run_error.h"
#include "tests/support/scratch_dir.h"

namespace descbuild {

class ScratchDriveTest : public ::testing::Test {
 protected:
  ScratchDriveTest() : previous_files_(platform::set_file_service(&files_)) {}
  ~ScratchDriveTest() override {
    try {
      rf::close_all_channels();
    } catch (const rf::RunError&) {
    }
    platform::set_file_service(previous_files_);
  }

  testing_support::ScratchDir dir;

 private:
  testing_support::ScopedEnv no_c_{"DOS_DRIVE_C", nullptr};
  testing_support::ScopedEnv no_d_{"DOS_DRIVE_D", nullptr};
  testing_support::WorkingDirectory working_{dir.path()};
  platform::HostFileService files_;  // reads the settings above when made
  platform::FileService* previous_files_;
};

}  // namespace descbuild
