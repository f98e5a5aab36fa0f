// Arbitrary text as a script: every line is parsed as a script line, and as
// an option text given to ApplyOption (with effects that only count). The
// setup record's text fields must stay terminated inside their bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "script/apply_option.h"
#include "script/script_line.h"

namespace {

// Each override only counts, so an option text that would change the port or the device has no
// effect outside the process.
class CountingEffects : public OptionEffects {
 public:
  int calls = 0;
  void ConfigurePort(uint32_t, char, uint16_t, uint16_t) override { ++calls; }
  void SwitchDevice() override { ++calls; }
  void LineSettingsChanged() override { ++calls; }
  void TerminalChanged(uint16_t) override { ++calls; }
  void ClearReceiveWindow() override { ++calls; }
  void StoreWorkingDir(const std::string&) override { ++calls; }
};

// Taking the array by reference lets N be deduced from the field's declared size, so the search
// for the terminator stops at the field's end.
template <std::size_t N>
void CheckTerminated(const char (&field)[N]) {
  if (!std::memchr(field, 0, N)) std::abort();
}

void CheckSetup() {
  CheckTerminated(setup.device);
  CheckTerminated(setup.init_string);
  CheckTerminated(setup.hangup_string);
  CheckTerminated(setup.download_directory);
  CheckTerminated(setup.prefix1);
  CheckTerminated(setup.suffix3);
  CheckTerminated(setup.macro1);
  CheckTerminated(setup.macro10);
  CheckTerminated(setup.phone_directory);
  CheckTerminated(setup.script_directory);
  CheckTerminated(setup.capture_directory);
  CheckTerminated(setup.startup_script);
  // working_dir is a std::string, so its length is checked instead of a terminator.
  if (working_dir.size() > 254) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CountingEffects effects;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // The line keeps its newline: "ab\ncd" gives "ab\n", then "cd". It is therefore never empty,
    // and the loop always advances.
    std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    // Clipping comes after the whole line has left text, so the excess is dropped and not parsed
    // as another line.
    if (line.size() > kScriptLineMax) line = line.substr(0, kScriptLineMax);

    ScriptLine parsed = ParseScriptLine(line);
    if (parsed.has_argument && parsed.argument.size() > line.size()) std::abort();
    (void)ScriptNumber(parsed.argument);
    if (parsed.command == ScriptCommand::kChangeOption && parsed.has_argument) ApplyOption(parsed.argument, effects);
    // The whole line is also tried as an option, so option parsing is reached without a valid
    // command in front.
    ApplyOption(line, effects);
    // Checked after each line, so an abort comes at the line that broke a field.
    CheckSetup();
  }
  return 0;
}
