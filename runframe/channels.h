#pragma once
// Files opened by name on numbered channels 1 to 255, read and written as
// CR LF text lines through a 512-byte buffer each.
#include <optional>
#include <string>

#include "platform/file_service.h"
#include "runframe/charset.h"
#include "runframe/text.h"

namespace rf {

constexpr int channel_buffer_size = 512;

// Opens an existing file for reading. A file this run has written is never
// read as an input (75), whatever name reaches it.
void open_for_reading(const Text& name, int channel);

// Opens an input file of the programs for reading, as open_for_reading
// does, its lines read in the charset given (see read_text_line). A file
// that opens with a UTF-16 byte order mark (either byte order) is read as
// UTF-16, whatever the charset.
void open_input_for_reading(const Text& name, int channel, InputCharset charset);

// Opens a file for writing, creating it when missing; its old content is
// cut off at the first write-out or the close. A file this run has read is
// never written (75), whatever name reaches it; one this run has written
// under the name and another program has removed since is not made again
// (70), as a file to be continued must be as the run left it.
void open_for_writing(const Text& name, int channel);
// True when the file open for writing on the channel is one this run has
// opened under this name before (as noted below), or written and closed
// before, under this name or another.
bool written_earlier(int channel);
// Notes the name of the file open for writing on the channel as one opened
// in this run.
void note_opened(int channel);
// Turns a channel just opened for writing as empty into a continued one,
// before anything is written out: the old content stays, lines go after it.
// Fails with 70 when the file is not as this run left it (another file
// under its name, or other content).
void continue_writing(int channel);
// The bytes of the file the name reaches as they stand, read whole before
// the run writes it anew, so that some of them can be written again; unlike
// an input, the file may be written after. Nothing when there is no file
// there (nor its folder), none an open for writing takes (a FIFO, a folder,
// a read-only file), or when this run has written it already. Fails as an
// open for reading and its reads would.
std::optional<std::string> read_before_rewriting(const Text& name);

// Resolves the name as an open does and looks the file up without opening
// it: true when it exists. Fails as an open would on a bad name, a missing
// drive or folder (76), and for writing on a read-only file or disk (75,
// 70), so a check can tell what a run would meet.
bool file_exists(const Text& name, platform::Access access = platform::Access::read);

// The next line without its line end; fails with 62 at the end. A line of
// an input in another charset than code page 437, or in UTF-16, comes as
// decode_line gives it: code page 437 bytes, byte 0 for each character the
// code page lacks (see lacking_characters).
Text read_text_line(int channel);
// The same into a text kept by the caller, whose room is used again.
void read_text_line(int channel, Text& line);
// The same without a copy where the line lies whole in the channel's
// buffer: the view is good until the next call on the channel; a line that
// had to be gathered is put in room.
std::string_view read_text_line_view(int channel, Text& room);
// The characters code page 437 lacks of the line read last on the channel,
// in their order in it; nullptr for a channel whose lines are not decoded
// (code page 437 bytes as they are in the file).
const std::u32string* lacking_characters(int channel);
// True when no line is left to read (reads one byte ahead).
bool text_at_end(int channel);
// Appends the text and CR LF.
void write_text_line(int channel, std::string_view text);
// Room for a line of up to most bytes and its CR LF straight in the
// buffer of a channel open for writing, so that a line can be built where
// it is written out from; nullptr where the buffer has not that much room
// left (write_text_line takes the line then).
char* text_line_room(int channel, std::size_t most);
// Takes the line of length bytes built in the room given last, and CR LF.
void end_line_in_room(int channel, std::size_t length);
// Writes out and closes; a channel that is not open is ignored.
void close_channel(int channel);
void close_all_channels();

// What the line reader met in the data of a channel open for reading, so
// that a report can tell why a file reads as it does. Lines count from 1.
struct ReadingFacts {
  std::int64_t lines = 0;        // lines delivered
  std::int64_t crlf_ends = 0;    // lines ended by CR LF
  std::int64_t cr_ends = 0;      // lines ended by CR alone
  std::int64_t first_cr_end = 0; // the first of them, 0 for none
  std::int64_t lone_lfs = 0;     // LF bytes kept inside lines
  std::int64_t first_lone_lf = 0;
  std::int64_t zero_bytes = 0;   // bytes 0, dropped
  std::int64_t first_zero_byte = 0;
  bool stopped_at_marker = false;   // a byte 26 ended the data
  std::int64_t marker_line = 0;     // the line the byte 26 stands in
  std::uint64_t marker_offset = 0;  // its place in the file, from 0
  bool decoded = false;  // its lines are decoded (another charset than code page 437, or UTF-16)
  InputCharset charset = InputCharset::cp437;  // the charset an input was opened with
  bool utf16 = false;    // it opens with a UTF-16 byte order mark and is read as UTF-16
  bool big_endian = false;  // that mark is FE FF
};
// The facts of the channel's data so far; empty for a channel not reading.
ReadingFacts reading_facts(int channel);

// The full path a channel has open, or the empty text when it is closed.
Text channel_full_path(int channel);
// The identity of the file open on a channel; false when the channel is
// closed or the file service cannot tell.
bool channel_file_identity(int channel, platform::FileStamp& identity);

}  // namespace rf
