#include "script/apply_option.h"

#include <cstring>
#include <mutex>

#include "core/charset.h"
#include "core/commands.h"
#include "core/messages.h"
#include "core/port.h"
#include "core/profile.h"
#include "core/reader_pause.h"
#include "core/session_outputs.h"
#include "core/receive_loop.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "script/script_line.h"
#include "terminal/terminal_type.h"

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Upper(a[i]) != Upper(b[i])) return false;
  return true;
}

bool StartsNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

// -1 neither, 0 "OFF", 1 "ON".
int OnOff(std::string_view value) {
  if (EqualNoCase(value, "ON")) return 1;
  if (EqualNoCase(value, "OFF")) return 0;
  return -1;
}

// "hardware" looks at the first two or three characters only.
int OnOffPrefix(std::string_view value) {
  if (StartsNoCase(value, "ON")) return 1;
  if (StartsNoCase(value, "OFF")) return 0;
  return -1;
}

uint16_t Number16(std::string_view value) { return static_cast<uint16_t>(ScriptNumber(value)); }

// Seconds for the dialer's two times: above 64 (as an unsigned 16-bit
// value, so negatives too) counts as 64; stored in milliseconds.
uint16_t DialSeconds(std::string_view value) {
  uint16_t seconds = Number16(value);
  if (seconds > 64) seconds = 64;
  return static_cast<uint16_t>(seconds * 1000);
}

// A directory setting: case kept, at most `limit` characters, a "/" at the
// end, cut so that the "/" and the terminator fit `capacity` bytes.
std::string DirectoryValue(std::string_view value, size_t limit, size_t capacity) {
  std::string dir(value.substr(0, limit));
  if (dir.empty() || dir.back() != '/') {
    if (dir.size() > capacity - 2) dir.resize(capacity - 2);
    dir += '/';
  }
  return dir;
}

template <std::size_t N>
void SetDirectory(char (&field)[N], std::string_view value, size_t limit) {
  SetFieldText(field, DirectoryValue(value, limit, N));
}

int ColourIndex(std::string_view value) {
  static constexpr std::string_view kNames[] = {
      "black", "blue",      "green",      "cyan",       "red",       "magenta", "brown",  "white",
      "dark grey", "light blue", "light green", "light cyan", "light red", "pink",    "yellow", "bright white"};
  for (int i = 0; i < 16; ++i)
    if (EqualNoCase(value, kNames[i])) return i;
  return -1;
}

// One keyword and what it does with its value; false when the value was
// not taken.
struct Option {
  std::string_view keyword;
  bool (*apply)(std::string_view value, OptionEffects& fx);
};

// ON when it was off: the receive window is cleared so that old bytes do
// not start a transfer.
bool SetTrigger(uint8_t& field, std::string_view value, OptionEffects& fx) {
  int on = OnOff(value);
  if (on < 0) return false;
  if (on == 1 && field == 0) fx.ClearReceiveWindow();
  field = static_cast<uint8_t>(on);
  return true;
}

// "hardware" and "XON/XOFF": the current rate with the setup's framing;
// the current line settings stay as they are.
void ReprogramFlow(OptionEffects& fx) {
  LineSettings kept = current_line;
  fx.ConfigurePort(current_line.baud, setup.parity, setup.data_bits, setup.stop_bits);
  current_line = kept;
}

// "stop bits", "data bits", "parity", "baud": configured from the current
// line settings, so a dialing entry's values stay for the other fields.
void ReprogramLine(OptionEffects& fx) {
  fx.ConfigurePort(current_line.baud, current_line.parity, current_line.data_bits, current_line.stop_bits);
  fx.LineSettingsChanged();
}

#define TEXT_OPTION(name, field) \
  {name, [](std::string_view v, OptionEffects&) { SetFieldText(setup.field, v); return true; }}
// Assigned in place: the record is packed, so its fields are not bound to
// references.
#define ONOFF_OPTION(name, field)                         \
  {name, [](std::string_view v, OptionEffects&) {         \
     int on = OnOff(v);                                   \
     if (on >= 0) setup.field = static_cast<decltype(setup.field)>(on); \
     return on >= 0;                                      \
   }}

const Option kOptions[] = {
    {"device",
     [](std::string_view v, OptionEffects& fx) {
       SetFieldText(setup.device, v);
       fx.SwitchDevice();
       fx.LineSettingsChanged();
       return true;
     }},
    {"hardware",
     [](std::string_view v, OptionEffects& fx) {
       int on = OnOffPrefix(v);
       if (on == 1) setup.flow_control |= 2;
       if (on == 0) setup.flow_control &= 1;
       ReprogramFlow(fx);
       return on >= 0;
     }},
    {"XON/XOFF",
     [](std::string_view v, OptionEffects& fx) {
       int on = OnOff(v);
       if (on == 1) setup.flow_control |= 1;
       if (on == 0) setup.flow_control &= 2;
       ReprogramFlow(fx);
       return on >= 0;
     }},
    ONOFF_OPTION("dtr", dtr_hangup),
    {"stop bits",
     [](std::string_view v, OptionEffects& fx) {
       setup.stop_bits = current_line.stop_bits = Number16(v);
       ReprogramLine(fx);
       return true;
     }},
    {"data bits",
     [](std::string_view v, OptionEffects& fx) {
       setup.data_bits = current_line.data_bits = Number16(v);
       ReprogramLine(fx);
       return true;
     }},
    {"parity",
     [](std::string_view v, OptionEffects& fx) {
       setup.parity = current_line.parity = v.empty() ? '\0' : Upper(v.front());
       ReprogramLine(fx);
       return true;
     }},
    TEXT_OPTION("initialization string", init_string),
    {"dial timeout", [](std::string_view v, OptionEffects&) { setup.dial_timeout = DialSeconds(v); return true; }},
    {"redial delay", [](std::string_view v, OptionEffects&) { setup.redial_delay = DialSeconds(v); return true; }},
    TEXT_OPTION("hangup string", hangup_string),
    {"auto zmodem", [](std::string_view v, OptionEffects& fx) { return SetTrigger(setup.auto_zmodem, v, fx); }},
    ONOFF_OPTION("zmodem recovery", zmodem_recovery),
    {"zmodem crc",
     [](std::string_view v, OptionEffects&) {
       if (EqualNoCase(v, "32")) setup.zmodem_crc = 1;
       else if (EqualNoCase(v, "16")) setup.zmodem_crc = 0;
       else return false;
       return true;
     }},
    {"download directory",
     [](std::string_view v, OptionEffects&) { SetDirectory(setup.download_directory, v, 253); return true; }},
    ONOFF_OPTION("hide dial", hide_dial),
    ONOFF_OPTION("hide transfer", hide_transfer),
    ONOFF_OPTION("auto vertical", auto_vertical),
    ONOFF_OPTION("auto horizontal", auto_horizontal),
    ONOFF_OPTION("save dial", save_dial),
    ONOFF_OPTION("save transfer", save_transfer),
    ONOFF_OPTION("sound", sound),
    ONOFF_OPTION("monitor dcd", monitor_dcd),
    {"page length", [](std::string_view v, OptionEffects&) { setup.page_length = Number16(v); return true; }},
    {"terminal",
     [](std::string_view v, OptionEffects& fx) {
       uint16_t code = TerminalFromName(v);
       if (code == 0) return false;
       fx.TerminalChanged(code);
       return true;
     }},
    // The line's character set for this run: PC8, UTF8 or LATIN1 (Terminal
    // Setup keeps a choice in the profile).
    {"character set",
     [](std::string_view v, OptionEffects&) {
       const std::optional<Charset> charset = CharsetFromName(v);
       if (!charset) return false;
       SetProgramCharset(*charset);
       return true;
     }},
    {"foreground",
     [](std::string_view v, OptionEffects&) {
       int index = ColourIndex(v);
       if (index < 0) return false;
       setup.foreground = static_cast<uint16_t>(index);
       return true;
     }},
    {"background",
     [](std::string_view v, OptionEffects&) {
       int index = ColourIndex(v);
       if (index < 0) return false;
       setup.background = static_cast<uint16_t>(index);
       return true;
     }},
    ONOFF_OPTION("echo", echo),
    TEXT_OPTION("prefix1", prefix1),
    TEXT_OPTION("prefix2", prefix2),
    TEXT_OPTION("prefix3", prefix3),
    TEXT_OPTION("suffix1", suffix1),
    TEXT_OPTION("suffix2", suffix2),
    TEXT_OPTION("suffix3", suffix3),
    ONOFF_OPTION("strip ansi", strip_ansi),
    TEXT_OPTION("macro1", macro1),
    TEXT_OPTION("macro2", macro2),
    TEXT_OPTION("macro3", macro3),
    TEXT_OPTION("macro4", macro4),
    TEXT_OPTION("macro5", macro5),
    TEXT_OPTION("macro6", macro6),
    TEXT_OPTION("macro7", macro7),
    TEXT_OPTION("macro8", macro8),
    TEXT_OPTION("macro9", macro9),
    TEXT_OPTION("macro10", macro10),
    TEXT_OPTION("phone directory", phone_directory),
    {"script directory",
     [](std::string_view v, OptionEffects&) { SetDirectory(setup.script_directory, v, 254); return true; }},
    {"capture directory",
     [](std::string_view v, OptionEffects&) { SetDirectory(setup.capture_directory, v, 254); return true; }},
    {"capture timestamps",
     [](std::string_view v, OptionEffects&) {
       int on = OnOff(v);
       if (on >= 0) capture_timestamps = on == 1;
       return on >= 0;
     }},
    ONOFF_OPTION("chat", chat),
    {"auto cisb", [](std::string_view v, OptionEffects& fx) { return SetTrigger(setup.auto_cisb, v, fx); }},
    ONOFF_OPTION("cisb recovery", cisb_recovery),
    {"baud",
     [](std::string_view v, OptionEffects& fx) {
       setup.baud = current_line.baud = static_cast<uint32_t>(ScriptNumber(v));
       ReprogramLine(fx);
       return true;
     }},
    TEXT_OPTION("startup script", startup_script),
    ONOFF_OPTION("exit on hangup", exit_on_hangup),
    {"working directory",
     [](std::string_view v, OptionEffects& fx) {
       // The profile keeps 253 characters and the "/".
       working_dir = DirectoryValue(v, 253, 255);
       fx.StoreWorkingDir(working_dir);
       return true;
     }},
};

#undef TEXT_OPTION
#undef ONOFF_OPTION

bool KeywordMatches(std::string_view text, std::string_view keyword) {
  if (keyword == "device") return text.substr(0, keyword.size()) == keyword;
  if (!StartsNoCase(text, keyword)) return false;
  // "macro1" leaves "macro10..." to the tenth macro.
  if (keyword == "macro1" && StartsNoCase(text, "macro10")) return false;
  return true;
}

std::mutex& RepaintMutex() {
  static std::mutex mutex;
  return mutex;
}
std::function<void()>& RepaintHook() {
  static std::function<void()> hook;
  return hook;
}

class ProgramEffects : public OptionEffects {
 public:
  void ConfigurePort(uint32_t baud, char parity, uint16_t data_bits, uint16_t stop_bits) override {
    ProgramPort().Configure(baud, parity, data_bits, stop_bits);
  }
  void SwitchDevice() override {
    // The receive thread is held off the descriptor while it is replaced.
    receive_pause().Suspend();
    ProgramPort().SwitchDevice();
    receive_pause().Resume();
  }
  void LineSettingsChanged() override {
    std::function<void()> repaint;
    {
      std::lock_guard<std::mutex> lock(RepaintMutex());
      repaint = RepaintHook();
    }
    if (repaint) repaint();
  }
  void TerminalChanged(uint16_t terminal_type) override {
    Post(Target::MainWindow, WM_TERMINAL_CHANGED, terminal_type);
  }
  void ClearReceiveWindow() override { ClearRxWindow(); }
  void StoreWorkingDir(const std::string& dir) override {
    IniProfile profile;
    profile.Write(kProfileApp, kProfileKey, dir);
  }
};

}  // namespace

OptionEffects& ProgramOptionEffects() {
  static ProgramEffects effects;
  return effects;
}

void SetLineSettingsRepaint(std::function<void()> repaint) {
  std::lock_guard<std::mutex> lock(RepaintMutex());
  RepaintHook() = std::move(repaint);
}

OptionResult ApplyOption(std::string_view option_text, OptionEffects& effects) {
  size_t equals = option_text.find('=');
  if (equals == std::string_view::npos) return OptionResult::kIgnored;
  std::string_view value = option_text.substr(equals + 1);
  while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  for (const Option& option : kOptions) {
    if (!KeywordMatches(option_text, option.keyword)) continue;
    return option.apply(value, effects) ? OptionResult::kApplied : OptionResult::kIgnored;
  }
  return OptionResult::kIgnored;
}

OptionResult ApplyOption(std::string_view keyword, std::string_view value, OptionEffects& effects) {
  std::string text(keyword);
  text += '=';
  text += value;
  return ApplyOption(std::string_view(text), effects);
}
