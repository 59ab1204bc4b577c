#pragma once
// How a host directory entry is found by a DOS name component: without
// regard to case, and a long host name also by its 8.3 form.
#include <optional>
#include <string>
#include <vector>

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

// The entry that stands for the component: one spelled exactly like it,
// else the first match in byte order; nothing when none matches.
std::optional<std::string> choose_host_entry(const std::vector<std::string>& entries, const std::string& component);

}  // namespace platform
