#include "tests/support/unit/scratch_drive.h"

#include "runframe/channels.h"
#include "runframe/run_error.h"

namespace testing_support {

ScratchDriveTest::ScratchDriveTest() : previous_files_(platform::set_file_service(&files_)) {}

ScratchDriveTest::~ScratchDriveTest() {
  try {
    rf::close_all_channels();
  } catch (const rf::RunError&) {
    // A test that left a failing channel behind has had its say already.
  }
  platform::set_file_service(previous_files_);
}

}  // namespace testing_support
