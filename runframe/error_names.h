#pragma once
// The names of the run-time error numbers, shown only by the fatal stop.
#include "runframe/run_error.h"
#include "runframe/text.h"

namespace rf {

// "File not found" for file_not_found (53), and so on.
Text error_name(ErrorNumber number);

}  // namespace rf
