#include "runframe/failure_cause.h"
#include "runframe/file_session.h"

#include <filesystem>

#include <unistd.h>

#include <gtest/gtest.h>

#include "runframe/channels.h"
#include "tests/support/unit/faulty_files.h"
#include "tests/support/unit/run_errors.h"
#include "tests/support/unit/scratch_drive.h"

namespace rf {
namespace {

using testing_support::error_of;

// A fresh folder that is drive C:, no drive set; the watch sits on top of a
// service that can fill the disk.
class FailureCauseTest : public testing_support::ScratchDriveTest {
 protected:
  std::string folder() const { return std::filesystem::canonical(dir.path()).string(); }
  const std::string c_note = " (C: is the working folder, no DOS_DRIVE_ setting)";
  testing_support::FaultyFiles faults{files()};
  FailureWatch watch{faults};
  FileSession watched{watch.files()};
};

// A write-out that finds the disk full happens on an open file: the line
// names the file it was opened as and where it is, though another file
// was opened after it.
TEST_F(FailureCauseTest, AFullDiskNamesTheOpenFileItFilled) {
  dir.write("IN.TXT", "line\r\n");
  faults.fill_disk_after(0);
  open_for_writing("C:\\out.txt", 2);
  write_text_line(2, "entry");
  open_for_reading("IN.TXT", 1);
  ASSERT_EQ(error_of([] { close_channel(2); }), 61);
  EXPECT_EQ(cause_line("descbuild", ErrorNumber::disk_full),
            "descbuild: C:\\OUT.TXT: " + folder() +
                "/out.txt: the disk is full, or the file size limit (ulimit -f) is reached" + c_note);
  // Told once: the next failure starts afresh.
  EXPECT_EQ(cause_line("descbuild", ErrorNumber::disk_full),
            "descbuild: the disk is full, or the file size limit (ulimit -f) is reached");
}

// An open that fails names the file as the program gave it, with its
// drive; what stands in the way is found on the host.
TEST_F(FailureCauseTest, AFailedOpenNamesTheFileAsGivenAndWhatStandsInTheWay) {
  struct Case {
    const char* name;
    const char* given;
    ErrorNumber number;
    std::string cause;  // after the folder
  };
  dir.write("plain", "a file");
  dir.make_dir("Games");
  ASSERT_EQ(symlink("loop", (dir / "loop").c_str()), 0);
  const Case cases[] = {
      {"missing input", "FILEDIR.1ST", ErrorNumber::file_not_found,
       "C:\\FILEDIR.1ST: $ holds no file named FILEDIR.1ST"},
      {"file in a folder's place", "C:\\PLAIN\\descript.ion", ErrorNumber::path_not_found,
       "C:\\PLAIN\\descript.ion: $/plain is not a folder"},
      {"folder in the file's place", "C:\\games", ErrorNumber::path_file_access_error, "C:\\games: $/Games is a folder"},
      {"folder link that loops", "C:\\LOOP\\descript.ion", ErrorNumber::bad_file_name,
       "C:\\LOOP\\descript.ion: $/loop is a symbolic link that leads round in a loop"},
  };
  for (const Case& c : cases) {
    const bool writing = c.number != ErrorNumber::file_not_found;
    EXPECT_EQ(error_of([&] { writing ? open_for_writing(c.given, 3) : open_for_reading(c.given, 3); }),
              static_cast<int>(c.number))
        << c.name;
    std::string expected = "listconv: " + std::string(c.cause) + c_note;
    expected.replace(expected.find('$'), 1, folder());
    EXPECT_EQ(cause_line("listconv", c.number), expected) << c.name;
  }
}

TEST_F(FailureCauseTest, AFailureOfTheDataNamesNoFile) {
  open_for_writing("OUT.TXT", 2);
  EXPECT_EQ(cause_line("descbuild", ErrorNumber::illegal_function_call),
            "descbuild: a line of 32 767 characters or more, or a description or entry line that would pass that "
            "length");
}

// A look-up that finds no file is an answer, as a check asks for files that
// may not be there yet; only a look-up that fails otherwise is the failure
// the next cause line tells.
TEST_F(FailureCauseTest, ALookUpThatFindsNoFileIsNoFailure) {
  struct Case {
    const char* name;
    const char* looked_up;
    ErrorNumber number;
    std::string cause;
  };
  dir.write("plain", "a file");
  const Case cases[] = {
      {"no such file", "C:\\ABSENT.TXT", ErrorNumber::file_not_found, "descbuild: the file does not exist"},
      {"a file in a folder's place", "C:\\PLAIN\\ABSENT.TXT", ErrorNumber::path_not_found,
       "descbuild: C:\\PLAIN\\ABSENT.TXT: $/plain is not a folder" + c_note},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(watch.files().look_up(c.looked_up, platform::Access::read).ok()) << c.name;
    std::string expected = c.cause;
    if (const std::size_t at = expected.find('$'); at != std::string::npos) expected.replace(at, 1, folder());
    EXPECT_EQ(cause_line("descbuild", c.number), expected) << c.name;
  }
}

}  // namespace
}  // namespace rf
