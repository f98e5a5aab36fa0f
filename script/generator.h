// The script generator: records an interactive session as a script that
// replays it. Each piece of text the user's keys send is paired with the
// last characters the remote sent before it: the received text becomes a
// wait command, the typed text a send command, and a dial made meanwhile a
// dial command. It writes either an internal script or a REXX script for
// RXTVX32; every line ends with CR LF.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

enum class GeneratorKind : char { Rexx = 'R', Internal = 'I' };

class ScriptGenerator {
 public:
  ScriptGenerator() = default;
  ~ScriptGenerator();
  ScriptGenerator(const ScriptGenerator&) = delete;
  ScriptGenerator& operator=(const ScriptGenerator&) = delete;

  // Creates (or empties) the file, writes the opening lines and starts
  // recording with `waitfor_length` received characters per wait. False
  // when the file cannot be opened (nothing is recorded then).
  bool Open(const std::string& path, GeneratorKind kind, std::string_view description, uint16_t waitfor_length);
  // A piece of text a key is about to send (GeneratorRecord). Reads and
  // resets the receive thread's rx_window and rx_chunks under their lock.
  void Record(std::string_view piece);
  // The dialer connected an entry while recording: written after the next
  // pair.
  void DialConnected(std::string_view entry_name);
  // Writes the last pair and the closing lines and closes the file
  // (GeneratorFinish); nothing when not recording.
  void Finish();

  bool active() const;
  GeneratorKind kind() const { return kind_; }

 private:
  void TakeWait(int n);
  void WritePair();
  void Line(std::string_view text);

  mutable std::mutex mutex_;
  bool active_ = false;
  GeneratorKind kind_ = GeneratorKind::Rexx;
  std::FILE* file_ = nullptr;
  uint16_t waitfor_length_ = 10;
  std::string wait_;
  std::string typed_;
  uint16_t typed_pieces_ = 0;
  std::string dial_name_;
};

// The program's generator.
ScriptGenerator& script_generator();

// A text as a REXX expression: line-end tokens (in a received text LF CR
// is `crlf`, CR LF `'0d0a'x` and LF `'0a'x`; in a typed text CR is `cr`
// and LF `'0a'x`) and quoted runs of other bytes (RexxQuoted), joined with
// `||`, with an empty quoted string between two neighbouring tokens.
std::string RexxForm(std::string_view text, bool received);
// A text for the internal interpreter's quotes: CR as backslash n, LF as
// backslash r.
std::string InternalForm(std::string_view text);
// A text as one REXX string literal: in double quotes, each '"' doubled.
std::string RexxQuoted(std::string_view text);
// What of a received text an internal wait_for line can hold: the line's
// text ends at the next '"', so only what follows the last '"' is kept.
std::string InternalWaitText(std::string_view text);
