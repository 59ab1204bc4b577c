#pragma once
// The data of the last disk-level failure (the device error code and the
// device name), which the error report shows after "Dev".
#include <cstdint>

#include "platform/file_service.h"
#include "runframe/text.h"

namespace rf {

// The code of the last critical error, with bit 15 set for a character
// device; 0 while there has been none.
std::int16_t device_error_code();
// The drive ("A:") or the 8-byte driver name of the last critical error.
Text device_name();
// Forgets the last disk-level failure: a new run starts without one.
void forget_device_error();
// Records a critical error and raises its run-time error number.
[[noreturn]] void raise_critical(const platform::CriticalError& error);
// Raises what a file service failure means wherever it happens: a critical
// error, memory exhausted (14), or the break stop when a break signal ended
// the call. Returns for every other failure.
void raise_general_failure(const platform::FileStatus& status);

}  // namespace rf
