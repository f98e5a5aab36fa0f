// The line classifier and argument rules of internal scripts.
#include <gtest/gtest.h>

#include <string>

#include "script/script_line.h"

namespace {

// Runs the line parser and its two helpers over tables of texts. Each row gives a script line with
// the command, the run flag and the argument it must yield; the loop parses the line and compares
// these. A keyword can be recognised and still not run, as with puts lacking a closed quote.
// Escape conversion and number reading are then tested directly, apart from the parser.
struct LineCase {
  const char* line;
  ScriptCommand command;
  bool runs;
  std::string argument;
};

TEST(ScriptLine, ClassifiesAndExtractsArguments) {
  const LineCase cases[] = {
      {"/* a comment \"x\"", ScriptCommand::kComment, false, "x"},
      {"wait_for \"login:\"\n", ScriptCommand::kWaitFor, true, "login:"},
      {"wait_for(\"ok\")", ScriptCommand::kWaitFor, true, "ok"},
      {"puts \"ATZ\\n\"", ScriptCommand::kPuts, true, "ATZ\r"},
      {"puts \"a\\rb\"", ScriptCommand::kPuts, true, "a\nb"},
      // Anything between the keyword and the quote is not looked at.
      {"putsomething here \"x\"", ScriptCommand::kPuts, true, "x"},
      {"puts no quotes", ScriptCommand::kPuts, false, ""},
      {"puts \"unclosed", ScriptCommand::kPuts, false, ""},
      // Keywords are case-sensitive and start in the first column.
      {"  puts \"x\"", ScriptCommand::kComment, false, "x"},
      {"PUTS \"x\"", ScriptCommand::kComment, false, "x"},
      {"sleep(450)", ScriptCommand::kSleep, true, "450"},
      {"sleep 450", ScriptCommand::kSleep, false, ""},
      {"sleep (\"12\")", ScriptCommand::kSleep, true, "\"12\""},
      {"call \"sub.scr\"", ScriptCommand::kCall, true, "sub.scr"},
      {"capture_on \"cap.txt\"", ScriptCommand::kCaptureOn, true, "cap.txt"},
      {"capture_off", ScriptCommand::kCaptureOff, true, ""},
      {"if \"x\"", ScriptCommand::kIf, true, "x"},
      // shell takes its argument without escapes.
      {"shell \"a\\nb.cmd\"", ScriptCommand::kShell, true, "a\\nb.cmd"},
      {"send_zmodem \"f\"", ScriptCommand::kSendZmodem, true, "f"},
      {"exit", ScriptCommand::kExit, true, ""},
      {"change_option \"baud=9600\"", ScriptCommand::kChangeOption, true, "baud=9600"},
      {"dial \"BBS\"", ScriptCommand::kDial, true, "BBS"},
      {"", ScriptCommand::kComment, false, ""},
      {"hello \"x\"", ScriptCommand::kComment, false, "x"},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.line);
    ScriptLine parsed = ParseScriptLine(c.line);
    EXPECT_EQ(parsed.command, c.command);
    EXPECT_EQ(parsed.Runs(), c.runs);
    // Rows without an argument hold an empty string as filler, so the text is compared only when
    // the parser reports one.
    if (parsed.has_argument) {
      EXPECT_EQ(parsed.argument, c.argument);
    }
  }
}

TEST(ScriptLine, EscapesAreReplacedInOrderAndOthersStay) {
  // The two line ends are swapped against C: \n gives a carriage return and \r a line feed.
  EXPECT_EQ(ConvertScriptEscapes("\\n\\r\\a\\b\\t"), std::string("\r\n\a\b\t"));
  // No escape for a backslash or a quote; unknown ones stay as written.
  EXPECT_EQ(ConvertScriptEscapes("c:\\x\\\\n"), std::string("c:\\x\\\r"));
  // A backslash with nothing after it has no letter to form an escape with, so it is kept.
  EXPECT_EQ(ConvertScriptEscapes("trailing\\"), "trailing\\");
  // A pair of backslashes is not folded into one, which is why the second of a pair can still
  // start an escape.
  EXPECT_EQ(ConvertScriptEscapes("\\\\"), "\\\\");
}

TEST(ScriptLine, NumbersReadLikeAtoi) {
  // Leading blanks and one sign are accepted and reading stops at the first non-digit, so "  12ms"
  // gives 12 but "- 3" gives 0; a value too large is held at LONG_MAX.
  const std::pair<const char*, long> cases[] = {
      {"450", 450}, {"  12ms", 12}, {"-5", -5}, {"+7", 7}, {"", 0}, {"abc", 0},
      {"99999999999999999999999", LONG_MAX}, {"- 3", 0},
  };
  for (auto [text, want] : cases) EXPECT_EQ(ScriptNumber(text), want) << text;
}

}  // namespace
