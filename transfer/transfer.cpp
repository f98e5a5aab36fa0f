#include "transfer/transfer.h"

#include <unistd.h>

#include <ctime>

#include "core/messages.h"
#include "core/session_outputs.h"
#include "core/reader_pause.h"
#include "core/setup_file.h"
#include "core/setup_record.h"

TransferRequest transfer_request;
TransferStats transfer_stats;

void TransferRequest::ClearFileList() {
  file_list.clear();
  file_count = 0;
}

// ---------------------------------------------------------------------------
// Statistics texts

namespace {
struct StatInfo {
  int capacity;
  uint32_t message;
};
constexpr StatInfo kStatInfo[7] = {
    {14, WM_XFER_PROTOCOL}, {79, WM_XFER_FILENAME}, {10, WM_XFER_FILESIZE}, {9, WM_XFER_BYTES},
    {9, WM_XFER_TIMELEFT},  {6, WM_XFER_CPS},       {40, WM_XFER_STATUS},
};
}  // namespace

int StatCapacity(StatField field) { return kStatInfo[static_cast<int>(field)].capacity; }
uint32_t StatMessage(StatField field) { return kStatInfo[static_cast<int>(field)].message; }

TransferStats::TransferStats() { ResetToTemplate(); }

void TransferStats::Set(StatField field, std::string_view text) {
  size_t cap = static_cast<size_t>(StatCapacity(field)) - 1;
  std::lock_guard<std::mutex> lock(mutex_);
  text_[static_cast<int>(field)] = std::string(text.substr(0, cap));
}

std::string TransferStats::Get(StatField field) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return text_[static_cast<int>(field)];
}

void TransferStats::ResetToTemplate() {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& t : text_) t.clear();
  text_[static_cast<int>(StatField::Status)] = "Starting Transfer";
  text_[static_cast<int>(StatField::FileName)] = "UnKnown";
  text_[static_cast<int>(StatField::FileSize)] = "UnKnown";
  text_[static_cast<int>(StatField::Bytes)] = "None";
}

// ---------------------------------------------------------------------------
// Arithmetic

bool EstimateTimeLeft(int64_t blocks, uint32_t baud, int* minutes, int* seconds) {
  int64_t rate = static_cast<int64_t>(baud / 300) * 11;  // blocks a minute
  if (blocks < 0) blocks = 0;
  if (rate == 0) {
    *minutes = 0;
    *seconds = 0;
    return false;
  }
  *minutes = static_cast<int>(blocks / rate);
  *seconds = static_cast<int>((blocks % rate) * 60 / rate);
  return true;
}

std::string TimeLeftText(int64_t blocks, uint32_t baud) {
  int m, s;
  if (!EstimateTimeLeft(blocks, baud, &m, &s)) return std::string();
  char buf[32];
  snprintf(buf, sizeof buf, "%d:%02d", m, s);
  return buf;
}

// ---------------------------------------------------------------------------
// Names and paths

std::string JoinDownloadPath(std::string_view dir, std::string_view working_dir, std::string_view name) {
  if (!name.empty() && name[0] == '/') return std::string(name);
  std::string path(dir.empty() ? working_dir : dir);
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

std::string SafeRemoteName(std::string_view remote) {
  size_t cut = remote.find_last_of("/\\");
  if (cut != std::string_view::npos) remote.remove_prefix(cut + 1);
  if (remote.size() >= 2 && remote[1] == ':') remote.remove_prefix(2);
  std::string name;
  for (char c : remote) {
    unsigned char u = static_cast<unsigned char>(c);
    name += (u < 0x20 || u == 0x7F) ? '_' : c;
  }
  if (name.empty() || name == "." || name == "..") name = "unnamed";
  return name;
}

std::string DisplayName(std::string_view path) {
  size_t cut = path.find_last_of('/');
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  std::string name(path);
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

// ---------------------------------------------------------------------------
// Log and dialing-directory hooks

namespace {
std::mutex hook_mutex;
TransferLogWriter log_writer;
TransferRecorder recorder;
}  // namespace

void SetTransferLogWriter(TransferLogWriter writer) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  log_writer = std::move(writer);
}

void TransferLogLine(const std::string& text) {
  TransferLogWriter w;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    w = log_writer;
  }
  if (w) {
    w(text + "\r\n");
  } else {
    LogWrite(text + "\r\n");  // the session log, while it is open
  }
}

std::string LogDate(int64_t seconds) { return AscDate(seconds); }

void SetTransferRecorder(TransferRecorder r) {
  std::lock_guard<std::mutex> lock(hook_mutex);
  recorder = std::move(r);
}

void RecordTransfer(TransferDirection direction, long cps) {
  TransferRecorder r;
  {
    std::lock_guard<std::mutex> lock(hook_mutex);
    r = recorder;
  }
  if (r) r(direction, cps);
}

// ---------------------------------------------------------------------------
// Progress

void TransferProgress::Show(StatField field, std::string_view text) {
  stats_.Set(field, text);
  Post(Target::TransferStatistics, StatMessage(field), static_cast<uintptr_t>(stats_.Get(field).size()), 0);
}

void TransferProgress::FileName(std::string_view path) { Show(StatField::FileName, DisplayName(path)); }

void TransferProgress::FileSize(int64_t size) { Show(StatField::FileSize, std::to_string(size)); }

void TransferProgress::Bytes(int64_t bytes) { Show(StatField::Bytes, std::to_string(bytes)); }

void TransferProgress::TimeLeft(int64_t blocks) { Show(StatField::TimeLeft, TimeLeftText(blocks, baud_)); }

void TransferProgress::Cps(int64_t cps) {
  last_cps_ = static_cast<long>(cps);
  Show(StatField::Cps, std::to_string(cps));
}

void TransferProgress::CloseDialog(int command) {
  Post(Target::TransferStatistics, WM_COMMAND, static_cast<uintptr_t>(command), 0);
}

void TransferProgress::Start() { start_wall_ = clock_.WallSeconds(); }

int64_t TransferProgress::ElapsedSeconds() const { return clock_.WallSeconds() - start_wall_; }

void TransferProgress::MaybeCps(int64_t bytes) {
  int64_t elapsed = ElapsedSeconds();
  if (elapsed >= 1) Cps(bytes / elapsed);
}

void TransferProgress::LogBegin(TransferDirection direction, std::string_view name) {
  TransferLogLine(std::string(direction == Download ? "Downloading " : "Uploading ") + DisplayName(name) + " on " +
                  LogDate(clock_.WallSeconds()));
}

void TransferProgress::LogComplete() {
  TransferLogLine("Transfer Complete on " + LogDate(clock_.WallSeconds()) + " " + stats_.Get(StatField::Cps) +
                  " cps");
}

void TransferProgress::LogAborted(bool at) { LogText(at ? "Transfer Aborted at " : "Transfer Aborted on "); }

void TransferProgress::LogText(std::string_view prefix) {
  TransferLogLine(std::string(prefix) + LogDate(clock_.WallSeconds()));
}

// ---------------------------------------------------------------------------
// Settings and link

TransferSettings SettingsFromSetup() {
  TransferSettings s;
  s.baud = setup.baud;
  s.monitor_dcd = setup.monitor_dcd != 0;
  s.fifo = setup.fifo != 0;
  s.flow_control = setup.flow_control;
  s.import_delay = setup.import_delay;
  s.download_directory = std::string(FieldText(setup.download_directory));
  s.working_dir = working_dir;
  char cwd[4096];
  if (s.working_dir.empty() && getcwd(cwd, sizeof cwd)) s.working_dir = cwd;
  s.zmodem_recovery = setup.zmodem_recovery != 0;
  s.zmodem_crc32 = setup.zmodem_crc != 0;
  return s;
}

std::string TransferLink::DownloadDirectory() const {
  std::string dir = settings.download_directory.empty() ? settings.working_dir : settings.download_directory;
  if (!dir.empty() && dir.back() != '/') dir += '/';
  return dir;
}

std::string TransferLink::RemoteDownloadPath(std::string_view remote_name) const {
  return DownloadDirectory() + SafeRemoteName(remote_name);
}

void ReportOpenFailure(TransferLink& link) {
  link.progress.Status("File Open Error");
  link.clock.SleepMs(1000);
  link.progress.Status("Chk Download Path");
  link.clock.SleepMs(1000);
}

int ReadFull(BytePort& port, uint8_t* buf, int n, int timeout_cs) {
  int got = 0;
  while (got < n) {
    int r = port.Read(buf + got, n - got, timeout_cs);
    if (r < 0) return got > 0 ? got : -1;
    if (r == 0) break;
    got += r;
  }
  return got;
}

void PurgeInput(BytePort& port, int piece, int timeout_cs) {
  uint8_t buf[2048];
  if (piece > static_cast<int>(sizeof buf)) piece = sizeof buf;
  if (piece < 1) piece = 1;
  // A line that never goes quiet must not hold us forever.
  for (int rounds = 0; rounds < 100000; ++rounds) {
    int r = port.Read(buf, piece, timeout_cs);
    if (r < piece) break;
  }
}

FlowControl TransferFlow(uint8_t flow_control) { return {(flow_control & 2) != 0, false}; }

TransferLineMode::TransferLineMode(BytePort& port, uint8_t flow_control)
    : TransferLineMode(port, TransferFlow(flow_control)) {}

TransferLineMode::TransferLineMode(BytePort& port, const FlowControl& flow)
    : port_(port), kept_(port.GetLine()), kept_flow_(port.GetFlow()) {
  LineSettings line = kept_;
  line.data_bits = 8;
  line.parity = 'N';
  line.stop_bits = 1;
  if (!(line == kept_)) port_.SetLine(line);
  if (!(flow == kept_flow_)) port_.SetFlow(flow);
}

TransferLineMode::~TransferLineMode() {
  if (!(port_.GetLine() == kept_)) port_.SetLine(kept_);
  if (!(port_.GetFlow() == kept_flow_)) port_.SetFlow(kept_flow_);
}

ReceivePauseGuard::ReceivePauseGuard(ReaderPause& pause) : pause_(pause) { pause_.Suspend(); }
ReceivePauseGuard::~ReceivePauseGuard() { pause_.Resume(); }
