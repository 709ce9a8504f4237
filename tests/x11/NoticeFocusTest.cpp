// The completion notice on a real X server, with the keyboard and the pointer of the server
// itself (the XTEST extension): keys go to whichever window holds the server's input focus,
// as a user's keys do. A notice comes to the front without taking the keyboard, never covers
// an open dialog, and its buttons work while that dialog is modal. Runs on the private Xvfb
// that XvfbMain.cpp starts (no window manager: the focus moves only when a program asks).
#include "download/DownCompleteMsgForm_Unit.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tests/support/TestUtil.h"
#include "X11MainWindowFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace {

// A connection of our own to the test's X server that types and clicks through XTEST.
class TXInput {
public:
  TXInput() : FConnection(xcb_connect(nullptr, nullptr)) {
    if (!Connected()) return;
    const xcb_setup_t *Setup = xcb_get_setup(FConnection);
    FRoot = xcb_setup_roots_iterator(Setup).data->root;
    // The key that gives each character without a modifier (its first key symbol).
    const xcb_keycode_t First = Setup->min_keycode;
    const int Count = Setup->max_keycode - First + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> Map(
        xcb_get_keyboard_mapping_reply(FConnection, xcb_get_keyboard_mapping(FConnection, First, uint8_t(Count)),
                                       nullptr),
        &std::free);
    if (!Map) return;
    const xcb_keysym_t *Symbols = xcb_get_keyboard_mapping_keysyms(Map.get());
    for (int Key = 0; Key < Count; ++Key) {
      const xcb_keysym_t Symbol = Symbols[Key * Map->keysyms_per_keycode];
      if (Symbol >= 0x20 && Symbol < 0x7f && !FKeys.count(char(Symbol)))
        FKeys[char(Symbol)] = xcb_keycode_t(First + Key);
    }
  }
  ~TXInput() { xcb_disconnect(FConnection); }
  TXInput(const TXInput &) = delete;
  TXInput &operator=(const TXInput &) = delete;

  bool Connected() const { return xcb_connection_has_error(FConnection) == 0; }
  bool CanType(const QString &AText) const {
    for (const QChar C : AText)
      if (!FKeys.count(char(C.unicode()))) return false;
    return true;
  }

  // Presses and releases the key of each character, as the keyboard would.
  void Type(const QString &AText) {
    for (const QChar C : AText) {
      const xcb_keycode_t Key = FKeys.at(char(C.unicode()));
      xcb_test_fake_input(FConnection, XCB_KEY_PRESS, Key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      xcb_test_fake_input(FConnection, XCB_KEY_RELEASE, Key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    Sync();
  }

  // Moves the pointer to AAt (screen coordinates) and clicks the first button there.
  void Click(const QPoint &AAt) {
    xcb_test_fake_input(FConnection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, FRoot, int16_t(AAt.x()), int16_t(AAt.y()),
                        0);
    xcb_test_fake_input(FConnection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(FConnection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    Sync();
  }

  // The window that holds the server's input focus.
  xcb_window_t Focus() const {
    std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&std::free)> Reply(
        xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr), &std::free);
    return Reply ? Reply->focus : xcb_window_t(XCB_NONE);
  }

  // The top-level windows from the bottom of the stack to its top.
  std::vector<xcb_window_t> Stack() const {
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> Reply(
        xcb_query_tree_reply(FConnection, xcb_query_tree(FConnection, FRoot), nullptr), &std::free);
    if (!Reply) return {};
    const xcb_window_t *Children = xcb_query_tree_children(Reply.get());
    return std::vector<xcb_window_t>(Children, Children + xcb_query_tree_children_length(Reply.get()));
  }

private:
  // A round trip: the server has taken every request before it answers.
  void Sync() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }

  xcb_connection_t *FConnection;
  xcb_window_t FRoot = XCB_NONE;
  std::map<char, xcb_keycode_t> FKeys;
};

// Lets the program take up what the server sent it for a while.
void Settle(int AMs = 150) {
  WaitUntil([] { return false; }, AMs);
}

class NoticeFocus : public TX11MainWindowTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FInput.Connected());
    ASSERT_TRUE(FInput.CanType(QStringLiteral("127.0.0.1")));
    TX11MainWindowTest::SetUp();
    if (HasFatalFailure()) return;
    FForm->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(FForm.get(), 30000));
  }

  // Types AText in three parts, a completion notice appearing after each of the first two
  // parts and again after the last one: three notices in all.
  void TypeWhileNoticesAppear(const QString &AText) {
    const qsizetype Third = AText.size() / 3;
    const QStringList Parts{AText.left(Third), AText.mid(Third, Third), AText.mid(2 * Third)};
    for (int I = 0; I < 3; ++I) {
      FInput.Type(Parts[I]);
      Settle(50);
      ShowDownCompleteMsg(QStringLiteral("文档%1").arg(I), QStringLiteral("/d/文档%1.txt").arg(I));
      Settle();
    }
  }

  TXInput FInput;
};

TEST_F(NoticeFocus, KeysTypedIntoTheSearchBoxWhileNoticesAppearAllArrive) {
  FForm->SearchEdit->setFocus();
  ASSERT_TRUE(WaitUntil([&] { return FInput.Focus() == xcb_window_t(FForm->winId()); }, 5000));

  TypeWhileNoticesAppear(QStringLiteral("127.0.0.1"));

  EXPECT_TRUE(WaitUntil([&] { return FForm->SearchEdit->text() == QLatin1String("127.0.0.1"); }, 5000))
      << "the search box holds " << FForm->SearchEdit->text().toStdString();
  TDownCompleteMsgForm *Notice = DownCompleteMsgForm();
  ASSERT_NE(Notice, nullptr);
  EXPECT_TRUE(Notice->isVisible());
  EXPECT_EQ(Notice->FileTitle(), "文档2");
  EXPECT_EQ(FInput.Focus(), xcb_window_t(FForm->winId()));
  EXPECT_EQ(QApplication::activeWindow(), FForm.get());
  // In front of the main window.
  const std::vector<xcb_window_t> Stack = FInput.Stack();
  const auto Place = [&](QWidget *AWindow) {
    return std::find(Stack.begin(), Stack.end(), xcb_window_t(AWindow->winId())) - Stack.begin();
  };
  EXPECT_GT(Place(Notice), Place(FForm.get()));
}

// The new-task dialog open (modal) while three notices appear: what is typed into its field
// arrives, no notice covers it, and the notice's own button closes the notice while the dialog
// stays open.
TEST_F(NoticeFocus, NoticesBesideAnOpenDialogTakeNoKeysAndTheirButtonsWork) {
  FForm->MainPageControl->setCurrentWidget(FForm->DownPanelTabSheet);
  QString Typed;
  QRect DialogFrame, NoticeFrame, Screen;
  bool Driven = false, NoticeClosed = false, DialogStayed = false;
  QTimer Poll;
  Poll.setInterval(20);
  QObject::connect(&Poll, &QTimer::timeout, [&] {
    auto *Dialog = qobject_cast<TNewDownTaskForm *>(QApplication::activeModalWidget());
    if (Driven || !Dialog || !Dialog->isVisible()) return;
    Driven = true;
    Poll.stop();
    if (QTest::qWaitForWindowActive(Dialog, 10000) &&
        WaitUntil([&] { return FInput.Focus() == xcb_window_t(Dialog->winId()); }, 5000)) {
      TypeWhileNoticesAppear(QStringLiteral("127.0.0.1"));
      WaitUntil([&] { return Dialog->UrlEdit->text() == QLatin1String("127.0.0.1"); }, 5000);
      Typed = Dialog->UrlEdit->text();
      DialogFrame = Dialog->frameGeometry();
      if (QPointer<TDownCompleteMsgForm> Notice = DownCompleteMsgForm()) {
        NoticeFrame = Notice->frameGeometry();
        Screen = Notice->screen()->availableGeometry();
        const QPushButton *Close = Notice->CloseButton;
        FInput.Click(Close->mapToGlobal(Close->rect().center()));
        NoticeClosed = WaitUntil([&] { return Notice.isNull() || !Notice->isVisible(); }, 5000);
      }
      DialogStayed = QApplication::activeModalWidget() == Dialog && Dialog->isVisible();
    }
    Dialog->reject();
  });
  Poll.start();
  QTest::mouseClick(FForm->NewDownTaskButton, Qt::LeftButton);
  Poll.stop();

  ASSERT_TRUE(Driven);
  EXPECT_EQ(Typed, "127.0.0.1");
  ASSERT_FALSE(NoticeFrame.isEmpty());
  EXPECT_FALSE(NoticeFrame.intersects(DialogFrame)) << "notice at " << NoticeFrame.x() << "," << NoticeFrame.y()
                                                    << " dialog at " << DialogFrame.x() << "," << DialogFrame.y();
  EXPECT_TRUE(Screen.contains(NoticeFrame));
  EXPECT_TRUE(NoticeClosed) << "the notice's close button did nothing while the dialog was open";
  EXPECT_TRUE(DialogStayed);
}

}  // namespace
