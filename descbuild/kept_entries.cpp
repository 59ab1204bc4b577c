/*
 * Splits the old bytes of a descript.ion into entry lines and drops those whose file the catalogue
 * describes. KeptEntries numbers its files by their place in files_, finds them by path or
 * identity, and lets describe add names to the one in current_. When reopened returns false,
 * opened must follow before describe, or the names go to the previous file.
 */
#include "descbuild/kept_entries.h"

#include "platform/host_names.h"

namespace descbuild {

std::string entry_name_of(std::string_view line) {
  if (!line.empty() && line[0] == '"') {
    const std::size_t end = line.find('"', 1);
    // The name starts at 1, so its length is end - 1: a closing quote at 13 gives the 12
    // characters of "my notes.txt".
    return std::string(line.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1));
  }
  return std::string(line.substr(0, line.find_first_of(" \t")));
}

std::vector<std::string> entry_lines_of(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\x1A'));
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = bytes.size();
    const std::string_view line = bytes.substr(start, end - start);
    if (line.find_first_not_of(" \t") != std::string_view::npos) lines.emplace_back(line);
    // For a last line without a line end, end is bytes.size(), and the step of 1 past it ends the
    // loop.
    start = end + (bytes.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

void DescribedNames::add(std::string_view file_name_field) {
  // A field of blanks gives npos, which wraps to 0 when 1 is added, so the empty name is stored.
  const std::size_t end = file_name_field.find_last_not_of(' ');
  names_.insert(platform::dos_upper_case(std::string(file_name_field.substr(0, end + 1))));
}

void DescribedNames::add_host_name(std::string host_name) { host_names_.insert(std::move(host_name)); }

bool DescribedNames::describes(const std::string& entry_name) const {
  if (names_.count(platform::dos_upper_case(entry_name)) != 0 || host_names_.count(entry_name) != 0) return true;
  const std::optional<std::string> form = platform::host_form_of(platform::dos_spelling_of(entry_name));
  return form && names_.count(*form) != 0;
}

std::vector<std::string> lines_kept(const std::vector<std::string>& entry_lines, const DescribedNames& described) {
  std::vector<std::string> kept;
  for (const std::string& line : entry_lines) {
    if (!described.describes(entry_name_of(line))) kept.push_back(line);
  }
  return kept;
}

bool KeptEntries::reopened(const rf::Text& path) {
  const auto known = by_path_.find(path);
  if (known == by_path_.end()) return false;
  current_ = known->second;
  return true;
}

void KeptEntries::opened(const rf::Text& path, const std::string& identity,
                         const std::optional<std::string>& old_bytes) {
  // files_.size() is the number a new file is about to get. A known identity keeps its old number,
  // and old_bytes is then ignored.
  auto [known, first] = by_identity_.try_emplace(identity, files_.size());
  if (first) {
    files_.push_back(File{path, old_bytes ? entry_lines_of(*old_bytes) : std::vector<std::string>{}, {}});
  }
  by_path_.try_emplace(path, known->second);
  current_ = known->second;
}

void KeptEntries::describe(std::string_view file_name_field, std::optional<std::string> host_name) {
  if (!current_) return;
  files_[*current_].described.add(file_name_field);
  if (host_name) files_[*current_].described.add_host_name(std::move(*host_name));
}

std::vector<KeptEntries::FileToKeep> KeptEntries::files_to_keep() const {
  std::vector<FileToKeep> kept;
  for (std::size_t number = 0; number < files_.size(); ++number) {
    // Filtered only now, as any later group could still have described a file with an old entry.
    std::vector<std::string> lines = lines_kept(files_[number].old_lines, files_[number].described);
    if (!lines.empty()) kept.push_back({files_[number].path, current_ == number, std::move(lines)});
  }
  return kept;
}

}  // namespace descbuild
