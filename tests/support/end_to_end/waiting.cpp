/*
 * Polls the file system every 0.05 seconds against a steady clock, so a change of the system time
 * neither shortens nor lengthens a wait.
 */
#include "tests/support/end_to_end/waiting.h"

#include <chrono>
#include <filesystem>
#include <thread>

namespace testing_support {

void pause_for(double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); }

bool wait_for_file(const std::string& path, double timeout_seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    if (std::filesystem::exists(path)) return true;
    pause_for(0.05);
  }
  return false;
}

}  // namespace testing_support
