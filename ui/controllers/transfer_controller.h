// File transfers: Download and Upload, the automatic starts the receive
// thread asks for (ZMODEM, CompuServe B+), and the end of a transfer. The
// Transfer menu item (19) is disabled while a transfer runs.
#pragma once

#include "ui/controllers/feature_controller.h"
#include "ui/transfer_ui.h"

class MainWindow;

class TransferController : public FeatureController {
 public:
  explicit TransferController(MainWindow& window);

 private:
  void TransferDone();

  MainWindow& window_;
  TransferHost host_;
};
