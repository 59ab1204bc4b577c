#include "runframe/command_line.h"

#include <cstdio>
#include <string_view>

namespace rf {
namespace {

enum class Request { run, check, help, version, unknown_option };

struct Reading {
  Request request = Request::run;
  std::string_view unknown;  // the first option not known
};

// An unknown option wins, then --help, then --version, as GNU programs do.
Reading read_command_line(int argc, char** argv) {
  Reading reading;
  bool help = false, version = false, check = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "--") break;
    if (word.size() < 2 || word[0] != '-') continue;
    if (word == "--help") help = true;
    else if (word == "--version") version = true;
    else if (word == "--check") check = true;
    else if (reading.unknown.empty()) reading.unknown = word;
  }
  if (!reading.unknown.empty()) reading.request = Request::unknown_option;
  else if (help) reading.request = Request::help;
  else if (version) reading.request = Request::version;
  else if (check) reading.request = Request::check;
  return reading;
}

int print(std::FILE* stream, std::string_view text, int status) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
  return status;
}

}  // namespace

int run_with_options(int argc, char** argv, const ProgramOptions& options, const ProgramDescription& program) {
  const Reading reading = read_command_line(argc, argv);
  const std::string name = options.name;
  switch (reading.request) {
    case Request::help: return print(stdout, options.help_text, 0);
    case Request::version: return print(stdout, name + " (" PACKAGE_NAME ") " PACKAGE_VERSION "\n", 0);
    case Request::unknown_option:
      return print(stderr,
                   name + ": unknown option '" + std::string(reading.unknown) + "'; try '" + name + " --help'\n", 2);
    case Request::check: return options.check();
    case Request::run: break;
  }
  return run_program(program);
}

}  // namespace rf
