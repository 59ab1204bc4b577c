/*
 * Turns failed file service calls into thrown run-time errors or the break stop.
 * raise_general_failure hands critical errors to raise_critical, which stores the code and device
 * name before it throws, so the report can read them afterwards. They stay until the next critical
 * error or forget_device_error.
 */
#include "runframe/device_error.h"

#include "runframe/run_error.h"

namespace rf {
namespace {

std::int16_t last_device_error = 0;
Text last_device_name;

}  // namespace

std::int16_t device_error_code() { return last_device_error; }
Text device_name() { return last_device_name; }

void forget_device_error() {
  last_device_error = 0;
  last_device_name.clear();
}

void raise_general_failure(const platform::FileStatus& status) {
  switch (status.failure) {
    // No case falls through, since the raising calls do not return.
    case platform::FileFailure::critical: raise_critical(status.critical);
    case platform::FileFailure::out_of_memory: raise_error(ErrorNumber::out_of_string_space);
    case platform::FileFailure::interrupted: throw BreakStop{};
    default: return;
  }
}

void raise_critical(const platform::CriticalError& error) {
  using platform::CriticalCode;
  const int code = static_cast<int>(error.code);
  // With bit 15 set the stored value is negative: a code of 2 becomes 0x8002, which reads as
  // -32766.
  last_device_error = static_cast<std::int16_t>(static_cast<std::uint16_t>(code | (error.on_disk ? 0 : 0x8000)));
  if (error.on_disk) {
    last_device_name = error.device;
  } else {
    // Cut or padded with blanks to exactly 8 bytes.
    last_device_name = error.device.substr(0, 8);
    last_device_name.resize(8, ' ');
  }
  switch (error.code) {
    case CriticalCode::write_protected: raise_error(ErrorNumber::permission_denied);
    case CriticalCode::invalid_unit: raise_error(ErrorNumber::device_unavailable);
    case CriticalCode::out_of_paper: raise_error(ErrorNumber::out_of_paper);
    case CriticalCode::write_fault: raise_error(ErrorNumber::device_fault);
    case CriticalCode::not_ready:
      raise_error(error.on_disk ? ErrorNumber::disk_not_ready : ErrorNumber::device_timeout);
    case CriticalCode::unrecognised_medium:
      raise_error(error.on_disk ? ErrorNumber::disk_media_error : ErrorNumber::device_io_error);
    case CriticalCode::general_failure: break;
  }
  raise_error(ErrorNumber::device_io_error);
}

}  // namespace rf
