#include "runframe/file_session.h"

#include <new>
#include <stdexcept>

#include "runframe/channels.h"
#include "runframe/run_error.h"

namespace rf {
namespace {

FileSession* current = nullptr;

}  // namespace

FileSession::FileSession(platform::FileService& files) : files_(files), outer_(current) { current = this; }

FileSession::~FileSession() {
  // A failing close has freed its channel already, so each round leaves
  // fewer open; a second break while closing does not stop the closing.
  for (int round = 0; round < 256; ++round) {
    try {
      close_all_channels();
      break;
    } catch (const RunError&) {
    } catch (const std::bad_alloc&) {
    } catch (const BreakStop&) {
    }
  }
  current = outer_;
}

platform::FileService& run_files() {
  if (!current) throw std::logic_error("no file session in place");
  return current->files();
}

}  // namespace rf
