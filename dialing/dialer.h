// The dialer: calls the entries of the dial queue one after the other until
// one connects. It is a state machine driven by its window's timer, by the
// modem lines the receive thread collects and by the dialog's buttons; the
// window, the port and the time are behind DialerHost and Clock, so it runs
// the same under a test as in the Dialing dialog.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"
#include "core/serial_port.h"
#include "dialing/phone_book.h"

// The entries to dial, in order, and the one being dialed.
struct DialQueue {
  std::vector<uint16_t> indices;
  int pos = 0;
  bool empty() const { return indices.empty(); }
  void Clear() { indices.clear(); pos = 0; }
  // Next position, or 0 after the last.
  void Advance() { pos = (pos < static_cast<int>(indices.size()) - 1) ? pos + 1 : 0; }
  // Drops the entry at `pos`; the following ones move down, pos stays.
  void RemoveCurrent();
};
DialQueue& dial_queue();

// Empties the queue and the attempt counts, then queues, in table order,
// every entry marked 1 or 3.
void QueueMarkedEntries(PhoneBook& book, DialQueue& queue);
// Queues every entry marked 1 (the start-up dialing).
void QueueStartupEntries(PhoneBook& book, DialQueue& queue);

// What the dialer takes from the settings.
struct DialSettings {
  std::string prefixes[3];
  std::string suffixes[3];
  uint32_t carrier_timeout_ms = 60000;
  uint32_t redial_pause_ms = 3000;
  bool sound = false;
};
DialSettings DialSettingsFromSetup();

// A connection as it is announced.
struct DialConnection {
  int entry = 0;           // table index
  std::string line;        // the result line from its second character
  std::string name;
  uint32_t baud = 0;
  bool has_script = false;
  uint16_t terminal = 0;   // one of the four codes (others become ANSI)
  int64_t when = 0;        // wall seconds
};

class DialerHost {
 public:
  virtual ~DialerHost() = default;
  // Port: caret/tilde notation text, DTR (honouring dtr_hangup), the
  // current line settings and programming the port with them.
  virtual void SendString(std::string_view text) = 0;
  virtual void SetDtr(bool on) = 0;
  virtual void SetCurrentLine(const LineSettings& line) = 0;
  virtual void ConfigurePort() = 0;
  virtual void PostReceiveGate() = 0;
  // Window.
  virtual void StartTimer(uint32_t ms) = 0;
  virtual void StopTimer() = 0;
  virtual void ShowEntry(std::string_view name, std::string_view number) = 0;
  virtual void ShowStatus(std::string_view text) = 0;
  virtual void ShowWaiting(bool waiting) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Alarm() = 0;
  // Statistics are written; announce, log, switch the terminal.
  virtual void Connected(const DialConnection& connection) = 0;
  // The dialog ends: 1 connected, 2 given up.
  virtual void End(int result) = 0;
};

constexpr int kDialConnected = 1;
constexpr int kDialGivenUp = 2;

class Dialer {
 public:
  enum State : uint16_t { kIdle = 0, kRedialPause = 1, kNextPause = 2, kAwaiting = 3, kConnected = 4 };

  Dialer(PhoneBook& book, DialQueue& queue, DialerHost& host, Clock& clock, DialSettings settings);

  // The dialog opened: dial the current entry.
  void Start();
  // The dialog's timer.
  void Timer();
  // A line from the receive thread (as collected: it begins with the line
  // feed of the previous line).
  void ModemLine(std::string_view line);
  void Redial();
  void Skip();
  void Delete();
  void Cancel();

  State state() const { return state_; }
  int current_entry() const;
  const PhoneEntry& entry() const { return book_.entries[current_entry()]; }

  // The line settings an entry asks for.
  static LineSettings EntryLine(const PhoneEntry& e);
  // Prefix, number and suffix as sent.
  std::string DialString(const PhoneEntry& e) const;

 private:
  void LoadEntryLine();
  void DialCurrent(bool show_entry);
  void Pause(State state);
  void HangUpBriefly();
  // The buttons' first step: line mode off, the waiting picture, a carriage
  // return to the modem. False when no call is being dialed.
  bool AbandonCall();
  void Connect(std::string_view shown);
  void DropCurrentMark();

  PhoneBook& book_;
  DialQueue& queue_;
  DialerHost& host_;
  Clock& clock_;
  DialSettings settings_;
  State state_ = kIdle;
};

// How long the dialer holds DTR low, and shows a connection before ending.
constexpr uint32_t kDialHangupMs = 500;
constexpr uint32_t kDialConnectedMs = 500;
