// The built descbuild on host names as collections copied to Linux have
// them: folders and files named by the short names Windows gave them, host
// names no entry line can hold, and DOS names that stay what they were
// while the run makes its own files beside them.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/end_to_end/process.h"
#include "tests/support/end_to_end/programs.h"
#include "tests/support/unit/input_lines.h"
#include "tests/support/unit/scratch_dir.h"

namespace {

using namespace testing_support;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A FILEDIR.1ST directory as a catalogue made under Windows or DOS gives it,
// and the host folder the run then writes its descript.ion into.
struct FolderCase {
  const char* name;
  std::vector<std::string> folders;  // on the host
  std::string directory;             // in FILEDIR.1ST
  const char* written;               // nullptr: no such folder (error 76)
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class ShortNamedFolders : public ::testing::TestWithParam<FolderCase> {};

TEST_P(ShortNamedFolders, LeadToTheirHostFolder) {
  const FolderCase& c = GetParam();
  ScratchDir dir;
  for (const std::string& folder : c.folders) dir.make_dir(folder);
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", c.directory, "Notes")}));
  dir.write("IONFILES.TXT", group("Notes", "README.TXT", "Read me"));
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
  const ProcessResult run = run_in(dir.path(), descbuild_binary());
  if (!c.written) {
    EXPECT_TRUE(contains(run.errors, "holds no folder named " + c.directory.substr(1) + " in any case")) << run.errors;
    EXPECT_TRUE(contains(check.output, "Listed directories that do not exist (error 76): 1")) << check.output;
    return;
  }
  EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
  EXPECT_EQ(dir.read(std::string(c.written) + "/descript.ion"), "readme.txt  Read me\r\n");
  for (const std::string& folder : c.folders) {
    if (folder != c.written) {
      EXPECT_FALSE(dir.exists(folder + "/descript.ion")) << folder;
    }
  }
  EXPECT_TRUE(contains(check.output, "Listed directories that do not exist (error 76): 0")) << check.output;
  EXPECT_EQ(check.exit_status, 0) << check.output;
}

std::vector<std::string> numbered(const std::string& prefix, int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(prefix + (i < 10 ? "0" : "") + std::to_string(i));
  return names;
}

const std::vector<std::string> archives = {"archive_2023", "archive_2024"};

INSTANTIATE_TEST_SUITE_P(
    Descbuild, ShortNamedFolders,
    ::testing::Values(
        FolderCase{"WindowsPath", {"Program Files/Long Folder Name"}, "\\PROGRA~1\\LONGFO~1",
                   "Program Files/Long Folder Name"},
        FolderCase{"TodaysForm", archives, "\\ARCHIVE_.202", "archive_2023"},
        FolderCase{"TodaysTail", archives, "\\ARCHIV~2.202", "archive_2024"},
        FolderCase{"ShortNameWithTheFormsExtension", archives, "\\ARCHIV~1.202", "archive_2023"},
        FolderCase{"ShortNameOfTheFirst", archives, "\\ARCHIV~1", "archive_2023"},
        FolderCase{"ShortNameOfTheSecond", archives, "\\ARCHIV~2", "archive_2024"},
        FolderCase{"SixOrFewerBeforeTheDot", {"my doc.old"}, "\\MYDOC~1.OLD", "my doc.old"},
        FolderCase{"SeveralDots", {"backup.2023.tar"}, "\\BACKUP~1.TAR", "backup.2023.tar"},
        FolderCase{"ALeadingDot", {".config"}, "\\CONFIG~1", ".config"},
        FolderCase{"TheNinthOfOneBasis", numbered("Area 00", 12), "\\AREA00~9", "Area 0008"},
        FolderCase{"TheTenthLeavesFiveOfTheBasis", numbered("Area 00", 12), "\\AREA0~10", "Area 0009"},
        FolderCase{"TheTwelfth", numbered("Area 00", 12), "\\AREA0~12", "Area 0011"},
        FolderCase{"AValid83NameInLowerCase", {"games"}, "\\GAMES", "games"},
        FolderCase{"HasNoShortName", {"games"}, "\\GAMES~1", nullptr},
        FolderCase{"NoNumberPastTheNames", archives, "\\ARCHIV~3", nullptr}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return std::string(info.param.name); });

// The catalogue's file names as Windows shortened them: found in their
// folder by the run under --names=host and by the check, with or without.
TEST(ShortNamedFiles, AreTheFilesOfTheirFolder) {
  ScratchDir dir;
  const std::string folder = "Program Files/Long Folder Name";
  for (const char* file : {"My Notes.txt", "My Notes (old).txt", "readme.txt"}) dir.write(folder + "/" + file, "x");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\PROGRA~1\\LONGFO~1", "Notes")}));
  dir.write("IONFILES.TXT", group("Notes", "MYNOTE~1.TXT", "Old notes") + group("Notes", "MYNOTE~2.TXT", "Notes") +
                                group("Notes", "README.TXT", "Read me") + group("Notes", "README~1.TXT", "None"));

  const ProcessResult plain = run_in(dir.path(), descbuild_binary());
  EXPECT_EQ(plain.exit_status, 0) << plain.output << plain.errors;
  EXPECT_EQ(dir.read(folder + "/descript.ion"),
            "mynote~1.txt  Old notes\r\nmynote~2.txt  Notes\r\nreadme.txt  Read me\r\nreadme~1.txt  None\r\n");

  // "My Notes (old).txt" is first in byte order: the blank before the dot.
  const ProcessResult host = run_in(dir.path(), descbuild_binary(), {}, {"--names=host"});
  EXPECT_EQ(host.exit_status, 0) << host.output << host.errors;
  EXPECT_EQ(dir.read(folder + "/descript.ion"),
            "\"My Notes (old).txt\"  Old notes\r\n\"My Notes.txt\"  Notes\r\nreadme.txt  Read me\r\n"
            "readme~1.txt  None\r\n");

  for (const std::vector<std::string>& options :
       {std::vector<std::string>{"--check"}, std::vector<std::string>{"--check", "--names=host"}}) {
    const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, options);
    EXPECT_TRUE(contains(check.output, "Files not in their folder (names compared without regard to case): 1\n  C:"
                                       "\\PROGRA~1\\LONGFO~1\\readme~1.txt (catalogue line 14)\n"))
        << check.output;
    if (options.size() == 2) {
      EXPECT_TRUE(contains(check.output, "Entries a run names as the host spells the file (--names=host): 3, in the "
                                         "lower-case DOS form as their file is not in its folder: 1"))
          << check.output;
    }
  }
}

// mtools writes long names onto a FAT disk with the short names Windows
// gives them: files copied there in byte order get the numbers by which a
// run finds their Linux copies, so a catalogue made from the disk names
// every one of them.
TEST(ShortNamesAsAFatDiskHasThem, FindTheLinuxCopies) {
  for (const char* tool : {"mkfs.vfat", "mcopy", "mdir"}) {
    if (find_program(tool).empty()) GTEST_SKIP() << tool << " is not installed";
  }
  ProcessOptions quiet;
  quiet.environment = {{"MTOOLS_SKIP_CHECK", "1"}, {"LC_ALL", "C"}};
  ScratchDir dir;
  const std::string image = dir / "disk.img";
  ASSERT_EQ(run_process(find_program("mkfs.vfat"), quiet, {"-C", image, "1440"}).exit_status, 0);
  std::vector<std::string> names = numbered("Area 00", 12);
  for (const char* name : {"My Notes (old).txt", "My Notes.txt", ".profile", "a.b.c.txt", "a+b;c.txt",
                           "archive.tar.gz", "archive_2023", "archive_2024", "index.html", "my doc.txt",
                           "version 1.2.3", "Long Folder Name"}) {
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    dir.write("files/" + name, "x");
    ASSERT_EQ(run_process(find_program("mcopy"), quiet, {"-i", image, dir / "files/" + name, "::" + name}).exit_status,
              0)
        << name;
  }
  // "MYNOTE~1 TXT         2 2026-12-31   1:58  My Notes (old).txt"
  const std::string listing = run_process(find_program("mdir"), quiet, {"-i", image, "::"}).output;
  const auto trimmed = [](std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
  };
  std::string catalogue, expected;
  std::size_t start = 0;
  for (const std::string& name : names) {
    const std::size_t end = listing.find("  " + name + "\n", start);
    ASSERT_NE(end, std::string::npos) << name << " is not in mdir's listing:\n" << listing;
    const std::size_t line = listing.rfind('\n', end) + 1;
    const std::string extension = trimmed(listing.substr(line + 9, 3));
    const std::string short_name = trimmed(listing.substr(line, 8)) + (extension.empty() ? "" : "." + extension);
    catalogue += group("Files", short_name, "was " + short_name);
    expected += (name.find(' ') != std::string::npos ? "\"" + name + "\"" : name) + "  was " + short_name + "\r\n";
    start = end;
  }
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\FILES", "Files")}));
  dir.write("IONFILES.TXT", catalogue);
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check"});
  EXPECT_TRUE(contains(check.output, "Files not in their folder (names compared without regard to case): 0"))
      << check.output;
  const ProcessResult run = run_in(dir.path(), descbuild_binary(), {}, {"--names=host"});
  EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
  EXPECT_EQ(dir.read("files/descript.ion"), expected);
}

// Host names no entry line may hold as they are. Each file is named in the
// catalogue by a DOS name that finds it; with --names=host an entry gets
// the host's spelling only where it fits, the DOS form otherwise, and the
// check names every file that keeps the DOS form for it.
struct HostileName {
  const char* name;
  std::string host;       // the file's name on the host
  std::string dos;        // the catalogue's name for it
  bool fits_ascii;        // the host name fits an entry with the default charset or cp437
  bool fits_utf8;         // with --charset=utf-8
  std::string shown;      // how the check shows it, when it does not fit
};

const HostileName hostile_names[] = {
    {"CrLfForgingAnEntry", "LONGNAMEX\r\nFORGED  forged entry\r\nzz.exe", "LONGNAME.EXE", false, false,
     "\"LONGNAMEX\\r\\nFORGED  forged entry\\r\\nzz.exe\""},
    {"BareLf", "LONGNAMEY\nFORGED  forged\nzz.com", "LONGNAME.COM", false, false,
     "\"LONGNAMEY\\nFORGED  forged\\nzz.com\""},
    {"Tab", "tab\there.txt", "TAB_HE~1.TXT", false, false, "\"tab\\there.txt\""},
    {"Bell", "bell\x07.txt", "BELL_~1.TXT", false, false, "\"bell\\x07.txt\""},
    {"Escape", "esc\x1B[31m.txt", "ESC__3~1.TXT", false, false, "\"esc\\x1B[31m.txt\""},
    {"Delete", "del\x7F.doc", "DEL_~1.DOC", false, false, "\"del\\x7F.doc\""},
    {"DoubleQuotes", "say \"hi\".txt", "SAY_HI~1.TXT", false, false, "\"say \\x22hi\\x22.txt\""},
    {"DoubleQuoteAlone", "a\"b.lst", "A_B~1.LST", false, false, "\"a\\x22b.lst\""},
    {"Latin1Byte", "caf\xE9.dat", "CAF\xE9.DAT", true, false, "\"caf\\xE9.dat\""},
    {"CutUtf8", "bad\xC3.bin", "BAD\xC3.BIN", true, false, "\"bad\\xC3.bin\""},
    {"Utf8", "Caf\xC3\xA9.doc", "CAF\x82.DOC", true, true, ""},
    {"Blanks", "Plain Name.txt", "PLAINN~1.TXT", true, true, ""},
    {"SingleQuote", "it's.me", "IT'S.ME", true, true, ""},
    {"LongestName", std::string(251, 'l') + ".txt", "LLLLLLLL.TXT", true, true, ""},
};

// The DOS form of a name as an entry gives it: in lower case.
std::string lower_case(std::string name) {
  for (char& byte : name) byte = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
  return name;
}

TEST(HostileHostNames, NeverGoIntoAnEntry) {
  ScratchDir dir;
  std::string catalogue;
  for (const HostileName& c : hostile_names) {
    dir.write("files/" + c.host, "x");
    catalogue += group("Files", c.dos, c.name);
  }
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\FILES", "Files")}));
  dir.write("IONFILES.TXT", catalogue);
  for (const char* charset : {"", "--charset=cp437", "--charset=utf-8"}) {
    SCOPED_TRACE(*charset ? charset : "the default charset");
    const bool utf8 = std::string(charset) == "--charset=utf-8";
    std::vector<std::string> options = {"--names=host"};
    if (*charset) options.push_back(charset);
    std::string expected;
    int unfit = 0;
    for (const HostileName& c : hostile_names) {
      const bool fits = utf8 ? c.fits_utf8 : c.fits_ascii;
      std::string name = c.host;
      if (!fits) {
        ++unfit;
        name = lower_case(c.dos);
      } else if (name.find(' ') != std::string::npos) {
        name = "\"" + name + "\"";
      }
      expected += name + "  " + c.name + "\r\n";
    }
    const ProcessResult run = run_in(dir.path(), descbuild_binary(), {}, options);
    EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
    EXPECT_EQ(dir.read("files/descript.ion"), expected);

    options.insert(options.begin(), "--check");
    const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, options);
    EXPECT_EQ(check.exit_status, 0) << check.output;
    EXPECT_TRUE(contains(check.output, "Files whose host names a run does not write into an entry (a control "
                                       "character, a double quote, or with --charset=utf-8 bytes that are no "
                                       "UTF-8): their entries take the DOS form; rename the files to keep their "
                                       "names: " +
                                           std::to_string(unfit) + "\n"))
        << check.output;
    EXPECT_TRUE(contains(check.output, "Files not in their folder (names compared without regard to case): 0"))
        << check.output;
    // Ten at most, so every one is listed; each group takes four lines.
    int line = 2;
    for (const HostileName& c : hostile_names) {
      const std::string item = " (catalogue line " + std::to_string(line) + "): its host name is ";
      if (!(utf8 ? c.fits_utf8 : c.fits_ascii)) {
        EXPECT_TRUE(contains(check.output, item + c.shown + "\n")) << c.name << "\n" << check.output;
      } else {
        EXPECT_FALSE(contains(check.output, item)) << c.name;
      }
      line += 4;
    }
  }
}

// The run's own descript.ion comes beside descript.ion_a and descript.ion_b,
// whose DOS names DESCRIPT.ION and DESCRI~2.ION were given before it came:
// they keep them, the new file takes neither, and the check and the run
// name every entry's file alike.
TEST(NamesGivenBefore, StayThroughTheRunsOwnOutputs) {
  ScratchDir dir;
  dir.write("x/descript.ion_a", "old a\r\n");
  dir.write("x/descript.ion_b", "old b\r\n");
  dir.write("FILEDIR.1ST", crlf_lines({folder_line("C", "\\X", "X")}));
  dir.write("IONFILES.TXT", group("X", "DESCRI~3.ION", "Third") + group("X", "DESCRI~2.ION", "Second") +
                                group("X", "DESCRIPT.ION", "First"));
  const ProcessResult check = run_in(dir.path(), descbuild_binary(), {}, {"--check", "--names=host"});
  EXPECT_TRUE(contains(check.output, "Entries a run names as the host spells the file (--names=host): 2, in the "
                                     "lower-case DOS form as their file is not in its folder: 1"))
      << check.output;
  EXPECT_TRUE(contains(check.output, "Files not in their folder (names compared without regard to case): 1\n  "
                                     "C:\\X\\descri~3.ion (catalogue line 2)\n"))
      << check.output;

  const ProcessResult run = run_in(dir.path(), descbuild_binary(), {}, {"--names=host"});
  EXPECT_EQ(run.exit_status, 0) << run.output << run.errors;
  EXPECT_EQ(dir.read("x/descript.ion"), "descri~3.ion  Third\r\ndescript.ion_b  Second\r\ndescript.ion_a  First\r\n");
  EXPECT_EQ(dir.read("x/descript.ion_a"), "old a\r\n");
  EXPECT_EQ(dir.read("x/descript.ion_b"), "old b\r\n");
}

}  // namespace
