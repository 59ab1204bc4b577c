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

// The characters a Windows short name may hold, upper case: letters,
// digits, the signs below, and every code page character above 127.
constexpr std::array<bool, 256> short_name_bytes = [] {
  std::array<bool, 256> table{};
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (unsigned char c : std::string_view("!#$%&'()-@^_`{}~")) table[c] = true;
  for (int c = 128; c < 256; ++c) table[c] = true;
  return table;
}();

bool in_short_name_set(char c) { return short_name_bytes[static_cast<unsigned char>(c)]; }

// A name as DOS characters, upper case: a name in UTF-8 by the code page
// bytes of its characters, "_" for one the code page lacks (`lossy` then
// set); any other name by its bytes.
std::string dos_characters_of(const std::string& host_name, bool& lossy) {
  lossy = false;
  std::string characters;
  const bool plain = std::all_of(host_name.begin(), host_name.end(), [](char c) { return c >= 0; });
  const std::optional<std::u32string> decoded = plain ? std::nullopt : utf8_chars(host_name);
  if (!decoded) {
    characters = host_name;
  } else {
    for (char32_t c : *decoded) {
      if (c < 128) {
        characters += static_cast<char>(c);
      } else if (const std::optional<unsigned char> byte = code_page_437_byte(c)) {
        characters += static_cast<char>(*byte);
      } else {
        characters += '_';
        lossy = true;
      }
    }
  }
  return dos_upper_case(std::move(characters));
}

bool short_name_part(std::string_view part, std::size_t most) {
  return !part.empty() && part.size() <= most && std::all_of(part.begin(), part.end(), in_short_name_set);
}

bool is_short_name_text(const std::string& characters) {
  const std::size_t dot = characters.find('.');
  if (dot == std::string::npos) return short_name_part(characters, 8);
  return short_name_part(std::string_view(characters).substr(0, dot), 8) &&
         short_name_part(std::string_view(characters).substr(dot + 1), 3);
}

// The characters of a short name's part, those outside the set as "_".
std::string in_short_name_characters(std::string_view part, std::size_t most) {
  std::string taken;
  for (char c : part) {
    if (taken.size() == most) break;
    if (c == ' ' || c == '.') continue;
    taken += in_short_name_set(c) ? c : '_';
  }
  return taken;
}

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

bool is_short_name(const std::string& host_name) {
  bool lossy;
  const std::string characters = dos_characters_of(host_name, lossy);
  return !lossy && is_short_name_text(characters);
}

std::optional<ShortNameStem> short_name_stem(const std::string& host_name) {
  bool lossy;
  const std::string characters = dos_characters_of(host_name, lossy);
  if (!lossy && is_short_name_text(characters)) return std::nullopt;
  // Leading dots start no extension (.profile is PROFIL~1); blanks go
  // before the dots are looked at, so " .txt" is TXT~1.
  std::string name;
  for (char c : characters) {
    if (c != ' ' && (c != '.' || !name.empty())) name += c;
  }
  const std::size_t dot = name.rfind('.');
  ShortNameStem stem;
  stem.basis = in_short_name_characters(std::string_view(name).substr(0, dot), 6);
  if (dot != std::string::npos) stem.extension = in_short_name_characters(std::string_view(name).substr(dot + 1), 3);
  if (stem.basis.empty()) return std::nullopt;
  return stem;
}

std::string numbered_short_name(const ShortNameStem& stem, unsigned number) {
  const std::string tail = "~" + std::to_string(number);
  std::string name = stem.basis.substr(0, tail.size() < 8 ? 8 - tail.size() : 0) + tail;
  if (!stem.extension.empty()) name += "." + stem.extension;
  return name;
}

// Forms are built from code page 437 bytes; a name that does not convert keeps its own bytes.
std::string dos_spelling_of(const std::string& host_name) {
  const bool plain = std::all_of(host_name.begin(), host_name.end(), [](char c) { return c >= 0; });
  if (plain) return host_name;
  return code_page_437_of_utf8(host_name).value_or(host_name);
}

void HostNameIndex::add(const std::string& host_name) {
  if (host_name.empty() || host_name == "." || host_name == "..") return;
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
    losers_.emplace_back(std::move(*form), std::move(claimant.entry));
  }
  // A new entry may take a form or a tail given before.
  if (!losers_.empty()) tails_assigned_ = false;
  short_names_assigned_ = false;
}

void HostNameIndex::keep_names_of(HostNameIndex&& previous) {
  if (previous.first_) {
    first_ = std::move(previous.first_);
    later_by_form_ = std::move(previous.later_by_form_);
  } else {
    first_ = std::make_unique<const HostNameIndex>(std::move(previous));
  }
  std::vector<std::string> came;
  for (const std::string& name : names_) {
    if (!first_->has(name)) came.push_back(name);
  }
  // Of the entries that came since, the first in byte order takes a form
  // that is still free; one taken by an entry that came before stays so.
  std::sort(came.begin(), came.end());
  for (const std::string& name : came) {
    std::optional<std::string> form = host_form_of(dos_spelling_of(name));
    if (form && !first_->find(*form)) later_by_form_.try_emplace(std::move(*form), name);
  }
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

void HostNameIndex::assign_short_names() const {
  if (short_names_assigned_) return;
  short_names_assigned_ = true;
  entry_by_short_name_.clear();
  short_name_of_entry_.clear();
  assign_tails();
  // A name another entry has already; one an entry has as its tail it has
  // as its short name too, as a folder made in byte order under Windows has.
  const auto taken = [this](const std::string& name, const std::string& entry) {
    const auto other = [&entry](const auto& map, const std::string& key) {
      const auto found = map.find(key);
      return found != map.end() && found->second != entry;
    };
    const auto keeper = keeper_by_form_.find(name);
    return (keeper != keeper_by_form_.end() && keeper->second.entry != entry) || other(entry_by_tail_, name) ||
           other(by_raw_bytes_, name) || other(entry_by_short_name_, name);
  };
  struct Long {
    std::string key;  // the stem, as one text
    ShortNameStem stem;
    std::string entry;
    std::string name;  // given
  };
  std::vector<Long> long_names;
  for (const std::string& entry : names_) {
    if (std::optional<ShortNameStem> stem = short_name_stem(entry)) {
      std::string key = stem->basis + "." + stem->extension;
      long_names.push_back(Long{std::move(key), std::move(*stem), entry, {}});
    }
  }
  std::sort(long_names.begin(), long_names.end(),
            [](const Long& a, const Long& b) { return a.key != b.key ? a.key < b.key : a.entry < b.entry; });
  // Numbers run on within one stem, so a folder of many names of one stem
  // costs one try per name; a number past what eight characters hold with
  // one of the basis gives no name.
  const std::string* key = nullptr;
  unsigned number = 0;
  for (Long& name : long_names) {
    if (!key || *key != name.key) number = 0;
    key = &name.key;
    std::string candidate;
    do candidate = numbered_short_name(name.stem, ++number);
    while (taken(candidate, name.entry) && number < 999'999);
    if (taken(candidate, name.entry)) continue;
    entry_by_short_name_.emplace(candidate, name.entry);
    short_name_of_entry_.emplace(name.entry, candidate);
    name.name = std::move(candidate);
  }
  // A name without a dot also with its 8.3 form's extension, where that
  // name is free once every short name is given.
  for (const Long& name : long_names) {
    if (name.name.empty() || name.name.find('.') != std::string::npos) continue;
    const std::optional<std::string> form = host_form_of(dos_spelling_of(name.entry));
    const std::size_t dot = form ? form->find('.') : std::string::npos;
    if (dot == std::string::npos || dot + 1 == form->size()) continue;
    std::string with_extension = name.name + form->substr(dot);
    if (!taken(with_extension, name.entry)) entry_by_short_name_.emplace(std::move(with_extension), name.entry);
  }
}

std::optional<std::string> HostNameIndex::given(const std::string& component) const {
  if (const auto keeper = keeper_by_form_.find(component); keeper != keeper_by_form_.end()) return keeper->second.entry;
  if (!losers_.empty()) {
    assign_tails();
    if (const auto tailed = entry_by_tail_.find(component); tailed != entry_by_tail_.end()) return tailed->second;
  }
  if (const auto raw = by_raw_bytes_.find(component); raw != by_raw_bytes_.end()) return raw->second;
  // Only a name with a "~" can be a short name.
  if (component.find('~') == std::string::npos) return std::nullopt;
  assign_short_names();
  if (const auto short_name = entry_by_short_name_.find(component); short_name != entry_by_short_name_.end()) {
    return short_name->second;
  }
  return std::nullopt;
}

std::optional<std::string> HostNameIndex::find(const std::string& component) const {
  if (names_.count(component) != 0) return component;
  if (first_) {
    // A name given in the first reading stays its entry's, gone or not.
    if (std::optional<std::string> entry = first_->find(component)) {
      return names_.count(*entry) != 0 ? entry : std::nullopt;
    }
    const auto later = later_by_form_.find(component);
    if (later != later_by_form_.end() && names_.count(later->second) != 0) return later->second;
    return std::nullopt;
  }
  return given(component);
}

std::optional<std::string> HostNameIndex::short_name_of(const std::string& host_name) const {
  if (names_.count(host_name) == 0) return std::nullopt;
  if (first_) return first_->short_name_of(host_name);
  assign_short_names();
  const auto found = short_name_of_entry_.find(host_name);
  if (found == short_name_of_entry_.end()) return std::nullopt;
  return found->second;
}

std::vector<std::string> HostNameIndex::first_reading_names() const {
  if (first_) return first_->first_reading_names();
  std::vector<std::string> names(names_.begin(), names_.end());
  std::sort(names.begin(), names.end());
  return names;
}

// Ignores ASCII case but never shortens: PKZIP204G.EXE finds pkzip204g.exe, PKZIP204.EXE does not.
std::optional<std::string> HostNameIndex::find_own_name(const std::string& component) const {
  if (names_.count(component) != 0) return component;
  const auto first = first_by_upper_case_.find(dos_upper_case(component));
  if (first == first_by_upper_case_.end()) return std::nullopt;
  return first->second;
}

std::optional<std::string> HostNameIndex::dos_name_of(const std::string& host_name) const {
  if (names_.count(host_name) == 0) return std::nullopt;
  if (first_) {
    if (first_->has(host_name)) return first_->dos_name_of(host_name);
    for (const auto& [form, entry] : later_by_form_) {
      if (entry == host_name) return form;
    }
    return std::nullopt;
  }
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
