// The screen harness with a VT interpreter on it; the harness's host records
// replies, printer output, beeps, commands and column changes.
#pragma once

#include <memory>
#include <string>

#include "terminal/vt.h"
#include "tests/terminal_grid/screen_harness.h"

class VtHarness : public ScreenHarness {
 public:
  explicit VtHarness(uint16_t terminal = 161, int data_bits = 8) : ScreenHarness(terminal) {
    settings().data_bits = static_cast<uint16_t>(data_bits);
    vt = std::make_unique<VtInterpreter>(grid());
    vt->VtReset();
    feed = [this](const uint8_t* b, size_t n) { vt->VtFeed(b, n); };
  }
  std::unique_ptr<VtInterpreter> vt;
};
