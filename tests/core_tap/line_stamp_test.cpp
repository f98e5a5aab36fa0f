/*
 * Checks the time stamps put in front of lines, from the stamp's layout up to the files that carry
 * them. LineStamper is driven directly with text split at awkward places, then capture and session
 * log are written and read back. The fixture fixes the time zone and clears the global capture
 * switch afterwards.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/session_outputs.h"
#include "tests/testkit/pty_pair.h"
#include "core/setup_file.h"

namespace {

const char* const kStamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] )";

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    saved_ = tz ? tz : "";
    had_ = tz != nullptr;
    setenv("TZ", "UTC", 1);
    // The C library reads TZ again here, so the change takes effect for the local time functions.
    tzset();
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
    capture_timestamps = false;
  }
  std::string saved_;
  bool had_ = false;
};

}  // namespace

TEST_F(UtcZone, StampLayout) {
  // 2026-12-18 07:15:03.412 UTC
  EXPECT_EQ(LineTimeStamp(1797578103412), "[2026-12-18 07:15:03.412] ");
  EXPECT_EQ(LineTimeStamp(1797578103000), "[2026-12-18 07:15:03.000] ");
}

TEST_F(UtcZone, OneStampPerLineAtItsStartWhateverTheWrites) {
  struct Case {
    std::vector<std::string> writes;
    std::string expected;  // "@" marks a stamp
  } cases[] = {
      {{"abc\r\n"}, "@abc\r\n"},
      {{"ab", "c\r", "\nde", "f\r\n"}, "@abc\r\n@def\r\n"},
      {{"a\nb\nc"}, "@a\n@b\n@c"},
      {{"\n\n"}, "@\n@\n"},
      {{"x\r", "y\r", "z\n"}, "@x\ry\rz\n"},
      {{"", "q"}, "@q"},
  };
  for (const Case& c : cases) {
    // One stamper serves all writes of a case, because it must remember between calls whether a
    // line is open. A line ends at "\n" alone: "\r" brings no new stamp, and an empty write uses
    // none up.
    LineStamper stamper;
    std::string out;
    int64_t ms = 1797578103412;
    for (const std::string& w : c.writes) stamper.Stamp(w, ms, out);
    std::string expected;
    for (char ch : c.expected) expected += ch == '@' ? LineTimeStamp(ms) : std::string(1, ch);
    EXPECT_EQ(out, expected);
  }
}

TEST_F(UtcZone, CaptureFileAndLogStampEveryLineOnlyWhenOn) {
  char dir_template[] = "/tmp/tvx_stamp_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string dir = dir_template;
  const std::string path = dir + "/cap.txt";

  // Off: the bytes as they came.
  ASSERT_TRUE(CaptureOpen(path, false));
  CaptureWrite("one\r\ntw");
  CaptureWrite("o\r\n");
  // Closing adds a CR LF of its own, hence the second one in the expected text.
  ASSERT_TRUE(CaptureClose());
  EXPECT_EQ(testkit::ReadFile(path), "one\r\ntwo\r\n\r\n");

  // On, switched on in the middle of a line: the next line start gets one.
  ASSERT_TRUE(CaptureOpen(path, false));
  CaptureWrite("half");
  capture_timestamps = true;
  // This finishes a line begun without a stamp, so only "sec" after the line end gets one.
  CaptureWrite(" line\r\nsec");
  CaptureWrite("ond\r\nthird");
  ASSERT_TRUE(CaptureClose());
  const std::string on = testkit::ReadFile(path);
  EXPECT_TRUE(std::regex_match(on, std::regex(std::string("half line\r\n") + kStamp + "second\r\n" + kStamp +
                                              "third\r\n")))
      << on;

  // The session log: every line its stamp.
  working_dir = dir + "/";
  ASSERT_TRUE(LogOpen());
  EXPECT_TRUE(LogWrite("first\r\n"));
  EXPECT_TRUE(LogWrite("second\r\n"));
  LogClose();
  const std::string log = testkit::ReadFile(dir + "/talvex.log");
  EXPECT_TRUE(std::regex_match(log, std::regex(std::string(kStamp) + "first\r\n" + kStamp + "second\r\n"))) << log;
  unlink(path.c_str());
  unlink((dir + "/talvex.log").c_str());
  rmdir(dir.c_str());
}
