// The options of the command line that hold for one run of the program:
// --device and --speed override the setup record's device and bit rate for
// this run only. The record in memory carries them (every part of the
// program reads it), but Save Setup writes what the setup file had unless
// the user changed the value since. A device name longer than the record's
// 11 characters is kept beside the record and opened instead of
// setup.device until the device is changed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/setup_record.h"

struct CommandOptions {
  std::string device;   // empty: the setup's
  uint32_t speed = 0;   // 0: the setup's
  bool help = false;
  bool version = false;
  bool exit_after_script = false;  // end the program when the start-up script ends
  std::string error;    // a bad option or value; empty when all parsed
  // The arguments the options leave (setup file and script names), after
  // the program name.
  std::vector<std::string> rest;
};

// Reads --device NAME, --speed BPS (also --device=NAME, --speed=BPS), --help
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
// A long --device name is in use that the setup file cannot hold (Save
// Setup keeps the file's own device and says so).
bool SessionDeviceTooLong();

// The record as Save Setup writes it: the values the options put over the
// record go back to the setup file's own, unless they were changed since.
SetupRecord RecordToSave(const SetupRecord& current);

// --exit-after-script was given: the program ends when the script named
// on the command line (or the start-up script) ends.
bool ExitAfterScript();

// Whether a modem sits on the line, so the program sends the modem's
// initialization string at start-up and its hang-up string at the end: not
// on a line named with --device for this run (a direct line), always on the
// built-in modem (VMODEM), otherwise as the profile's "ModemAttached" key
// says (on when the key is not there).
bool ModemAttached();
// The profile's "ModemAttached" value, read at start-up.
void SetModemAttachedSetting(bool attached);

// Forgets the options (tests).
void ClearCommandOptions();
