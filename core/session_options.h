// The options of the command line that hold for one run of the program:
// --device and --speed override the setup record's device and bit rate for
// this run only. The record in memory carries them (every part of the
// program reads it), but Save Setup writes what the setup file had unless
// the user changed the value since. A device name longer than the record's
// 11 characters is kept beside the record and opened instead of
// setup.device until the device is changed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/charset.h"
#include "core/profile.h"
#include "core/setup_record.h"

struct CommandOptions {
  std::string device;   // empty: the setup's
  uint32_t speed = 0;   // 0: the setup's
  std::optional<Charset> charset;  // none: the profile's choice
  bool help = false;
  bool version = false;
  bool exit_after_script = false;  // end the program when the start-up script ends
  bool list_devices = false;  // print the serial devices that are there and end
  bool no_reconnect = false;       // a device that goes away is not waited for
  std::string error;    // a bad option or value; empty when all parsed
  // The arguments the options leave (setup file and script names), after
  // the program name.
  std::vector<std::string> rest;
};

// Reads --device NAME, --speed BPS, --charset SET (also --device=NAME,
// --speed=BPS, --charset=SET), --help, --list-devices
// and --version; "--" ends the options. Other arguments go to `rest`.
CommandOptions ParseCommandOptions(int argc, const char* const* argv);
// The text --help prints.
std::string CommandUsage(std::string_view program);

// Puts the options over the loaded setup record for this run; setup_changed
// is left alone.
void ApplyCommandOptions(const CommandOptions& options);

// The device the port opens: the long --device name while setup.device is
// still what it was when the option was applied, else setup.device.
std::string SessionDeviceName();
// Names the device to open from now on (Device Open Error's field): a name
// the record holds goes into setup.device; a longer one is kept beside the
// record for this run, as a long --device name is.
void SetSessionDevice(const std::string& name);
// A long --device name is in use that the setup file cannot hold (Save
// Setup keeps the file's own device and says so).
bool SessionDeviceTooLong();

// The record as Save Setup writes it: the values the options put over the
// record go back to the setup file's own, unless they were changed since.
SetupRecord RecordToSave(const SetupRecord& current);

// "Modem attached" (Port Setup): whether the line has a modem behind it, so
// that the init string and the hang-up string are sent. The user's choice is
// kept in the profile (section talvex32, key ModemAttached, "1" or "0").
constexpr const char* kModemAttachedKey = "ModemAttached";
// The user's choice from the profile. Without the key: off for a setup file
// just made with the defaults (`fresh_setup`), and then written to the profile
// as "0" so the next run keeps it; on for a setup file that was already there
// (made before the choice existed, for a modem).
void LoadModemAttached(Profile& profile, bool fresh_setup);
// The choice as Port Setup shows and stores it; SetModemAttachedChoice holds
// for this run also over --device (the caller writes the profile).
bool ModemAttachedChoice();
void SetModemAttachedChoice(bool attached);
// Whether the line is a modem now: the virtual modem VMODEM always is; a
// device given with --device is taken for a direct line unless the user
// chose "Modem attached" in this run; otherwise the user's choice.
bool ModemAttached();

// Reconnect: a device that goes away (an adapter unplugged) is waited for
// and opened again. On unless the profile says otherwise (section
// talvex32, key Reconnect, "0" or "false") or --no-reconnect was given.
constexpr const char* kReconnectKey = "Reconnect";
void LoadReconnect(Profile& profile);
bool ReconnectEnabled();

// --exit-after-script was given: the program ends when the script named
// on the command line (or the start-up script) ends.
bool ExitAfterScript();

// Forgets the options (tests).
void ClearCommandOptions();
