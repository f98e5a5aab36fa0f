// The message sink carries posts from any thread to the target window's
// userMessage slot on the UI thread, in order, and shows message boxes for
// headless code with the exact text, title, buttons, icon and id.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QThread>

#include <thread>
#include <vector>

#include "tests/ui_app/ui_test_support.h"
#include "ui/message_sink.h"
#include "ui/notices.h"

namespace {

// Worker threads post through the free functions Post and PostMessageBox, the test thread runs the
// event loop, and the results are compared with what was sent. Receiver plays a target window: its
// userMessage slot stores each call along with whether it ran on the application's thread. A sink
// must have its targets or box owner set before the posts start. The last test leaves the sink
// aside and checks when the notice functions show a box and which button they return.
class Receiver : public QObject {
  Q_OBJECT
 public:
  struct Got {
    quint32 msg;
    quintptr mp1;
    quintptr mp2;
    bool on_ui_thread;
  };
  std::vector<Got> got;
 public slots:
  void userMessage(quint32 msg, quintptr mp1, quintptr mp2) {
    got.push_back({msg, mp1, mp2, QThread::currentThread() == QApplication::instance()->thread()});
  }
};

}  // namespace

TEST(MessageSink, PostsFromWorkerArriveQueuedOnUiThreadInOrder) {
  uitest::App();
  QtMessageSink sink;
  Receiver view, main;
  sink.Register(Target::TerminalView, &view);
  sink.Register(Target::MainWindow, &main);
  std::thread worker([] {
    // The second value is twice the first, so post 3 must arrive as 3 and 6; swapped or reordered
    // values would show.
    for (uintptr_t i = 0; i < 100; ++i) Post(Target::TerminalView, WM_RX_DATA, i, i * 2);
    // 1 << 40 does not fit in 32 bits: a parameter narrowed on the way would arrive as 0.
    Post(Target::MainWindow, WM_XFER_DONE, 7, uintptr_t(1) << 40);
    Post(Target::ScriptDialog, WM_SCRIPT_TITLE, 1, 1);  // nobody registered: dropped
  });
  worker.join();
  // Queued: nothing is delivered before the loop runs.
  EXPECT_TRUE(view.got.empty());
  // This must be fatal, because the loop below indexes got up to 99 and main.got at 0.
  ASSERT_TRUE(uitest::ProcessUntil([&] { return view.got.size() == 100 && main.got.size() == 1; }, 5000));
  for (uintptr_t i = 0; i < 100; ++i) {
    EXPECT_EQ(view.got[i].msg, WM_RX_DATA);
    EXPECT_EQ(view.got[i].mp1, i);
    EXPECT_EQ(view.got[i].mp2, i * 2);
    EXPECT_TRUE(view.got[i].on_ui_thread);
  }
  EXPECT_EQ(main.got[0].msg, WM_XFER_DONE);
  EXPECT_EQ(main.got[0].mp2, uintptr_t(1) << 40);

  // After unregistering, posts are dropped.
  sink.Unregister(Target::TerminalView, &view);
  Post(Target::TerminalView, WM_RX_DATA, 1, 0);
  // Running the loop gives a wrongly queued call its chance to arrive before the count is checked.
  QApplication::processEvents();
  EXPECT_EQ(view.got.size(), 100u);
}

TEST(MessageSink, MessageBoxFromHeadlessCodeHasExactTextTitleButtonsIcon) {
  uitest::App();
  QtMessageSink sink;
  QWidget owner;
  sink.SetBoxOwner(&owner);
  const struct {
    MessageBoxSpec message;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon;
  } cases[] = {
      {{"Error opening PRN device!", "Printer Error!", MbButtons::Ok, MbIcon::Error, 387}, QMessageBox::Ok,
       QMessageBox::Critical},
      {{"Select OK to hangup phone.", "Warning!", MbButtons::OkCancel, MbIcon::Question, 178},
       QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Question},
      {{"Overwrite current file?", "Warning file exists!", MbButtons::YesNoCancel, MbIcon::Warning, 0},
       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Warning},
  };
  for (const auto& c : cases) {
    QMessageBox* shown = nullptr;
    auto conn = QObject::connect(&sink, &QtMessageSink::messageBoxShown, [&](QMessageBox* b) { shown = b; });
    // This thread is blocked in join, so PostMessageBox has to return without waiting for the UI
    // thread; otherwise neither thread could go on.
    std::thread([&] { PostMessageBox(c.message); }).join();
    ASSERT_TRUE(uitest::ProcessUntil([&] { return shown != nullptr; }, 5000)) << c.message.text;
    // The lambda writes to shown, which lives for one pass only, so the connection must not
    // outlast it.
    QObject::disconnect(conn);
    EXPECT_EQ(shown->text().toStdString(), c.message.text);
    EXPECT_EQ(shown->windowTitle().toStdString(), c.message.title);
    EXPECT_EQ(shown->standardButtons(), c.buttons);
    EXPECT_EQ(shown->icon(), c.icon);
    EXPECT_EQ(shown->parentWidget(), &owner);
    EXPECT_FALSE(shown->isModal());  // headless code does not wait for an answer
    // Id 387 must give the object name "id387"; the third case has id 0 and its name is not
    // checked.
    if (c.message.window_id) {
      EXPECT_EQ(shown->objectName().toStdString(), "id" + std::to_string(c.message.window_id));
    }
    shown->close();
  }
}

TEST(Notices, ConnectionNoticeOnlyWhenAskedForAndWarningQuestion) {
  uitest::Workspace ws;
  setup.sound = 0;
  setup.show_dial_message = 0;
  {
    uitest::BoxAnswerer answers({QMessageBox::Ok});
    ConnectionNotice(nullptr, "BBS connected");
    QApplication::processEvents();
    // The prepared Ok stays unused: with show_dial_message at 0 no box may ask for it.
    EXPECT_TRUE(answers.seen().empty());
  }
  setup.show_dial_message = 1;
  {
    uitest::BoxAnswerer answers({QMessageBox::Ok});
    ConnectionNotice(nullptr, "BBS connected");
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].text, "BBS connected");
    EXPECT_EQ(answers.seen()[0].title, "Connection!");
    EXPECT_EQ(answers.seen()[0].object_name, "id178");
    EXPECT_EQ(answers.seen()[0].buttons, QMessageBox::Ok);
  }
  {
    uitest::BoxAnswerer answers({QMessageBox::Cancel});
    // The caller gets back the very button the answerer pressed, here Cancel.
    EXPECT_EQ(WarningQuestion(nullptr, "Select OK to hangup phone."), QMessageBox::Cancel);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Warning!");
    EXPECT_EQ(answers.seen()[0].icon, QMessageBox::Question);
  }
}

#include "message_sink_test.moc"
