#include "platform/change_watch.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/host_calls.h"
#include "platform/host_names.h"
#include "platform/signals.h"

namespace platform {
namespace {

// A folder on a claim's way: it and its entries. Added to what an earlier
// watch of the same folder asked for, never in place of it.
constexpr std::uint32_t folder_events = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB |
                                        IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;
// A folder above a base: it can only be moved or have its attributes
// changed, as it is never empty (its entries' events would be noise).
constexpr std::uint32_t above_events =
    IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_MASK_ADD;
// A file read: every change of it.
constexpr std::uint32_t read_file_events =
    IN_MODIFY | IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF | IN_DONT_FOLLOW | IN_MASK_ADD;
// What an event tells of the watched thing itself rather than of one entry.
constexpr std::uint32_t self_events = IN_MOVE_SELF | IN_DELETE_SELF | IN_UNMOUNT | IN_IGNORED;

std::string joined_path(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (path.empty() || path.back() != '/') path += '/';
  path += name;
  return path;
}

constexpr std::int64_t mount_look_interval_ns = 10'000'000;

std::int64_t monotonic_ns() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The mount point of a line of the mount table (its fifth field), with the
// kernel's octal escapes of blanks and backslashes undone; "/" when the
// line has none, so that it counts for every path.
std::string mount_point_of(std::string_view line) {
  std::size_t start = 0;
  for (int field = 0; field < 4 && start != std::string_view::npos; ++field) {
    start = line.find(' ', start);
    if (start != std::string_view::npos) ++start;
  }
  if (start == std::string_view::npos) return "/";
  const std::string_view escaped = line.substr(start, line.find(' ', start) - start);
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  std::string point;
  for (std::size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '\\' && i + 3 < escaped.size() && octal(escaped[i + 1]) && octal(escaped[i + 2]) &&
        octal(escaped[i + 3])) {
      point += static_cast<char>(((escaped[i + 1] - '0') << 6) | ((escaped[i + 2] - '0') << 3) | (escaped[i + 3] - '0'));
      i += 3;
    } else {
      point += escaped[i];
    }
  }
  return point.empty() || point.front() != '/' ? "/" : point;
}

// True when the path is the folder or lies below it.
bool at_or_below(std::string_view path, std::string_view folder) {
  if (folder == "/") return true;
  return path.substr(0, folder.size()) == folder && (path.size() == folder.size() || path[folder.size()] == '/');
}

// The working folder's path as the kernel has it; "" when it cannot be read.
std::string working_folder_path() {
  char path[PATH_MAX];
  const ssize_t size = host_calls().readlink("/proc/self/cwd", path, sizeof path);
  if (size <= 0 || static_cast<std::size_t>(size) >= sizeof path || path[0] != '/') return {};
  return std::string(path, static_cast<std::size_t>(size));
}

// Moves a new descriptor above the standard ones, where the screen or the
// keyboard would meet it in the place of a closed one; -1 when it cannot.
int above_standard_descriptors(int fd) {
  if (fd < 0 || fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  host_calls().close(fd);
  return moved;
}

// Lets the kernel's SIGIO go to this thread when an event is queued; false
// when it cannot be set up, and the queue is then read at every look.
bool signal_on_events(int fd) {
  if (!count_io_signals()) return false;
  f_owner_ex owner{};
  owner.type = F_OWNER_TID;
  owner.pid = static_cast<pid_t>(syscall(SYS_gettid));
  const int flags = fcntl(fd, F_GETFL);
  return flags >= 0 && fcntl(fd, F_SETOWN_EX, &owner) == 0 && fcntl(fd, F_SETSIG, SIGIO) == 0 &&
         fcntl(fd, F_SETFL, flags | O_ASYNC) == 0;
}

}  // namespace

ChangeWatch::ChangeWatch(Reading reading) : reading_(reading) {}

ChangeWatch::~ChangeWatch() {
  // Closing also removes every watch.
  if (fd_ >= 0) host_calls().close(fd_);
  if (mounts_fd_ >= 0) host_calls().close(mounts_fd_);
}

bool ChangeWatch::start() {
  state_ = State::off;
  const int fd = above_standard_descriptors(host_calls().inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (fd < 0) return false;
  // Without a look at the mount table no claim could be sure of its way.
  const int mounts =
      above_standard_descriptors(host_calls().openat(AT_FDCWD, "/proc/self/mountinfo", O_RDONLY | O_CLOEXEC, 0));
  if (mounts < 0) {
    host_calls().close(fd);
    return false;
  }
  fd_ = fd;
  mounts_fd_ = mounts;
  if (!read_mounts(mounts_)) {
    give_up();
    return false;
  }
  last_mount_poll_ns_ = monotonic_ns();
  next_mount_look_ns_ = last_mount_poll_ns_ + mount_look_interval_ns;
  if (reading_ == Reading::signalled) {
    if (signal_on_events(fd_)) signals_seen_ = io_signals();
    else reading_ = Reading::polled;
  }
  state_ = State::working;
  return true;
}

void ChangeWatch::give_up() {
  state_ = State::off;
  if (mounts_fd_ >= 0) host_calls().close(mounts_fd_);
  mounts_fd_ = -1;
  if (fd_ < 0) return;
  host_calls().close(fd_);
  fd_ = -1;
  for (ClaimState& claim : claims_) claim.alive = false;
  node_by_path_.clear();
  mounts_.clear();
}

bool ChangeWatch::mount_table_marked() {
  pollfd table{mounts_fd_, POLLPRI, 0};
  int ready;
  do ready = host_calls().poll(&table, 1, 0);
  while (ready < 0 && errno == EINTR);
  // The kernel marks the table's file with POLLERR and POLLPRI once for
  // each change since the last poll.
  if (ready < 0 || (ready > 0 && (table.revents & POLLNVAL) != 0)) {
    give_up();
    return false;
  }
  const bool marked = ready > 0 && (table.revents & (POLLERR | POLLPRI)) != 0;
  // Still only when it has been still for a whole interval.
  const std::int64_t now = monotonic_ns();
  if (marked) mounts_moving_ = true;
  else if (now - last_mount_poll_ns_ >= mount_look_interval_ns) mounts_moving_ = false;
  last_mount_poll_ns_ = now;
  return marked;
}

void ChangeWatch::take_mount_changes() {
  std::vector<std::string> lines;
  if (!read_mounts(lines)) {
    give_up();
    return;
  }
  // A line that came or went is a mount point that came, went or changed
  // (its options, its propagation): what its path names may be other now.
  std::vector<std::string> changed;
  std::set_symmetric_difference(mounts_.begin(), mounts_.end(), lines.begin(), lines.end(),
                                std::back_inserter(changed));
  mounts_ = std::move(lines);
  for (const std::string& line : changed) take_mount_change(mount_point_of(line));
}

void ChangeWatch::settle_new_claims(bool mounts_changed) {
  if (unconfirmed_from_ == no_claim) return;
  const Claim first = unconfirmed_from_;
  unconfirmed_from_ = no_claim;
  if (!mounts_changed) return;
  // Something was mounted or unmounted while their callers looked, maybe
  // on their way and gone again, which the table no longer shows.
  for (Claim claim = first; claim <= claims_.size(); ++claim) drop(claim);
}

void ChangeWatch::look_at_mounts() {
  const std::int64_t now = monotonic_ns();
  if (now < next_mount_look_ns_) return;
  next_mount_look_ns_ = now + mount_look_interval_ns;
  const bool changed = mount_table_marked();
  if (!working()) return;
  if (changed) take_mount_changes();
  settle_new_claims(changed);
}

bool ChangeWatch::read_mounts(std::vector<std::string>& lines) const {
  // Read whole at every look: a change during the reading shows at the
  // next look, and a line it took for changed costs only its claims.
  std::string table;
  char block[16384];
  for (;;) {
    const ssize_t size = host_calls().pread(mounts_fd_, block, sizeof block, static_cast<off_t>(table.size()));
    if (size < 0 && errno == EINTR) continue;
    if (size < 0) return false;
    if (size == 0) break;
    table.append(block, static_cast<std::size_t>(size));
  }
  lines = path_names(table, "\n");
  std::sort(lines.begin(), lines.end());
  return true;
}

void ChangeWatch::take_mount_change(const std::string& point) {
  kill_path(point);
  if (node_by_path_.find(".") == node_by_path_.end()) return;
  // The working folder's nodes go by "." and the names below it: a mount
  // point at or above its path counts for all of them (a remount there
  // holds for the folder too), one below it for the path under ".".
  if (working_folder_.empty() || at_or_below(working_folder_, point)) {
    kill_path(".");
  } else if (at_or_below(point, working_folder_)) {
    kill_path("." + point.substr(working_folder_.size()));
  }
}

void ChangeWatch::kill_path(const std::string& path) {
  if (const auto known = node_by_path_.find(path); known != node_by_path_.end()) kill_node(known->second);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size()) return;
  const auto folder = node_by_path_.find(slash == 0 ? std::string("/") : path.substr(0, slash));
  if (folder != node_by_path_.end()) take_entry_change(folder->second, std::string_view(path).substr(slash + 1), false);
}

void ChangeWatch::catch_up() {
  if (state_ != State::working) return;
  if (bracketed_ && unconfirmed_from_ != no_claim) {
    const bool changed = mount_table_marked();
    if (!working()) return;
    if (changed) take_mount_changes();
    settle_new_claims(changed);
  }
  look_at_mounts();
  if (state_ != State::working) return;
  if (reading_ == Reading::signalled) {
    const unsigned long now = io_signals();
    if (now == signals_seen_) return;
    // Counted before the reading: a signal during it is read next time.
    signals_seen_ = now;
  }
  alignas(inotify_event) char buffer[16 * (sizeof(inotify_event) + NAME_MAX + 1)];
  for (;;) {
    const ssize_t size = host_calls().read(fd_, buffer, sizeof buffer);
    if (size < 0 && errno == EINTR) continue;
    if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (size <= 0) {
      give_up();
      return;
    }
    for (ssize_t offset = 0; offset < size;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
      offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if ((event->mask & IN_Q_OVERFLOW) != 0 || offset > size) {
        give_up();
        return;
      }
      take_event(event->wd, event->mask, event->len > 0 ? std::string_view(event->name) : std::string_view());
    }
  }
}

void ChangeWatch::take_event(int wd, std::uint32_t mask, std::string_view name) {
  const auto [first, last] = nodes_by_wd_.equal_range(wd);
  std::vector<std::uint32_t> touched;
  for (auto it = first; it != last; ++it) touched.push_back(it->second);
  for (const std::uint32_t index : touched) {
    Node& node = nodes_[index - 1];
    if (!node.alive) continue;
    if (name.empty() || node.kind == Kind::file || (mask & self_events) != 0) {
      kill_node(index);
      continue;
    }
    take_entry_change(index, name, (mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0);
  }
  // A watch the kernel has ended is gone for every node on it.
  if ((mask & IN_IGNORED) != 0) nodes_by_wd_.erase(wd);
}

void ChangeWatch::take_entry_change(std::uint32_t index, std::string_view name, bool renamed) {
  // An entry made, removed or renamed may change which host entry a DOS
  // name stands for (an exact spelling wins, 8.3 tails are numbered in
  // byte order): nothing found in the folder holds. A change of one
  // entry's attributes is that entry's alone.
  const std::vector<std::uint32_t> children = nodes_[index - 1].children;
  for (const std::uint32_t child : children) {
    if (renamed || nodes_[child - 1].name == name) kill_node(child);
  }
  kill_claims(nodes_[index - 1], name, renamed);
  std::erase_if(nodes_[index - 1].children, [&](std::uint32_t child) { return !nodes_[child - 1].alive; });
}

void ChangeWatch::kill_node(std::uint32_t index) {
  Node& node = nodes_[index - 1];
  if (!node.alive) return;
  node.alive = false;
  if (const auto known = node_by_path_.find(node.path); known != node_by_path_.end() && known->second == index) {
    node_by_path_.erase(known);
  }
  kill_claims(node, {}, true);
  const std::vector<std::uint32_t> children = std::move(nodes_[index - 1].children);
  for (const std::uint32_t child : children) kill_node(child);
}

void ChangeWatch::kill_claims(Node& node, std::string_view entry, bool all) {
  // A folder's own claim goes with any change of its entries; a file's with
  // one of its name.
  std::erase_if(node.claims, [&](Claim claim) {
    ClaimState& state = claims_[claim - 1];
    if (!all && !state.entry.empty() && state.entry != entry) return false;
    state.alive = false;
    return true;
  });
}

void ChangeWatch::drop(Claim claim) {
  if (claim != no_claim && claim <= claims_.size()) claims_[claim - 1].alive = false;
}

std::uint32_t ChangeWatch::node_of(const std::string& path, std::uint32_t parent, std::string_view name, Kind kind) {
  const auto known = node_by_path_.find(path);
  if (known != node_by_path_.end() && !(kind == Kind::folder && nodes_[known->second - 1].kind == Kind::above)) {
    return known->second;
  }
  if (full_) return 0;
  const std::uint32_t mask = kind == Kind::file ? read_file_events : kind == Kind::above ? above_events : folder_events;
  const int wd = host_calls().inotify_add_watch(fd_, path.c_str(), mask);
  if (wd < 0) {
    // The kernel's limit of watches: what is watched stays, nothing more is.
    if (errno == ENOSPC) full_ = true;
    return 0;
  }
  if (known != node_by_path_.end()) {
    // A folder watched as one above a base is now on a way itself.
    nodes_[known->second - 1].kind = Kind::folder;
    return known->second;
  }
  Node node;
  node.path = path;
  node.wd = wd;
  node.parent = parent;
  node.name = std::string(name);
  node.kind = kind;
  nodes_.push_back(std::move(node));
  const auto index = static_cast<std::uint32_t>(nodes_.size());
  if (parent != 0) nodes_[parent - 1].children.push_back(index);
  node_by_path_.emplace(path, index);
  nodes_by_wd_.emplace(wd, index);
  return index;
}

ChangeWatch::Claim ChangeWatch::claim(const std::string& base, std::string_view below, End end) {
  if (state_ == State::unstarted && !start()) return no_claim;
  catch_up();
  if (!working() || base.empty() || (base != "." && base.front() != '/')) return no_claim;
  // New claims are settled by the next look at the mount table. While
  // mounts come and go, that look would seldom find the table still, so
  // the first claim since the last catch-up starts with a fresh mark on
  // it, and the next catch-up tells whether anything was mounted or
  // unmounted while the callers looked.
  if (unconfirmed_from_ == no_claim) {
    bracketed_ = mounts_moving_;
    if (bracketed_ && mount_table_marked()) take_mount_changes();
    if (!working()) return no_claim;
    unconfirmed_from_ = static_cast<Claim>(claims_.size() + 1);
  }
  // Every folder from the top down, each watched before the one below it,
  // so that a swap of one after its parent's watch is in place is told.
  std::vector<std::string> names;
  std::uint32_t node = 0;
  std::string path;
  if (base == ".") {
    path = base;
  } else {
    path = "/";
    names = path_names(std::string_view(base).substr(1), "/");
    node = node_of(path, 0, path, names.empty() ? Kind::folder : Kind::above);
    if (node == 0) return no_claim;
  }
  const std::size_t above = names.empty() ? 0 : names.size() - 1;
  const std::vector<std::string> under = path_names(below, "/");
  const bool ends_in_file = end != End::folder;
  if (ends_in_file && under.empty()) return no_claim;
  names.insert(names.end(), under.begin(), under.end() - (ends_in_file ? 1 : 0));
  if (base == ".") {
    // Its path as the mount table names it, for the mounts that touch it.
    if (node_by_path_.find(path) == node_by_path_.end()) working_folder_ = working_folder_path();
    node = node_of(path, 0, path, Kind::folder);
  }
  for (std::size_t i = 0; node != 0 && i < names.size(); ++i) {
    path = joined_path(path, names[i]);
    node = node_of(path, node, names[i], i < above ? Kind::above : Kind::folder);
  }
  if (node == 0) return no_claim;
  const std::string_view entry = ends_in_file ? under.back() : std::string_view();
  claims_.push_back(ClaimState{node, std::string(entry), true});
  const auto made = static_cast<Claim>(claims_.size());
  nodes_[node - 1].claims.push_back(made);
  if (end == End::read_file) {
    const std::uint32_t file = node_of(joined_path(path, entry), node, entry, Kind::file);
    if (file == 0) {
      claims_.back().alive = false;
      return no_claim;
    }
    nodes_[file - 1].claims.push_back(made);
  }
  return made;
}

}  // namespace platform
