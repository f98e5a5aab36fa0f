// The first exchange of every protocol against a peer that is not taking
// part: lrzsz's rb waiting for YMODEM (a "C" every eleven seconds, as rz
// sends once it has given up on ZMODEM) under our ZMODEM upload, and a host
// that only shows its prompt every two seconds (no transfer program was
// started). Each engine gives up within its handshake limit (shortened
// here), says why in the statistics dialog and the session log, and ends
// as failed.
#include <gtest/gtest.h>

#include "tests/testkit/pty_pair.h"
#include "tests/transfer/harness.h"
#include "transfer/cisb_session.h"
#include "transfer/indfile.h"
#include "transfer/xmodem.h"
#include "transfer/ymodem.h"
#include "transfer/zmodem_receive.h"
#include "transfer/zmodem_send.h"

using namespace std::chrono_literals;
using testkit::PeerProcess;
using testkit::PtyPair;
using testkit::TempDir;
using xfertest::EngineRun;

namespace {

struct HandshakeCase {
  const char* name;
  std::vector<std::string> peer;
  TransferDirection direction;
  std::function<TransferResult(TransferLink&, const TempDir&)> ours;
  // The reason shown and logged; null: NoAnswerText of the direction.
  const char* text = nullptr;
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }

class Handshake : public ::testing::TestWithParam<HandshakeCase> {};

const std::vector<std::string> kPromptOnly = {"sh", "-c", "while :; do printf '$ '; sleep 2; done"};

TEST_P(Handshake, GivesUpWithinItsLimitAndSaysSo) {
  const HandshakeCase& c = GetParam();
  if (!testkit::HaveProgram(c.peer[0])) GTEST_SKIP() << c.peer[0] << " missing";
  TempDir dir;
  ASSERT_TRUE(testkit::WriteFile(dir.File("src.bin"), testkit::RandomBytes(3000, 4)));
  PtyPair pty;
  PeerProcess peer;
  ASSERT_TRUE(peer.Start(c.peer, pty.slave(), dir.path(), /*keep_stderr=*/true, /*setsid_ctty=*/false));
  EngineRun run;
  run.settings.handshake_limit_ms = 4000;
  run.settings.download_directory = dir.path() + "/";
  run.settings.terminal = 161;  // VT100, as IND$FILE needs
  const auto started = std::chrono::steady_clock::now();
  run.Start(pty.master(), [&](TransferLink& l) { return c.ours(l, dir); });
  // The limit, the two seconds the text stays, and room for a loaded machine;
  // without a limit these engines wait for minutes or for ever.
  const bool ended = run.Wait(30s);
  if (!ended) run.cancel.store(1);
  ASSERT_TRUE(ended) << "still in its first exchange: " << ::testing::PrintToString(run.statuses());
  EXPECT_GE(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(run.result(), 0);
  const std::string text = c.text ? c.text : NoAnswerText(c.direction);
  EXPECT_TRUE(run.Showed(text)) << ::testing::PrintToString(run.statuses());
  EXPECT_TRUE(run.Logged(text + " on ")) << ::testing::PrintToString(run.log());
  EXPECT_EQ(run.DialogCommand(), 2);
}

const HandshakeCase kCases[] = {
    {"ZmodemSendToRbWaitingForYmodem", {"rb"}, Upload,
     [](TransferLink& l, const TempDir& d) {
       ZmodemMemory memory;
       return ZmodemSend(l, {d.File("src.bin")}, memory);
     }},
    {"ZmodemSendToAPrompt", kPromptOnly, Upload,
     [](TransferLink& l, const TempDir& d) {
       ZmodemMemory memory;
       return ZmodemSend(l, {d.File("src.bin")}, memory);
     }},
    {"ZmodemReceiveFromAPrompt", kPromptOnly, Download,
     [](TransferLink& l, const TempDir&) {
       ZmodemMemory memory;
       return ZmodemReceive(l, memory);
     }},
    {"XmodemSendToAPrompt", kPromptOnly, Upload,
     [](TransferLink& l, const TempDir& d) { return XmodemSend(l, d.File("src.bin"), 128, XmodemCheck::kCrc); }},
    {"XmodemReceiveFromAPrompt", kPromptOnly, Download,
     [](TransferLink& l, const TempDir& d) { return XmodemReceive(l, d.File("got.bin"), 1024, XmodemCheck::kCrc); }},
    {"YmodemSendToAPrompt", kPromptOnly, Upload,
     [](TransferLink& l, const TempDir& d) { return YmodemSend(l, {d.File("src.bin")}); }},
    {"YmodemReceiveFromAPrompt", kPromptOnly, Download,
     [](TransferLink& l, const TempDir&) { return YmodemReceive(l, YmodemMode::kBatch); }},
    // The host was asked for B+ (the user's start answers as to an ENQ) or
    // for IND$FILE, and only its prompt comes back.
    {"CisbFromAPrompt", kPromptOnly, Download,
     [](TransferLink& l, const TempDir&) {
       CisbLink cisb;
       CisbSessionOptions options;
       options.answer_enquiry = true;
       return CisbRunSession(l, cisb, options);
     },
     "Remote is not responding"},
    {"IndFileFromAPrompt", kPromptOnly, Download,
     [](TransferLink& l, const TempDir& d) {
       IndScreenDecoder decoder;
       return IndFileDownload(l, decoder, d.File("got.txt"), "DATA SET");
     },
     "Remote is not responding"},
};

INSTANTIATE_TEST_SUITE_P(Peers, Handshake, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
