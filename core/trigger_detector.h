// Finds what the receive thread must act on in the received stream instead
// of showing it: the automatic ZMODEM start ("rz" CR), a script's wait text,
// and the CompuServe B enquiry (ENQ) and start request (DLE 'B'). It only
// decides; the receive loop carries the findings out.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

// What is looked for in the next chunk.
struct TriggerSwitches {
  bool zmodem = false;   // setup.auto_zmodem
  bool cisb = false;     // setup.auto_cisb
  bool wait_armed = false;
  std::string_view wait_pattern;
};

enum class Trigger {
  None,         // the chunk is shown
  Zmodem,       // "rz" CR: start a ZMODEM download
  CisbEnquiry,  // ENQ: answer the enquiry
  CisbStart,    // DLE 'B': start a CompuServe B transfer
};

struct TriggerFindings {
  Trigger trigger = Trigger::None;
  // The script's wait text is among the last bytes received.
  bool wait_matched = false;
  // Switch the line to binary mode before acting on the trigger.
  bool binary_on = false;
  // An enquiry's binary mode ends: the line goes back.
  bool binary_off = false;
  // CisbStart: where the text after DLE 'B' begins in the chunk.
  int text_at = 0;
};

class TriggerDetector {
 public:
  // Reads one more byte for a chunk that ends in DLE: the byte, or -1 when
  // none came. The reader also slides the byte into the receive window.
  using ReadOne = std::function<int()>;

  // First step for each chunk, once it has slid into the receive window
  // (window_size bytes, oldest first): the ZMODEM start and the wait text.
  TriggerFindings ScanWindow(const uint8_t* window, int window_size, const TriggerSwitches& on) const;
  // Second step, unless the first found the ZMODEM start: the CompuServe B
  // triggers in chunk[0..n). The chunk has room for one more byte and a
  // NUL, and is NUL-terminated here; a byte read after a trailing DLE is
  // appended and counted in n.
  TriggerFindings ScanChunk(uint8_t* chunk, int& n, const TriggerSwitches& on, const ReadOne& read_one);

  // An enquiry has put the line in binary mode and no other chunk came yet.
  bool in_enquiry() const { return enquiry_; }
  void Reset() { enquiry_ = false; }

 private:
  bool enquiry_ = false;
};
