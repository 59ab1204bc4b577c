/*
 * Drives the channel functions against real files in a scratch folder and checks the bytes, the
 * error numbers and the state of the channels afterwards. Reading tests write a file whole, open
 * it and take lines until the end test says stop; writing tests close the channel before they
 * compare the file, since lines wait in the buffer until then. Failures a host disk would not give
 * on demand come from a wrapper put round the file service for the length of a scope. Channels are
 * state shared between calls, so a test that uses a number again has to free it first or rely on a
 * failure having freed it.
 */
#include "runframe/channels.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runframe/device_error.h"
#include "runframe/run_error.h"
#include "tests/support/unit/faulty_files.h"
#include "tests/support/unit/run_errors.h"
#include "tests/support/unit/scratch_drive.h"

namespace rf {
namespace {

using testing_support::error_of;

using testing_support::FaultyFiles;
using testing_support::FileCall;

// Each test works in a fresh folder that is drive C: and its current directory.
class ChannelsTest : public testing_support::ScratchDriveTest {
 protected:
  // The lines as a copy, or as views into the channel taken before the next call.
  enum class Reader { copy, view };
  // Puts the bytes in IN.TXT and reads them back through channel 1, which must be free on entry
  // and is free again on return. The name is opened in lower case, so each call also passes
  // through the name look-up that ignores case.
  std::vector<std::string> read_all(const std::string& bytes, Reader reader = Reader::copy) {
    dir.write("IN.TXT", bytes);
    open_for_reading("in.txt", 1);
    std::vector<std::string> lines;
    Text room;
    while (!text_at_end(1)) {
      // The view is good only until the next call on the channel, and the loop's end test is such
      // a call; emplace_back makes a string of it first. The room is one text for all lines, so a
      // gathered line would be overwritten by the next.
      if (reader == Reader::copy) lines.push_back(read_text_line(1));
      else lines.emplace_back(read_text_line_view(1, room));
    }
    close_channel(1);
    return lines;
  }
};

// Each row states one line rule. For A CR CR LF B, the first CR is followed by no LF and ends "A"
// alone; the second ends an empty line and takes the LF with it, so three lines come out.
TEST_F(ChannelsTest, LineRulesSplitBytesIntoLines) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
  };
  // At 600 bytes the line cannot lie whole in a 512-byte buffer, so the view reader has to gather
  // it in the room instead of pointing into the buffer.
  const std::string long_line(600, 'x');
  // Strings holding a byte 0 are given with their length, as the literal would otherwise end
  // there. In the last row 511 bytes and the CR fill the buffer exactly, so the LF is the first
  // byte of the next fill and must still be taken as part of that line end.
  const std::vector<Case> cases = {
      {"empty file", "", {}},
      {"CR LF ends", "A\r\nB\r\n", {"A", "B"}},
      {"last line without end", "A\r\nB", {"A", "B"}},
      {"lone CR ends", "A\rB\r", {"A", "B"}},
      {"CR CR LF gives an empty line", "A\r\r\nB\r\n", {"A", "", "B"}},
      {"LF stays in the line", "A\nB\r\n", {"A\nB"}},
      {"CR after LF is a plain byte", "A\n\rB\r\n", {"A\n\rB"}},
      {"LF LF CR all kept", "A\n\n\rB\r\n", {"A\n\n\rB"}},
      {"byte 0 dropped", std::string("A\0B\r\n", 5), {"AB"}},
      {"marker after line end", "A\r\n\x1a" "B\r\n", {"A"}},
      {"marker inside a line", "AB\x1a" "C", {"AB"}},
      {"marker first", "\x1a" "A\r\n", {}},
      {"CR then marker", "A\r\x1a", {"A"}},
      {"line longer than the buffer", long_line + "\r\n", {long_line}},
      {"CR LF split over the buffer edge", std::string(511, 'y') + "\r\nZ", {std::string(511, 'y'), "Z"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read_all(c.bytes), c.lines) << c.name;
    EXPECT_EQ(read_all(c.bytes, Reader::view), c.lines) << c.name << ", as views";
  }
}

// An input opened with its charset: a UTF-16 file, by its mark, is read
// as its text, in both byte orders, its lines ending in CR LF units, across
// buffer fills and with a pair split over them; another file in the charset
// given. A file opened as no input keeps its bytes.
TEST_F(ChannelsTest, InputsInUtf16AndOtherCharsetsComeAsOneByteACharacter) {
  // Spells a text as file bytes, the mark first. Each unit is added as a list of two chars, which
  // keeps the zero high byte of plain letters; added as a C string it would be lost.
  const auto utf16 = [](const std::u16string& text, bool big_endian) {
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    for (const char16_t unit : text) {
      const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
      bytes += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  // One line as read: its code page 437 bytes, and the characters that came as byte 0 in them, in
  // order.
  struct Line {
    std::string bytes;
    std::u32string lacking;
    bool operator==(const Line&) const = default;
  };
  struct Case {
    const char* name;
    std::string file;
    InputCharset charset;
    std::vector<Line> lines;
    bool utf16;
    std::int64_t crlf_ends;
  };
  // 300 units make 600 bytes, so with the mark before them the first line already runs past one
  // 512-byte fill.
  const std::u16string long_text(300, u'x');
  // The mark takes bytes 0 and 1 and the 254 letters bytes 2 to 509, so the first half of the pair
  // fills bytes 510 and 511 and the second half opens the next fill. The two halves must still be
  // joined into one character, which gives a single byte 0 in the line.
  const std::u16string pair_at_the_edge = std::u16string(254, u'y') + u"\U0001F600";
  const std::vector<Case> cases = {
      {"UTF-16 little-endian", utf16(u"1 Caf\u00E9\r\n3 \u201Cok\u201D\r\n", false), InputCharset::cp437,
       {{"1 Caf\x82", U""}, {std::string("3 \0ok\0", 6), U"“”"}}, true, 2},
      {"UTF-16 big-endian, whatever the charset", utf16(u"A\r\nB", true), InputCharset::cp1252,
       {{"A", U""}, {"B", U""}}, true, 1},
      {"UTF-16 longer than the buffer", utf16(long_text + u"\r\n" + long_text + u"\r\n", false), InputCharset::cp437,
       {{std::string(300, 'x'), U""}, {std::string(300, 'x'), U""}}, true, 2},
      {"a pair over the edge of a read", utf16(pair_at_the_edge + u"\r\n", false), InputCharset::cp437,
       {{std::string(254, 'y') + std::string(1, '\0'), U"😀"}}, true, 1},
      {"code page 1252", "\x93" "a\x94\r\nb\xE9\r\n", InputCharset::cp1252,
       {{std::string("\0a\0", 3), U"“”"}, {"b\x82", U""}}, false, 2},
      {"code page 437 bytes as they are", "\xFF\x93\r\n", InputCharset::cp437, {{"\xFF\x93", U""}}, false, 1},
  };
  for (const Case& c : cases) {
    for (const Reader reader : {Reader::copy, Reader::view}) {
      dir.write("IN.TXT", c.file);
      open_input_for_reading("in.txt", 1, c.charset);
      std::vector<Line> lines;
      Text room;
      while (!text_at_end(1)) {
        // The view becomes a string here, before lacking_characters is called, because that too is
        // a call on the channel and ends the view's life.
        std::string line = reader == Reader::copy ? read_text_line(1) : std::string(read_text_line_view(1, room));
        const std::u32string* lacking = lacking_characters(1);
        // A null pointer is turned into a text of its own, so that "not decoded" cannot pass for
        // "decoded, with nothing lacking". The characters are copied at once, as they belong to
        // the line read last.
        lines.push_back({line, lacking ? *lacking : U"(not decoded)"});
      }
      const ReadingFacts facts = reading_facts(1);
      close_channel(1);
      std::vector<Line> expected = c.lines;
      // The table leaves the lacking characters empty in its rows; only for a file with neither a
      // mark nor another charset must the reader give the null pointer, so the expectation is
      // changed here.
      if (!c.utf16 && c.charset == InputCharset::cp437) {
        for (Line& line : expected) line.lacking = U"(not decoded)";
      }
      EXPECT_EQ(lines, expected) << c.name;
      EXPECT_EQ(facts.utf16, c.utf16) << c.name;
      EXPECT_EQ(facts.crlf_ends, c.crlf_ends) << c.name;
    }
  }
  // As no input, the mark is two bytes of code page 437.
  EXPECT_EQ(read_all(utf16(u"A\r\n", false)).front(), "\xFF\xFE" "A");
}

// Runs of plain bytes are taken in pieces of sixteen and of eight: a byte
// that ends the run, at any place in such a piece, acts as it would alone.
TEST_F(ChannelsTest, EndingBytesActWhereverTheyStandInALongRun) {
  // The expected lines are worked out from the text before and after the byte, so one row serves
  // at every offset.
  struct Ending {
    char byte;
    std::vector<std::string> (*lines)(const std::string& before, const std::string& after);
  };
  const Ending endings[] = {
      {'\0', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + a}; }},
      {'\n', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\n" + a}; }},
      {'\r', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b, a}; }},
      {'\x1a', [](const std::string& b, const std::string&) { return std::vector<std::string>{b}; }},
      // Bytes below 27 that end nothing, and bytes above 127, stay in the line.
      {'\t', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\t" + a}; }},
      {'\x01', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\x01" + a}; }},
      {'\x1b', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\x1b" + a}; }},
      {'\x80', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\x80" + a}; }},
      {'\xff', [](const std::string& b, const std::string& a) { return std::vector<std::string>{b + "\xff" + a}; }},
  };
  for (const Ending& ending : endings) {
    // Offsets 1 to 40 carry the byte through each place of a sixteen-byte piece at least twice.
    // The count starts at 1 because a byte 26 with nothing before it gives no line at all, not the
    // one line its row expects.
    for (std::size_t offset = 1; offset <= 40; ++offset) {
      const std::string before(offset, 'a'), after(13, 'b');
      for (const Reader reader : {Reader::copy, Reader::view}) {
        // The byte is added as a char, so a byte 0 enters the file like the others.
        EXPECT_EQ(read_all(before + ending.byte + after + "\r\n", reader), ending.lines(before, after))
            << "byte " << static_cast<int>(static_cast<unsigned char>(ending.byte)) << " after " << offset;
      }
    }
  }
}

// The facts a report on an input file gives: how its lines ended, what
// was dropped, where a byte 26 stopped the reading.
TEST_F(ChannelsTest, ReadingFactsTellHowTheLinesEnded) {
  struct Case {
    const char* name;
    std::string bytes;
    ReadingFacts facts;  // lines, crlf, cr, first cr, lfs, first lf, zeros, first zero, marker, its line, offset
  };
  const std::vector<Case> cases = {
      {"CR LF throughout", "A\r\nB\r\n", {2, 2, 0, 0, 0, 0, 0, 0, false, 0, 0}},
      {"LF alone reads as one line", "A\nB\nC\n", {1, 0, 0, 0, 3, 1, 0, 0, false, 0, 0}},
      {"LF from the third line", "A\r\nB\r\nC\nD\r\n", {3, 3, 0, 0, 1, 3, 0, 0, false, 0, 0}},
      {"CR alone from the second line", "A\r\nB\rC\r", {3, 1, 2, 2, 0, 0, 0, 0, false, 0, 0}},
      {"bytes 0 dropped", std::string("A\r\nB\0\0\r\n", 8), {2, 2, 0, 0, 0, 0, 2, 2, false, 0, 0}},
      {"byte 26 with data behind it", "A\r\nB\r\n\x1a" "C\r\n", {2, 2, 0, 0, 0, 0, 0, 0, true, 3, 6}},
      {"byte 26 inside a line", "AB\x1a", {1, 0, 0, 0, 0, 0, 0, 0, true, 1, 2}},
      {"byte 26 past the first buffer", std::string(600, 'x') + "\r\n\x1a", {1, 1, 0, 0, 0, 0, 0, 0, true, 2, 602}},
  };
  for (const Case& c : cases) {
    dir.write("IN.TXT", c.bytes);
    open_for_reading("IN.TXT", 1);
    while (!text_at_end(1)) read_text_line(1);
    // Taken before the close, as a closed channel gives empty facts, and after the end test has
    // answered true: a byte 26 behind the last line is met by that look-ahead and not by the read
    // before it.
    const ReadingFacts got = reading_facts(1);
    close_channel(1);
    const ReadingFacts& want = c.facts;
    EXPECT_EQ(got.lines, want.lines) << c.name;
    EXPECT_EQ(got.crlf_ends, want.crlf_ends) << c.name;
    EXPECT_EQ(got.cr_ends, want.cr_ends) << c.name;
    EXPECT_EQ(got.first_cr_end, want.first_cr_end) << c.name;
    EXPECT_EQ(got.lone_lfs, want.lone_lfs) << c.name;
    EXPECT_EQ(got.first_lone_lf, want.first_lone_lf) << c.name;
    EXPECT_EQ(got.zero_bytes, want.zero_bytes) << c.name;
    EXPECT_EQ(got.first_zero_byte, want.first_zero_byte) << c.name;
    EXPECT_EQ(got.stopped_at_marker, want.stopped_at_marker) << c.name;
    EXPECT_EQ(got.marker_line, want.marker_line) << c.name;
    EXPECT_EQ(got.marker_offset, want.marker_offset) << c.name;
  }
}

TEST_F(ChannelsTest, EndTestLooksAheadWithoutConsuming) {
  dir.write("IN.TXT", "A\r\nB");
  open_for_reading("IN.TXT", 1);
  EXPECT_FALSE(text_at_end(1));
  EXPECT_EQ(read_text_line(1), "A");
  // Asked twice on purpose: the byte read ahead has to stay in place for the read, or "B", which
  // is one byte long, would lose its text.
  EXPECT_FALSE(text_at_end(1));
  EXPECT_FALSE(text_at_end(1));
  EXPECT_EQ(read_text_line(1), "B");
  EXPECT_TRUE(text_at_end(1));
  EXPECT_EQ(error_of([] { read_text_line(1); }), 62);
}

TEST_F(ChannelsTest, EndTestStopsAtTheMarkWaitingInTheBuffer) {
  dir.write("IN.TXT", "A\r\n\x1a" "B\r\n");
  open_for_reading("IN.TXT", 1);
  // The line and the byte 26 come in with the same fill, so the end test finds the mark at offset
  // 3 in bytes already held. It must go on answering true, and the B behind the mark must not come
  // out as a line.
  EXPECT_EQ(read_text_line(1), "A");
  EXPECT_TRUE(text_at_end(1));
  EXPECT_TRUE(text_at_end(1)) << "asked again";
  EXPECT_TRUE(reading_facts(1).stopped_at_marker);
  EXPECT_EQ(reading_facts(1).marker_offset, 3u);
  EXPECT_EQ(error_of([] { read_text_line(1); }), 62);
}

TEST_F(ChannelsTest, LinesUpToTheTextLimit) {
  // 32766 bytes is the longest line the reader delivers; with CR LF the file is 32768 bytes, 64
  // full buffers. One byte more fails with 5 and is not cut to fit.
  std::string longest(32766, 'a');
  EXPECT_EQ(read_all(longest + "\r\n"), std::vector<std::string>{longest});
  dir.write("BIG.TXT", longest + "b\r\n");
  open_for_reading("BIG.TXT", 1);
  EXPECT_EQ(error_of([] { read_text_line(1); }), 5);
}

TEST_F(ChannelsTest, WritingBuffersCutsOffOldContentAndEndsLines) {
  dir.write("OUT.TXT", std::string(1000, 'o'));
  open_for_writing("out.txt", 2);
  EXPECT_EQ(dir.read("OUT.TXT").size(), 1000u) << "old content stays until the first write-out";
  write_text_line(2, "X");
  write_text_line(2, "");
  close_channel(2);
  EXPECT_EQ(dir.read("OUT.TXT"), "X\r\n\r\n");

  // Nothing is written this time, so the close itself has to cut off the five bytes left by the
  // first round.
  open_for_writing("OUT.TXT", 2);
  close_channel(2);
  EXPECT_EQ(dir.read("OUT.TXT"), "") << "closing without a line leaves an empty file";
}

TEST_F(ChannelsTest, LongOutputReachesTheFileWhole) {
  std::string expected;
  open_for_writing("OUT.TXT", 2);
  for (int i = 0; i < 300; ++i) {
    // The changing lengths move the places where the buffer fills, and the 300 lines come to more
    // than five buffers. Bytes 0 and 26, which the reader drops or stops at, have to reach the
    // file as they are.
    std::string line = std::string(static_cast<std::size_t>(i % 7), 'z') + std::to_string(i) + std::string("\0\x1a", 2);
    write_text_line(2, line);
    expected += line + "\r\n";
  }
  close_channel(2);
  EXPECT_EQ(dir.read("OUT.TXT"), expected);
}

// Lines built in the buffer's room, and those written as texts where the
// room ran short, reach the file in their order as write_text_line alone
// would write them.
TEST_F(ChannelsTest, LinesBuiltInTheBufferReachTheFileInOrder) {
  std::string expected;
  int in_room = 0, as_text = 0;
  open_for_writing("OUT.TXT", 2);
  for (int i = 0; i < 300; ++i) {
    const std::string line = std::string(static_cast<std::size_t>(i % 50), 'q') + std::to_string(i);
    // The size asked for leaves out CR LF, for which text_line_room allows by itself. A line built
    // here counts only once end_line_in_room is called with its length; copy adds no closing zero,
    // so it stays within the bytes asked for.
    if (char* room = text_line_room(2, line.size())) {
      line.copy(room, line.size());
      end_line_in_room(2, line.size());
      ++in_room;
    } else {
      write_text_line(2, line);
      ++as_text;
    }
    expected += line + "\r\n";
  }
  close_channel(2);
  EXPECT_EQ(dir.read("OUT.TXT"), expected);
  // Both counts are checked because the file would look right even if one of the two ways had
  // never been taken.
  EXPECT_GT(in_room, 0);
  EXPECT_GT(as_text, 0) << "some lines must have met a full buffer";
}

TEST_F(ChannelsTest, ContinuedFileKeepsItsLines) {
  dir.write("OUT.TXT", "old\r\n");
  // Opened as for emptying, then continued before anything is written out.
  open_for_writing("OUT.TXT", 3);
  continue_writing(3);
  write_text_line(3, "new");
  close_channel(3);
  EXPECT_EQ(dir.read("OUT.TXT"), "old\r\nnew\r\n");
  open_for_writing("OUT.TXT", 3);
  // The first round continued a file put there from outside; this one continues what the run
  // itself left, which must still match for the open not to fail with 70.
  continue_writing(3);
  write_text_line(3, "more");
  close_channel(3);
  EXPECT_EQ(dir.read("OUT.TXT"), "old\r\nnew\r\nmore\r\n");
  EXPECT_EQ(error_of([] { continue_writing(3); }), 52) << "a closed channel";

  FaultyFiles faults{files()};
  faults.fail(FileCall::seek_to_end, 1, platform::failed(platform::FileFailure::access_denied));
  open_for_writing("OUT.TXT", 3);
  EXPECT_EQ(error_of([] { continue_writing(3); }), 75);
  EXPECT_EQ(channel_full_path(3), "") << "the channel is free after a failed seek";
  // An ordinary close would have emptied the file, as nothing was written out. A failed seek
  // therefore has to free the channel without that cut-off, or the old lines would be lost.
  EXPECT_EQ(dir.read("OUT.TXT"), "old\r\nnew\r\nmore\r\n") << "nothing cut off";
}

TEST_F(ChannelsTest, NewFileTakesTheGivenSpelling) {
  open_for_writing("filedirg.001", 2);
  // The full path is given in capitals although the file on the host keeps the lower-case
  // spelling, so the path is no guide to the name on disk.
  EXPECT_EQ(channel_full_path(2), "C:\\FILEDIRG.001");
  close_channel(2);
  EXPECT_TRUE(dir.exists("filedirg.001"));
  EXPECT_FALSE(dir.exists("FILEDIRG.001"));
}

TEST_F(ChannelsTest, OpenFailuresGiveTheirNumbers) {
  dir.write("HERE.TXT", "x");
  dir.make_dir("ADIR");
  struct Case {
    const char* name;
    std::function<void()> step;
    int number;
  };
  const std::vector<Case> cases = {
      {"missing file for reading", [] { open_for_reading("MISSING.TXT", 1); }, 53},
      {"missing directory for writing", [] { open_for_writing("NODIR\\OUT.TXT", 1); }, 76},
      {"missing directory for reading", [] { open_for_reading("NODIR\\IN.TXT", 1); }, 76},
      {"drive without a setting", [] { open_for_writing("Q:\\OUT.TXT", 1); }, 68},
      {"forbidden byte", [] { open_for_writing("A+B.TXT", 1); }, 64},
      {"directory of that name", [] { open_for_writing("ADIR", 1); }, 75},
      {"channel above 255", [] { open_for_reading("HERE.TXT", 256); }, 52},
      {"negative channel", [] { open_for_reading("HERE.TXT", -1); }, 52},
      {"channel 0", [] { open_for_reading("HERE.TXT", 0); }, 52},
      {"empty name", [] { open_for_writing("", 1); }, 52},
  };
  // Most rows use channel 1 again, so a failed open must leave the channel free for the next row.
  for (const Case& c : cases) EXPECT_EQ(error_of(c.step), c.number) << c.name;
}

// A look-up fails where an open would, and creates nothing.
TEST_F(ChannelsTest, FileExistsFailsWhereAnOpenWould) {
  // Stored in lower case and looked up in capitals, so the existing-file rows also cover the
  // search that ignores case.
  dir.write("here.txt", "x");
  dir.make_dir("ADIR");
  using platform::Access;
  struct Case {
    const char* name;
    const char* file;
    Access access;
    int number;  // raised, 0 for none
    bool exists;
  };
  const std::vector<Case> cases = {
      {"existing file, any case", "HERE.TXT", Access::read, 0, true},
      {"existing file to be written", "HERE.TXT", Access::write, 0, true},
      {"missing file", "NEW.TXT", Access::write, 0, false},
      {"missing directory", "NODIR\\OUT.TXT", Access::write, 76, false},
      {"drive without a setting", "Q:\\OUT.TXT", Access::write, 68, false},
      {"above the drive's root", "..\\OUT.TXT", Access::write, 64, false},
      {"directory of that name, read", "ADIR", Access::read, 0, true},
      {"directory of that name, written", "ADIR", Access::write, 75, false},
      {"empty name", "", Access::read, 52, false},
  };
  for (const Case& c : cases) {
    // Set anew for each row: where file_exists raises an error nothing is assigned, and the value
    // stays false as the table expects.
    bool exists = false;
    EXPECT_EQ(error_of([&] { exists = file_exists(c.file, c.access); }), c.number) << c.name;
    EXPECT_EQ(exists, c.exists) << c.name;
  }
  EXPECT_FALSE(dir.exists("NEW.TXT"));
  EXPECT_FALSE(dir.exists("new.txt"));
}

TEST_F(ChannelsTest, SameFileOnTwoChannels) {
  dir.write("HERE.TXT", "x\r\n");
  open_for_reading("HERE.TXT", 1);
  open_for_reading("here.txt", 2);
  // Two readers of one file are allowed, so this 55 comes from the channel being taken and not
  // from the file; the next one comes from the file, as channel 3 is free.
  EXPECT_EQ(error_of([] { open_for_reading("HERE.TXT", 1); }), 55) << "channel already open";
  EXPECT_EQ(error_of([] { open_for_writing("HERE.TXT", 3); }), 55) << "open for reading elsewhere";
  close_all_channels();
  open_for_writing("HERE.TXT", 3);
  EXPECT_EQ(error_of([] { open_for_reading("HERE.TXT", 1); }), 55) << "open for writing elsewhere";
}

TEST_F(ChannelsTest, ChannelUseErrors) {
  dir.write("IN.TXT", "x\r\n");
  open_for_reading("IN.TXT", 1);
  open_for_writing("OUT.TXT", 2);
  struct Case {
    const char* name;
    std::function<void()> step;
    int number;
  };
  // Channel 1 reads, 2 writes and 9 is closed. The wrong direction does not give one number
  // throughout: reading a line from a writing channel is 62, as at the end of a file, while its
  // end test is 54.
  const std::vector<Case> cases = {
      {"read a closed channel", [] { read_text_line(9); }, 52},
      {"end test of a closed channel", [] { text_at_end(9); }, 52},
      {"write a closed channel", [] { write_text_line(9, "x"); }, 52},
      {"read a writing channel", [] { read_text_line(2); }, 62},
      {"end test of a writing channel", [] { text_at_end(2); }, 54},
      {"write a reading channel", [] { write_text_line(1, "x"); }, 54},
      {"view a line of a writing channel", [] { Text room; read_text_line_view(2, room); }, 62},
      {"room in a closed channel", [] { text_line_room(9, 1); }, 52},
      {"room in a reading channel", [] { text_line_room(1, 1); }, 54},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.step), c.number) << c.name;
  EXPECT_NO_THROW(close_channel(9)) << "closing a closed channel does nothing";
}

TEST_F(ChannelsTest, FullDiskClosesTheChannelAndKeepsWhatFitted) {
  FaultyFiles faults{files()};
  faults.fill_disk_after(700);
  open_for_writing("OUT.TXT", 2);
  std::string line(98, 'd');  // 100 bytes with the line end
  int number = error_of([&] {
    // The lines come to 2000 bytes, so the disk fills during a write-out within the loop and not
    // at the close. The first buffer fits below 700 bytes and the second only in part, and that
    // part is kept.
    for (int i = 0; i < 20; ++i) write_text_line(2, line);
  });
  EXPECT_EQ(number, 61);
  EXPECT_EQ(channel_full_path(2), "") << "the channel is free after a full disk";
  EXPECT_EQ(dir.read("OUT.TXT").size(), 700u);
}

// A file longer than what fits before the disk is full: the new bytes go
// over the old ones, and the file ends where the disk stopped taking them.
TEST_F(ChannelsTest, FullDiskOverALongerOldFileLeavesOnlyTheNewBytes) {
  dir.write("OUT.TXT", std::string(3000, 'o'));
  FaultyFiles faults{files()};
  faults.fill_disk_after(700);
  open_for_writing("OUT.TXT", 2);
  const std::string line(98, 'n');  // 100 bytes with the line end
  EXPECT_EQ(error_of([&] {
              for (int i = 0; i < 20; ++i) write_text_line(2, line);
            }),
            61);
  // Seven lines of 100 bytes make exactly the 700 that fitted; any of the other 2300 old bytes
  // left behind would show as a longer file.
  std::string expected;
  while (expected.size() < 700) expected += line + "\r\n";
  EXPECT_EQ(dir.read("OUT.TXT"), expected.substr(0, 700));
}

TEST_F(ChannelsTest, FullDiskAtCloseStillClosesTheOthers) {
  FaultyFiles faults{files()};
  open_for_writing("A.TXT", 1);
  open_for_writing("B.TXT", 2);
  write_text_line(1, "first");
  write_text_line(2, "second");
  // Both lines are far shorter than the buffer and still wait in it, so the full disk is first met
  // in the closes. The failure on one channel must not keep the other open, and it is still
  // raised.
  faults.fill_disk_after(0);
  EXPECT_EQ(error_of([] { close_all_channels(); }), 61);
  EXPECT_EQ(channel_full_path(1), "");
  EXPECT_EQ(channel_full_path(2), "");
}

TEST_F(ChannelsTest, CriticalErrorsRecordTheDeviceAndMapToNumbers) {
  using platform::CriticalCode;
  struct Case {
    CriticalCode code;
    bool on_disk;
    std::string device;
    int number;
    std::int16_t device_code;
    std::string device_name;
  };
  // The same code can give another number on a disk than on a character device: not ready is 71 or
  // 24. A disk records the code itself, a device the code with the top bit of 16 set, so 9 becomes
  // 9 - 32768 = -32759. Device names are filled with blanks to eight characters, drive names are
  // not.
  const std::vector<Case> cases = {
      {CriticalCode::write_protected, true, "A:", 70, 0, "A:"},
      {CriticalCode::invalid_unit, true, "A:", 68, 1, "A:"},
      {CriticalCode::not_ready, true, "A:", 71, 2, "A:"},
      {CriticalCode::unrecognised_medium, true, "B:", 72, 7, "B:"},
      {CriticalCode::out_of_paper, false, "PRN", 27, -32759, "PRN     "},
      {CriticalCode::write_fault, true, "C:", 25, 10, "C:"},
      {CriticalCode::not_ready, false, "AUX", 24, -32766, "AUX     "},
      {CriticalCode::unrecognised_medium, false, "CON", 57, -32761, "CON     "},
      {CriticalCode::general_failure, true, "D:", 57, 12, "D:"},
  };
  dir.write("IN.TXT", "x\r\n");
  for (const Case& c : cases) {
    FaultyFiles faults{files()};
    // The open succeeds and the failure shows at the first line, because the file is not read
    // until then.
    faults.fail(FileCall::read, 1, platform::critical_failure(c.code, c.device, c.on_disk));
    open_for_reading("IN.TXT", 1);
    EXPECT_EQ(error_of([] { read_text_line(1); }), c.number) << "code " << static_cast<int>(c.code);
    EXPECT_EQ(device_error_code(), c.device_code) << "code " << static_cast<int>(c.code);
    EXPECT_EQ(device_name(), c.device_name) << "code " << static_cast<int>(c.code);
    EXPECT_NE(channel_full_path(1), "") << "a failed read leaves the channel open";
    // A failed read leaves the channel open, unlike a failed write-out, so it has to be closed
    // before the next row can open it.
    close_channel(1);
  }
}

TEST_F(ChannelsTest, HostFailuresOnOpenGiveTheirNumbers) {
  using platform::FileFailure;
  struct Case {
    FileFailure failure;
    int reading;
    int writing;
  };
  const std::vector<Case> cases = {
      {FileFailure::no_free_handle, 67, 67},
      {FileFailure::sharing_violation, 70, 70},
      {FileFailure::access_denied, 75, 75},
      {FileFailure::other, 53, 67},
  };
  dir.write("HERE.TXT", "x");
  for (const Case& c : cases) {
    FaultyFiles faults{files()};
    faults.fail(FileCall::open_existing, 1, platform::failed(c.failure));
    EXPECT_EQ(error_of([] { open_for_reading("HERE.TXT", 1); }), c.reading);
    // Armed anew for the second open. An open for writing also tries the existing file first, so
    // the same call fails in both, yet an unspecified failure reads as 53 for an input and 67 for
    // an output.
    faults.fail(FileCall::open_existing, 1, platform::failed(c.failure));
    EXPECT_EQ(error_of([] { open_for_writing("HERE.TXT", 1); }), c.writing);
  }
  FaultyFiles faults{files()};
  // NEW.TXT is not there, so the open for writing goes on to create it and meets the failure in
  // that call.
  faults.fail(FileCall::create, 1, platform::failed(FileFailure::directory_full));
  EXPECT_EQ(error_of([] { open_for_writing("NEW.TXT", 1); }), 67) << "directory full";
  faults.fail(FileCall::create, 1, platform::failed(FileFailure::access_denied));
  EXPECT_EQ(error_of([] { open_for_writing("NEW.TXT", 1); }), 75) << "creation refused";
}


// What a file held before the run writes it anew: its bytes whole, past
// every line rule and block size, and no input of the run, so the run may
// then write it. Nothing for a file not there or one the run wrote.
TEST_F(ChannelsTest, ReadBeforeRewritingGivesTheOldBytesAndStillLetsTheFileBeWritten) {
  const std::string old = "a\nb\r\0c\x1A" "after the mark" + std::string(70000, 'x');
  dir.write("OLD.TXT", old);
  EXPECT_EQ(read_before_rewriting("old.txt"), old);
  open_for_writing("OLD.TXT", 3);
  note_opened(3);
  write_text_line(3, "new");
  close_channel(3);
  EXPECT_EQ(dir.read("OLD.TXT"), "new\r\n");
  // The file exists and holds "new", but those bytes are the run's own and not old content, so
  // nothing is given.
  EXPECT_EQ(read_before_rewriting("OLD.TXT"), std::nullopt) << "written by the run";
  EXPECT_EQ(read_before_rewriting("NEW.TXT"), std::nullopt) << "no file there";
  EXPECT_EQ(read_before_rewriting("NODIR\\NEW.TXT"), std::nullopt) << "no folder there";
  // A missing folder counts as no file, but a drive that cannot be resolved is still an error.
  EXPECT_EQ(error_of([] { read_before_rewriting("Q:\\OLD.TXT"); }), 68) << "drive without a setting";
  // Not waited on for a writer: the open for writing refuses it.
  ASSERT_EQ(mkfifo((dir / "PIPE.TXT").c_str(), 0644), 0);
  EXPECT_EQ(read_before_rewriting("PIPE.TXT"), std::nullopt) << "a FIFO";
  dir.make_dir("ADIR");
  EXPECT_EQ(read_before_rewriting("ADIR"), std::nullopt) << "a folder";
  EXPECT_FALSE(dir.exists("new.txt"));
}

TEST_F(ChannelsTest, ReadBeforeRewritingFailsAsReadingWouldAndLeavesNothingOpen) {
  using platform::FileFailure;
  struct Case {
    const char* file;
    FileCall call;
    FileFailure failure;
    int number;
  };
  // The first two rows fail before the file is open; the last fails with it open, so that path has
  // to close it as well.
  const std::vector<Case> cases = {
      {"LOCKED.TXT", FileCall::open_existing, FileFailure::sharing_violation, 70},
      {"DENIED.TXT", FileCall::open_existing, FileFailure::access_denied, 75},
      {"UNREAD.TXT", FileCall::read, FileFailure::access_denied, 75},
  };
  for (const Case& c : cases) {
    dir.write(c.file, "old\r\n");
    FaultyFiles faults{files()};
    faults.fail(c.call, 1, platform::failed(c.failure));
    EXPECT_EQ(error_of([&] { read_before_rewriting(c.file); }), c.number) << c.file;
    // The file is not held: it can be written at once.
    open_for_writing(c.file, 3);
    close_channel(3);
    // The open and close without a line empty the file, which shows that the failed reading
    // neither held it nor marked it as an input barred from writing.
    EXPECT_EQ(dir.read(c.file), "") << c.file;
  }
}

}  // namespace
}  // namespace rf
