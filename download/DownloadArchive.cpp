#include "download/DownloadArchive.h"

#include "download/TaskList.h"
#include "download/ViewAddresses.h"
#include "platform/DurableFiles.h"
#include "platform/TextHelpers.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The id a line holds (without its line feed), or the empty text for a line that holds none.
// Ids are ASCII, so a line with any other byte (a wrong or broken UTF-8 sequence among them)
// holds none. A carriage return before the line feed is allowed: an editor of another system
// may have saved the file.
QString IdOfLine(QByteArrayView ALine) {
  if (ALine.endsWith('\r')) ALine.chop(1);
  const QString Id = QString::fromLatin1(ALine);
  return ViewAddresses::IsBareId(Id) ? Id : QString();
}

QString Reason(int AError) { return qt_error_string(AError); }

// Writes all of ABytes to AHandle.
bool WriteAll(int AHandle, const QByteArray &ABytes) {
  const char *Data = ABytes.constData();
  qsizetype Left = ABytes.size();
  while (Left > 0) {
    const ssize_t Written = ::write(AHandle, Data, static_cast<std::size_t>(Left));
    if (Written < 0 && errno == EINTR) continue;
    if (Written <= 0) {
      if (Written == 0) errno = EIO;
      return false;
    }
    Data += Written;
    Left -= Written;
  }
  return true;
}

}  // namespace

bool TDownloadArchive::Open(const QString &AFileName, QString &AError) {
  FFileName = QFileInfo(AFileName).absoluteFilePath();
  FIds.clear();
  FCutLastLine = false;
  const QByteArray Path = QFile::encodeName(FFileName);
  const int Handle = ::open(Path.constData(), O_RDWR | O_APPEND | O_CLOEXEC);
  if (Handle < 0) {
    if (errno != ENOENT) {
      AError = QStringLiteral("cannot open the archive %1: %2").arg(FFileName, Reason(errno));
      return false;
    }
    // Made by the first append: its folder must be there and take files.
    const QString Folder = QFileInfo(FFileName).absolutePath();
    const QString Problem = QFileInfo(Folder).isDir() ? DurableFiles::FileCreationProblem(Folder) : Reason(ENOENT);
    if (!Problem.isEmpty()) {
      AError = QStringLiteral("cannot make the archive %1: %2").arg(FFileName, Problem);
      return false;
    }
    return true;
  }
  QFile File;
  if (!File.open(Handle, QIODevice::ReadOnly, QFile::AutoCloseHandle)) {
    ::close(Handle);
    AError = QStringLiteral("cannot read the archive %1").arg(FFileName);
    return false;
  }
  const QByteArray Text = File.readAll();
  if (File.error() != QFileDevice::NoError) {
    AError = QStringLiteral("cannot read the archive %1: %2").arg(FFileName, File.errorString());
    return false;
  }
  QByteArrayView Rest(Text);
  if (Rest.startsWith("\xEF\xBB\xBF")) Rest = Rest.sliced(3);  // a byte-order mark an editor put there
  while (!Rest.isEmpty()) {
    const qsizetype End = Rest.indexOf('\n');
    if (End < 0) {
      // Cut off: a write that did not finish. It counts for nothing, and the next line
      // starts on a line of its own.
      FCutLastLine = true;
      break;
    }
    if (const QString Id = IdOfLine(Rest.first(End)); !Id.isEmpty()) FIds.insert(TextHelpers::AsciiUpper(Id));
    Rest = Rest.sliced(End + 1);
  }
  return true;
}

bool TDownloadArchive::Contains(const QString &AId) const { return FIds.contains(TextHelpers::AsciiUpper(AId)); }

bool TDownloadArchive::Append(const QString &AId, QString &AError) {
  if (!ViewAddresses::IsBareId(AId)) {
    AError = QStringLiteral("\"%1\" is no document id the archive can hold").arg(AId);
    return false;
  }
  if (Contains(AId)) return true;
  const QByteArray Path = QFile::encodeName(FFileName);
  const bool Existed = QFileInfo::exists(FFileName);
  const int Handle = ::open(Path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (Handle < 0) {
    AError = QStringLiteral("cannot write to the archive %1: %2").arg(FFileName, Reason(errno));
    return false;
  }
  const QByteArray Line = (FCutLastLine ? QByteArray("\n") : QByteArray()) + AId.toLatin1() + '\n';
  const bool Written = WriteAll(Handle, Line) && ::fsync(Handle) == 0;
  const int Error = errno;
  ::close(Handle);
  if (!Written) {
    // Whatever part of the line got there, the next one starts on a line of its own.
    FCutLastLine = true;
    AError = QStringLiteral("cannot write to the archive %1: %2").arg(FFileName, Reason(Error));
    return false;
  }
  // A new file lives in its folder: that is synced too.
  if (!Existed) DurableFiles::SyncFolderOf(FFileName);
  FCutLastLine = false;
  FIds.insert(TextHelpers::AsciiUpper(AId));
  return true;
}

namespace DownloadArchive {

int DownloadedRow(const TTaskList &AList, const QString &AFileId) {
  const int Row = AList.FindTaskRow(AFileId);
  if (Row < 0 || AList.State(Row) != TTaskState::Complete) return -1;
  return QFileInfo::exists(AList.Record(Row).wfFileName) ? Row : -1;
}

}  // namespace DownloadArchive
