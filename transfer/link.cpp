#include "transfer/link.h"

#include <unistd.h>

#include <cctype>
#include <optional>

#include "core/download_folder.h"
#include "core/profile.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "transfer/names.h"

TransferSettings SettingsFromSetup() {
  TransferSettings s;
  s.baud = setup.baud;
  s.monitor_dcd = setup.monitor_dcd != 0;
  s.fifo = setup.fifo != 0;
  s.flow_control = setup.flow_control;
  s.import_delay = setup.import_delay;
  s.download_directory = std::string(FieldText(setup.download_directory));
  // The default download folder is made when the first download needs it.
  PrepareDownloadFolder(s.download_directory);
  s.working_dir = working_dir;
  char cwd[4096];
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
  return s;
}

bool KermitClassicFromProfile(Profile& profile) {
  std::optional<std::string> value = profile.Query("Kermit", "Classic");
  if (!value) return false;
  std::string v;
  for (char c : *value) v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return v == "1" || v == "true" || v == "yes" || v == "on";
}

std::string TransferLink::DownloadDirectory() const {
  std::string dir = settings.download_directory.empty() ? settings.working_dir : settings.download_directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string TransferLink::RemoteDownloadPath(std::string_view remote_name) const {
  const std::string path = DownloadDirectory() + SafeRemoteName(remote_name);
  if (!files.Exists(path)) return path;
  for (int n = 1; n <= 999; ++n) {
    std::string candidate = path + "." + std::to_string(n);
    if (!files.Exists(candidate)) return candidate;
  }
  return std::string();
}

std::string TransferLink::LocalDownloadPath(std::string_view local_name) const {
  return JoinDownloadPath(settings.download_directory, settings.working_dir, local_name);
}

std::unique_ptr<TransferFile> TransferLink::OpenLocalDownload(std::string* path) const {
  if (replace_existing) return files.OpenWrite(*path);
  std::string created;
  auto file = CreateUnderFreeName(files, *path, &created);
  if (file) *path = created;
  return file;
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
  if (piece < 1) piece = 1;
  // A line that never goes quiet must not hold us forever.
  for (int rounds = 0; rounds < 100000; ++rounds) {
    int r = port.Read(buf, piece, timeout_cs);
    if (r < piece) break;
  }
}
