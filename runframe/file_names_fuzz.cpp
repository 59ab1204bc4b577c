// Fuzz target for resolve_file_name: any name either fails with 64 or 68 or
// gives a full path of at most 129 bytes in upper case, made of 8.3
// components that never climb with "..", which resolves again to itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/file_service.h"
#include "runframe/file_names.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"

namespace {

using platform::FileStatus;

// Drives C: (current) and D: exist; the current directory of C: is set per
// input, D: stands at its root. Nothing is ever opened.
class TwoDrives : public platform::FileService {
 public:
  // Path below the root of C: without drive or leading backslash, as in "WORK\SUB\DEEPER"; empty
  // means the root itself.
  std::string directory;

  // Only the capitals C and D are known here, so a drive letter has to arrive already in upper
  // case.
  FileStatus query_drive(char drive) override {
    return drive == 'C' || drive == 'D' ? FileStatus{} : platform::failed(platform::FileFailure::no_drive);
  }
  char current_drive() override { return 'C'; }
  // Succeeds for either drive, so a 68 in this target can only stem from query_drive.
  bool current_directory(char drive, std::string& result) override {
    result = drive == 'C' ? directory : "";
    return true;
  }
  FileStatus open_existing(const std::string&, platform::Access, int&) override { return refused(); }
  FileStatus create(const std::string&, const std::string&) override { return refused(); }
  FileStatus read(int, char*, std::size_t, std::size_t&) override { return refused(); }
  FileStatus write(int, const char*, std::size_t, std::size_t&) override { return refused(); }
  FileStatus cut(int) override { return refused(); }
  FileStatus look_up(const std::string&, platform::Access, platform::FileStamp*) override { return refused(); }
  bool host_name(const std::string&, std::string&) override { return false; }
  FileStatus seek_to_end(int) override { return refused(); }
  FileStatus close(int) override { return refused(); }
  bool identify(int, platform::FileStamp&) override { return false; }

 private:
  static FileStatus refused() { return platform::failed(platform::FileFailure::other); }
};

// Shared by all inputs; its directory is the only state and is set anew before each name is
// resolved.
TwoDrives drives;

// Aborting is what makes the fuzzer record the input. Printing goes through c_str, so a name
// holding a zero byte is shown only up to that byte.
[[noreturn]] void fail(const char* what, const std::string& name, const std::string& result) {
  std::fprintf(stderr, "resolve_file_name: %s\n  name   \"%s\"\n  result \"%s\"\n", what, name.c_str(), result.c_str());
  std::abort();
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The byte is taken unsigned so that code page letters such as 0xE9 do not turn negative and count
// as control bytes. Lower case is bad because a result must be in upper case, and "/" because only
// backslashes may separate components.
bool is_bad_byte(unsigned char c) {
  return c < 32 || (c >= 'a' && c <= 'z') || std::string_view("\"+,:;<=>[]|*?/").find(static_cast<char>(c)) != std::string_view::npos;
}

// One component of a result: not empty, no "." or "..", at most 8 name
// bytes, at most one "." and at most 3 extension bytes, no bad byte.
bool is_dos_component(std::string_view component) {
  if (component.empty() || component == "." || component == "..") return false;
  for (char c : component) {
    if (is_bad_byte(static_cast<unsigned char>(c))) return false;
  }
  // The first "." splits the component: "ABCDEFGH.IJK" has dot at 8 and an extension of 3, both
  // just allowed. An empty name or extension passes, as in ".A" or "A.".
  const std::size_t dot = component.find('.');
  if (dot == std::string_view::npos) return component.size() <= 8;
  const std::string_view extension = component.substr(dot + 1);
  return dot <= 8 && extension.size() <= 3 && extension.find('.') == std::string_view::npos;
}

void check_result(const std::string& name, const rf::ResolvedName& resolved) {
  const std::string& path = resolved.full_path;
  if (path.size() > 129) fail("longer than 129 bytes", name, path);
  if (path.size() < 3 || (path[0] != 'C' && path[0] != 'D') || path[1] != ':' || path[2] != '\\') {
    fail("not drive, colon, backslash", name, path);
  }
  std::string last;
  // A bare root such as "C:\" has no component to check; last then stays empty and the spelling
  // must be empty too.
  if (path != std::string(path, 0, 2) + "\\") {
    std::size_t start = 3;
    for (;;) {
      const std::size_t end = path.find('\\', start);
      // A backslash at the end leaves an empty last component, which fails: "C:\A\" gives "A" and
      // then "".
      last = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!is_dos_component(last)) fail("a component that is no 8.3 name", name, path);
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  // The spelling may keep the case of the given name, so both sides are compared in upper case.
  std::string spelling_upper = resolved.spelling;
  for (char& c : spelling_upper) c = upper(c);
  if (spelling_upper != last) fail("spelling is not the last component", name, resolved.spelling);

  const rf::ResolvedName again = rf::resolve_file_name(path);
  if (again.full_path != path) fail("does not resolve to itself", name, again.full_path);
}

}  // namespace

// The first byte picks the current directory and the rest is the name, which may be empty or hold
// any bytes. An empty input has no byte to pick with and is skipped.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const directories[] = {"", "WORK", "WORK\\SUB\\DEEPER", "ABCDEFGH.IJK\\A.B"};
  drives.directory = directories[data[0] % 4];
  const std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Has to stand before the first resolve, because run_files throws std::logic_error without a
  // session and the handler below takes only RunError.
  rf::FileSession session(drives);

  // Any byte before the colon counts as a drive, not only letters: "1:x" and "::" both name a
  // missing one, while "c:x" does not. Such a name has to fail with 68 even if the rest of it is
  // malformed.
  const bool other_drive = name.size() >= 2 && name[1] == ':' && upper(name[0]) != 'C' && upper(name[0]) != 'D';
  try {
    const rf::ResolvedName resolved = rf::resolve_file_name(name);
    if (other_drive) fail("a missing drive resolved", name, resolved.full_path);
    check_result(name, resolved);
  } catch (const rf::RunError& error) {
    using rf::ErrorNumber;
    if (error.number == ErrorNumber::device_unavailable && !other_drive) fail("68 on an existing drive", name, "");
    if (error.number == ErrorNumber::bad_file_name && other_drive) fail("64 before the drive was tested", name, "");
    if (error.number != ErrorNumber::bad_file_name && error.number != ErrorNumber::device_unavailable) {
      std::fprintf(stderr, "resolve_file_name: error %d for \"%s\"\n", static_cast<int>(error.number), name.c_str());
      std::abort();
    }
  }
  return 0;
}
