#include "shell/ProxyPasswordStore.h"

#include <QFileInfo>

#include <libsecret/secret.h>

namespace {

const SecretSchema *Schema() {
  static const SecretSchema Proxy = {
      "org.pagelift.Proxy",
      SECRET_SCHEMA_NONE,
      {{"proxy", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &Proxy;
}

}  // namespace

namespace ProxyPasswordStore {

bool Reachable() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !Runtime.isEmpty() && QFileInfo::exists(Runtime + QStringLiteral("/bus"));
}

std::optional<QString> Lookup(const QString &AAddress) {
  if (!Reachable()) return std::nullopt;
  GError *Error = nullptr;
  const QByteArray Key = AAddress.toUtf8();
  gchar *Found = secret_password_lookup_sync(Schema(), nullptr, &Error, "proxy", Key.constData(), nullptr);
  if (Error) g_error_free(Error);
  if (!Found) return std::nullopt;
  const QString Password = QString::fromUtf8(Found);
  secret_password_free(Found);
  return Password;
}

bool Store(const QString &AAddress, const QString &APassword) {
  if (!Reachable()) return false;
  GError *Error = nullptr;
  const QByteArray Key = AAddress.toUtf8();
  const QByteArray Label = "Pagelift proxy " + Key;
  const QByteArray Password = APassword.toUtf8();
  const gboolean Stored =
      secret_password_store_sync(Schema(), SECRET_COLLECTION_DEFAULT, Label.constData(), Password.constData(), nullptr,
                                 &Error, "proxy", Key.constData(), nullptr);
  if (Error) g_error_free(Error);
  return Stored;
}

}  // namespace ProxyPasswordStore
