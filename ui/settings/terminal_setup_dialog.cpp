/*
 * Edits the emulation, the character set, and the ANSI and VT options. Most controls map to fields
 * of the setup record, but two take other ways. The character set is put into use and written to a
 * profile, and the emulation is sent to the main window as a message. accept() checks the page
 * length first, as the one entry that can be refused, so a refusal changes nothing.
 */
#include "ui/settings/terminal_setup_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/profile.h"
#include "core/setup_file.h"
#include "core/setup_record.h"
#include "terminal/terminal_type.h"
#include "ui/dialog_kit.h"
#include "ui/settings/setting_text.h"

namespace {
uint16_t Flag(const QCheckBox* box) { return box->isChecked() ? 1 : 0; }
}  // namespace

const std::vector<std::pair<const char*, Charset>>& CharsetChoices() {
  // Built on the first call and kept for the rest of the run, so the returned reference stays
  // valid.
  static const std::vector<std::pair<const char*, Charset>> choices = {
      {"PC-8 (code page 437, bulletin boards)", Charset::kPc8},
      {"UTF-8 (Linux and other current hosts)", Charset::kUtf8},
      {"Latin-1 (ISO 8859-1)", Charset::kLatin1},
  };
  return choices;
}

TerminalSetupDialog::TerminalSetupDialog(QWidget* parent, Profile* profile)
    : SettingsDialog(parent, 917, QStringLiteral("Setup - Terminal")), profile_(profile) {
  types_ = new QButtonGroup(this);
  auto* type_row = new QHBoxLayout;
  for (const TerminalTypeInfo& t : TerminalTypes()) {
    auto* b = MakeControl<QRadioButton>(t.button_id, QString::fromLatin1(t.name), this);
    // The button's id is also its id in the group, which lets accept() go from checkedId() back to
    // the terminal type.
    types_->addButton(b, t.button_id);
    type_row->addWidget(b);
    // If no code matches the record, no button is checked and checkedId() will be -1.
    if (setup.terminal == t.code) b->setChecked(true);
  }
  layout().addLayout(type_row);

  // The line's character set, kept in the user profile.
  charset_ = MakeControl<QComboBox>(939, this);
  // Each item carries its character set as data. Selection and reading both use that data, so the
  // order of the choices can change freely.
  for (const auto& [text, set] : CharsetChoices()) charset_->addItem(QString::fromUtf8(text), static_cast<int>(set));
  charset_->setCurrentIndex(charset_->findData(static_cast<int>(ProgramCharset())));
  auto* charset_row = new QHBoxLayout;
  auto* charset_label = new QLabel(QStringLiteral("Character set:"), this);
  charset_label->setBuddy(charset_);
  charset_row->addWidget(charset_label);
  charset_row->addWidget(charset_, 1);
  layout().addLayout(charset_row);

  QVBoxLayout& ansi = AddGroup(QStringLiteral("ANSI Setup"));
  // Six places leave room for "-32768", the longest text accept() takes.
  page_length_ = AddEntry(ansi, 173, 6, "ANSI page length", QString::number(setup.page_length));
  ignore_ansi_color_ = AddCheck(ansi, 918, "Ignore ANSI color changes", setup.ignore_ansi_color != 0);
  arrow_keys_ansi_ = AddCheck(ansi, 937, "Arrow keys send ANSI commands", setup.arrow_keys_ansi != 0);
  strip_ansi_ = AddCheck(ansi, 938, "Strip ANSI from capture file", setup.strip_ansi != 0);

  QVBoxLayout& vt = AddGroup(QStringLiteral("VT100-VT220 Setup"));
  // The box is the inverse of the field: a stored 0 shows it checked, and accept() turns it round
  // again.
  send_del_ = AddCheck(vt, 160, "Send DEL for backspace", setup.backspace_bs == 0);
  crlf_translate_ = AddCheck(vt, 919, "Translate CR/LF for LF", setup.crlf_translate != 0);
  line_wrap_ = AddCheck(vt, 920, "Line wrap", setup.line_wrap != 0);
  insert_mode_ = AddCheck(vt, 921, "Insert mode ON", setup.insert_mode != 0);
  cursor_visible_ = AddCheck(vt, 922, "Cursor visible", setup.cursor_visible != 0);
  origin_relative_ = AddCheck(vt, 923, "Screen origin relative", setup.origin_relative != 0);
  auto* columns_80 = MakeControl<QRadioButton>(924, QStringLiteral("80 columns"), this);
  // The record keeps the last column counted from zero, so 131 stands for 132 columns and 79 for
  // 80. A value other than 131 shows as 80 columns.
  columns_132_ = MakeControl<QRadioButton>(925, QStringLiteral("132 columns"), this);
  (setup.last_column == 131 ? columns_132_ : columns_80)->setChecked(true);
  auto* width_row = new QHBoxLayout;
  width_row->addWidget(columns_80);
  width_row->addWidget(columns_132_);
  vt.addLayout(width_row);
  AddButtons();
}

void TerminalSetupDialog::accept() {
  // The range covers both the signed and the unsigned reading of a 16-bit number. The cast at the
  // end stores -1 as 65535.
  std::optional<int32_t> page_length = ParseSigned(EntryText(page_length_), -32768, 65535);
  if (!page_length) {
    Refuse(page_length_, QStringLiteral("Invalid number!"), QStringLiteral("Enter the page length in lines."));
    return;
  }
  setup.backspace_bs = send_del_->isChecked() ? 0 : 1;
  setup.ignore_ansi_color = Flag(ignore_ansi_color_);
  setup.crlf_translate = Flag(crlf_translate_);
  setup.line_wrap = Flag(line_wrap_);
  setup.origin_relative = Flag(origin_relative_);
  setup.insert_mode = Flag(insert_mode_);
  setup.cursor_visible = Flag(cursor_visible_);
  setup.arrow_keys_ansi = Flag(arrow_keys_ansi_);
  setup.strip_ansi = Flag(strip_ansi_);
  setup.last_column = columns_132_->isChecked() ? 131 : 79;
  const auto charset = static_cast<Charset>(charset_->currentData().toInt());
  SetProgramCharset(charset);
  // A profile passed in belongs to the caller and must outlive the dialog. Without one, a profile
  // object is made just for this write.
  if (profile_) {
    profile_->Write(kProfileApp, kCharsetProfileKey, CharsetName(charset));
  } else {
    IniProfile user_profile;
    user_profile.Write(kProfileApp, kCharsetProfileKey, CharsetName(charset));
  }
  // setup.terminal is not written here; the chosen code travels in the message. The new width is
  // already in the record when the message is posted.
  if (const TerminalTypeInfo* type = TerminalTypeByButton(types_->checkedId())) {
    Post(Target::MainWindow, WM_TERMINAL_CHANGED, static_cast<uintptr_t>(type->code));
  }
  setup.page_length = static_cast<uint16_t>(*page_length);
  Stored();
}
