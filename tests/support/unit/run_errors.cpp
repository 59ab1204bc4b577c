/*
 * Turns a raised rf::RunError into its number; exceptions of other types reach the caller.
 */
#include "tests/support/unit/run_errors.h"

#include "runframe/run_error.h"

namespace testing_support {

int error_of(const std::function<void()>& step) {
  try {
    step();
  } catch (const rf::RunError& error) {
    return static_cast<int>(error.number);
  }
  return 0;
}

}  // namespace testing_support
