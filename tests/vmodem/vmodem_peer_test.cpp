// The virtual modem end to end: a telnet host on the loopback interface
// with a program behind it, dialed through VMODEM's pty like any modem.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "core/port.h"
#include "core/setup_record.h"
#include "core/virtual_device.h"
#include "dialing/vmodem/virtual_modem.h"
#include "tests/testkit/pty_pair.h"
#include "tests/testkit/silent_host.h"

using namespace std::chrono_literals;

namespace {

// Reads from fd until `needle` shows up or the deadline passes.
std::string ReadUntil(int fd, const std::string& needle, std::chrono::milliseconds timeout) {
  std::string got;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (got.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) == 1) {
      char buf[4096];
      ssize_t n = read(fd, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<size_t>(n));
    }
  }
  return got;
}

class TelnetHostProcess {
 public:
  TelnetHostProcess(const testkit::TempDir& dir, std::vector<std::string> program, bool nvt = false) {
    port_file_ = dir.File("port");
    std::vector<std::string> argv = {TVX_TELNET_HOST, "--port-file", port_file_};
    if (nvt) argv.push_back("--nvt");
    argv.push_back("--");
    argv.insert(argv.end(), program.begin(), program.end());
    null_ = open("/dev/null", O_RDWR | O_CLOEXEC);
    started_ = host_.Start(argv, null_, dir.path(), false, false);
  }
  ~TelnetHostProcess() {
    if (host_.pid() > 0) kill(host_.pid(), SIGTERM);
    host_.Wait(5s);
    close(null_);
  }
  // The port once the host listens; 0 if it does not.
  int Port() {
    if (!started_ || !testkit::WaitUntil([&] { return testkit::FileExists(port_file_); }, 10s)) return 0;
    return std::stoi(testkit::ReadFile(port_file_));
  }

 private:
  std::string port_file_;
  int null_ = -1;
  bool started_ = false;
  testkit::PeerProcess host_;
};

class VmodemPeerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    modem.set_alias_path(dir.File("aliases"));
    std::string error;
    path = modem.Open(&error);
    ASSERT_FALSE(path.empty()) << error;
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct termios t;
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
  }
  void TearDown() override {
    if (fd >= 0) close(fd);
    modem.Close();
  }
  void Write(const std::string& s) { ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size())); }
  std::string Dial(const std::string& target, const std::string& expect) {
    Write("ATE0\r");
    ReadUntil(fd, "OK\r\n", 5s);
    Write("ATDT" + target + "\r");
    return ReadUntil(fd, expect, 10s);
  }

  testkit::TempDir dir;
  VirtualModem modem;
  std::string path;
  int fd = -1;
};

TEST_F(VmodemPeerTest, TextBothWaysThenEscapeAndHangUp) {
  TelnetHostProcess host(dir, {"cat"});
  int port = host.Port();
  ASSERT_GT(port, 0);
  std::ofstream(dir.File("aliases")) << "# demo\n5551234 = 127.0.0.1:" << port << "\n";
  EXPECT_NE(Dial("5551234", "CONNECT 57600").find("CONNECT 57600"), std::string::npos);
  EXPECT_TRUE(modem.Carrier());
  ASSERT_TRUE(testkit::WaitUntil([&] { return modem.binary_both_ways(); }, 5s));
  Write("hello through telnet\r");
  EXPECT_NE(ReadUntil(fd, "hello through telnet", 5s).find("hello through telnet"), std::string::npos);
  // "+++" with silence of the guard time (S12) before and after it: command
  // mode. An escape sent too soon after data is data; the next try, once
  // the wait for "OK" has given the line its silence, counts.
  Write("+++");  // still data: S12 is changed only in command mode
  bool command_mode = false;
  for (int attempt = 0; attempt < 5 && !command_mode; ++attempt) {
    Write("+++");
    command_mode = ReadUntil(fd, "OK\r\n", 1500ms).find("OK\r\n") != std::string::npos;
  }
  ASSERT_TRUE(command_mode);
  EXPECT_TRUE(modem.Carrier());
  Write("ATH\r");
  EXPECT_NE(ReadUntil(fd, "OK\r\n", 5s).find("OK"), std::string::npos);
  EXPECT_FALSE(modem.Carrier());
}

// Far more than the pty holds arrives while nobody reads the modem's pty:
// the modem's writes to its full pty wait and go on, and every byte (IACs
// and CR NUL pairs among them) arrives in order before the NO CARRIER.
TEST_F(VmodemPeerTest, BurstLargerThanThePtyArrivesWhole) {
  std::string data = testkit::RandomBytes(512 * 1024, 11);
  for (size_t i = 0; i + 3 < data.size(); i += 4096) data.replace(i, 4, std::string("\xff\xff\r\0", 4));
  ASSERT_TRUE(testkit::WriteFile(dir.File("burst.bin"), data));
  const std::string done = dir.File("sent");
  TelnetHostProcess host(dir, {"sh", "-c", "cat '" + dir.File("burst.bin") + "' && touch '" + done + "'"});
  int port = host.Port();
  ASSERT_GT(port, 0);
  const std::string connect = "CONNECT 57600\r\n";
  std::string head = Dial("127.0.0.1:" + std::to_string(port), connect);
  size_t connected = head.find(connect);
  ASSERT_NE(connected, std::string::npos);
  // Nothing more is read until the program has written all of it.
  ASSERT_TRUE(testkit::WaitUntil([&] { return testkit::FileExists(done); }, 30s));
  std::string got = head.substr(connected + connect.size()) + ReadUntil(fd, "NO CARRIER", 30s);
  size_t end = got.find("\r\nNO CARRIER");
  ASSERT_NE(end, std::string::npos);
  EXPECT_TRUE(got.substr(0, end) == data) << "got " << end << " of " << data.size() << " bytes";
}

TEST_F(VmodemPeerTest, RemoteCloseGivesNoCarrier) {
  TelnetHostProcess host(dir, {"sh", "-c", "echo bye"});
  int port = host.Port();
  ASSERT_GT(port, 0);
  std::string got = Dial("127.0.0.1:" + std::to_string(port), "NO CARRIER");
  EXPECT_NE(got.find("bye"), std::string::npos);
  EXPECT_NE(got.find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(modem.Carrier());
}

TEST_F(VmodemPeerTest, RefusedPortIsBusy) {
  // A port nobody listens on: bind one, then close it.
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  close(s);
  std::string got = Dial("127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "BUSY");
  EXPECT_NE(got.find("BUSY"), std::string::npos);
  EXPECT_FALSE(modem.Carrier());
}

// A dial that gets no answer is given up at once by a key from the program
// or by DTR dropping, with NO CARRIER, long before the modem's own time
// limit (S7); DTR reaches the modem while it dials.
TEST_F(VmodemPeerTest, KeyOrDtrDropGivesUpADialAtOnce) {
  testkit::SilentHost silent;
  const std::string target = silent.Target();
  ASSERT_FALSE(target.empty());
  Write("ATE1S7=20\r");
  ReadUntil(fd, "OK\r\n", 5s);
  for (bool by_dtr : {false, true}) {
    SCOPED_TRACE(by_dtr ? "DTR drop" : "key");
    const std::string dial = "ATDT" + target + "\r";
    Write(dial);
    // The echo of the carriage return comes as the dial begins.
    ASSERT_NE(ReadUntil(fd, dial, 5s).find(dial), std::string::npos);
    if (by_dtr) {
      modem.SetDtr(false);
      modem.SetDtr(true);
    } else {
      Write("x");
    }
    std::string got = ReadUntil(fd, "NO CARRIER\r\n", 5s);
    EXPECT_NE(got.find("NO CARRIER"), std::string::npos) << got;
    EXPECT_FALSE(modem.Carrier());
    // The modem takes commands again.
    Write("AT\r");
    EXPECT_NE(ReadUntil(fd, "OK\r\n", 5s).find("OK"), std::string::npos);
  }
}

TEST_F(VmodemPeerTest, DtrDropHangsUp) {
  TelnetHostProcess host(dir, {"cat"});
  int port = host.Port();
  ASSERT_GT(port, 0);
  Dial("127.0.0.1:" + std::to_string(port), "CONNECT");
  ASSERT_TRUE(modem.Carrier());
  modem.SetDtr(false);
  EXPECT_NE(ReadUntil(fd, "NO CARRIER", 5s).find("NO CARRIER"), std::string::npos);
  EXPECT_FALSE(modem.Carrier());
}

class VmodemZmodemTest : public VmodemPeerTest, public ::testing::WithParamInterface<bool> {};

// sz behind the telnet host, rz on the modem's pty: a file of 0xFF bytes
// (every one a telnet IAC) arrives identical, with BINARY and with NVT.
TEST_P(VmodemZmodemTest, FileOfIacBytesArrivesIntact) {
  if (!testkit::HaveProgram("sz") || !testkit::HaveProgram("rz")) GTEST_SKIP() << "lrzsz missing";
  bool nvt = GetParam();
  std::string remote_dir = dir.File("remote"), local_dir = dir.File("local");
  ASSERT_EQ(mkdir(remote_dir.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(local_dir.c_str(), 0700), 0);
  std::string data(200000, '\xff');
  std::string more = testkit::RandomBytes(100000, 7);
  ASSERT_TRUE(testkit::WriteFile(remote_dir + "/ff.bin", data + more));
  TelnetHostProcess host(dir, {"sh", "-c", "cd '" + remote_dir + "' && exec sz -q ff.bin"}, nvt);
  int port = host.Port();
  ASSERT_GT(port, 0);
  Dial("127.0.0.1:" + std::to_string(port), "CONNECT 57600\r\n");
  testkit::PeerProcess rz;
  ASSERT_TRUE(rz.Start({"rz", "-q"}, fd, local_dir, false, false));
  ASSERT_TRUE(testkit::WaitUntil(
      [&] { return testkit::FileExists(local_dir + "/ff.bin") &&
                   testkit::FileHash(local_dir + "/ff.bin") == testkit::FileHash(remote_dir + "/ff.bin"); },
      120s));
  rz.Wait(30s);
}

INSTANTIATE_TEST_SUITE_P(Modes, VmodemZmodemTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Nvt" : "Binary"; });

}  // namespace
