/*
 * Walks a folder tree and turns each entry into one text value, so comparing the maps from before
 * and after a run shows what was added, removed or altered.
 */
#include "tests/support/end_to_end/folder_snapshot.h"

#include <filesystem>

#include <sys/stat.h>

#include "tests/support/unit/scratch_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

std::map<std::string, std::string> folder_snapshot(const std::string& folder) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    struct stat info;
    // An entry that vanishes between the listing and this call is left out.
    if (lstat(entry.path().c_str(), &info) != 0) continue;
    std::string& seen = snapshot[fs::relative(entry.path(), folder).string()];
    seen = std::to_string(info.st_mode) + " " + std::to_string(info.st_size) + " " +
           std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec) + " " +
           std::to_string(info.st_ctim.tv_sec) + "." + std::to_string(info.st_ctim.tv_nsec);
    // Opening a FIFO here would wait for a writer.
    if (S_ISREG(info.st_mode)) seen += " " + read_file(entry.path().string());
  }
  return snapshot;
}

}  // namespace testing_support
