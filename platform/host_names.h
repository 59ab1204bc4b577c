#pragma once
// How a host directory entry is found by a DOS name component: without
// regard to case, and a long host name also by its 8.3 form.
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace platform {

// a to z become A to Z, every other byte stays: DOS names are upper case.
char dos_upper(char c);
std::string dos_upper_case(std::string name);

// The 8.3 form of a host name (a-z upper-cased, a ninth name byte starting
// the extension, extension bytes after the third dropped); nothing when the
// name rules reject it.
std::optional<std::string> dos_form_of(const std::string& host_name);

// True when the host name stands for the component (upper case, 8.3 form).
bool host_name_matches(const std::string& host_name, const std::string& component);

// The entries of one host directory, by the DOS names they stand for, so
// that finding a component does not go through every entry.
class HostNameIndex {
 public:
  void add(const std::string& host_name);
  // The entry that stands for the component: one spelled exactly like it,
  // else the first match in byte order; nothing when none matches.
  std::optional<std::string> find(const std::string& component) const;
  // True when an entry is spelled exactly so.
  bool has(const std::string& host_name) const { return names_.count(host_name) != 0; }

 private:
  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> first_by_dos_name_;  // upper case or 8.3 form -> entry
};

}  // namespace platform
