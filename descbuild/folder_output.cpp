#include "descbuild/folder_output.h"

#include <string_view>

#include "descbuild/entry_options.h"
#include "descbuild/program_files.h"
#include "platform/code_page.h"
#include "platform/file_service.h"
#include "runframe/file_names.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"
#include "runframe/channels.h"
#include "runframe/console.h"

namespace descbuild {
namespace {

constexpr std::size_t drive_column = 18;
constexpr std::size_t directory_column = 19;
constexpr std::size_t directory_width = 30;

// A name holding a blank in double quotes, as descript.ion readers take a
// name up to its first blank otherwise.
rf::Text quoted_if_blank(std::string_view name) {
  if (name.find(' ') == std::string_view::npos) return rf::Text(name);
  return rf::Text("\"").append(name).append("\"");
}

// What tells the file open on a channel apart from every other, whatever
// path reached it: its device and inode, or its full path where the file
// service cannot tell.
std::string identity_of(int channel) {
  platform::FileStamp stamp;
  if (!rf::channel_file_identity(channel, stamp)) return "path " + rf::channel_full_path(channel);
  return std::to_string(stamp.device) + ":" + std::to_string(stamp.inode);
}

}  // namespace

std::optional<rf::Text> find_folder_line(FolderList& folder_list, const rf::Text& folder_text) {
  // Opened for every lookup, so a missing or unreadable list fails as ever;
  // its lines are read again only when the file is not the one read before.
  rf::open_input_for_reading(folder_list_name, folder_list_channel, rf::input_charset());
  std::optional<rf::Text> line = find_in_folder_list(folder_list, folder_list_channel, folder_text);
  rf::close_channel(folder_list_channel);
  return line;
}

rf::Text folder_path_of(const rf::Text& folder_line) {
  rf::Text directory = rf::substring(folder_line, directory_column, directory_width);
  rf::trim_trailing_blanks(directory);
  for (char& c : directory) {
    if (c == '/') c = '\\';
  }
  rf::Text drive = rf::substring(folder_line, drive_column, 1);
  return rf::join(rf::join(drive, ":"), directory);
}

rf::Text output_path_of(const rf::Text& folder_line) { return rf::join(folder_path_of(folder_line), output_file_name); }

rf::Text entry_line_of(const rf::Text& file_name_field, const rf::Text& description) {
  // Built in one piece; it fails as joining the parts one by one would.
  constexpr std::string_view blanks = "  ";
  rf::check_text_length(file_name_field.size() + blanks.size());
  rf::check_text_length(file_name_field.size() + blanks.size() + description.size());
  rf::Text line;
  line.reserve(file_name_field.size() + blanks.size() + description.size());
  line.append(file_name_field).append(blanks).append(description);
  return line;
}

void ChannelFiles::close_output() { rf::close_channel(output_channel); }

void ChannelFiles::open_output(const rf::Text& output_path) {
  // The path stands on the screen even when its open then fails.
  rf::show_message(rf::join(" \xEC ", output_path));
  // With --keep, a path not met before may reach a file with entries to
  // keep: they are read before the open empties it.
  const bool first_by_path = entry_options().keep && !kept.reopened(output_path);
  std::optional<std::string> old_bytes;
  if (first_by_path) old_bytes = rf::read_before_rewriting(output_path);
  // Opened as empty; a file written before in this run (under this name or,
  // through a link or a second drive, another) is then continued instead,
  // which the deferred cut-off allows as nothing is written out yet.
  rf::open_for_writing(output_path, output_channel);
  if (rf::written_earlier(output_channel)) rf::continue_writing(output_channel);
  rf::note_opened(output_channel);
  if (first_by_path) kept.opened(output_path, identity_of(output_channel), old_bytes);
}

void ChannelFiles::write(std::string_view entry_line) { rf::write_text_line(output_channel, entry_line); }

void ChannelFiles::describe(const rf::Text& output_path, const rf::Text& file_name_field) {
  if (!entry_options().keep) return;
  // An old entry may name the file as the host spells it (an earlier run
  // with --names=host), also where the catalogue gives its short name.
  kept.describe(file_name_field, host_name_beside(output_path, file_name_field));
}

void write_entry(FolderOutput& output, const rf::Text& folder_text, const rf::Text& file_name_field,
                 const rf::Text& description) {
  write_entry(output, output.channel_files, folder_text, file_name_field, description);
}

void write_entry(FolderOutput& output, EntryFiles& files, const rf::Text& folder_text,
                 const rf::Text& file_name_field, const rf::Text& description) {
  if (folder_text != output.current_folder) {
    std::optional<rf::Text> line = find_folder_line(output.folder_list, folder_text);
    if (!line) return;
    // Closes the previous descript.ion and opens the one of the found line.
    output.current_folder = folder_text;
    if (!output.output_path.empty()) files.close_output();
    output.output_path = output_path_of(*line);
    files.open_output(output.output_path);
  }
  if (entry_options().names == NameSpelling::host) {
    std::string unfit;
    if (const std::optional<rf::Text> name = host_entry_name(output.output_path, file_name_field, &unfit)) {
      files.describe(output.output_path, file_name_field);
      files.write(entry_line_of(*name, description));
      ++output.host_spelled;
      output.records_written = rf::add_one(output.records_written);
      return;
    }
    if (unfit.empty()) {
      ++output.not_on_host;
    } else {
      ++output.unfit_on_host;
      output.unfit_host_name = std::move(unfit);
    }
  }
  files.describe(output.output_path, file_name_field);
  files.write(entry_line_of(dos_entry_name(file_name_field), description));
  output.records_written = rf::add_one(output.records_written);
}

std::optional<std::string> host_name_beside(const rf::Text& output_path, const rf::Text& file_name_field) {
  const std::string_view field = rf::without_trailing_blanks(file_name_field);
  if (field.empty() || field == " ") return std::nullopt;
  // The file's DOS path beside the descript.ion; a name the DOS rules
  // refuse is no file of the folder.
  const rf::Text folder = output_path.substr(0, output_path.size() - output_file_name.size());
  rf::ResolvedName resolved;
  try {
    resolved = rf::resolve_file_name(rf::join(folder, rf::join("\\", rf::Text(field))));
  } catch (const rf::RunError&) {
    return std::nullopt;
  }
  std::string name;
  if (!rf::run_files().host_name(resolved.full_path, name)) return std::nullopt;
  return name;
}

std::optional<rf::Text> host_entry_name(const rf::Text& output_path, const rf::Text& file_name_field,
                                        std::string* unfit) {
  std::optional<std::string> name = host_name_beside(output_path, file_name_field);
  if (!name) return std::nullopt;
  if (!fits_in_entry(*name, entry_options().charset)) {
    if (unfit) *unfit = std::move(*name);
    return std::nullopt;
  }
  return quoted_if_blank(*name);
}

rf::Text dos_entry_name(const rf::Text& file_name_field) {
  const std::size_t name_end = file_name_field.find_last_not_of(' ') + 1;
  if (file_name_field.find(' ') >= name_end) return file_name_field;
  return quoted_if_blank(file_name_field.substr(0, name_end)) + file_name_field.substr(name_end);
}

void write_kept_entries(FolderOutput& output) {
  const std::vector<KeptEntries::FileToKeep> files = output.channel_files.kept.files_to_keep();
  if (files.empty()) return;
  // The file still open gets its entries at once; every other is continued
  // once more, as the run left it. No entry of the catalogue follows.
  auto write_lines = [](const KeptEntries::FileToKeep& file) {
    for (const std::string& line : file.lines) rf::write_text_line(output_channel, line);
  };
  for (const KeptEntries::FileToKeep& file : files) {
    if (file.written_now) write_lines(file);
  }
  rf::close_channel(output_channel);
  output.current_folder.clear();
  output.output_path.clear();
  for (const KeptEntries::FileToKeep& file : files) {
    if (file.written_now) continue;
    rf::open_for_writing(file.path, output_channel);
    rf::continue_writing(output_channel);
    write_lines(file);
    rf::close_channel(output_channel);
  }
}

bool fits_in_entry(std::string_view host_name, rf::Charset charset) {
  for (char c : host_name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127 || c == '"') return false;
  }
  return charset != rf::Charset::utf8 || platform::is_valid_utf8(host_name);
}

}  // namespace descbuild
