#include "platform/host_names.h"

#include <array>
#include <string_view>

namespace platform {
namespace {

// The bytes a DOS name can never hold, as a table: every name of every
// lookup goes through it byte by byte.
constexpr std::array<bool, 256> forbidden_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 32; ++c) table[c] = true;
  for (unsigned char c : std::string_view("\"*?+,:;<=>[]|")) table[c] = true;
  return table;
}();

bool is_forbidden(unsigned char c) { return forbidden_bytes[c]; }

}  // namespace

char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string dos_upper_case(std::string name) {
  for (char& c : name) c = dos_upper(c);
  return name;
}

std::optional<std::string> dos_form_of(const std::string& host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return std::nullopt;
  std::string form;
  bool in_extension = false;
  int name_bytes = 0, extension_bytes = 0;
  for (char raw : host_name) {
    const char c = dos_upper(raw);
    if (is_forbidden(static_cast<unsigned char>(c))) return std::nullopt;
    if (c == '.') {
      if (in_extension) return std::nullopt;
      in_extension = true;
      form += '.';
      continue;
    }
    if (!in_extension && name_bytes == 8) {
      in_extension = true;
      form += '.';
    }
    if (in_extension) {
      if (extension_bytes++ < 3) form += c;
    } else {
      ++name_bytes;
      form += c;
    }
  }
  return form;
}

bool host_name_matches(const std::string& host_name, const std::string& component) {
  if (component.empty() || host_name == "." || host_name == "..") return false;
  if (dos_upper_case(host_name) == component) return true;
  const std::optional<std::string> form = dos_form_of(host_name);
  return form && *form == component;
}

void HostNameIndex::add(const std::string& host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return;
  names_.insert(host_name);
  // Of the entries a DOS name stands for, the first in byte order is kept
  // (std::string compares bytes as unsigned, which is the order wanted).
  auto keep_first = [this, &host_name](std::string dos_name) {
    auto [kept, added] = first_by_dos_name_.try_emplace(std::move(dos_name), host_name);
    if (!added && host_name < kept->second) kept->second = host_name;
  };
  keep_first(dos_upper_case(host_name));
  if (std::optional<std::string> form = dos_form_of(host_name)) keep_first(std::move(*form));
}

std::optional<std::string> HostNameIndex::find(const std::string& component) const {
  if (names_.count(component) != 0) return component;
  const auto match = first_by_dos_name_.find(component);
  if (match == first_by_dos_name_.end()) return std::nullopt;
  return match->second;
}

}  // namespace platform
