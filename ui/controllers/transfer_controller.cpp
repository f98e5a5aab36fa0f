#include "ui/controllers/transfer_controller.h"

#include <QApplication>
#include <QThread>

#include <utility>

#include "core/commands.h"
#include "core/messages.h"
#include "transfer/cisb_session_start.h"
#include "ui/main_window.h"

TransferController::TransferController(MainWindow& window) : window_(window) {
  host_.owner = &window;
  host_.transfer_item_enabled = [this] { return window_.ItemEnabled(IDM_TRANSFER); };
  host_.enable_transfer_item = [this](bool on) {
    window_.EnableItem(IDM_TRANSFER, on);
    transfer_open_ = !on;
  };
  host_.hide_frame = [this](bool hide_it) { window_.setVisible(!hide_it); };
  host_.repaint_view = [this] {
    if (QWidget* view = window_.client()->view()) view->update();
  };
  host_.alarm = [] { QApplication::beep(); };

  window.OnCommand(IDM_DOWNLOAD, [this](int) { StartDownload(host_); });
  window.OnCommand(IDM_UPLOAD, [this](int) { StartUpload(host_); });
  // The automatic starts hide the frame if asked and run the statistics
  // dialog; while Transfer is disabled they are ignored, except that one
  // coming before the end of the last transfer is handled waits for it.
  window.OnMessage(WM_AUTO_ZMODEM, [this](quintptr, quintptr) { AutoStart(WM_AUTO_ZMODEM, Zmodem); });
  window.OnMessage(WM_AUTO_CISB, [this](quintptr, quintptr) { AutoStart(WM_AUTO_CISB, CisBAuto); });
  window.OnMessage(WM_XFER_DONE, [this](quintptr, quintptr) { TransferDone(); });
  // A B+ host asking for a file the user chose none for: the user chooses
  // it here while the transfer thread waits for the answer.
  SetCisbUploadChooser([this](const std::string& host_name) {
    QString chosen;
    auto ask = [&] {
      auto& choose = transfer_dialogs().choose_host_upload;
      if (choose) chosen = choose(&window_, QString::fromLocal8Bit(host_name.c_str()));
    };
    if (QThread::currentThread() == window_.thread()) ask();
    else QMetaObject::invokeMethod(&window_, ask, Qt::BlockingQueuedConnection);
    return chosen.toLocal8Bit().toStdString();
  });
}

TransferController::~TransferController() { SetCisbUploadChooser(nullptr); }

void TransferController::AutoStart(uint32_t message, uint16_t protocol) {
  if (RunAutoTransfer(host_, protocol)) return;
  // A B+ start that will not run gives the receive thread back (it was
  // held so it would not read the host's first packet).
  if (transfer_open_) {
    if (deferred_auto_start_ == WM_AUTO_CISB && message != WM_AUTO_CISB) ReleaseCisbHandOver();
    deferred_auto_start_ = message;
  } else if (message == WM_AUTO_CISB) {
    ReleaseCisbHandOver();
  }
}

void TransferController::TransferDone() {
  if (window_.discard_partial_sequence) window_.discard_partial_sequence();
  transfer_open_ = false;
  window_.EnableItem(IDM_TRANSFER, true);
  // Posted, not run here: this may still be inside the statistics
  // dialog's own loop.
  if (deferred_auto_start_) Post(Target::MainWindow, std::exchange(deferred_auto_start_, 0u));
  // A script that started the transfer keeps the receive thread suspended:
  // its suspension and the transfer's nest, so the transfer's resume leaves
  // the script's in place. The view's cell size is its own setting, which a
  // transfer does not change, so the view stays where the user left it.
}
