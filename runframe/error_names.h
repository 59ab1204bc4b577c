#pragma once
// The names of the run-time error numbers, shown only by the fatal stop.
#include "runframe/text.h"

namespace rf {

// "File not found" for 53; "Unprintable error" for a number without a name.
Text error_name(int number);

}  // namespace rf
