// Option texts "keyword = value": the one place scripts change settings.
// The internal script command `change_option` and the REXX CHANGE_OPTION
// request both hand their text here.
//
// The value is what follows the first "=", leading spaces skipped and
// trailing ones kept. The keyword is compared with the start of the text
// over its own length without regard to case ("device" with regard to
// case); what stands between the keyword and the "=" is not looked at.
// Keywords are tried in table order and the first match is applied. An
// unknown keyword, a text without "=", or a value its kind does not accept
// changes nothing and shows nothing. Values longer than their field are
// cut to fit; directory values keep their case, get a trailing "/" and are
// cut so that it fits.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// What an option change does beyond the setup record.
class OptionEffects {
 public:
  virtual ~OptionEffects() = default;
  // Reprograms the port; sets current_line.
  virtual void ConfigurePort(uint32_t baud, char parity, uint16_t data_bits, uint16_t stop_bits) = 0;
  // Closes the device and opens setup.device anew, configured from the setup.
  virtual void SwitchDevice() = 0;
  // The line-settings text of the status line changed.
  virtual void LineSettingsChanged() = 0;
  // Asks the main window to switch the emulation (162, 174, 161, 145).
  virtual void TerminalChanged(uint16_t terminal_type) = 0;
  // Zeroes the receive thread's window of the last bytes received.
  virtual void ClearReceiveWindow() = 0;
  // Stores the working directory in the user profile.
  virtual void StoreWorkingDir(const std::string& dir) = 0;
};

// The program's effects: the program's port (a device switch pauses the
// receive thread meanwhile), WM_TERMINAL_CHANGED to the main window, the
// receive window, the INI profile, and the installed repaint hook.
OptionEffects& ProgramOptionEffects();
// The user interface installs what repaints the status line's line settings
// (called on the thread that changed the option).
void SetLineSettingsRepaint(std::function<void()> repaint);

enum class OptionResult {
  kApplied,   // a keyword matched and its value was taken
  kIgnored,   // no "=", no keyword matched, or the value was refused
};

OptionResult ApplyOption(std::string_view option_text, OptionEffects& effects = ProgramOptionEffects());
// The same for a keyword and a value given apart (keyword "=" value).
OptionResult ApplyOption(std::string_view keyword, std::string_view value,
                         OptionEffects& effects = ProgramOptionEffects());

// The REXX CHANGE_OPTION request replies with this text whatever happened.
inline constexpr const char* kChangeOptionReply = "";
