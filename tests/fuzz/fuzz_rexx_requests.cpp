// Arbitrary bytes from a script's request pipe: every request must end
// with its bounded reply or none, touching only what the services offer.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "script/rexx_requests.h"

namespace {

struct Services : RexxHostServices {
  TransferResult RunTransfer(const TransferRequest& request) override {
    if (request.file_count > 800) __builtin_trap();
    for (const std::string& name : request.file_list)
      if (name.size() > 255) __builtin_trap();
    return 1;
  }
  void CursorPosition(int& row, int& column) override { row = column = 0; }
  int LastColumn() override { return 79; }
  std::string RowText(int row, int column, int count) override {
    if (row < 0 || row >= 242 || column < 0 || column >= 132 || count <= 0 || count > 2048) __builtin_trap();
    return std::string(static_cast<size_t>(std::min(count, 132 - column)), 'x');
  }
  void CancelCapture() override {}
  void CaptureOpened() override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Capture requests would create files: point them at a directory that
  // does not exist.
  std::snprintf(setup.capture_directory, sizeof setup.capture_directory, "/nonexistent-fuzz-dir/");
  Services services;
  RexxRequestHandler handler(services);
  size_t pos = 0;
  size_t replies = 0;
  ServeRexxRequests(
      handler, [&] { return pos < size ? data[pos++] : -1; },
      [&](std::string_view reply) {
        if (reply.size() > 2049) __builtin_trap();
        ++replies;
      });
  if (replies > size) __builtin_trap();
  return 0;
}
