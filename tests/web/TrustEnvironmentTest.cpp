// What a build trusts follows OpenSSL's convention: SSL_CERT_FILE and SSL_CERT_DIR in the
// environment replace the system's trust store. A test authority that nothing else trusts
// is trusted by a child process through either, and by none without.

#include "tests/support/FakeService.h"
#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class TrustEnvironment : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    FService.StartTls(FAuthority.Issue());
    FService.SetHandler([](const TFakeRequest &) { return TFakeResponse::Ok("trusted"); });
    FAuthorityFile = FFolder.filePath(QStringLiteral("authority.pem"));
    FAuthority.WriteCertificate(FAuthorityFile);
    FOtherFile = FFolder.filePath(QStringLiteral("other.pem"));
    TTestAuthority::Create(QStringLiteral("Another Authority")).WriteCertificate(FOtherFile);
    ASSERT_TRUE(QDir().mkpath(FEmptyDir));
  }

  // Runs the probe with the variables AVariables (name, value; an empty value unsets it) over
  // the test's environment; returns its exit status, or -1 when it did not end normally.
  int Probe(const QList<QPair<QString, QString>> &AVariables) {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const auto &[Name, Value] : AVariables)
      if (Value.isEmpty())
        Environment.remove(Name);
      else
        Environment.insert(Name, Value);
    QProcess Process;
    Process.setProcessEnvironment(Environment);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(QStringLiteral(PAGELIFT_TRUST_PROBE), {FService.TlsUrl(QStringLiteral("/"))});
    if (!Process.waitForFinished(60000) || Process.exitStatus() != QProcess::NormalExit) return -1;
    FOutput = Process.readAll();
    return Process.exitCode();
  }

  QTemporaryDir FFolder;
  const QString FEmptyDir = FFolder.filePath(QStringLiteral("empty"));
  TTestAuthority FAuthority = TTestAuthority::Create(QStringLiteral("Environment Authority"));
  TFakeService FService;
  QString FAuthorityFile;
  QString FOtherFile;
  QByteArray FOutput;
};

TEST_F(TrustEnvironment, SslCertFileDecidesWhatIsTrusted) {
  EXPECT_EQ(Probe({{"SSL_CERT_FILE", FAuthorityFile}, {"SSL_CERT_DIR", FEmptyDir}}), 0) << FOutput.data();
  EXPECT_EQ(FOutput, "200\n");
  // Another file, or none: the authority is trusted nowhere else.
  EXPECT_EQ(Probe({{"SSL_CERT_FILE", FOtherFile}, {"SSL_CERT_DIR", FEmptyDir}}), 3) << FOutput.data();
  EXPECT_EQ(Probe({{"SSL_CERT_FILE", QString()}, {"SSL_CERT_DIR", QString()}}), 3) << FOutput.data();
}

TEST_F(TrustEnvironment, SslCertDirDecidesWhatIsTrusted) {
  // A folder of certificates named by their subject's hash, as OpenSSL looks them up.
  const QString Dir = FFolder.filePath(QStringLiteral("certs"));
  ASSERT_TRUE(QDir().mkpath(Dir));
  ASSERT_TRUE(QFile::copy(FAuthorityFile, Dir + QStringLiteral("/authority.pem")));
  QProcess Rehash;
  Rehash.start(QStringLiteral("openssl"), {QStringLiteral("rehash"), Dir});
  ASSERT_TRUE(Rehash.waitForFinished(60000));
  ASSERT_EQ(Rehash.exitCode(), 0) << Rehash.readAllStandardError().data();

  EXPECT_EQ(Probe({{"SSL_CERT_DIR", Dir}, {"SSL_CERT_FILE", FOtherFile}}), 0) << FOutput.data();
  EXPECT_EQ(Probe({{"SSL_CERT_DIR", FEmptyDir}, {"SSL_CERT_FILE", FOtherFile}}), 3) << FOutput.data();
}

}  // namespace
