/*
 * Both functions ask the clipboard on every call whether it supports a selection, and so pick the
 * same place: the desktop's selection or one static string.
 */
#include "ui/primary_selection.h"

#include <QClipboard>
#include <QGuiApplication>

namespace {
QString& OwnSelection() {
  static QString text;
  return text;
}
}  // namespace

void SetPrimarySelection(const QString& text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard->supportsSelection())
    clipboard->setText(text, QClipboard::Selection);
  else
    OwnSelection() = text;
}

QString PrimarySelection() {
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard->supportsSelection() ? clipboard->text(QClipboard::Selection) : OwnSelection();
}
