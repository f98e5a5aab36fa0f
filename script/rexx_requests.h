// The program's side of the request wire of REXX scripts: reading one
// request from the script's request pipe and answering it. A request is a
// code byte and one or more texts, each ended by a zero byte; the handler
// reads every text to its zero byte, keeps at most 255 bytes of it and
// answers with a text ended by a zero byte where the request has a reply.
//
// The requests are read from a child process, so every text is bounded,
// every count is clamped, and a request cut short by the end of the pipe or
// carrying a text longer than 255 bytes does nothing and answers "0"
// (transfers, CAPTURE_ON) or an empty text: a cut text is never used, and
// the bytes past the limit are never read as a request of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "transfer/request.h"

class ReaderPause;

// What the requests reach in the program. The defaults of Dial and
// ChangeOption answer that nothing was done.
class RexxHostServices {
 public:
  virtual ~RexxHostServices() = default;
  // Runs `request` (protocol, direction and names set) and waits for its
  // end: the transfer result.
  virtual TransferResult RunTransfer(const TransferRequest& request) = 0;
  // The terminal cursor (grid row and column).
  virtual void CursorPosition(int& row, int& column) = 0;
  // The current last column number of the terminal (79 or 131).
  virtual int LastColumn() = 0;
  // Up to `count` characters of grid row `row` from `column` on, never
  // past the row's last cell.
  virtual std::string RowText(int row, int column, int count) = 0;
  // Asks the main window to close the capture file (Cancel Capture).
  virtual void CancelCapture() = 0;
  // A capture file was opened for the script: the window shows it.
  virtual void CaptureOpened() = 0;
  // Dials a dialing-directory entry and waits until dialing has ended.
  virtual bool Dial(const std::string& entry) { return false; }
  // Applies an option text (keyword and value).
  virtual bool ChangeOption(const std::string& option) { return false; }
};

// The longest text of a request.
constexpr int kRexxTextLimit = 255;

// Reads the texts of one request from a byte source (`next_byte` returns
// a byte, or -1 once the script's side is closed).
class RexxRequestReader {
 public:
  explicit RexxRequestReader(std::function<int()> next_byte) : next_byte_(std::move(next_byte)) {}
  // The next text, read to its zero byte; at most kRexxTextLimit bytes are
  // kept, and a longer text makes the request refused (whole() false).
  std::string Text();
  // The next text as a decimal number (digits from the start; 0 for none),
  // at most `limit`.
  int Number(int limit);
  // The byte source ended in the middle of the request.
  bool ended() const { return ended_; }
  // Every text so far arrived whole: the request may be acted on.
  bool whole() const { return !ended_ && !too_long_; }

 private:
  std::function<int()> next_byte_;
  bool ended_ = false;
  bool too_long_ = false;
};

class RexxRequestHandler {
 public:
  // `pause` is the receive thread's pause, let go while a request dials or
  // changes a setting (null: none).
  explicit RexxRequestHandler(RexxHostServices& services, ReaderPause* pause = nullptr)
      : services_(services), pause_(pause) {}
  // Acts on one request whose code byte was read: the reply to write, or
  // nothing for the requests without one.
  std::optional<std::string> Handle(uint8_t code, RexxRequestReader& reader);
  // Run before the screen is read and before the capture file is closed,
  // so the answer covers all text the script wrote for the terminal before
  // its request.
  void set_screen_sync(std::function<void()> sync) { screen_sync_ = std::move(sync); }

 private:
  std::optional<std::string> Transfer(uint8_t code, RexxRequestReader& reader);
  std::string CursorPosition(const std::string& which);
  std::string CharsAt(RexxRequestReader& reader);
  std::string CaptureOn(const std::string& name);
  std::string CaptureOff();
  void SetDownloadPath(const std::string& directory);
  template <typename F>
  void WithReceiveRunning(F f);

  void SyncScreen() {
    if (screen_sync_) screen_sync_();
  }

  RexxHostServices& services_;
  ReaderPause* pause_;
  std::function<void()> screen_sync_;
};

// Serves requests until the byte source ends: reads each code byte, hands
// the request to the handler and writes its reply (the text and a zero
// byte) with `write_reply`.
void ServeRexxRequests(RexxRequestHandler& handler, const std::function<int()>& next_byte,
                       const std::function<void(std::string_view)>& write_reply);

