// A scripted Hayes modem for tests: it reads commands from a descriptor (the
// master end of a pty the program under test dials through), answers "OK"
// to every command, and to each dial command the next answer of its script:
// a result line such as "BUSY", "NO CARRIER" or "CONNECT 2400", or nothing
// at all (an empty answer: the call stays silent). Every command line it
// received is kept, so a test can check what was dialed.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <condition_variable>
#include <string>
#include <thread>
#include <vector>

class ModemSim {
 public:
  // Does not own fd. The answers are used in order; once they run out,
  // further dials stay silent.
  ModemSim(int fd, std::vector<std::string> dial_answers);
  ~ModemSim();
  void Start();
  void Stop();

  // Command lines received (without their carriage return).
  std::vector<std::string> commands() const;
  // Waits until `count` dial commands arrived.
  bool WaitForDials(size_t count, std::chrono::milliseconds timeout) const;
  size_t dials() const;
  // Text sent after a CONNECT answer, as a host greeting.
  void set_greeting(std::string greeting) { greeting_ = std::move(greeting); }

  // One command line in, the modem's reply out (for the loop and for tests).
  std::string Answer(const std::string& command);

 private:
  void Run();

  int fd_;
  std::deque<std::string> answers_;
  std::string greeting_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  int wake_[2] = {-1, -1};
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<std::string> commands_;
  size_t dials_ = 0;
};

// A command is a dial command when it begins with "AT" and holds a "D"
// after it (ATDT, ATDP, ATX3D, ...).
bool IsDialCommand(const std::string& command);
