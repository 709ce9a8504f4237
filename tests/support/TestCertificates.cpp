/*
 * Builds X.509 certificates and EC keys in memory with OpenSSL and hands them out as PEM text. An
 * authority holds just its two PEM texts; issuing parses them again into OpenSSL objects, makes a
 * fresh key and leaf, and serialises both. A leaf is assembled in a fixed order: fields and public
 * key, issuer name, extensions, then the signature over all of it. OpenSSL objects live in owning
 * pointers, so an exception thrown halfway still releases them.
 */
#include "tests/support/TestCertificates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace {

// The free function is a template argument, so the deleter has no state and each alias below binds
// one OpenSSL type to its matching release function.
template <typename T, void (*Free)(T *)>
struct TFreer {
  void operator()(T *APointer) const { Free(APointer); }
};
using TKey = std::unique_ptr<EVP_PKEY, TFreer<EVP_PKEY, EVP_PKEY_free>>;
using TCertificate = std::unique_ptr<X509, TFreer<X509, X509_free>>;
using TBio = std::unique_ptr<BIO, TFreer<BIO, BIO_free_all>>;
using TBigNumber = std::unique_ptr<BIGNUM, TFreer<BIGNUM, BN_free>>;
using TExtension = std::unique_ptr<X509_EXTENSION, TFreer<X509_EXTENSION, X509_EXTENSION_free>>;

// Throws with AWhat and the text of every error OpenSSL has queued on this thread.
[[noreturn]] void Fail(const std::string &AWhat) {
  std::string Message = AWhat;
  // ERR_get_error removes the oldest entry and returns 0 once the queue is empty, so a later
  // failure on this thread does not report these errors again.
  while (const unsigned long Code = ERR_get_error()) {
    char Text[256];
    ERR_error_string_n(Code, Text, sizeof Text);
    // The message still equals AWhat just before the first error, which gives "what: first;
    // second; third".
    Message += Message == AWhat ? ": " : "; ";
    Message += Text;
  }
  throw std::runtime_error(Message);
}

// Turns OpenSSL's return codes into exceptions. Callers must compare first, since success is 1 for
// some calls, a positive number or a non-null pointer for others.
void Check(bool AOk, const char *AWhat) {
  if (!AOk) Fail(AWhat);
}

TKey NewKey() {
  TKey Key(EVP_EC_gen("P-256"));
  Check(Key != nullptr, "cannot make an EC P-256 key");
  return Key;
}

// The BIO reads APem's bytes in place without copying them, so APem must outlive the returned
// object. ReadKey and ReadCertificate meet this by finishing the parse before they return.
TBio MemoryOf(const QByteArray &APem) {
  TBio Bio(BIO_new_mem_buf(APem.constData(), static_cast<int>(APem.size())));
  Check(Bio != nullptr, "BIO_new_mem_buf");
  return Bio;
}

// BIO_get_mem_data yields a pointer into the BIO's own buffer. The QByteArray made from it is a
// deep copy, so the result stays valid after the caller's BIO is freed.
QByteArray Drain(BIO *ABio) {
  char *Data = nullptr;
  const long Size = BIO_get_mem_data(ABio, &Data);
  return QByteArray(Data, static_cast<qsizetype>(Size));
}

TKey ReadKey(const QByteArray &APem) {
  TBio Bio = MemoryOf(APem);
  TKey Key(PEM_read_bio_PrivateKey(Bio.get(), nullptr, nullptr, nullptr));
  Check(Key != nullptr, "cannot read a private key");
  return Key;
}

TCertificate ReadCertificate(const QByteArray &APem) {
  TBio Bio = MemoryOf(APem);
  TCertificate Certificate(PEM_read_bio_X509(Bio.get(), nullptr, nullptr, nullptr));
  Check(Certificate != nullptr, "cannot read a certificate");
  return Certificate;
}

QByteArray KeyPem(EVP_PKEY *AKey) {
  TBio Bio(BIO_new(BIO_s_mem()));
  // No cipher and no passphrase are given, so the key is written unencrypted and ReadKey can load
  // it without a password.
  Check(Bio && PEM_write_bio_PrivateKey(Bio.get(), AKey, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "cannot write a private key");
  return Drain(Bio.get());
}

QByteArray CertificatePemOf(X509 *ACertificate) {
  TBio Bio(BIO_new(BIO_s_mem()));
  Check(Bio && PEM_write_bio_X509(Bio.get(), ACertificate) == 1, "cannot write a certificate");
  return Drain(Bio.get());
}

// Adds the extension ANid with the value AValue written as in an OpenSSL configuration file
// ("critical,CA:TRUE"). AContext names the certificate and its issuer.
void AddExtension(X509 *ACertificate, X509V3_CTX *AContext, int ANid, const QByteArray &AValue) {
  TExtension Extension(X509V3_EXT_conf_nid(nullptr, AContext, ANid, AValue.constData()));
  Check(Extension != nullptr, "cannot make a certificate extension");
  // X509_add_ext stores a copy, so Extension still owns its object and frees it here. Position -1
  // appends, keeping the extensions in the order of the calls.
  Check(X509_add_ext(ACertificate, Extension.get(), -1) == 1, "cannot add a certificate extension");
}

// A certificate for AKey named ACommonName, valid from ANotBeforeDays to ANotAfterDays
// (relative to now), with a random serial number; the issuer's name and the signature are
// added by the caller.
TCertificate NewCertificate(EVP_PKEY *AKey, const QString &ACommonName, int ANotBeforeDays, int ANotAfterDays) {
  TCertificate Certificate(X509_new());
  Check(Certificate != nullptr, "X509_new");
  X509 *C = Certificate.get();
  Check(X509_set_version(C, X509_VERSION_3) == 1, "X509_set_version");
  TBigNumber Serial(BN_new());
  // BN_RAND_TOP_ONE sets the highest of the 127 bits, so the serial is positive, never zero, and
  // fits in 16 bytes with the sign bit clear. It is written straight into the certificate's own
  // serial field.
  Check(Serial && BN_rand(Serial.get(), 127, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
            BN_to_ASN1_INTEGER(Serial.get(), X509_get_serialNumber(C)) != nullptr,
        "cannot make a serial number");
  // A null time means the current clock. With -1 and 3650 the certificate became valid a day ago
  // and lasts about ten years; a negative ANotAfterDays gives one that has already expired.
  Check(X509_time_adj_ex(X509_getm_notBefore(C), ANotBeforeDays, 0, nullptr) != nullptr &&
            X509_time_adj_ex(X509_getm_notAfter(C), ANotAfterDays, 0, nullptr) != nullptr,
        "cannot set the validity");
  const QByteArray Name = ACommonName.toUtf8();
  Check(X509_NAME_add_entry_by_txt(X509_get_subject_name(C), "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char *>(Name.constData()),
                                   static_cast<int>(Name.size()), -1, 0) == 1,
        "cannot set the subject name");
  Check(X509_set_pubkey(C, AKey) == 1, "X509_set_pubkey");
  return Certificate;
}

// A leaf for AOptions with the key ALeafKey, issued by AIssuer (nullptr: by itself) and
// signed with AIssuerKey.
TCertificate NewLeaf(EVP_PKEY *ALeafKey, const TLeafOptions &AOptions, X509 *AIssuer, EVP_PKEY *AIssuerKey) {
  const QString CommonName = !AOptions.CommonName.isEmpty()    ? AOptions.CommonName
                             : !AOptions.DnsNames.isEmpty()    ? AOptions.DnsNames.first()
                             : !AOptions.IpAddresses.isEmpty() ? AOptions.IpAddresses.first()
                                                               : QStringLiteral("Pagelift test leaf");
  TCertificate Leaf = NewCertificate(ALeafKey, CommonName, AOptions.NotBeforeDays, AOptions.NotAfterDays);
  X509 *L = Leaf.get();
  // Without an issuer the leaf stands in for it, so its own subject name becomes the issuer name
  // and the extension context refers to the leaf twice.
  X509 *Issuer = AIssuer ? AIssuer : L;
  Check(X509_set_issuer_name(L, X509_get_subject_name(Issuer)) == 1, "X509_set_issuer_name");
  X509V3_CTX Context;
  X509V3_set_ctx(&Context, Issuer, L, nullptr, nullptr, 0);
  AddExtension(L, &Context, NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(L, &Context, NID_key_usage, "critical,digitalSignature");
  AddExtension(L, &Context, NID_ext_key_usage, "serverAuth");
  QStringList Names;
  for (const QString &Dns : AOptions.DnsNames) Names << QStringLiteral("DNS:") + Dns;
  for (const QString &Ip : AOptions.IpAddresses) Names << QStringLiteral("IP:") + Ip;
  if (!Names.isEmpty()) AddExtension(L, &Context, NID_subject_alt_name, Names.join(QLatin1Char(',')).toUtf8());
  // "hash" is computed from the public key, which NewCertificate has already set.
  AddExtension(L, &Context, NID_subject_key_identifier, "hash");
  // The key identifier is copied from the issuer's subject key identifier, and "always" makes a
  // missing one an error. TTestAuthority::Create gives its certificate that extension.
  if (AIssuer) AddExtension(L, &Context, NID_authority_key_identifier, "keyid:always");
  // Signing comes last because the signature covers the names, validity, key and extensions; a
  // change after it would make the signature invalid.
  Check(X509_sign(L, AIssuerKey, EVP_sha256()) > 0, "cannot sign a leaf certificate");
  return Leaf;
}

QByteArray ReadFile(const QString &APath) {
  QFile File(APath);
  if (!File.open(QIODevice::ReadOnly))
    throw std::runtime_error("cannot read " + APath.toStdString() + ": " + File.errorString().toStdString());
  return File.readAll();
}

void WriteFile(const QString &APath, const QByteArray &AData, QFileDevice::Permissions APermissions) {
  QFile File(APath);
  // The permissions are set on creation and again for a file that was there before, so that
  // a key is never readable by others, not even while it is being written.
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate, APermissions) || !File.setPermissions(APermissions) ||
      File.write(AData) != AData.size() || !File.flush())
    throw std::runtime_error("cannot write " + APath.toStdString() + ": " + File.errorString().toStdString());
}

}  // namespace

TTestAuthority::TTestAuthority(QByteArray ACertificatePem, QByteArray AKeyPem)
    : FCertificatePem(std::move(ACertificatePem)), FKeyPem(std::move(AKeyPem)) {}

TTestAuthority TTestAuthority::Create(const QString &ACommonName) {
  TKey Key = NewKey();
  TCertificate Certificate = NewCertificate(Key.get(), ACommonName, -1, 3650);
  X509 *C = Certificate.get();
  // Issuer and subject are the same name, which together with signing by its own key makes this a
  // self-signed root.
  Check(X509_set_issuer_name(C, X509_get_subject_name(C)) == 1, "X509_set_issuer_name");
  X509V3_CTX Context;
  X509V3_set_ctx(&Context, C, C, nullptr, nullptr, 0);
  AddExtension(C, &Context, NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(C, &Context, NID_key_usage, "critical,keyCertSign,cRLSign");
  AddExtension(C, &Context, NID_subject_key_identifier, "hash");
  // Must follow the subject key identifier: the certificate is its own issuer here, so the value
  // is looked up among the extensions added so far.
  AddExtension(C, &Context, NID_authority_key_identifier, "keyid:always");
  Check(X509_sign(C, Key.get(), EVP_sha256()) > 0, "cannot sign the authority's certificate");
  return TTestAuthority(CertificatePemOf(C), KeyPem(Key.get()));
}

TTestAuthority TTestAuthority::LoadOrCreate(const QString &ADir) {
  const QString CertificatePath = ADir + QStringLiteral("/ca.pem");
  const QString KeyPath = ADir + QStringLiteral("/ca-key.pem");
  // An existing pair that is unreadable or mismatched throws below instead of being replaced. If
  // just one file exists, both are written anew, since the old half cannot match a new key.
  if (QFileInfo::exists(CertificatePath) && QFileInfo::exists(KeyPath)) {
    TTestAuthority Authority(ReadFile(CertificatePath), ReadFile(KeyPath));
    // Both must parse and belong together.
    TCertificate Certificate = ReadCertificate(Authority.FCertificatePem);
    TKey Key = ReadKey(Authority.FKeyPem);
    Check(X509_check_private_key(Certificate.get(), Key.get()) == 1,
          "the authority's key does not match its certificate");
    return Authority;
  }
  if (!QDir().mkpath(ADir)) throw std::runtime_error("cannot make the folder " + ADir.toStdString());
  TTestAuthority Authority = Create();
  // The key goes first. If writing fails in between in a new folder, ca.pem is absent and the next
  // call starts over with a fresh pair.
  WriteFile(KeyPath, Authority.FKeyPem, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  Authority.WriteCertificate(CertificatePath);
  return Authority;
}

void TTestAuthority::WriteCertificate(const QString &APath) const {
  WriteFile(APath, FCertificatePem,
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);
}

TTlsIdentity TTestAuthority::Issue(const TLeafOptions &AOptions) const {
  TCertificate Issuer = ReadCertificate(FCertificatePem);
  TKey IssuerKey = ReadKey(FKeyPem);
  TKey Key = NewKey();
  TCertificate Leaf = NewLeaf(Key.get(), AOptions, Issuer.get(), IssuerKey.get());
  return {CertificatePemOf(Leaf.get()), KeyPem(Key.get())};
}

TTlsIdentity TTestAuthority::SelfSigned(const TLeafOptions &AOptions) {
  TKey Key = NewKey();
  // The leaf's own key takes the issuer key's place, so the signature verifies against the public
  // key inside the certificate.
  TCertificate Leaf = NewLeaf(Key.get(), AOptions, nullptr, Key.get());
  return {CertificatePemOf(Leaf.get()), KeyPem(Key.get())};
}
