#pragma once
// The file service of a run, handed over by whoever owns the run (the
// program's run frame, a check, a test) for as long as the run lives: the
// channels and the file names use it, and so does any code of the run that
// asks the service itself.
#include "platform/file_service.h"

namespace rf {

class FileSession {
 public:
  // The channels use the service from now on; a session already in place
  // is put back when this one ends.
  explicit FileSession(platform::FileService& files);
  // The end of the run: every channel closed, failures or not, and what
  // the run knew of its files forgotten.
  ~FileSession();
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;

  platform::FileService& files() const { return files_; }

 private:
  platform::FileService& files_;
  FileSession* outer_;
};

// The service of the session in place; a std::logic_error when there is
// none, as no file can be reached outside a run.
platform::FileService& run_files();

}  // namespace rf
