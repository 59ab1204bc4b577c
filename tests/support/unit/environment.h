#pragma once
// The environment a test runs in: none of the user's drive settings, and
// single variables set for the length of a scope.
#include <string>

namespace testing_support {

// Removes DOS_DRIVE_A to DOS_DRIVE_Z from this process's environment.
void clear_drive_settings();

// Sets an environment variable (unsets it for nullptr) and restores it.
class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_value_;
  std::string old_value_;
};

}  // namespace testing_support
