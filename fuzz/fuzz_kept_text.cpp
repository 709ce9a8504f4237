// A walk's kept place as the download worker reads it back: the input's bytes are the frames
// of a file ".pagelift-doc.resume". The input is read as records: a 16-bit little-endian length
// and that many bytes of a frame's payload, written behind the file's first line with its
// length and a right check (a length with its top bit set gets a wrong check); bytes that do
// not make a whole record are the file's cut tail, written as they are.
//
// Checked for every input:
// - the file opens as new, damaged, of another walk or resumed (it is not held, it is a plain
//   file), never failing or throwing;
// - the place read back holds no more text than the file has bytes;
// - a step appended to it and the file read again give this walk's place, resumed: the
//   step's address, numbers and text behind the text read before (an empty place for a file
//   that was not this walk's), and the addresses before it.

#include "FuzzCheck.h"

#include "download/PartialDocument.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <zlib.h>

namespace {

const QString Id = QStringLiteral("doc");
const QString First = QStringLiteral("http://127.0.0.1:1/view/doc?pn=1");

const QTemporaryDir &Folder() {
  static const QString Base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath();
  static const QTemporaryDir Dir(Base + QStringLiteral("/pagelift-fuzz-XXXXXX"));
  FUZZ_CHECK(Dir.isValid(), "a temporary folder for the file");
  return Dir;
}

quint32 Crc32(const char *AData, qsizetype ASize) {
  return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(AData), uInt(ASize)));
}

void PutLe32(QByteArray &AOut, quint32 AValue) {
  for (int I = 0; I < 4; ++I) AOut += char((AValue >> (8 * I)) & 0xFF);
}

QByteArray FileOf(const QByteArray &AInput) {
  QByteArray File = "PAGELIFT-RESUME 1\n";
  qsizetype At = 0;
  while (AInput.size() - At >= 2) {
    const quint16 Head = quint16(quint8(AInput[At]) | (quint8(AInput[At + 1]) << 8));
    const qsizetype Length = Head & 0x7FFF;
    if (AInput.size() - At - 2 < Length) break;
    const char *Payload = AInput.constData() + At + 2;
    PutLe32(File, quint32(Length));
    PutLe32(File, Crc32(Payload, Length) ^ ((Head & 0x8000) ? 1u : 0u));
    File.append(Payload, Length);
    At += 2 + Length;
  }
  File += AInput.mid(At);
  return File;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *AData, std::size_t ASize) {
  const QString Path = PartialDocument::FileNameFor(Folder().path(), Id);
  const QByteArray Bytes = FileOf(FuzzInput::Bytes(AData, ASize));
  {
    QFile File(Path);
    FUZZ_CHECK(File.open(QIODevice::WriteOnly | QIODevice::Truncate), "the file can be written");
    FUZZ_CHECK(File.write(Bytes) == Bytes.size(), "the file is written whole");
  }

  TWalkPlace Before;
  {
    TKeptText Kept;
    const TKeptText::TOpened Opened = Kept.Open(Path, Id, First, Before);
    FUZZ_CHECK(Opened != TKeptText::TOpened::Failed && Opened != TKeptText::TOpened::Busy,
               "a plain file that no walk holds opens");
    FUZZ_CHECK(Before.Text.size() * qsizetype(sizeof(QChar)) <= Bytes.size(), "no more text than the file holds");
    if (Opened != TKeptText::TOpened::Resumed) {
      FUZZ_CHECK(Before.Text.isEmpty() && Before.PagesRead == 0 && Before.NextUrl == First,
                 "a file that is not this walk's place gives the walk's start");
    }
    FUZZ_CHECK(Kept.Append(QStringLiteral("http://127.0.0.1:1/next"), 7, 9, Before.PagesRead + 1,
                           QStringLiteral("added"), {QStringLiteral("127.0.0.1:1/a")}),
               "a step is appended");
  }

  TWalkPlace After;
  TKeptText Again;
  FUZZ_CHECK(Again.Open(Path, Id, First, After) == TKeptText::TOpened::Resumed, "the file is this walk's place now");
  FUZZ_CHECK(After.NextUrl == QStringLiteral("http://127.0.0.1:1/next") && After.Position == 7 && After.Total == 9 &&
                 After.PagesRead == Before.PagesRead + 1,
             "the step's address and numbers are read back");
  FUZZ_CHECK(After.Text == Before.Text + QStringLiteral("added"), "the step's text follows the text before");
  FUZZ_CHECK(After.Fetched == Before.Fetched + QStringList{QStringLiteral("127.0.0.1:1/a")},
             "the step's addresses follow those before");
  Again.Remove();
  return 0;
}
