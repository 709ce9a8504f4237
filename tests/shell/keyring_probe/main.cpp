// The settings of a portable folder with the proxy's password kept in the Secret Service, in a
// process of its own (so that the test runs it under a private session bus and keyring):
//   keyring_probe save FOLDER ADDRESS   saves Proxy=ADDRESS; prints "kept" or "not kept"
//   keyring_probe load FOLDER           reads the settings; prints "password: P" and
//                                       "kept" or "not kept"

#include "shell/AppSettings.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  const QStringList Arguments = App.arguments().mid(1);
  QTextStream Out(stdout);
  if (Arguments.size() < 2) return 2;
  TAppSettings Settings(Arguments[1] + QLatin1Char('/'));
  Settings.SetKeepsProxyPassword(true);
  if (Arguments[0] == QLatin1String("save") && Arguments.size() == 3) {
    Settings.SetProxy(TProxySetting::Fixed(Arguments[2]));
    Settings.Save();
  } else if (Arguments[0] == QLatin1String("load")) {
    Settings.Load();
    TProxy Read;
    Proxy::ParseAddress(Settings.ClientProxy().Address, Read);
    Out << "password: " << Read.Password << '\n';
  } else {
    return 2;
  }
  Out << (Settings.ProxyPasswordKept() ? "kept" : "not kept") << '\n';
  return 0;
}
