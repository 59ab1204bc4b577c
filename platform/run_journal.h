#pragma once
// What a run needs to undo its work: for every output it writes over, the
// old bytes, owner, permission bits and times, saved before the first
// write-out; for every output it makes, that it made it. The journal is a
// hidden file in the working folder (".descbuild.journal"), so a run that
// stops early puts every output back, and a run killed outright is put
// right by the next run of the same program there. It holds each output's
// lock until the run is over, so no other run takes a file the run may
// still have to put back. Only the page cache keeps it: a run killed by a
// signal is covered, a machine that loses power is not.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/file_service.h"

namespace platform {

// What putting back did.
struct PutBack {
  std::size_t outputs = 0;           // outputs the run had begun, now as before it
  std::vector<std::string> changed;  // host paths changed by someone else since: left as found
  bool empty() const { return outputs == 0 && changed.empty(); }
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

  // Notes an output the run has just made, by a descriptor open on it
  // (`host_path` as the working folder reaches it): putting back removes it.
  FileStatus created(int fd, const std::string& host_path);
  // Saves what an output holds before the run writes it, by a descriptor
  // open for reading and writing; nothing for one noted already. The
  // journal keeps the descriptor's lock from now on.
  FileStatus opened_for_writing(int fd, const std::string& host_path);
  // The run is about to write to an output, and has written to it (for a
  // run after a kill: whatever changed an output later was not this run).
  void writing();
  void wrote();
  // The output as the run leaves it at a close.
  void closed(const FileStamp& stamp);
  // Lets go of the lock held on the file, for the run to open it anew;
  // true when one was held.
  bool let_go(std::uint64_t device, std::uint64_t inode);

  // The run has done all its work: the journal goes, nothing is put back.
  void complete();
  // Every output back as it was before the run, but those changed by
  // another program since; the journal goes.
  PutBack put_back();

  // One output as the journal knows it, and where it stands.
  struct Output;
  struct Slot;

 private:
  void open();
  void map_first_page();
  void unmap_first_page();
  void move_to_memory();
  std::size_t hold_limit();
  FileStatus append(const std::string& record);
  FileStatus note(std::string record, Output output);
  void set_slot(std::size_t index, const FileStamp& stamp, bool closed);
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
  std::size_t held_ = 0;  // outputs whose lock the journal holds
  std::size_t hold_limit_ = 0;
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
