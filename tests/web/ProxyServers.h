#pragma once
// Real proxy servers for the client's tests, Debian's own programs (installed by
// tools/install-deps.sh), started on 127.0.0.1 on a free port in the foreground, with their
// log read back:
//   TTinyproxy      HTTP proxy with CONNECT, optionally asking for a user and password
//   TMicrosocks     SOCKS5 proxy, optionally asking for a user and password
// A program that is missing, or does not start, throws: the tests fail, never skip.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <pwd.h>
#include <grp.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace ProxyServers {

inline QString Program(const QString &AName) {
  QString Path = QStandardPaths::findExecutable(AName);
  if (Path.isEmpty())
    Path = QStandardPaths::findExecutable(AName, {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
  if (Path.isEmpty()) throw std::runtime_error(AName.toStdString() + " is not installed: run tools/install-deps.sh");
  return Path;
}

// A port of 127.0.0.1 that was free a moment ago.
inline quint16 FreePort() {
  QTcpServer Probe;
  if (!Probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0)) throw std::runtime_error("no free port");
  return Probe.serverPort();
}

// A started proxy program; stopped (killed and waited for) when the object goes.
class TProxyProgram {
public:
  TProxyProgram() = default;
  TProxyProgram(const TProxyProgram &) = delete;
  TProxyProgram &operator=(const TProxyProgram &) = delete;
  virtual ~TProxyProgram() { Stop(); }

  quint16 Port() const { return FPort; }
  // Everything it logged so far.
  QByteArray Log() {
    if (FProcess) {
      FProcess->waitForReadyRead(0);
      FLog += FProcess->readAll();
    }
    return FLog;
  }
  // Waits until the log holds AText (or the program ends): the proxy logs a request while
  // it serves it, which may be after the client has its answer.
  bool WaitForLog(const QByteArray &AText) {
    while (!Log().contains(AText))
      if (!FProcess || FProcess->state() != QProcess::Running || !FProcess->waitForReadyRead(10000))
        return Log().contains(AText);
    return true;
  }

  void Stop() {
    if (!FProcess) return;
    FProcess->kill();
    FProcess->waitForFinished(10000);
    FLog += FProcess->readAll();
    FProcess.reset();
  }

protected:
  // Starts AProgram with AArguments on a free port that AArgumentsOf puts in; ready once
  // AReady is in its log, or, with an empty AReady, once it takes a connection.
  template <class TArgumentsOf>
  void Start(const QString &AProgram, TArgumentsOf AArgumentsOf, const QByteArray &AReady) {
    std::string Why;
    for (int Try = 0; Try < 5; ++Try) {
      FPort = FreePort();
      FLog.clear();
      FProcess = std::make_unique<QProcess>();
      FProcess->setProcessChannelMode(QProcess::MergedChannels);
      FProcess->start(AProgram, AArgumentsOf(FPort));
      if (!FProcess->waitForStarted(10000)) throw std::runtime_error(AProgram.toStdString() + " does not start");
      if (AReady.isEmpty() ? Connectable() : WaitForLog(AReady)) return;
      Why = Log().toStdString();
      Stop();  // the port was taken meanwhile: another one
    }
    throw std::runtime_error(AProgram.toStdString() + " does not serve: " + Why);
  }

private:
  bool Connectable() {
    while (FProcess->state() == QProcess::Running) {
      QTcpSocket Socket;
      Socket.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), FPort);
      if (Socket.waitForConnected(2000)) return true;
      // Refused: the program has not bound its port yet; it ends at once if it cannot.
      FProcess->waitForFinished(20);
    }
    return false;
  }

  std::unique_ptr<QProcess> FProcess;
  QByteArray FLog;
  quint16 FPort = 0;
};

// tinyproxy with a configuration of its own in a temporary folder: listening on 127.0.0.1,
// taking clients of 127.0.0.1, running as the current user (as root it would otherwise change
// to its configured user), no Via line, every request logged.
class TTinyproxy : public TProxyProgram {
public:
  explicit TTinyproxy(const QString &AUser = QString(), const QString &APassword = QString()) {
    const passwd *User = getpwuid(getuid());
    const group *Group = getgrgid(getgid());
    if (!User || !Group) throw std::runtime_error("no name for the current user or group");
    const QString Config = FFolder.filePath(QStringLiteral("tinyproxy.conf"));
    Start(
        Program(QStringLiteral("tinyproxy")),
        [&](quint16 APort) {
          QFile File(Config);
          if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw std::runtime_error("cannot write tinyproxy.conf");
          QByteArray Text = "Port " + QByteArray::number(APort) +
                            "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\nMaxClients 20\nAllow 127.0.0.1\n"
                            "DisableViaHeader Yes\nUser " +
                            QByteArray(User->pw_name) + "\nGroup " + QByteArray(Group->gr_name) + "\n";
          if (!AUser.isEmpty()) Text += "BasicAuth " + AUser.toUtf8() + ' ' + APassword.toUtf8() + '\n';
          File.write(Text);
          return QStringList{QStringLiteral("-d"), QStringLiteral("-c"), Config};
        },
        "Accepting connections");
  }

private:
  QTemporaryDir FFolder;
};

// microsocks on 127.0.0.1; with a user, it takes only that user and password.
class TMicrosocks : public TProxyProgram {
public:
  explicit TMicrosocks(const QString &AUser = QString(), const QString &APassword = QString()) {
    Start(
        Program(QStringLiteral("microsocks")),
        [&](quint16 APort) {
          QStringList Arguments{QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(APort)};
          if (!AUser.isEmpty()) Arguments << QStringLiteral("-u") << AUser << QStringLiteral("-P") << APassword;
          return Arguments;
        },
        QByteArray());
  }
};

}  // namespace ProxyServers
