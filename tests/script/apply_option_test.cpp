// ApplyOption: every keyword, its comparison rule and value conversion, and
// what it causes beyond the setup record, as one table.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/charset.h"
#include "core/port.h"
#include "core/setup_file.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "script/apply_option.h"

namespace {

// Writes what each effect was asked to do, one entry per call.
class RecordingEffects : public OptionEffects {
 public:
  // Compared as a whole string, so the order and number of the calls count as well as their
  // arguments.
  std::string log;
  // No parity arrives as a NUL character and is written as "0": the row "parity=" expects
  // "configure 19200 0 7 1;".
  void ConfigurePort(uint32_t baud, char parity, uint16_t data_bits, uint16_t stop_bits) override {
    log += "configure " + std::to_string(baud) + " " + (parity ? std::string(1, parity) : std::string("0")) + " " +
           std::to_string(data_bits) + " " + std::to_string(stop_bits) + ";";
    // The configured values become the line settings in force, so a check that reads current_line
    // after the call sees them.
    current_line = LineSettings{baud, parity, data_bits, stop_bits};
  }
  // Reads the field at the time of the call, which shows that the name was stored before the
  // switch was asked for. The long by-id path is therefore logged already cut, as "switch
  // /dev/serial;".
  void SwitchDevice() override { log += "switch " + std::string(FieldText(setup.device)) + ";"; }
  void LineSettingsChanged() override { log += "repaint;"; }
  // The rows with an accepted terminal name have an empty check; the number logged here is what
  // proves the right type was chosen.
  void TerminalChanged(uint16_t type) override { log += "terminal " + std::to_string(type) + ";"; }
  void ClearReceiveWindow() override { log += "clear window;"; }
  void StoreWorkingDir(const std::string& dir) override { log += "profile " + dir + ";"; }
};

// One row of the keyword table. `effects` left at "" is an expectation too: the row fails if any
// effect is called.
struct OptionCase {
  const char* text;
  OptionResult result;
  std::function<void()> check;
  const char* effects = "";
  // Runs after ResetSetup, for rows whose outcome would not show from the usual start.
  // "sound=off", for example, first sets sound to 1, because it would otherwise be 0 already.
  std::function<void()> prepare = nullptr;
};

// The setup (2400 N 8) and the line in force (19200 E 7) differ on purpose, so the log tells which
// of them a value came from. "hardware=ONLINE" gives "19200 N 8 1", the rate of the line with the
// framing of the setup, while "stop bits=2" gives "19200 E 7 2", all from the line but the changed
// value.
void ResetSetup() {
  // Comes first, as it wipes the whole record, including fields that an earlier row filled and
  // that are not set again below.
  setup = SetupRecord{};
  SetFieldText(setup.device, "ttyS0");
  setup.baud = 2400;
  setup.parity = 'N';
  setup.data_bits = 8;
  setup.stop_bits = 1;
  setup.flow_control = 0;
  setup.dial_timeout = 30000;
  setup.redial_delay = 10000;
  setup.foreground = 7;
  setup.background = 0;
  setup.default_attribute = 7;
  // A dialing entry's line settings in force for the call.
  current_line = LineSettings{19200, 'E', 7, 1};
  // Lives outside the setup record, so clearing that does not reset it.
  working_dir = "/home/u/";
}

using R = OptionResult;

// The rows don't depend on one another, because the loop resets the state before each. Their
// checks capture nothing and read the global setup, current_line and working_dir.
TEST(ApplyOption, KeywordTable) {
  const std::string long_text(300, 'x');
  const OptionCase cases[] = {
      // "device" is compared with regard to case.
      {"device=ttyUSB0", R::kApplied, [] { EXPECT_EQ(FieldText(setup.device), "ttyUSB0"); }, "switch ttyUSB0;repaint;"},
      {"Device=COM2", R::kIgnored, [] { EXPECT_EQ(FieldText(setup.device), "ttyS0"); }},
      {"device=/dev/serial/by-id/very-long", R::kApplied, [] { EXPECT_EQ(FieldText(setup.device), "/dev/serial"); },
       "switch /dev/serial;repaint;"},
      // Flow control: the current rate with the setup's framing, whatever the value.
      {"hardware=ONLINE", R::kApplied, [] { EXPECT_EQ(setup.flow_control, 2); }, "configure 19200 N 8 1;"},
      {"HARDWARE=off", R::kApplied, [] { EXPECT_EQ(setup.flow_control, 1); }, "configure 19200 N 8 1;",
       [] { setup.flow_control = 3; }},
      {"XON/XOFF=ONLINE", R::kIgnored, [] { EXPECT_EQ(setup.flow_control, 0); }, "configure 19200 N 8 1;"},
      {"xon/xoff=on", R::kApplied, [] { EXPECT_EQ(setup.flow_control, 3); }, "configure 19200 N 8 1;",
       [] { setup.flow_control = 2; }},
      {"xon/xoff=off", R::kApplied, [] { EXPECT_EQ(setup.flow_control, 2); }, "configure 19200 N 8 1;",
       [] { setup.flow_control = 3; }},
      {"dtr=on", R::kApplied, [] { EXPECT_EQ(setup.dtr_hangup, 1); }},
      // Framing: stored in both, configured from the current line settings.
      {"stop bits=2", R::kApplied,
       [] {
         // Both start at 1, so a 2 in each shows that the setup and the line in force were changed
         // together.
         EXPECT_EQ(setup.stop_bits, 2);
         EXPECT_EQ(current_line.stop_bits, 2);
       },
       "configure 19200 E 7 2;repaint;"},
      {"stop bits=1.5", R::kApplied, [] { EXPECT_EQ(setup.stop_bits, 1); }, "configure 19200 E 7 1;repaint;"},
      {"data bits = 8", R::kApplied, [] { EXPECT_EQ(setup.data_bits, 8); }, "configure 19200 E 8 1;repaint;"},
      {"parity=even", R::kApplied, [] { EXPECT_EQ(setup.parity, 'E'); }, "configure 19200 E 7 1;repaint;"},
      {"parity=space", R::kApplied, [] { EXPECT_EQ(current_line.parity, 'S'); }, "configure 19200 S 7 1;repaint;"},
      {"parity=", R::kApplied, [] { EXPECT_EQ(setup.parity, '\0'); }, "configure 19200 0 7 1;repaint;"},
      {"baud=115200", R::kApplied,
       [] {
         // The two start at different rates, 2400 and 19200, and must both end at the new one.
         EXPECT_EQ(setup.baud, 115200u);
         EXPECT_EQ(current_line.baud, 115200u);
       },
       "configure 115200 E 7 1;repaint;"},
      {"initialization string=AT&F^M", R::kApplied, [] { EXPECT_EQ(FieldText(setup.init_string), "AT&F^M"); }},
      {"dial timeout=100", R::kApplied, [] { EXPECT_EQ(setup.dial_timeout, 64000); }},
      {"dial timeout=-1", R::kApplied, [] { EXPECT_EQ(setup.dial_timeout, 64000); }},
      {"redial delay=5", R::kApplied,
       [] {
         // The 5 is stored as 5000. The dial timeout must keep its 30000 from ResetSetup, which
         // shows that the two delay keywords don't write to each other's field.
         EXPECT_EQ(setup.redial_delay, 5000);
         EXPECT_EQ(setup.dial_timeout, 30000);
       }},
      {"auto zmodem=ON", R::kApplied, [] { EXPECT_EQ(setup.auto_zmodem, 1); }, "clear window;"},
      {"auto zmodem=ON", R::kApplied, [] { EXPECT_EQ(setup.auto_zmodem, 1); }, "",
       [] { setup.auto_zmodem = 1; }},
      {"auto zmodem=maybe", R::kIgnored, [] { EXPECT_EQ(setup.auto_zmodem, 0); }},
      {"zmodem recovery=on", R::kApplied, [] { EXPECT_EQ(setup.zmodem_recovery, 1); }},
      {"zmodem crc=32", R::kApplied, [] { EXPECT_EQ(setup.zmodem_crc, 1); }},
      {"zmodem crc=16", R::kApplied, [] { EXPECT_EQ(setup.zmodem_crc, 0); }, "", [] { setup.zmodem_crc = 1; }},
      {"zmodem crc=8", R::kIgnored, [] { EXPECT_EQ(setup.zmodem_crc, 1); }, "", [] { setup.zmodem_crc = 1; }},
      // Directories keep their case and get a trailing "/".
      {"download directory=/srv/DL", R::kApplied, [] { EXPECT_EQ(FieldText(setup.download_directory), "/srv/DL/"); }},
      {"download directory=/srv/dl/", R::kApplied,
       [] { EXPECT_EQ(FieldText(setup.download_directory), "/srv/dl/"); }},
      {"hide dial = ON", R::kApplied, [] { EXPECT_EQ(setup.hide_dial, 1); }},
      {"hide dialog=ON", R::kApplied, [] { EXPECT_EQ(setup.hide_dial, 1); }},
      {"hide dial = ON ", R::kIgnored, [] { EXPECT_EQ(setup.hide_dial, 0); }},
      {" hide dial=ON", R::kIgnored, [] { EXPECT_EQ(setup.hide_dial, 0); }},
      {"hide transfer=on", R::kApplied, [] { EXPECT_EQ(setup.hide_transfer, 1); }},
      {"auto vertical=on", R::kApplied, [] { EXPECT_EQ(setup.auto_vertical, 1); }},
      {"auto horizontal=on", R::kApplied, [] { EXPECT_EQ(setup.auto_horizontal, 1); }},
      {"save dial=on", R::kApplied, [] { EXPECT_EQ(setup.save_dial, 1); }},
      {"save transfer=on", R::kApplied, [] { EXPECT_EQ(setup.save_transfer, 1); }},
      {"sound=off", R::kApplied, [] { EXPECT_EQ(setup.sound, 0); }, "", [] { setup.sound = 1; }},
      {"monitor dcd=on", R::kApplied, [] { EXPECT_EQ(setup.monitor_dcd, 1); }},
      {"page length=66", R::kApplied, [] { EXPECT_EQ(setup.page_length, 66); }},
      {"terminal=vt220", R::kApplied, [] {}, "terminal 145;"},
      {"terminal=TTY", R::kApplied, [] {}, "terminal 162;"},
      {"terminal=Ansi", R::kApplied, [] {}, "terminal 174;"},
      {"terminal=VT100", R::kApplied, [] {}, "terminal 161;"},
      {"terminal=VT52", R::kIgnored, [] {}},
      // Colours change only their field.
      {"foreground=Light Cyan", R::kApplied,
       [] {
         // The colour goes to its own field as number 11, and the default attribute is not
         // recomputed from it.
         EXPECT_EQ(setup.foreground, 11);
         EXPECT_EQ(setup.default_attribute, 7);
       }},
      {"background=bright white", R::kApplied, [] { EXPECT_EQ(setup.background, 15); }},
      {"background=purple", R::kIgnored, [] { EXPECT_EQ(setup.background, 0); }},
      {"echo=on", R::kApplied, [] { EXPECT_EQ(setup.echo, 1); }},
      {"prefix2=ATDT", R::kApplied, [] { EXPECT_EQ(FieldText(setup.prefix2), "ATDT"); }},
      {"suffix3=^M", R::kApplied, [] { EXPECT_EQ(FieldText(setup.suffix3), "^M"); }},
      {"strip ansi=on", R::kApplied, [] { EXPECT_EQ(setup.strip_ansi, 1); }},
      {"macro10=ten", R::kApplied,
       [] {
         // "macro10" begins with "macro1", so a comparison by prefix in the wrong order would put
         // the text into macro1. That field must stay empty.
         EXPECT_EQ(FieldText(setup.macro10), "ten");
         EXPECT_EQ(FieldText(setup.macro1), "");
       }},
      {"macro1=one", R::kApplied, [] { EXPECT_EQ(FieldText(setup.macro1), "one"); }},
      {"macro5=five", R::kApplied, [] { EXPECT_EQ(FieldText(setup.macro5), "five"); }},
      {"phone directory=work.fon", R::kApplied, [] { EXPECT_EQ(FieldText(setup.phone_directory), "work.fon"); }},
      {"script directory=/s", R::kApplied, [] { EXPECT_EQ(FieldText(setup.script_directory), "/s/"); }},
      {"capture directory=cap", R::kApplied, [] { EXPECT_EQ(FieldText(setup.capture_directory), "cap/"); }},
      {"chat=on", R::kApplied, [] { EXPECT_EQ(setup.chat, 1); }},
      {"auto cisb=on", R::kApplied, [] { EXPECT_EQ(setup.auto_cisb, 1); }, "clear window;"},
      {"cisb recovery=on", R::kApplied, [] { EXPECT_EQ(setup.cisb_recovery, 1); }},
      {"startup script=login.scr", R::kApplied, [] { EXPECT_EQ(FieldText(setup.startup_script), "login.scr"); }},
      {"exit on hangup=on", R::kApplied,
       [] {
         // Leaving on hangup does not switch carrier monitoring on as well.
         EXPECT_EQ(setup.exit_on_hangup, 1);
         EXPECT_EQ(setup.monitor_dcd, 0);
       }},
      {"working directory=/srv/Talvex", R::kApplied, [] { EXPECT_EQ(working_dir, "/srv/Talvex/"); },
       "profile /srv/Talvex/;"},
      // No "=", an unknown keyword.
      {"echo on", R::kIgnored, [] { EXPECT_EQ(setup.echo, 0); }},
      {"colour=red", R::kIgnored, [] {}},
      {"", R::kIgnored, [] {}},
  };
  // The order inside the loop matters: reset, prepare, take the copy, apply, then compare.
  for (const OptionCase& c : cases) {
    SCOPED_TRACE(c.text);
    ResetSetup();
    // Has to run before the copy is taken. In the row "zmodem crc=8" it sets zmodem_crc to 1, and
    // with an earlier copy that change would be blamed on the refused option.
    if (c.prepare) c.prepare();
    SetupRecord before = setup;
    RecordingEffects fx;
    // This form takes the whole "keyword=value" text and splits it itself, so spaces around the
    // "=" and a missing "=" are tested here too.
    EXPECT_EQ(ApplyOption(c.text, fx), c.result);
    c.check();
    EXPECT_EQ(fx.log, c.effects);
    // A refused value changes nothing at all.
    if (c.result == R::kIgnored && std::string(c.text).find("XON") == std::string::npos) {
      // Comparing bytes also catches a change to a field that the row's own check does not name.
      // The refused row left out by the condition is "XON/XOFF=ONLINE", which still configures the
      // port; its check looks at flow_control alone.
      EXPECT_EQ(std::memcmp(&before, &setup, sizeof setup), 0);
    }
  }
}

// Text longer than its field is cut to fit; the bytes after the field are
// untouched.
TEST(ApplyOption, LongValuesAreCutToTheirField) {
  // `field` points into the global setup, so it shows the new text after each call without being
  // looked up again.
  struct Long {
    const char* keyword;
    const char* field;
    size_t capacity;
    // The expected length is written out and not worked out from `capacity`, so a change to a
    // field's size makes the test fail.
    size_t kept;
    bool directory;
  };
  // Done once for all cases: fields filled by earlier cases stay filled, which is why each case
  // takes its own copy of the record.
  ResetSetup();
  RecordingEffects fx;
  // Longer than the largest length kept, 254, so each case has to cut.
  const std::string value(400, 'v');
  // The sizes are taken here, where the members are still arrays; through the pointer in Long,
  // sizeof would give the size of a pointer.
  const Long cases[] = {
      {"initialization string", setup.init_string, sizeof setup.init_string, 127, false},
      {"hangup string", setup.hangup_string, sizeof setup.hangup_string, 39, false},
      {"macro1", setup.macro1, sizeof setup.macro1, 49, false},
      {"phone directory", setup.phone_directory, sizeof setup.phone_directory, 79, false},
      {"startup script", setup.startup_script, sizeof setup.startup_script, 79, false},
      {"download directory", setup.download_directory, sizeof setup.download_directory, 254, true},
      {"script directory", setup.script_directory, sizeof setup.script_directory, 254, true},
      {"capture directory", setup.capture_directory, sizeof setup.capture_directory, 254, true},
  };
  for (const Long& c : cases) {
    SCOPED_TRACE(c.keyword);
    SetupRecord before = setup;
    EXPECT_EQ(ApplyOption(c.keyword, value, fx), OptionResult::kApplied);
    // Splits the record into the bytes before the field, the field, and the bytes after it. A
    // field of 128 bytes at offset 100, for example, leaves 0 to 99 and 228 to the end to be
    // compared.
    size_t offset = static_cast<size_t>(c.field - reinterpret_cast<const char*>(&setup));
    // strnlen stops at the end of the field even if no terminator was written; the length would
    // then equal the capacity and fail the next check.
    std::string stored(c.field, strnlen(c.field, c.capacity));
    // Stops the test on a mismatch, since back() below needs a string that is not empty.
    ASSERT_EQ(stored.size(), c.kept);
    if (c.directory) {
      // The value has no slash of its own, so the cut must leave room for the one added: 253
      // characters and the "/" make the 254 expected.
      EXPECT_EQ(stored.back(), '/');
    }
    EXPECT_EQ(c.field[c.capacity - 1], '\0');
    // Everything outside this field is as before.
    EXPECT_EQ(std::memcmp(&before, &setup, offset), 0);
    // An overrun would show here first, in the bytes right behind the field.
    EXPECT_EQ(std::memcmp(reinterpret_cast<const char*>(&before) + offset + c.capacity,
                          reinterpret_cast<const char*>(&setup) + offset + c.capacity,
                          sizeof setup - offset - c.capacity),
              0);
  }
  // The working directory is a string outside the setup record, so there are no neighbouring bytes
  // to compare, but the same limit of 254 with the slash included applies.
  EXPECT_EQ(ApplyOption("working directory", value, fx), OptionResult::kApplied);
  EXPECT_EQ(working_dir.size(), 254u);
  EXPECT_EQ(working_dir.back(), '/');
}

}  // namespace

// "character set" = PC8, UTF8 or LATIN1 sets the line's character set for
// this run (the terminal view takes it over); other names are refused.
TEST(ApplyOption, CharacterSetChangesTheProgramsCharacterSet) {
  RecordingEffects effects;
  // Read and not assumed, because the counter belongs to the whole program and other tests may
  // have moved it. The test asks just for an increase, not for a certain step.
  const unsigned before = ProgramCharsetGeneration();
  EXPECT_EQ(ApplyOption("character set=UTF8", effects), OptionResult::kApplied);
  EXPECT_EQ(ProgramCharset(), Charset::kUtf8);
  EXPECT_GT(ProgramCharsetGeneration(), before);
  EXPECT_EQ(ApplyOption("CHARACTER SET=latin1", effects), OptionResult::kApplied);
  EXPECT_EQ(ProgramCharset(), Charset::kLatin1);
  // Tried while Latin-1 is in force, so a refused name that fell back to another character set
  // would be noticed.
  EXPECT_EQ(ApplyOption("character set=EBCDIC", effects), OptionResult::kIgnored);
  EXPECT_EQ(ProgramCharset(), Charset::kLatin1);
  // Uses the form with keyword and value already separated, which must reach the same result as
  // the "=" form.
  EXPECT_EQ(ApplyOption("character set", "PC8", effects), OptionResult::kApplied);
  EXPECT_EQ(ProgramCharset(), Charset::kPc8);
}

// "capture timestamps" = ON or OFF starts each captured and logged line with
// its time; other values change nothing.
TEST(ApplyOption, CaptureTimestampsSwitchTheStamps) {
  RecordingEffects effects;
  // Set by hand because the flag is a global outside the setup record; starting from false makes
  // the first ON a real change.
  capture_timestamps = false;
  EXPECT_EQ(ApplyOption("capture timestamps=ON", effects), OptionResult::kApplied);
  EXPECT_TRUE(capture_timestamps);
  // Tried while the flag is on, so an unknown value taken for OFF would show.
  EXPECT_EQ(ApplyOption("capture timestamps=sometimes", effects), OptionResult::kIgnored);
  EXPECT_TRUE(capture_timestamps);
  // Keyword and value are both in the other case than in the first call, so neither may be
  // compared with regard to case.
  EXPECT_EQ(ApplyOption("CAPTURE TIMESTAMPS", "off", effects), OptionResult::kApplied);
  EXPECT_FALSE(capture_timestamps);
  // The capture directory keyword is still its own.
  EXPECT_EQ(ApplyOption("capture directory=/tmp/caps", effects), OptionResult::kApplied);
  // Both keywords begin with "capture ", so a match on that part alone could have touched the
  // flag.
  EXPECT_FALSE(capture_timestamps);
  // One recorder serves all the calls above, so this shows that none of them, accepted or refused,
  // caused an effect on the port, the terminal or the profile.
  EXPECT_EQ(effects.log, "");
}
