/*
 * Entry point of a command-line converter that turns a DOS folder listing, MAKEDATA.001, into
 * filedirg.001 with its paths rewritten for Linux. It does no converting itself: main fills in a
 * program description and an option table, and hands both to the shared run function. The
 * conversion, the dry check and the option handlers go along as function pointers, so the code
 * called decides which of them runs. Whatever that call returns becomes the exit status.
 */
#include "listconv/listing.h"
#include "listconv/listing_check.h"
#include "runframe/charset.h"
#include "runframe/command_line.h"

namespace {

// Kept by hand in step with the option table in main: an option or charset added there needs its
// lines here too. Both entry layouts give the description 40 columns (6-45 and 4-43), so a number
// of 100 or more moves the path from column 46 to 44. The break statuses are 128 plus the signal
// number: 130 for SIGINT (2), 143 for SIGTERM (15), 129 for SIGHUP (1).
constexpr const char* help_text =
    "Usage: listconv [OPTION]...\n"
    "Convert the DOS folder listing MAKEDATA.001 in the current folder into\n"
    "filedirg.001, each DOS path rewritten under /mnt/DOS_<drive>\n"
    "(C:\\TOOLS\\EDIT\\ becomes /mnt/DOS_C/tools/edit). Entries under D:\\SCRAP\\\n"
    "are left out. Both files are DOS text: code page 437 (see --input-charset),\n"
    "CR LF line ends.\n"
    "\n"
    "MAKEDATA.001 has one entry per line: the number in columns 1-3; below 100\n"
    "the description in columns 6-45 and the path from column 46, from 100 on\n"
    "the description in columns 4-43 and the path from column 44.\n"
    "\n"
    "Drive X: is the folder named by DOS_DRIVE_X; with no setting, C: is the\n"
    "current folder. /mnt/DOS_<drive> is fixed text, whatever the settings say.\n"
    "\n"
    "      --check    read MAKEDATA.001, write nothing, and report what a run would\n"
    "                 do: entries kept, dropped, paths cut or without their\n"
    "                 closing \\, numbers too wide, odd line ends\n"
    "                 (exit status 0 all kept, 1 something dropped or cut,\n"
    "                 2 a run would stop with an error report)\n"
    "      --charset=cp437|utf-8\n"
    "                 what filedirg.001 is written in: the listing's code page\n"
    "                 437 bytes (cp437, the default), or UTF-8 (utf-8), so that\n"
    "                 its paths name the files as Linux shows them\n"
    "      --input-charset=cp437|cp1252|latin1|utf-8\n"
    "                 what MAKEDATA.001 was saved in: code page 437 (cp437, the\n"
    "                 default: DOS editors), code page 1252 (cp1252: Windows\n"
    "                 editors), Latin-1 (latin1) or UTF-8 (utf-8: Linux editors);\n"
    "                 one that opens with a UTF-16 byte order mark is read as\n"
    "                 UTF-16 whatever this says. Each character takes one\n"
    "                 column; one that code page 437 lacks is written in UTF-8\n"
    "                 with --charset=utf-8, else as \", ', - or ..., or ?\n"
    "  -C DIR         run as if started in the folder DIR\n"
    "  -h, --help     display this help and exit (/? too)\n"
    "      --version  output version information and exit\n"
    "\n"
    "Any other word is refused (exit status 2) before anything is read or written.\n"
    "A run shows its announcement and, after a failure, a one-line error report\n"
    "that waits for a key, and a line on standard error that names the file,\n"
    "its Linux path, the drive setting and the cause.\n"
    "A run that stops early (an error report, Ctrl-C, SIGTERM, SIGHUP) puts\n"
    "filedirg.001 back as it was before the run. Exit status: 0 all done, 1 an\n"
    "error report, 130/143/129 Ctrl-C/SIGTERM/SIGHUP, 255 a report not shown.\n"
    "Full documentation: man listconv\n";

}  // namespace

int main(int argc, char** argv) {
  // The blank after \xEC also ends the escape: C is a hex digit, so without it the compiler would
  // read \xECC, too large for a char.
  rf::ProgramDescription program{"LISTCONV", " \xEC Converting MAKEDATA.001 to filedirg.001", listconv::convert_listing,
                                 nullptr};
  // Must be set before the call below, and agree with the name in the title and the help text.
  program.output_name = "filedirg.001";
  // Each option row pairs a name with its accepted values as prose and the function that takes the
  // value; changing the prose alone changes no behaviour.
  return rf::run_with_options(argc, argv, {"listconv", help_text, listconv::check_listing,
                                                {{"--charset", "cp437 or utf-8", listconv::take_charset_option},
                                                 {"--input-charset", "cp437, cp1252, latin1 or utf-8",
                                                  rf::take_input_charset_option}}},
                              program);
}
