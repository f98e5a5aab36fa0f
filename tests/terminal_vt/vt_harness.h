// The screen harness with a VT interpreter on it and a host that records
// replies, printer output, beeps and column changes.
#pragma once

#include <memory>
#include <string>

#include "terminal/vt.h"
#include "tests/terminal_grid/screen_harness.h"

struct RecordingVtHost : VtHost {
  std::string* replies = nullptr;
  std::string printer;
  bool printer_open = false;
  bool printer_available = true;
  int opens = 0;
  int beeps = 0;
  int column_changes = 0;
  int data_bits = 0;
  bool form_feed = false;
  void Reply(const uint8_t* b, size_t n) override { replies->append(reinterpret_cast<const char*>(b), n); }
  void Beep() override { ++beeps; }
  bool OpenPrinter() override {
    ++opens;
    printer_open = printer_available;
    return printer_available;
  }
  void PrinterWrite(const uint8_t* b, size_t n) override {
    printer.append(reinterpret_cast<const char*>(b), n);
  }
  void ClosePrinter() override { printer_open = false; printer += "<close>"; }
  void ColumnsChanged() override { ++column_changes; }
  void SetPrintFormFeed(bool on) override { form_feed = on; }
  int DataBits() override { return data_bits; }
};

class VtHarness : public ScreenHarness {
 public:
  explicit VtHarness(uint16_t terminal = 161, int data_bits = 8) : ScreenHarness(terminal) {
    host.replies = &replies;
    settings().data_bits = static_cast<uint16_t>(data_bits);
    vt = std::make_unique<VtInterpreter>(grid(), host);
    vt->VtReset();
    feed = [this](const uint8_t* b, size_t n) { vt->VtFeed(b, n); };
  }
  RecordingVtHost host;
  std::unique_ptr<VtInterpreter> vt;
};
