#include "descbuild/folder_index.h"

#include <new>

#include "runframe/channels.h"
#include "runframe/run_error.h"

namespace descbuild {
namespace {

// Reads the list from its first line to its end, filling the index. A
// failure past the match leaves the index incomplete but does not fail this
// lookup, which would not have read that far.
std::optional<rf::Text> read_folder_list(int channel, const rf::Text& folder_text, FolderList& index) {
  std::optional<rf::Text> found;
  try {
    while (!rf::text_at_end(channel)) {
      rf::Text line = rf::read_text_line(channel);
      const std::optional<std::string_view> name = folder_name_field(line);
      if (!name) continue;
      bool added = false;
      const std::uint32_t kept = index.first_lines.add(line, added);
      if (!found && *name == folder_text) found = rf::Text(index.first_lines.text(kept));
    }
    index.complete = true;
  } catch (const rf::RunError&) {
    if (!found) throw;
  } catch (const std::bad_alloc&) {
    if (!found) throw;
  }
  return found;
}

}  // namespace

std::optional<std::string_view> folder_name_field(std::string_view line) {
  if (line.size() < folder_name_column) return std::nullopt;
  return line.substr(folder_name_column - 1);
}

std::optional<rf::Text> find_in_folder_list(FolderList& kept, int channel, const rf::Text& folder_text) {
  platform::FileStamp identity;
  const bool identified = rf::channel_file_identity(channel, identity);
  if (identified && kept.known && kept.identity == identity) {
    if (const auto line = kept.first_lines.find(folder_text)) return rf::Text(kept.first_lines.text(*line));
    if (kept.complete) return std::nullopt;
  }
  kept = FolderList{};
  // A list the file service cannot identify is read for this lookup alone.
  FolderList fresh;
  std::optional<rf::Text> found = read_folder_list(channel, folder_text, fresh);
  fresh.identity = identity;
  fresh.known = identified;
  kept = std::move(fresh);
  return found;
}

}  // namespace descbuild
