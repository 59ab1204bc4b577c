/*
 * Maps an error number to the fixed text that opens the line of the fatal stop, through one switch
 * whose cases return at once.
 */
#include "runframe/error_names.h"

namespace rf {

Text error_name(ErrorNumber number) {
  // No default: a number added to ErrorNumber without a name is a warning.
  switch (number) {
    case ErrorNumber::illegal_function_call: return "Illegal function call";
    case ErrorNumber::overflow: return "Overflow";
    // Also the name shown when memory runs out, because the trap turns std::bad_alloc into this
    // number.
    case ErrorNumber::out_of_string_space: return "Out of string space";
    case ErrorNumber::device_timeout: return "Device timeout";
    case ErrorNumber::device_fault: return "Device fault";
    case ErrorNumber::out_of_paper: return "Out of paper";
    // The fatal stop uses this number for a standard exception that is neither a run-time error
    // nor std::bad_alloc.
    case ErrorNumber::internal_error: return "Internal error";
    case ErrorNumber::bad_file_name_or_number: return "Bad file name or number";
    case ErrorNumber::file_not_found: return "File not found";
    case ErrorNumber::bad_file_mode: return "Bad file mode";
    case ErrorNumber::file_already_open: return "File already open";
    case ErrorNumber::device_io_error: return "Device I/O error";
    case ErrorNumber::disk_full: return "Disk full";
    case ErrorNumber::input_past_end_of_file: return "Input past end of file";
    case ErrorNumber::bad_file_name: return "Bad file name";
    case ErrorNumber::too_many_files: return "Too many files";
    case ErrorNumber::device_unavailable: return "Device unavailable";
    case ErrorNumber::permission_denied: return "Permission denied";
    case ErrorNumber::disk_not_ready: return "Disk not ready";
    case ErrorNumber::disk_media_error: return "Disk-media error";
    case ErrorNumber::path_file_access_error: return "Path/File access error";
    case ErrorNumber::path_not_found: return "Path not found";
  }
  // Reached only by a value that matches no case, such as one cast from an integer; without it the
  // function would end without a result.
  return "Unprintable error";
}

}  // namespace rf
