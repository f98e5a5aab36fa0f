// The receive thread: opens and configures the port at start-up, then reads
// it for the whole run and hands what arrives to the terminal view through
// the feed protocol, watching on the way for the automatic ZMODEM and
// CompuServe B starts, script waits, modem result lines (line mode) and
// carrier changes.
//
// Feed protocol, shared with every producer of terminal input: the bytes go
// into rx_buffer, the receive gate is reset, WM_RX_DATA (mp1 = count) goes
// to the terminal view, and the producer waits on the gate, which the view
// posts once it has interpreted them. Line mode hands each modem line over
// the same way with WM_MODEM_LINE to the Dialing dialog.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "core/serial_port.h"
#include "core/clock.h"
#include "core/event.h"
#include "core/receive_listener.h"
#include "core/reader_pause.h"
#include "core/rx_window.h"

// ---------------------------------------------------------------------------
// Shared state.

// The chunk being handed to the view: up to 16 KiB and a NUL. The receive
// thread hands over everything that arrived since its last hand-off, in
// one piece where it can.
constexpr int kRxBufferSize = 16384;
extern uint8_t rx_buffer[kRxBufferSize + 1];
// The window the thread slides every chunk through: core/rx_window.h.

// Reset initially. Posted by the terminal view after it has interpreted a
// chunk, by the dialer after it has examined a line, and once when the view
// exists (the receive thread's start signal).
Event& receive_gate();

// ---------------------------------------------------------------------------
// Operations.

// The feed protocol for n bytes (0 to kRxBufferSize; more go in pieces of
// kRxBufferSize). Waits
// for the gate; `give_up`, asked every 100 ms while waiting, ends the wait
// early (returns false).
bool FeedChunk(const uint8_t* data, int n, const std::function<bool()>& give_up = nullptr);

// The start-up script's path: the name given on the command line (whole) or
// else startup_script; as it is when it begins with "/", else
// script_directory followed by it, made absolute; empty when there is no
// name.
std::string StartupScriptPath();

// The count waiting after a chunk as the loop sees it: at most
// kRxBufferSize, 1 when none wait (a quiet line, where the carrier is
// checked). A read always asks for a whole buffer and returns as soon as
// anything has arrived, with what there is.
int NextReadSize(int waiting);

// How long bytes that may begin the automatic ZMODEM start ("r", "rz" at
// the end of a read) are held back from the view for the next read to
// decide, in hundredths of a second.
constexpr int kHoldBackCs = 1;
// How long the receive thread stops reading after "rz" CR, for the
// download to take the line before the sender's first frames are read.
constexpr int kTakeOverMs = 1000;

class ProgramSerialPort;

struct ReceiveOptions {
  // The pause other modules use to take the port; the program uses
  // receive_pause(), tests their own.
  ReaderPause* pause = nullptr;
  Clock* clock = nullptr;
  // The carrier-detect probe (the port's Carrier unless replaced).
  std::function<bool()> carrier;
  // Told about triggers and start-up; null: a NoReceiveListener.
  ReceiveListener* listener = nullptr;
  // A lost device is tried again this often.
  int lost_retry_ms = 500;
  // The line read; null: the program's port (ProgramPort()), brought up
  // by ProgramPort().StartUp unless bring_up is given.
  SerialPort* port = nullptr;
  // Brings the line up before the first read: false when it cannot be
  // (the thread then ends); `give_up` answers whether a stop was asked.
  // Null with a port given: the line is ready as it is.
  std::function<bool(const std::function<bool()>& give_up)> bring_up;
  // The port that waits for its device to come back when it goes away (the
  // program's, when reconnecting is on): the loss is told (WM_DEVICE_GONE,
  // the terminal, the capture and the session log), the thread waits for
  // the device and reads on, telling how long it was away (WM_DEVICE_BACK).
  // Null, or a port with nothing to reopen: a gone device is a carrier loss
  // read again every lost_retry_ms.
  ProgramSerialPort* reconnect = nullptr;
};

// Counters for tests and benchmarks.
struct ReceiveStats {
  std::atomic<uint64_t> reads{0};
  std::atomic<bool> port_ready{false};
};

// Starts the receive thread (it first waits for the receive gate). False if
// it runs already or cannot be started.
bool ReceiveThreadStart(const ReceiveOptions& options = {});
// Ends the thread at shutdown: asks it to stop, releases any wait and joins
// it. The pause it used stays stopped.
void ReceiveThreadStop();
bool ReceiveThreadRunning();
// The thread's body, run on the calling thread until a stop is requested
// (or the port cannot be opened).
void RunReceiveLoop(const ReceiveOptions& options);
ReceiveStats& receive_stats();
