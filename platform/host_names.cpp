/*
 * Maps the names of a host folder to the 8.3 names a DOS program would use, and back.
 * HostNameIndex::add reduces each name to its form and lets one entry keep it; the others wait in
 * losers_. Their "~2" style names are worked out only when a lookup or report needs them, and
 * again after an add that leaves losers present. Since byte order settles ties, answers don't
 * depend on the order of the adds.
 */
#include "platform/host_names.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/code_page.h"

namespace platform {
namespace {

// The bytes a DOS name can never hold, as a table: every name of every
// lookup goes through it byte by byte.
constexpr std::array<bool, 256> forbidden_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 0; c < 32; ++c) table[c] = true;
  // The dot is absent because dos_form_of handles it as the separator; a space is allowed.
  for (unsigned char c : std::string_view("\"*?+,:;<=>[]|")) table[c] = true;
  return table;
}();

bool is_forbidden(unsigned char c) { return forbidden_bytes[c]; }

}  // namespace

// Empty pieces are dropped, so with "\" as separator both "X\\Y" and "\X\Y\" give X and Y.
std::vector<std::string> path_names(std::string_view path, std::string_view separators) {
  std::vector<std::string> names;
  for (std::size_t start = 0; start < path.size();) {
    std::size_t end = path.find_first_of(separators, start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) names.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Bytes above 127 stay as they are, so accented letters are not folded.
char dos_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

std::string dos_upper_case(std::string name) {
  for (char& c : name) c = dos_upper(c);
  return name;
}

// Gives the upper-case 8.3 form, or nothing when a forbidden byte or a second dot rules one out.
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
    // A ninth byte with no dot yet starts the extension: READMEFIRST becomes READMEFI.RST. A real
    // dot after that counts as a second one.
    if (!in_extension && name_bytes == 8) {
      in_extension = true;
      form += '.';
    }
    if (in_extension) {
      // Bytes past the third are dropped but still checked: INDEX.HTML gives INDEX.HTM.
      if (extension_bytes++ < 3) form += c;
    } else {
      ++name_bytes;
      form += c;
    }
  }
  return form;
}

std::optional<std::string> host_form_of(const std::string& host_name) {
  if (std::optional<std::string> form = dos_form_of(host_name)) return form;
  // A long name before its one "." (PKZIP204G.EXE): its first eight bytes
  // and the extension's first three, as DOS showed such a file.
  const std::size_t dot = host_name.find('.');
  // With the dot at 8 or earlier the name was refused for another reason, which shortening must
  // not hide.
  if (dot == std::string::npos || dot <= 8 || host_name.find('.', dot + 1) != std::string::npos) return std::nullopt;
  return dos_form_of(host_name.substr(0, 8) + host_name.substr(dot, 4));
}

// Forms are built from code page 437 bytes; a name that does not convert keeps its own bytes.
std::string dos_spelling_of(const std::string& host_name) {
  const bool plain = std::all_of(host_name.begin(), host_name.end(), [](char c) { return c >= 0; });
  if (plain) return host_name;
  return code_page_437_of_utf8(host_name).value_or(host_name);
}

void HostNameIndex::add(const std::string& host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return;
  // A name added twice would otherwise lose its form to itself.
  if (!names_.insert(host_name).second) return;
  // std::string compares bytes as unsigned, which is the order wanted.
  const auto keep_first = [&host_name](std::unordered_map<std::string, std::string>& map, std::string key) {
    auto [first, added] = map.try_emplace(std::move(key), host_name);
    if (!added && host_name < first->second) first->second = host_name;
  };
  const std::string spelling = dos_spelling_of(host_name);
  if (spelling != host_name) {
    // Its own bytes still find it, as before it was read as UTF-8.
    keep_first(by_raw_bytes_, dos_upper_case(host_name));
    if (std::optional<std::string> raw_form = host_form_of(host_name)) keep_first(by_raw_bytes_, std::move(*raw_form));
  }
  std::string upper = dos_upper_case(spelling);
  std::optional<std::string> form = host_form_of(spelling);
  const bool own_form = form && *form == upper;
  keep_first(first_by_upper_case_, std::move(upper));
  if (!form) return;
  auto [keeper, kept] = keeper_by_form_.try_emplace(*form, Keeper{host_name, own_form});
  if (!kept) {
    // A name that is its own form keeps it before a longer one shortened to
    // it; among the same kind the first in byte order does.
    Keeper claimant{host_name, own_form};
    Keeper& holder = keeper->second;
    const bool takes_over = claimant.own_form != holder.own_form ? claimant.own_form : claimant.entry < holder.entry;
    if (takes_over) std::swap(claimant, holder);
    // After the swap claimant is whichever entry lost: if PKZIP204.EXE arrives after
    // PKZIP204G.EXE, the longer name lands here.
    losers_.emplace_back(std::move(*form), std::move(claimant.entry));
  }
  // A new entry may take a form or a tail given before.
  if (!losers_.empty()) tails_assigned_ = false;
}

void HostNameIndex::assign_tails() const {
  if (tails_assigned_) return;
  tails_assigned_ = true;
  entry_by_tail_.clear();
  tail_of_entry_.clear();
  // Sorting a copy makes the numbering independent of the order in which names were added.
  std::vector<std::pair<std::string, std::string>> losers = losers_;
  std::sort(losers.begin(), losers.end());
  // Numbers run on within one form, so a folder of many look-alike names
  // costs one try per name, not one per name before it.
  std::string form;
  unsigned number = 1;
  for (const auto& [loser_form, entry] : losers) {
    if (loser_form != form) {
      form = loser_form;
      number = 1;
    }
    const std::size_t dot = form.find('.');
    const std::string base = form.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : form.substr(dot);
    std::string tailed;
    do {
      // The first number is 2. A loser of PKZIP204.EXE becomes PKZIP2~2.EXE; from ~10 on the base
      // is cut to five bytes.
      const std::string tail = "~" + std::to_string(++number);
      tailed = base.substr(0, std::min(base.size(), 8 - tail.size())) + tail + extension;
    } while (keeper_by_form_.count(tailed) != 0 || entry_by_tail_.count(tailed) != 0);
    entry_by_tail_.emplace(tailed, entry);
    tail_of_entry_.emplace(entry, std::move(tailed));
  }
}

// An exact host name wins, then a form, a tail and last the raw bytes. The component is not
// upper-cased here, so a lower-case one matches only an identical host name.
std::optional<std::string> HostNameIndex::find(const std::string& component) const {
  if (names_.count(component) != 0) return component;
  if (const auto keeper = keeper_by_form_.find(component); keeper != keeper_by_form_.end()) return keeper->second.entry;
  if (!losers_.empty()) {
    assign_tails();
    if (const auto tailed = entry_by_tail_.find(component); tailed != entry_by_tail_.end()) return tailed->second;
  }
  if (const auto raw = by_raw_bytes_.find(component); raw != by_raw_bytes_.end()) return raw->second;
  return std::nullopt;
}

// Ignores ASCII case but never shortens: PKZIP204G.EXE finds pkzip204g.exe, PKZIP204.EXE does not.
std::optional<std::string> HostNameIndex::find_own_name(const std::string& component) const {
  if (names_.count(component) != 0) return component;
  const auto first = first_by_upper_case_.find(dos_upper_case(component));
  if (first == first_by_upper_case_.end()) return std::nullopt;
  return first->second;
}

// The reverse of find: the form for its keeper, the tailed name for a loser, nothing for a name
// not in the index or without a form.
std::optional<std::string> HostNameIndex::dos_name_of(const std::string& host_name) const {
  if (names_.count(host_name) == 0) return std::nullopt;
  std::optional<std::string> form = host_form_of(dos_spelling_of(host_name));
  if (!form) return std::nullopt;
  const auto keeper = keeper_by_form_.find(*form);
  if (keeper != keeper_by_form_.end() && keeper->second.entry == host_name) return form;
  assign_tails();
  const auto tailed = tail_of_entry_.find(host_name);
  if (tailed == tail_of_entry_.end()) return std::nullopt;
  return tailed->second;
}

std::vector<HostNameIndex::SharedForm> HostNameIndex::shared_forms() const {
  // Must come first, as tail_of_entry_.at() below throws for a loser without a tail.
  assign_tails();
  std::vector<std::pair<std::string, std::string>> losers = losers_;
  std::sort(losers.begin(), losers.end());
  std::vector<SharedForm> shared;
  for (const auto& [form, entry] : losers) {
    // Sorting has put equal forms side by side, so comparing with the last group is enough.
    if (shared.empty() || shared.back().form != form) shared.push_back(SharedForm{form, keeper_by_form_.at(form).entry, {}});
    shared.back().others.emplace_back(entry, tail_of_entry_.at(entry));
  }
  return shared;
}

}  // namespace platform
