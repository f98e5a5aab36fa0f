// One line of an internal script: which command it is and its argument.
//
// A line is classified by its first characters, compared case-sensitively
// with the command keywords in table order; the keyword must start in the
// first column. Whatever stands between the keyword and the argument's
// opening delimiter is not looked at. Quoted arguments are the text between
// the line's first two double quotes; `sleep` takes the text between the
// first "(" and the next ")". Escapes in quoted arguments (not in `shell`'s):
// "\n" carriage return, "\r" line feed, "\a" bell, "\b" backspace, "\t" tab.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The command codes; a line that matches nothing is kComment.
enum class ScriptCommand : int {
  kComment = 0,
  kWaitFor = 1,
  kPuts = 2,
  kSleep = 3,
  kCall = 4,
  kCaptureOn = 5,
  kCaptureOff = 6,
  kIf = 7,
  kSendZmodem = 9,
  kShell = 10,
  kExit = 11,
  kChangeOption = 12,
  kDial = 259,
};

// The longest line read at once; a longer line is read as several.
constexpr std::size_t kScriptLineMax = 299;

struct ScriptLine {
  ScriptCommand command = ScriptCommand::kComment;
  // False when the argument's delimiters are missing (then the line is
  // skipped, except for the commands that take no argument).
  bool has_argument = false;
  std::string argument;
  // The line does something: a known command with what it needs.
  bool Runs() const;
};

// The keyword of a command ("wait_for", ...); empty for kComment.
std::string_view ScriptKeyword(ScriptCommand command);

ScriptLine ParseScriptLine(std::string_view line);

// Replaces every "\n", then every "\r", "\a", "\b", "\t" by its byte.
std::string ConvertScriptEscapes(std::string_view text);

// A decimal number as C's atoi reads it: leading blanks, a sign, then the
// digits up to the first other character; no digits gives 0. Saturates
// instead of overflowing.
long ScriptNumber(std::string_view text);
