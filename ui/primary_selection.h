// The primary selection of the desktop: selected text that the middle
// button pastes. Where the window system has none (or the platform does not
// offer it), the program keeps its own, so selecting and middle-clicking
// still works within the program.
#pragma once

#include <QString>

void SetPrimarySelection(const QString& text);
QString PrimarySelection();
