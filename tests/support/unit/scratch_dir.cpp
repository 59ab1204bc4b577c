/*
 * Gives a test real files in a folder of its own and, when asked, makes a folder the working
 * directory for a while. Both jobs are tied to an object's lifetime, so leaving the scope undoes
 * them even when a test throws.
 */
#include "tests/support/unit/scratch_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

#include "platform/drive_table.h"

namespace testing_support {

namespace fs = std::filesystem;

ScratchDir::ScratchDir() {
  std::string pattern = (fs::temp_directory_path() / "dosdesc-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so it needs the string's own writable buffer, which
  // afterwards holds the real path.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
  path_ = pattern;
}

ScratchDir::~ScratchDir() {
  std::error_code ignored;
  // Read-only folders made by a test must not keep the removal from working.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator(); ++it) {
    // The iterator enters a folder only when it is advanced, so the rights are added just before
    // they are needed.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

void ScratchDir::write(const std::string& name, const std::string& bytes) const {
  fs::path file = fs::path(path_) / name;
  fs::create_directories(file.parent_path());
  write_file(file.string(), bytes);
}

std::string ScratchDir::read(const std::string& name) const { return read_file(*this / name); }

bool ScratchDir::exists(const std::string& name) const { return fs::exists(fs::path(path_) / name); }

void ScratchDir::make_dir(const std::string& name) const { fs::create_directories(fs::path(path_) / name); }

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers both a failed open and a failed write, as either leaves the stream in a
  // failed state.
  if (!out) throw std::runtime_error("cannot write " + path);
}

WorkingDirectory::WorkingDirectory(const std::string& dir) : previous_(fs::current_path().string()) {
  fs::current_path(dir);
  platform::note_working_directory_changed();
}
WorkingDirectory::~WorkingDirectory() {
  std::error_code ignored;
  // The error is swallowed because a destructor must not throw.
  fs::current_path(previous_, ignored);
  platform::note_working_directory_changed();
}

void copy_examples_into(const ScratchDir& dir) {
  // Four steps up from this source file, through unit, support and tests, lead to the project's
  // root.
  const fs::path examples = fs::path(__FILE__).parent_path().parent_path().parent_path().parent_path() / "examples";
  fs::copy(examples, dir.path(), fs::copy_options::recursive);
}

}  // namespace testing_support
