/*
 * Turns files dragged onto the terminal view into an upload. The local paths taken from the drag
 * go to DropUpload, which fills the shared transfer_request with protocol, file list and first
 * name. Only then does it start the upload, directly or as a posted command, so the command finds
 * the request ready.
 */
#include "ui/view_drop.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "core/commands.h"
#include "core/messages.h"
#include "core/setup_record.h"
#include "transfer/file_list.h"
#include "transfer/protocols.h"
#include "transfer/request.h"
#include "ui/transfer_ui.h"

namespace {
constexpr int kMaxDropFiles = MAX_TRANSFER_FILES;
}  // namespace

// Falls back to "unknown " both when no row matches and when the row has no help name, so the
// result is never null.
const char* DropProtocolName(uint16_t protocol) {
  const ProtocolInfo* row = ProtocolByButton(protocol);
  return row && row->drop_help_name ? row->drop_help_name : "unknown ";
}

std::string DropHelpText(uint16_t protocol) {
  return std::string("Dropping here would perform a file transfer using the ") + DropProtocolName(protocol) +
         "file transfer protocol.";
}

bool AcceptsDroppedFiles(const QMimeData* mime, bool transfer_enabled) {
  if (!mime || !mime->hasUrls()) return false;
  return transfer_enabled;
}

std::vector<std::string> DroppedLocalFiles(const QMimeData& mime) {
  std::vector<std::string> paths;
  for (const QUrl& url : mime.urls()) {
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  }
  return paths;
}

bool DropUpload(const std::vector<std::string>& paths, const std::function<void()>& upload) {
  PendingTransfer& request = transfer_request;
  const ConnectedEntryProtocol& entry = connected_entry_protocol();
  // Without a query callback the button id is 0, the value for no remembered protocol.
  request.presetProtocol = ProtocolFromButton(entry.query ? entry.query() : 0);
  request.ClearFileList();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Every dropped item is used, whatever the protocol.
  for (const std::string& path : paths) {
    // Checked before each path is expanded, so once the list is full the remaining paths are not
    // expanded.
    if (static_cast<int>(request.file_list.size()) >= kMaxDropFiles) break;
    ExpandFileSpec(path, request.file_list);
  }
  request.file_count = static_cast<uint16_t>(request.file_list.size());
  QGuiApplication::restoreOverrideCursor();

  if (request.file_list.empty()) {
    // The list is already empty here; clearing the preset too leaves no protocol behind from the
    // failed drop.
    request.presetProtocol = 0;
    PostMessageBox({"No Valid File Names were passed.", "File Open Error!", MbButtons::Ok, MbIcon::Error, 389});
    return false;
  }
  if (static_cast<int>(request.file_list.size()) >= kMaxDropFiles) ShowMaximumFilesMessage();
  SetFieldText(request.file_name, request.file_list.front());
  if (upload) {
    upload();
  } else {
    Post(Target::MainWindow, WM_COMMAND, IDM_UPLOAD, 0);
  }
  return true;
}
