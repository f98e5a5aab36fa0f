// LaunchScript: the one way every launcher starts a script. The name's last
// three characters decide: "cmd" or "exe" go to the REXX host (through the
// launcher installed with SetRexxLauncher), anything else is an internal
// script run under the Script dialog.
#pragma once

#include <string>
#include <string_view>

class MainWindow;

// Who launches; each sets its own menu states before the script runs.
enum class ScriptLauncher {
  kStartCommand,  // File > Scripts > Start Script, after the file is chosen
  kMacro,         // a keyboard macro beginning with "shell"
  kDrop,          // a file dropped on the status line's script field
  kStartup,       // the start-up script (setting or command line)
  kDialEntry,     // a dialing-directory entry's script after connecting
};

// Relative names are taken in script_directory by whatever runs the script
// (the interpreter or the REXX host), so the name goes on as it is written;
// a name beginning with "/" stands as it is. While no REXX host is installed, a REXX name shows
// "REXX scripts are not available." and nothing runs.
void LaunchScript(MainWindow& window, const std::string& name, ScriptLauncher from);

// What a REXX launch refused because another REXX script runs says.
inline std::string RexxAlreadyRunningText(std::string_view name) {
  return "A REXX script is running already: \"" + std::string(name) + "\" was not started.";
}

// A keyboard macro: text beginning with "shell" launches the script named
// between its first two double quotes (no escapes; nothing happens without
// them). Returns false when the text is not a script macro.
bool RunMacroScript(MainWindow& window, std::string_view macro_text);

// The script name of a "shell" macro; empty when it has none.
std::string MacroScriptName(std::string_view macro_text);
