// Options > Screen: the font (cell size), the default colours, and the
// window, scrolling, echo and sound switches. New colours take hold at once
// for what is written next and for blanked cells; a new font relays the
// terminal view out.
#pragma once

#include <functional>

#include "ui/settings/settings_dialog.h"

class CellGrid;

// The sixteen colour names in colour-index order.
QStringList ColourNames();

struct ScreenSetupHooks {
  // The grid whose current and blank attributes follow the colours
  // (ProgramGrid() when null).
  CellGrid* grid = nullptr;
  // Fills the font list with the cell sizes and selects the current one
  // (TerminalView::BuildFontList); without it the list stays empty and the
  // font setting is kept.
  std::function<void(QComboBox* list)> build_font_list;
  // Takes the font at `index` into use (the cell size; the view is then
  // recomputed through WM_SCREEN_CHANGED).
  std::function<void(int index)> apply_font;
};

class ScreenSetupDialog : public SettingsDialog {
  Q_OBJECT
 public:
  explicit ScreenSetupDialog(QWidget* parent = nullptr, ScreenSetupHooks hooks = {});
  void accept() override;

 private:
  struct Switch {
    QCheckBox* box;
    std::function<void(bool)> store;
  };

  ScreenSetupHooks hooks_;
  QComboBox* font_;
  QComboBox* foreground_;
  QComboBox* background_;
  std::vector<Switch> switches_;
};
