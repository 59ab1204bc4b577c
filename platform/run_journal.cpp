#include "platform/run_journal.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <functional>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/drive_table.h"
#include "platform/file_stamp.h"
#include "platform/host_calls.h"
#include "platform/host_errors.h"

namespace platform {

// Where each output stands, one slot per output in the order they were
// noted, kept in tables of the journal that are mapped: updated at every
// opening and close without a call.
struct RunJournal::Slot {
  std::uint64_t device, inode, size;
  std::int64_t modified_ns, changed_ns;
  std::uint32_t state, unused;
};
static_assert(sizeof(RunJournal::Slot) == 48);

namespace {

// The journal's first page: what it is, and the time of the run's last
// write to an output, kept up to date through a shared mapping (no call
// per write). Records follow it.
constexpr std::size_t first_page = 4096;
constexpr char magic[16] = "RUN JOURNAL 1\n";
constexpr std::size_t last_write_offset = 16;  // then the start of a write in progress, or 0
// A kill in the middle of a write leaves the file the run had in hand with
// a change time after the start of that write, by no more than this.
constexpr std::int64_t write_ns = 1'000'000'000;
// A working folder holds the journals of this many runs of one program at once.
constexpr int journal_names = 16;

enum Kind : char { before_image = 'B', made = 'C', slot_table = 'S' };

struct RecordHead {
  char kind;
  char unused[3];
  std::uint32_t path_length;
  std::uint64_t device, inode, size;
  std::int64_t modified_ns, changed_ns, accessed_ns;
  std::uint32_t mode, owner, group, unused2;
};

enum SlotState : std::uint32_t { unused = 0, in_hand = 1, closed_as_left = 2 };
using Slot = RunJournal::Slot;
constexpr std::size_t slots_per_table = 1024;
// Old bytes above this size are copied by the kernel rather than read in.
constexpr std::uint64_t copied_by_kernel = 256 * 1024;
constexpr std::size_t table_bytes = slots_per_table * 48;  // whole pages

std::string journal_name(const std::string& program, int number) {
  std::string name = "." + program + ".journal";
  if (number > 1) name += "." + std::to_string(number);
  return name;
}

std::int64_t now_ns() {
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

timespec timespec_of(std::int64_t ns) {
  return timespec{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

std::uint64_t inode_key(std::uint64_t device, std::uint64_t inode) { return inode ^ (device << 40); }

// An exclusive lock of both kinds the host layer takes, without waiting.
bool lock_exclusively(int fd) {
  const HostCalls& calls = host_calls();
  if (calls.flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) return false;
  struct flock whole_file {};
  whole_file.l_type = F_WRLCK;
  whole_file.l_whence = SEEK_SET;
  return !(calls.lock_whole_file(fd, &whole_file) != 0 && (errno == EAGAIN || errno == EACCES));
}

// One positional transfer of every byte, again after a signal or a part;
// false when it stops short.
template <typename Byte, typename Call>
bool transfer_all(Call call, int fd, Byte* data, std::size_t size, std::uint64_t offset) {
  while (size > 0) {
    const ssize_t n = call(fd, data, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool write_all(int fd, const char* data, std::size_t size, std::uint64_t offset) {
  return transfer_all(host_calls().pwrite, fd, data, size, offset);
}

bool read_all(int fd, char* data, std::size_t size, std::uint64_t offset) {
  return transfer_all(host_calls().pread, fd, data, size, offset);
}

std::string record(const RecordHead& head, const std::string& path) {
  std::string bytes(sizeof head + path.size(), '\0');
  std::memcpy(bytes.data(), &head, sizeof head);
  std::memcpy(bytes.data() + sizeof head, path.data(), path.size());
  return bytes;
}

}  // namespace

struct RunJournal::Output {
  std::string host_path;
  bool created = false;
  RecordHead old{};                 // the file before the run (device and inode also for one made)
  std::uint64_t content_offset = 0;  // of the old bytes in the journal
  bool left_known = false;
  FileStamp left;     // as the run left it at its last close
  FileStamp at_open;  // as its last opening found it
  bool dropped = false;  // noted to be made, but another file was there
};

namespace {

enum class Outcome { put_back, changed };

// How an output is put back: by the run itself, which holds its lock
// still through the descriptor it keeps for the file; after a kill,
// taking the lock first; or only telling what would be done.
enum class Putting { under_the_runs_lock, locking, only_telling };

// When the run last wrote to an output, and when a write it was in the
// middle of began (0 for none): a change time they cover is the run's own.
struct LastWrite {
  std::int64_t ended_ns = 0;
  std::int64_t began_ns = 0;
  bool covers(std::int64_t changed_ns) const {
    return (ended_ns != 0 && changed_ns <= ended_ns) || (began_ns != 0 && changed_ns <= began_ns + write_ns);
  }
};

// Reads bytes of the journal at an offset; false when they are not there.
using OldBytes = std::function<bool(char* data, std::size_t size, std::uint64_t offset)>;

OldBytes from_file(int fd) {
  return [fd](char* data, std::size_t size, std::uint64_t offset) { return read_all(fd, data, size, offset); };
}

// One output back as it was, unless it is no longer as the run left it:
// its stamp at the run's last close when known, else a change time no
// later than the run's last write. `dry_run` only tells.
Outcome put_back_output(const RunJournal::Output& output, const OldBytes& old_bytes, const LastWrite& last_write,
                        Putting putting) {
  const HostCalls& calls = host_calls();
  const bool dry_run = putting == Putting::only_telling;
  if (output.dropped) return Outcome::put_back;
  const int fd =
      calls.openat(AT_FDCWD, output.host_path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT && output.created ? Outcome::put_back : Outcome::changed;
  const auto done = [&](Outcome outcome) {
    calls.close(fd);
    return outcome;
  };
  struct stat now;
  // A file made just before a kill is known by its path alone: still empty.
  const bool known_by_path = output.created && output.old.inode == 0;
  if (calls.fstat(fd, &now) != 0 || (known_by_path ? now.st_size != 0
                                                  : now.st_dev != output.old.device || now.st_ino != output.old.inode)) {
    return done(Outcome::changed);
  }
  // A file another run holds now is that run's.
  if (putting == Putting::locking && !lock_exclusively(fd)) return done(Outcome::changed);
  const FileStamp stamp = stamp_of(now);
  const bool unchanged = output.left_known ? stamp == output.left : last_write.covers(stamp.changed_ns);
  if (!unchanged) return done(Outcome::changed);
  if (dry_run) return done(Outcome::put_back);
  if (output.created) {
    // Still the file the run made, in the same place.
    struct stat there;
    if (calls.fstatat(AT_FDCWD, output.host_path.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        there.st_ino != now.st_ino || there.st_dev != now.st_dev || unlink(output.host_path.c_str()) != 0) {
      return done(Outcome::changed);
    }
    return done(Outcome::put_back);
  }
  std::string block(64 * 1024, '\0');
  for (std::uint64_t at = 0; at < output.old.size;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), output.old.size - at));
    if (!old_bytes(block.data(), part, output.content_offset + at) || !write_all(fd, block.data(), part, at)) {
      return done(Outcome::changed);
    }
    at += part;
  }
  int result;
  do result = calls.ftruncate(fd, static_cast<off_t>(output.old.size));
  while (result != 0 && errno == EINTR);
  if (result != 0) return done(Outcome::changed);
  if ((now.st_mode & 07777) != (output.old.mode & 07777)) fchmod(fd, output.old.mode & 07777);
  if (now.st_uid != output.old.owner || now.st_gid != output.old.group) {
    if (fchown(fd, output.old.owner, output.old.group) != 0) {
      // Only the owner's group or root may give a file back; the bytes are back all the same.
    }
  }
  const timespec times[2] = {timespec_of(output.old.accessed_ns), timespec_of(output.old.modified_ns)};
  futimens(fd, times);
  return done(Outcome::put_back);
}

// The outputs a journal file names, with what the run left of each; false
// when it is no journal of ours.
bool read_journal(int fd, std::vector<RunJournal::Output>& outputs, LastWrite& last_write) {
  char page[first_page];
  if (!read_all(fd, page, first_page, 0) || std::memcmp(page, magic, sizeof magic) != 0) return false;
  std::memcpy(&last_write.ended_ns, page + last_write_offset, sizeof last_write.ended_ns);
  std::memcpy(&last_write.began_ns, page + last_write_offset + 8, sizeof last_write.began_ns);
  struct stat info;
  if (host_calls().fstat(fd, &info) != 0) return false;
  const auto end = static_cast<std::uint64_t>(info.st_size);
  std::vector<std::uint64_t> tables;
  // A record cut short by the kill is of an output not yet written.
  for (std::uint64_t at = first_page; at + sizeof(RecordHead) <= end;) {
    RecordHead head;
    if (!read_all(fd, reinterpret_cast<char*>(&head), sizeof head, at)) break;
    const std::uint64_t content = head.kind == before_image || head.kind == slot_table ? head.size : 0;
    const std::uint64_t next = at + sizeof head + head.path_length + content;
    if (next > end) break;
    if (head.kind == slot_table) {
      tables.push_back(at + sizeof head + head.path_length);
    } else if (head.kind == before_image || head.kind == made) {
      RunJournal::Output output;
      output.host_path.resize(head.path_length);
      if (!read_all(fd, output.host_path.data(), head.path_length, at + sizeof head)) break;
      output.created = head.kind == made;
      output.old = head;
      output.content_offset = at + sizeof head + head.path_length;
      outputs.push_back(std::move(output));
    } else {
      break;
    }
    at = next;
  }
  for (std::size_t index = 0; index < outputs.size(); ++index) {
    Slot slot{};
    if (index / slots_per_table >= tables.size() ||
        !read_all(fd, reinterpret_cast<char*>(&slot), sizeof slot,
                  tables[index / slots_per_table] + (index % slots_per_table) * sizeof slot)) {
      continue;
    }
    RunJournal::Output& output = outputs[index];
    if (slot.state == unused) output.dropped = true;
    if (output.created && output.old.inode == 0) {
      output.old.device = slot.device;
      output.old.inode = slot.inode;
    }
    if (slot.state == closed_as_left && slot.device == output.old.device && slot.inode == output.old.inode) {
      output.left_known = true;
      output.left = FileStamp{slot.device, slot.inode, slot.size, slot.modified_ns, slot.changed_ns};
    }
  }
  return true;
}

// Every journal of `program` in the working folder that no run holds, with
// its outputs; `act` gets each and says whether it is done with it.
template <typename Act>
void for_each_killed_run(const std::string& program, Act act) {
  for (int number = 1; number <= journal_names; ++number) {
    const std::string name = journal_name(program, number);
    const int fd = host_calls().openat(AT_FDCWD, name.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) continue;
    std::vector<RunJournal::Output> outputs;
    LastWrite last_write;
    // Only a journal a run of this user made is followed: it names the
    // files it writes into.
    struct stat info;
    const bool ours = host_calls().fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == geteuid() &&
                      (info.st_mode & 077) == 0;
    if (ours && host_calls().flock(fd, LOCK_EX | LOCK_NB) == 0 && read_journal(fd, outputs, last_write) &&
        act(fd, outputs, last_write)) {
      unlink(name.c_str());
    }
    host_calls().close(fd);
  }
}

}  // namespace

RunJournal::RunJournal(const std::string& program) : program_(program) {}


// Made at the first output, so a run that writes nothing leaves its
// working folder as it was.
void RunJournal::open() {
  if (opened_) return;
  opened_ = true;
  const HostCalls& calls = host_calls();
  for (int number = 1; number <= journal_names && fd_ < 0; ++number) {
    const std::string name = journal_name(program_, number);
    const int fd = calls.openat(AT_FDCWD, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) break;
    // Another run looking for killed runs' journals may hold it this moment.
    if (calls.flock(fd, LOCK_EX | LOCK_NB) != 0) {
      unlink(name.c_str());
      calls.close(fd);
      continue;
    }
    fd_ = fd;
    name_ = name;
  }
  end_offset_ = first_page;
  // A working folder that takes no file: the journal is kept in memory and
  // serves this run alone.
  if (fd_ >= 0 && calls.ftruncate(fd_, first_page) == 0) map_first_page();
  else move_to_memory();
}

void RunJournal::map_first_page() {
  void* page = mmap(nullptr, first_page, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
  if (page == MAP_FAILED) return;
  std::memcpy(page, magic, sizeof magic);
  last_write_ = reinterpret_cast<std::int64_t*>(static_cast<char*>(page) + last_write_offset);
}

void RunJournal::unmap_first_page() {
  if (last_write_ && !in_memory_) munmap(reinterpret_cast<char*>(last_write_) - last_write_offset, first_page);
  last_write_ = nullptr;
}

// A working folder whose disk fills up (or a file size limit) takes no
// more of the journal: what it holds goes into memory, and the run goes on
// without covering a kill.
void RunJournal::move_to_memory() {
  memory_.assign(end_offset_, '\0');
  if (fd_ >= 0) read_all(fd_, memory_.data() + first_page, end_offset_ - first_page, first_page);
  std::memcpy(memory_.data(), magic, sizeof magic);
  const std::int64_t ended = last_write_ ? last_write_[0] : 0, began = last_write_ ? last_write_[1] : 0;
  unmap_first_page();
  last_write_ = reinterpret_cast<std::int64_t*>(memory_.data() + last_write_offset);
  last_write_[0] = ended;
  last_write_[1] = began;
  in_memory_ = true;
  for (std::size_t table = 0; table < tables_.size(); ++table) {
    if (!tables_mapped_[table]) continue;
    Slot* copy = new Slot[slots_per_table];
    std::memcpy(copy, tables_[table], table_bytes);
    munmap(tables_[table], table_bytes);
    tables_[table] = copy;
    tables_mapped_[table] = false;
  }
  if (!name_.empty()) unlink(name_.c_str());
  name_.clear();
  if (fd_ >= 0) host_calls().close(fd_);
  fd_ = -1;
}

RunJournal::~RunJournal() {
  if (opened_ && !ended_) put_back();
}

FileStatus RunJournal::append(const std::string& bytes) {
  open();
  if (!in_memory_ && !write_all(fd_, bytes.data(), bytes.size(), end_offset_)) move_to_memory();
  if (in_memory_) {
    try {
      memory_ += bytes;
    } catch (const std::bad_alloc&) {
      return failed(FileFailure::out_of_memory);
    }
    last_write_ = reinterpret_cast<std::int64_t*>(memory_.data() + last_write_offset);
  }
  end_offset_ += bytes.size();
  return {};
}

// Noting output number outputs_.size() with its record: a new table of
// slots goes first when the last one is full, its slots on whole pages of
// the journal so they can be mapped.
FileStatus RunJournal::note(std::string record_bytes, Output output) {
  const std::size_t index = outputs_.size();
  std::uint64_t table_at = 0;
  if (index % slots_per_table == 0) {
    const std::uint64_t start = end_offset_;
    table_at = (start + sizeof(RecordHead) + first_page - 1) / first_page * first_page;
    RecordHead head{};
    head.kind = slot_table;
    head.path_length = static_cast<std::uint32_t>(table_at - start - sizeof head);
    head.size = table_bytes;
    std::string table = record(head, std::string(head.path_length, '\0')) + std::string(table_bytes, '\0');
    output.content_offset += table.size();
    record_bytes.insert(0, table);
  }
  const FileStatus status = append(record_bytes);
  if (!status.ok()) return status;
  if (index % slots_per_table == 0) {
    void* mapped = in_memory_ ? MAP_FAILED
                              : mmap(nullptr, table_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                                     static_cast<off_t>(table_at));
    tables_mapped_.push_back(mapped != MAP_FAILED);
    tables_.push_back(mapped != MAP_FAILED ? static_cast<Slot*>(mapped) : new Slot[slots_per_table]());
  }
  if (output.old.inode != 0) by_inode_[inode_key(output.old.device, output.old.inode)].push_back(index);
  outputs_.push_back(std::move(output));
  return {};
}

// The kernel copies the old bytes of a large output after its record,
// without a pass through the run's memory; where it cannot, blocks do, and
// where the working folder's disk takes no more, memory.
bool RunJournal::copy_old_bytes(int fd, std::uint64_t size) {
  loff_t from = 0;
  auto to = static_cast<loff_t>(end_offset_);
  while (static_cast<std::uint64_t>(from) < size) {
    const ssize_t n = copy_file_range(fd, &from, fd_, &to, static_cast<std::size_t>(size - from), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
  }
  std::string block(64 * 1024, '\0');
  while (static_cast<std::uint64_t>(from) < size) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - from));
    if (!read_all(fd, block.data(), part, static_cast<std::uint64_t>(from))) return false;
    if (!write_all(fd_, block.data(), part, static_cast<std::uint64_t>(to))) break;
    from += static_cast<loff_t>(part);
    to += static_cast<loff_t>(part);
  }
  if (static_cast<std::uint64_t>(from) < size) {
    move_to_memory();
    try {
      memory_.resize(end_offset_ + size);
    } catch (const std::bad_alloc&) {
      return false;
    }
    last_write_ = reinterpret_cast<std::int64_t*>(memory_.data() + last_write_offset);
    if (!read_all(fd, memory_.data() + end_offset_, size, 0)) return false;
  }
  end_offset_ += size;
  return true;
}

void RunJournal::set_slot(std::size_t index, const FileStamp& stamp, bool closed) {
  Slot& slot = tables_[index / slots_per_table][index % slots_per_table];
  slot.device = stamp.device;
  slot.inode = stamp.inode;
  slot.size = stamp.size;
  slot.modified_ns = stamp.modified_ns;
  slot.changed_ns = stamp.changed_ns;
  slot.state = closed ? closed_as_left : in_hand;
}

// Noted before the file is made, so a kill right after making it still
// finds it in the journal; which file it is comes once it is made.
FileStatus RunJournal::creating(const std::string& host_path) {
  open();
  RecordHead head{};
  head.kind = made;
  head.path_length = static_cast<std::uint32_t>(host_path.size());
  Output output;
  output.host_path = host_path;
  output.created = true;
  output.old = head;
  const FileStatus status = note(record(head, host_path), std::move(output));
  if (!status.ok()) return status;
  set_slot(outputs_.size() - 1, FileStamp{}, false);
  writing();
  return {};
}

void RunJournal::created(int fd) {
  const std::size_t index = outputs_.size() - 1;
  Output& output = outputs_[index];
  struct stat info;
  if (fd < 0 || host_calls().fstat(fd, &info) != 0) {
    // Nothing made: the file there is another's.
    output.dropped = true;
    tables_[index / slots_per_table][index % slots_per_table].state = unused;
    wrote();
    return;
  }
  output.old.device = info.st_dev;
  output.old.inode = info.st_ino;
  by_inode_[inode_key(info.st_dev, info.st_ino)].push_back(index);
  set_slot(index, stamp_of(info), false);
  // Making it was a change of the run's own.
  wrote();
}

bool RunJournal::reopened(const FileStamp& stamp) {
  for (std::size_t index : by_inode_[inode_key(stamp.device, stamp.inode)]) {
    Output& output = outputs_[index];
    if (output.old.device != stamp.device || output.old.inode != stamp.inode) continue;
    output.at_open = stamp;
    set_slot(index, stamp, false);
    return true;
  }
  return false;
}

FileStatus RunJournal::opened_for_writing(int fd, const std::string& host_path, const struct stat* known_info,
                                          bool read_apart) {
  const HostCalls& calls = host_calls();
  struct stat info;
  if (known_info) info = *known_info;
  else if (calls.fstat(fd, &info) != 0) return host_failure(errno, drive_table().current_drive, Stage::target);
  open();
  std::size_t index = outputs_.size();
  for (std::size_t known : by_inode_[inode_key(info.st_dev, info.st_ino)]) {
    if (outputs_[known].old.device == info.st_dev && outputs_[known].old.inode == info.st_ino) index = known;
  }
  if (index == outputs_.size()) {
    RecordHead head{};
    head.kind = before_image;
    head.path_length = static_cast<std::uint32_t>(host_path.size());
    head.device = info.st_dev;
    head.inode = info.st_ino;
    head.size = static_cast<std::uint64_t>(info.st_size);
    head.modified_ns = nanoseconds_of(info.st_mtim);
    head.changed_ns = nanoseconds_of(info.st_ctim);
    head.accessed_ns = nanoseconds_of(info.st_atim);
    head.mode = info.st_mode;
    head.owner = info.st_uid;
    head.group = info.st_gid;
    std::string bytes = record(head, host_path);
    const std::size_t content_at = bytes.size();
    // Reopened through the descriptor itself, so it is the same file;
    // where that cannot be, the old bytes are read through it as ever.
    int reader = -1;
    if (read_apart && head.size > 0) {
      const std::string own = "/proc/self/fd/" + std::to_string(fd);
      reader = calls.openat(AT_FDCWD, own.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
    }
    struct ReaderCloser {
      int fd;
      ~ReaderCloser() {
        if (fd >= 0) host_calls().close(fd);
      }
    } closer{reader};
    if (reader < 0) reader = fd;
    // A small file goes in with its record in one write; a large one is
    // copied by the kernel after it.
    const bool small = head.size <= copied_by_kernel || in_memory_;
    if (small) {
      bytes.resize(content_at + head.size);
      // An output the run cannot read back cannot be put back: it is not written.
      if (head.size > 0 && !read_all(reader, bytes.data() + content_at, head.size, 0)) {
        return failed(FileFailure::access_denied);
      }
    }
    Output noted;
    noted.host_path = host_path;
    noted.old = head;
    noted.content_offset = end_offset_ + content_at;
    const std::uint64_t record_at = end_offset_;
    const FileStatus status = note(std::move(bytes), std::move(noted));
    if (!status.ok()) return status;
    if (!small && !copy_old_bytes(reader, head.size)) {
      // Not noted after all, and the cut-short record is not left for a
      // later reader to take for one.
      outputs_.pop_back();
      by_inode_[inode_key(head.device, head.inode)].pop_back();
      end_offset_ = record_at;
      if (!in_memory_) calls.ftruncate(fd_, static_cast<off_t>(end_offset_));
      return failed(FileFailure::access_denied);
    }
  }
  Output* output = &outputs_[index];
  output->at_open = stamp_of(info);
  set_slot(index, output->at_open, false);
  return {};
}

void RunJournal::writing() {
  if (last_write_) last_write_[1] = now_ns();
}

void RunJournal::wrote() {
  if (!last_write_) return;
  last_write_[0] = now_ns();
  last_write_[1] = 0;
}

void RunJournal::closed(const FileStamp& stamp) {
  wrote();
  for (std::size_t index : by_inode_[inode_key(stamp.device, stamp.inode)]) {
    Output& output = outputs_[index];
    if (output.old.device != stamp.device || output.old.inode != stamp.inode) continue;
    // An opening that wrote nothing leaves the file as another program may
    // have left it since the run's last close.
    if (stamp == output.at_open) continue;
    output.left_known = true;
    output.left = stamp;
    set_slot(index, stamp, true);
  }
}

void RunJournal::end() {
  for (std::size_t table = 0; table < tables_.size(); ++table) {
    if (tables_mapped_[table]) munmap(tables_[table], table_bytes);
    else delete[] tables_[table];
  }
  tables_.clear();
  tables_mapped_.clear();
  unmap_first_page();
  // Closed before its name goes, so nothing holds a removed file open.
  if (fd_ >= 0) host_calls().close(fd_);
  fd_ = -1;
  if (!name_.empty()) unlink(name_.c_str());
  memory_.clear();
  memory_.shrink_to_fit();
  ended_ = true;
}

void RunJournal::complete() {
  if (!ended_) end();
}

PutBack RunJournal::put_back() {
  PutBack report;
  if (ended_) return report;
  const LastWrite last_write{last_write_ ? last_write_[0] : 0, last_write_ ? last_write_[1] : 0};
  const OldBytes old_bytes = fd_ >= 0 ? from_file(fd_) : [this](char* data, std::size_t size, std::uint64_t offset) {
    if (offset + size > memory_.size()) return false;
    std::memcpy(data, memory_.data() + offset, size);
    return true;
  };
  for (auto output = outputs_.rbegin(); output != outputs_.rend(); ++output) {
    if (output->dropped) continue;
    if (put_back_output(*output, old_bytes, last_write, Putting::under_the_runs_lock) == Outcome::put_back) {
      ++report.outputs;
      continue;
    }
    else report.changed.push_back(output->host_path);
  }
  end();
  return report;
}

PutBack put_back_killed_runs(const std::string& program) {
  PutBack report;
  for_each_killed_run(program, [&](int journal, std::vector<RunJournal::Output>& outputs, const LastWrite& last_write) {
    for (auto output = outputs.rbegin(); output != outputs.rend(); ++output) {
      if (output->dropped) continue;
      if (put_back_output(*output, from_file(journal), last_write, Putting::locking) == Outcome::put_back) ++report.outputs;
      else report.changed.push_back(output->host_path);
    }
    return true;
  });
  return report;
}

KilledRuns look_at_killed_runs(const std::string& program) {
  KilledRuns found;
  for_each_killed_run(program, [&](int journal, std::vector<RunJournal::Output>& outputs, const LastWrite& last_write) {
    for (const RunJournal::Output& output : outputs) {
      if (output.dropped) continue;
      if (put_back_output(output, from_file(journal), last_write, Putting::only_telling) == Outcome::put_back) {
        found.to_put_back.push_back(output.host_path);
      } else {
        found.changed.push_back(output.host_path);
      }
    }
    return false;
  });
  return found;
}

}  // namespace platform
