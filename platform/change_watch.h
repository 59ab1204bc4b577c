#pragma once
// What the kernel tells of changes to host folders and files (inotify), so
// that an answer the host layer keeps about a path may stand without a stat
// while nothing on its way has changed. Each folder on a path is watched
// for itself (moved, deleted, attributes, unmount) and for its entries
// (created, deleted, moved, attributes); a file read is watched for its
// content too. A file this program writes is never watched for its
// content, so its own writes raise nothing.
//
// A claim stands for one path: it holds until an event touches a folder on
// its way (or the name it ends in, in its folder). The events are read
// when the kernel's signal says some are queued, or by one non-blocking
// read per look. A lost event (the queue overflowed) or a failing call ends
// the watch for the run: every claim is then void and the callers ask the
// kernel as they did without it. inotify does not tell of a file system
// mounted over a folder, so the mount table is asked, at most every 10 ms,
// whether it has changed (a mount is seen from 10 ms after it on): a
// mount point that came, went or changed voids the claims whose way goes
// through it or ends in it, and a folder's claim on the folder it is in;
// mounts elsewhere leave every claim standing. Claims are made before
// their callers look, so new claims also go when anything at all was
// mounted or unmounted between them and the next look at the table (which
// would not show a mount that came and went meanwhile); while mounts come
// and go, that look is made at once, at the next catch-up.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace platform {

class ChangeWatch {
 public:
  // How the queue is looked at: a counter the kernel's SIGIO moves, or one
  // read of the queue per look.
  enum class Reading { signalled, polled };
  // What is watched at the end of a path.
  enum class End {
    folder,          // the path is a folder: it, and every entry it has
    written_file,    // a file's name in its folder (its content is the writer's)
    read_file,       // the same, and the file's content and attributes
  };

  using Claim = std::uint32_t;
  static constexpr Claim no_claim = 0;

  explicit ChangeWatch(Reading reading = Reading::signalled);
  ~ChangeWatch();
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;

  // False once the watch cannot be relied on (it could not start, an
  // overflow, a failing call): no claim holds then. It starts with the
  // first claim, so a run that never needs one costs nothing.
  bool working() const { return state_ != State::off; }

  // Takes in what the kernel has queued since the last look.
  void catch_up();

  // Watches the way to a path and returns its claim (no_claim when it
  // cannot be watched: a link on the way, a lack of watches). `base` is a
  // folder as the kernel takes it, "." (the working folder, whose own path
  // is not watched) or an absolute path without links; `below` host names
  // under it joined by '/'. A claim made before the caller's own look at
  // the path holds for what that look saw, as any change after the watch
  // was in place voids it.
  Claim claim(const std::string& base, std::string_view below, End end);
  // True while no change has touched the claim's way since it was made.
  bool holds(Claim claim) const {
    return claim != no_claim && claim <= claims_.size() && claims_[claim - 1].alive && state_ == State::working;
  }
  // Voids a claim (its caller found the path other than it was).
  void drop(Claim claim);

  // How many watches the kernel holds for this watch.
  std::size_t watches() const { return nodes_.size(); }

 private:
  enum class Kind { above, folder, file };
  struct Node {
    std::string path;         // as given to the kernel
    int wd = -1;
    std::uint32_t parent = 0;  // index + 1; 0 for a base
    std::string name;          // in the parent
    bool alive = true;
    Kind kind = Kind::folder;
    std::vector<std::uint32_t> children;
    std::vector<Claim> claims;  // claims that end in this node or in an entry of it
  };
  struct ClaimState {
    std::uint32_t node = 0;  // index + 1 of the folder holding the end
    std::string entry;       // the end's name in it; empty when the end is that folder
    bool alive = true;
  };

  // The live node of a folder or file path, watched now if it is not yet;
  // 0 when it cannot be.
  std::uint32_t node_of(const std::string& path, std::uint32_t parent, std::string_view name, Kind kind);
  void kill_node(std::uint32_t node);
  void kill_claims(Node& node, std::string_view entry, bool all);
  void take_event(int wd, std::uint32_t mask, std::string_view name);
  // An entry of a folder's node made, removed, renamed (`renamed`) or
  // changed in its attributes.
  void take_entry_change(std::uint32_t node, std::string_view name, bool renamed);
  // The end of the watch: every claim void.
  void give_up();
  bool start();

  enum class State { unstarted, working, off };
  State state_ = State::unstarted;
  int fd_ = -1;
  int mounts_fd_ = -1;                // the mount table, polled for changes
  std::int64_t next_mount_look_ns_ = 0;  // on the monotonic clock
  std::vector<std::string> mounts_;      // its lines as last read, sorted
  std::string working_folder_;           // the path of "." when its node was made; "" unknown
  // Claims made before their callers' looks, from this one on, not yet
  // settled: they stand only if the mount table stayed still from the
  // look at it before the first of them to the one after their callers'
  // looks (the next catch-up when bracketed, else the next regular look).
  Claim unconfirmed_from_ = no_claim;
  bool bracketed_ = false;
  // Whether a look found the table changed since it was last found still
  // for a whole interval between two looks.
  bool mounts_moving_ = false;
  std::int64_t last_mount_poll_ns_ = 0;
  void settle_new_claims(bool mounts_changed);
  // Takes in what changed in the mount table since the last look, which
  // comes no oftener than every 10 ms.
  void look_at_mounts();
  // True when the table changed since it was last asked; gives up when it
  // cannot be asked.
  bool mount_table_marked();
  // Voids what the table's changes since it was last read touch; gives up
  // when it cannot be read.
  void take_mount_changes();
  bool read_mounts(std::vector<std::string>& lines) const;
  // A file system mounted, unmounted or remounted at an absolute path.
  void take_mount_change(const std::string& point);
  // Voids the node of a path as the watch keys it (all below it too) and
  // what its folder's node holds of it as an entry.
  void kill_path(const std::string& path);
  Reading reading_;
  unsigned long signals_seen_ = 0;
  bool full_ = false;  // the kernel has no more watches to give
  std::vector<Node> nodes_;
  std::unordered_map<std::string, std::uint32_t> node_by_path_;  // live nodes, index + 1
  std::unordered_multimap<int, std::uint32_t> nodes_by_wd_;
  std::vector<ClaimState> claims_;
};

}  // namespace platform
