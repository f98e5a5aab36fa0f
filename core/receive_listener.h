// What the receive thread tells the rest of the program beyond the feed
// protocol and the posted messages: the calls it makes into the terminal
// emulation, the CompuServe B engine, the dialer and the script runner.
// The program installs its listener through ReceiveOptions; without one
// the thread uses a NoReceiveListener, which does nothing and queues no
// dial entries.
#pragma once

#include <cstdint>

class ReceiveListener {
 public:
  virtual ~ReceiveListener() = default;
  // Drops the ANSI interpreter's partly received escape sequence (before a
  // transfer starts or a trigger is taken out of the stream).
  virtual void DiscardPartialSequence() = 0;
  // The line went into binary mode for CompuServe B: the engine zeroes its
  // transfer counters.
  virtual void BinaryModeStarted() = 0;
  // Answers a CompuServe B enquiry (the line is in binary mode already).
  virtual void CisbEnquiry() = 0;
  // Takes the text that followed DLE 'B' into the B+ engine's start buffer.
  virtual void CisbStart(const uint8_t* text, int length) = 0;
  // Collects the entries marked for dialing at start-up into the dial queue
  // and returns how many there are.
  virtual int StartupDialQueue() = 0;
  // Records the start-up script's path as the script to run.
  virtual void SetScriptName(const char* path) = 0;
};

// The listener of a program part that is not there: every call does nothing.
class NoReceiveListener : public ReceiveListener {
 public:
  void DiscardPartialSequence() override {}
  void BinaryModeStarted() override {}
  void CisbEnquiry() override {}
  void CisbStart(const uint8_t*, int) override {}
  int StartupDialQueue() override { return 0; }
  void SetScriptName(const char*) override {}
};
