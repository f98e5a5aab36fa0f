// VMODEM: a Hayes modem inside the program that dials telnet systems. It
// serves the program's port through an internal pty pair: the port layer
// opens the slave like any tty, the modem's thread works the master end,
// the TCP connection is the carrier, and DTR comes from the port directly.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/virtual_device.h"
#include "dialing/vmodem/hayes.h"
#include "dialing/vmodem/telnet_link.h"

class VirtualModem : public VirtualDevice, public RemoteLine {
 public:
  VirtualModem();
  ~VirtualModem() override;

  // VirtualDevice.
  std::string Open(std::string* error) override;
  void Close() override;
  bool Carrier() override { return carrier_.load(); }
  void SetDtr(bool on) override;

  // The alias file: lines "number = host:port"; '#' starts a comment.
  void set_alias_path(std::string path) { alias_path_ = std::move(path); }
  // What a dial target resolves to: its alias, else the target itself.
  std::string Resolve(const std::string& target) const;
  bool binary_both_ways() const;

  // RemoteLine (the modem engine's far side).
  // Starts the connection on a thread of its own and answers kPending;
  // the modem's thread hands the outcome to the engine. Nothing waits for
  // the connection with the lock held, so DTR and the program's bytes reach
  // the engine at once.
  DialOutcome Dial(const std::string& target, uint32_t timeout_ms) override;
  void AbortDial() override;
  void Send(const uint8_t* data, size_t n) override;
  void HangUp() override;

 private:
  // One connection being made: shared by the modem and the thread making
  // it, whichever ends last closes what is left.
  struct Attempt;

  void Run();
  void FinishDial();
  void StartTelnet(int fd);
  void ToProgram(const uint8_t* data, size_t n);
  void CloseSocket();

  std::string alias_path_;
  int master_ = -1;
  int slave_keep_ = -1;  // keeps the master from seeing a hang-up between opens
  int wake_[2] = {-1, -1};
  int socket_ = -1;
  std::shared_ptr<Attempt> attempt_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> carrier_{false};
  mutable std::recursive_mutex mutex_;
  std::unique_ptr<HayesModem> modem_;
  std::unique_ptr<TelnetCodec> telnet_;
};

// The program's virtual modem, registered as device "VMODEM".
VirtualModem& ProgramVirtualModem();
void RegisterProgramVirtualModem();
// $XDG_CONFIG_HOME/talvex32/vmodem-aliases (or ~/.config/...).
std::string DefaultAliasPath();
