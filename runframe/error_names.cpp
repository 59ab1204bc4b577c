#include "runframe/error_names.h"

#include <utility>

namespace rf {

Text error_name(int number) {
  static constexpr std::pair<int, const char*> names[] = {
      {5, "Illegal function call"},
      {6, "Overflow"},
      {14, "Out of string space"},
      {24, "Device timeout"},
      {25, "Device fault"},
      {27, "Out of paper"},
      {51, "Internal error"},  // a failure of the program itself
      {52, "Bad file name or number"},
      {53, "File not found"},
      {54, "Bad file mode"},
      {55, "File already open"},
      {57, "Device I/O error"},
      {61, "Disk full"},
      {62, "Input past end of file"},
      {64, "Bad file name"},
      {67, "Too many files"},
      {68, "Device unavailable"},
      {70, "Permission denied"},
      {71, "Disk not ready"},
      {72, "Disk-media error"},
      {75, "Path/File access error"},
      {76, "Path not found"},
  };
  for (const auto& [code, name] : names) {
    if (code == number) return name;
  }
  return "Unprintable error";
}

}  // namespace rf
