/*
 * Changes this process's own environment, which child processes started later inherit. ScopedEnv
 * keeps the old value in the object and puts it back in its destructor.
 */
#include "tests/support/unit/environment.h"

#include <cstdlib>

namespace testing_support {

void clear_drive_settings() {
  for (char drive = 'A'; drive <= 'Z'; ++drive) unsetenv((std::string("DOS_DRIVE_") + drive).c_str());
}

ScopedEnv::ScopedEnv(const std::string& name, const char* value) : name_(name) {
  const char* old = std::getenv(name.c_str());
  // Tells an empty old value from no variable at all, so each is restored as it was.
  had_value_ = old != nullptr;
  if (old) old_value_ = old;
  if (value) setenv(name.c_str(), value, 1);
  else unsetenv(name.c_str());
}
ScopedEnv::~ScopedEnv() {
  if (had_value_) setenv(name_.c_str(), old_value_.c_str(), 1);
  else unsetenv(name_.c_str());
}

}  // namespace testing_support
