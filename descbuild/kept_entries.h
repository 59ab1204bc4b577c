#pragma once
// What --keep keeps of a descript.ion a run replaces: its entries for files
// the catalogue does not describe, byte for byte, written after the
// catalogue's entries once the run has written all of those. A run and a
// check read entries and tell what is described by the same rules.
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <string_view>
#include <vector>

#include "runframe/text.h"

namespace descbuild {

// The name an entry line is for: between double quotes when it starts with
// one ("my notes.txt"), else up to the first blank or TAB; empty for a line
// that starts with a blank.
std::string entry_name_of(std::string_view line);

// The entry lines of a descript.ion's bytes, without their line ends: a line
// ends in CR LF, LF alone or CR alone, the last one may end in none, and a
// byte 26 ends the data. Lines of nothing but blanks and TABs are no entries.
std::vector<std::string> entry_lines_of(std::string_view bytes);

// The files the catalogue describes in one descript.ion, matched as DOS
// matches names: without regard to case, and a long name also by its 8.3
// form, so that an entry --names=host wrote (PKZIP204G.EXE) is one for the
// catalogue's PKZIP204.EXE.
class DescribedNames {
 public:
  // A catalogue's file name field; blanks after the name do not count.
  void add(std::string_view file_name_field);
  // The host name of a described file, as --names=host writes it (a short
  // name such as MYNOTE~1.TXT stands for "My Notes.txt").
  void add_host_name(std::string host_name);
  // True when the entry of that name is for a described file.
  bool describes(const std::string& entry_name) const;

 private:
  std::unordered_set<std::string> names_;       // in DOS upper case
  std::unordered_set<std::string> host_names_;  // as the host spells them
};

// The entry lines not for a described file, in their order.
std::vector<std::string> lines_kept(const std::vector<std::string>& entry_lines, const DescribedNames& described);

// The descript.ion files of a run with --keep: for each, what it held
// before the run and what the catalogue describes in it.
class KeptEntries {
 public:
  // True when the path was opened before in this run: its file is the one
  // written from now on, whatever its identity now (a file system may
  // number a file anew at each opening).
  bool reopened(const rf::Text& path);
  // The file a path not opened before reaches (`identity` tells it apart
  // from every other file, whatever path reaches it) is the one written from
  // now on; `old_bytes` is what it held before the run, given at the file's
  // first opening.
  void opened(const rf::Text& path, const std::string& identity, const std::optional<std::string>& old_bytes);
  // The catalogue describes a file in the one written now; `host_name` is
  // the file's own name in its folder, when it is there.
  void describe(std::string_view file_name_field, std::optional<std::string> host_name = std::nullopt);

  // A file with entries to keep: the path it was first opened by, and
  // whether it is the one written now.
  struct FileToKeep {
    rf::Text path;
    bool written_now = false;
    std::vector<std::string> lines;
  };
  // In the order the files were first opened; only those with entries kept.
  std::vector<FileToKeep> files_to_keep() const;

 private:
  struct File {
    rf::Text path;
    std::vector<std::string> old_lines;
    DescribedNames described;
  };
  std::vector<File> files_;
  std::unordered_map<std::string, std::size_t> by_identity_;
  std::unordered_map<rf::Text, std::size_t> by_path_;
  std::optional<std::size_t> current_;  // the file written now
};

}  // namespace descbuild
