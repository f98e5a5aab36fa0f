// CompuServe B+ sessions against the B+ host simulator over a pty pair:
// downloads and uploads with each negotiated variant, resume and restart,
// failure packets from either side, hostile names, a silent host and a
// cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "tools/bplus_host.h"
#include "transfer/cisb_session.h"
#include "transfer/cisb_session_start.h"
#include "transfer/protocols.h"

using namespace std::chrono_literals;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

// The host on the master side of a pty, on a thread of its own.
class HostRun {
 public:
  // The thread starts while the object is being constructed and writes result_ through this, so a
  // HostRun must not be moved or copied. The options are captured by value and need not outlive
  // the constructor call.
  HostRun(int fd, BplusHostOptions options) : thread_([this, fd, options] { result_ = RunBplusHost(fd, options); }) {}
  // A failed ASSERT leaves the test before Join. Destroying a thread that is still joinable would
  // terminate the whole test program, so the destructor waits for it.
  ~HostRun() {
    if (thread_.joinable()) thread_.join();
  }
  // May be called repeatedly. The result is handed out only after the thread has ended, so reading
  // it cannot race with the host.
  const BplusHostResult& Join() {
    if (thread_.joinable()) thread_.join();
    return result_;
  }

 private:
  // Must stay declared before thread_. Members are constructed in this order, and the thread may
  // write the result as soon as it exists.
  BplusHostResult result_;
  std::thread thread_;
};

// The host works on the master side of the pty and the engine on the slave side. Separate
// directories keep the two copies of a file apart when both have the same name.
struct Fixture {
  TempDir dir;
  testkit::PtyPair pty;
  EngineRun run;
  Fixture() {
    std::filesystem::create_directory(dir.File("dl"));
    std::filesystem::create_directory(dir.File("host"));
    run.settings.download_directory = dir.File("dl") + "/";
    // Recovery is on unless a test changes it before Start.
    run.settings.cisb_recovery = true;
  }
  // The options are copied into the engine's function, but the link is passed by pointer and must
  // stay alive until the run has ended. Keeping it outside lets a test inspect it afterwards.
  void Start(CisbSessionOptions options, CisbLink* cisb) {
    run.Start(pty.slave(), [options, cisb](TransferLink& l) { return CisbRunSession(l, *cisb, options); });
  }
};

// The file is what the host reads from disk, and the name is what it announces to us. Tests give
// different values to show which of the two decides where the data land.
BplusHostOptions HostSends(const std::string& file, const std::string& name) {
  BplusHostOptions o;
  o.direction = 'D';
  o.file = file;
  o.remote_name = name;
  o.timeout_ms = 1000;
  return o;
}

// Here the file is where the host stores the upload, and the name is what it asks us for.
BplusHostOptions HostTakes(const std::string& file, const std::string& name) {
  BplusHostOptions o = HostSends(file, name);
  o.direction = 'U';
  return o;
}

// Timeouts of a couple of seconds, so that tests in which the host falls silent end soon.
CisbSessionOptions Fast() {
  CisbSessionOptions o;
  o.answer_enquiry = true;
  o.byte_timeout_s = 2;
  return o;
}

// The first four fields shape the host's side of the negotiation, and our side uses the same
// options in each case.
struct DownloadCase {
  const char* name;
  bool crc;
  int window;
  bool short_params;
  bool start_with_enq;
  size_t size;
};
void PrintTo(const DownloadCase& c, std::ostream* os) { *os << c.name; }

class CisbDownload : public ::testing::TestWithParam<DownloadCase> {};

TEST_P(CisbDownload, ArrivesIdentical) {
  const DownloadCase& c = GetParam();
  Fixture f;
  const std::string data = testkit::RandomBytes(c.size, 11);
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/src.bin"), data));
  // The announced name is in capitals and the source file is not, so finding dl/SRC.BIN below
  // proves that the announced name was used.
  BplusHostOptions host = HostSends(f.dir.File("host/src.bin"), "SRC.BIN");
  host.crc = c.crc;
  host.send_ahead = c.window;
  host.short_params = c.short_params;
  host.start_with_enq = c.start_with_enq;
  CisbLink cisb;
  f.Start(Fast(), &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(60s));
  // Joining here also makes sure the host has finished before the files are compared.
  EXPECT_TRUE(h.Join().ok);
  EXPECT_EQ(f.run.result(), 1);
  EXPECT_EQ(testkit::ReadFile(f.dir.File("dl/SRC.BIN")), data);
  // A successful session posts 1 to the dialog. The failing sessions further down post 2.
  EXPECT_EQ(f.run.DialogCommand(), 1);
  EXPECT_EQ(cisb.crc(), false) << "a session ends with the link reset";
  // CRC needs both a willing host and a full parameter packet. The ShortParameters case has crc
  // set, but its packet ends before the CRC byte, so the session falls back to the checksum.
  EXPECT_EQ(f.run.stats.Get(StatField::Status), c.crc && !c.short_params ? "Check = CRC" : "Check = Checksum");
}

INSTANTIATE_TEST_SUITE_P(Variants, CisbDownload,
                         ::testing::Values(DownloadCase{"CrcSendAhead", true, 2, false, true, 50000},
                                           DownloadCase{"ChecksumOneAtATime", false, 0, false, true, 20000},
                                           DownloadCase{"ShortParameters", true, 1, true, true, 10000},
                                           DownloadCase{"FirstPacketWithoutEnq", true, 2, false, false, 5000},
                                           DownloadCase{"EmptyFile", true, 2, false, true, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Checks the exact log and statistics of one small download, down to the number of lines.
TEST(CisbSession, EachFileLogsTwoBeginLinesAndTheCompletion) {
  Fixture f;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/a.txt"), "hello B+"));
  CisbLink cisb;
  f.Start(Fast(), &cisb);
  HostRun h(f.pty.master(), HostSends(f.dir.File("host/a.txt"), "A.TXT"));
  ASSERT_TRUE(f.run.Wait(30s));
  ASSERT_EQ(f.run.result(), 1);
  std::vector<std::string> log = f.run.log();
  // Asserted and not merely expected, because the lines below index into the log.
  ASSERT_EQ(log.size(), 3u);
  // The log shows the name in lower case although the host announced A.TXT. Only the start of the
  // line is compared, since the rest changes with the time of the run.
  EXPECT_EQ(log[0].rfind("Downloading a.txt on ", 0), 0u) << log[0];
  EXPECT_EQ(log[1].rfind("Downloading a.txt on ", 0), 0u) << log[1];
  EXPECT_EQ(log[2].rfind("Transfer Complete on ", 0), 0u) << log[2];
  EXPECT_EQ(f.run.stats.Get(StatField::Protocol), "Receive CIS B");
  // The text "hello B+" has 8 bytes.
  EXPECT_EQ(f.run.stats.Get(StatField::FileSize), "8");
}

// A resume needs recovery on our side, an offer from the host and a partial file whose content
// matches. Each case after the first takes away one of these.
struct ResumeCase {
  const char* name;
  bool recovery;
  bool corrupt_partial;
  bool host_offers_resume;
  int64_t resumed_at;  // what the host saw; -1 none
  bool restarted;
  const char* lands_in;  // the file the data end up in; another keeps the partial
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

class CisbResume : public ::testing::TestWithParam<ResumeCase> {};

TEST_P(CisbResume, PartialDownloadEndsIdentical) {
  const ResumeCase& c = GetParam();
  Fixture f;
  f.run.settings.cisb_recovery = c.recovery;
  const std::string data = testkit::RandomBytes(30000, 5);
  std::string partial = data.substr(0, 12000);
  // Changes one byte and keeps the length, so only a comparison of the content can notice that the
  // partial file does not belong to the host's file.
  if (c.corrupt_partial) partial[100] ^= 0x55;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/big.bin"), data));
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("dl/big.bin"), partial));
  BplusHostOptions host = HostSends(f.dir.File("host/big.bin"), "big.bin");
  // Decides whether the host offers to resume at all, independently of our own setting.
  host.resume = c.host_offers_resume;
  CisbLink cisb;
  f.Start(Fast(), &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(60s));
  const BplusHostResult& r = h.Join();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(f.run.result(), 1);
  // Equals the 12000 bytes of the partial file when the resume was accepted. A refused or missing
  // resume leaves -1.
  EXPECT_EQ(r.resumed_at, c.resumed_at);
  // True only where a resume was tried and then rejected, which tells that case apart from those
  // where none was attempted.
  EXPECT_EQ(r.restarted, c.restarted);
  EXPECT_EQ(testkit::ReadFile(f.dir.File(std::string("dl/") + c.lands_in)), data);
  // Only a verified resume continues the file that was there; otherwise
  // it stays as it was and the data go under a free name.
  if (std::string(c.lands_in) != "big.bin") {
    // The older file must be untouched, including the byte that was changed on purpose.
    EXPECT_EQ(testkit::ReadFile(f.dir.File("dl/big.bin")), partial);
    // The statistics and the log show the free name actually used, not the one the host announced.
    EXPECT_EQ(f.run.stats.Get(StatField::FileName), c.lands_in);
    EXPECT_TRUE(f.run.Logged(std::string("Downloading ") + c.lands_in + " on ")) << ::testing::PrintToString(f.run.log());
  }
}

// In the last case the host does offer a resume, but the changed byte makes the check fail, so the
// transfer begins again from the first byte and goes to big.bin.1.
INSTANTIATE_TEST_SUITE_P(Cases, CisbResume,
                         ::testing::Values(ResumeCase{"RecoveryOn", true, false, true, 12000, false, "big.bin"},
                                           ResumeCase{"RecoveryOff", false, false, true, -1, false, "big.bin.1"},
                                           ResumeCase{"HostOffersNone", true, false, false, -1, false, "big.bin.1"},
                                           ResumeCase{"PartialDiffersRestarts", true, true, true, -1, true, "big.bin.1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Separates the name the host asks for from the file the user picked. Only the user's choice, made
// beforehand or when asked, may decide what is sent.
struct UploadCase {
  const char* name;
  const char* host_names;     // the name in the host's request
  const char* trusted;        // file the user chose (relative to the temp dir); "" none
  const char* local_file;     // where the data is put (relative to the temp dir)
  bool sent;
  // Asking the user: nullptr, no one is asked; "" the user chose nothing;
  // otherwise the file chosen (relative to the temp dir).
  const char* user_answers = nullptr;
};
void PrintTo(const UploadCase& c, std::ostream* os) { *os << c.name; }

class CisbUpload : public ::testing::TestWithParam<UploadCase> {};

TEST_P(CisbUpload, SendsOnlyWhatIsAllowed) {
  const UploadCase& c = GetParam();
  Fixture f;
  // Lies beside the download directory, so a file in it can be reached only through the user's
  // choice or by a path that leads out of dl.
  std::filesystem::create_directory(f.dir.File("private"));
  const std::string data = testkit::RandomBytes(40000, 3);
  // The file exists even in the refused cases, so a refusal cannot be explained by a missing file.
  ASSERT_TRUE(testkit::WriteFile(f.dir.File(c.local_file), data));
  BplusHostOptions host = HostTakes(f.dir.File("host/got.bin"), c.host_names);
  CisbSessionOptions options = Fast();
  // An empty string leaves the option unset, which means that nothing was chosen beforehand.
  if (*c.trusted) options.trusted_upload = f.dir.File(c.trusted);
  std::vector<std::string> asked;
  // A null pointer installs no chooser at all, which differs from a chooser that returns an empty
  // string because the user declined.
  if (c.user_answers) {
    // The empty answer is kept apart because joining it to the temp directory would give the path
    // of that directory and not an empty choice.
    const std::string answer = *c.user_answers ? f.dir.File(c.user_answers) : "";
    options.choose_upload = [&asked, answer](const std::string& host_name) {
      // Records the name in each call, so the check below covers both whether the user was asked
      // and how often.
      asked.push_back(host_name);
      return answer;
    };
  }
  CisbLink cisb;
  f.Start(options, &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(60s));
  const BplusHostResult& r = h.Join();
  // The user is asked only when they chose nothing before, with the
  // host's name as it came.
  EXPECT_EQ(asked, c.user_answers && !*c.trusted ? std::vector<std::string>{c.host_names} : std::vector<std::string>{});
  if (c.sent) {
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(f.run.result(), 1);
    EXPECT_EQ(testkit::ReadFile(f.dir.File("host/got.bin")), data);
    EXPECT_EQ(f.run.stats.Get(StatField::Protocol), "Sending CIS B");
  } else {
    EXPECT_FALSE(r.ok);
    // The host receives a failure packet with the code 'M' followed by our message, so it can stop
    // at once and need not wait for a timeout.
    EXPECT_EQ(r.failure, "MCannot access file ");
    EXPECT_EQ(f.run.result(), 0);
    // The host must not have created even an empty file.
    EXPECT_FALSE(testkit::FileExists(f.dir.File("host/got.bin")));
    EXPECT_TRUE(f.run.ShowedPrefix("Cannot access file "));
    EXPECT_EQ(f.run.DialogCommand(), 2);
  }
}

// In ChosenBeforeNoOneAsked the answer names dl/other.bin, which is not created, so consulting the
// chooser would break the transfer. In HostPathReducedToDownloadDir the file does exist at
// ../private/up.bin, so following the host's path would send it.
INSTANTIATE_TEST_SUITE_P(
    Names, CisbUpload,
    ::testing::Values(UploadCase{"ChosenByUser", "WHATEVER.DAT", "private/mine.bin", "private/mine.bin", true},
                      UploadCase{"ChosenBeforeNoOneAsked", "WHATEVER.DAT", "private/mine.bin", "private/mine.bin", true,
                                 "dl/other.bin"},
                      // Nothing leaves that the user did not choose: not a
                      // file of the host's name in the download directory,
                      // a hidden one least of all.
                      UploadCase{"HostNameInDownloadDirRefused", "up.bin", "", "dl/up.bin", false},
                      UploadCase{"HostNamedDotFileRefused", ".netrc", "", "dl/.netrc", false},
                      UploadCase{"HostPathReducedToDownloadDir", "../private/up.bin", "", "private/up.bin", false},
                      UploadCase{"HostAbsolutePathRefused", "/etc/passwd", "", "private/passwd", false},
                      UploadCase{"UserChoosesWhenAsked", "WANTED.DAT", "", "private/mine.bin", true, "private/mine.bin"},
                      UploadCase{"UserChoosesNothing", ".netrc", "", "dl/.netrc", false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// The program's B+ engine (a session the user started for downloading)
// asks the chooser the program installed when the host wants an upload;
// without one installed the request is refused.
TEST(CisbEngines, HostUploadRequestAsksTheProgramsChooser) {
  // FindEngine below looks the engine up, so the engines have to be registered first.
  RegisterCisbEngines();
  // The order matters for cleanup too: the second pass replaces the chooser, whose references
  // point to variables of the first pass.
  for (bool installed : {true, false}) {
    SCOPED_TRACE(installed ? "chooser installed" : "no chooser");
    Fixture f;
    std::filesystem::create_directory(f.dir.File("private"));
    const std::string data = testkit::RandomBytes(5000, 6);
    ASSERT_TRUE(testkit::WriteFile(f.dir.File("private/mine.bin"), data));
    // A decoy with the name the host asks for, in the download directory. If it were sent, the
    // host would store "not chosen" in place of the random data.
    ASSERT_TRUE(testkit::WriteFile(f.dir.File("dl/WANTED.DAT"), "not chosen"));
    std::vector<std::string> asked;
    if (installed) {
      // The chooser is global and captures f and asked by reference, so it must not be called
      // after this pass of the loop has ended.
      SetCisbUploadChooser([&](const std::string& host_name) {
        asked.push_back(host_name);
        return f.dir.File("private/mine.bin");
      });
    } else {
      SetCisbUploadChooser(nullptr);
    }
    // The engine is looked up for downloading although the host will request an upload. The
    // direction of the transfer comes from the host's packet and not from the menu choice.
    ProtocolEngine engine = FindEngine(CisB, Download);
    ASSERT_TRUE(engine.run);
    // An empty request carries no file chosen beforehand, so the chooser is the only way to get
    // one.
    f.run.Start(f.pty.slave(), [&engine](TransferLink& l) { return engine.run(l, TransferRequest{}); });
    HostRun h(f.pty.master(), HostTakes(f.dir.File("host/got.bin"), "WANTED.DAT"));
    ASSERT_TRUE(f.run.Wait(60s));
    const BplusHostResult& r = h.Join();
    if (installed) {
      EXPECT_EQ(asked, std::vector<std::string>{"WANTED.DAT"});
      EXPECT_TRUE(r.ok);
      EXPECT_EQ(f.run.result(), 1);
      EXPECT_EQ(testkit::ReadFile(f.dir.File("host/got.bin")), data);
    } else {
      // Without a chooser the request is answered like any other file that was not chosen, even
      // though dl/WANTED.DAT exists.
      EXPECT_EQ(r.failure, "MCannot access file ");
      EXPECT_EQ(f.run.result(), 0);
      EXPECT_FALSE(testkit::FileExists(f.dir.File("host/got.bin")));
    }
  }
  // Leaves no chooser behind for tests that run later in the same process.
  SetCisbUploadChooser(nullptr);
}

TEST(CisbSession, HostilePathLandsInTheDownloadDirectory) {
  Fixture f;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/x"), "payload"));
  CisbLink cisb;
  f.Start(Fast(), &cisb);
  HostRun h(f.pty.master(), HostSends(f.dir.File("host/x"), "../../escape/evil.bin"));
  ASSERT_TRUE(f.run.Wait(30s));
  EXPECT_EQ(f.run.result(), 1);
  // Only the last part of the announced path is used, so "../../escape/evil.bin" becomes evil.bin
  // in dl.
  EXPECT_EQ(testkit::ReadFile(f.dir.File("dl/evil.bin")), "payload");
  EXPECT_FALSE(testkit::FileExists(f.dir.File("escape/evil.bin")));
}

TEST(CisbSession, HostFailurePacketEndsTheDownload) {
  Fixture f;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/f.bin"), testkit::RandomBytes(20000, 9)));
  BplusHostOptions host = HostSends(f.dir.File("host/f.bin"), "f.bin");
  // The host sends part of the file first, so the failure arrives in the middle of the transfer.
  host.fail_after = 3;
  host.fail_code = 'E';
  // The packet reads 'F', the code 'E', then this text. Showing it from the fourth byte drops the
  // leading X, and "disk is on fire" remains.
  host.fail_text = "Xdisk is on fire";
  CisbLink cisb;
  f.Start(Fast(), &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(30s));
  EXPECT_EQ(f.run.result(), 0);
  // Shown from the packet's fourth byte.
  EXPECT_TRUE(f.run.Showed("B protocol Failure: disk is on fire"));
  EXPECT_EQ(f.run.DialogCommand(), 2);
}

TEST(CisbSession, HostFailurePacketEndsTheUpload) {
  Fixture f;
  const std::string data = testkit::RandomBytes(30000, 4);
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("dl/up.bin"), data));
  BplusHostOptions host = HostTakes(f.dir.File("host/got.bin"), "up.bin");
  host.fail_after = 2;
  host.fail_code = 'Q';
  host.fail_text = "quota exceeded";
  CisbLink cisb;
  CisbSessionOptions options = Fast();
  // The upload has to be allowed first, otherwise our own refusal would end the session before the
  // host's failure could.
  options.trusted_upload = f.dir.File("dl/up.bin");
  f.Start(options, &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(30s));
  EXPECT_EQ(f.run.result(), 0);
  // An upload shows the packet from its second byte, so the code 'Q' stays in front of the text. A
  // download starts at the fourth byte.
  EXPECT_TRUE(f.run.Showed("Qquota exceeded"));
}

TEST(CisbSession, SilentHostFailsWithinTheRetries) {
  Fixture f;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/s.bin"), testkit::RandomBytes(20000, 2)));
  BplusHostOptions host = HostSends(f.dir.File("host/s.bin"), "s.bin");
  // After two data packets the host stops answering without closing the line, so only timeouts can
  // end the session.
  host.silent_after = 2;
  CisbSessionOptions options = Fast();
  // Each retry waits out this timeout, and one second keeps all of them together inside the 40
  // seconds allowed below.
  options.byte_timeout_s = 1;
  CisbLink cisb;
  f.Start(options, &cisb);
  HostRun h(f.pty.master(), host);
  ASSERT_TRUE(f.run.Wait(40s));
  EXPECT_EQ(f.run.result(), 0);
  EXPECT_EQ(f.run.DialogCommand(), 2);
  // The partial file stays for a later resume.
  EXPECT_EQ(std::filesystem::file_size(f.dir.File("dl/s.bin")), 2u * 1024u);
}

TEST(CisbSession, CancelDuringASilentHostEndsWithinSeconds) {
  Fixture f;
  ASSERT_TRUE(testkit::WriteFile(f.dir.File("host/c.bin"), testkit::RandomBytes(20000, 2)));
  BplusHostOptions host = HostSends(f.dir.File("host/c.bin"), "c.bin");
  host.silent_after = 1;
  CisbSessionOptions options = Fast();
  // Ten times longer than the wait after the cancel, so the test passes only if the cancel
  // interrupts a pending read and does not wait for the timeout.
  options.byte_timeout_s = 30;
  CisbLink cisb;
  f.Start(options, &cisb);
  HostRun h(f.pty.master(), host);
  // One full packet of 1024 bytes shows that the transfer is under way and that the host has
  // reached its silence. Cancelling earlier could hit the start of the session instead.
  ASSERT_TRUE(testkit::WaitUntil([&] { return f.run.stats.Get(StatField::Bytes) == "1024"; }, 20s));
  // Set from the test's thread while the engine runs on its own.
  f.run.cancel.store(1);
  ASSERT_TRUE(f.run.Wait(3s));
  EXPECT_EQ(f.run.result(), 0);
  EXPECT_TRUE(f.run.Showed("Transfer abort acknowledged"));
}

}  // namespace
