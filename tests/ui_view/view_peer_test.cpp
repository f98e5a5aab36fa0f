// The view in the whole receive path: the real receive thread reads a pty,
// hands chunks through the Qt message sink to the view, which runs the VT
// emulation; vttest on the far end draws its menu and leaves when the view's
// keys answer it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <sys/ioctl.h>
#include <termios.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/tty_port.h"
#include "core/reader_pause.h"
#include "core/receive_loop.h"
#include "terminal/emulation.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/message_sink.h"
#include "ui/terminal_view.h"

using namespace std::chrono_literals;

namespace {

bool SpinUntil(const std::function<bool()>& cond, int ms) { return uitest::ProcessUntil(cond, ms); }

struct PortReplies : TerminalHost {
  TtyPort* port = nullptr;
  void Reply(const uint8_t* b, size_t n) override { port->Write(b, static_cast<int>(n)); }
};

bool ScreenHas(const CellGrid& grid, const std::string& text) {
  char row[kGridCols];
  for (int r = 0; r < kGridRows; ++r) {
    int n = grid.ReadCells(r, 0, kGridCols, row);
    if (std::string(row, n).find(text) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

TEST(ViewPeer, VttestMenuThroughTheReceiveThreadAndKeysBack) {
  if (!testkit::HaveProgram("vttest")) GTEST_SKIP() << "vttest not installed";
  uitest::App();
  auto settings = std::make_unique<SetupRecord>();
  std::memset(settings.get(), 0, sizeof(SetupRecord));
  settings->terminal = 161;  // VT100
  settings->default_attribute = 0x07;
  settings->auto_vertical = settings->auto_horizontal = 1;
  settings->font = -1;
  settings->page_length = 25;
  settings->last_column = 79;
  settings->cursor_visible = 1;
  settings->line_wrap = 1;
  auto grid = std::make_unique<CellGrid>(*settings);
  AnsiEmulation ansi(*grid);
  // vttest runs on the slave side as under a login shell (cooked line,
  // 24 x 80); the view plays the terminal on the master side.
  testkit::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  struct winsize ws = {24, 80, 0, 0};
  ioctl(pty.master(), TIOCSWINSZ, &ws);
  struct termios t;
  ASSERT_EQ(tcgetattr(pty.slave(), &t), 0);
  t.c_iflag |= ICRNL | IXON;
  t.c_oflag |= OPOST | ONLCR;
  t.c_lflag |= ICANON | ECHO | ECHOE | ISIG | IEXTEN;
  tcsetattr(pty.slave(), TCSANOW, &t);
  setenv("TERM", "vt100", 1);
  setenv("LINES", "24", 1);
  setenv("COLUMNS", "80", 1);
  TtyPort port(pty.master());
  PortReplies replies;
  replies.port = &port;
  TerminalEmulation emulation(*grid, ansi, &replies);

  QtMessageSink sink;
  ReaderPause pause;
  ReceiveOptions options;
  options.pause = &pause;
  options.port = &port;
  receive_gate().Reset();
  ASSERT_TRUE(ReceiveThreadStart(options));

  TerminalViewHooks hooks;
  hooks.interpret = [&](const uint8_t* b, size_t n) { emulation.Feed(b, n); };
  hooks.key_modes = [&]() -> const VtKeyModes& { return emulation.key_modes(); };
  hooks.rx_buffer = rx_buffer;
  hooks.receive_gate = &receive_gate();
  hooks.port_write = [&](const uint8_t* b, int n) { return port.Write(b, n); };
  auto view = std::make_unique<TerminalView>(*grid, *settings, hooks);  // posts the gate
  view->resize(800, 600);
  view->show();

  testkit::PeerProcess vttest;
  ASSERT_TRUE(vttest.Start({"vttest"}, pty.slave()));
  EXPECT_TRUE(SpinUntil([&] { return ScreenHas(*grid, "Choose test type"); }, 15000));
  EXPECT_TRUE(ScreenHas(*grid, "Exit"));

  // "0" and Return leave vttest.
  view->setFocus();
  QTest::keyClick(view.get(), Qt::Key_0);
  QTest::keyClick(view.get(), Qt::Key_Return);
  bool ended = false;
  EXPECT_TRUE(SpinUntil([&] { return (ended = !vttest.running()); }, 10000));
  if (!ended) vttest.Kill();
  vttest.Wait(5s);

  ReceiveThreadStop();
  view.reset();
}
