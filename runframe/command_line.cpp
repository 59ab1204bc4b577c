#include "runframe/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "platform/drive_table.h"
#include "platform/host_files.h"
#include "platform/run_journal.h"
#include "platform/unwritable_media.h"
#include "runframe/failure_cause.h"
#include "runframe/file_session.h"

namespace rf {
namespace {

enum class Request { run, check, help, version, refused };

struct Reading {
  Request request = Request::run;
  std::string_view refused;     // the first word that is no option we know
  bool refused_option = false;  // it looks like one ("-x", "--x")
  bool folder_missing = false;  // the word is a -C with no folder after it
  const ValueOption* refused_value = nullptr;  // a known option given a value it does not take
  std::vector<std::string_view> folders;  // of -C, in order: each taken from where the one before led
};

bool is_help(std::string_view word) { return word == "--help" || word == "-h" || word == "/?"; }

// The value option the word gives ("--charset=utf-8"), with its value put
// in place; nullptr when the word is none. A known option with a value it
// does not take, or without one, is kept as refused.
const ValueOption* take_value_option(std::string_view word, const std::vector<ValueOption>& options,
                                     Reading& reading) {
  for (const ValueOption& option : options) {
    const std::string_view name = option.name;
    if (word.substr(0, name.size()) != name) continue;
    const std::string_view rest = word.substr(name.size());
    if (!rest.empty() && rest[0] != '=') continue;
    if (rest.empty() || !option.take(rest.substr(1))) reading.refused_value = &option;
    return &option;
  }
  return nullptr;
}

// The flag option the word is, put in place; false when it is none.
bool take_flag_option(std::string_view word, const std::vector<FlagOption>& options) {
  for (const FlagOption& option : options) {
    if (word != option.name) continue;
    option.take();
    return true;
  }
  return false;
}

// A refused word wins, then help, then --version, as GNU programs do. "--"
// ends the options; a word after it is still no option, so it is refused.
Reading read_command_line(int argc, char** argv, const std::vector<ValueOption>& value_options,
                          const std::vector<FlagOption>& flag_options) {
  Reading reading;
  bool help = false, version = false, check = false, options_ended = false;
  for (int i = 1; i < argc && reading.request != Request::refused; ++i) {
    const std::string_view word = argv[i];
    if (!options_ended && word == "--") options_ended = true;
    else if (!options_ended && is_help(word)) help = true;
    else if (!options_ended && word == "--version") version = true;
    else if (!options_ended && word == "--check") check = true;
    else if (!options_ended && take_flag_option(word, flag_options)) {}
    else if (!options_ended && word == "-C" && i + 1 < argc) reading.folders.push_back(argv[++i]);
    else if (!options_ended && word == "-C") {
      reading.request = Request::refused;
      reading.refused = word;
      reading.folder_missing = true;
    }
    else if (!options_ended && word.size() > 2 && word.substr(0, 2) == "-C") reading.folders.push_back(word.substr(2));
    else if (!options_ended && take_value_option(word, value_options, reading)) {
      if (reading.refused_value) {
        reading.request = Request::refused;
        reading.refused = word;
      }
    } else {
      reading.request = Request::refused;
      reading.refused = word;
      reading.refused_option = !options_ended && word.size() > 1 && word[0] == '-';
    }
  }
  if (reading.request == Request::refused) return reading;
  if (help) reading.request = Request::help;
  else if (version) reading.request = Request::version;
  else if (check) reading.request = Request::check;
  return reading;
}

std::string refusal(const std::string& name, const Reading& reading) {
  const std::string word(reading.refused);
  const std::string hint = "; try '" + name + " --help'\n";
  if (reading.refused_value) {
    return name + ": option '" + word + "': " + reading.refused_value->name + "=VALUE takes " +
           reading.refused_value->values + hint;
  }
  if (reading.folder_missing) return name + ": option '-C' takes a folder: -C DIR" + hint;
  if (reading.refused_option) return name + ": unknown option '" + word + "'" + hint;
  return name + ": unexpected word '" + word + "' (" + name +
         " takes options only and works on fixed files in the current folder)" + hint;
}

// An answer on standard output that did not get there is no answer: the
// cause goes to standard error and the status is not one of success. The
// cause is named when it is known (errno as the failed write left it).
int answered(const std::string& name, int status, bool cause_known) {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  const int cause = errno;
  if (cause_known && cause) std::fprintf(stderr, "%s: standard output: %s\n", name.c_str(), std::strerror(cause));
  else std::fprintf(stderr, "%s: standard output: the answer could not be written\n", name.c_str());
  return output_lost_status;
}

int print(const std::string& name, std::string_view text, int status) {
  errno = 0;
  std::fwrite(text.data(), 1, text.size(), stdout);
  return answered(name, status, true);
}

// Changes into each folder of -C in turn, as make, tar and git do; false,
// with the cause on standard error, for one that cannot be entered.
bool enter_folders(const std::string& name, const std::vector<std::string_view>& folders) {
  for (const std::string_view folder : folders) {
    const std::string path(folder);
    if (::chdir(path.c_str()) != 0) {
      std::fprintf(stderr, "%s: -C %s: cannot enter the folder: %s\n", name.c_str(), path.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// What a run killed here left begun, which the next run puts back first.
void tell_killed_runs(const std::string& name) {
  const platform::KilledRuns killed = platform::look_at_killed_runs(name);
  if (killed.to_put_back.empty() && killed.changed.empty()) return;
  std::printf("A %s run here was killed before its end. The next run first puts back, as it was before that run:\n",
              name.c_str());
  for (const std::string& path : killed.to_put_back) std::printf("  %s\n", path.c_str());
  if (!killed.changed.empty()) std::printf("and leaves as found, as they were changed since that run wrote them:\n");
  for (const std::string& path : killed.changed) std::printf("  %s\n", path.c_str());
  std::printf("\n");
}

// The drives whose disks may refuse new files where nothing but a write
// tells: the check cannot promise those.
void tell_untold_media() {
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::string* root = platform::drive_table().root_of(drive);
    if (!root) continue;
    const std::string type = platform::untold_medium(*root);
    if (type.empty()) continue;
    std::printf("%c: (%s) is served by FUSE (%s): whether it takes new files only a run can tell.\n", drive,
                root->c_str(), type.c_str());
  }
}

// A check is a run that writes nothing: its files are the host's, for as
// long as the check lasts, watched as a run's are, so that a file it cannot
// open is explained in the run's words.
int check(const ProgramOptions& options) {
  tell_killed_runs(options.name);
  platform::raise_descriptor_limit();
  platform::HostFileService host;
  FailureWatch watch(host);
  FileSession session(watch.files());
  const int status = options.check();
  tell_untold_media();
  return status;
}

}  // namespace

int run_with_options(int argc, char** argv, const ProgramOptions& options, const ProgramDescription& program) {
  const Reading reading = read_command_line(argc, argv, options.value_options, options.flag_options);
  const std::string name = options.name;
  switch (reading.request) {
    case Request::help: return print(name, options.help_text, 0);
    case Request::version: return print(name, name + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n", 0);
    case Request::refused: std::fputs(refusal(name, reading).c_str(), stderr); return 2;
    case Request::check:
    case Request::run: break;
  }
  if (!enter_folders(name, reading.folders)) return 2;
  if (reading.request == Request::check) return answered(name, check(options), false);
  ProgramDescription named = program;
  named.name = options.name;
  return run_program(named);
}

}  // namespace rf
