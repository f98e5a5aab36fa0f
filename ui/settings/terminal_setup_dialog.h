// Options > Terminal ("Setup - Terminal"): the emulation, the line's
// character set (kept in the user profile: `profile`, or the user's profile
// file when null; it takes effect at once), the ANSI page
// length and options, and the VT100/VT220 modes and width. OK posts
// WM_TERMINAL_CHANGED to the main window with the chosen type, whether or
// not it changed, so the emulation is switched (and reset when coming from
// TTY or ANSI) and a new width takes hold at once.
#pragma once

#include <utility>
#include <vector>

#include "core/charset.h"
#include "ui/settings/settings_dialog.h"

class Profile;
class QButtonGroup;
class QComboBox;
class QRadioButton;

class TerminalSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit TerminalSetupDialog(QWidget* parent = nullptr, Profile* profile = nullptr);
  void accept() override;

 private:
  QButtonGroup* types_;
  QLineEdit* page_length_;
  QCheckBox* ignore_ansi_color_;
  QCheckBox* arrow_keys_ansi_;
  QCheckBox* strip_ansi_;
  QCheckBox* send_del_;
  QCheckBox* crlf_translate_;
  QCheckBox* line_wrap_;
  QCheckBox* insert_mode_;
  QCheckBox* cursor_visible_;
  QCheckBox* origin_relative_;
  QRadioButton* columns_132_;
  QComboBox* charset_;
  Profile* profile_;
};

// The character sets the dialog offers, in its order, with their texts.
const std::vector<std::pair<const char*, Charset>>& CharsetChoices();
