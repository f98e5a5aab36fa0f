/*
 * Edits the ten macros in place in the setup record: the constructor fills one entry per field,
 * and accept writes them all back before calling Stored.
 */
#include "ui/settings/keyboard_macros_dialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>

#include "core/setup_record.h"
#include "ui/dialog_kit.h"

namespace {
constexpr int kFirstMacroEntry = 927;  // Alt-0; Alt-9 is 936
constexpr int kMacroLength = 49;
}  // namespace

KeyboardMacrosDialog::KeyboardMacrosDialog(QWidget* parent)
    : SettingsDialog(parent, 926, QStringLiteral("Keyboard Macros")) {
  auto* grid = new QGridLayout;
  for (int i = 0; i < 10; ++i) {
    auto* label = new QLabel(QStringLiteral("Alt-%1").arg(i), this);
    QLineEdit*& entry = entries_[i];
    entry = MakeControl<QLineEdit>(kFirstMacroEntry + i, this);
    entry->setMaxLength(kMacroLength);
    const char* macro = MacroField(setup, i);
    // The search for the end stops after 50 bytes, so a field without a closing zero is not read
    // past its end.
    entry->setText(FieldQString(std::string_view(macro, strnlen(macro, kMacroLength + 1))));
    entry->setMinimumWidth(entry->fontMetrics().averageCharWidth() * 40);
    label->setBuddy(entry);
    grid->addWidget(label, i, 0);
    grid->addWidget(entry, i, 1);
  }
  layout().addLayout(grid);
  AddButtons();
}

void KeyboardMacrosDialog::accept() {
  for (int i = 0; i < 10; ++i) {
    std::string text = EntryText(entries_[i]).substr(0, kMacroLength);
    char* macro = MacroField(setup, i);
    // Clearing all 50 bytes removes the tail of a longer old macro; as at most 49 are copied, the
    // last stays zero.
    std::memset(macro, 0, kMacroLength + 1);
    std::memcpy(macro, text.data(), text.size());
  }
  Stored();
}
