#pragma once
// What a reported failure was about, for the line on standard error after
// the run: the DOS file, its host path, the drive setting behind it and the
// cause in plain words. The screen's report line stays as it is.
#include <memory>
#include <string>

#include "platform/file_service.h"
#include "runframe/run_error.h"
#include "runframe/text.h"

namespace rf {

// Notes the file name a channel operation is about to resolve and open.
void note_file_in_hand(const Text& name);

// Watches the calls made through files() to the service it is given: the
// path of the call that failed last is kept for cause_line.
class FailureWatch {
 public:
  explicit FailureWatch(platform::FileService& watched);
  ~FailureWatch();
  FailureWatch(const FailureWatch&) = delete;
  FailureWatch& operator=(const FailureWatch&) = delete;

  // The watched service, for the run to use.
  platform::FileService& files();

 private:
  struct Recorder;
  std::unique_ptr<Recorder> recorder_;
};

// "descbuild: C:\GAMES\descript.ion: /srv/cd/games is not a folder (C: is
// DOS_DRIVE_C=/srv/cd)", without a line end, for the failure in hand; it
// forgets what it was told, so the next failure starts afresh.
std::string cause_line(const std::string& program, ErrorNumber number);
// The same without the program's name in front, as --check shows it below
// a file a run cannot open.
std::string failure_cause(ErrorNumber number);

}  // namespace rf
