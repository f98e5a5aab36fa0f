// Line simulator: relays bytes between two descriptors (typically the master
// sides of two pty pairs) as a serial line would carry them: at most bit
// rate / 10 bytes a second (8-N-1, or 7 data bits and parity), after a
// latency, with seeded errors.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

struct LineSimOptions {
  uint32_t bit_rate = 0;          // 0: as fast as the descriptors go
  uint32_t latency_ms = 0;        // added to every byte's trip
  double bit_error_rate = 0;      // chance that a bit is flipped
  double drop_rate = 0;           // chance that a byte is lost
  double burst_rate = 0;          // chance per byte that a burst starts
  uint32_t burst_length = 0;      // bytes garbled by one burst
  uint64_t errors_after = 0;      // no errors before this many bytes
  uint64_t cut_after = 0;         // the line goes dead after this many bytes (0: never)
  uint32_t seed = 1;
  // A 7-bit line with parity ('E' even, 'O' odd, 'M' mark, 'S' space; 0:
  // 8 data bits, none), as two UARTs set to 7E1 (or 7O1 ...) carry it: the
  // sending one drops the 8th data bit and adds the parity bit, the
  // receiving one checks and strips it. Errors hit the frame's eight bits.
  char parity = 0;
  // The receiving end reads 8 bits: the parity bit arrives as bit 7 (an
  // 8-N-1 port on a 7-bit line), instead of being stripped.
  bool keep_parity_bit = false;
};

// Counters of one direction.
struct LineSimCounters {
  uint64_t bytes_in = 0;     // read from the source
  uint64_t bytes_out = 0;    // written to the destination
  uint64_t bits_flipped = 0;
  uint64_t bytes_dropped = 0;
  uint64_t bursts = 0;
  uint64_t parity_errors = 0;  // frames whose parity bit did not match
  // Steady-clock time of the first byte read from the source, ns; 0 none.
  int64_t first_byte_ns = 0;
};

class LineSimulator {
 public:
  // Relays a -> b with `a_to_b` and b -> a with `b_to_a`. Does not own the
  // descriptors; Start makes them non-blocking.
  LineSimulator(int fd_a, int fd_b, const LineSimOptions& a_to_b, const LineSimOptions& b_to_a);
  // Same options both ways (seeds differ per direction).
  LineSimulator(int fd_a, int fd_b, const LineSimOptions& both);
  ~LineSimulator();
  LineSimulator(const LineSimulator&) = delete;
  LineSimulator& operator=(const LineSimulator&) = delete;

  bool Start();
  void Stop();
  // The line goes dead now in both directions: bytes already on the wire
  // still arrive, later ones are read and lost.
  void Cut();
  bool cut() const { return cut_.load(); }
  // Errors on or off from now on (rate and latency stay).
  void SetErrorsEnabled(bool on) { errors_enabled_.store(on); }

  LineSimCounters counters_a_to_b() const;
  LineSimCounters counters_b_to_a() const;
  // True while no byte is on its way in either direction.
  bool Idle() const;

 private:
  struct Direction;
  void Run(Direction& d);

  int fd_a_, fd_b_;
  Direction* ab_;
  Direction* ba_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> cut_{false};
  std::atomic<bool> errors_enabled_{true};
  std::thread threads_[2];
  bool started_ = false;
  int wake_pipe_[2] = {-1, -1};
};

// Two pty pairs joined by a simulator: one program opens a_path(), the other
// b_path(). The descriptors a_slave_fd() and b_slave_fd() are the slave
// sides, held open so neither master sees a hang-up.
class PtyLine {
 public:
  explicit PtyLine(const LineSimOptions& options);
  PtyLine(const LineSimOptions& a_to_b, const LineSimOptions& b_to_a);
  ~PtyLine();
  bool ok() const { return ok_; }
  const std::string& a_path() const { return a_path_; }
  const std::string& b_path() const { return b_path_; }
  int a_slave_fd() const { return a_slave_; }
  int b_slave_fd() const { return b_slave_; }
  LineSimulator& sim() { return *sim_; }
  // Hangs up: the relay stops and both masters close, so the programs on
  // the slave sides read end-of-line (EIO) as on a dropped connection. Bytes
  // still travelling, or arrived and not yet read, get up to `drain_ms` to
  // be taken first.
  void HangUp(int drain_ms = 2000);

 private:
  int a_master_ = -1, a_slave_ = -1, b_master_ = -1, b_slave_ = -1;
  std::string a_path_, b_path_;
  LineSimulator* sim_ = nullptr;
  bool ok_ = false;
};

// Parses "--rate N --latency MS --ber X --drop X --burst RATE:LEN
// --errors-after N --cut N --seed N --parity e|o|m|s|n --parity-bit" options;
// false with a message on error.
// The frame a 7-bit line with `parity` carries for byte `b`: its low seven
// bits and the parity bit as bit 7. With parity 0 the byte itself.
uint8_t LineSimFrame(uint8_t b, char parity);

bool ParseLineSimArgs(int argc, char** argv, LineSimOptions* options, std::string* error);
