#pragma once
// Runs a step and tells which run-time error number it raised.
#include <functional>

namespace testing_support {

// The error number the step raised, or 0 when it ran through.
int error_of(const std::function<void()>& step);

}  // namespace testing_support
