// The main window under test: a fresh setup in a temporary directory, the
// program's message sink, and the real window shown offscreen.
#pragma once

#include <gtest/gtest.h>

#include <QTest>

#include <memory>

#include "core/session_outputs.h"
#include "tests/ui_app/ui_test_support.h"
#include "ui/controllers/controllers.h"
#include "ui/main_window.h"
#include "ui/message_sink.h"

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ws_ = std::make_unique<uitest::Workspace>();
    sink_ = std::make_unique<QtMessageSink>();
    window_ = std::make_unique<MainWindow>(nullptr, Features());
    window_->resize(700, 500);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
  }
  // The controllers the window is built with.
  virtual MainWindow::Features Features() const { return AddFeatureControllers; }
  void TearDown() override {
    window_.reset();
    CloseSessionOutputs();
    sink_.reset();
    ws_.reset();
  }
  // A press in the middle of status field k (6: at x inside the text field).
  void ClickField(int k, int y_from_bottom = -1) {
    StatusLine* s = window_->status_line();
    int x = k * s->slot_width() + s->slot_width() / 2;
    int y = y_from_bottom < 0 ? s->height() / 2 : s->height() - 1 - y_from_bottom;
    QTest::mouseClick(s, Qt::LeftButton, Qt::NoModifier, QPoint(x, y));
  }

  std::unique_ptr<uitest::Workspace> ws_;
  std::unique_ptr<QtMessageSink> sink_;
  std::unique_ptr<MainWindow> window_;
};
