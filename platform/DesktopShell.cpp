/*
 * Hands paths to the desktop as local file URLs and turns a refusal into the caller's failure
 * text. The free functions send each request to the shell that Instance picks, the real one or a
 * test's; opening a document or folder reports through the returned bool at once. Showing a file
 * asks the file manager over the session bus and falls back to opening the folder, so its failure
 * can arrive after the call has returned.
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
  bool OpenDocument(const QString &AFileName) override {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(AFileName));
  }

  bool OpenFolder(const QString &AFolder) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(AFolder)); }

  void ShowInFolder(const QString &AFileName, const TShowFailed &AFailed) override {
    const QString Folder = QFileInfo(AFileName).absolutePath();
    QDBusConnection Bus = QDBusConnection::sessionBus();
    if (!Bus.isConnected()) {
      if (!OpenFolder(Folder) && AFailed) AFailed(Folder);
      return;
    }
    QDBusMessage Call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // The path travels as a fully encoded URL, so a space becomes %20; the empty second argument
    // is the startup id.
    Call << QStringList{QUrl::fromLocalFile(AFileName).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous, so that a slow or missing file manager never freezes the window.
    auto *Watcher = new QDBusPendingCallWatcher(Bus.asyncCall(Call, 5000));
    // Folder and AFailed are captured by value because the answer comes after this call has
    // returned. An error reply, or none within 5000 ms, arrives here as an error, and the folder
    // is opened instead.
    QObject::connect(Watcher, &QDBusPendingCallWatcher::finished, Watcher,
                     [this, Folder, AFailed](QDBusPendingCallWatcher *AWatcher) {
                       if (AWatcher->isError() && !OpenFolder(Folder) && AFailed) AFailed(Folder);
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

QString CannotOpenText(const QString &APath) { return QStringLiteral("无法打开：") + APath; }

void OpenDocument(const QString &AFileName, const TOpenFailure &AOnFailure) {
  if (!Instance().OpenDocument(AFileName) && AOnFailure) AOnFailure(CannotOpenText(AFileName));
}

void OpenFolder(const QString &AFolder, const TOpenFailure &AOnFailure) {
  if (!Instance().OpenFolder(AFolder) && AOnFailure) AOnFailure(CannotOpenText(AFolder));
}

void ShowInFolder(const QString &AFileName, const TOpenFailure &AOnFailure) {
  Instance().ShowInFolder(AFileName, [AOnFailure](const QString &AFolder) {
    if (AOnFailure) AOnFailure(CannotOpenText(AFolder));
  });
}

}  // namespace DesktopShell
