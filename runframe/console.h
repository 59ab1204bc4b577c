#pragma once
// The console dialogue both programs share: a message shown by show_message,
// or by show_and_wait, which asks for Enter after a tone.
#include "runframe/text.h"

namespace rf {

// Line end, colour 10, then the announcement through show_message.
void start_run(const Text& announcement);
// Writes the message and a line end.
void show_message(const Text& message);
// Tone, the message in light grey, "? ", waits for a typed line and Enter.
void show_and_wait(const Text& message);

// Console primitives, used by this file and the error trap only.
void set_text_colour(int colour);
void play_tone(int frequency, Single ticks);
Text read_typed_line();
Text poll_key();
// Writes a text under the line fit rule (control bytes act), no line end.
void write_text(const Text& text);
// Writes a number as its number text and one blank.
void write_number(Single value);
void write_line_end();
// Writes a text at the cursor without the line fit rule ("? ", "*Break*").
void write_at_cursor(const Text& text);
// Blocks until a key is waiting (or a signal arrived); takes no key.
void wait_for_key();
// Empties the keyboard buffer.
void flush_keys();

// The state at program start: column 1, no tones.
void reset_console();

}  // namespace rf
