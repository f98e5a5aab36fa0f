/*
 * Turns one script line into a command and its argument. ParseScriptLine classifies the line by
 * its opening characters, cuts the argument out between the delimiters that command uses, and
 * converts escapes except for `sleep` and `shell`. Runs() then tells whether the line has what its
 * command needs.
 */
#include "script/script_line.h"

#include <climits>

namespace {

struct Keyword {
  std::string_view text;
  ScriptCommand command;
};

// Matching order: the first keyword that begins the line wins.
constexpr Keyword kKeywords[] = {
    {"/*", ScriptCommand::kComment},
    {"wait_for", ScriptCommand::kWaitFor},
    {"puts", ScriptCommand::kPuts},
    {"sleep", ScriptCommand::kSleep},
    {"call", ScriptCommand::kCall},
    {"capture_on", ScriptCommand::kCaptureOn},
    {"capture_off", ScriptCommand::kCaptureOff},
    {"if", ScriptCommand::kIf},
    {"shell", ScriptCommand::kShell},
    {"send_zmodem", ScriptCommand::kSendZmodem},
    {"exit", ScriptCommand::kExit},
    {"change_option", ScriptCommand::kChangeOption},
    {"dial", ScriptCommand::kDial},
};

// Only the beginning is compared, so `putsx "a"` is also kPuts. No keyword in the table begins
// another; a longer one that did would have to stand before the shorter.
ScriptCommand Classify(std::string_view line) {
  for (const Keyword& k : kKeywords)
    if (line.substr(0, k.text.size()) == k.text) return k.command;
  return ScriptCommand::kComment;
}

// The text between the first `open` and the next `close` after it.
bool Between(std::string_view line, char open, char close, std::string_view* out) {
  size_t first = line.find(open);
  if (first == std::string_view::npos) return false;
  // Searching from first + 1 keeps an opening quote from being found as its own closing quote. An
  // empty pair counts as found, with empty text.
  size_t last = line.find(close, first + 1);
  if (last == std::string_view::npos) return false;
  *out = line.substr(first + 1, last - first - 1);
  return true;
}

void ReplaceAll(std::string& text, std::string_view from, char to) {
  size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), 1, to);
    ++at;
  }
}

}  // namespace

bool ScriptLine::Runs() const {
  if (command == ScriptCommand::kComment) return false;
  return has_argument || command == ScriptCommand::kCaptureOff || command == ScriptCommand::kExit;
}

std::string_view ScriptKeyword(ScriptCommand command) {
  if (command == ScriptCommand::kComment) return {};
  for (const Keyword& k : kKeywords)
    if (k.command == command) return k.text;
  return {};
}

ScriptLine ParseScriptLine(std::string_view line) {
  ScriptLine parsed;
  parsed.command = Classify(line);
  std::string_view argument;
  switch (parsed.command) {
    case ScriptCommand::kSleep:
      parsed.has_argument = Between(line, '(', ')', &argument);
      parsed.argument = std::string(argument);
      break;
    case ScriptCommand::kShell:
      parsed.has_argument = Between(line, '"', '"', &argument);
      parsed.argument = std::string(argument);
      break;
    default:
      parsed.has_argument = Between(line, '"', '"', &argument);
      // When the quotes are missing, `argument` is still empty and so is the result.
      parsed.argument = ConvertScriptEscapes(argument);
      break;
  }
  return parsed;
}

std::string ConvertScriptEscapes(std::string_view text) {
  std::string out(text);
  // Each pass works on the result of the one before. A doubled backslash is not an escape of its
  // own: two backslashes and an "n" become one backslash and a carriage return.
  ReplaceAll(out, "\\n", '\r');
  ReplaceAll(out, "\\r", '\n');
  ReplaceAll(out, "\\a", '\a');
  ReplaceAll(out, "\\b", '\b');
  ReplaceAll(out, "\\t", '\t');
  return out;
}

long ScriptNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\v' || text[i] == '\f'))
    ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    // Tested before multiplying, so the sum cannot overflow. If LONG_MAX ends in 7, its own digits
    // still pass, while the same number ending in 8 saturates.
    if (value > (LONG_MAX - digit) / 10) {
      value = LONG_MAX;
      break;
    }
    value = value * 10 + digit;
  }
  return negative ? -value : value;
}
