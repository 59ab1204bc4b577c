/*
 * Starts the program: it sets up the allocator, creates the state of the run, describes the
 * program to the run frame and hands over to run_with_options, whose result is the exit status.
 * The work sits in callbacks: run_builder works on the RunState, and show_summary and line_reached
 * read it afterwards or meanwhile. They share it by reference, so it has to exist before they are
 * built and outlast their last call.
 */
#include <malloc.h>

#include "descbuild/builder.h"
#include "descbuild/catalogue_check.h"
#include "descbuild/entry_options.h"
#include "runframe/charset.h"
#include "runframe/command_line.h"

namespace {

// Neighbouring literals join into one string, so each line needs its own \n. The text repeats
// facts kept elsewhere and has to change with them: columns 18 and 19-48 follow from drive_column,
// directory_column and directory_width in folder_output.cpp (19 + 30 - 1 = 48), and the values of
// --charset, --names and --input-charset stand again in the option table in main.
constexpr const char* help_text =
    "Usage: descbuild [OPTION]...\n"
    "Write a descript.ion file into every folder of a DOS file collection, from\n"
    "the catalogue IONFILES.TXT and the folder list FILEDIR.1ST in the current\n"
    "folder. Both are DOS text: code page 437 (see --input-charset), CR LF line\n"
    "ends.\n"
    "\n"
    "IONFILES.TXT is made of groups: a folder record (1 in column 1, the folder\n"
    "name from column 3), directly followed by a file record (2, the file name\n"
    "in columns 3-14), description records (3, text from column 3), and a line\n"
    "that ends the group. Each file needs its own folder record.\n"
    "FILEDIR.1ST has one folder per line: the drive letter in column 18, the\n"
    "directory in columns 19-48, the folder name exactly as the catalogue spells\n"
    "it (case and trailing blanks count) from column 50.\n"
    "Each group becomes the line \"name  description\" in its folder's descript.ion;\n"
    "a name holding a blank is put in double quotes (\"my notes.txt\"  Notes).\n"
    "\n"
    "Drive X: is the folder named by DOS_DRIVE_X; with no setting, C: is the\n"
    "current folder.\n"
    "\n"
    "      --check    read the input files, write nothing, and report what a run\n"
    "                 would do: groups written per descript.ion, groups dropped,\n"
    "                 where the run would stop, missing folders and drives,\n"
    "                 characters dropped from descriptions, existing files\n"
    "                 replaced and the entries they lose (or keep, with\n"
    "                 --keep), look-alike folders\n"
    "                 (exit status 0 all written, 1 something dropped,\n"
    "                 2 a run would stop before the end)\n"
    "      --charset=ascii|cp437|utf-8\n"
    "                 what descriptions keep beyond printable ASCII: nothing\n"
    "                 (ascii, the default, for any DOS reader), code page 437\n"
    "                 bytes (cp437, for DOS readers that show them), or UTF-8\n"
    "                 (utf-8, for Linux readers); a catalogue line in UTF-8 is\n"
    "                 read as UTF-8 with either of the last two; quotes, dashes\n"
    "                 and the ellipsis that ascii or cp437 lack become \", - and ...\n"
    "      --input-charset=cp437|cp1252|latin1|utf-8\n"
    "                 what IONFILES.TXT and FILEDIR.1ST were saved in: code page\n"
    "                 437 (cp437, the default: DOS editors), code page 1252\n"
    "                 (cp1252: Windows editors), Latin-1 (latin1) or UTF-8\n"
    "                 (utf-8: Linux editors); a file that opens with a UTF-16\n"
    "                 byte order mark (Windows \"Unicode\") is read as UTF-16\n"
    "                 whatever this says\n"
    "      --names=dos|host\n"
    "                 how entries name their files: the catalogue's name in\n"
    "                 lower case (dos, the default), or the file's own name in\n"
    "                 its folder (host, for Linux readers that compare names\n"
    "                 exactly; a file not in its folder, or whose name holds a\n"
    "                 control character or a double quote, keeps the dos form)\n"
    "      --keep     keep the entries of an existing descript.ion for files the\n"
    "                 catalogue does not describe (entries written by hand, or\n"
    "                 the ones a CD came with), as they stand, after the\n"
    "                 catalogue's entries; entries for described files are\n"
    "                 replaced; without it, a run replaces the whole file\n"
    "  -C DIR         run as if started in the folder DIR\n"
    "  -h, --help     display this help and exit (/? too)\n"
    "      --version  output version information and exit\n"
    "\n"
    "Any other word is refused (exit status 2) before anything is read or written.\n"
    "A run shows each descript.ion it starts and a summary, and waits for Enter;\n"
    "with no keys to give, run it as: descbuild </dev/null\n"
    "After an error report a line on standard error names the file, its Linux\n"
    "path, the drive setting and the cause.\n"
    "A run that stops early (an error report, Ctrl-C, SIGTERM, SIGHUP) puts every\n"
    "descript.ion back as it was before the run. Exit status: 0 all done, 1 an\n"
    "error report, 130/143/129 Ctrl-C/SIGTERM/SIGHUP, 255 a report not shown.\n"
    "Full documentation: man descbuild\n";

}  // namespace

// The mallopt call comes first, before any table of the run can grow. glibc starts from the same
// 128 KiB but raises its threshold when a larger mapped block is freed, and later blocks could
// then come from the heap; setting the value explicitly turns that adjustment off.
int main(int argc, char** argv) {
  // The tables a run grows by doubling (one record per folder met) are
  // mapped on their own above this size, so the room each leaves behind as
  // it moves goes back to the system instead of staying with the process.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // Kept here, not in run_builder, as the summary of the shutdown shows it
  // also after run_builder has left through a failure.
  descbuild::RunState run;
  // Both lambdas refer to run instead of copying it, so the summary shows the counts as the
  // builder left them. In the title the blank after \xEC is needed: a hex escape takes in all hex
  // digits that follow, and the C of Creating is one.
  rf::ProgramDescription program{"DESCBUIL", " \xEC Creating descript.ion files",
                                 [&run] { descbuild::run_builder(run); }, [&run] { descbuild::show_summary(run); }};
  program.output_name = "descript.ion";
  program.input_line = "catalogue line";
  // A function and not a number, as the count has to be read at the moment it is asked for; a
  // value stored here would stay at its start.
  program.line_reached = [&run] { return static_cast<long>(run.records_read); };
  // The first table holds the options with a value, each with a text of the accepted values and
  // the function that takes it; the second holds --keep, which has no value and so no such text.
  // An option added to either needs its lines in help_text too.
  return rf::run_with_options(argc, argv, {"descbuild", help_text, descbuild::check_catalogue,
                                                {{"--charset", "ascii, cp437 or utf-8", descbuild::take_charset_option},
                                                 {"--names", "dos or host", descbuild::take_names_option},
                                                 {"--input-charset", "cp437, cp1252, latin1 or utf-8",
                                                  rf::take_input_charset_option}},
                                                {{"--keep", descbuild::take_keep_option}}},
                              program);
}
