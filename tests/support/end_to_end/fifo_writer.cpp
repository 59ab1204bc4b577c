#include "tests/support/end_to_end/fifo_writer.h"

#include <cerrno>
#include <chrono>
#include <stdexcept>

#include <fcntl.h>
#include <unistd.h>

#include "tests/support/end_to_end/waiting.h"

namespace testing_support {

FifoWriter::FifoWriter(const std::string& path, double timeout_seconds) {
  // A write end opened without waiting fails with ENXIO until a reader is
  // there, so the test never blocks on a program that does not come.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while ((fd_ = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
         std::chrono::steady_clock::now() < deadline) {
    pause_for(0.02);
  }
  if (fd_ < 0) throw std::runtime_error("nobody opened " + path);
}

FifoWriter::~FifoWriter() { close_fifo(); }

void FifoWriter::send(const std::string& bytes) const {
  if (write(fd_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    throw std::runtime_error("write to the FIFO");
  }
}

void FifoWriter::close_fifo() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

}  // namespace testing_support
