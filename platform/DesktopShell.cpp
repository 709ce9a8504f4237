/*
 * Passes documents and folders to the desktop through Qt, and asks the file manager over D-Bus to
 * select a file. That last request is answered later, from the event loop, and an error reply
 * falls back to opening the folder. Instance() picks the shell for each call: the installed test
 * shell if there is one, else the static real one.
 */
#include "platform/DesktopShell.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace {

class TRealDesktopShell final : public TDesktopShell {
public:
  void OpenDocument(const QString &AFileName) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(AFileName));
  }

  void OpenFolder(const QString &AFolder) override {
    QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder));
  }

  void ShowInFolder(const QString &AFileName) override {
    const QString Folder = QFileInfo(AFileName).absolutePath();
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected()) {
      OpenFolder(Folder);
      return;
    }
    QDBusMessage Call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    Call << QStringList{QUrl::fromLocalFile(AFileName).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so that a slow or missing file manager never freezes the window.
    auto *Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call, 5000));
    // Capturing this is sound because the only object of this class is the static
    // RealDesktopShell; Folder is captured by value since ShowInFolder has returned by then. The
    // watcher is still emitting its signal here, hence deleteLater.
    QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Watcher,
                     [this, Folder](QDBusPendingCallWatcher *AWatcher) {
                       if (AWatcher->isError()) OpenFolder(Folder);
                       AWatcher->deleteLater();
                     });
  }
};

TRealDesktopShell RealDesktopShell;
TDesktopShell *TestDesktopShell = nullptr;

}  // namespace

namespace DesktopShell {

TDesktopShell &Instance() { return TestDesktopShell ? *TestDesktopShell : RealDesktopShell; }

void SetDesktopShellForTests(TDesktopShell *AShell) { TestDesktopShell = AShell; }

}  // namespace DesktopShell
