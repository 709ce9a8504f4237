// One https fetch with the program's client as the program makes it, trusting what the
// process's environment tells OpenSSL to trust: prints the status, or the failure and its
// kind. Exit status 0 for a fetch that came back with 200, 3 for a certificate that did not
// verify, 1 for any other failure, 2 for a usage error.

#include "web/HttpClient.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QString>

#include <cstdio>

int main(int argc, char **argv) {
  QCoreApplication App(argc, argv);
  if (argc != 2) {
    std::fputs("usage: trust_probe HTTPS-ADDRESS\n", stderr);
    return 2;
  }
  THttpOptions Options;
  Options.ConnectTimeoutMs = 10000;
  Options.ReadTimeoutMs = 10000;
  THttpClient Client(Options);
  QByteArray Body;
  try {
    const int Status = Client.Get(QString::fromLocal8Bit(argv[1]), Body);
    std::printf("%d\n", Status);
    return Status == 200 ? 0 : 1;
  } catch (const EHttpError &E) {
    std::printf("failed: %s\n", E.what());
    return E.Detail == THttpErrorDetail::UntrustedCertificate ? 3 : 1;
  }
}
