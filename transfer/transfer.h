// The transfer framework: the program-wide transfer request, the statistics
// texts shown by the Transfer Statistics dialog, the helpers every protocol
// engine shares (CRC-16, time estimate, safe download names, progress, log
// lines) and the download and upload threads that run an engine.
//
// Engines do no I/O of their own: they read and write a BytePort, open files
// through a FileStore and take time from a Clock, all handed in through a
// TransferLink. They poll the cancel flag at each step and return a
// TransferResult.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_port.h"
#include "core/clock.h"
#include "transfer/file_store.h"

class ReaderPause;

// ---------------------------------------------------------------------------
// Protocol codes. The values mix small numbers and dialog button ids.
enum TransferProtocol : uint16_t {
  NoProtocol = 0,
  XmodemChecksum = 1,
  XmodemCrc = 2,
  Xmodem1K = 3,
  YmodemBatch = 4,
  YmodemG = 5,
  CisB = 150,
  CisBAuto = 151,
  IndFile = 221,
  Kermit = 222,
  Zmodem = 231,
  Ascii = 711,
};

enum TransferDirection : uint8_t { NoDirection = 0, Upload = 1, Download = 2 };

constexpr int MAX_TRANSFER_FILES = 800;

// 1 complete, 0 failed or cancelled; YMODEM, ZMODEM and the Kermit receiver
// return the number of files moved.
using TransferResult = uint16_t;

// The one transfer request. The user-interface thread fills it before the
// thread starts; the transfer thread reads it. cancelTransfer is polled by
// every engine.
struct TransferRequest {
  uint16_t protocol = 0;
  // Chosen in advance by a script or a file drop: the start routines skip
  // their dialogs, copy it into protocol and clear it.
  uint16_t presetProtocol = 0;
  uint8_t direction = NoDirection;
  char file_name[256] = {};       // upload: the one file; download: the local name
  char host_file_name[256] = {};  // IND$FILE host data set
  std::vector<std::string> file_list;  // list protocols, at most MAX_TRANSFER_FILES
  uint16_t file_count = 0;
  std::atomic<uint16_t> cancelTransfer{0};

  // Empties the file list and its count.
  void ClearFileList();
};

extern TransferRequest transfer_request;

// ---------------------------------------------------------------------------
// The seven statistics texts. The transfer thread writes a text and posts its
// message to Target::TransferStatistics with the text length in mp1; the
// dialog reads the text when it handles the message.
enum class StatField { Protocol, FileName, FileSize, Bytes, TimeLeft, Cps, Status };

// Capacity of each text including the terminating NUL; longer texts are cut.
int StatCapacity(StatField field);
// The message that announces a field (WM_XFER_PROTOCOL ... WM_XFER_STATUS).
uint32_t StatMessage(StatField field);

class TransferStats {
 public:
  TransferStats();
  // Stores text (cut to capacity - 1) without posting.
  void Set(StatField field, std::string_view text);
  std::string Get(StatField field) const;
  // The dialog template's texts: Msg "Starting Transfer", File Name and
  // File Size "UnKnown", Bytes "None", the others empty.
  void ResetToTemplate();

 private:
  mutable std::mutex mutex_;
  std::string text_[7];
};

// The program's statistics texts, read by the Transfer Statistics dialog.
extern TransferStats transfer_stats;

// ---------------------------------------------------------------------------
// Shared arithmetic.

// Time for `blocks` 128-byte blocks at `baud`: the rate is (baud / 300) * 11
// blocks a minute. False (and 0:00) below 300 bit/s, where there is no rate.
bool EstimateTimeLeft(int64_t blocks, uint32_t baud, int* minutes, int* seconds);
// "%d:%02d" of the estimate, or "" when there is no rate.
std::string TimeLeftText(int64_t blocks, uint32_t baud);

// The local path of a download. `dir` is the download directory (empty:
// `working_dir`); a name beginning with "/" replaces the directory, any other
// name is appended, with a "/" put between when the directory lacks one.
std::string JoinDownloadPath(std::string_view dir, std::string_view working_dir,
                             std::string_view name);

// A name chosen by the remote host made safe to create in the download
// directory: only its last component (after "/" or "\" and any "X:" drive
// prefix) is kept, control characters become "_", and an empty name, "."
// or ".." becomes "unnamed". The result never contains "/" and is never
// "." or "..".
std::string SafeRemoteName(std::string_view remote);

// The base name of a path in lower case: the File Name statistics text.
std::string DisplayName(std::string_view path);

// ---------------------------------------------------------------------------
// Session log. Transfer engines write their lines through this hook. By
// default they go to the session log while it is open; a test (or another
// owner) may install a writer of its own instead.
using TransferLogWriter = std::function<void(const std::string& line)>;
void SetTransferLogWriter(TransferLogWriter writer);
// Writes one line ("\r\n" is appended).
void TransferLogLine(const std::string& text);
// The C library's asctime text of local time `seconds`, without its newline.
std::string LogDate(int64_t seconds);

// Dialing-directory statistics of the connected entry: after a complete file
// an engine records its rate. A no-op until the phone table installs a
// recorder.
using TransferRecorder = std::function<void(TransferDirection direction, long cps)>;
void SetTransferRecorder(TransferRecorder recorder);
void RecordTransfer(TransferDirection direction, long cps);

// ---------------------------------------------------------------------------
// Progress: how an engine reports. Each setter writes its text into the
// stats and posts the field's message to the statistics dialog.
class TransferProgress {
 public:
  TransferProgress(TransferStats& stats, Clock& clock, uint32_t baud)
      : stats_(stats), clock_(clock), baud_(baud) {}

  void Protocol(std::string_view text) { Show(StatField::Protocol, text); }
  // Shows DisplayName(path).
  void FileName(std::string_view path);
  void FileSize(int64_t size);
  void FileSizeText(std::string_view text) { Show(StatField::FileSize, text); }
  void Bytes(int64_t bytes);
  // Time Remaining for `blocks` 128-byte blocks at the link's rate.
  void TimeLeft(int64_t blocks);
  void Cps(int64_t cps);
  void Status(std::string_view text) { Show(StatField::Status, text); }
  void Show(StatField field, std::string_view text);
  // Closes the statistics dialog: 1 finished, 2 failed (WM_COMMAND).
  void CloseDialog(int command);

  // Rate bookkeeping: Start notes the start time; MaybeCps shows
  // bytes / whole seconds once at least one second has passed.
  void Start();
  void MaybeCps(int64_t bytes);
  int64_t ElapsedSeconds() const;
  long last_cps() const { return last_cps_; }

  // Session log lines with the current date.
  void LogBegin(TransferDirection direction, std::string_view name);
  void LogComplete();
  // "Transfer Aborted on " (at = false) or "Transfer Aborted at ".
  void LogAborted(bool at);
  void LogText(std::string_view prefix);  // prefix + date

  // Records the last rate for the dialing directory.
  void Record(TransferDirection direction) { RecordTransfer(direction, last_cps_); }

  TransferStats& stats() { return stats_; }
  uint32_t baud() const { return baud_; }

 private:
  TransferStats& stats_;
  Clock& clock_;
  uint32_t baud_;
  int64_t start_wall_ = 0;
  long last_cps_ = 0;
};

// ---------------------------------------------------------------------------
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
};
TransferSettings SettingsFromSetup();

// Everything an engine works with.
struct TransferLink {
  BytePort& port;
  Clock& clock;
  FileStore& files;
  TransferProgress& progress;
  TransferSettings settings;
  const std::atomic<uint16_t>* cancel = &transfer_request.cancelTransfer;

  bool Cancelled() const { return cancel && cancel->load(std::memory_order_relaxed) != 0; }
  // True when carrier monitoring is on and the carrier is gone.
  bool CarrierLost() { return settings.monitor_dcd && !port.Carrier(); }
  // The directory downloads go to (the working directory when unset).
  std::string DownloadDirectory() const;
  // A full local path for a name chosen by the remote host.
  std::string RemoteDownloadPath(std::string_view remote_name) const;
};

// A receiving protocol that cannot create its file: "File Open Error",
// a second, "Chk Download Path", a second.
void ReportOpenFailure(TransferLink& link);

// Reads until n bytes came or the line stayed silent for timeout_cs
// (the gap between pieces, as a serial driver's read time-out works).
// Returns the count read, or -1 when the device is gone before any byte.
int ReadFull(BytePort& port, uint8_t* buf, int n, int timeout_cs);

// Drains input: reads pieces of `piece` bytes with `timeout_cs` until a read
// returns less than it asked for.
void PurgeInput(BytePort& port, int piece, int timeout_cs);

// The transfer line mode: 8-N-1 at the current rate while it lives, the kept
// settings written back when it ends. The handshake follows `flow`: by
// default RTS/CTS when the setup's flow_control has its hardware bit and
// never automatic XON/XOFF, which would swallow data bytes 0x11 and 0x13.
class TransferLineMode {
 public:
  explicit TransferLineMode(BytePort& port, uint8_t flow_control = 0);
  TransferLineMode(BytePort& port, const FlowControl& flow);
  ~TransferLineMode();
  TransferLineMode(const TransferLineMode&) = delete;
  TransferLineMode& operator=(const TransferLineMode&) = delete;

 private:
  BytePort& port_;
  LineSettings kept_;
  FlowControl kept_flow_;
};

// The handshake of the XMODEM/YMODEM transfer line mode for a flow_control
// setting.
FlowControl TransferFlow(uint8_t flow_control);

// Suspends a reader for its lifetime (resumed on every way out).
class ReceivePauseGuard {
 public:
  explicit ReceivePauseGuard(ReaderPause& pause);
  ~ReceivePauseGuard();
  ReceivePauseGuard(const ReceivePauseGuard&) = delete;
  ReceivePauseGuard& operator=(const ReceivePauseGuard&) = delete;

 private:
  ReaderPause& pause_;
};

// ---------------------------------------------------------------------------
// Transfer threads.

// What the transfer threads work with. Each pointer may be left null for
// the program's own (the disk, the system clock, transfer_stats,
// receive_pause(), SettingsFromSetup()). The port must be a BytePort of its
// own on the line (not the receive thread's, whose reads a pause ends).
struct TransferEnvironment {
  BytePort* port = nullptr;
  Clock* clock = nullptr;
  FileStore* files = nullptr;
  TransferStats* stats = nullptr;
  ReaderPause* pause = nullptr;
  const TransferSettings* settings = nullptr;  // null: read the setup record
};

// Engines for protocols built elsewhere register here (ZMODEM, Kermit, B+,
// IND$FILE). A runner is called on the transfer thread with the receive
// thread already suspended; it sets up its own line mode.
using TransferRunner = std::function<TransferResult(TransferLink& link, const TransferRequest& request)>;
void RegisterTransferEngine(uint16_t protocol, TransferDirection direction, TransferRunner runner);

// Called on the transfer thread with the result just before WM_XFER_DONE
// (the script host writes it to its reply pipe while a script runs).
using TransferResultHook = std::function<void(TransferResult result)>;
void SetTransferResultHook(TransferResultHook hook);

// Start the download or upload thread for transfer_request (direction is
// reset to 0). False if a transfer thread is already running. The thread
// runs the engine for transfer_request.protocol, posts WM_XFER_DONE to the
// main window and ends; an upload then empties the file list.
bool StartDownload(const TransferEnvironment& env = {});
bool StartUpload(const TransferEnvironment& env = {});
// Starts the thread for transfer_request.direction.
bool StartTransferThread(const TransferEnvironment& env = {});
bool TransferRunning();
// Waits for the transfer thread to end, WM_XFER_DONE posted (at most
// timeout_ms; -1 forever). True when no thread runs afterwards.
bool JoinTransferThread(int timeout_ms = -1);
TransferResult LastTransferResult();

// The thread bodies, also callable directly (tests run them inline).
TransferResult DownloadThread(const TransferEnvironment& env);
TransferResult UploadThread(const TransferEnvironment& env);

// ---------------------------------------------------------------------------
// File lists.

// Appends the files that `name` names (a file, a directory or a
// wildcard pattern) to `list`, depth first: files of subdirectories before
// the files of the directory itself; hidden entries ("." names) of
// subdirectories are not entered. Stops at MAX_TRANSFER_FILES. Returns the
// number of names added.
int ExpandFileSpec(std::string_view name, std::vector<std::string>& list);
// The "Maximum Files!" message box.
void ShowMaximumFilesMessage();
