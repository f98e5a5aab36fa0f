// File transfers: Download and Upload, the automatic starts the receive
// thread asks for (ZMODEM, CompuServe B+), and the end of a transfer. The
// Transfer menu item (19) is disabled while a transfer runs; an automatic
// start that comes before the end of the last transfer is handled runs then.
#pragma once

#include "ui/controllers/feature_controller.h"
#include "ui/transfer_ui.h"

class MainWindow;

class TransferController : public FeatureController {
 public:
  explicit TransferController(MainWindow& window);
  ~TransferController() override;

 private:
  // WM_AUTO_ZMODEM / WM_AUTO_CISB (message) for `protocol`.
  void AutoStart(uint32_t message, uint16_t protocol);
  void TransferDone();

  MainWindow& window_;
  TransferHost host_;
  // A transfer was started and its WM_XFER_DONE has not come yet.
  bool transfer_open_ = false;
  // An automatic start that came while transfer_open_ (the receive thread
  // reads again before the end is handled): posted again at the end. 0: none.
  uint32_t deferred_auto_start_ = 0;
};
