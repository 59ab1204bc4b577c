/*
 * Passes hand-built command lines to run_with_options and compares the error text, the exit status
 * and what the option callbacks recorded. The callbacks are plain function pointers with no
 * context argument, so they leave their results in one static Taken. That record outlives a case,
 * so the loop empties it before each call.
 */
#include "runframe/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rf {
namespace {

// What the options of the test's program were given.
struct Taken {
  std::string charset;
  bool keep = false;
  bool checked = false;
};
Taken& taken() {
  static Taken given;
  return given;
}

bool take_charset(std::string_view value) {
  // Refuses before storing, so a refused value leaves charset empty, as the latin1 case expects.
  if (value != "ascii" && value != "utf-8") return false;
  taken().charset = value;
  return true;
}
void take_keep() { taken().keep = true; }
int check() {
  taken().checked = true;
  return 0;
}

// A command line read as a program reads it; every one here either is
// refused or asks for a check, so no run starts.
TEST(CommandLine, AnOptionIsTakenByItsWholeNameOnly) {
  struct Case {
    const char* name;
    std::vector<std::string> words;
    int status;
    std::string error;  // on standard error
    std::string charset;
  };
  const std::string hint = "; try 'prog --help'\n";
  // The character after the known name decides the message: "--charsets=utf-8" leaves "s=utf-8",
  // which does not begin with "=", so the option is unknown; "--charset=latin1" leaves "=latin1",
  // so the option is known and its value refused.
  const Case cases[] = {
      {"value option", {"--check", "--charset=utf-8"}, 0, "", "utf-8"},
      {"value option without its value", {"--check", "--charset"}, 2,
       "prog: option '--charset': --charset=VALUE takes ascii or utf-8" + hint, ""},
      {"value it does not take", {"--check", "--charset=latin1"}, 2,
       "prog: option '--charset=latin1': --charset=VALUE takes ascii or utf-8" + hint, ""},
      {"longer name with a value", {"--check", "--charsets=utf-8"}, 2, "prog: unknown option '--charsets=utf-8'" + hint,
       ""},
      {"name run into its value", {"--check", "--charsetutf-8"}, 2, "prog: unknown option '--charsetutf-8'" + hint, ""},
      {"another character in place of =", {"--check", "--charset:utf-8"}, 2,
       "prog: unknown option '--charset:utf-8'" + hint, ""},
      {"shorter name", {"--check", "--char=utf-8"}, 2, "prog: unknown option '--char=utf-8'" + hint, ""},
      {"flag with more after it", {"--check", "--keeps"}, 2, "prog: unknown option '--keeps'" + hint, ""},
  };
  for (const Case& c : cases) {
    taken() = Taken{};
    std::vector<std::string> words = {"prog"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    std::vector<char*> argv;
    // The pointers lead into the strings of words, which must not grow or change from here until
    // the call returns.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    bool ran = false;
    const ProgramOptions options{"prog", "help\n", check, {{"--charset", "ascii or utf-8", take_charset}},
                                 {{"--keep", take_keep}}};
    const ProgramDescription program{"PROG", "", [&ran] { ran = true; }, {}};
    ::testing::internal::CaptureStderr();
    const int status = run_with_options(static_cast<int>(words.size()), argv.data(), options, program);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.error) << c.name;
    EXPECT_EQ(status, c.status) << c.name;
    // --check is only noted while the words are read, so a refused word after it still keeps check
    // from being called.
    EXPECT_EQ(taken().checked, c.status == 0) << c.name;
    EXPECT_EQ(taken().charset, c.charset) << c.name;
    EXPECT_FALSE(ran) << c.name;
  }
}

}  // namespace
}  // namespace rf
