#include "runframe/channels.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "platform/code_page.h"
#include "runframe/device_error.h"
#include "runframe/failure_cause.h"
#include "runframe/file_names.h"
#include "runframe/file_session.h"
#include "runframe/run_error.h"
#include "runframe/text_keys.h"

namespace rf {
namespace {

using platform::FileFailure;
using platform::FileStatus;

constexpr int end_of_data = -1;
constexpr unsigned char end_of_file_marker = 26;
constexpr std::size_t max_line_length = max_text_length - 1;
// How often a file removed by another program between its creation and
// its open is made again before the run gives up.
constexpr int creation_tries = 8;

enum class Mode { closed, reading, writing };

// A UTF-16 input: the bytes read and not yet decoded (an odd byte, half a
// pair), and the UTF-8 decoded and not yet in the channel's buffer.
struct Utf16Reading {
  bool big_endian = false;
  std::string undecoded;
  std::string decoded;
};

struct Channel {
  Mode mode = Mode::closed;
  int handle = -1;
  char buffer[channel_buffer_size];
  int fill = 0;
  int position = 0;  // reading: next byte; writing: bytes waiting
  bool data_available = false;
  bool truncation_pending = false;
  Text full_path;
  std::uint64_t buffer_offset = 0;  // reading: where the buffer starts in the file
  ReadingFacts facts;
  // An input of the programs: read in its charset, looked at for a UTF-16
  // byte order mark at its first fill.
  bool input = false;
  InputCharset charset = InputCharset::cp437;
  std::unique_ptr<Utf16Reading> utf16;
  std::u32string lacking;  // of the line read last, when lines are decoded
  Text undecoded_line;     // room for a line gathered before it is decoded

  bool decodes() const { return utf16 != nullptr || (input && charset != InputCharset::cp437); }
};

std::array<Channel, 256> table;
// The numbers of the channels in use, so that the "already open" checks of
// every open look at those alone rather than at all 255.
std::vector<int> channels_in_use;
// A host file, whatever path reached it.
using HostFile = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
HostFile host_file_of(const platform::FileStamp& stamp) { return {stamp.device, stamp.inode}; }

// What the run did with each host file met on a channel, one small record
// a file, as a run may meet a hundred thousand of them.
struct FileOfRun {
  HostFile file;
  bool read = false;  // read on a channel: an input, never written
  // Written, and at its last close of that size with those times. A file
  // continued later must still be so; otherwise another program wrote it
  // meanwhile (even lines of the same length), and lines counted as
  // written may be gone. The host may keep a closed file locked until the
  // run ends, but not every program that writes takes a lock, and a kept
  // file may have to be let go.
  bool closed = false;
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;

  bool left_as(const platform::FileStamp& now) const {
    return size == now.size && modified_ns == now.modified_ns && changed_ns == now.changed_ns;
  }
};

// The records by number, found by identity through a table of numbers.
class FilesOfRun {
 public:
  std::optional<std::uint32_t> find(const HostFile& file) const {
    if (slots_.empty()) return std::nullopt;
    const std::uint32_t held = slots_[slot_of(file)];
    if (held == 0) return std::nullopt;
    return held - 1;
  }
  // The number of the file's record, made when there is none.
  std::uint32_t add(const HostFile& file) {
    if ((files_.size() + 1) * 2 > slots_.size()) grow();
    const std::size_t slot = slot_of(file);
    if (slots_[slot] != 0) return slots_[slot] - 1;
    if (files_.size() >= std::numeric_limits<std::uint32_t>::max() - 1) throw std::bad_alloc();
    files_.push_back(FileOfRun{file});
    slots_[slot] = static_cast<std::uint32_t>(files_.size());
    return slots_[slot] - 1;
  }
  FileOfRun& operator[](std::uint32_t number) { return files_[number]; }
  void clear() { *this = FilesOfRun(); }

 private:
  std::size_t slot_of(const HostFile& file) const {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = spread(file) & mask;
    while (slots_[slot] != 0 && files_[slots_[slot] - 1].file != file) slot = (slot + 1) & mask;
    return slot;
  }
  // Inode numbers come in runs: mixed, so that neighbours do not fill
  // neighbouring slots, which would make long probes.
  static std::uint64_t spread(const HostFile& file) {
    std::uint64_t x = file.first * 0x9E3779B97F4A7C15u ^ file.second;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDu;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53u;
    return x ^ (x >> 33);
  }
  void grow() {
    // At most half full, so that a look-up meets a free slot soon.
    std::vector<std::uint32_t> larger(slots_.empty() ? 64 : slots_.size() * 2, 0);
    larger.swap(slots_);
    for (const std::uint32_t held : larger) {
      if (held != 0) slots_[slot_of(files_[held - 1].file)] = held;
    }
  }

  std::vector<FileOfRun> files_;
  std::vector<std::uint32_t> slots_;  // a record's number + 1; 0 for a free slot
};
FilesOfRun files_of_run;

FileOfRun* file_of_run(const platform::FileStamp& stamp) {
  const std::optional<std::uint32_t> number = files_of_run.find(host_file_of(stamp));
  return number ? &files_of_run[*number] : nullptr;
}
bool closed_in_run(const platform::FileStamp& stamp) {
  const FileOfRun* file = file_of_run(stamp);
  return file && file->closed;
}

// The full paths opened for writing in this run, numbered, and for each
// the host file it reached when it was last written.
struct PathOfRun {
  std::uint32_t file = 0;  // the number of its record in files_of_run
  bool opened = false;     // noted as opened (note_opened)
  bool written = false;    // closed, and `file` is what it reached then
};
TextKeys paths_of_run;
std::vector<PathOfRun> path_facts;

const PathOfRun* path_of_run(const Text& full_path) {
  const std::optional<std::uint32_t> number = paths_of_run.find(full_path);
  return number ? &path_facts[*number] : nullptr;
}
PathOfRun& path_of_run_added(const Text& full_path) {
  // The fact first, so that a lack of memory leaves both as they were.
  if (path_facts.size() == path_facts.capacity()) path_facts.reserve(path_facts.size() * 2 + 16);
  bool added = false;
  const std::uint32_t number = paths_of_run.add(full_path, added);
  if (added) path_facts.emplace_back();
  return path_facts[number];
}

void check_channel_number(const Text& name, int channel) {
  if (channel < 0 || channel > 255 || name.empty()) raise_error(ErrorNumber::bad_file_name_or_number);
}

Channel& open_channel(int channel, ErrorNumber wrong_mode_error, Mode wanted) {
  if (channel < 1 || channel > 255 || table[channel].mode == Mode::closed) {
    raise_error(ErrorNumber::bad_file_name_or_number);
  }
  Channel& c = table[channel];
  if (c.mode != wanted) raise_error(wrong_mode_error);
  return c;
}

// The same file open on another channel, in the given mode or (closed) any.
bool open_elsewhere(const Text& full_path, Mode mode) {
  for (int channel : channels_in_use) {
    const Channel& c = table[channel];
    if (c.full_path == full_path && (mode == Mode::closed || c.mode == mode)) return true;
  }
  return false;
}

[[noreturn]] void raise_open_failure(const FileStatus& status, ErrorNumber otherwise) {
  raise_general_failure(status);
  switch (status.failure) {
    case FileFailure::path_not_found: raise_error(ErrorNumber::path_not_found);
    case FileFailure::no_free_handle: raise_error(ErrorNumber::too_many_files);
    case FileFailure::sharing_violation: raise_error(ErrorNumber::permission_denied);
    case FileFailure::access_denied: raise_error(ErrorNumber::path_file_access_error);
    case FileFailure::no_drive: raise_error(ErrorNumber::device_unavailable);
    case FileFailure::bad_name: raise_error(ErrorNumber::bad_file_name);
    case FileFailure::disk_full: raise_error(ErrorNumber::disk_full);
    default: raise_error(otherwise);
  }
}

[[noreturn]] void raise_transfer_failure(const FileStatus& status) {
  raise_general_failure(status);
  if (status.failure == FileFailure::disk_full) raise_error(ErrorNumber::disk_full);
  raise_error(status.failure == FileFailure::sharing_violation ? ErrorNumber::permission_denied
                                                                 : ErrorNumber::path_file_access_error);
}

void free_channel(Channel& c) {
  if (c.mode != Mode::closed) std::erase(channels_in_use, static_cast<int>(&c - table.data()));
  c.mode = Mode::closed;
  c.handle = -1;
  c.full_path.clear();
  c.utf16.reset();
}

// Closes the host file after a failure; the first failure is the one raised.
void abandon(Channel& c) {
  run_files().close(c.handle);
  free_channel(c);
}

// Cuts off the old content (once) and hands the waiting bytes to the disk.
void write_out(Channel& c) {
  platform::FileService& files = run_files();
  std::size_t written = 0;
  if (c.truncation_pending) {
    FileStatus status = files.cut(c.handle);
    if (!status.ok()) raise_transfer_failure(status);
    c.truncation_pending = false;
  }
  if (c.position == 0) return;
  FileStatus status = files.write(c.handle, c.buffer, static_cast<std::size_t>(c.position), written);
  if (!status.ok()) raise_transfer_failure(status);
  if (written < static_cast<std::size_t>(c.position)) {
    abandon(c);
    raise_error(ErrorNumber::disk_full);
  }
  c.position = 0;
}

std::size_t read_from_file(Channel& c, char* into, std::size_t size) {
  std::size_t got = 0;
  FileStatus status = run_files().read(c.handle, into, size, got);
  if (!status.ok()) raise_transfer_failure(status);
  return got;
}

// Fills the buffer with the next part of a UTF-16 file, as UTF-8; returns
// the bytes put there, 0 at the end.
std::size_t fill_from_utf16(Channel& c) {
  Utf16Reading& utf16 = *c.utf16;
  while (utf16.decoded.empty()) {
    char part[channel_buffer_size];
    const std::size_t got = read_from_file(c, part, sizeof part);
    utf16.undecoded.append(part, got);
    const bool last = got == 0;
    utf16.undecoded.erase(0, platform::append_utf16_as_utf8(utf16.undecoded, utf16.big_endian, last, utf16.decoded));
    if (last) break;
  }
  const std::size_t size = std::min<std::size_t>(utf16.decoded.size(), channel_buffer_size);
  std::memcpy(c.buffer, utf16.decoded.data(), size);
  utf16.decoded.erase(0, size);
  return size;
}

// The next part of the file in the buffer; returns its size, 0 at the end.
// An input that opens with a UTF-16 byte order mark is read as UTF-16 from
// then on, the mark left out.
std::size_t fill(Channel& c) {
  if (c.utf16) return fill_from_utf16(c);
  std::size_t got = read_from_file(c, c.buffer, channel_buffer_size);
  const bool first = c.buffer_offset == 0 && c.fill == 0;
  if (!c.input || !first) return got;
  // A FIFO may give the first byte of the mark alone.
  if (got == 1 && (c.buffer[0] == '\xFF' || c.buffer[0] == '\xFE')) {
    got += read_from_file(c, c.buffer + 1, channel_buffer_size - 1);
  }
  if (got < 2) return got;
  const auto mark = std::string_view(c.buffer, 2);
  if (mark != "\xFF\xFE" && mark != "\xFE\xFF") return got;
  c.utf16 = std::make_unique<Utf16Reading>();
  c.utf16->big_endian = mark[0] == '\xFE';
  c.utf16->undecoded.assign(c.buffer + 2, got - 2);
  c.facts.utf16 = true;
  c.facts.big_endian = c.utf16->big_endian;
  return fill_from_utf16(c);
}

int fetch_byte(Channel& c) {
  if (!c.data_available) return end_of_data;
  if (c.position == c.fill) {
    // Looked at per fill too: a line that never ends (a device giving
    // only bytes 0) must not outlast a break.
    check_break();
    const std::size_t got = fill(c);
    if (got == 0) {
      c.data_available = false;
      return end_of_data;
    }
    c.buffer_offset += static_cast<std::uint64_t>(c.fill);
    c.fill = static_cast<int>(got);
    c.position = 0;
  }
  unsigned char byte = static_cast<unsigned char>(c.buffer[c.position++]);
  if (byte == end_of_file_marker) {
    --c.position;  // the marker stays unread
    c.data_available = false;
    c.facts.stopped_at_marker = true;
    c.facts.marker_line = c.facts.lines + 1;
    c.facts.marker_offset = c.buffer_offset + static_cast<std::uint64_t>(c.position);
    return end_of_data;
  }
  return byte;
}

void push_back(Channel& c) { --c.position; }

void store(Text& line, int byte) {
  if (line.size() >= max_line_length) raise_error(ErrorNumber::illegal_function_call);
  line += static_cast<char>(byte);
}

// Counts an occurrence in the line being read: how many, and the first line.
void note(std::int64_t& count, std::int64_t& first_line, const ReadingFacts& facts) {
  if (count++ == 0) first_line = facts.lines + 1;
}

// Where the plain bytes from position from end in the buffer: at the first
// byte 0, 10, 13 or 26, or at the end of what the buffer holds.
int plain_run_end(const Channel& c, int from) {
  int end = from;
#ifdef __SSE2__
  // Sixteen bytes at a time: the first byte below 27, one of the bytes that
  // could end the run, is found by one compare; most lines are mostly
  // bytes above it.
  const __m128i highest_stop = _mm_set1_epi8(end_of_file_marker);
  while (end + 16 <= c.fill) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c.buffer + end));
    const int stops = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highest_stop), bytes));
    if (stops != 0) {
      end += __builtin_ctz(static_cast<unsigned>(stops));
      break;
    }
    end += 16;
  }
#endif
  // Eight bytes at a time while none of them is below 27, the bytes that
  // could end the run; most lines are mostly such bytes.
  constexpr std::uint64_t ones = 0x0101010101010101u;
  constexpr std::uint64_t high_bits = 0x8080808080808080u;
  while (end + 8 <= c.fill) {
    std::uint64_t word;
    std::memcpy(&word, c.buffer + end, sizeof word);
    if (((word - ones * (end_of_file_marker + 1)) & ~word & high_bits) != 0) break;
    end += 8;
  }
  while (end < c.fill) {
    const auto byte = static_cast<unsigned char>(c.buffer[end]);
    if (byte == 0 || byte == 10 || byte == 13 || byte == end_of_file_marker) break;
    ++end;
  }
  return end;
}

// Stores the plain bytes that follow in the buffer in one piece, as the
// byte-by-byte rules would: bytes 0, 10, 13 and 26 end the run.
void store_plain_run(Channel& c, Text& line) {
  const int end = plain_run_end(c, c.position);
  const auto run = static_cast<std::size_t>(end - c.position);
  if (line.size() + run > max_line_length) {
    c.position += static_cast<int>(max_line_length - line.size()) + 1;  // up to the byte that does not fit
    raise_error(ErrorNumber::illegal_function_call);
  }
  line.append(c.buffer + c.position, run);
  c.position = end;
}

// The checks both opens make before the file is looked at.
ResolvedName resolve_for_open(const Text& name, int channel) {
  check_break();
  note_file_in_hand(name);
  check_channel_number(name, channel);
  ResolvedName resolved = resolve_file_name(name);
  if (channel == 0) raise_error(ErrorNumber::bad_file_name_or_number);
  if (table[channel].mode != Mode::closed) raise_error(ErrorNumber::file_already_open);
  return resolved;
}

// A freshly opened file on its channel: an empty buffer, reading from the
// first byte, or writing with the old content still to be cut off.
void take_channel(int channel, Mode mode, int handle, const Text& full_path) {
  Channel& c = table[channel];
  if (c.mode == Mode::closed) channels_in_use.push_back(channel);
  c.mode = mode;
  c.handle = handle;
  c.fill = c.position = 0;
  c.data_available = mode == Mode::reading;
  c.truncation_pending = mode == Mode::writing;
  c.full_path = full_path;
  c.buffer_offset = 0;
  c.facts = ReadingFacts{};
  c.input = false;
  c.charset = InputCharset::cp437;
  c.utf16.reset();
  c.lacking.clear();
}

}  // namespace

void open_for_reading(const Text& name, int channel) {
  const ResolvedName resolved = resolve_for_open(name, channel);
  if (open_elsewhere(resolved.full_path, Mode::writing)) raise_error(ErrorNumber::file_already_open);

  platform::FileService& files = run_files();
  int handle = -1;
  FileStatus status = files.open_existing(resolved.full_path, platform::Access::read, handle);
  if (!status.ok()) raise_open_failure(status, ErrorNumber::file_not_found);
  platform::FileStamp stamp;
  if (files.identify(handle, stamp)) {
    if (closed_in_run(stamp)) {
      files.close(handle);
      raise_error(ErrorNumber::path_file_access_error);
    }
    files_of_run[files_of_run.add(host_file_of(stamp))].read = true;
  }
  take_channel(channel, Mode::reading, handle, resolved.full_path);
}

void open_input_for_reading(const Text& name, int channel, InputCharset charset) {
  open_for_reading(name, channel);
  Channel& c = table[channel];
  c.input = true;
  c.charset = charset;
}

void open_for_writing(const Text& name, int channel) {
  const ResolvedName resolved = resolve_for_open(name, channel);
  if (open_elsewhere(resolved.full_path, Mode::closed)) raise_error(ErrorNumber::file_already_open);

  platform::FileService& files = run_files();
  int handle = -1;
  FileStatus status = files.open_existing(resolved.full_path, platform::Access::write, handle);
  const PathOfRun* earlier = path_of_run(resolved.full_path);
  if (status.failure == FileFailure::file_not_found && earlier && earlier->written) {
    raise_error(ErrorNumber::permission_denied);
  }
  for (int tries = 0; status.failure == FileFailure::file_not_found && tries < creation_tries; ++tries) {
    FileStatus created = files.create(resolved.full_path, resolved.spelling);
    if (!created.ok()) {
      if (created.failure == FileFailure::directory_full) raise_error(ErrorNumber::too_many_files);
      if (created.failure == FileFailure::file_not_found) raise_error(ErrorNumber::file_not_found);
      raise_open_failure(created, ErrorNumber::path_file_access_error);
    }
    status = files.open_existing(resolved.full_path, platform::Access::write, handle);
  }
  // Made and removed again each time: another program is at work on it.
  if (status.failure == FileFailure::file_not_found) raise_error(ErrorNumber::permission_denied);
  if (!status.ok()) raise_open_failure(status, ErrorNumber::too_many_files);
  platform::FileStamp stamp;
  const FileOfRun* known = files.identify(handle, stamp) ? file_of_run(stamp) : nullptr;
  if (known && known->read) {
    files.close(handle);
    raise_error(ErrorNumber::path_file_access_error);
  }
  take_channel(channel, Mode::writing, handle, resolved.full_path);
}

bool written_earlier(int channel) {
  if (channel < 1 || channel > 255 || table[channel].mode != Mode::writing) return false;
  const PathOfRun* earlier = path_of_run(table[channel].full_path);
  if (earlier && earlier->opened) return true;
  platform::FileStamp now;
  return run_files().identify(table[channel].handle, now) && closed_in_run(now);
}

void note_opened(int channel) {
  if (channel < 1 || channel > 255 || table[channel].mode != Mode::writing) return;
  path_of_run_added(table[channel].full_path).opened = true;
}

bool file_exists(const Text& name, platform::Access access) {
  check_channel_number(name, 1);
  note_file_in_hand(name);
  const ResolvedName resolved = resolve_file_name(name);
  platform::FileStamp stamp;
  const bool writing = access == platform::Access::write;
  const FileStatus status = run_files().look_up(resolved.full_path, access, writing ? &stamp : nullptr);
  if (status.failure == FileFailure::file_not_found) return false;
  if (!status.ok()) raise_open_failure(status, access == platform::Access::read ? ErrorNumber::file_not_found : ErrorNumber::too_many_files);
  // An input of this run is never written, as an open for writing refuses it.
  const FileOfRun* known = writing && stamp.inode != 0 ? file_of_run(stamp) : nullptr;
  if (known && known->read) {
    raise_error(ErrorNumber::path_file_access_error);
  }
  return true;
}

void continue_writing(int channel) {
  Channel& c = open_channel(channel, ErrorNumber::bad_file_mode, Mode::writing);
  platform::FileStamp now;
  if (run_files().identify(c.handle, now)) {
    const PathOfRun* under = path_of_run(c.full_path);
    const FileOfRun* left = file_of_run(now);
    if ((under && under->written && files_of_run[under->file].file != host_file_of(now)) || (left && left->closed && !left->left_as(now))) {
      abandon(c);
      raise_error(ErrorNumber::permission_denied);
    }
  }
  FileStatus moved = run_files().seek_to_end(c.handle);
  if (!moved.ok()) {
    abandon(c);
    raise_transfer_failure(moved);
  }
  c.truncation_pending = false;
}

std::optional<std::string> read_before_rewriting(const Text& name) {
  check_break();
  note_file_in_hand(name);
  check_channel_number(name, 1);
  const ResolvedName resolved = resolve_file_name(name);
  const PathOfRun* earlier = path_of_run(resolved.full_path);
  if (earlier && earlier->opened) return std::nullopt;

  platform::FileService& files = run_files();
  // Only a file the run may write is read: a FIFO, a folder or a read-only
  // file in its place is left unread for the open for writing to refuse.
  if (!files.look_up(resolved.full_path, platform::Access::write).ok()) return std::nullopt;
  int handle = -1;
  const FileStatus status = files.open_existing(resolved.full_path, platform::Access::read, handle);
  if (status.failure == FileFailure::file_not_found || status.failure == FileFailure::path_not_found) {
    return std::nullopt;
  }
  if (!status.ok()) raise_open_failure(status, ErrorNumber::file_not_found);
  platform::FileStamp stamp;
  if (files.identify(handle, stamp) && closed_in_run(stamp)) {
    files.close(handle);
    return std::nullopt;
  }
  std::string bytes;
  try {
    char block[64 * 1024];
    for (;;) {
      // Looked at per block, so a large file does not outlast a break.
      check_break();
      std::size_t got = 0;
      const FileStatus read = files.read(handle, block, sizeof block, got);
      if (!read.ok()) raise_transfer_failure(read);
      if (got == 0) break;
      bytes.append(block, got);
    }
  } catch (...) {
    files.close(handle);
    throw;
  }
  files.close(handle);
  return bytes;
}

Text read_text_line(int channel) {
  Text line;
  read_text_line(channel, line);
  return line;
}

namespace {

// Most lines are plain bytes ending in CR LF, all in the buffer: such a
// line is taken in one piece, as the byte-by-byte rules of gather_line take
// it. False, and nothing taken, for any other line.
bool take_plain_line(Channel& c, std::string_view& line) {
  if (!c.data_available || c.position >= c.fill) return false;
  const int end = plain_run_end(c, c.position);
  if (end + 1 >= c.fill || c.buffer[end] != 13 || c.buffer[end + 1] != 10) return false;
  line = std::string_view(c.buffer + c.position, static_cast<std::size_t>(end - c.position));
  c.position = end + 2;
  ++c.facts.crlf_ends;
  ++c.facts.lines;
  return true;
}

void gather_line(Channel& c, Text& line);

// The next line of a channel whose lines are decoded, into line.
void read_decoded_line(Channel& c, Text& line) {
  std::string_view bytes;
  if (!take_plain_line(c, bytes)) {
    gather_line(c, c.undecoded_line);
    bytes = c.undecoded_line;
  }
  // UTF-16 comes into the buffer as UTF-8.
  const InputCharset charset = c.utf16 ? InputCharset::utf8 : c.charset;
  decode_line(bytes, charset, c.facts.lines == 1, line, c.lacking);
}

}  // namespace

void read_text_line(int channel, Text& line) {
  check_break();
  Channel& c = open_channel(channel, ErrorNumber::input_past_end_of_file, Mode::reading);
  if (c.decodes()) return read_decoded_line(c, line);
  std::string_view plain;
  if (take_plain_line(c, plain)) {
    line.assign(plain);
    return;
  }
  gather_line(c, line);
}

std::string_view read_text_line_view(int channel, Text& room) {
  check_break();
  Channel& c = open_channel(channel, ErrorNumber::input_past_end_of_file, Mode::reading);
  if (c.decodes()) {
    read_decoded_line(c, room);
    return room;
  }
  std::string_view plain;
  if (take_plain_line(c, plain)) return plain;
  gather_line(c, room);
  return room;
}

const std::u32string* lacking_characters(int channel) {
  if (channel < 1 || channel > 255 || table[channel].mode != Mode::reading || !table[channel].decodes()) return nullptr;
  return &table[channel].lacking;
}

namespace {

// A line byte by byte, across fills of the buffer, by every rule of the
// line ends, bytes 0 and the end of file mark.
void gather_line(Channel& c, Text& line) {
  int byte = fetch_byte(c);
  if (byte == end_of_data) raise_error(ErrorNumber::input_past_end_of_file);

  line.clear();
  ReadingFacts& facts = c.facts;
  bool after_line_feed = false;
  while (byte != end_of_data) {
    if (after_line_feed) {
      // Right after a kept LF, both LF and CR are plain bytes of the line.
      after_line_feed = byte == 10;
      if (byte == 10 || byte == 13) {
        if (byte == 10) note(facts.lone_lfs, facts.first_lone_lf, facts);
        store(line, byte);
        byte = fetch_byte(c);
        continue;
      }
    }
    if (byte == 13) {
      int next = fetch_byte(c);
      if (next == 10) {
        ++facts.crlf_ends;
      } else {
        note(facts.cr_ends, facts.first_cr_end, facts);
        if (next != end_of_data) push_back(c);
      }
      break;
    }
    if (byte == 10) {
      note(facts.lone_lfs, facts.first_lone_lf, facts);
      store(line, byte);
      after_line_feed = true;
    } else if (byte != 0) {
      store(line, byte);
      store_plain_run(c, line);
    } else {
      note(facts.zero_bytes, facts.first_zero_byte, facts);
    }
    byte = fetch_byte(c);
  }
  ++facts.lines;
}

}  // namespace

bool text_at_end(int channel) {
  Channel& c = open_channel(channel, ErrorNumber::bad_file_mode, Mode::reading);
  if (!c.data_available) return true;
  // A byte waiting in the buffer answers without a fetch, unless it is the
  // end of file mark, which the fetch must note.
  if (c.position < c.fill && static_cast<unsigned char>(c.buffer[c.position]) != end_of_file_marker) return false;
  if (fetch_byte(c) == end_of_data) return true;
  push_back(c);
  return false;
}

void write_text_line(int channel, std::string_view text) {
  check_break();
  Channel& c = open_channel(channel, ErrorNumber::bad_file_mode, Mode::writing);
  auto put = [&c](const char* bytes, std::size_t size) {
    while (size > 0) {
      if (c.position == channel_buffer_size) write_out(c);
      std::size_t room = static_cast<std::size_t>(channel_buffer_size - c.position);
      std::size_t part = size < room ? size : room;
      std::memcpy(c.buffer + c.position, bytes, part);
      c.position += static_cast<int>(part);
      bytes += part;
      size -= part;
    }
  };
  // Most lines fit in the buffer whole with their CR LF: one copy.
  if (text.size() + 2 <= static_cast<std::size_t>(channel_buffer_size - c.position)) {
    char* at = c.buffer + c.position;
    std::memcpy(at, text.data(), text.size());
    at[text.size()] = '\r';
    at[text.size() + 1] = '\n';
    c.position += static_cast<int>(text.size() + 2);
    return;
  }
  put(text.data(), text.size());
  put("\r\n", 2);
}

char* text_line_room(int channel, std::size_t most) {
  check_break();
  Channel& c = open_channel(channel, ErrorNumber::bad_file_mode, Mode::writing);
  if (most + 2 > static_cast<std::size_t>(channel_buffer_size - c.position)) return nullptr;
  return c.buffer + c.position;
}

void end_line_in_room(int channel, std::size_t length) {
  Channel& c = table[channel];
  char* at = c.buffer + c.position + length;
  at[0] = '\r';
  at[1] = '\n';
  c.position += static_cast<int>(length + 2);
}

void close_channel(int channel) {
  if (channel < 1 || channel > 255) return;
  Channel& c = table[channel];
  if (c.mode == Mode::closed) return;
  if (c.mode == Mode::writing) {
    try {
      write_out(c);
    } catch (...) {
      if (c.mode != Mode::closed) abandon(c);
      throw;
    }
    platform::FileStamp stamp;
    if (run_files().identify(c.handle, stamp)) {
      const std::uint32_t number = files_of_run.add(host_file_of(stamp));
      FileOfRun& file = files_of_run[number];
      file.closed = true;
      file.size = stamp.size;
      file.modified_ns = stamp.modified_ns;
      file.changed_ns = stamp.changed_ns;
      PathOfRun& path = path_of_run_added(c.full_path);
      path.written = true;
      path.file = number;
    } else if (const std::optional<std::uint32_t> number = paths_of_run.find(c.full_path)) {
      path_facts[*number].written = false;
    }
  }
  FileStatus status = run_files().close(c.handle);
  free_channel(c);
  if (!status.ok()) raise_transfer_failure(status);
}

void close_all_channels() {
  // Every channel gets its close even when an earlier one fails, so no
  // buffered line is lost; the first failure is raised afterwards.
  std::optional<RunError> first;
  for (int channel = 1; channel <= 255; ++channel) {
    try {
      close_channel(channel);
    } catch (const RunError& error) {
      if (!first) first = error;
    }
  }
  // The end of the run: no file is continued after it. What the host
  // service keeps of closed files goes with the service, whose owner ends it.
  files_of_run.clear();
  paths_of_run.clear();
  path_facts = {};
  if (first) throw *first;
}

ReadingFacts reading_facts(int channel) {
  if (channel < 1 || channel > 255 || table[channel].mode != Mode::reading) return {};
  ReadingFacts facts = table[channel].facts;
  facts.decoded = table[channel].decodes();
  facts.charset = table[channel].charset;
  return facts;
}

Text channel_full_path(int channel) {
  if (channel < 1 || channel > 255) return {};
  return table[channel].full_path;
}

bool channel_file_identity(int channel, platform::FileStamp& identity) {
  if (channel < 1 || channel > 255 || table[channel].mode == Mode::closed) return false;
  return run_files().identify(table[channel].handle, identity);
}

}  // namespace rf
