// The Kermit peers of the tests and the benchmark: how C-Kermit and gkermit
// are started to send or receive on a terminal line, in their default
// (extended) or classic settings, on an 8-bit or a 7-bit even-parity line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/serial_port.h"
#include "tests/testkit/pty_pair.h"
#include "transfer/kermit.h"

namespace kermittest {

enum class Peer { kCKermit, kGKermit };

struct PeerSetup {
  Peer peer = Peer::kCKermit;
  bool classic = false;   // 94-character packets, one-character check, no window
  bool seven_bit = false; // even parity, 8th-bit prefixing
  bool literal_names = true;  // false: the peer's default name conversion
  bool text = false;          // the peer sends and receives text files
  std::string ckermit_extra{};  // further C-Kermit settings, after the others
};

inline const char* ProgramOf(Peer p) { return p == Peer::kCKermit ? "kermit" : "gkermit"; }

inline std::string CKermitSettings(const PeerSetup& s) {
  std::string cmds = std::string("set carrier-watch off, ") +
                     (s.literal_names ? "set file names literal, " : "") + "set transfer mode manual, " +
                     (s.text ? "set file type text," : "set file type binary,") +
                     " set delay 0, set receive timeout 5, set file collision overwrite";
  if (s.classic)
    cmds += ", set window 1, set block-check 1, set send packet-length 94, set receive packet-length 94";
  if (s.seven_bit) cmds += ", set parity even";
  if (!s.ckermit_extra.empty()) cmds += ", " + s.ckermit_extra;
  return cmds;
}

// The peer sending `names` (relative to its working directory).
inline std::vector<std::string> PeerSends(const PeerSetup& s, const std::vector<std::string>& names) {
  std::vector<std::string> argv;
  if (s.peer == Peer::kCKermit) {
    // Settings given with -C apply only to commands given there too.
    std::string cmds = CKermitSettings(s) + ", msend";
    for (const auto& n : names) cmds += " " + n;
    return {"kermit", "-Y", "-B", "-q", "-C", cmds + ", exit"};
  }
  {
    argv = {"gkermit", "-q"};
    argv.push_back(s.text ? "-T" : "-i");
    if (s.literal_names) argv.push_back("-P");
    if (s.classic) argv.insert(argv.end(), {"-e", "94"});
    if (s.seven_bit) argv.insert(argv.end(), {"-p", "e"});
    argv.push_back("-s");
  }
  argv.insert(argv.end(), names.begin(), names.end());
  return argv;
}

// The peer receiving into its working directory.
inline std::vector<std::string> PeerReceives(const PeerSetup& s) {
  if (s.peer == Peer::kCKermit) return {"kermit", "-Y", "-B", "-q", "-C", CKermitSettings(s) + ", receive, exit"};
  std::vector<std::string> argv = {"gkermit", "-w", "-q"};
  argv.push_back(s.text ? "-T" : "-i");
  if (s.literal_names) argv.push_back("-P");
  if (s.classic) argv.insert(argv.end(), {"-e", "94"});
  if (s.seven_bit) argv.insert(argv.end(), {"-p", "e"});
  argv.push_back("-r");
  return argv;
}

// A transfer's folders: dir/src holds what is sent, dir/dst what arrives.
inline void MakeTransferDirs(const testkit::TempDir& dir) {
  std::filesystem::create_directory(dir.File("src"));
  std::filesystem::create_directory(dir.File("dst"));
}

// The peer on `fd`: sending `names` from dir/src, or receiving into dir/dst.
inline bool StartPeer(testkit::PeerProcess& peer, const PeerSetup& s, bool peer_sends,
                      const std::vector<std::string>& names, int fd, const testkit::TempDir& dir) {
  return peer.Start(peer_sends ? PeerSends(s, names) : PeerReceives(s), fd, dir.File(peer_sends ? "src" : "dst"));
}

// Our engine facing it: receiving into the download directory, or sending
// `paths`.
inline TransferResult RunOurs(TransferLink& link, bool peer_sends, const std::vector<std::string>& paths) {
  return peer_sends ? KermitReceive(link) : KermitSend(link, paths);
}

// Our end of a 7-bit line: the port reports seven data bits and even
// parity, as a terminal set up for such a host would (a pty refuses that
// framing, so the settings are kept here; the bytes pass unchanged).
class SevenBitEvenPort : public SerialPort {
 public:
  explicit SevenBitEvenPort(SerialPort& inner) : inner_(inner), line_(inner.GetLine()) {
    line_.data_bits = 7;
    line_.parity = 'E';
  }
  int Read(uint8_t* buf, int n, int timeout_cs) override { return inner_.Read(buf, n, timeout_cs); }
  int Write(const uint8_t* buf, int n) override { return inner_.Write(buf, n); }
  void FlushInput() override { inner_.FlushInput(); }
  void FlushOutput() override { inner_.FlushOutput(); }
  int RxCount() override { return inner_.RxCount(); }
  int TxCount() override { return inner_.TxCount(); }
  bool Carrier() override { return inner_.Carrier(); }
  void SetDtr(bool on) override { inner_.SetDtr(on); }
  void Break(uint32_t ms, Clock& clock) override { inner_.Break(ms, clock); }
  LineSettings GetLine() override { return line_; }
  void SetLine(const LineSettings& line) override { line_ = line; }

 private:
  SerialPort& inner_;
  LineSettings line_;
};

}  // namespace kermittest
