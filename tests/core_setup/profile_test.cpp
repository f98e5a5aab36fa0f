// The profile file: where it lives, how values are stored, and that
// writing one key leaves the rest of the file alone.
#include "core/profile.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/testkit/pty_pair.h"

using testkit::ReadFile;
using testkit::TempDir;
using testkit::WriteFile;

namespace {

// Checks the profile calls by their visible effects: IniProfile turns each Write into an edit of a
// text file, and MemoryProfile answers the same Query and Write without one. The write tests
// compare file contents byte for byte and then query the key back, so the writer and the reader
// are checked together. The escaping functions are tested as inverses on one table.
TEST(Profile, DefaultPathFollowsXdgConfigHomeThenHome) {
  setenv("XDG_CONFIG_HOME", "/cfg/x", 1);
  setenv("HOME", "/home/u", 1);
  EXPECT_EQ(DefaultProfilePath(), "/cfg/x/talvex32/talvex32.conf");
  setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
  EXPECT_EQ(DefaultProfilePath(), "/home/u/.config/talvex32/talvex32.conf");
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(DefaultProfilePath(), "/home/u/.config/talvex32/talvex32.conf");
}

TEST(Profile, WriteCreatesFoldersAndFileThenQueryReadsIt) {
  TempDir dir;
  IniProfile profile(dir.File("a/b/talvex32/talvex32.conf"));
  // With no file yet, a query gives an empty result; the write below has to create three levels of
  // folders first.
  EXPECT_FALSE(profile.Query("talvex32", "DIR").has_value());
  ASSERT_TRUE(profile.Write("talvex32", "DIR", "/home/me/Talvex Files"));
  EXPECT_EQ(ReadFile(profile.path()), "[talvex32]\nDIR=/home/me/Talvex Files\n");
  EXPECT_EQ(profile.Query("talvex32", "DIR").value_or("?"), "/home/me/Talvex Files");
  EXPECT_FALSE(profile.Query("talvex32", "dir").has_value());  // keys keep their case
  EXPECT_FALSE(profile.Query("other", "DIR").has_value());
}

TEST(Profile, WritingKeepsOtherKeysSectionsAndComments) {
  TempDir dir;
  const std::string path = dir.File("talvex32.conf");
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // DIR in [General] must survive a write to [talvex32]. A new key goes straight after the
  // section's last key, before the blank line. In the CRLF case only the replaced line ends in a
  // bare LF.
  const Case cases[] = {
      {"replace in place",
       "; my notes\n[General]\nDIR=/general\n\n[talvex32]\nOther=2\nDIR=/old\n\n[zzz]\nk=v\n",
       "; my notes\n[General]\nDIR=/general\n\n[talvex32]\nOther=2\nDIR=/new\n\n[zzz]\nk=v\n"},
      {"add to existing section", "[talvex32]\nOther=2\n\n[zzz]\nk=v\n",
       "[talvex32]\nOther=2\nDIR=/new\n\n[zzz]\nk=v\n"},
      {"new section at the end", "[zzz]\nk=v\n", "[zzz]\nk=v\n\n[talvex32]\nDIR=/new\n"},
      {"crlf lines kept", "[talvex32]\r\nDIR=/old\r\nX=1\r\n", "[talvex32]\r\nDIR=/new\nX=1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(WriteFile(path, c.before));
    IniProfile profile(path);
    ASSERT_TRUE(profile.Write("talvex32", "DIR", "/new"));
    EXPECT_EQ(ReadFile(path), c.after);
    EXPECT_EQ(profile.Query("talvex32", "DIR").value_or("?"), "/new");
  }
}

TEST(Profile, UnwritableLocationFails) {
  TempDir dir;
  // A plain file where a folder is needed blocks the path whatever rights the test runs with.
  ASSERT_TRUE(WriteFile(dir.File("plain"), "x"));
  IniProfile profile(dir.File("plain/talvex32/talvex32.conf"));
  EXPECT_FALSE(profile.Write("talvex32", "DIR", "/x"));
  EXPECT_FALSE(profile.Query("talvex32", "DIR").has_value());
  EXPECT_FALSE(IniProfile("").Write("talvex32", "DIR", "/x"));
}

TEST(Profile, ValuesEscapeLikeQSettings) {
  struct Case {
    std::string value;
    std::string stored;
  };
  // A comma, semicolon or leading space forces quotes; backslashes and inner quotes are only
  // escaped. After \x1 the letter a is itself a hex digit, so it is stored as \x61; otherwise the
  // text would read back as the single byte 0x1a.
  const Case cases[] = {
      {"/plain/path", "/plain/path"},
      {"/a,b", "\"/a,b\""},
      {"/a;b=c", "\"/a;b=c\""},
      {" lead", "\" lead\""},
      {"back\\slash \"q\"", "back\\\\slash \\\"q\\\""},
      {"tab\there\n", "tab\\there\\n"},
      {std::string("\x01" "a", 2), "\\x1\\x61"},
      {"@at", "@@at"},
      {"/home/j\xc3\xb6rg", "/home/j\xc3\xb6rg"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(IniEscapeValue(c.value), c.stored);
    EXPECT_EQ(IniUnescapeValue(c.stored), c.value);
  }
}

TEST(Profile, MemoryProfile) {
  MemoryProfile profile;
  EXPECT_FALSE(profile.Query("talvex32", "DIR").has_value());
  EXPECT_TRUE(profile.Write("talvex32", "DIR", "/x"));
  EXPECT_EQ(profile.Query("talvex32", "DIR").value_or("?"), "/x");
  profile.read_only = true;
  EXPECT_FALSE(profile.Write("talvex32", "DIR", "/y"));
  EXPECT_EQ(profile.Query("talvex32", "DIR").value_or("?"), "/x");
}

}  // namespace
