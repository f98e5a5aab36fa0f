/*
 * Drives capture, the session log and printing from menu commands, posted messages and clicks on
 * three status fields. The flags capturing, log_open, continuous_print and print_busy tell the
 * fields what is active, while the handlers call the output functions and then update menu items
 * and fields. A click on a field sends the first enabled command of a start and cancel pair, so
 * the menu states decide what it does. A print job outlives the command that starts it, and
 * WM_PRINT_DONE enables the print items again.
 */
#include "ui/controllers/output_controller.h"

#include <algorithm>
#include <vector>

#include <unistd.h>

#include <string>

#include "core/commands.h"
#include "core/messages.h"
#include "core/session_outputs.h"
#include "core/setup_record.h"
#include "terminal/grid.h"
#include "terminal/viewport.h"
#include "transfer/names.h"
#include "ui/help/help_pages.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"
#include "ui/terminal_view.h"
#include "ui/transfer_ui.h"

OutputController::OutputController(MainWindow& window) : window_(window) {
  // Start Capture asks for the name as a download does: Enter File Name.
  window.ask_capture_name = [&window] {
    EnterFileNameDialog dialog(&window);
    dialog.setProperty(kHelpPageProperty, QStringLiteral("capture.html"));
    dialog.exec();
    return dialog.name();
  };
  window.OnCommand(IDM_START_CAPTURE, [this](int) { StartCapture(); });
  window.OnCommand(IDM_CANCEL_CAPTURE, [this](int) { CancelCapture(); });
  window.OnCommand(IDM_START_LOG, [this](int) { StartLogging(); });
  window.OnCommand(IDM_CANCEL_LOG, [this](int) { CancelLogging(); });
  for (int id : {IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED})
    window.OnCommand(id, [this](int which) { PrintJob(which); });
  window.OnCommand(IDM_START_CONTINUOUS, [this](int) { StartContinuousPrinting(); });
  window.OnCommand(IDM_CANCEL_CONTINUOUS, [this](int) { CancelContinuousPrinting(); });

  window.OnMessage(WM_PRINT_DONE, [this](quintptr, quintptr) {
    EnablePrintItems(true);
    window_.EnableItem(IDM_START_CONTINUOUS, true);
    window_.InvalidateField(StatusField::Printing);
  });
  // A script opened a capture file.
  window.OnMessage(WM_SCRIPT_CAPTURE, [this](quintptr, quintptr) { CaptureOpened(); });

  // Worked out at each opening, as the selection may have changed since the last one. With no
  // selection_exists installed the item is disabled.
  window.OnMenuOpen(IDM_FILE, [this] {
    window_.EnableItem(IDM_PRINT_SELECTED, window_.selection_exists && window_.selection_exists());
  });

  window.SetStatusField(StatusField::Capture,
                        {[] { return capturing ? 1 : 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_CAPTURE, IDM_CANCEL_CAPTURE}); }});
  window.SetStatusField(StatusField::Log,
                        {[] { return log_open ? 1 : 0; },
                         [this] { return window_.CommandFirstEnabled({IDM_START_LOG, IDM_CANCEL_LOG}); }});
  window.SetStatusField(StatusField::Printing,
                        {[] { return continuous_print || print_busy ? 1 : 0; }, [this] { return ClickPrinting(); }});
}

void OutputController::InitMenuStates() {
  window_.EnableItem(IDM_START_CONTINUOUS, true);
  window_.EnableItem(IDM_CANCEL_CONTINUOUS, false);
  // The session log starts closed unless call logging asks for it (the
  // start-up code sends Start Logging then).
  window_.EnableItem(IDM_START_LOG, true);
  window_.EnableItem(IDM_CANCEL_LOG, false);
}

void OutputController::Destroy() {
  if (capturing) CaptureClose();
  if (continuous_print) ContinuousPrintClose();
  // The log is closed and the print job joined without testing a flag first; the join comes last,
  // after the files are closed.
  LogClose();
  PrintJobJoin();
}

// With a selection, the printing field prints it; otherwise it switches
// continuous printing.
bool OutputController::ClickPrinting() {
  // If there is a selection but the item is disabled, as after PrintJob has started a job, the
  // click goes on to the continuous printing commands.
  if (window_.selection_exists && window_.selection_exists() && window_.ItemEnabled(IDM_PRINT_SELECTED)) {
    window_.Command(IDM_PRINT_SELECTED);
    return true;
  }
  return window_.CommandFirstEnabled({IDM_START_CONTINUOUS, IDM_CANCEL_CONTINUOUS});
}

void OutputController::StartCapture() {
  // An empty name, which is also the result when no hook is installed, ends the command before
  // anything is opened.
  QString name = window_.ask_capture_name ? window_.ask_capture_name() : QString();
  if (name.isEmpty()) return;
  std::string path = JoinDownloadPath(FieldText(setup.capture_directory), "", name.toStdString());
  bool append = false;
  // This tests only that the file exists, not that it can be written, so CaptureOpen can still
  // fail after the question.
  if (access(path.c_str(), F_OK) == 0) {
    MessageBoxSpec message{"Overwrite current file?", "Warning file exists!", MbButtons::YesNoCancel,
                           MbIcon::Question, 387};
    // Yes overwrites the file and No appends to it. Any other answer leaves here, with no file
    // opened and the menu unchanged.
    switch (RunMessageBox(message, &window_)) {
      case QMessageBox::Yes: append = false; break;
      case QMessageBox::No: append = true; break;
      default: return;
    }
  }
  if (!CaptureOpen(path, append)) {
    MessageBoxSpec message{"Unable to open file!", "File Open Error!", MbButtons::Ok, MbIcon::Error, 387};
    RunMessageBox(message, &window_);
    return;
  }
  CaptureOpened();
}

// Shared by StartCapture and the WM_SCRIPT_CAPTURE message, so a capture opened by a script leaves
// the same menu state. The file must already be open.
void OutputController::CaptureOpened() {
  window_.EnableItem(IDM_CANCEL_CAPTURE, true);
  window_.EnableItem(IDM_START_CAPTURE, false);
  window_.InvalidateField(StatusField::Capture);
}

void OutputController::CancelCapture() {
  // The menu changes only if CaptureClose returns true; otherwise Cancel Capture stays as it was.
  if (CaptureClose()) {
    window_.EnableItem(IDM_START_CAPTURE, true);
    window_.EnableItem(IDM_CANCEL_CAPTURE, false);
    window_.InvalidateField(StatusField::Capture);
  }
}

void OutputController::StartLogging() {
  // The items are switched before the log is opened and switched back if that fails, in which case
  // the status field is not redrawn.
  window_.EnableItem(IDM_START_LOG, false);
  window_.EnableItem(IDM_CANCEL_LOG, true);
  if (!LogOpen()) {
    window_.EnableItem(IDM_START_LOG, true);
    window_.EnableItem(IDM_CANCEL_LOG, false);
    return;
  }
  window_.InvalidateField(StatusField::Log);
}

void OutputController::CancelLogging() {
  LogClose();
  window_.EnableItem(IDM_START_LOG, true);
  window_.EnableItem(IDM_CANCEL_LOG, false);
  window_.InvalidateField(StatusField::Log);
}

void OutputController::EnablePrintItems(bool enabled) {
  for (int id : {IDM_PRINT_SCREEN, IDM_PRINT_BUFFER, IDM_PRINT_SELECTED}) window_.EnableItem(id, enabled);
}

// Collects the wanted rows as text, brings them to one width and hands them over as a single
// string with that width, as there are no line breaks in it. The print items are disabled only
// once the job has started.
void OutputController::PrintJob(int id) {
  if (print_busy) return;
  CellGrid& grid = ProgramGrid();
  std::vector<std::string> lines;
  // last_col is an index counted from 0, so 79 gives lines of 80 columns.
  int line_length = grid.last_col + 1;
  auto add_row = [&](int row, int col, int count) {
    int got = 0;
    lines.push_back(grid.ReadText(row, col, count, &got));
    // Fills a short row with blanks: with a count of 80 and 72 read, 8 spaces are added.
    lines.back().append(static_cast<size_t>(count > got ? count - got : 0), ' ');
  };
  if (id == IDM_PRINT_SCREEN) {
    // The rows the terminal view shows of the program's grid.
    auto* terminal = qobject_cast<TerminalView*>(window_.client()->view());
    // The scroll position is used only when the terminal view shows this same grid. Otherwise
    // printing starts at row 0 and takes kDefaultVisibleRows rows.
    const GridViewport* view = terminal && &terminal->grid() == &grid ? &terminal->grid_viewport() : nullptr;
    const int origin = view ? view->origin_row : 0;
    // A negative origin is raised to 0, and the loop below stops at kGridRows, so no row outside
    // the grid is read.
    const int first = origin < 0 ? 0 : origin;
    const int visible = view ? view->visible_rows : kDefaultVisibleRows;
    for (int r = 0; r < visible && first + r < kGridRows; ++r) add_row(first + r, 0, line_length);
  } else if (id == IDM_PRINT_BUFFER) {
    for (int r = 0; r < kGridRows; ++r) add_row(r, 0, line_length);
  } else {
    if (!window_.selection_rect) return;
    window_.BusyPointer(true);
    CellRect sel = window_.selection_rect();
    if (sel.empty()) {
      window_.BusyPointer(false);
      return;
    }
    // Both edges belong to the selection: left 10 and right 19 give 10 columns, and the bottom row
    // is printed too.
    line_length = sel.right - sel.left + 1;
    for (int r = sel.top; r <= sel.bottom; ++r) add_row(r, sel.left, line_length);
    window_.EnableItem(IDM_START_CONTINUOUS, false);
    window_.BusyPointer(false);
  }
  // The job cuts its text into lines of line_length bytes: UTF-8 rows with
  // characters of several bytes are padded to the longest row's bytes.
  size_t widest = 0;
  // With a line_length of 80 and one row of 84 bytes, widest is 84, every row is padded to 84
  // bytes and line_length becomes 84. A row left at 80 bytes would shift all the rows after it.
  for (const std::string& line : lines) widest = std::max(widest, line.size());
  std::string rows;
  for (std::string& line : lines) {
    line.resize(widest, ' ');
    rows += line;
  }
  if (widest > static_cast<size_t>(line_length)) line_length = static_cast<int>(widest);
  if (!PrintJobStart(std::move(rows), static_cast<uint16_t>(line_length))) return;
  EnablePrintItems(false);
  window_.InvalidateField(StatusField::Printing);
}

void OutputController::StartContinuousPrinting() {
  if (!ContinuousPrintOpen()) {
    window_.EnableItem(IDM_START_CONTINUOUS, true);
    window_.EnableItem(IDM_CANCEL_CONTINUOUS, false);
    return;
  }
  // Single jobs are disabled in the menu along with Start; CancelContinuousPrinting enables them
  // again.
  EnablePrintItems(false);
  window_.EnableItem(IDM_START_CONTINUOUS, false);
  window_.EnableItem(IDM_CANCEL_CONTINUOUS, true);
  window_.InvalidateField(StatusField::Printing);
}

void OutputController::CancelContinuousPrinting() {
  ContinuousPrintClose();
  window_.EnableItem(IDM_START_CONTINUOUS, true);
  EnablePrintItems(true);
  window_.EnableItem(IDM_CANCEL_CONTINUOUS, false);
  window_.InvalidateField(StatusField::Printing);
}
