// Capture, session log and printing: the commands of File > Capture, Log
// File and Print, the print and script-capture messages, the "Print
// selected" state when the File menu opens, and the status-line fields
// Capture, Log and Printing.
#pragma once

#include "ui/controllers/feature_controller.h"

class MainWindow;

class OutputController : public FeatureController {
 public:
  explicit OutputController(MainWindow& window);
  void InitMenuStates() override;
  // Closes the capture file, the printer and the log, and waits for a
  // print job.
  void Destroy() override;

 private:
  void StartCapture();
  void CaptureOpened();
  void CancelCapture();
  void StartLogging();
  void CancelLogging();
  void PrintJob(int id);
  void StartContinuousPrinting();
  void CancelContinuousPrinting();
  void EnablePrintItems(bool enabled);
  bool ClickPrinting();

  MainWindow& window_;
};
