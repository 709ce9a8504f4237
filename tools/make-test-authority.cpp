// make-test-authority DIR: the test authority of the sample service in DIR (ca.pem, and
// ca-key.pem readable by its owner only), made only when either file is missing, so that the
// certificate a build trusts stays the same from one build to the next.

#include "tests/support/TestCertificates.h"

#include <QFileInfo>
#include <QString>

#include <cstdio>
#include <exception>

int main(int argc, char *argv[]) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "Usage: make-test-authority DIR\n");
    return 2;
  }
  const QString Dir = QString::fromLocal8Bit(argv[1]);
  const bool Present =
      QFileInfo::exists(Dir + QStringLiteral("/ca.pem")) && QFileInfo::exists(Dir + QStringLiteral("/ca-key.pem"));
  try {
    TTestAuthority::LoadOrCreate(Dir);
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "make-test-authority: %s: %s\n", argv[1], Error.what());
    return 1;
  }
  if (!Present) std::printf("make-test-authority: made a new test authority in %s\n", argv[1]);
  return 0;
}
