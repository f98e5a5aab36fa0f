// The transfer thread: one at a time, it runs the engine that the protocol
// table holds for transfer_request's protocol and direction, reports the
// result and posts WM_XFER_DONE to the main window.
#pragma once

#include <functional>

#include "transfer/request.h"

class SerialPort;
class Clock;
class FileStore;
class ReaderPause;
class TransferStats;
struct TransferSettings;

// What the transfer threads work with. Each pointer may be left null for
// the program's own (the disk, the system clock, transfer_stats,
// receive_pause(), SettingsFromSetup()). The port must be a SerialPort of its
// own on the line (not the receive thread's, whose reads a pause ends).
struct TransferEnvironment {
  SerialPort* port = nullptr;
  Clock* clock = nullptr;
  FileStore* files = nullptr;
  TransferStats* stats = nullptr;
  ReaderPause* pause = nullptr;
  const TransferSettings* settings = nullptr;  // null: read the setup record
};

// Called on the transfer thread with the result just before WM_XFER_DONE
// (the script host writes it to its reply pipe while a script runs).
using TransferResultHook = std::function<void(TransferResult result)>;
void SetTransferResultHook(TransferResultHook hook);

// Start the download or upload thread for transfer_request (direction is
// reset to 0). False if a transfer thread is already running. The thread
// runs the engine for transfer_request.protocol, posts WM_XFER_DONE to the
// main window and ends; an upload then empties the file list unless the
// protocol keeps it.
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

// Sets the request to an automatic download of `protocol` (started by the
// host, not by a dialog): protocol set, direction Download, cancel flag
// cleared.
void PrepareAutoDownload(uint16_t protocol);
