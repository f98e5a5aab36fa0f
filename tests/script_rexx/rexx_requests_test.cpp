// The program's side of the request wire, fed by a fake library writer.
#include "script/rexx_requests.h"
#include "script/script_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "tests/script_rexx/fake_services.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/protocols.h"

namespace {

using namespace std::string_literals;

// Serves every request in `wire`; returns the replies written, each with
// its zero byte.
std::string Serve(FakeRexxServices& services, const std::string& wire) {
  size_t pos = 0;
  std::string replies;
  RexxRequestHandler handler(services);
  ServeRexxRequests(
      handler, [&] { return pos < wire.size() ? static_cast<unsigned char>(wire[pos++]) : -1; },
      [&](std::string_view r) { replies.append(r); });
  return replies;
}

std::string Request(uint8_t code, const std::vector<std::string>& texts) {
  std::string wire(1, static_cast<char>(code));
  for (const std::string& t : texts) wire += t + '\0';
  return wire;
}

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  for (int i = 1; i <= n; ++i) names.push_back("f" + std::to_string(i));
  return names;
}

TEST(RexxRequests, TransferRequestsFillTheRequestAndReplyWithTheResult) {
  struct Case {
    uint8_t code;
    std::vector<std::string> texts;
    TransferDirection direction;
    uint16_t protocol;
    std::string file_name;
    std::vector<std::string> files;
  };
  std::vector<std::string> first8 = Names(8);
  std::vector<std::string> twelve = Names(12);
  twelve.insert(twelve.begin(), "12");
  const Case cases[] = {
      {1, {"up.bin"}, Upload, XmodemCrc, "up.bin", {"up.bin"}},
      {2, {"down.bin"}, Download, XmodemCrc, "down.bin", {}},
      {3, {"a"}, Upload, Xmodem1K, "a", {"a"}},
      {4, {"b"}, Download, Xmodem1K, "b", {}},
      {5, twelve, Upload, YmodemBatch, "f1", first8},
      {6, {""}, Download, YmodemBatch, "", {}},
      {7, {"2", "x", "y"}, Upload, YmodemG, "x", {"x", "y"}},
      {8, {""}, Download, YmodemG, "", {}},
      {9, {"3", "p", "q", "r"}, Upload, Zmodem, "p", {"p", "q", "r"}},
      {10, {""}, Download, Zmodem, "", {}},
      {11, {"t.txt"}, Upload, Ascii, "t.txt", {"t.txt"}},
      {12, {"cap.txt"}, Download, Ascii, "cap.txt", {}},
      {16, {"1", "k"}, Upload, Kermit, "k", {"k"}},
      {17, {""}, Download, Kermit, "", {}},
      {22, {"c"}, Upload, XmodemChecksum, "c", {"c"}},
      {23, {"d"}, Download, XmodemChecksum, "d", {}},
      {26, {"e"}, Upload, CisB, "e", {"e"}},
      {27, {"g"}, Download, CisB, "g", {}},
  };
  for (const Case& c : cases) {
    FakeRexxServices services;
    services.transfer_result = 7;
    // Names past a list's limit are read as further requests of unknown
    // codes, which have no reply.
    EXPECT_EQ(Serve(services, Request(c.code, c.texts)), "7\0"s) << int(c.code);
    ASSERT_EQ(services.transfers.size(), 1u) << int(c.code);
    const auto& t = services.transfers[0];
    EXPECT_EQ(t.direction, c.direction) << int(c.code);
    EXPECT_EQ(t.protocol, c.protocol) << int(c.code);
    EXPECT_EQ(t.file_name, c.file_name) << int(c.code);
    if (c.direction == Upload) {
      EXPECT_EQ(t.files, c.files) << int(c.code);
    }
  }
}

TEST(RexxRequests, ListCountsAreClampedAndReadAsTheyStand) {
  // 12 YMODEM names: 8 are taken; what follows in the pipe is read as the
  // next requests, so the four names left over are not part of the transfer.
  FakeRexxServices services;
  std::vector<std::string> texts = Names(12);
  texts.insert(texts.begin(), "12");
  std::string wire = Request(5, texts);
  size_t consumed_by_first = Request(5, [&] {
                               std::vector<std::string> t = Names(8);
                               t.insert(t.begin(), "12");
                               return t;
                             }()).size();
  EXPECT_EQ(Serve(services, wire.substr(0, consumed_by_first)), "1\0"s);
  EXPECT_EQ(services.transfers.at(0).files.size(), 8u);

  // ZMODEM takes up to 800 names; a count beyond that is clamped.
  FakeRexxServices z;
  std::vector<std::string> many = Names(150);
  many.insert(many.begin(), "150");
  EXPECT_EQ(Serve(z, Request(9, many)), "1\0"s);
  EXPECT_EQ(z.transfers.at(0).files.size(), 150u);
  FakeRexxServices huge;
  std::vector<std::string> few = Names(2);
  few.insert(few.begin(), "99999999999999999999");
  EXPECT_EQ(Serve(huge, Request(9, few)), "0\0"s);  // the pipe ends before 800 names: no transfer
  EXPECT_TRUE(huge.transfers.empty());
}

TEST(RexxRequests, CursorAndScreenReads) {
  FakeRexxServices services;
  services.rows[2].replace(0, 20, "Hello, screen world!");
  services.rows[0].replace(0, 3, "abc");
  services.rows[5].replace(120, 12, "end of row X");
  struct Case {
    std::string wire;
    std::string reply;
  };
  const Case cases[] = {
      {Request(18, {"row"}), "3"},
      {Request(18, {"ROW"}), "3"},
      {Request(18, {"Column"}), "17"},
      {Request(18, {"line"}), ""},
      {Request(18, {""}), ""},
      {Request(19, {"2", "7", "6"}), "screen"},
      {Request(19, {"2", "0", "0"}), ""},
      {Request(19, {"241", "0", "5"}), ""},  // (240 - 241) * 79 is below zero
      {Request(19, {"242", "0", "5"}), ""},
      {Request(19, {"2", "79", "5"}), ""},   // at the last column number
      {Request(19, {"2", "78", "5"}), "     "},
      {Request(19, {"x", "y", "3"}), "abc"},  // not numbers: row 0, column 0
  };
  for (const Case& c : cases) EXPECT_EQ(Serve(services, c.wire), c.reply + '\0') << c.wire.substr(1);

  services.last_column = 131;
  EXPECT_EQ(Serve(services, Request(19, {"5", "120", "200"})), "end of row X\0"s);
}

TEST(RexxRequests, CaptureOnAndOff) {
  testkit::TempDir dir;
  std::snprintf(setup.capture_directory, sizeof setup.capture_directory, "%s", dir.path().c_str());
  FakeRexxServices services;
  EXPECT_EQ(Serve(services, Request(25, {""})), "0\0"s);
  EXPECT_EQ(Serve(services, Request(24, {"cap.txt"})), "1\0"s);
  EXPECT_TRUE(capturing);
  EXPECT_EQ(Serve(services, Request(24, {"other.txt"})), "0\0"s);
  EXPECT_FALSE(testkit::FileExists(dir.File("other.txt")));
  EXPECT_EQ(services.captures_opened, 1);
  EXPECT_EQ(Serve(services, Request(25, {""})), "1\0"s);
  EXPECT_EQ(services.cancel_captures, 1);
  CaptureClose();
  EXPECT_EQ(Serve(services, Request(24, {dir.path() + "/missing/x.txt"})), "0\0"s);
}

TEST(RexxRequests, DownloadPathDialAndOptions) {
  FakeRexxServices services;
  EXPECT_EQ(Serve(services, Request(13, {"/tmp/in"})), "");  // no reply
  EXPECT_STREQ(setup.download_directory, "/tmp/in/");
  EXPECT_EQ(Serve(services, Request(13, {"/tmp/in2/"})), "");
  EXPECT_STREQ(setup.download_directory, "/tmp/in2/");
  EXPECT_EQ(Serve(services, Request(28, {"BBS One"})), "\0"s);
  EXPECT_EQ(services.dialed, std::vector<std::string>{"BBS One"});
  EXPECT_EQ(Serve(services, Request(29, {"baud 2400"})), "\0"s);
  EXPECT_EQ(services.options, std::vector<std::string>{"baud 2400"});
  // Unknown codes take one text and get no reply; the next request is served.
  EXPECT_EQ(Serve(services, Request(14, {"x"}) + Request(18, {"row"})), "3\0"s);
}

// A text longer than 255 bytes is read to its zero byte and refuses its
// request whole: nothing is done under a cut name, and no byte of it is
// read as a request of its own, so the next request is answered.
TEST(RexxRequests, OverLongTextsRefuseTheirRequestWhole) {
  const std::string cursor = Request(18, {"row"});
  struct Case {
    const char* what;
    std::string request;
    std::string reply;
  };
  const Case cases[] = {
      {"transfer, 300-byte name", Request(2, {std::string(300, 'x')}), "0\0"s},
      {"transfer, 511-byte name", Request(2, {std::string(511, 'x')}), "0\0"s},
      {"transfer, 5000-byte name", Request(2, {std::string(5000, 'x')}), "0\0"s},
      {"list, one long name", Request(5, {"2", "a", std::string(256, 'y')}), "0\0"s},
      {"capture, 511-byte name", Request(24, {std::string(511, 'c')}), "0\0"s},
      {"cursor, long word", Request(18, {std::string(300, 'r')}), "\0"s},
      {"dial, long entry", Request(28, {std::string(400, 'd')}), "\0"s},
      {"option, long text", Request(29, {"baud " + std::string(400, '9')}), "\0"s},
      {"screen, long number", Request(19, {std::string(300, '0') + "1", "1", "3"}), "\0"s},
      {"download path, long", Request(13, {"/" + std::string(300, 'p')}), ""},
  };
  testkit::TempDir captures;
  std::snprintf(setup.capture_directory, sizeof setup.capture_directory, "%s/", captures.path().c_str());
  std::snprintf(setup.download_directory, sizeof setup.download_directory, "/before/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeRexxServices s;
    EXPECT_EQ(Serve(s, c.request + cursor), c.reply + "3\0"s);
    EXPECT_TRUE(s.transfers.empty());
    EXPECT_TRUE(s.dialed.empty());
    EXPECT_TRUE(s.options.empty());
    EXPECT_FALSE(capturing);
    EXPECT_STREQ(setup.download_directory, "/before/");
  }
  EXPECT_TRUE(std::filesystem::is_empty(captures.path()));
  // 255 bytes still fit.
  FakeRexxServices s;
  EXPECT_EQ(Serve(s, Request(2, {std::string(255, 'x')}) + cursor), "1\0" "3\0"s);
  EXPECT_EQ(s.transfers.at(0).file_name, std::string(255, 'x'));
}

TEST(RexxRequests, TextsAreBoundedAndCutRequestsDoNothing) {
  struct Case {
    std::string wire;
    std::string reply;
  };
  const Case cases[] = {
      {"\x02" "abc", "0\0"s},             // name without its zero byte
      {"\x05" "3\0a\0b"s, "0\0"s},        // fewer names than the count
      {"\x13" "1\0" "2"s, "\0"s},         // GET_CHAR_AT cut short
      {"\x12" "ro"s, "\0"s},              // GET_CURSOR_POSITION cut short
      {"\x18" "f"s, "0\0"s},              // CAPTURE_ON cut short
      {"\x1c" "entry"s, "\0"s},           // DIAL cut short: nothing dialed
  };
  for (const Case& c : cases) {
    FakeRexxServices s;
    EXPECT_EQ(Serve(s, c.wire), c.reply) << int(c.wire[0]);
    EXPECT_TRUE(s.transfers.empty());
    EXPECT_TRUE(s.dialed.empty());
  }
  EXPECT_FALSE(capturing);
}

TEST(RexxRequests, JoinScriptPath) {
  EXPECT_EQ(JoinScriptPath("/s/", "a.cmd"), "/s/a.cmd");
  EXPECT_EQ(JoinScriptPath("/s", "a.cmd"), "/s/a.cmd");
  EXPECT_EQ(JoinScriptPath("/s/", "/abs/b.cmd"), "/abs/b.cmd");
  EXPECT_EQ(JoinScriptPath("", "c.cmd"), "c.cmd");
}

}  // namespace
