/*
 * Ties dialog ids to page names through a fixed table and finds the folder the pages are read
 * from. HelpPageForDialog only looks up a name, while HelpPageExists looks for the file on disk.
 * The folder is searched for again on each call, so a changed environment or installation takes
 * effect without a restart.
 */
#include "ui/help/help_pages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Several ids may share a page, but the lookup stops at the first match, so a second entry for the
// same id would have no effect.
struct DialogPage {
  int dialog_id;
  const char* page;
};

// clang-format off
const DialogPage kDialogPages[] = {
  {2, "about.html"},
  {158, "scripts.html"},
  {179, "screen-setup.html"},
  {189, "paths-setup.html"},
  {190, "protocol-setup.html"},
  {195, "modem-setup.html"},
  {200, "device-open-error.html"},
  {202, "port-setup.html"},
  {217, "transfers.html#statistics"},
  {223, "transfers.html#filename"},
  {225, "transfers.html#protocols"},
  {240, kHelpDialingPage},
  {241, kHelpDialingPage},
  {256, kHelpDialingPage},
  {266, "transfers.html#protocols"},
  {917, "terminal-setup.html"},
  {926, "keyboard-macros.html"},
  {948, kHelpDialingPage},
  {949, kHelpDialingPage},
  {967, kHelpDialingPage},
  {989, "transfers.html#indfile"},
  {2000, "scripts.html"},
  {2022, "status-line-setup.html"},
  {2101, "line-monitor.html#capturelog"},
  {2805, "modem-lines.html#lengths"},
};
// clang-format on

bool HoldsIndex(const QString& dir) { return !dir.isEmpty() && QFileInfo(dir + QStringLiteral("/") + kHelpIndexPage).isFile(); }

}  // namespace

QString HelpPageForDialog(int dialog_id) {
  for (const DialogPage& p : kDialogPages)
    if (p.dialog_id == dialog_id) return QString::fromLatin1(p.page);
  return QString::fromLatin1(kHelpIndexPage);
}

bool HelpPageExists(const QString& page) {
  const QString dir = HelpDirectory();
  const QString file = page.section(QLatin1Char('#'), 0, 0);
  return !dir.isEmpty() && !file.isEmpty() && QFileInfo(dir + QStringLiteral("/") + file).isFile();
}

int DialogIdFromName(const QString& object_name) {
  if (!object_name.startsWith(QLatin1String("id")) || object_name.size() < 3) return 0;
  bool ok = false;
  int id = object_name.mid(2).toInt(&ok);
  // Converting the number back rejects other spellings: "id007" parses as 7, but "007" is not "7",
  // so the result is 0, as it is for "id12a" and "id0".
  return ok && id > 0 && object_name.mid(2) == QString::number(id) ? id : 0;
}

QString HelpDirectory() {
  QString env = qEnvironmentVariable("TALVEX_HELP_DIR");
  // A folder without the index page does not end the search; the next candidate is tried.
  if (HoldsIndex(env)) return QDir(env).absolutePath();
  // The program's folder is known only once the application object exists.
  if (QCoreApplication::instance()) {
    QString installed = QCoreApplication::applicationDirPath() + QStringLiteral("/../share/talvex32/help");
    if (HoldsIndex(installed)) return QDir(installed).absolutePath();
  }
#ifdef TVX_SOURCE_HELP_DIR
  QString source = QStringLiteral(TVX_SOURCE_HELP_DIR);
  if (HoldsIndex(source)) return source;
#endif
  return QString();
}
