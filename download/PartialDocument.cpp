#include "download/PartialDocument.h"

#include "download/ViewAddresses.h"

#include "platform/DurableFiles.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QRegularExpression>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

namespace {

const QByteArray Magic = "PAGELIFT-RESUME 1\n";
const QString KeptPrefix = QStringLiteral(".pagelift-");
const QString KeptSuffix = QStringLiteral(".resume");
constexpr quint8 HeaderFrame = 'H';
constexpr quint8 StepFrame = 'S';
// No frame is larger than the walk's bound on text, with room for its addresses.
constexpr quint32 MaxFrameBytes = quint32(1) << 30;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_0;

// The frame's check: zlib's CRC-32 (the one of gzip and PNG).
quint32 Crc32(const char *AData, qsizetype ASize) {
  return quint32(::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(AData), uInt(ASize)));
}

void PutLe32(QByteArray &AOut, quint32 AValue) {
  for (int I = 0; I < 4; ++I) AOut += char((AValue >> (8 * I)) & 0xFF);
}

quint32 GetLe32(const char *AData) {
  quint32 Value = 0;
  for (int I = 0; I < 4; ++I) Value |= quint32(static_cast<quint8>(AData[I])) << (8 * I);
  return Value;
}

bool WriteAll(int AHandle, const QByteArray &ABytes) {
  const char *Data = ABytes.constData();
  qsizetype Left = ABytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(AHandle, Data, static_cast<size_t>(Left));
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) return false;
    Data += Written;
    Left -= Written;
  }
  return true;
}

bool ReadAll(int AHandle, QByteArray &ABytes) {
  ABytes.clear();
  char Buffer[1 << 16];
  for (;;) {
    const ssize_t Read = ::read(AHandle, Buffer, sizeof Buffer);
    if (Read < 0 && errno == EINTR) continue;
    if (Read < 0) return false;
    if (Read == 0) return true;
    ABytes.append(Buffer, Read);
  }
}

// The frames of a kept file, read in order until the first that is cut or damaged.
class TFrameReader {
public:
  explicit TFrameReader(const QByteArray &ABytes) : FBytes(ABytes), FAt(Magic.size()) {}
  // The next whole frame's payload; false at the end or at a cut or damaged frame.
  bool Next(QByteArray &APayload) {
    if (FBytes.size() - FAt < 8) return false;
    const quint32 Size = GetLe32(FBytes.constData() + FAt);
    const quint32 Crc = GetLe32(FBytes.constData() + FAt + 4);
    if (Size > MaxFrameBytes || qint64(FBytes.size() - FAt - 8) < qint64(Size)) return false;
    const char *Payload = FBytes.constData() + FAt + 8;
    if (Crc32(Payload, Size) != Crc) return false;
    APayload = QByteArray(Payload, Size);
    FAt += 8 + Size;
    return true;
  }
  // The end of the last whole frame read.
  qsizetype End() const { return FAt; }

private:
  const QByteArray &FBytes;
  qsizetype FAt;
};

// The addresses of a step. Qt's reader of a list makes room for as many items as the list's
// count says before it reads one, so a count out of all proportion to the frame would ask for
// gigabytes; each address takes at least its four-byte length, so a count the frame cannot hold
// marks the step as damaged at once.
bool ReadAddresses(QDataStream &AIn, QStringList &AAddresses) {
  quint32 Count = 0;
  AIn >> Count;
  if (AIn.status() != QDataStream::Ok || qint64(Count) * 4 > AIn.device()->bytesAvailable()) return false;
  AAddresses.reserve(Count);
  for (quint32 I = 0; I < Count; ++I) {
    QString Address;
    AIn >> Address;
    if (AIn.status() != QDataStream::Ok) return false;
    AAddresses.append(std::move(Address));
  }
  return true;
}

}  // namespace

namespace PartialDocument {

QString FileNameFor(const QString &AFolder, const QString &AFileId) {
  // '~' is no character of a bare id: the two shapes never meet.
  const QString Key =
      ViewAddresses::IsBareId(AFileId)
          ? AFileId
          : QLatin1Char('~') +
                QString::fromLatin1(QCryptographicHash::hash(AFileId.toUtf8(), QCryptographicHash::Sha1).toHex());
  return QDir(AFolder).filePath(KeptPrefix + Key + KeptSuffix);
}

bool IsKeptFileName(const QString &AName) {
  if (!AName.startsWith(KeptPrefix) || !AName.endsWith(KeptSuffix)) return false;
  const QString Key = AName.mid(KeptPrefix.size(), AName.size() - KeptPrefix.size() - KeptSuffix.size());
  static const QRegularExpression Hashed(QStringLiteral("^~[0-9a-f]{40}$"));
  return ViewAddresses::IsBareId(Key) || Hashed.match(Key).hasMatch();
}

int RemoveOrphans(const QString &AFolder, const QSet<QString> &AKeep) {
  if (AFolder.isEmpty()) return 0;
  const QDir Folder(AFolder);
  QSet<QString> Keep;
  for (const QString &Path : AKeep) Keep.insert(QFileInfo(Path).absoluteFilePath());
  int Removed = 0;
  const QStringList Names = Folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString &Name : Names) {
    if (!IsKeptFileName(Name)) continue;
    const QString Path = QFileInfo(Folder.filePath(Name)).absoluteFilePath();
    if (!Keep.contains(Path) && RemoveUnheld(Path)) ++Removed;
  }
  return Removed;
}

bool RemoveUnheld(const QString &APath) {
  const QByteArray Encoded = QFile::encodeName(APath);
  const int Handle = ::open(Encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (Handle < 0) return false;
  struct stat Opened {};
  struct stat Named {};
  // A walk that holds it is on its way (another copy of the program); the name must still lead
  // to the file that is locked here.
  const bool Removed = ::fstat(Handle, &Opened) == 0 && S_ISREG(Opened.st_mode) &&
                       ::flock(Handle, LOCK_EX | LOCK_NB) == 0 && ::lstat(Encoded.constData(), &Named) == 0 &&
                       Named.st_dev == Opened.st_dev && Named.st_ino == Opened.st_ino &&
                       ::unlink(Encoded.constData()) == 0;
  ::close(Handle);
  return Removed;
}

}  // namespace PartialDocument

TKeptText::TOpened TKeptText::Open(const QString &APath, const QString &AFileId, const QString &AFirstUrl,
                                   TWalkPlace &APlace, bool ADiscard) {
  Close();
  APlace = TWalkPlace{};
  APlace.NextUrl = AFirstUrl;
  const QByteArray Encoded = QFile::encodeName(APath);
  const int Handle = ::open(Encoded.constData(), O_RDWR | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Handle < 0) return TOpened::Failed;
  struct stat Opened {};
  if (::fstat(Handle, &Opened) != 0 || !S_ISREG(Opened.st_mode)) {
    ::close(Handle);
    return TOpened::Failed;
  }
  if (::flock(Handle, LOCK_EX | LOCK_NB) != 0) {
    ::close(Handle);
    return TOpened::Busy;
  }
  FHandle = Handle;
  FPath = APath;

  QByteArray Bytes;
  if (!ADiscard && !ReadAll(FHandle, Bytes)) {
    Close();
    return TOpened::Failed;
  }
  TOpened Result = TOpened::New;
  if (!Bytes.isEmpty()) {
    Result = TOpened::Damaged;
    TFrameReader Frames(Bytes);
    QByteArray Payload;
    if (Bytes.startsWith(Magic) && Frames.Next(Payload)) {
      QDataStream In(Payload);
      In.setVersion(StreamVersion);
      quint8 Type = 0;
      QString Id, FirstUrl;
      In >> Type >> Id >> FirstUrl;
      if (In.status() == QDataStream::Ok && Type == HeaderFrame) Result = TOpened::Mismatch;
      if (Result == TOpened::Mismatch && Id == AFileId && FirstUrl == AFirstUrl) {
        Result = TOpened::Resumed;
        TWalkPlace Place = APlace;
        qsizetype Good = Frames.End();
        while (Frames.Next(Payload)) {
          QDataStream Step(Payload);
          Step.setVersion(StreamVersion);
          QString NextUrl, Text;
          QStringList Fetched;
          qint32 Position = 0, Total = 0, PagesRead = 0;
          Step >> Type >> NextUrl >> Position >> Total >> PagesRead >> Text;
          if (Step.status() != QDataStream::Ok || Type != StepFrame || !ReadAddresses(Step, Fetched)) break;
          Place.NextUrl = NextUrl;
          Place.Position = Position;
          Place.Total = Total;
          Place.PagesRead = PagesRead;
          Place.Text += Text;
          Place.Fetched += Fetched;
          Good = Frames.End();
        }
        // A cut or damaged tail goes, so that the next step follows the last whole one.
        if (Good < Bytes.size() && ::ftruncate(FHandle, Good) != 0) {
          Close();
          return TOpened::Failed;
        }
        APlace = std::move(Place);
        return Result;
      }
    }
  }
  if (!Begin(AFileId, AFirstUrl)) {
    Close();
    return TOpened::Failed;
  }
  return Result;
}

bool TKeptText::Begin(const QString &AFileId, const QString &AFirstUrl) {
  if (::ftruncate(FHandle, 0) != 0) return false;
  QByteArray Payload;
  {
    QDataStream Out(&Payload, QIODevice::WriteOnly);
    Out.setVersion(StreamVersion);
    Out << HeaderFrame << AFileId << AFirstUrl;
  }
  if (!WriteAll(FHandle, Magic) || !WriteFrame(Payload)) return false;
  // The new name lives in the folder.
  DurableFiles::SyncFolderOf(FPath);
  return true;
}

bool TKeptText::WriteFrame(const QByteArray &APayload) {
  QByteArray Frame;
  Frame.reserve(APayload.size() + 8);
  PutLe32(Frame, static_cast<quint32>(APayload.size()));
  PutLe32(Frame, Crc32(APayload.constData(), APayload.size()));
  Frame += APayload;
  return WriteAll(FHandle, Frame) && ::fdatasync(FHandle) == 0;
}

bool TKeptText::Append(const QString &ANextUrl, qint32 APosition, qint32 ATotal, qint32 APagesRead,
                       QStringView ATextAdded, const QStringList &AFetchedAdded) {
  if (FHandle < 0) return false;
  QByteArray Payload;
  {
    QDataStream Out(&Payload, QIODevice::WriteOnly);
    Out.setVersion(StreamVersion);
    Out << StepFrame << ANextUrl << APosition << ATotal << APagesRead << ATextAdded.toString() << AFetchedAdded;
  }
  if (static_cast<quint64>(Payload.size()) > MaxFrameBytes || !WriteFrame(Payload)) {
    Close();
    return false;
  }
  return true;
}

void TKeptText::Remove() {
  // Also after a step that could not be written closed the file.
  if (FPath.isEmpty()) return;
  ::unlink(QFile::encodeName(FPath).constData());
  Close();
  FPath.clear();
}

void TKeptText::Close() {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}
