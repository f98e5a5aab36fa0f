/*
 * Prepares what a protocol engine runs on and gives it time-bounded reads. SettingsFromSetup
 * gathers the setup record, the current line and the profile into one copy, which the TransferLink
 * then carries to the engine. A first exchange makes one HandshakeLimit and passes it to
 * ReadFullWithin, which shortens each wait to the time left; later reads go through ReadFull.
 * Waits and pauses run in the link's clock or the port's time-out.
 */
#include "transfer/link.h"

#include <unistd.h>

#include <cctype>
#include <optional>

#include "core/port.h"
#include "core/download_folder.h"
#include "core/profile.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "transfer/names.h"

// Takes a copy, so a setup change made after this call does not reach a transfer already using the
// result.
TransferSettings SettingsFromSetup() {
  TransferSettings s;
  // The line's speed now (a connection's reported rate, --speed, a
  // script's change), which the setup's need not be.
  s.baud = current_line.baud != 0 ? current_line.baud : setup.baud;
  s.monitor_dcd = setup.monitor_dcd != 0;
  s.fifo = setup.fifo != 0;
  s.flow_control = setup.flow_control;
  s.import_delay = setup.import_delay;
  s.download_directory = std::string(FieldText(setup.download_directory));
  // The default download folder is made when the first download needs it.
  PrepareDownloadFolder(s.download_directory);
  s.working_dir = working_dir;
  char cwd[4096];
  // If getcwd fails too, the directory stays empty and a relative download name is used as it
  // stands.
  if (s.working_dir.empty() && getcwd(cwd, sizeof cwd)) s.working_dir = cwd;
  s.zmodem_recovery = setup.zmodem_recovery != 0;
  s.zmodem_crc32 = setup.zmodem_crc != 0;
  s.cisb_recovery = setup.cisb_recovery != 0;
  s.terminal = setup.terminal;
  s.indfile_ascii = setup.indfile_ascii != 0;
  s.indfile_crlf = setup.indfile_crlf != 0;
  s.kermit_eol = setup.kermit_eol;
  s.kermit_quote = setup.kermit_quote;
  s.kermit_pad_char = setup.kermit_pad_char;
  s.kermit_pad_count = setup.kermit_pad_count;
  s.kermit_8bit = setup.kermit_8bit != 0;
  IniProfile profile;
  s.kermit_classic = KermitClassicFromProfile(profile);
  s.kermit_text = KermitTextFromProfile(profile);
  s.data_bits = setup.data_bits;
  s.parity = setup.parity;
  return s;
}

namespace {
// A missing key counts as off, and so does a value outside the four words. Case is folded first,
// so "Yes" and "ON" both turn the switch on.
bool KermitSwitch(Profile& profile, const char* key) {
  std::optional<std::string> value = profile.Query("Kermit", key);
  if (!value) return false;
  std::string v;
  // The unsigned char cast is needed because tolower is undefined for negative values other than
  // EOF, which a plain char above 0x7F may be.
  for (char c : *value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}
}  // namespace

bool KermitClassicFromProfile(Profile& profile) { return KermitSwitch(profile, "Classic"); }

bool KermitTextFromProfile(Profile& profile) { return KermitSwitch(profile, "Text"); }

std::string TransferLink::DownloadDirectory() const {
  std::string dir = settings.download_directory.empty() ? settings.working_dir : settings.download_directory;
  // An empty directory gets no slash, since "/" alone would point at the root.
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string TransferLink::LocalDownloadPath(std::string_view local_name) const {
  return JoinDownloadPath(settings.download_directory, settings.working_dir, local_name);
}

// On entry the path is the wanted one. When no file can be created under a free name it keeps that
// value, so the caller can still report it.
std::unique_ptr<TransferFile> TransferLink::OpenLocalDownload(std::string* path) const {
  if (replace_existing) return files.OpenWrite(*path);
  std::string created;
  auto file = CreateUnderFreeName(files, *path, &created);
  if (file) *path = created;
  return file;
}

const char* NoAnswerText(TransferDirection direction) {
  return direction == Upload ? "Receiver not responding" : "Sender not responding";
}

void ReportNoAnswer(TransferLink& link, TransferDirection direction) {
  link.progress.Status(NoAnswerText(direction));
  link.progress.LogText(std::string(NoAnswerText(direction)) + " on ");
  link.clock.SleepMs(kNoAnswerShownMs);  // the dialog closes next
}

// The end is fixed here, so construct it when the exchange starts and keep it across retries; a
// new one would restart the allowance. The clock is held by reference and must outlive this
// object.
HandshakeLimit::HandshakeLimit(const TransferLink& link)
    : clock_(link.clock), end_ms_(link.clock.NowMs() + link.settings.handshake_limit_ms) {}

bool HandshakeLimit::Over() const { return clock_.NowMs() >= end_ms_; }

int HandshakeLimit::Bound(int timeout_cs) const {
  uint64_t now = clock_.NowMs();
  // Testing for a passed end first avoids unsigned wrap-around. Rounding up keeps the last few
  // milliseconds: 95 ms left gives (95 + 9) / 10 = 10 hundredths.
  uint64_t left_cs = now >= end_ms_ ? 0 : (end_ms_ - now + 9) / 10;
  if (left_cs < static_cast<uint64_t>(timeout_cs)) timeout_cs = static_cast<int>(left_cs);
  return timeout_cs < 1 ? 1 : timeout_cs;
}

int ReadFullWithin(SerialPort& port, uint8_t* buf, int n, int timeout_cs, const HandshakeLimit& limit) {
  int got = 0;
  // The limit is tested only once a byte has arrived, so a call made after the end still does one
  // read of a hundredth and can pick up input already waiting.
  while (got < n && !(got > 0 && limit.Over())) {
    int r = port.Read(buf + got, n - got, limit.Bound(timeout_cs));
    // Bytes received before a failure are returned as a short count, so -1 means that nothing was
    // read.
    if (r < 0) return got > 0 ? got : -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

void ReportOpenFailure(TransferLink& link) {
  link.progress.Status("File Open Error");
  link.clock.SleepMs(1000);
  link.progress.Status("Chk Download Path");
  link.clock.SleepMs(1000);
}

int ReadFull(SerialPort& port, uint8_t* buf, int n, int timeout_cs) {
  int got = 0;
  while (got < n) {
    int r = port.Read(buf + got, n - got, timeout_cs);
    if (r < 0) return got > 0 ? got : -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

void PurgeInput(SerialPort& port, int piece, int timeout_cs) {
  uint8_t buf[2048];
  if (piece > static_cast<int>(sizeof buf)) piece = sizeof buf;
  // With a piece of 0 a silent line would return 0, which is not less than 0, and the loop would
  // run through all its rounds.
  if (piece < 1) piece = 1;
  // A line that never goes quiet must not hold us forever.
  for (int rounds = 0; rounds < 100000; ++rounds) {
    int r = port.Read(buf, piece, timeout_cs);
    if (r < piece) break;
  }
}
