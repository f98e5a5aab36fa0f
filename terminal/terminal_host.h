// Everything the terminal interpreters cause outside the screen model: the
// TTY writer, the ANSI emulation and the VT interpreter all reach the rest of
// the program through this one interface, installed on the screen model
// (CellGrid::set_host). Every member has a do-nothing default so a host
// implements only what it wants; the model calls none of them when no host
// is installed.
#pragma once

#include <cstddef>
#include <cstdint>

class TerminalHost {
 public:
  virtual ~TerminalHost() = default;

  // ---- Replies to the remote side ----
  // Report bytes (cursor position, status, device attributes), written to
  // the port at once.
  virtual void Reply(const uint8_t* bytes, size_t n) {}

  // ---- Sounds ----
  // The TTY and ANSI bell; the model calls it only while `sound` is set.
  virtual void Alarm() {}
  // The VT bell: an 880 Hz, 125 ms beep, whatever `sound` says.
  virtual void Beep() {}

  // ---- The writer's copies of the text ----
  // Text as shown, for the capture file; the model calls it only while
  // `strip_ansi` is set, the host writes it only while a capture is open.
  virtual void CaptureText(const uint8_t* bytes, size_t n) {}
  // Every shown byte, for continuous printing; the host writes it only
  // while continuous printing is on.
  virtual void PrintText(const uint8_t* bytes, size_t n) {}

  // ---- The VT printer ----
  // The printer device for the printer controller and the row print;
  // OpenPrinter creates or replaces it and reports success.
  virtual bool OpenPrinter() { return false; }
  virtual void PrinterWrite(const uint8_t* bytes, size_t n) {}
  virtual void ClosePrinter() {}
  // The print-form-feed flag of the print module (DEC mode 18).
  virtual void SetPrintFormFeed(bool on) {}
  // A main-window menu command the printer sequences ask for (print the
  // visible screen, start or cancel continuous printing).
  virtual void Command(int command) {}

  // ---- The view ----
  // The column mode changed: the view updates its horizontal scroll bar.
  virtual void ColumnsChanged() {}
  // The whole screen changed outside a received chunk (Clear Screen): the
  // view follows the cursor and repaints once the current event is done.
  virtual void RepaintRequested() {}

  // ---- The line ----
  // Data bits of the current line; 0 means: take `data_bits` of the setup.
  virtual int DataBits() { return 0; }
};
