#pragma once
// A FUSE file system served by a program running in the foreground as our
// child, so that after unmounting we can wait until it has written
// everything back.
#include <string>
#include <vector>

#include <sys/types.h>

namespace testing_support {

// True when a file system is mounted at the path.
bool is_mount_point(const std::string& path);

class FuseDaemon {
 public:
  FuseDaemon() = default;
  FuseDaemon(const FuseDaemon&) = delete;
  FuseDaemon& operator=(const FuseDaemon&) = delete;
  ~FuseDaemon();

  // Starts the program with its arguments and waits until the mount point
  // is mounted; the reason it is not otherwise.
  std::string start(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& mount_point);
  // Unmounts and waits for the program to end.
  void stop();

 private:
  std::string mount_point_;
  pid_t daemon_ = -1;
};

}  // namespace testing_support
