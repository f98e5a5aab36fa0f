/*
 * Edits where the program looks for and puts its files. Most values live in the setup record,
 * while the working directory is a separate variable that is also written to a profile. On OK the
 * four directories are checked first, and only when all pass is anything stored or a logging
 * command run.
 */
#include "ui/settings/paths_setup_dialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>

#include "core/commands.h"
#include "core/profile.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "ui/settings/setting_text.h"

namespace {
constexpr int kDirectoryLength = 254;
constexpr int kStartupScriptLength = 79;
}  // namespace

PathsSetupDialog::PathsSetupDialog(QWidget* parent, std::function<void(int)> command, Profile* profile)
    : SettingsDialog(parent, 189, QStringLiteral("Paths Setup")), command_(std::move(command)), profile_(profile) {
  call_logging_ = AddCheck(layout(), 704, "Enable call logging", setup.call_logging != 0);
  QVBoxLayout& paths = AddGroup(QStringLiteral("Paths"));
  working_ = AddEntry(paths, 2038, kDirectoryLength, "Working:", std::string_view(working_dir));
  download_ = AddEntry(paths, 188, kDirectoryLength, "Download:", FieldText(setup.download_directory));
  script_ = AddEntry(paths, 965, kDirectoryLength, "Script:", FieldText(setup.script_directory));
  capture_ = AddEntry(paths, 966, kDirectoryLength, "Capture:", FieldText(setup.capture_directory));
  startup_script_ = AddEntry(paths, 2031, kStartupScriptLength, "Startup Script:", FieldText(setup.startup_script));
  // Room for about 50 average characters, without narrowing an entry that is already wider.
  for (QLineEdit* entry : {working_, download_, script_, capture_})
    entry->setMinimumWidth(std::max(entry->minimumWidth(), entry->fontMetrics().averageCharWidth() * 50));
  AddButtons();
}

// Returns the directory in the form DirectorySetting gives it, or nothing after showing the
// reason.
std::optional<std::string> PathsSetupDialog::ReadDirectory(QLineEdit* entry) {
  std::string dir = DirectorySetting(EntryText(entry));
  // Judged on the typed text, so a field holding only blanks is refused whatever DirectorySetting
  // makes of it.
  if (TrimBlanks(EntryText(entry)).empty()) {
    Refuse(entry, QStringLiteral("Invalid directory!"), QStringLiteral("Enter a directory."));
    return std::nullopt;
  }
  // The converted name is measured, since that is what gets stored; whatever the conversion adds
  // counts towards the 254.
  if (dir.size() > kDirectoryLength) {
    Refuse(entry, QStringLiteral("Invalid directory!"),
           QStringLiteral("The directory name is longer than %1 characters.").arg(kDirectoryLength));
    return std::nullopt;
  }
  return dir;
}

void PathsSetupDialog::accept() {
  std::optional<std::string> working = ReadDirectory(working_);
  if (!working) return;
  std::optional<std::string> download = ReadDirectory(download_);
  if (!download) return;
  std::optional<std::string> script = ReadDirectory(script_);
  if (!script) return;
  std::optional<std::string> capture = ReadDirectory(capture_);
  if (!capture) return;

  uint8_t logging = call_logging_->isChecked() ? 1 : 0;
  // The command runs only when the box was really switched, so OK on an unchanged dialog neither
  // starts nor cancels a log. The record already holds the new value when it runs.
  if (logging != setup.call_logging) {
    setup.call_logging = logging;
    if (command_) command_(logging ? IDM_START_LOG : IDM_CANCEL_LOG);
  }
  working_dir = *working;
  if (profile_) {
    profile_->Write(kProfileApp, kProfileKey, working_dir);
  } else {
    // With no profile passed in, a temporary one on the user's own file takes the same key.
    IniProfile user_profile;
    user_profile.Write(kProfileApp, kProfileKey, working_dir);
  }
  SetFieldText(setup.download_directory, *download);
  SetFieldText(setup.script_directory, *script);
  SetFieldText(setup.capture_directory, *capture);
  // Not checked like the directories: blanks around the name are dropped, and an empty name is
  // accepted.
  SetFieldText(setup.startup_script, TrimBlanks(EntryText(startup_script_)));
  Stored();
}
