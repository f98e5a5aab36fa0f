// The transfer thread: one at a time, it runs the engine that the protocol
// table holds for its request's protocol and direction, reports the result
// and posts WM_XFER_DONE to the main window.
#pragma once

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

// Starts the transfer thread with `request`, which it owns from here on;
// its direction says download or upload. The settings are taken now (the
// environment's, or the setup record's) and the cancel flag is cleared.
// False, and nothing changed, if a transfer thread is already running or
// the request has no direction. The thread runs the engine for the
// request's protocol, posts WM_XFER_DONE to the main window and ends.
bool StartTransfer(TransferRequest request, const TransferEnvironment& env = {});
bool TransferRunning();
// Waits for the transfer thread to end, WM_XFER_DONE posted (at most
// timeout_ms; -1 forever). True when no thread runs afterwards.
bool JoinTransferThread(int timeout_ms = -1);
TransferResult LastTransferResult();

// An automatic download of `protocol` (started by the host, not by a
// dialog).
TransferRequest AutoDownloadRequest(uint16_t protocol);
