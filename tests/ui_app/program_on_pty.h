// The whole program's windows, started on the slave of a pty pair in a
// temporary workspace, for tests that drive the real window and view.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <string>

#include "core/setup_file.h"
#include "core/setup_record.h"
#include "tests/testkit/pty_pair.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/main_window.h"
#include "ui/program.h"

namespace uitest {

// Saves a setup naming the pty at 9600 bit/s, starts the program, shows its
// window at the given size and waits for the initialization string, so the
// port is up when it returns. Use with ASSERT_NO_FATAL_FAILURE.
inline void StartProgramOnPty(Program& program, testkit::PtyPair& pty, int width, int height) {
  ASSERT_TRUE(pty.ok());
  SetFieldText(setup.device, pty.slave_path());
  setup.baud = 9600;
  ASSERT_EQ(SaveSetup(), 1);
  ASSERT_TRUE(program.Startup());
  MainWindow& window = *program.main_window();
  window.resize(width, height);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  ASSERT_NE(pty.ReadMasterUntil("\r", std::chrono::seconds(10)).find('\r'), std::string::npos);
}

}  // namespace uitest
