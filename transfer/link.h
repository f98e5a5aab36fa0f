// What an engine works with: the line, the clock, the files, the progress
// report and the settings, handed in as one TransferLink, and the reads
// every engine shares.
//
// Engines do no I/O of their own: they read and write a SerialPort, open files
// through a FileStore and take time from a Clock. They poll the cancel flag
// at each step and return a TransferResult.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/serial_port.h"
#include "core/clock.h"
#include "transfer/file_store.h"
#include "transfer/progress.h"
#include "transfer/request.h"

// The first exchange of every protocol (its handshake) gives up after this
// long at most, whatever its tries and read time-outs would allow: a peer
// that has stopped waiting, or one that answers in another protocol, must
// not hold the transfer for ever.
constexpr uint64_t kHandshakeLimitMs = 60000;

// The settings engines read, copied from the setup record when a transfer
// starts so a test can set them without the record.
struct TransferSettings {
  uint32_t baud = 1200;
  bool monitor_dcd = false;
  bool fifo = false;
  uint8_t flow_control = 0;
  uint32_t import_delay = 0;  // ms between ASCII lines
  std::string download_directory;  // ends in "/" or is empty
  std::string working_dir;
  bool zmodem_recovery = false;
  bool zmodem_crc32 = true;
  bool cisb_recovery = false;
  // The first exchange's overall limit (kHandshakeLimitMs; tests shorten it).
  uint64_t handshake_limit_ms = kHandshakeLimitMs;
  // The terminal emulation (the setup record's `terminal` code) and the
  // IND$FILE options.
  uint16_t terminal = 161;
  bool indfile_ascii = false;
  bool indfile_crlf = false;
  uint8_t kermit_eol = 13;
  uint8_t kermit_quote = '#';
  uint8_t kermit_pad_char = 0;
  uint16_t kermit_pad_count = 0;
  bool kermit_8bit = false;   // "Force 8 bit transfer"
  bool kermit_classic = false;  // profile: offer no long packets or windows
  bool kermit_text = false;     // profile: Kermit uploads go as text files
  // The framing the setup asks for. A pty cannot take 7 data bits (Linux
  // refuses them), so a 7-bit host behind one is known from here.
  uint16_t data_bits = 8;
  char parity = 'N';
};
TransferSettings SettingsFromSetup();

class Profile;
// The profile's [Kermit] Classic setting ("1", "true", "yes" or "on"):
// Kermit transfers offer only the classic exchange, for old hosts.
bool KermitClassicFromProfile(Profile& profile);
// The profile's [Kermit] Text setting (the same values): Kermit uploads are
// declared text and sent with CR LF line ends.
bool KermitTextFromProfile(Profile& profile);

struct TransferLink {
  SerialPort& port;
  Clock& clock;
  FileStore& files;
  TransferProgress& progress;
  TransferSettings settings;
  const std::atomic<uint16_t>* cancel = &transfer_cancel();
  // The request's replace_existing: a name the user gave may replace a file.
  bool replace_existing = false;

  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
  // True when carrier monitoring is on and the carrier is gone.
  bool CarrierLost() { return settings.monitor_dcd && !port.Carrier(); }
  // The directory downloads go to (the working directory when unset).
  std::string DownloadDirectory() const;
  // The full local path of a name the user gave (JoinDownloadPath).
  std::string LocalDownloadPath(std::string_view local_name) const;
  // Opens the download file of a name the user gave: replacing an existing
  // file when replace_existing says so, else created under a free name
  // (CreateUnderFreeName). `*path` becomes the path used.
  std::unique_ptr<TransferFile> OpenLocalDownload(std::string* path) const;
};

// A handshake that got no answer: "Receiver not responding" (an upload) or
// "Sender not responding" (a download) in the statistics dialog and, with
// the date after " on ", in the session log; the text stays in the dialog
// for kNoAnswerShownMs before the engine closes it.
constexpr uint32_t kNoAnswerShownMs = 2000;
void ReportNoAnswer(TransferLink& link, TransferDirection direction);
const char* NoAnswerText(TransferDirection direction);

// The time left to a first exchange, from its start (settings'
// handshake_limit_ms of the link's clock).
class HandshakeLimit {
 public:
  explicit HandshakeLimit(const TransferLink& link);
  bool Over() const;
  // timeout_cs cut to the time left (at least one hundredth).
  int Bound(int timeout_cs) const;

 private:
  Clock& clock_;
  uint64_t end_ms_;
};

// ReadFull within a first exchange: no wait goes past its limit.
int ReadFullWithin(SerialPort& port, uint8_t* buf, int n, int timeout_cs, const HandshakeLimit& limit);

// A receiving protocol that cannot create its file: "File Open Error",
// a second, "Chk Download Path", a second.
void ReportOpenFailure(TransferLink& link);

// Reads until n bytes came or the line stayed silent for timeout_cs
// (the gap between pieces, as a serial driver's read time-out works).
// Returns the count read, or -1 when the device is gone before any byte.
int ReadFull(SerialPort& port, uint8_t* buf, int n, int timeout_cs);

// Drains input: reads pieces of `piece` bytes with `timeout_cs` until a read
// returns less than it asked for.
void PurgeInput(SerialPort& port, int piece, int timeout_cs);
