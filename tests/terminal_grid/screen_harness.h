// A script-like harness for emulation tests: push bytes (whole, in chunks,
// or split at every position), then look at the cursor, the text of rows,
// attributes and everything that left the interpreter (replies, bells,
// capture and printer text, printer, commands, repaints), recorded by the
// grid's host. It owns its own setup record, grid and viewport, so tests
// never touch the program's instances.
//
// An emulation suite sets `feed` to its interpreter's entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/terminal_host.h"
#include "terminal/viewport.h"

// A host that records everything it is told, in the order told.
struct RecordingTerminalHost : TerminalHost {
  std::string replies;
  std::string captured;  // capture text
  std::string printed;   // continuous-printing text
  int alarms = 0;
  int beeps = 0;
  std::string printer;   // the VT printer device, "<close>" at each close
  bool printer_open = false;
  bool printer_available = true;
  int opens = 0;
  int column_changes = 0;
  int repaints = 0;
  int data_bits = 0;
  bool form_feed = false;
  std::vector<int> commands;

  void Reply(const uint8_t* b, size_t n) override { replies.append(reinterpret_cast<const char*>(b), n); }
  void Alarm() override { ++alarms; }
  void Beep() override { ++beeps; }
  void CaptureText(const uint8_t* b, size_t n) override { captured.append(reinterpret_cast<const char*>(b), n); }
  void PrintText(const uint8_t* b, size_t n) override { printed.append(reinterpret_cast<const char*>(b), n); }
  bool OpenPrinter() override {
    ++opens;
    printer_open = printer_available;
    return printer_available;
  }
  void PrinterWrite(const uint8_t* b, size_t n) override { printer.append(reinterpret_cast<const char*>(b), n); }
  void ClosePrinter() override {
    printer_open = false;
    printer += "<close>";
  }
  void SetPrintFormFeed(bool on) override { form_feed = on; }
  void Command(int command) override { commands.push_back(command); }
  void ColumnsChanged() override { ++column_changes; }
  void RepaintRequested() override { ++repaints; }
  int DataBits() override { return data_bits; }
};

class ScreenHarness {
 public:
  explicit ScreenHarness(uint16_t terminal = 162) : settings_(std::make_unique<SetupRecord>()) {
    SetupRecord& s = *settings_;
    s.page_length = 25;
    s.default_attribute = 0x07;
    s.terminal = terminal;
    s.sound = 1;
    s.last_column = 79;
    s.line_wrap = 1;
    s.cursor_visible = 1;
    s.data_bits = 8;
    grid_ = std::make_unique<CellGrid>(s);
    viewport_ = std::make_unique<GridViewport>(s);
    grid_->set_host(&host);
    grid_->SetListener(viewport_.get());
    feed = [this](const uint8_t* b, size_t n) { grid_->WriteText(b, n); };
  }

  // The hooks point back at this harness: it stays where it was made.
  ScreenHarness(const ScreenHarness&) = delete;
  ScreenHarness& operator=(const ScreenHarness&) = delete;

  SetupRecord& settings() { return *settings_; }
  CellGrid& grid() { return *grid_; }
  const CellGrid& grid() const { return *grid_; }
  GridViewport& viewport() { return *viewport_; }
  const GridViewport& viewport() const { return *viewport_; }

  // After changing default_attribute and the like: the grid as created.
  void ResetGrid() { grid_->Reset(); }

  // The interpreter under test; defaults to the TTY writer.
  std::function<void(const uint8_t*, size_t)> feed;

  // The grid's host.
  RecordingTerminalHost host;
  // Replies the interpreter wrote to the host, in order.
  std::string& replies = host.replies;
  // What reached the capture and the continuous printing, and the alarm count.
  std::string& captured = host.captured;
  std::string& printed = host.printed;
  int& alarms = host.alarms;

  void Push(std::string_view bytes) { feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); }
  // Pushes the bytes in pieces of `chunk` bytes, as the receive thread does.
  void PushChunks(std::string_view bytes, size_t chunk) {
    for (size_t i = 0; i < bytes.size(); i += chunk) Push(bytes.substr(i, chunk));
  }
  // Writes `n` numbered lines "line 1" ... each ended by a line feed.
  void PushLines(int n, const char* ending = "\n") {
    for (int i = 1; i <= n; ++i) Push("line " + std::to_string(i) + ending);
  }

  std::pair<int, int> Cursor() const { return {grid_->cursor_row, grid_->cursor_col}; }
  // The characters of a row with trailing blanks removed.
  std::string Row(int row) const {
    std::string s = Cells(row, 0, kGridCols);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // `n` characters of a row from `col` on, exactly.
  std::string Cells(int row, int col, int n) const {
    std::string s(n, '\0');
    s.resize(grid_->ReadCells(row, col, n, s.data()));
    return s;
  }
  uint8_t Attr(int row, int col) const { return grid_->At(row, col).attr; }

  // Everything an emulation can change that a test compares: cells,
  // shadow, cursor, page and attributes.
  std::string Snapshot() const {
    const CellGrid& g = *grid_;
    std::string s(reinterpret_cast<const char*>(g.Cells()), sizeof(Cell) * kGridRows * kGridCols);
    for (int r = 0; r < kGridRows; ++r)
      for (int c = 0; c < kGridCols; ++c) s.push_back(static_cast<char>(g.ShadowAttr(r, c)));
    s += "|cursor " + std::to_string(g.cursor_row) + "," + std::to_string(g.cursor_col) + " page_end " +
         std::to_string(g.page_end) + " attr " + std::to_string(g.current_attr) + "/" +
         std::to_string(g.blank_attr) + "/" + std::to_string(g.reverse_saved) + " origin " +
         std::to_string(viewport_->origin_row) + "," + std::to_string(viewport_->origin_col) + " replies " + replies;
    return s;
  }

 private:
  std::unique_ptr<SetupRecord> settings_;
  std::unique_ptr<CellGrid> grid_;
  std::unique_ptr<GridViewport> viewport_;
};

// Runs `bytes` through a fresh harness made by `make` once whole and once
// split at every position (two pushes) and calls `check` with the whole
// snapshot and each split one; `check` returns false to stop early.
// make: std::unique_ptr<H>() where H has Push and Snapshot.
template <typename Make, typename Check>
void ForEverySplit(std::string_view bytes, Make make, Check check) {
  auto whole = make();
  whole->Push(bytes);
  const std::string expected = whole->Snapshot();
  for (size_t k = 1; k < bytes.size(); ++k) {
    auto h = make();
    h->Push(bytes.substr(0, k));
    h->Push(bytes.substr(k));
    if (!check(k, expected, h->Snapshot())) return;
  }
}
