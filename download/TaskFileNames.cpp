#include "download/TaskFileNames.h"

#include "platform/TextHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace TaskFileNames {

namespace {

// Control characters, and the marks that change the direction in which a name is shown.
bool IsRemovedFromNames(char16_t AUnit) {
  return AUnit < 0x20 || (AUnit >= 0x7F && AUnit <= 0x9F) || (AUnit >= 0x202A && AUnit <= 0x202E) ||
         (AUnit >= 0x2066 && AUnit <= 0x2069);
}

TFileIdentity IdentityOfStat(const struct stat &AStat) {
  if (!S_ISREG(AStat.st_mode)) return {};
  TFileIdentity Identity;
  Identity.Known = true;
  Identity.Device = static_cast<quint64>(AStat.st_dev);
  Identity.Inode = static_cast<quint64>(AStat.st_ino);
  Identity.Size = static_cast<qint64>(AStat.st_size);
  Identity.ModifiedNs = qint64(AStat.st_mtim.tv_sec) * 1000000000 + AStat.st_mtim.tv_nsec;
  return Identity;
}

}  // namespace

QString MakeSafeFileName(const QString &ATitle) {
  static const QChar Replaced[] = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|', QChar(0)};
  QString Result = ATitle;
  for (QChar C : Replaced) Result.replace(C, QChar(u' '));
  Result.removeIf([](QChar C) { return IsRemovedFromNames(C.unicode()); });
  Result = TextHelpers::TrimControl(Result);
  if (Result.isEmpty()) return QStringLiteral("新建任务");
  return Result;
}

QString CutToUtf8Bytes(const QString &AText, int AMaxBytes) {
  int Bytes = 0;
  qsizetype I = 0;
  while (I < AText.size()) {
    const char16_t U = AText.at(I).unicode();
    qsizetype Units = 1;
    int Size;
    if (QChar::isHighSurrogate(U) && I + 1 < AText.size() && QChar::isLowSurrogate(AText.at(I + 1).unicode())) {
      Units = 2;
      Size = 4;
    } else if (U < 0x80) {
      Size = 1;
    } else if (U < 0x800) {
      Size = 2;
    } else {
      Size = 3;  // also a lone surrogate, which UTF-8 writes as a 3-byte replacement
    }
    if (Bytes + Size > AMaxBytes) break;
    Bytes += Size;
    I += Units;
  }
  return AText.left(I);
}

QString CandidateSuffix(int ACounter) {
  return ACounter == 0 ? QStringLiteral(".txt") : QStringLiteral("(%1).txt").arg(ACounter);
}

QString CandidateName(const QString &ACleanTitle, int ACounter) {
  const QString Suffix = CandidateSuffix(ACounter);
  const int Room = MaxFileNameBytes - static_cast<int>(Suffix.toUtf8().size());
  return CutToUtf8Bytes(ACleanTitle, Room) + Suffix;
}

namespace {

constexpr qint64 MaxCounter = std::numeric_limits<int>::max();

// The last counter whose suffix has as many digits as AFrom's: the title's cut is the same
// for all of them (counter 0, ".txt", stands alone).
qint64 LastOfSameCut(qint64 AFrom) {
  if (AFrom == 0) return 0;
  qint64 Last = 9;
  while (Last < AFrom) Last = Last * 10 + 9;
  return std::min(Last, MaxCounter);
}

bool OnDisk(const QString &APath) {
  const QFileInfo Info(APath);
  return Info.exists() || Info.isSymLink();
}

}  // namespace

template <class F>
void TTakenNames::ForEachStem(const QString &APath, F AVisit) {
  static const QString Txt = QStringLiteral(".txt");
  if (!APath.endsWith(Txt)) return;
  const qsizetype NameEnd = APath.size() - Txt.size();
  AVisit(APath.left(NameEnd), 0);
  // "(<n>)" before ".txt", n written as CandidateSuffix writes it: decimal, no leading zero.
  if (NameEnd < 3 || APath.at(NameEnd - 1) != u')') return;
  qsizetype Open = NameEnd - 2;
  while (Open >= 0 && APath.at(Open).unicode() >= u'0' && APath.at(Open).unicode() <= u'9') --Open;
  const qsizetype Digits = NameEnd - 2 - Open;
  if (Open < 0 || APath.at(Open) != u'(' || Digits < 1 || Digits > 10 || APath.at(Open + 1) == u'0') return;
  const qint64 Counter = QStringView(APath).mid(Open + 1, Digits).toLongLong();
  if (Counter <= MaxCounter) AVisit(APath.left(Open), Counter);
}

void TTakenNames::Add(const QString &APath) {
  if (++FPaths[APath] > 1) return;
  ForEachStem(APath, [this](const QString &AStem, qint64 ACounter) { Insert(FStems[AStem], ACounter); });
}

void TTakenNames::Remove(const QString &APath) {
  const auto It = FPaths.find(APath);
  if (It == FPaths.end()) return;
  if (--It.value() > 0) return;
  FPaths.erase(It);
  ForEachStem(APath, [this](const QString &AStem, qint64 ACounter) {
    const auto Stem = FStems.find(AStem);
    if (Stem == FStems.end()) return;
    Erase(Stem.value(), ACounter);
    if (Stem.value().empty()) FStems.erase(Stem);
  });
}

void TTakenNames::Reserve(qsizetype ACount) {
  // A reserve rehashes even when the tables are big enough already.
  if (ACount > FPaths.capacity()) FPaths.reserve(ACount);
  if (ACount + ACount / 2 > FStems.capacity()) FStems.reserve(ACount + ACount / 2);
}

void TTakenNames::Clear() {
  FPaths.clear();
  FStems.clear();
}

void TTakenNames::Insert(TRuns &ARuns, qint64 ACounter) {
  auto Next = ARuns.upper_bound(ACounter);
  if (Next != ARuns.begin()) {
    const auto Prev = std::prev(Next);
    if (Prev->second >= ACounter) return;  // in use already
    if (Prev->second == ACounter - 1) {
      Prev->second = ACounter;
      if (Next != ARuns.end() && Next->first == ACounter + 1) {
        Prev->second = Next->second;
        ARuns.erase(Next);
      }
      return;
    }
  }
  if (Next != ARuns.end() && Next->first == ACounter + 1) {
    const qint64 Last = Next->second;
    ARuns.erase(Next);
    ARuns.emplace(ACounter, Last);
    return;
  }
  ARuns.emplace(ACounter, ACounter);
}

void TTakenNames::Erase(TRuns &ARuns, qint64 ACounter) {
  auto It = ARuns.upper_bound(ACounter);
  if (It == ARuns.begin()) return;
  --It;
  const qint64 First = It->first;
  const qint64 Last = It->second;
  if (Last < ACounter) return;
  ARuns.erase(It);
  if (First < ACounter) ARuns.emplace(First, ACounter - 1);
  if (ACounter < Last) ARuns.emplace(ACounter + 1, Last);
}

qint64 TTakenNames::FirstFreeFrom(const TRuns &ARuns, qint64 AFrom) {
  auto It = ARuns.upper_bound(AFrom);
  if (It == ARuns.begin()) return AFrom;
  --It;
  return It->second >= AFrom ? It->second + 1 : AFrom;  // runs are maximal: past one is free
}

int TTakenNames::FirstFreeCounter(const QString &ADownloadPath, const QString &AClean, int AFrom) const {
  qint64 Counter = AFrom;
  for (;;) {
    // All counters with as many digits share one cut of the title, so one stem.
    const qint64 Last = LastOfSameCut(Counter);
    const QString Name = CandidateName(AClean, static_cast<int>(Counter));
    const QString Stem = ADownloadPath + Name.left(Name.size() - CandidateSuffix(static_cast<int>(Counter)).size());
    const auto It = FStems.constFind(Stem);
    const qint64 Free = It == FStems.cend() ? Counter : FirstFreeFrom(It.value(), Counter);
    if (Free <= Last || Last == MaxCounter) return static_cast<int>(std::min(Free, MaxCounter));
    Counter = Last + 1;
  }
}

TReservation ReservePath(const QString &APath, int *AError) {
  TReservation Result{APath, {}};
  // O_EXCL: made here and now, or not at all; never through a link.
  const int Handle =
      ::open(QFile::encodeName(APath).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (Handle < 0) {
    if (AError) *AError = errno;
    return Result;
  }
  Result.Identity = IdentityOfHandle(Handle);
  Result.Identity.Reserved = Result.Identity.Known;
  ::close(Handle);
  if (AError) *AError = 0;
  return Result;
}

TReservation ReserveFileName(const QString &ADownloadPath, const QString &ATitle, const TTakenNames &ATaken) {
  for (;;) {
    const QString Path = MakeUniqueFileName(ADownloadPath, ATitle, ATaken);
    int Error = 0;
    TReservation Result = ReservePath(Path, &Error);
    if (Result.Identity.Known || Error != EEXIST) return Result;
    // Another copy made it between the look and the making; the next look finds it on disk
    // and takes the candidate after it.
  }
}

bool ReleaseReservation(const QString &APath, const TFileIdentity &AIdentity) {
  if (!AIdentity.Reserved || !IsSameFile(APath, AIdentity)) return false;
  return ::unlink(QFile::encodeName(APath).constData()) == 0;
}

TFileIdentity IdentityOf(const QString &APath) {
  struct stat Stat {};
  if (::lstat(QFile::encodeName(APath).constData(), &Stat) != 0) return {};
  return IdentityOfStat(Stat);
}

TFileIdentity IdentityOfHandle(int AHandle) {
  struct stat Stat {};
  if (::fstat(AHandle, &Stat) != 0) return {};
  return IdentityOfStat(Stat);
}

bool IsSameFile(const QString &APath, const TFileIdentity &AIdentity) {
  if (!AIdentity.Known || APath.contains(QChar(0))) return false;
  const TFileIdentity File = IdentityOf(APath);
  return File.Known && File.Device == AIdentity.Device && File.Inode == AIdentity.Inode &&
         File.Size == AIdentity.Size && File.ModifiedNs == AIdentity.ModifiedNs;
}

namespace {

// APath made absolute (against the current folder, as the file system reads it) with "." and
// ".." resolved. Strings only: a kept list of 100,000 tasks is checked at every start.
QString CleanAbsolutePath(const QString &APath) {
  return QDir::cleanPath(QDir::isAbsolutePath(APath) ? APath : QDir::current().absoluteFilePath(APath));
}

}  // namespace

bool LiesInFolder(const QString &APath, const QString &AFolder) {
  if (APath.isEmpty() || AFolder.isEmpty() || APath.contains(QChar(0)) || AFolder.contains(QChar(0))) return false;
  const QString File = CleanAbsolutePath(APath);
  const qsizetype Slash = File.lastIndexOf(QLatin1Char('/'));
  if (Slash < 0 || !QStringView(File).mid(Slash + 1).endsWith(QLatin1String(".txt"))) return false;
  const QStringView Parent = Slash == 0 ? QStringView(File).left(1) : QStringView(File).left(Slash);
  return Parent == CleanAbsolutePath(AFolder);
}

bool OwnsFileInFolder(const TWenkuFile &ARecord, const QString &AFolder) {
  return QDir::isAbsolutePath(AFolder) && LiesInFolder(ARecord.wfFileName, AFolder) &&
         IsSameFile(ARecord.wfFileName, ARecord.wfFileIdentity);
}

bool IsSavedDocument(const TWenkuFile &ARecord) {
  return !ARecord.wfFileIdentity.Reserved && LiesInFolder(ARecord.wfFileName, ARecord.wfDownloadFolder) &&
         IsSameFile(ARecord.wfFileName, ARecord.wfFileIdentity);
}

FileTrash::TRemoval RemoveTaskFile(const TWenkuFile &ARecord) {
  if (!LiesInFolder(ARecord.wfFileName, ARecord.wfDownloadFolder) ||
      !IsSameFile(ARecord.wfFileName, ARecord.wfFileIdentity))
    return {};
  if (ARecord.wfFileIdentity.Reserved) return FileTrash::Delete(ARecord.wfFileName);
  return FileTrash::TrashOrDelete(ARecord.wfFileName);
}

QString DeleteActionText(const TWenkuFile &ARecord) {
  if (!IsSavedDocument(ARecord)) {
    if (ARecord.wfFileIdentity.Reserved && IsSameFile(ARecord.wfFileName, ARecord.wfFileIdentity))
      return QStringLiteral("删除任务，已下载的部分不保留");
    return QStringLiteral("删除任务");
  }
  if (FileTrash::HasTrash(ARecord.wfFileName)) return QStringLiteral("删除任务，并把已下载的文件移到回收站");
  return QStringLiteral("删除任务，并直接删除已下载的文件（文件所在的磁盘没有回收站）");
}

QString DeleteActionText() { return QStringLiteral("删除任务，并把已下载的文件移到回收站（没有回收站时直接删除）"); }

QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle, const TTakenNames &ATaken) {
  const QString Clean = MakeSafeFileName(ATitle);
  for (int Counter = ATaken.FirstFreeCounter(ADownloadPath, Clean, 0);;
       Counter = ATaken.FirstFreeCounter(ADownloadPath, Clean, Counter + 1)) {
    const QString Path = ADownloadPath + CandidateName(Clean, Counter);
    if (!OnDisk(Path)) return Path;
  }
}

QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle, const QSet<QString> &ATakenPaths) {
  TTakenNames Taken;
  for (const QString &Path : ATakenPaths) Taken.Add(Path);
  return MakeUniqueFileName(ADownloadPath, ATitle, Taken);
}

}  // namespace TaskFileNames
