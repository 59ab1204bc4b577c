#pragma once
// How a host directory entry is found by a DOS name component: without
// regard to case, and a long host name also by its 8.3 form and by the short
// name Windows gives it. Where several entries of one folder share an 8.3
// form, each still gets a DOS name of its own, so that every entry can be
// reached and no DOS name stands for two.
#include <memory>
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

// True when the host name is a valid 8.3 name in some case (readme.txt,
// CAF\x82.DOC): one to eight characters of the DOS set, and after a "." one
// to three more. Windows gives only the other, long, names a short name.
bool is_short_name(const std::string& host_name);

// The Windows short name of a long host name without its number: the
// basis (upper case, blanks and leading dots removed, every dot but the
// last one dropped, characters outside the DOS set as "_", the first six
// characters) and the first three characters of the extension after the
// last dot. Nothing for a short name or one whose basis comes out empty.
struct ShortNameStem {
  std::string basis;
  std::string extension;  // without the "."; empty for none
};
std::optional<ShortNameStem> short_name_stem(const std::string& host_name);
// The stem with its number: ~1 to ~9 after the six characters, ~10 on after
// as many as leave room for the number in eight (PROGRA~1, PROGR~10).
std::string numbered_short_name(const ShortNameStem& stem, unsigned number);

// The entries of one host directory, by the DOS names they stand for, so
// that finding a component does not go through every entry. An entry's DOS
// name is made of its DOS spelling (above); a UTF-8 entry is still found by
// its own bytes where nothing else has that name. Of the entries
// sharing an 8.3 form the first in byte order keeps it; the others get
// numbered tails ("ARCHIV~2.202", "ARCHIV~3.202", ...) in byte order; a
// name that is its own 8.3 form keeps it before longer names shortened to it.
// After all of these, every long name is also found by its Windows short
// name (PROGRA~1 for "Program Files"), numbered from 1 in byte order among
// the names of the same stem (basis and extension: Windows numbers until the
// whole name is free, so "My Notes.txt" and "My Notes.doc" are both ~1), a
// number whose name another entry already has skipped; a long name without a dot also by that name with its 8.3 form's
// extension (ARCHIV~1.202 for archive_2023, whose 8.3 form is ARCHIVE_.202).
//
// The names of a folder's first reading in a run stay theirs: a later
// reading of the same folder (keep_names_of) finds its entries by the names
// they had then, an entry gone since by none, and an entry that came since
// only by its exact spelling (which wins, as ever) and by its 8.3 form where
// no earlier entry has that name. So a file the run itself creates never
// takes a name that a look before it gave another file, and gets no tail or
// short name that a check, which sees the folder without it, cannot know.
class HostNameIndex {
 public:
  void add(const std::string& host_name);
  // Makes this reading of a folder, every entry added, a later one of the
  // folder `previous` was read from: names given then stay as they were.
  // What is kept of `previous` moves here.
  void keep_names_of(HostNameIndex&& previous);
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
  // The Windows short name of an entry (MYNOTE~1.TXT); nothing for a short
  // name, an entry not in the folder, or one whose number every name took.
  std::optional<std::string> short_name_of(const std::string& host_name) const;
  // The entries of the folder's first reading in this run, in byte order:
  // all it takes to give the same names again.
  std::vector<std::string> first_reading_names() const;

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
  // Gives every long name its short names, after all other names; again
  // after a later add.
  void assign_short_names() const;
  // The entry one of the names given to the entries stands for (8.3 forms,
  // tails, code page bytes, short names); nothing when none is.
  std::optional<std::string> given(const std::string& component) const;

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
  mutable bool short_names_assigned_ = false;
  mutable std::unordered_map<std::string, std::string> entry_by_short_name_;  // short name -> entry
  mutable std::unordered_map<std::string, std::string> short_name_of_entry_;  // entry -> Windows short name
  // Set in a later reading: the first reading of the folder, whose names
  // stay, and the 8.3 forms given to entries that came since.
  std::unique_ptr<const HostNameIndex> first_;
  std::unordered_map<std::string, std::string> later_by_form_;  // form -> entry
};

}  // namespace platform
