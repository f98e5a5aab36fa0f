/*
 * Edits the font, the default colours and a set of on/off switches in the setup record. The
 * constructor pairs each check box with a function that writes its field, and accept() runs those
 * pairs after handling the colours. Colour changes also go into the attributes of the grid taken
 * from the hooks. A changed font is applied and announced after the record is complete.
 */
#include "ui/settings/screen_setup_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QVBoxLayout>

#include "core/messages.h"
#include "core/setup_record.h"
#include "terminal/grid.h"

// The position in this list is the stored colour value: Blue is 1 and Light Red is 12. Reordering
// the names would change what saved settings mean.
QStringList ColourNames() {
  return {QStringLiteral("Black"),      QStringLiteral("Blue"),        QStringLiteral("Green"),
          QStringLiteral("Cyan"),       QStringLiteral("Red"),         QStringLiteral("Magenta"),
          QStringLiteral("Brown"),      QStringLiteral("White"),       QStringLiteral("Dark Grey"),
          QStringLiteral("Light Blue"), QStringLiteral("Light Green"), QStringLiteral("Light Cyan"),
          QStringLiteral("Light Red"),  QStringLiteral("Pink"),        QStringLiteral("Yellow"),
          QStringLiteral("Bright White")};
}

namespace {

// The field's type is deduced, so fields of different integer types can share one function type.
// The result keeps a reference, so the field must outlive it.
template <class Field>
std::function<void(bool)> StoreFlag(Field& field) {
  return [&field](bool on) { field = static_cast<Field>(on ? 1 : 0); };
}

// A setting of 16 or more gives -1, which selects nothing. accept() skips a negative index, so
// such a value stays in the record unless the user picks a colour.
int ColourIndex(uint16_t setting) { return setting < 16 ? setting : -1; }

}  // namespace

ScreenSetupDialog::ScreenSetupDialog(QWidget* parent, ScreenSetupHooks hooks)
    : SettingsDialog(parent, 179, QStringLiteral("Screen Setup")), hooks_(std::move(hooks)) {
  // Filled in here so that accept() can use the pointer without a test.
  if (!hooks_.grid) hooks_.grid = &ProgramGrid();
  font_ = AddList(layout(), 2029, "Font", {}, -1);
  if (hooks_.build_font_list) hooks_.build_font_list(font_);
  foreground_ = AddList(layout(), 2027, "Foreground", ColourNames(), ColourIndex(setup.foreground));
  background_ = AddList(layout(), 2028, "Background", ColourNames(), ColourIndex(setup.background));

  // Each row reads and writes the same field, so a new switch takes one row here and no change in
  // accept().
  const struct {
    int id;
    const char* text;
    bool on;
    std::function<void(bool)> store;
  } kSwitches[] = {
      {152, "Show script dialog", setup.show_script_dialog != 0, StoreFlag(setup.show_script_dialog)},
      {180, "Hide window while dialing", setup.hide_dial != 0, StoreFlag(setup.hide_dial)},
      {181, "Hide window during file transfer", setup.hide_transfer != 0, StoreFlag(setup.hide_transfer)},
      {182, "Automatic vertical scroll", setup.auto_vertical != 0, StoreFlag(setup.auto_vertical)},
      {183, "Automatic horizontal scroll", setup.auto_horizontal != 0, StoreFlag(setup.auto_horizontal)},
      {184, "Retain dialing dialog's position", setup.save_dial != 0, StoreFlag(setup.save_dial)},
      {185, "Retain transfer dialog's position", setup.save_transfer != 0, StoreFlag(setup.save_transfer)},
      {146, "Show Dial Message Box", setup.show_dial_message != 0, StoreFlag(setup.show_dial_message)},
      {168, "Local Echo On", setup.echo != 0, StoreFlag(setup.echo)},
      {187, "Turn sound on", setup.sound != 0, StoreFlag(setup.sound)},
  };
  // The store function is copied into switches_, because the table ends with the constructor.
  for (const auto& s : kSwitches) switches_.push_back({AddCheck(layout(), s.id, s.text, s.on), s.store});
  AddButtons();
}

void ScreenSetupDialog::accept() {
  CellGrid& grid = *hooks_.grid;
  int foreground = foreground_->currentIndex();
  if (foreground >= 0 && foreground != setup.foreground) {
    setup.foreground = static_cast<uint16_t>(foreground);
    // The low four bits hold the foreground and the high four the background. With 0x17 and
    // foreground 14, the result is 0x1E.
    grid.current_attr = static_cast<uint8_t>((grid.current_attr & 0xF0) | foreground);
    grid.blank_attr = setup.default_attribute = grid.current_attr;
  }
  int background = background_->currentIndex();
  if (background >= 0 && background != setup.background) {
    setup.background = static_cast<uint16_t>(background);
    // This builds on the foreground change above, so both can change in one go: 0x1E with
    // background 4 becomes 0x4E.
    grid.current_attr = static_cast<uint8_t>((grid.current_attr & 0x0F) | background * 16);
    grid.blank_attr = setup.default_attribute = grid.current_attr;
  }
  for (const Switch& s : switches_) s.store(s.box->isChecked());

  int font = font_->currentIndex();
  bool font_changed = font >= 0 && font != setup.font;
  if (font >= 0) setup.font = static_cast<int16_t>(font);
  Stored();
  // The font is applied before the message is posted, so the new cell size is in place when the
  // main window handles it.
  if (font_changed) {
    if (hooks_.apply_font) hooks_.apply_font(font);
    Post(Target::MainWindow, WM_SCREEN_CHANGED);
  }
}
