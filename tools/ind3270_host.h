// A host behind a 3270 protocol converter that serves IND$FILE downloads,
// for tests and for trying the protocol by hand: it shows a VT100 screen,
// takes "IND$FILE GTP name ..." and sends the data set as packet screens
// (printable characters in shift states, blanks left out by cursor moves),
// each answered with Enter, until the end packet. PF2 cancels. Written from
// the protocol's rules on its own: it shares no code with the terminal side.
#pragma once

#include <string>

struct Ind3270Options {
  std::string file;          // the data set served
  int max_bytes_per_packet = 600;
  int silent_after = -1;     // stop answering after this many packets (-1: never)
  int timeout_ms = 5000;     // the wait for the command and for each Enter
};

struct Ind3270Result {
  bool ok = false;        // the end packet was acknowledged
  bool cancelled = false; // PF2 came and the command packet was answered
  std::string command;    // the command line as typed, without its CR
  int packets = 0;        // data packets acknowledged
};

Ind3270Result RunInd3270Host(int fd, const Ind3270Options& options);
