// The proxy's password between runs: kept by a real Secret Service (gnome-keyring-daemon under
// a private dbus-run-session, its keyring in a temporary home) and read back by the next run,
// never written to Config.ini or anywhere in the clear; without a Secret Service kept nowhere.

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class ProxyPasswordStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    for (const char *Name : {"home", "run", "app"}) ASSERT_TRUE(QDir(FFolder.path()).mkpath(Name));
    QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QString Path(const char *AName) const { return FFolder.filePath(QString::fromLatin1(AName)); }

  // The environment of a desktop-less box: no session bus, a home of its own.
  QProcessEnvironment Environment() const {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    Environment.insert(QStringLiteral("HOME"), Path("home"));
    Environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), Path("run"));
    Environment.insert(QStringLiteral("XDG_DATA_HOME"), Path("home") + QStringLiteral("/data"));
    return Environment;
  }

  // Runs AProgram with AArguments in Environment(); its standard output.
  QByteArray Run(const QString &AProgram, const QStringList &AArguments) {
    QProcess Process;
    Process.setProcessEnvironment(Environment());
    Process.start(AProgram, AArguments);
    EXPECT_TRUE(Process.waitForFinished(120000)) << AProgram.toStdString();
    EXPECT_EQ(Process.exitCode(), 0) << Process.readAllStandardError().toStdString();
    return Process.readAllStandardOutput();
  }

  // The probe's save and then its load, in one private session with a Secret Service.
  QByteArray RunWithKeyring(const QString &AAddress) {
    const QString Program = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (Program.isEmpty()) {
      ADD_FAILURE() << "gnome-keyring-daemon is not installed: run tools/install-deps.sh";
      return {};
    }
    const QString Probe = QStringLiteral("'" PAGELIFT_KEYRING_PROBE "'");
    const QString App = u'\'' + Path("app") + u'\'';
    const QString Script =
        QStringLiteral("printf unlock | gnome-keyring-daemon --unlock --components=secrets >/dev/null && ") + Probe +
        QStringLiteral(" save ") + App + QStringLiteral(" \"$1\" && ") + Probe + QStringLiteral(" load ") + App;
    return Run(QStringLiteral("dbus-run-session"), {QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                                                    Script, QStringLiteral("sh"), AAddress});
  }

  // Whether any file under the temporary folder holds ABytes.
  bool AnyFileHolds(const QByteArray &ABytes) const {
    QDirIterator It(FFolder.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (It.hasNext()) {
      QFile File(It.next());
      if (File.open(QIODevice::ReadOnly) && File.readAll().contains(ABytes)) return true;
    }
    return false;
  }

  QTemporaryDir FFolder;
};

TEST_F(ProxyPasswordStoreTest, TheSecretServiceKeepsItForTheNextRun) {
  EXPECT_EQ(RunWithKeyring(QStringLiteral("http://ann:pa:ss%40word@127.0.0.1:3128")),
            "kept\npassword: pa:ss@word\nkept\n");
  QFile Config(Path("app") + QStringLiteral("/Config.ini"));
  ASSERT_TRUE(Config.open(QIODevice::ReadOnly));
  EXPECT_TRUE(Config.readAll().contains("Proxy=http://ann@127.0.0.1:3128"));
  // Not in Config.ini, and not in the keyring's file in the clear either.
  EXPECT_FALSE(AnyFileHolds("pa:ss@word"));
  EXPECT_FALSE(AnyFileHolds("ss%40word"));
}

TEST_F(ProxyPasswordStoreTest, WithoutASecretServiceItIsKeptNowhere) {
  EXPECT_EQ(Run(QStringLiteral(PAGELIFT_KEYRING_PROBE),
                {QStringLiteral("save"), Path("app"), QStringLiteral("http://ann:secret1@127.0.0.1:3128")}),
            "not kept\n");
  EXPECT_EQ(Run(QStringLiteral(PAGELIFT_KEYRING_PROBE), {QStringLiteral("load"), Path("app")}),
            "password: \nnot kept\n");
  EXPECT_FALSE(AnyFileHolds("secret1"));
}

}  // namespace
