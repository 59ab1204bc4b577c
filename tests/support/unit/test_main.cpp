// The main of every test program. The drive settings of the shell that runs
// the tests are cleared first: a test sees only the drives it sets itself,
// and so do the programs and terminals it starts.
#include <gtest/gtest.h>

#include "tests/support/unit/environment.h"

int main(int argc, char** argv) {
  testing_support::clear_drive_settings();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
