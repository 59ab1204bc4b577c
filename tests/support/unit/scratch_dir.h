#pragma once
// A fresh folder under the system's temporary directory, removed afterwards,
// with small helpers to put files in and read them back byte for byte.
#include <string>

namespace testing_support {

class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Path of a name inside the folder.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;
  bool exists(const std::string& name) const;
  void make_dir(const std::string& name) const;

 private:
  std::string path_;
};

// Copies the example collection of the project into the folder.
void copy_examples_into(const ScratchDir& dir);

// Reads a whole file; the empty string when it cannot be read.
std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

// Runs the body with the working directory set to dir, then goes back.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir);
  ~WorkingDirectory();
 private:
  std::string previous_;
};

}  // namespace testing_support
