#pragma once
// What a run needs to undo its work: for every output it writes over, the
// old bytes, owner, permission bits and times, saved before the first
// write-out; for every output it makes, that it made it. The journal is a
// hidden file in the working folder (".descbuild.journal"), so a run that
// stops early puts every output back, and a run killed outright is put
// right by the next run of the same program there. The run puts its
// outputs back while it still keeps their descriptors open with their
// locks, so no other run takes a file it is putting back. Only the page
// cache keeps the journal: a run killed by a signal is covered, a machine
// that loses power is not.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_service.h"

struct stat;

namespace platform {

// What putting back did.
struct PutBack {
  std::size_t outputs = 0;           // outputs the run had begun, now as before it
  std::vector<std::string> changed;  // host paths changed by someone else since: left as found
};

class RunJournal {
 public:
  // A journal for a run of `program` in the working folder, made there at
  // the first output; where that folder takes no file (or no more of it),
  // it is kept in memory, which serves the run itself but not a run after
  // a kill.
  explicit RunJournal(const std::string& program);
  // A journal neither completed nor put back is put back.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Notes an output the run is about to make (`host_path` as the working
  // folder reaches it), then the file made, by a descriptor open on it (-1
  // when another file was there): putting back removes it.
  FileStatus creating(const std::string& host_path);
  void created(int fd);
  // Saves what an output holds before the run writes it, by a descriptor
  // open for reading and writing (`info` its stat when the caller has one);
  // nothing for one noted already. `read_apart`: the old bytes are read
  // through a descriptor of their own, for file systems (some FUSE ones)
  // that keep one cursor per open file whatever offset a call gives.
  FileStatus opened_for_writing(int fd, const std::string& host_path, const struct stat* info = nullptr,
                                bool read_apart = false);
  // An output noted already, opened again, as it is now; false when it is
  // not known.
  bool reopened(const FileStamp& stamp);
  // The run is about to write to an output, and has written to it (for a
  // run after a kill: whatever changed an output later was not this run).
  void writing();
  void wrote();
  // The output as the run leaves it at a close.
  void closed(const FileStamp& stamp);

  // The run has done all its work: the journal goes, nothing is put back.
  void complete();
  // Every output back as it was before the run, but those changed by
  // another program since; the journal goes. Called once the outputs are
  // closed, while the run still keeps their descriptors with their locks.
  PutBack put_back();

  // One output as the journal knows it, and where it stands.
  struct Output;
  struct Slot;

 private:
  void open();
  void map_first_page();
  void unmap_first_page();
  void move_to_memory();
  FileStatus append(const std::string& record);
  FileStatus note(std::string record, Output output);
  void set_slot(std::size_t index, const FileStamp& stamp, bool closed);
  bool copy_old_bytes(int fd, std::uint64_t size);
  void end();

  std::string program_;
  bool opened_ = false;
  bool ended_ = false;
  bool in_memory_ = false;
  std::string memory_;  // the journal, when the working folder takes none
  std::string name_;  // in the working folder; empty for one in memory
  int fd_ = -1;
  std::uint64_t end_offset_ = 0;
  std::int64_t* last_write_ = nullptr;  // in the journal's mapped first page
  std::vector<Output> outputs_;
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> by_inode_;
  std::vector<Slot*> tables_;  // of slots, mapped from the journal where it is a file
  std::vector<bool> tables_mapped_;
};

// Puts back what runs of `program` that were killed in the working folder
// left begun; run before anything is read. Journals of runs still going
// are left to them.
PutBack put_back_killed_runs(const std::string& program);

// What put_back_killed_runs would do, without doing it: the host paths it
// would put back and those it would leave as found.
struct KilledRuns {
  std::vector<std::string> to_put_back;
  std::vector<std::string> changed;
};
KilledRuns look_at_killed_runs(const std::string& program);

}  // namespace platform
