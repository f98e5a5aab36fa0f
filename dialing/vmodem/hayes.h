// The Hayes command engine of the virtual modem: AT commands and result
// codes in command mode, data in online mode, the "+++" escape with its
// guard times, and DTR. It does no I/O itself: bytes for the program go to
// a callback, and the far side (dialing, data, hanging up) is a RemoteLine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/clock.h"

// kPending: the dial goes on; its outcome comes later through
// HayesModem::DialEnded.
enum class DialOutcome { kConnected, kBusy, kNoAnswer, kError, kPending };

class RemoteLine {
 public:
  virtual ~RemoteLine() = default;
  // Dials a "host:port" target (port 23 when left out) or an alias.
  virtual DialOutcome Dial(const std::string& target, uint32_t timeout_ms) = 0;
  // Gives up a pending dial; its outcome is not reported.
  virtual void AbortDial() {}
  virtual void Send(const uint8_t* data, size_t n) = 0;
  virtual void HangUp() = 0;
};

class HayesModem {
 public:
  using ToProgram = std::function<void(const uint8_t* data, size_t n)>;
  HayesModem(RemoteLine& remote, ToProgram to_program, Clock& clock);

  // Bytes the program wrote to the modem. While a dial is pending, any of
  // them abandons it (NO CARRIER), as a Hayes modem does.
  void FromProgram(const uint8_t* data, size_t n);
  // The outcome of a pending dial.
  void DialEnded(DialOutcome outcome);
  // Bytes from the remote system (online only).
  void FromRemote(const uint8_t* data, size_t n);
  // The remote system closed the connection.
  void RemoteClosed();
  // DTR from the program's port: dropping it hangs up (or abandons a
  // pending dial) unless &D0.
  void SetDtr(bool on);
  // Time passing: ends a "+++" escape once the guard time after it is over.
  void Tick();
  // Milliseconds until Tick has something to do; -1 for none.
  int NextTickMs();

  bool carrier() const { return online_ || connected_; }
  bool online() const { return online_; }
  bool dialing() const { return dialing_; }
  uint8_t S(int reg) const { return s_[reg]; }
  // The rate reported in CONNECT: the fastest a dialer's connect-speed
  // table commonly knows, so the program shows a real rate.
  static constexpr uint32_t kConnectRate = 57600;

 private:
  void Command(const std::string& line);
  bool Execute(std::string_view cmd);  // false: ERROR
  void Result(int code);
  void Reset();
  void HangUp();
  void AbandonDial();
  uint32_t GuardMs() const { return s_[12] * 20u; }

  RemoteLine& remote_;
  ToProgram to_program_;
  Clock& clock_;
  uint8_t s_[13] = {};
  bool echo_ = true, verbose_ = true, quiet_ = false;
  int x_level_ = 4;
  int amp_d_ = 2;
  bool connected_ = false;  // a call is up (online, or in command mode after +++)
  bool online_ = false;
  bool dialing_ = false;  // a dial is pending
  bool answered_ = false;  // the command line gave its own result
  std::string line_;
  std::string last_line_;
  // The escape: how many escape characters came, when the last data byte
  // came, and when the third escape character came.
  int plus_count_ = 0;
  uint64_t last_data_ms_ = 0;
  uint64_t third_plus_ms_ = 0;
};
