#pragma once
// Files opened by name on numbered channels 1 to 255, read and written as
// CR LF text lines through a 512-byte buffer each.
#include "platform/file_service.h"
#include "runframe/text.h"

namespace rf {

constexpr int channel_buffer_size = 512;

// Opens an existing file for reading.
void open_for_reading(const Text& name, int channel);

// Opens a file for writing, creating it when missing; its old content is
// cut off at the first write-out or the close.
void open_for_writing(const Text& name, int channel);
// Turns a channel just opened for writing as empty into a continued one,
// before anything is written out: the old content stays, lines go after it.
void continue_writing(int channel);

// The next line without its line end; fails with 62 at the end.
Text read_text_line(int channel);
// True when no line is left to read (reads one byte ahead).
bool text_at_end(int channel);
// Appends the text and CR LF.
void write_text_line(int channel, const Text& text);
// Writes out and closes; a channel that is not open is ignored.
void close_channel(int channel);
void close_all_channels();

// The full path a channel has open, or the empty text when it is closed.
Text channel_full_path(int channel);
// The identity of the file open on a channel; false when the channel is
// closed or the file service cannot tell.
bool channel_file_identity(int channel, platform::FileIdentity& identity);

}  // namespace rf
