// The main of a fuzz target outside the fuzz build: runs LLVMFuzzerTestOneInput once over
// every file of the folders (or files) named on the command line, in name order, so that the
// committed corpus and the regression inputs are checked by every test run. A folder that
// does not exist is skipped; an empty list of inputs is an error (the corpus went missing).

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *AArgc, char ***AArgv);

namespace {

bool RunFile(const QString &APath) {
  QFile File(APath);
  if (!File.open(QIODevice::ReadOnly)) {
    std::fprintf(stderr, "cannot read %s\n", qPrintable(APath));
    return false;
  }
  const QByteArray Data = File.readAll();
  std::fprintf(stderr, "%s (%lld bytes)\n", qPrintable(APath), static_cast<long long>(Data.size()));
  // A copy of its own, exactly as long as the input, so that the address sanitizer sees a
  // read past the end.
  auto *Copy = new std::uint8_t[static_cast<std::size_t>(Data.size())];
  std::copy(Data.constData(), Data.constData() + Data.size(), Copy);
  LLVMFuzzerTestOneInput(Copy, static_cast<std::size_t>(Data.size()));
  delete[] Copy;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  int Inputs = 0;
  bool Ok = true;
  for (int I = 1; I < argc; ++I) {
    const QString Path = QString::fromLocal8Bit(argv[I]);
    const QFileInfo Info(Path);
    if (Info.isDir()) {
      const QStringList Names = QDir(Path).entryList(QDir::Files | QDir::Hidden, QDir::Name);
      for (const QString &Name : Names) {
        if (Name.startsWith(u'.')) continue;  // .gitkeep and the like
        Ok = RunFile(QDir(Path).filePath(Name)) && Ok;
        ++Inputs;
      }
    } else if (Info.isFile()) {
      Ok = RunFile(Path) && Ok;
      ++Inputs;
    }
  }
  std::fprintf(stderr, "%d inputs replayed\n", Inputs);
  if (Inputs == 0) {
    std::fprintf(stderr, "no inputs found\n");
    return 1;
  }
  return Ok ? 0 : 1;
}
