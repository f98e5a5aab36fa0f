// The three outputs that keep what happens on the line: the capture file,
// the session log and the printer (continuous printing and print jobs).
// Every output has its own mutex, so a write from one thread never mixes
// with a write from another within one call. A failing write (disk full,
// printer gone) is shown once with a message box; further failures of the
// same output stay silent until it is opened again, and the session goes on.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/clock.h"

// ---------------------------------------------------------------------------
// Capture file

// A capture file is open. Writers test it before calling CaptureWrite.
extern std::atomic<bool> capturing;

// Opens `path` as the capture file: emptied first when `append` is false
// ("wb"), added to when it is true ("ab"). Fails (returns false) when a
// capture file is already open or the file cannot be opened; an open
// capture file is left as it is.
bool CaptureOpen(const std::string& path, bool append);
// Writes bytes to the capture file; does nothing when none is open.
// Returns false when nothing is open or the write failed.
bool CaptureWrite(const void* data, size_t n);
inline bool CaptureWrite(std::string_view text) { return CaptureWrite(text.data(), text.size()); }
// Clears `capturing`, writes "\r\n" and closes the file. Returns true when a
// capture file was open and is now closed (a failing final flush is reported
// like any failed write); false when none was open.
bool CaptureClose();

// ---------------------------------------------------------------------------
// Timestamps of captured and logged lines

// When set, every line written to the capture file or the session log
// starts with the time its first byte was written (its arrival, for
// received text): "[2026-12-18 07:15:03.412] ". Off by default; kept in
// the profile (section talvex32, key kCaptureTimestampsKey, "1" or "0").
extern std::atomic<bool> capture_timestamps;
constexpr const char* kCaptureTimestampsKey = "CaptureTimestamps";

// The stamp of a wall-clock time in milliseconds since the epoch, local time.
std::string LineTimeStamp(int64_t epoch_ms);

// Puts a stamp before the first byte of every line: at the start of the
// output and after every LF. A line's stamp is written with its first
// byte, so a line split over several writes gets one stamp, at its start.
class LineStamper {
 public:
  // `bytes` with the stamps `epoch_ms` gives, appended to `out`.
  void Stamp(std::string_view bytes, int64_t epoch_ms, std::string& out);
  // The next byte starts a line.
  void Restart() { at_line_start_ = true; }
  // Follows the line starts of bytes written without stamps.
  void Follow(std::string_view bytes) {
    if (!bytes.empty()) at_line_start_ = bytes.back() == '\n';
  }

 private:
  bool at_line_start_ = true;
};

// ---------------------------------------------------------------------------
// Session log

// The session log is open. Log lines are written only while it is set.
extern std::atomic<bool> log_open;

// The session log's file: working_dir followed by "talvex.log".
std::string LogPath();
// Opens LogPath() for appending, creating it if needed (never truncated).
// Returns false and leaves log_open clear when it cannot be opened.
bool LogOpen();
// Closes the log (nothing happens when it is closed).
void LogClose();
// Writes `text` with one write while the log is open; false when the log is
// closed or the write failed.
bool LogWrite(std::string_view text);

// The local date and time of `epoch_seconds` as 24 characters, laid out as
// C's asctime without its newline: "Wed Dec 16 09:47:11 2026".
std::string AscDate(int64_t epoch_seconds);

// The log lines other modules write; each does nothing while the log is
// closed and returns what LogWrite returned.
//   "<name> connected on <date> at <baud> baud\r\n"
bool LogConnected(std::string_view name, unsigned long baud, Clock& clock = SystemClock());
//   "Disconnected on <date>\r\n"
bool LogDisconnected(Clock& clock = SystemClock());
// The transfer lines, "\r\n" included, with `date` as AscDate gives it.
// The transfer engines write them through TransferProgress (transfer/progress.h).
//   "Downloading <file> on <date>\r\n" or "Uploading <file> on <date>\r\n"
std::string TransferBeginLine(bool download, std::string_view file, std::string_view date);
//   "Transfer Complete on <date> <cps_text> cps\r\n"
std::string TransferCompleteLine(std::string_view cps_text, std::string_view date);
//   "Transfer Aborted on <date>\r\n" (at == false) or "Transfer Aborted at <date>\r\n"
std::string TransferAbortedLine(bool at, std::string_view date);

// ---------------------------------------------------------------------------
// Printer

// One printer output. Printing goes to a pipe into `lpr` (spawned without a
// shell); when the environment variable TALVEX_PRINTER names a file, the
// output is appended to that file instead. Used for continuous printing and
// by the print thread; the terminal's printer controller may hold its own.
class PrinterStream {
 public:
  PrinterStream() = default;
  ~PrinterStream();
  PrinterStream(const PrinterStream&) = delete;
  PrinterStream& operator=(const PrinterStream&) = delete;

  // False when the printer cannot be opened (lpr missing, file not
  // writable) or this stream is open already.
  bool Open();
  bool IsOpen() const;
  // One whole write under this stream's lock; false when closed or failed.
  // The first failure after Open is shown with a message box.
  bool Write(const void* data, size_t n);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }
  // Closes the file or the pipe and waits for lpr to finish. False when
  // nothing was open.
  bool Close();

 private:
  bool WriteLocked(const void* data, size_t n);

  mutable std::mutex mutex_;
  int fd_ = -1;
  pid_t child_ = -1;
  bool failure_reported_ = false;
};

// Continuous printing is on (the printer is held open).
extern std::atomic<bool> continuous_print;

// Opens the printer for continuous printing (true at once when it is on
// already). On failure shows "Error opening PRN device!" titled "Printer
// Error!" and returns false.
bool ContinuousPrintOpen();
// Writes received text to the printer while continuous printing is on.
bool ContinuousPrintWrite(const void* data, size_t n);
inline bool ContinuousPrintWrite(std::string_view text) {
  return ContinuousPrintWrite(text.data(), text.size());
}
// Closes the printer and clears continuous_print.
void ContinuousPrintClose();

// ---------------------------------------------------------------------------
// Print job

// A print job is prepared or being printed.
extern std::atomic<bool> print_busy;
// Characters per printed line and in the whole job, of the current job.
extern std::atomic<uint16_t> print_line_length;
extern std::atomic<uint16_t> print_total;

// Starts the print thread on `rows` (the rows one after the other, without
// line ends) printed in lines of `line_length` characters, each followed by
// CR LF. Fails, printing nothing, when a job is already busy or the thread
// cannot be started. When the thread is done (also when the printer could
// not be opened) it clears print_busy and posts WM_PRINT_DONE to the main
// window.
bool PrintJobStart(std::string rows, uint16_t line_length);
// Waits for the print thread to end (shutdown and tests).
void PrintJobJoin();

// ---------------------------------------------------------------------------
// Shutdown: ends the capture file with "\r\n" and closes it, closes the
// continuous printer and the log, and waits for a running print job.
void CloseSessionOutputs();
