#pragma once
// How a host error number becomes the DOS failure a program sees.
#include "platform/file_service.h"

namespace platform {

// Where in a call a host error happened; it decides what ENOENT and a
// full file system mean.
enum class Stage {
  path_directory,  // finding a folder of the path
  target,          // opening, reading or writing the file itself
  creating,        // making a new entry in a folder
};

// "A:" for drive A.
std::string device_name(char drive);

FileStatus host_failure(int error, char drive, Stage stage);

// A drive root that is missing or cannot be read is a drive without a
// ready disk.
FileStatus root_failure(int error, char drive);

}  // namespace platform
