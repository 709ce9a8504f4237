#pragma once
// Certificates for tests that talk TLS to 127.0.0.1: a test authority, leaves it issues for
// the loopback names, and self-signed leaves. Everything is made at run time with OpenSSL
// (EC P-256 keys, SHA-256 signatures); nothing secret lives in the source tree.
//
//   const TTestAuthority Authority = TTestAuthority::Create();
//   Service.StartTls(Authority.Issue());               // leaf for localhost and 127.0.0.1
//   Authority.WriteCertificate(Dir + "/trusted.pem");  // what the client is told to trust
//
// Every failure throws std::runtime_error carrying OpenSSL's error text.

#include <QByteArray>
#include <QString>
#include <QStringList>

// A certificate chain (the leaf first) and the leaf's private key, both PEM.
struct TTlsIdentity {
  QByteArray CertificatePem;
  QByteArray PrivateKeyPem;
};

// What a leaf certificate is made for and how long it is valid.
struct TLeafOptions {
  // The names of the subjectAltName (none without names).
  QStringList DnsNames{QStringLiteral("localhost")};
  QStringList IpAddresses{QStringLiteral("127.0.0.1")};
  QString CommonName;       // the subject's CN; empty: the first DNS name, else the first address
  int NotBeforeDays = -1;   // relative to now
  int NotAfterDays = 3650;  // relative to now; negative: already expired
};

// A certificate authority of the tests: its self-signed certificate and its key. Copyable.
class TTestAuthority {
public:
  static TTestAuthority Create(const QString &ACommonName = QStringLiteral("Pagelift Test Authority"));
  // Reads ADir/ca.pem and ADir/ca-key.pem; when either is missing, makes a new authority and
  // writes both (the folder made when needed, the key file readable by its owner only).
  static TTestAuthority LoadOrCreate(const QString &ADir);

  QByteArray CertificatePem() const { return FCertificatePem; }
  // Writes the authority's certificate (PEM) to APath.
  void WriteCertificate(const QString &APath) const;
  // A leaf signed by this authority; its chain holds the leaf alone (the authority is the
  // client's to trust, not the server's to send).
  TTlsIdentity Issue(const TLeafOptions &AOptions = {}) const;
  // A leaf that signs itself, which no authority vouches for.
  static TTlsIdentity SelfSigned(const TLeafOptions &AOptions = {});

private:
  TTestAuthority(QByteArray ACertificatePem, QByteArray AKeyPem);

  QByteArray FCertificatePem;
  QByteArray FKeyPem;
};
