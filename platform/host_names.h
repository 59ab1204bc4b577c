#pragma once
// How a host directory entry is found by a DOS name component: without
// regard to case, and a long host name also by its 8.3 form. Where several
// entries of one folder share an 8.3 form, each still gets a DOS name of its
// own, so that every entry can be reached and no DOS name stands for two.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {

// The names of a path between its separators, empty ones dropped:
// ("C\\GAMES//X", "\\/") gives C, GAMES, X.
std::vector<std::string> path_names(std::string_view path, std::string_view separators);

// a to z become A to Z, every other byte stays: DOS names are upper case.
char dos_upper(char c);
std::string dos_upper_case(std::string name);

// The 8.3 form of a host name (a-z upper-cased, a ninth name byte starting
// the extension, extension bytes after the third dropped); nothing when the
// name rules reject it.
std::optional<std::string> dos_form_of(const std::string& host_name);

// The 8.3 form by which a host entry is found: dos_form_of's, and for a
// long name before its one "." (PKZIP204G.EXE, which the DOS name rules
// refuse) its first eight bytes with the extension's first three
// (PKZIP204.EXE).
std::optional<std::string> host_form_of(const std::string& host_name);

// The bytes a host name stands for in DOS: a name in UTF-8 whose characters
// all exist in code page 437 is made of their bytes ("Caf\xC3\xA9" is
// "Caf\x82"), any other name is its own bytes.
std::string dos_spelling_of(const std::string& host_name);

// The entries of one host directory, by the DOS names they stand for, so
// that finding a component does not go through every entry. An entry's DOS
// name is made of its DOS spelling (above); a UTF-8 entry is still found by
// its own bytes where nothing else has that name. Of the entries
// sharing an 8.3 form the first in byte order keeps it; the others get
// numbered tails ("ARCHIV~2.202", "ARCHIV~3.202", ...) in byte order; a
// name that is its own 8.3 form keeps it before longer names shortened to it.
class HostNameIndex {
 public:
  void add(const std::string& host_name);
  // The entry that stands for the component: one spelled exactly like it,
  // else the one whose DOS name it is; nothing when none does.
  std::optional<std::string> find(const std::string& component) const;
  // The entry that has the component as its own name: spelled exactly like
  // it, else the first in byte order equal to it without regard to case.
  // Never one that only shortens to it: what is written goes to a file of
  // that name, not into "DESCRIPTION" for "DESCRIPT.ION".
  std::optional<std::string> find_own_name(const std::string& component) const;
  // The DOS name of an entry; nothing for a name without an 8.3 form or
  // for one that is not in the folder.
  std::optional<std::string> dos_name_of(const std::string& host_name) const;
  // True when an entry is spelled exactly so.
  bool has(const std::string& host_name) const { return names_.count(host_name) != 0; }

  // An 8.3 form that several entries share: who keeps it, and the others
  // with the tailed names they get, in byte order.
  struct SharedForm {
    std::string form;
    std::string keeper;
    std::vector<std::pair<std::string, std::string>> others;  // entry, its DOS name
  };
  std::vector<SharedForm> shared_forms() const;

 private:
  // Gives the entries that lost their form their tailed names, once all
  // entries are in; again after a later add.
  void assign_tails() const;

  std::unordered_set<std::string> names_;
  std::unordered_map<std::string, std::string> first_by_upper_case_;  // upper case -> entry
  struct Keeper {
    std::string entry;
    bool own_form;  // the entry's name in upper case is the form itself
  };
  std::unordered_map<std::string, Keeper> keeper_by_form_;  // 8.3 form -> entry that keeps it
  std::vector<std::pair<std::string, std::string>> losers_;          // (form, entry) for the others
  std::unordered_map<std::string, std::string> by_raw_bytes_;  // UTF-8 entries by their bytes' upper case and form
  mutable bool tails_assigned_ = true;
  mutable std::unordered_map<std::string, std::string> entry_by_tail_;  // tailed name -> entry
  mutable std::unordered_map<std::string, std::string> tail_of_entry_;  // entry -> tailed name
};

}  // namespace platform
