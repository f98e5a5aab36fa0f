// A CompuServe B+ host on a descriptor, for tests and for users who want to
// try the protocol: it starts a session (ENQ, or its first packet at once),
// negotiates Transport Parameters, then sends one file (the terminal
// downloads it, resuming a partial copy when asked) or takes one (upload).
// Written from the protocol's rules on its own: it shares no code with the
// terminal side's B+ engine.
#pragma once

#include <cstdint>
#include <string>

struct BplusHostOptions {
  bool start_with_enq = true;  // ENQ and wait for the answer; else '+' at once
  // Transport Parameters the host offers.
  bool crc = true;
  int send_ahead = 2;     // packets the host accepts ahead of acknowledgement
  int block_units = 8;    // block size / 128
  bool resume = true;     // download resume offered (value 2)
  bool short_params = false;  // a 7-byte '+' packet (no quote set, no resume)
  bool skip_params = false;   // no '+' exchange at all
  char direction = 'D';   // 'D': the host sends `file`; 'U': it receives into `file`
  char transfer_type = 'B';
  std::string remote_name;  // the name in the transfer request
  std::string file;         // the host's file (read for 'D', written for 'U')
  bool send_file_info = true;  // a 'T' 'I' packet with the size
  // A failure packet ('F', code, text) instead of the data packet after
  // this many data packets (-1: never).
  int fail_after = -1;
  char fail_code = 'E';
  std::string fail_text = "Host aborted";
  // Stop answering (go silent) after this many data packets (-1: never).
  int silent_after = -1;
  // The first packet's DLE goes out alone, this long before the rest (a
  // start split across the terminal's reads). 0: one write.
  int split_first_packet_ms = 0;
  int timeout_ms = 3000;  // silence before the host asks again
  int max_retries = 20;
  int max_seconds = 300;  // the whole session ends after this at the latest
};

struct BplusHostResult {
  bool ok = false;           // the file moved and its end was acknowledged
  int64_t resumed_at = -1;   // offset the terminal resumed from (-1: none)
  bool restarted = false;    // a resume request whose CRC did not match
  std::string failure;       // text of a failure packet from the terminal
  int naks_sent = 0, resends = 0;
};

// Runs one session on `fd` (a tty or pty end); returns when it ends.
BplusHostResult RunBplusHost(int fd, const BplusHostOptions& options);
