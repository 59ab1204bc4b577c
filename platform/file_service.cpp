#include "platform/file_service.h"

#include "platform/host_files.h"

namespace platform {
namespace {

FileService* replacement = nullptr;

// Made on first use and kept to the end of the process, so that files can
// still be closed from exit handlers.
FileService& host_service() {
  static FileService* host = [] {
    raise_descriptor_limit();
    return new HostFileService;
  }();
  return *host;
}

}  // namespace

FileService& files() { return replacement ? *replacement : host_service(); }

FileService* set_file_service(FileService* service) {
  FileService* old = &files();
  replacement = service;
  return old;
}

}  // namespace platform
