// Window titles as the X server holds them: the title that a window manager reads
// (_NET_WM_NAME, read back through a connection of our own) of every kind of window the
// program shows, each opened the way the running program opens it, with the main window up
// and the application title set as at the program's start. Runs on the private Xvfb that
// XvfbMain.cpp starts.
#include "download/DownCompleteMsgForm_Unit.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "shell/Application.h"
#include "shell/MainForm_Unit.h"
#include "tests/support/TestUtil.h"
#include "X11MainWindowFixture.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace {

// A client connection of our own to the test's X server, as a window manager has one.
class TXConnection {
public:
  TXConnection() : FConnection(xcb_connect(nullptr, nullptr)) {
    if (Connected()) {
      FNetWmName = Atom("_NET_WM_NAME");
      FUtf8String = Atom("UTF8_STRING");
    }
  }
  ~TXConnection() { xcb_disconnect(FConnection); }
  TXConnection(const TXConnection &) = delete;
  TXConnection &operator=(const TXConnection &) = delete;

  bool Connected() const { return xcb_connection_has_error(FConnection) == 0; }

  // The window's _NET_WM_NAME (UTF-8) as the server holds it; "<none>" when it has none.
  std::string NetWmName(WId AWindow) const { return Property(AWindow, FNetWmName, FUtf8String); }

  // The class half of the window's WM_CLASS ("instance\0class\0"); "<none>" without one.
  std::string WmClassName(WId AWindow) const {
    const std::string WmClass = Property(AWindow, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING);
    const size_t End = WmClass.find('\0');
    if (End == std::string::npos) return "<none>";
    const std::string ClassName = WmClass.substr(End + 1);
    return ClassName.substr(0, ClassName.find('\0'));
  }

private:
  std::string Property(WId AWindow, xcb_atom_t AProperty, xcb_atom_t AType) const {
    const xcb_get_property_cookie_t Cookie =
        xcb_get_property(FConnection, 0, xcb_window_t(AWindow), AProperty, AType, 0, 4096);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> Reply(
        xcb_get_property_reply(FConnection, Cookie, nullptr), &std::free);
    if (!Reply || Reply->type == XCB_ATOM_NONE) return "<none>";
    return std::string(static_cast<const char *>(xcb_get_property_value(Reply.get())),
                       size_t(xcb_get_property_value_length(Reply.get())));
  }

  xcb_atom_t Atom(const char *AName) const {
    const xcb_intern_atom_cookie_t Cookie = xcb_intern_atom(FConnection, 0, uint16_t(strlen(AName)), AName);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> Reply(
        xcb_intern_atom_reply(FConnection, Cookie, nullptr), &std::free);
    return Reply ? Reply->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  xcb_connection_t *FConnection;
  xcb_atom_t FNetWmName = XCB_ATOM_NONE;
  xcb_atom_t FUtf8String = XCB_ATOM_NONE;
};

class WindowTitles : public TX11MainWindowTest {
protected:
  void SetUp() override {
    ASSERT_TRUE(FServer.Connected());
    TX11MainWindowTest::SetUp();
  }

  std::string TitleOf(QWidget *AWindow) const { return FServer.NetWmName(AWindow->winId()); }

  // Runs AOpen, which opens a window and may stay in that window's modal loop; once AFind
  // gives the window and it is on the screen, reads its title and closes it. Returns the
  // title read, or "<not shown>".
  std::string TitleOfWindowOpenedBy(const std::function<void()> &AOpen, const std::function<QWidget *()> &AFind) {
    std::string Title = "<not shown>";
    bool Read = false;
    QTimer Poll;
    Poll.setInterval(20);
    QObject::connect(&Poll, &QTimer::timeout, [&] {
      QWidget *Window = AFind();
      if (Read || !Window || !Window->isVisible()) return;
      Read = true;
      Poll.stop();
      if (QTest::qWaitForWindowExposed(Window, 30000)) Title = TitleOf(Window);
      if (auto *Dialog = qobject_cast<QDialog *>(Window))
        Dialog->done(0);
      else
        Window->close();
    });
    Poll.start();
    AOpen();
    EXPECT_TRUE(WaitUntil([&] { return Read; }, 30000));
    Poll.stop();
    return Title;
  }

  TXConnection FServer;
};

TEST_F(WindowTitles, MainWindow) { EXPECT_EQ(TitleOf(FForm.get()), "Quirewell"); }

// Docks and task bars on X11 find the menu entry of a window by its class: the desktop entry's
// StartupWMClass is the class the program's windows carry.
TEST_F(WindowTitles, WindowClassIsTheDesktopEntrysStartupWMClass) {
  QFile Entry(QStringLiteral(PAGELIFT_DESKTOP_ENTRY));
  ASSERT_TRUE(Entry.open(QIODevice::ReadOnly | QIODevice::Text)) << PAGELIFT_DESKTOP_ENTRY;
  QString StartupWMClass;
  for (const QString &Line : QString::fromUtf8(Entry.readAll()).split(QLatin1Char('\n')))
    if (Line.startsWith(QLatin1String("StartupWMClass="))) StartupWMClass = Line.mid(int(qstrlen("StartupWMClass=")));
  ASSERT_FALSE(StartupWMClass.isEmpty());
  EXPECT_EQ(FServer.WmClassName(FForm->winId()), StartupWMClass.toStdString());
}

// A window the running program opens: how it is opened, how it is found, and its title.
struct TWindowCase {
  const char *Name;
  std::function<void(TMainForm &)> Open;
  std::function<QWidget *()> Find;
  const char *Title;
};

void PrintTo(const TWindowCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class WindowTitlesOfWindows : public WindowTitles, public ::testing::WithParamInterface<TWindowCase> {};

QWidget *ModalWindow() { return QApplication::activeModalWidget(); }

TEST_P(WindowTitlesOfWindows, TitleIsExactlyTheWindowsOwn) {
  const TWindowCase &C = GetParam();
  EXPECT_EQ(TitleOfWindowOpenedBy([&] { C.Open(*FForm); }, C.Find), C.Title);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTitlesOfWindows,
    ::testing::Values(
        TWindowCase{"CompletionNotice",
                    [](TMainForm &) { ShowDownCompleteMsg(QStringLiteral("红楼梦"), QStringLiteral("/d/红楼梦.txt")); },
                    [] { return static_cast<QWidget *>(DownCompleteMsgForm()); }, "下载完成"},
        TWindowCase{"NewTaskDialog",
                    [](TMainForm &AForm) {
                      AForm.MainPageControl->setCurrentWidget(AForm.DownPanelTabSheet);
                      QTest::mouseClick(AForm.NewDownTaskButton, Qt::LeftButton);
                    },
                    &ModalWindow, "新建下载任务"},
        TWindowCase{"MessageBox", [](TMainForm &AForm) { ShowInfoMessage(&AForm, QStringLiteral("设置已经保存!")); },
                    &ModalWindow, "提示"},
        // The general error dialog carries the application title.
        TWindowCase{"GeneralErrorDialog",
                    [](TMainForm &) { ShowGeneralError(QStringLiteral("Unable to write to /x/Config.ini")); },
                    &ModalWindow, "Quirewell"}),
    [](const ::testing::TestParamInfo<TWindowCase> &AInfo) { return std::string(AInfo.param.Name); });

}  // namespace
