/*
 * Runs a FUSE program as a child and takes the mount table as the sign that it is ready. Starting
 * polls until the mount appears or the child ends; stopping unmounts first, then reaps the child.
 * A positive daemon_ marks a child still to be reaped, so a second stop does nothing.
 */
#include "tests/support/end_to_end/fuse_daemon.h"

#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/end_to_end/waiting.h"

namespace testing_support {

bool is_mount_point(const std::string& path) {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::stringstream fields(line);
    std::string id, parent, device, root, mount_point;
    // The mount point is the fifth field; the comparison is textual, so a trailing slash prevents
    // a match.
    fields >> id >> parent >> device >> root >> mount_point;
    if (mount_point == path) return true;
  }
  return false;
}

FuseDaemon::~FuseDaemon() {
  if (daemon_ > 0) stop();
}

std::string FuseDaemon::start(const std::string& program, const std::vector<std::string>& arguments,
                              const std::string& mount_point) {
  mount_point_ = mount_point;
  const std::string name = program.substr(program.rfind('/') + 1);
  const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
  daemon_ = start_process(program, arguments, "", {}, {null, null, null});
  close(null);
  for (int tries = 0; tries < 200; ++tries) {
    if (is_mount_point(mount_point_)) return "";
    int status;
    // WNOHANG keeps the loop polling; a child reaped here is forgotten, so the destructor won't
    // signal its old process id.
    if (waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      return name + " could not mount the image (exit status " + std::to_string(WEXITSTATUS(status)) + ")";
    }
    pause_for(0.05);
  }
  stop();
  return "the FUSE mount did not appear within 10 seconds";
}

void FuseDaemon::stop() {
  if (daemon_ <= 0) return;
  const std::string fusermount = find_program("fusermount");
  run_process(fusermount, ProcessOptions{}, {"-u", mount_point_});
  // Still mounted, perhaps because busy: -z detaches it lazily.
  if (is_mount_point(mount_point_)) run_process(fusermount, ProcessOptions{}, {"-u", "-z", mount_point_});
  for (int tries = 0; tries < 200; ++tries) {
    if (waitpid(daemon_, nullptr, WNOHANG) == daemon_) {
      daemon_ = -1;
      return;
    }
    pause_for(0.05);
  }
  // After 200 tries 0.05 seconds apart, about 10 seconds, the child is killed so that the blocking
  // wait can end.
  kill(daemon_, SIGKILL);
  waitpid(daemon_, nullptr, 0);
  daemon_ = -1;
}

}  // namespace testing_support
