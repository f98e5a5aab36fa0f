// Options > Paths: call logging, the working directory (also kept in the
// user profile), the download, script and capture directories and the
// start-up script. Directories are kept as typed with a trailing "/".
#pragma once

#include <functional>

#include "ui/settings/settings_dialog.h"

class Profile;

class PathsSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  // `command` runs a main-window command (Start or Cancel Logging when
  // call logging is switched); `profile` receives the working directory
  // (the user's profile file when null).
  explicit PathsSetupDialog(QWidget* parent = nullptr, std::function<void(int)> command = nullptr,
                            Profile* profile = nullptr);
  void accept() override;

 private:
  // The directory typed in `entry`, refused when empty or too long.
  std::optional<std::string> ReadDirectory(QLineEdit* entry);

  std::function<void(int)> command_;
  Profile* profile_;
  QCheckBox* call_logging_;
  QLineEdit* working_;
  QLineEdit* download_;
  QLineEdit* script_;
  QLineEdit* capture_;
  QLineEdit* startup_script_;
};
