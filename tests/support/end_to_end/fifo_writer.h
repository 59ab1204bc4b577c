#pragma once
// The write end of a FIFO that a program reads, for inputs the test feeds
// while the program runs.
#include <string>

namespace testing_support {

class FifoWriter {
 public:
  // Opens the write end once the program has opened the read end; throws
  // when nobody has within timeout_seconds.
  explicit FifoWriter(const std::string& path, double timeout_seconds = 20);
  ~FifoWriter();
  FifoWriter(const FifoWriter&) = delete;
  FifoWriter& operator=(const FifoWriter&) = delete;

  // Writes all the bytes; throws when the FIFO takes fewer.
  void send(const std::string& bytes) const;
  // Closes the write end: the reader meets the end of its input.
  void close_fifo();

 private:
  int fd_ = -1;
};

}  // namespace testing_support
