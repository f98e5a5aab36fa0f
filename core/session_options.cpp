/*
 * Turns the command line into settings for one run and lays them over the loaded setup record
 * without losing what the setup file held. ParseCommandOptions only fills a CommandOptions;
 * ApplyCommandOptions then changes the global setup and notes the old and new values in one shared
 * Overlay. SessionDeviceName, RecordToSave and ModemAttached consult those notes, the first two to
 * tell an untouched override from a later change. The setup file must be loaded before the options
 * are applied, because the values found in setup at that moment are taken as the file's own.
 */
#include "core/session_options.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMaxSpeed = 4000000;

struct Overlay {
  bool speed_applied = false;
  uint32_t file_baud = 0;     // what the setup file had
  uint32_t applied_baud = 0;  // what the option put there
  bool device_applied = false;
  std::string file_device;     // the record's device before the option
  // For a long name this is the record's own unchanged device, which serves as the mark that no
  // other one has been picked.
  std::string applied_device;  // the short name the option put there
  std::string long_device;     // a name too long for the record
  // Differs from device_applied, which SetSessionDevice sets too: only --device makes
  // ModemAttached take the line as direct.
  bool device_option = false;       // --device was given
  bool modem_choice = true;         // "Modem attached" from the profile or Port Setup
  bool modem_chosen_in_run = false; // set in Port Setup during this run
};

Overlay& State() {
  static Overlay overlay;
  return overlay;
}

bool ParseSpeed(const std::string& text, uint32_t* out) {
  // Eight digits at most keep strtoul far from overflow: 99999999 still fits and is then refused
  // by the range test.
  if (text.empty() || text.size() > 8) return false;
  // strtoul alone would accept leading spaces, a sign or trailing letters, so "+9600" and "9600x"
  // are turned down here.
  for (char c : text)
    if (c < '0' || c > '9') return false;
  unsigned long v = std::strtoul(text.c_str(), nullptr, 10);
  // Zero is refused because a speed of 0 in CommandOptions means that none was given.
  if (v == 0 || v > kMaxSpeed) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

// Stops at the first error, with `error` set and the options before it already filled in. A
// repeated option overwrites the earlier value, and --help does not end the loop, so a bad option
// after it is still reported.
CommandOptions ParseCommandOptions(int argc, const char* const* argv) {
  CommandOptions o;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    std::string arg = argv[i];
    if (options_end || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      o.rest.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_end = true;
      continue;
    }
    std::string name = arg, value;
    bool has_value = false;
    // Only the first '=' splits, so --device=/dev/a=b gives the value /dev/a=b. The flags below
    // test has_value, so --help=1 ends as an unknown option.
    if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (name == "--help" && !has_value) {
      o.help = true;
    } else if (name == "--version" && !has_value) {
      o.version = true;
    } else if (name == "--list-devices" && !has_value) {
      o.list_devices = true;
    } else if (name == "--exit-after-script" && !has_value) {
      o.exit_after_script = true;
    } else if (name == "--no-reconnect" && !has_value) {
      o.no_reconnect = true;
    } else if (name == "--device" || name == "--speed" || name == "--charset") {
      if (!has_value) {
        if (i + 1 >= argc || !argv[i + 1]) {
          o.error = name + " needs a value";
          return o;
        }
        // Takes the next argument whatever it looks like, and moves i past it so that it is not
        // read as an option itself.
        value = argv[++i];
      }
      if (name == "--charset") {
        o.charset = CharsetFromName(value);
        if (!o.charset) {
          o.error = "--charset takes PC8, UTF8 or LATIN1, not \"" + value + "\"";
          return o;
        }
      } else if (name == "--device") {
        if (value.empty() || value.find('\n') != std::string::npos) {
          o.error = "--device needs a device name";
          return o;
        }
        o.device = value;
      } else if (!ParseSpeed(value, &o.speed)) {
        o.error = "--speed takes a bit rate from 1 to 4000000, not \"" + value + "\"";
        return o;
      }
    } else {
      o.error = "unknown option " + name;
      return o;
    }
  }
  return o;
}

std::string CommandUsage(std::string_view program) {
  std::string p(program);
  return "Usage: " + p + " [options] [SETUP.dat] [SCRIPT.scr|SCRIPT.cmd]\n"
         "A serial communications terminal.\n"
         "\n"
         "Options:\n"
         "  --device NAME   serial device for this run (ttyUSB0, /dev/ttyS1, COM1,\n"
         "                  /dev/serial/by-id/...); the setup file keeps its own\n"
         "  --speed BPS     bit rate for this run, e.g. 115200\n"
         "  --charset SET   character set of the line for this run: PC8 (code page\n"
         "                  437, bulletin boards), UTF8 (Linux hosts) or LATIN1\n"
         "  --exit-after-script\n"
         "                  end the program when the start-up script ends (for\n"
         "                  unattended runs, e.g. from cron)\n"
         "  --list-devices  list the serial devices that are there (by-id names,\n"
         "                  ttyUSB, ttyACM, ttyS with a UART, VMODEM) and end\n"
         "  --no-reconnect  when the device goes away (an adapter unplugged), do\n"
         "                  not wait for it to come back (also: Reconnect=0 in\n"
         "                  the [talvex32] section of talvex32.conf)\n"
         "  --help          show this text and end\n"
         "  --version       show the version and end\n"
         "\n"
         "A name ending in .dat is the setup file (default setup.dat in the working\n"
         "directory); a name ending in .scr, .cmd or .exe is run as the start-up script.\n"
         "With --device the line is taken as a direct line: no modem initialization\n"
         "or hang-up string is sent.\n"
         "\n"
         "Exit status, when a script was named on the command line:\n"
         "  0    the script ran to its end (or to its exit command)\n"
         "  1    the script was aborted (Abort, Cancel Script, a stopped REXX script)\n"
         "  2    a bad command-line option\n"
         "  3    the script could not be opened or started\n"
         "  4    a file transfer the script asked for failed\n"
         "  5    a REXX script ended with an error or a non-zero exit code\n"
         "  128+N  the program was ended by signal N (143 for SIGTERM)\n"
         "Without a script the status is 0, or 128+N after a signal.\n";
}

namespace {
bool exit_after_script = false;
bool reconnect_profile = true;
// Kept apart from the profile's flag so that LoadReconnect and ApplyCommandOptions can run in
// either order without undoing each other.
bool reconnect_option_off = false;
}

bool ExitAfterScript() { return exit_after_script; }

void LoadReconnect(Profile& profile) {
  reconnect_profile = true;
  // Only "0" and "false" in any letter case turn it off; a missing key or another value such as
  // "no" leaves it on.
  if (std::optional<std::string> value = profile.Query("talvex32", kReconnectKey))
    reconnect_profile = !(*value == "0" || strcasecmp(value->c_str(), "false") == 0);
}

bool ReconnectEnabled() { return reconnect_profile && !reconnect_option_off; }

void ApplyCommandOptions(const CommandOptions& options) {
  exit_after_script = options.exit_after_script;
  reconnect_option_off = options.no_reconnect;
  Overlay& s = State();
  if (options.speed != 0) {
    s.speed_applied = true;
    s.file_baud = setup.baud;
    s.applied_baud = options.speed;
    setup.baud = options.speed;
  }
  if (!options.device.empty()) {
    s.device_option = true;
    s.device_applied = true;
    s.file_device = std::string(FieldText(setup.device));
    if (options.device.size() < sizeof setup.device) {
      s.applied_device = options.device;
      s.long_device.clear();
      SetFieldText(setup.device, options.device);
    } else {
      s.applied_device = s.file_device;
      s.long_device = options.device;
    }
  }
}

std::string SessionDeviceName() {
  const Overlay& s = State();
  // Example: with ttyUSB0 in the record and a long by-id name from --device, the long name is
  // returned until the record's device becomes, say, ttyS1; then ttyS1 is.
  if (!s.long_device.empty() && FieldText(setup.device) == s.applied_device) return s.long_device;
  return std::string(FieldText(setup.device));
}

void SetSessionDevice(const std::string& name) {
  Overlay& s = State();
  if (name.size() < sizeof setup.device) {
    SetFieldText(setup.device, name);
    s.long_device.clear();
    return;
  }
  // Kept while the record's device stays what it is now; Save Setup writes
  // the record's own device.
  if (!s.device_applied) {
    // Noted the first time only, so a second long name does not replace the device that
    // RecordToSave puts back.
    s.device_applied = true;
    s.file_device = std::string(FieldText(setup.device));
  }
  s.applied_device = std::string(FieldText(setup.device));
  s.long_device = name;
}

bool SessionDeviceTooLong() {
  const Overlay& s = State();
  return !s.long_device.empty() && FieldText(setup.device) == s.applied_device;
}

SetupRecord RecordToSave(const SetupRecord& current) {
  const Overlay& s = State();
  SetupRecord rec = current;
  // Example: the file has 9600 and --speed gave 115200. A record still at 115200 is saved as 9600,
  // one moved to 57600 is saved as 57600. The work is done on a copy, so the run keeps its own
  // speed.
  if (s.speed_applied && rec.baud == s.applied_baud) rec.baud = s.file_baud;
  if (s.device_applied && FieldText(rec.device) == s.applied_device) SetFieldText(rec.device, s.file_device);
  return rec;
}

void LoadModemAttached(Profile& profile, bool fresh_setup) {
  Overlay& s = State();
  s.modem_chosen_in_run = false;
  if (std::optional<std::string> value = profile.Query("talvex32", kModemAttachedKey)) {
    // The reverse of LoadReconnect: only "1" and "true" count as on, and another value such as
    // "yes" means off.
    s.modem_choice = *value == "1" || strcasecmp(value->c_str(), "true") == 0;
    return;
  }
  s.modem_choice = !fresh_setup;
  if (fresh_setup) profile.Write("talvex32", kModemAttachedKey, "0");
}

bool ModemAttachedChoice() { return State().modem_choice; }

void SetModemAttachedChoice(bool attached) {
  Overlay& s = State();
  s.modem_choice = attached;
  s.modem_chosen_in_run = true;
}

bool ModemAttached() {
  const Overlay& s = State();
  // The order matters: VMODEM wins over everything, then --device forces a direct line, then the
  // stored choice counts. With "1" in the profile and --device ttyS0 the result is false until
  // SetModemAttachedChoice(true) makes it true.
  if (strcasecmp(SessionDeviceName().c_str(), "VMODEM") == 0) return true;
  if (s.device_option && !s.modem_chosen_in_run) return false;
  return s.modem_choice;
}

void ClearCommandOptions() { State() = Overlay{}; }
