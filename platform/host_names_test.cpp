#include "platform/host_names.h"

#include <gtest/gtest.h>

namespace {

using platform::dos_form_of;
using platform::host_name_matches;
using platform::HostNameIndex;

TEST(HostNamesTest, DosFormOfHostNames) {
  struct Case {
    const char* host;
    const char* form;  // nullptr: the name rules reject it
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT"},
      {"MiXeD.Txt", "MIXED.TXT"},
      {"descript.ion", "DESCRIPT.ION"},
      {"description", "DESCRIPT.ION"},    // ninth byte starts the extension
      {"abcdefghij", "ABCDEFGH.IJ"},
      {"abcdefgh", "ABCDEFGH"},
      {"file.html", "FILE.HTM"},           // extension bytes after the third dropped
      {"abcdefghijklm", "ABCDEFGH.IJK"},
      {"noext.", "NOEXT."},
      {".profile", ".PRO"},
      {"\xE4pfel.txt", "\xE4PFEL.TXT"},    // only a to z change case
      {"my file.txt", "MY FILE.TXT"},
      {"archive.tar.gz", nullptr},         // a second "."
      {"abcdefghij.txt", nullptr},         // a long name followed by its own "."
      {"a+b.txt", nullptr},
      {"semi;colon", nullptr},
      {"star*", nullptr},
      {"tab\there", nullptr},
      {".", nullptr},
      {"..", nullptr},
  };
  for (const Case& c : cases) {
    const std::optional<std::string> form = dos_form_of(c.host);
    if (c.form) {
      EXPECT_EQ(form, std::optional<std::string>(c.form)) << c.host;
    } else {
      EXPECT_FALSE(form.has_value()) << c.host << " gave " << form.value_or("");
    }
  }
}

TEST(HostNamesTest, MatchingByUpperCaseOrDosForm) {
  struct Case {
    const char* host;
    const char* component;
    bool matches;
  };
  const Case cases[] = {
      {"readme.txt", "README.TXT", true},
      {"README.TXT", "README.TXT", true},
      {"readme.txt", "README.TX", false},
      {"description", "DESCRIPT.ION", true},
      {"description", "DESCRIPT.IO", false},
      {"My Documents", "MY DOCUMENTS", true},  // upper case alone, as a current directory gives it
      {"My Documents", "MY DOCUM.ENT", true},  // and its 8.3 form
      {"archive.tar.gz", "ARCHIVE.TAR", false},
      {"readme.txt", "", false},
      {"..", "..", false},  // never a way above the root
  };
  for (const Case& c : cases) {
    EXPECT_EQ(host_name_matches(c.host, c.component), c.matches) << c.host << " for " << c.component;
  }
}

TEST(HostNamesTest, ChoosesExactSpellingElseFirstInByteOrder) {
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    const char* component;
    const char* chosen;  // nullptr: no entry
  };
  const Case cases[] = {
      {"single match", {"other.txt", "file.txt"}, "FILE.TXT", "file.txt"},
      {"exact spelling wins over earlier ones", {"ABCDEFGH-X", "ABCDEFGH.-X"}, "ABCDEFGH.-X", "ABCDEFGH.-X"},
      {"first in byte order, not listing order", {"file.txt", "File.TXT", "fILE.txt"}, "FILE.TXT", "File.TXT"},
      {"upper-case match against 8.3 form", {"filename", "filenam.e"}, "FILENAM.E", "filenam.e"},
      {"8.3 form of a long name", {"descript.ion.bak", "description"}, "DESCRIPT.ION", "description"},
      {"bytes compare unsigned", {"file.txt\xE9", "file.txta"}, "FILE.TXT", "file.txta"},
      {"no match", {"file.txt", "files.txt"}, "FILE.TX", nullptr},
      {"empty directory", {}, "FILE.TXT", nullptr},
  };
  for (const Case& c : cases) {
    HostNameIndex index;
    for (const std::string& entry : c.entries) index.add(entry);
    const std::optional<std::string> chosen = index.find(c.component);
    if (c.chosen) {
      EXPECT_EQ(chosen, std::optional<std::string>(c.chosen)) << c.name;
    } else {
      EXPECT_FALSE(chosen.has_value()) << c.name << " gave " << chosen.value_or("");
    }
  }
}

}  // namespace
