#include "download/TaskFileNames.h"

#include <QFileInfo>

namespace TaskFileNames {

namespace {

// Control characters, and the marks that change the direction in which a name is shown.
bool IsRemovedFromNames(char16_t AUnit) {
  return AUnit < 0x20 || (AUnit >= 0x7F && AUnit <= 0x9F) || (AUnit >= 0x202A && AUnit <= 0x202E) ||
         (AUnit >= 0x2066 && AUnit <= 0x2069);
}

}  // namespace

QString MakeSafeFileName(const QString &ATitle) {
  static const QChar Replaced[] = {u'\\', u'/', u':', u'*', u'?', u'"', u'<', u'>', u'|', QChar(0)};
  QString Result = ATitle;
  for (QChar C : Replaced) Result.replace(C, QChar(u' '));
  Result.removeIf([](QChar C) { return IsRemovedFromNames(C.unicode()); });
  qsizetype First = 0;
  qsizetype Last = Result.size();
  while (First < Last && Result.at(First).unicode() <= 0x20) ++First;
  while (Last > First && Result.at(Last - 1).unicode() <= 0x20) --Last;
  if (First == Last) return QStringLiteral("新建任务");
  return Result.mid(First, Last - First);
}

QString CutToUtf8Bytes(const QString &AText, int AMaxBytes) {
  int Bytes = 0;
  qsizetype I = 0;
  while (I < AText.size()) {
    const char16_t U = AText.at(I).unicode();
    qsizetype Units = 1;
    int Size;
    if (QChar::isHighSurrogate(U) && I + 1 < AText.size() &&
        QChar::isLowSurrogate(AText.at(I + 1).unicode())) {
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

QString CandidateName(const QString &ACleanTitle, int ACounter) {
  const QString Suffix =
      ACounter == 0 ? QStringLiteral(".txt") : QStringLiteral("(%1).txt").arg(ACounter);
  const int Room = MaxFileNameBytes - static_cast<int>(Suffix.toUtf8().size());
  return CutToUtf8Bytes(ACleanTitle, Room) + Suffix;
}

static bool Occupied(const QString &APath, const QSet<QString> &ATakenPaths) {
  if (ATakenPaths.contains(APath)) return true;
  const QFileInfo Info(APath);
  return Info.exists() || Info.isSymLink();
}

QString MakeUniqueFileName(const QString &ADownloadPath, const QString &ATitle,
                           const QSet<QString> &ATakenPaths) {
  const QString Clean = MakeSafeFileName(ATitle);
  for (int Counter = 0;; ++Counter) {
    const QString Path = ADownloadPath + CandidateName(Clean, Counter);
    if (!Occupied(Path, ATakenPaths)) return Path;
  }
}

}  // namespace TaskFileNames
