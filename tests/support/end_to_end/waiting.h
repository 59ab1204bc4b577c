#pragma once
// Waiting on programs that run beside the test.
#include <string>

namespace testing_support {

void pause_for(double seconds);

// Waits until the file exists; false after timeout_seconds.
bool wait_for_file(const std::string& path, double timeout_seconds = 15);

}  // namespace testing_support
