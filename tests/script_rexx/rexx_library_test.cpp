// libRxTvx32.so called directly, as the interpreter calls it, against a
// fake program on the other end of the request and reply pipes and a pty
// as the line.
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/testkit/pty_pair.h"

namespace {

using namespace std::string_literals;

// Loads the REXX function library and calls its exports through hand-declared types, whose layout
// must match what the library was built with. Call() packs the arguments, invokes one export and
// returns its code and text. For request functions a FakeProgram owns both pipes: a reply is
// queued before the call, and the bytes written are read after it, all on one thread. Functions
// that work on the line use the LibraryLine fixture, where the test writes and reads the pty's
// master end. One loaded library serves the whole process.
struct RxString {
  unsigned long strlength;
  char* strptr;
};
using Function = unsigned long (*)(const char*, unsigned long, RxString*, const char*, RxString*);

// Owns the dlopen handle. A failed load leaves it null, which ok() reports.
class Library {
 public:
  Library() {
    const char* bin = std::getenv("TVX_BINARY_DIR");
    std::string path = std::string(bin ? bin : ".") + "/rexxlib/libRxTvx32.so";
    // RTLD_NOW resolves every symbol at load time, so an unresolved one fails here and not in the
    // middle of a later call. RTLD_LOCAL keeps the library's names out of other lookups.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  bool ok() const { return handle_ != nullptr; }
  Function Get(const char* name) const { return reinterpret_cast<Function>(dlsym(handle_, name)); }

 private:
  void* handle_ = nullptr;
};

// The local static loads the library on first use and keeps it until the process exits, so state
// inside it can outlast a single test.
Library& Lib() {
  static Library library;
  return library;
}

struct CallResult {
  unsigned long rc;
  std::string text;
};

// Calls an export with the given arguments (an unset optional: omitted).
CallResult Call(const char* name, const std::vector<std::string>& args) {
  Function f = Lib().Get(name);
  EXPECT_NE(f, nullptr) << name;
  // 99 marks a missing export; the expectation above has already failed the test, and this return
  // avoids a call through null.
  if (!f) return {99, ""};
  std::vector<RxString> argv;
  // The entries point into the strings of `args` without copying, so `args` must outlive the call.
  // The explicit length lets a zero byte inside an argument pass.
  for (const std::string& a : args) argv.push_back({a.size(), const_cast<char*>(a.data())});
  char buffer[256];
  RxString result{sizeof buffer, buffer};
  unsigned long rc = f(name, argv.size(), argv.data(), "SESSION", &result);
  // Reads through result.strptr and not `buffer`, because the library may point the result at
  // storage of its own.
  return {rc, std::string(result.strptr, result.strlength)};
}

// The program's side of the pipes: collects what the library writes and
// answers each request with a fixed reply.
class FakeProgram {
 public:
  // Keeps all four ends open. The library receives the request pipe's write end and the reply
  // pipe's read end as decimal text, which works because both sides live in one process.
  FakeProgram() {
    int r[2], q[2];
    EXPECT_EQ(pipe(q), 0);
    EXPECT_EQ(pipe(r), 0);
    request_read_ = q[0];
    request_write_ = q[1];
    reply_read_ = r[0];
    reply_write_ = r[1];
  }
  ~FakeProgram() {
    for (int fd : {request_read_, request_write_, reply_read_, reply_write_}) close(fd);
  }
  std::string out() const { return std::to_string(request_write_); }
  std::string in() const { return std::to_string(reply_read_); }
  void QueueReply(const std::string& reply) {
    // A zero byte ends each reply. Queue it before Call: with both sides on one thread, a reply
    // that is not yet in the pipe could never arrive.
    std::string bytes = reply + '\0';
    ASSERT_EQ(write(reply_write_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Everything written into the request pipe so far.
  std::string Requests() {
    std::string all;
    for (;;) {
      pollfd p{request_read_, POLLIN, 0};
      // The zero timeout ends the loop once the pipe is empty. A plain read would block there, as
      // the write end is still open and no end of file comes.
      if (poll(&p, 1, 0) <= 0) return all;
      char buf[4096];
      ssize_t n = read(request_read_, buf, sizeof buf);
      if (n <= 0) return all;
      all.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  int request_read_, request_write_, reply_read_, reply_write_;
};

// Names(3) gives n1, n2, n3.
std::vector<std::string> Names(int n) {
  std::vector<std::string> v;
  for (int i = 1; i <= n; ++i) v.push_back("n" + std::to_string(i));
  return v;
}

// The list form of a request: the code byte, the count as text, then the names, each closed by a
// zero. ListWire(7, 2) is byte 7, "2\0", "n1\0", "n2\0".
std::string ListWire(uint8_t code, int count) {
  std::string w(1, static_cast<char>(code));
  w += std::to_string(count) + '\0';
  for (const std::string& n : Names(count)) w += n + '\0';
  return w;
}

TEST(RexxLibrary, Loads) { ASSERT_TRUE(Lib().ok()) << dlerror(); }

TEST(RexxLibrary, RequestFunctionsWriteTheWireAndReturnTheReply) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the two handles
    std::string wire;
  };
  // More names than a list takes: of 12 the YMODEM wire carries the first 8, of 150 the ZMODEM
  // wire the first 100. The count states what is sent, not what was passed.
  std::vector<std::string> twelve = Names(12), hundred_fifty = Names(150);
  // Literals are split after the code byte, since a hex escape would otherwise swallow letters
  // such as the "a" of a.bin. The s suffix keeps the closing zero in the string.
  const Case cases[] = {
      {"XMODEM_SEND", {"a.bin"}, "\x01" "a.bin\0"s},
      {"XMODEM_RECEIVE", {"b.bin"}, "\x02" "b.bin\0"s},
      {"XMODEM_1K_SEND", {"c"}, "\x03" "c\0"s},
      {"XMODEM_1K_RECEIVE", {"d"}, "\x04" "d\0"s},
      {"YMODEM_SEND", twelve, ListWire(5, 8)},
      {"YMODEM_RECEIVE", {}, "\x06\0"s},
      {"YMODEMG_SEND", Names(3), ListWire(7, 3)},
      {"YMODEMG_RECEIVE", {}, "\x08\0"s},
      {"ZMODEM_SEND", hundred_fifty, ListWire(9, 100)},
      {"ZMODEM_RECEIVE", {}, "\x0a\0"s},
      {"ASCII_SEND", {"t"}, "\x0b" "t\0"s},
      {"ASCII_RECEIVE", {"u"}, "\x0c" "u\0"s},
      {"KERMIT_SEND", Names(2), ListWire(16, 2)},
      {"KERMIT_RECEIVE", {}, "\x11\0"s},
      {"GET_CURSOR_POSITION", {"row"}, "\x12" "row\0"s},
      {"GET_CHAR_AT", {"3", "4", "10"}, "\x13" "3\0" "4\0" "10\0"s},
      {"XMODEM_CHK_SEND", {"e"}, "\x16" "e\0"s},
      {"XMODEM_CHK_RECEIVE", {"f"}, "\x17" "f\0"s},
      {"CAPTURE_ON", {"cap"}, "\x18" "cap\0"s},
      {"CAPTURE_OFF", {}, "\x19\0"s},
      {"CISB_SEND", {"g"}, "\x1a" "g\0"s},
      {"CISB_RECEIVE", {"h"}, "\x1b" "h\0"s},
      {"DIAL", {"My BBS"}, "\x1c" "My BBS\0"s},
      {"CHANGE_OPTION", {"baud 9600"}, "\x1d" "baud 9600\0"s},
  };
  for (const Case& c : cases) {
    // New pipes for each case, so nothing left over from one can pass for the result of the next.
    FakeProgram program;
    program.QueueReply("42");
    std::vector<std::string> args = c.args;
    // The two handles come last, the request side before the reply side.
    args.push_back(program.out());
    args.push_back(program.in());
    CallResult r = Call(c.name, args);
    EXPECT_EQ(r.rc, 0u) << c.name;
    EXPECT_EQ(r.text, "42") << c.name;
    EXPECT_EQ(program.Requests(), c.wire) << c.name;
  }
}

TEST(RexxLibrary, SetDownloadPathSendsWithoutReading) {
  FakeProgram program;
  // Only the request handle is passed and no reply is queued; the answer "1" comes from the
  // library itself.
  CallResult r = Call("SET_DOWNLOAD_PATH", {"/dl", program.out()});
  EXPECT_EQ(r.text, "1");
  EXPECT_EQ(program.Requests(), "\x0d/dl\0"s);
}

TEST(RexxLibrary, TooFewArgumentsSendNothing) {
  struct Case {
    const char* name;
    // Counts all arguments, handles included: XMODEM_SEND needs a name and two handles, so 2 is
    // one short.
    int args;
    std::string result;
  };
  const Case cases[] = {
      {"XMODEM_SEND", 2, "0"},   {"YMODEM_SEND", 2, "0"},  {"YMODEM_RECEIVE", 1, "0"},
      {"GET_CHAR_AT", 4, "0"},   {"CAPTURE_OFF", 1, "0"},  {"DIAL", 2, "0"},
      {"SET_DOWNLOAD_PATH", 1, "0"}, {"GET_CURSOR_POSITION", 2, "0"},
      {"DCD", 0, "2"},           {"RING_DETECT", 0, "2"},  {"SETCOM", 4, "0"},
      {"WAIT_FORE", 2, "0"},     {"GETCOM", 1, "0"},       {"READ_TIMEOUT", 1, "0"},
      {"SENDB", 1, "0"},         {"BEEP", 1, "0"},         {"CHAR_AVAIL", 0, "0"},
      {"DROP_DTR", 0, "0"},      {"OS2_SHELL", 1, "0"},
  };
  for (const Case& c : cases) {
    FakeProgram program;
    // Each argument is a valid request handle, so a call that wrongly went ahead would write into
    // this pipe and show up in Requests(). Note that DCD and RING_DETECT answer "2" here, not "0".
    std::vector<std::string> args(c.args, program.out());
    CallResult r = Call(c.name, args);
    EXPECT_EQ(r.rc, 0u) << c.name;
    EXPECT_EQ(r.text, c.result) << c.name;
    EXPECT_EQ(program.Requests(), "") << c.name;
  }
}

// An argument the request could not carry whole (over 255 bytes, or with
// a zero byte inside) is refused with "0" and nothing is written.
TEST(RexxLibrary, ArgumentsThatDoNotFitAreRefusedWhole) {
  // The part after the first zero has the form of a complete CAPTURE_ON request (code 0x18, a
  // name, a zero). Written as it stands, one argument would reach the program as two requests.
  const std::string nul_inside = "a\0"s + "\x18" "evil.cap" "\0"s;
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before the handles
    int handles;
  };
  // Refusal covers the whole call: in the ZMODEM_SEND case one name of 256 bytes also stops the
  // valid "a" from being sent.
  const Case cases[] = {
      {"CAPTURE_ON", {std::string(256, 'c')}, 2},
      {"CAPTURE_ON", {std::string(511, 'c')}, 2},
      {"CAPTURE_ON", {nul_inside}, 2},
      {"XMODEM_RECEIVE", {std::string(300, 'x')}, 2},
      {"ASCII_RECEIVE", {std::string(5000, 'x')}, 2},
      {"DIAL", {std::string(300, 'd')}, 2},
      {"CHANGE_OPTION", {"baud " + std::string(300, '1')}, 2},
      {"GET_CURSOR_POSITION", {std::string(300, 'r')}, 2},
      {"ZMODEM_SEND", {"a", std::string(256, 'z')}, 2},
      {"GET_CHAR_AT", {std::string(300, '0') + "1", "0", "3"}, 2},
      {"SET_DOWNLOAD_PATH", {"/" + std::string(300, 'p')}, 1},
  };
  for (const Case& c : cases) {
    // Names the case by function and last argument size, as CAPTURE_ON appears more than once.
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.args.back().size()));
    FakeProgram program;
    std::vector<std::string> args = c.args;
    args.push_back(program.out());
    // SET_DOWNLOAD_PATH waits for no reply and so takes only the request handle.
    if (c.handles == 2) args.push_back(program.in());
    CallResult r = Call(c.name, args);
    EXPECT_EQ(r.rc, 0u);
    EXPECT_EQ(r.text, "0");
    EXPECT_EQ(program.Requests(), "");
  }
  // 255 bytes still go.
  FakeProgram program;
  program.QueueReply("1");
  CallResult r = Call("CAPTURE_ON", {std::string(255, 'c'), program.out(), program.in()});
  EXPECT_EQ(r.text, "1");
  EXPECT_EQ(program.Requests(), "\x18"s + std::string(255, 'c') + '\0');
}

TEST(RexxLibrary, GetCharAtRefusesLongReadsAndTheNextRequestStillWorks) {
  FakeProgram program;
  CallResult r = Call("GET_CHAR_AT", {"0", "0", "201", program.out(), program.in()});
  // An excessive length is an error code, unlike the "0" text other refusals give, and it is
  // caught before anything is written.
  EXPECT_EQ(r.rc, 5u);
  EXPECT_EQ(program.Requests(), "");
  program.QueueReply("abcdefghij-too-long");
  r = Call("GET_CHAR_AT", {"0", "0", "3", program.out(), program.in()});
  EXPECT_EQ(r.rc, 0u);
  EXPECT_EQ(r.text, "abcdefgh");  // read up to length + 5 bytes
}

TEST(RexxLibrary, LongRepliesAreAllocated) {
  FakeProgram program;
  std::string reply(255, 'r');
  program.QueueReply(reply + "tail");
  CallResult r = Call("GET_CURSOR_POSITION", {"row", program.out(), program.in()});
  EXPECT_EQ(r.text, std::string(25, 'r'));  // the cursor reply is read up to 25 bytes
  // A second pair of pipes, so that whatever the first call left unread cannot come ahead of this
  // reply.
  FakeProgram other;
  other.QueueReply(reply + "tail");
  r = Call("DIAL", {"x", other.out(), other.in()});
  // All 255 bytes come back and "tail" is cut off.
  EXPECT_EQ(r.text, reply);
}

// Opens the pty's slave end as the line. The port functions get the descriptor as decimal text,
// like the pipe handles.
class LibraryLine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // O_NOCTTY keeps the pty from becoming the test's controlling terminal.
    fd = open(pty.slave_path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    port = std::to_string(fd);
    // 300 ms keeps the cases where nothing matches short.
    Call("READ_TIMEOUT", {"300", port});
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
  }
  testkit::PtyPair pty;
  int fd = -1;
  std::string port;
};

TEST_F(LibraryLine, WaitForMatchesPatternsOfDifferentLengthsThroughEscapes) {
  struct Case {
    std::vector<std::string> patterns;
    std::string remote;
    std::string result;
  };
  const Case cases[] = {
      {{"CONNECT", "BUSY"}, "xxBUSY", "2"},
      {{"CONNECT", "BUSY"}, "CON\x1b[1;31mNECT", "1"},
      {{"login:", "ok"}, "ok", "2"},  // the short pattern matches at its last byte
      {{"CONNECT"}, "nothing here", "0"},
  };
  for (const Case& c : cases) {
    // Drops bytes an earlier case left on the line, which could otherwise match a pattern here.
    tcflush(fd, TCIOFLUSH);
    ASSERT_TRUE(pty.WriteMaster(c.remote));
    std::vector<std::string> args = c.patterns;
    args.push_back(port);
    // The result is the position of the matching pattern counted from 1, or 0 when the time runs
    // out.
    EXPECT_EQ(Call("WAIT_FOR", args).text, c.result) << c.remote;
  }
}

TEST_F(LibraryLine, WaitForeEchoesAndTakesRawOption) {
  int screen[2];
  ASSERT_EQ(pipe(screen), 0);
  ASSERT_TRUE(pty.WriteMaster("ab\x1b[0mZ"));
  // With "raw" the escape sequence takes part in the match; it is the pattern itself here.
  CallResult r = Call("WAIT_FORE", {"\x1b[0m", "raw", port, std::to_string(screen[1])});
  EXPECT_EQ(r.text, "1");
  char buf[16] = {};
  // Two letters and the four bytes of the sequence make 6. The wait stops at the match, so Z stays
  // on the line and is not echoed.
  ASSERT_EQ(read(screen[0], buf, sizeof buf), 6);
  EXPECT_EQ(std::string(buf, 6), "ab\x1b[0m");
  // Without "raw" the sequence is filtered and "raw" is just the port.
  ASSERT_TRUE(pty.WriteMaster("\x1b[0mraw"));
  // Three arguments leave no room for the option, so "raw" is the pattern. The Z left from the
  // first wait comes ahead of it and is passed over.
  r = Call("WAIT_FORE", {"raw", port, std::to_string(screen[1])});
  EXPECT_EQ(r.text, "1");
  close(screen[0]);
  close(screen[1]);
}

TEST_F(LibraryLine, GetChPutSAndTimeouts) {
  ASSERT_TRUE(pty.WriteMaster("Q"));
  EXPECT_EQ(Call("GET_CH", {port}).text, "Q");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Call("GET_CH", {port}).text, "-1");
  // Only a lower bound, set a little under the 300 ms timeout to allow for timer slack.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  // Two letters, the zero byte and five letters make 8: PUT_S goes by length and does not stop at
  // the zero.
  EXPECT_EQ(Call("PUT_S", {"hi\0there"s, port}).text, "8");
  EXPECT_EQ(pty.ReadMaster(8, std::chrono::seconds(2)), "hi\0there"s);
}

TEST_F(LibraryLine, SetcomAndGetcom) {
  // A pty keeps the bit rate and the stop bits but always runs 8 data bits
  // without parity, so those two are checked against what the tty reports.
  EXPECT_EQ(Call("SETCOM", {"2400", "E", "7", "2", port}).text, "1");
  termios t{};
  ASSERT_EQ(tcgetattr(fd, &t), 0);
  EXPECT_EQ(cfgetospeed(&t), B2400);
  EXPECT_TRUE(t.c_cflag & CSTOPB);
  std::string parity = !(t.c_cflag & PARENB) ? "None" : (t.c_cflag & PARODD) ? "Odd" : "Even";
  std::string data = (t.c_cflag & CSIZE) == CS7 ? "7" : "8";
  struct Case {
    std::string item;
    std::string value;
  };
  // Item names match in either case, and an unknown item such as "speed" answers "0".
  const Case cases[] = {{"baud", "2400"}, {"PARITY", parity}, {"parity", parity}, {"data bits", data},
                        {"Stop Bits", "2"}, {"speed", "0"}};
  for (const Case& c : cases) EXPECT_EQ(Call("GETCOM", {c.item, port}).text, c.value) << c.item;
  // An empty rate and other characters leave those settings alone.
  EXPECT_EQ(Call("SETCOM", {"", "x", "78", "1.5", port}).text, "1");
  EXPECT_EQ(Call("GETCOM", {"baud", port}).text, "2400");
  EXPECT_EQ(Call("GETCOM", {"stop bits", port}).text, "2");
  // The empty parity and data bits are skipped while the rate and the stop bits around them still
  // change.
  EXPECT_EQ(Call("SETCOM", {"9600", "", "", "1", port}).text, "1");
  EXPECT_EQ(Call("GETCOM", {"baud", port}).text, "9600");
  EXPECT_EQ(Call("GETCOM", {"stop bits", port}).text, "1");
  // A number that is no open tty gives "Error", distinct from the "0" of an unknown item.
  EXPECT_EQ(Call("GETCOM", {"baud", "999"}).text, "Error");
}

TEST_F(LibraryLine, ModemLinesOnAPty) {
  EXPECT_EQ(Call("DCD", {port}).text, "1");  // no modem lines: carrier present
  EXPECT_EQ(Call("RING_DETECT", {port}).text, "0");
  ASSERT_TRUE(pty.WriteMaster("abc"));
  // Polled, because the three bytes need a moment to cross the pty. CHAR_AVAIL counts them without
  // taking them.
  ASSERT_TRUE(testkit::WaitUntil([&] { return Call("CHAR_AVAIL", {port}).text == "3"; }, std::chrono::seconds(2)));
  EXPECT_EQ(Call("RAISE_DTR", {port}).text, "1");
  EXPECT_EQ(Call("SLEEP", {"1"}).text, "0");
}

TEST_F(LibraryLine, RemoteShellRunsCommandsFromTheLine) {
  // Fixes the shell whose prompt and arithmetic the test relies on, and does so before the second
  // thread exists, as setenv must not race with readers of the environment.
  setenv("SHELL", "/bin/sh", 1);
  // OS2_SHELL returns only once the shell has ended, so the remote's typing needs its own thread.
  std::thread caller([&] {
    pty.ReadMasterUntil("$ ", std::chrono::seconds(5));
    // The typed line holds $((6*7)), so its echo cannot contain "remote-42"; only the output of a
    // command that really ran can.
    pty.WriteMaster("echo remote-$((6*7))\rexit\r");
  });
  CallResult r = Call("OS2_SHELL", {port, port});
  caller.join();
  EXPECT_EQ(r.text, "1");
  // What the shell printed went back over the line.
  std::string seen = pty.ReadMasterUntil("remote-42", std::chrono::seconds(3));
  EXPECT_NE(seen.find("remote-42"), std::string::npos) << seen;
}

}  // namespace
