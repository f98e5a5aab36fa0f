/*
 * Runs the receive loop on the slave side of a pseudo-terminal and checks what it shows, posts and
 * sends. A test writes to the master side; the thread reads the bytes, leaves them in rx_buffer or
 * result_line and posts a message, and the sink's on_post copies them and posts the receive gate
 * so the thread can go on. The setup record, gate and wait state are program-wide, so SetUp resets
 * them, and start-up settings belong between SetUp and Start. TearDown stops the thread before it
 * closes the port. The last two tests need neither thread nor device.
 */
#include "core/receive_loop.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/messages.h"
#include "core/port.h"
#include "core/result_line.h"
#include "core/script_wait.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"

using namespace std::chrono_literals;

namespace {

// The setup record takes the device without its directory: "/dev/pts/4" becomes "pts/4". A path
// that does not begin with "/dev/" is returned whole.
std::string DeviceName(const testkit::PtyPair& pty) {
  const std::string& p = pty.slave_path();
  return p.rfind("/dev/", 0) == 0 ? p.substr(5) : p;
}

// What the CompuServe B calls saw.
std::atomic<int> enquiries{0};
std::atomic<int> binary_starts{0};
// Guards start_texts, which CisbStart fills while the test may be reading it; the two counters are
// atomic and need no lock.
std::mutex start_mutex;
std::vector<std::string> start_texts;

// Records the thread's calls into the program; the start-up answers are
// set per test.
class RecordingListener : public NoReceiveListener {
 public:
  void BinaryModeStarted() override { ++binary_starts; }
  void CisbEnquiry() override { ++enquiries; }
  void CisbStart(const uint8_t* text, int length) override {
    std::lock_guard<std::mutex> lock(start_mutex);
    // Built from pointer and length, so a NUL inside the text is kept and no terminator is needed.
    start_texts.emplace_back(reinterpret_cast<const char*>(text), length);
  }
  // Without a function set by the test the answer is 0, no entries to dial, and start-up goes on
  // to the script.
  int StartupDialQueue() override { return dial_queue ? dial_queue() : 0; }
  void SetScriptName(const char* path) override {
    if (script_name) script_name(path);
  }
  std::function<int()> dial_queue;
  std::function<void(const char*)> script_name;
};

// Runs the receive thread on the slave side of a pty; the recording sink
// plays the terminal view and the Dialing dialog: it keeps what was shown
// and every modem line, and posts the receive gate like they do.
class ReceiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    // A stopped pause stays stopped: every run gets its own.
    pause_owner = std::make_unique<ReaderPause>();
    setup = SetupRecord{};
    SetFieldText(setup.device, DeviceName(pty));
    setup.baud = 9600;
    setup.parity = 'N';
    setup.data_bits = 8;
    setup.stop_bits = 1;
    setup.auto_zmodem = 1;
    sink.Clear();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      shown_.clear();
      sizes_.clear();
      lines_.clear();
    }
    // A post left over from an earlier run would let the next thread pass its first wait before
    // Start says that the view exists.
    receive_gate().Reset();
    wait_armed = 0;
    awaiting_result = 0;
    enquiries = 0;
    binary_starts = 0;
    start_texts.clear();
    listener.dial_queue = nullptr;
    listener.script_name = nullptr;
    // Copies first and posts the gate last: the thread waits for the gate before it goes on, so
    // rx_buffer and result_line hold still while they are copied.
    sink.on_post = [this](const RecordingSink::Message& m) {
      if (m.msg == WM_RX_DATA) {
        std::lock_guard<std::mutex> lock(mutex_);
        shown_.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
        sizes_.push_back(static_cast<int>(m.mp1));
        receive_gate().Post();
      } else if (m.msg == WM_MODEM_LINE) {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(result_line, m.mp1);
        // Runs with mutex_ held, so a handler that called shown(), sizes() or lines() would
        // deadlock. It comes before the gate is posted, so a change it makes to awaiting_result is
        // in place when the thread handles the bytes after this line.
        if (on_line) on_line(lines_.back());
        receive_gate().Post();
      }
    };
    InstallMessageSink(&sink);
  }

  // Several tests call this and then SetUp by hand to get a fresh thread for the next case. The
  // fixture's pty, clock and carrier flag live on through that; SetUp does not reset them.
  void TearDown() override {
    ReceiveThreadStop();
    ProgramPort().Close();
    InstallMessageSink(nullptr);
  }

  // The gate has to be posted before the wait for port_ready, because the thread waits for the
  // view before it opens the port. A failed ASSERT in here leaves only this helper, and the test
  // body goes on.
  void Start() {
    ReceiveOptions options;
    options.pause = &pause();
    options.clock = &clock;
    options.carrier = [this] { return carrier.load(); };
    // Sets how often a lost device is tried again; the limit on reads in
    // HungUpDeviceNeitherSpinsNorRepeats is worked out from this 200 ms.
    options.lost_retry_ms = 200;
    options.listener = &listener;
    ASSERT_TRUE(ReceiveThreadStart(options));
    receive_gate().Post();  // the view exists
    ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));
  }

  // Shortens the quiet read so carrier checks come quickly.
  void QuickReads() {
    DcbInfo dcb = ProgramPort().GetDcb();
    // The normal value of 100 gives a read of 1 s, so 4 gives one of about 40 ms.
    dcb.usReadTimeout = 4;
    ProgramPort().SetDcb(dcb);
  }

  std::string shown() {
    std::lock_guard<std::mutex> lock(mutex_);
    return shown_;
  }
  std::vector<int> sizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sizes_;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Compares with everything shown since SetUp, not just the latest chunk. An empty `want` is met
  // at once if nothing was shown, so such a caller needs another sign that the thread has handled
  // its bytes.
  bool WaitShown(const std::string& want) {
    bool ok = testkit::WaitUntil([&] { return shown() == want; }, 3s);
    EXPECT_TRUE(ok) << "shown: " << testing::PrintToString(shown()) << " want "
                    << testing::PrintToString(want);
    return ok;
  }
  // Makes `bytes` wait in the driver together and lets the thread go on:
  // they are read together.
  void WriteQueued(const std::string& bytes) {
    // The pause comes first, or the thread could take the first bytes before the rest arrive. The
    // count must equal the size exactly, so nothing else may be waiting in the driver when this is
    // called.
    pause().Suspend();
    ASSERT_TRUE(pty.WriteMaster(bytes));
    EXPECT_TRUE(testkit::WaitUntil([&] { return ProgramPort().RxCount() == int(bytes.size()); }, 2s));
    pause().Resume();
  }

  testkit::PtyPair pty;
  RecordingSink sink;
  RecordingListener listener;
  std::unique_ptr<ReaderPause> pause_owner = std::make_unique<ReaderPause>();
  // SetUp replaces the object behind this reference, so fetch it again after each SetUp instead of
  // keeping it.
  ReaderPause& pause() { return *pause_owner; }
  ManualClock clock;
  std::atomic<bool> carrier{true};
  // Called on every modem line while mutex_ is held; set it before Start, since the thread reads
  // it without further locking.
  std::function<void(const std::string&)> on_line;

 private:
  // Guards the three records below, which on_post fills while the test reads them; the accessors
  // therefore return copies.
  std::mutex mutex_;
  std::string shown_;
  std::vector<int> sizes_;
  std::vector<std::string> lines_;
};

TEST_F(ReceiveTest, StartUpConfiguresAndSendsTheInitString) {
  SetFieldText(setup.init_string, "ATZ^M");
  setup.stop_bits = 2;
  Start();
  // Six bytes: the five characters of the setting, with the caret pair sent as it stands, and the
  // CR that the thread adds.
  EXPECT_EQ(pty.ReadMaster(6, 2s), "ATZ^M\r");
  EXPECT_TRUE(ProgramPort().Termios().c_cflag & CSTOPB);
  EXPECT_EQ(ProgramPort().GetDcb().usReadTimeout, 100);
  ASSERT_TRUE(pty.WriteMaster("hello"));
  WaitShown("hello");
}

// Each step writes bytes as a read of their own and names what the view
// must have shown afterwards.
struct Step {
  std::string bytes;
  // The whole text of the case so far, not this step's share: after "r" and then "z" it is "rz".
  std::string shown;
};
struct TriggerCase {
  const char* name;
  uint8_t auto_zmodem;
  uint8_t auto_cisb;
  std::vector<Step> steps;
  int zmodem_posts;
  // Also the expected number of switches to binary mode, as the cases send no second ENQ during an
  // enquiry.
  int enquiries;
};

// In the first case "r" and "z" are shown as they come, since nothing yet tells them from text.
// The CR completes the trigger and is swallowed, so the view stays at "rz" and the next byte makes
// "rzx". With auto_zmodem clear the CR is shown like other text.
TEST_F(ReceiveTest, TriggersAcrossReads) {
  const TriggerCase cases[] = {
      {"rz CR in three reads", 1, 0, {{"r", "r"}, {"z", "rz"}, {"\r", "rz"}, {"x", "rzx"}}, 1, 0},
      {"rz CR without auto_zmodem", 0, 0, {{"r", "r"}, {"z", "rz"}, {"\r", "rz\r"}, {"x", "rz\rx"}}, 0, 0},
      {"ENQ", 1, 1, {{"a", "a"}, {"\x05", "a"}, {"b", "ab"}}, 0, 1},
      {"ENQ without auto_cisb", 1, 0, {{"a", "a"}, {"\x05", "a\x05"}}, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    setup.auto_zmodem = c.auto_zmodem;
    setup.auto_cisb = c.auto_cisb;
    Start();
    for (const auto& s : c.steps) {
      // One byte at a time: each is a read of its own.
      ASSERT_TRUE(pty.WriteMaster(s.bytes));
      // A swallowed byte leaves the shown text unchanged, so WaitShown alone would return at once
      // and the next byte could join this one in a single read.
      ASSERT_TRUE(testkit::WaitUntil([&] { return ProgramPort().RxCount() == 0; }, 3s));
      WaitShown(s.shown);
    }
    EXPECT_EQ(sink.Count(Target::MainWindow, WM_AUTO_ZMODEM), c.zmodem_posts);
    EXPECT_EQ(enquiries.load(), c.enquiries);
    EXPECT_EQ(binary_starts.load(), c.enquiries) << "the line went binary once per enquiry";
    EXPECT_EQ(ProgramPort().GetDcb().usReadTimeout, 100) << "binary mode was left on the next chunk";
  }
}

TEST_F(ReceiveTest, DleBInOneChunkStartsCompuServeB) {
  setup.auto_cisb = 1;
  Start();
  // The literal is split because B is a hex digit and would become part of the \x10 escape. Of the
  // nine bytes "Qab" goes to the view, DLE B is the request and "+xyz" is handed to CisbStart.
  WriteQueued("Qab\x10" "B+xyz");
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_CISB, 1, 3s));
  EXPECT_EQ(shown(), "Qab") << "the text before the request is shown";
  std::lock_guard<std::mutex> lock(start_mutex);
  ASSERT_EQ(start_texts.size(), 1u);
  EXPECT_EQ(start_texts[0], "+xyz");
  EXPECT_EQ(ProgramPort().GetDcb().usReadTimeout, 500) << "binary mode";
  EXPECT_EQ(binary_starts.load(), 1);
  // The thread takes this pause from the manual clock, so 2000 is reached without the test sitting
  // through two seconds.
  EXPECT_TRUE(testkit::WaitUntil([&] { return clock.NowMs() >= 2000; }, 2s)) << "the 2 s pause";
}

// A DLE at the end of a chunk cannot be judged alone, so the thread reads one more byte before
// showing it. Here that byte is B: the request starts and neither byte reaches the view. In the
// second part x follows DLE in the same chunk, and all three bytes are shown.
TEST_F(ReceiveTest, DleSplitAcrossReadsIsStillFound) {
  setup.auto_cisb = 1;
  Start();
  WriteQueued("Qab\x10");
  // The thread took the chunk ending in DLE and now reads one more byte.
  ASSERT_TRUE(testkit::WaitUntil([] { return ProgramPort().RxCount() == 0; }, 2s));
  ASSERT_TRUE(pty.WriteMaster("B"));
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_CISB, 1, 3s));
  EXPECT_EQ(shown(), "Qab");
  // A DLE before anything else is plain text.
  WriteQueued("R\x10x");
  WaitShown("QabR\x10x");
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_AUTO_CISB), 1);
}

TEST_F(ReceiveTest, WaitPatternThatArrivedBeforeTheWait) {
  Start();
  ASSERT_TRUE(pty.WriteMaster("login:"));
  WaitShown("login:");
  SetFieldText(wait_pattern, "login:");
  wait_event().Reset();
  // Armed last: the pattern must be complete and the event clear before the thread starts
  // comparing.
  wait_armed = 1;
  EXPECT_FALSE(wait_event().WaitFor(100ms)) << "matched only when data arrives";
  ASSERT_TRUE(pty.WriteMaster(" "));
  EXPECT_TRUE(wait_event().WaitFor(3s));
  EXPECT_EQ(wait_armed.load(), 0);
  WaitShown("login: ");
  // The match is used up; what came after it stays for the next wait.
  std::lock_guard<std::mutex> lock(rx_window_mutex());
  // 73 NULs, the space and the closing NUL make up the 75 bytes of the window. Had "login:" stayed
  // in it, the next wait for the same text would match at once on old data.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(rx_window), sizeof rx_window),
            std::string(73, '\0') + " " + std::string(1, '\0'));
}

TEST_F(ReceiveTest, ReadSizeFollowsTheQueue) {
  Start();
  // Everything waiting goes to the view in one hand-off.
  WriteQueued("Q" + std::string(120, 'x'));
  WaitShown("Q" + std::string(120, 'x'));
  EXPECT_EQ(sizes(), (std::vector<int>{121}));
  // An empty queue still asks for one byte, which gives the read something to wait for. A longer
  // queue is asked for whole, up to the size of the buffer.
  EXPECT_EQ(NextReadSize(0), 1);
  EXPECT_EQ(NextReadSize(50), 50);
  EXPECT_EQ(NextReadSize(kRxBufferSize + 1), kRxBufferSize);
}

TEST_F(ReceiveTest, OneCarrierDownOnAQuietLine) {
  setup.monitor_dcd = 1;
  carrier = false;
  Start();
  QuickReads();
  uint64_t reads = receive_stats().reads;
  // Ten quiet reads with the carrier down must add no second message. At 1 s each they would
  // outlast the 5 s limit, hence QuickReads.
  ASSERT_TRUE(testkit::WaitUntil([&] { return receive_stats().reads > reads + 10; }, 5s));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_DOWN), 1);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_UP), 0);
  carrier = true;
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_CARRIER_UP, 1, 3s));
  carrier = false;
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_CARRIER_DOWN, 2, 3s));
  reads = receive_stats().reads;
  ASSERT_TRUE(testkit::WaitUntil([&] { return receive_stats().reads > reads + 5; }, 5s));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_DOWN), 2);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_UP), 1);
}

TEST_F(ReceiveTest, HungUpDeviceNeitherSpinsNorRepeats) {
  setup.monitor_dcd = 1;
  Start();
  // Close the master side: the slave now fails every read.
  int null_fd = open("/dev/null", O_RDWR);
  ASSERT_GE(null_fd, 0);
  // dup2 closes the master side but keeps its number in use for /dev/null, so no file opened later
  // can be given that number.
  ASSERT_GE(dup2(null_fd, pty.master()), 0);
  close(null_fd);
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_CARRIER_DOWN, 1, 3s));
  struct rusage before, after;
  getrusage(RUSAGE_SELF, &before);
  uint64_t reads = receive_stats().reads;
  auto t0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(1s);  // measuring an idle period, not synchronising
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  getrusage(RUSAGE_SELF, &after);
  auto cpu_us = [](const rusage& r) {
    return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
  };
  // Retries 200 ms apart make five a second; with 1.0 s measured the limit is 7, the extra 2
  // covering retries at the edges. The measured time is used because a sleep may last longer than
  // asked.
  EXPECT_LT(receive_stats().reads - reads, 5.0 * seconds + 2) << "about one retry per 200 ms";
  // User and system time of the whole process, in microseconds: at most a tenth of a second of
  // work over the idle second.
  EXPECT_LT(cpu_us(after) - cpu_us(before), 100000L);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_DOWN), 1);

  // The user picks another device: reading goes on there.
  testkit::PtyPair other;
  // The thread is held while the device changes under it. The new name goes into the setup record
  // before SwitchDevice is called.
  pause().Suspend();
  SetFieldText(setup.device, DeviceName(other));
  ASSERT_TRUE(ProgramPort().SwitchDevice([] { return false; }));
  pause().Resume();
  ASSERT_TRUE(other.WriteMaster("back"));
  WaitShown("back");
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_CARRIER_UP, 1, 3s));
}

// While awaiting_result is set, bytes are gathered into lines instead of being shown. A CR ends a
// line and is dropped, and the LF after it opens the next one. on_line clears the flag at CONNECT,
// so the rest of that same chunk, "\nHi", goes to the view.
TEST_F(ReceiveTest, LineModeHandsLinesToTheDialer) {
  awaiting_result = 1;
  on_line = [](const std::string& line) {
    if (line.find("CONNECT") != std::string::npos) awaiting_result = 0;
  };
  Start();
  ASSERT_TRUE(pty.WriteMaster("AT\r"));
  ASSERT_TRUE(sink.WaitFor(Target::DialingDialog, WM_MODEM_LINE, 1, 3s));
  ASSERT_TRUE(pty.WriteMaster("\n" + std::string(100, 'L') + "\r"));
  ASSERT_TRUE(sink.WaitFor(Target::DialingDialog, WM_MODEM_LINE, 2, 3s));
  WriteQueued("\nCONNECT 2400\r\nHi");
  ASSERT_TRUE(sink.WaitFor(Target::DialingDialog, WM_MODEM_LINE, 3, 3s));
  WaitShown("\nHi");
  auto got = lines();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], "AT");
  // The line has 101 bytes, an LF and 100 letters; the LF counts towards the 85, which leaves room
  // for 84 letters.
  EXPECT_EQ(got[1], "\n" + std::string(84, 'L')) << "a long line is cut to 85 bytes";
  EXPECT_EQ(got[2], "\nCONNECT 2400");
}

TEST_F(ReceiveTest, SuspendInterruptsAReadAndHoldsTheThread) {
  Start();
  uint64_t reads = receive_stats().reads;
  // Makes sure that the loop is reading, so that Suspend has a read to cut short.
  ASSERT_TRUE(testkit::WaitUntil([&] { return receive_stats().reads > reads; }, 2s));
  auto t0 = std::chrono::steady_clock::now();
  pause().Suspend();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 500ms) << "the 1 s read was cut short";
  ASSERT_TRUE(pty.WriteMaster("abc"));
  ASSERT_TRUE(testkit::WaitUntil([] { return ProgramPort().RxCount() == 3; }, 2s));
  // The three bytes are in the driver, yet a suspended thread must not take them.
  EXPECT_EQ(shown(), "");
  pause().Resume();
  WaitShown("abc");
}

// Bytes a transfer hands back to the program's port (it read them past
// its end) are read before what waits in the device, and the triggers
// see them.
TEST_F(ReceiveTest, HandedBackBytesComeBeforeTheDevice) {
  struct Case {
    const char* name;
    std::string handed_back, in_device, shown;
    int zmodem_posts;
  };
  const Case cases[] = {
      {"text", "ab", "cd", "abcd", 0},
      // The whole trigger, none of it shown.
      {"the next sz's start", "rz\r", "", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    Start();
    pause().Suspend();
    if (!c.in_device.empty()) {
      ASSERT_TRUE(pty.WriteMaster(c.in_device));
      ASSERT_TRUE(testkit::WaitUntil([&] { return ProgramPort().RxCount() == int(c.in_device.size()); }, 2s));
    }
    // Done while the thread is held and after the device bytes have arrived, so "abcd" can only
    // come from the handed-back bytes being read first. The device count is checked before this
    // call.
    ProgramPort().PushBack(reinterpret_cast<const uint8_t*>(c.handed_back.data()), int(c.handed_back.size()));
    pause().Resume();
    if (c.zmodem_posts) {
      // The expected text of this case is empty, so the message is what shows that the thread has
      // dealt with the bytes.
      EXPECT_TRUE(sink.WaitFor(Target::MainWindow, WM_AUTO_ZMODEM, c.zmodem_posts, 3s));
    }
    WaitShown(c.shown);
    EXPECT_EQ(sink.Count(Target::MainWindow, WM_AUTO_ZMODEM), c.zmodem_posts);
  }
}

TEST_F(ReceiveTest, RawCaptureUnlessStripAnsi) {
  testkit::TempDir dir;
  ASSERT_TRUE(CaptureOpen(dir.File("cap.txt"), false));
  Start();
  ASSERT_TRUE(pty.WriteMaster("\x1b[1mHi"));
  WaitShown("\x1b[1mHi");
  setup.strip_ansi = 1;
  ASSERT_TRUE(pty.WriteMaster("!"));
  WaitShown("\x1b[1mHi!");
  CaptureClose();
  // The escape sequence is in the file as received. The "!" is not, because with strip_ansi set
  // the receive thread no longer writes to the capture. The closing CR LF comes from CaptureClose.
  EXPECT_EQ(testkit::ReadFile(dir.File("cap.txt")), "\x1b[1mHi\r\n");
}

TEST_F(ReceiveTest, StartUpScriptOrDialQueue) {
  testkit::TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("start.scr"), "exit\n"));
  SetFieldText(setup.script_directory, dir.path() + "/");
  SetFieldText(setup.startup_script, "start.scr");
  static std::string named;
  listener.script_name = [](const char* path) { named = path; };
  Start();
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_RUN_STARTUP_SCRIPT, 1, 2s));
  EXPECT_EQ(named, dir.File("start.scr"));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_DIAL_STARTUP_QUEUE), 0);
  EXPECT_EQ(clock.NowMs(), 0u);

  // With entries marked for dialing at start-up the script does not run.
  TearDown();
  SetUp();
  SetFieldText(setup.script_directory, dir.path() + "/");
  SetFieldText(setup.startup_script, "start.scr");
  setup.dial_at_startup = 1;
  listener.dial_queue = [] { return 2; };
  Start();
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_DIAL_STARTUP_QUEUE, 1, 2s));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_RUN_STARTUP_SCRIPT), 0);
  // SetUp leaves the clock alone, but it stood at 0 after the first run, so these 2000 ms are the
  // pause before this run's dial message.
  EXPECT_GE(clock.NowMs(), 2000u);
}

// A dial at start-up that connects at once (the built-in modem on a local
// host) still shows the line going down before the call and up after it.
TEST_F(ReceiveTest, StartUpDialThatConnectsAtOnceStillReportsTheCarrierComingUp) {
  setup.monitor_dcd = 1;
  setup.dial_at_startup = 1;
  listener.dial_queue = [] { return 1; };
  carrier = false;
  auto feed = sink.on_post;
  // The fixture's handler is copied in by value, as the thread can still post after the test body
  // has ended and its locals are gone.
  sink.on_post = [&, feed](const RecordingSink::Message& m) {
    feed(m);
    if (m.msg == WM_DIAL_STARTUP_QUEUE) carrier = true;  // connected before the first read
  };
  Start();
  ASSERT_TRUE(sink.WaitFor(Target::MainWindow, WM_CARRIER_UP, 1, 5s));
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_CARRIER_DOWN), 1);
}

TEST_F(ReceiveTest, OpenFailureWaitsForTheDeviceOpenErrorDialog) {
  std::string good = DeviceName(pty);
  SetFieldText(setup.device, "ttyTVXnone9");
  std::thread dialog;
  auto feed = sink.on_post;
  sink.on_post = [&, feed](const RecordingSink::Message& m) {
    feed(m);
    if (m.msg != WM_PORT_OPEN_FAILED) return;
    // Works on a thread of its own because the handler must return before the receive thread can
    // wait for the retry event. That event is posted last, when the port is already open.
    dialog = std::thread([good] {
      SetFieldText(setup.device, good);
      EXPECT_TRUE(ProgramPort().Open());
      ProgramPort().RetryEvent().Post();
    });
  };
  Start();
  dialog.join();
  ASSERT_TRUE(pty.WriteMaster("ok"));
  WaitShown("ok");
}

TEST_F(ReceiveTest, StopEndsTheThreadWhereverItWaits) {
  // Waiting for the view.
  ReceiveOptions options;
  options.pause = &pause();
  // The gate is not posted here, so the thread is still at its first wait and the stop has to wake
  // it there.
  ASSERT_TRUE(ReceiveThreadStart(options));
  auto t0 = std::chrono::steady_clock::now();
  ReceiveThreadStop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_FALSE(ReceiveThreadRunning());
}

TEST_F(ReceiveTest, StopCutsTheStartUpDialPauseShort) {
  setup.dial_at_startup = 1;
  listener.dial_queue = [] { return 1; };
  ReceiveOptions options;
  options.pause = &pause();  // the real clock: a 2 s pause
  options.listener = &listener;
  ASSERT_TRUE(ReceiveThreadStart(options));
  receive_gate().Post();
  ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));
  auto t0 = std::chrono::steady_clock::now();
  ReceiveThreadStop();
  // An uncut pause would last 2 s and miss this limit; the check below makes sure that the cut
  // pause does not go on to dial.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
  EXPECT_EQ(sink.Count(Target::MainWindow, WM_DIAL_STARTUP_QUEUE), 0);
}

TEST_F(ReceiveTest, StopWhileAChunkWaitsForTheView) {
  sink.on_post = nullptr;  // the view never answers
  ReceiveOptions options;
  options.pause = &pause();
  ASSERT_TRUE(ReceiveThreadStart(options));
  receive_gate().Post();
  ASSERT_TRUE(testkit::WaitUntil([] { return receive_stats().port_ready.load(); }, 5s));
  ASSERT_TRUE(pty.WriteMaster("x"));
  ASSERT_TRUE(sink.WaitFor(Target::TerminalView, WM_RX_DATA, 1, 3s));
  auto t0 = std::chrono::steady_clock::now();
  ReceiveThreadStop();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
}

TEST(FeedChunk, SplitsIntoPiecesOfTheBuffer) {
  RecordingSink sink;
  std::string shown;
  sink.on_post = [&](const RecordingSink::Message& m) {
    shown.append(reinterpret_cast<const char*>(rx_buffer), m.mp1);
    // The byte after a piece is zero even when the piece is full, so rx_buffer needs room for one
    // byte more than kRxBufferSize.
    EXPECT_EQ(rx_buffer[m.mp1], 0);
    receive_gate().Post();
  };
  InstallMessageSink(&sink);
  // Splits into two full pieces and one of 20 bytes, three messages in all.
  const int size = 2 * kRxBufferSize + 20;
  std::string data = testkit::RandomBytes(size, 3);
  EXPECT_TRUE(FeedChunk(reinterpret_cast<const uint8_t*>(data.data()), size));
  InstallMessageSink(nullptr);
  EXPECT_EQ(shown, data);
  auto messages = sink.messages();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].mp1, static_cast<uintptr_t>(kRxBufferSize));
  EXPECT_EQ(messages[2].mp1, 20u);
}

// No script name gives an empty path. A plain name is put straight behind the directory, which
// must therefore end in a slash, while a name that is an absolute path is used as it stands.
TEST(StartupScript, PathFromTheSetupRecord) {
  setup = SetupRecord{};
  EXPECT_EQ(StartupScriptPath(), "");
  SetFieldText(setup.script_directory, "/home/u/scripts/");
  SetFieldText(setup.startup_script, "logon.cmd");
  EXPECT_EQ(StartupScriptPath(), "/home/u/scripts/logon.cmd");
  SetFieldText(setup.startup_script, "/etc/tvx/a.scr");
  EXPECT_EQ(StartupScriptPath(), "/etc/tvx/a.scr");
}

}  // namespace
