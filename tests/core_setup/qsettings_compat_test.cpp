// The profile file against Qt's own reader and writer: what one writes, the
// other reads back unchanged.
#include <QCoreApplication>
#include <QSettings>
#include <gtest/gtest.h>

#include "core/profile.h"
#include "tests/testkit/pty_pair.h"

namespace {

const char* const kValues[] = {"/home/user/talvex",  "/srv/a,b;c=d",   " /lead and trail ",
                               "/back\\slash\"q\"",  "@/starts with at", "/home/j\xc3\xb6rg/\xe2\x82\xac",
                               "/tab\there"};

TEST(ProfileQSettings, QtReadsWhatWeWrite) {
  testkit::TempDir dir;
  int n = 0;
  for (const char* value : kValues) {
    SCOPED_TRACE(value);
    // A file of its own for each value: QSettings caches a file whose size and
    // time stamp look unchanged.
    const std::string path = dir.File("talvex32-" + std::to_string(n++) + ".conf");
    IniProfile profile(path);
    ASSERT_TRUE(profile.Write("talvex32", "DIR", value));
    QSettings qt(QString::fromStdString(path), QSettings::IniFormat);
    EXPECT_EQ(qt.value("talvex32/DIR").toString().toStdString(), value);
  }
}

TEST(ProfileQSettings, WeReadWhatQtWrites) {
  testkit::TempDir dir;
  const std::string path = dir.File("talvex32.conf");
  for (const char* value : kValues) {
    SCOPED_TRACE(value);
    {
      QSettings qt(QString::fromStdString(path), QSettings::IniFormat);
      qt.setValue("talvex32/DIR", QString::fromUtf8(value));
      qt.setValue("General/other", 5);
      qt.sync();
    }
    IniProfile profile(path);
    EXPECT_EQ(profile.Query("talvex32", "DIR").value_or("(none)"), value);
  }
}

}  // namespace
