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

}  // namespace

std::optional<rf::Text> find_folder_line(FolderList& folder_list, const rf::Text& folder_text) {
  // Opened for every lookup, so a missing or unreadable list fails as ever;
  // its lines are read again only when the file is not the one read before.
  rf::open_for_reading(folder_list_name, folder_list_channel);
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
  // Opened as empty; a file written before in this run (under this name or,
  // through a link or a second drive, another) is then continued instead,
  // which the deferred cut-off allows as nothing is written out yet.
  rf::open_for_writing(output_path, output_channel);
  if (rf::written_earlier(output_channel)) rf::continue_writing(output_channel);
  rf::note_opened(output_channel);
}

void ChannelFiles::write(std::string_view entry_line) { rf::write_text_line(output_channel, entry_line); }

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
  files.write(entry_line_of(file_name_field, description));
  output.records_written = rf::add_one(output.records_written);
}

std::optional<rf::Text> host_entry_name(const rf::Text& output_path, const rf::Text& file_name_field,
                                        std::string* unfit) {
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
  if (!fits_in_entry(name, entry_options().charset)) {
    if (unfit) *unfit = std::move(name);
    return std::nullopt;
  }
  if (name.find(' ') != std::string::npos) return "\"" + name + "\"";
  return name;
}

bool fits_in_entry(std::string_view host_name, rf::Charset charset) {
  for (char c : host_name) {
    const auto code = static_cast<unsigned char>(c);
    if (code < 32 || code == 127 || c == '"') return false;
  }
  return charset != rf::Charset::utf8 || platform::is_valid_utf8(host_name);
}

}  // namespace descbuild
