#include "platform/look_alike_folders.h"

#include <algorithm>
#include <numeric>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "platform/drive_table.h"
#include "platform/host_folder_names.h"
#include "platform/path_explanation.h"

namespace platform {
namespace {

// The folder's entries that share the DOS name of the one chosen for a
// component, each with the DOS name it has: "" when it shares it with none.
std::string look_alikes_of(const HostNameIndex& index, const std::string& chosen, const std::string& folder,
                           const std::string& dos_folder) {
  for (const HostNameIndex::SharedForm& shared : index.shared_forms()) {
    std::vector<std::pair<std::string, std::string>> all = shared.others;
    all.insert(all.begin(), {shared.keeper, shared.form});
    bool here = false;
    for (const auto& [entry, dos_name] : all) here = here || entry == chosen;
    if (!here) continue;
    std::string text;
    for (const auto& [entry, dos_name] : all) {
      if (entry == chosen) continue;
      text += (text.empty() ? "" : ", ") + joined_host_path(folder, entry) + " is " + dos_folder + "\\" + dos_name;
    }
    return text;
  }
  return "";
}

// One folder on the way down a path: the drive's root, or the entry one
// component led to.
struct Level {
  std::string component;  // that led here; "" for the root
  std::string here;       // its host path
  std::string shown;      // the same as a user is shown it
  std::string dos;        // its DOS path ("C:", "C:\GAMES")
  std::optional<HostNameIndex> entries;  // listed when a component below it is first looked for
  std::size_t finding = std::string::npos;
};

// A finding, and where it is first met: the number of the path noted first
// that leads through it, and its depth there.
struct Finding {
  std::string text;
  std::pair<std::size_t, std::size_t> first;
};

}  // namespace

LookAlikeFolders::LookAlikeFolders(Lister list) : list_(list ? std::move(list) : Lister(host_folder_names)) {}

void LookAlikeFolders::add(const std::string& full_path) {
  starts_.push_back(paths_.size());
  paths_.append(full_path.c_str());  // a DOS path holds no NUL
  paths_.push_back('\0');
}

std::vector<std::string> LookAlikeFolders::findings() const {
  const DriveTable& table = drive_table();
  const std::string working = canonical(".");
  // In byte order the paths through one folder come one after another, so
  // the folders on the way down are kept only while paths still lead
  // through them, and each is listed once.
  std::vector<std::size_t> order(starts_.size());
  std::iota(order.begin(), order.end(), 0);
  const auto path = [this](std::size_t number) { return std::string_view(paths_.data() + starts_[number]); };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return path(a) < path(b); });

  std::vector<Finding> found;
  std::vector<Level> levels;  // levels[0] the root, levels[d + 1] reached by component d
  for (const std::size_t number : order) {
    const std::string_view full_path = path(number);
    if (full_path.size() < 2 || full_path[1] != ':' || !drive_letter(full_path[0])) continue;
    const std::string* root = table.root_of(full_path[0]);
    if (!root) continue;
    const std::string dos_drive = std::string(1, drive_letter(full_path[0])) + ":";
    if (levels.empty() || levels[0].dos != dos_drive) {
      levels.clear();
      levels.push_back(Level{"", *root, shown_root(*root, working), dos_drive, std::nullopt});
    }
    const std::vector<std::string> components = path_names(full_path.substr(2), "\\/");
    std::size_t depth = 0;
    while (depth + 1 < levels.size() && depth < components.size() && levels[depth + 1].component == components[depth]) {
      ++depth;
    }
    levels.resize(depth + 1);
    for (; depth < components.size(); ++depth) {
      Level& level = levels[depth];
      if (!level.entries) level.entries = list_(level.here);
      const std::optional<std::string> entry = level.entries->find(components[depth]);
      if (!entry) break;
      const std::string others = look_alikes_of(*level.entries, *entry, level.shown, level.dos);
      Level next{components[depth], joined_host_path(level.here, *entry), joined_host_path(level.shown, *entry),
                 level.dos + "\\" + components[depth], std::nullopt};
      if (!others.empty()) {
        next.finding = found.size();
        found.push_back(Finding{next.dos + " is " + next.shown + "; " + others, {number, depth}});
      }
      levels.push_back(std::move(next));
    }
    for (std::size_t below = 1; below < levels.size(); ++below) {
      if (levels[below].finding == std::string::npos) continue;
      std::pair<std::size_t, std::size_t>& first = found[levels[below].finding].first;
      first = std::min(first, std::pair<std::size_t, std::size_t>(number, below - 1));
    }
  }

  std::sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) { return a.first < b.first; });
  std::vector<std::string> texts;
  std::set<std::string_view> told;
  for (const Finding& finding : found) {
    if (told.insert(finding.text).second) texts.push_back(finding.text);
  }
  return texts;
}

}  // namespace platform
