// Start-up removes the temporary files that a killed run left in the download folder, and
// touches nothing else there.
#include "ShellTestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <map>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Everything below AFolder: relative path -> "dir", "link to <target>" or the file's bytes.
std::map<QString, QByteArray> Contents(const QString &AFolder) {
  std::map<QString, QByteArray> Result;
  QDirIterator It(AFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    const QFileInfo Info(Path);
    const QString Name = QDir(AFolder).relativeFilePath(Path);
    if (Info.isSymLink()) {
      Result[Name] = "link to " + Info.symLinkTarget().toUtf8();
    } else if (Info.isDir()) {
      Result[Name] = "dir";
    } else {
      QFile File(Path);
      Result[Name] = File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<unreadable>");
    }
  }
  return Result;
}

}  // namespace

TEST_F(TShellTest, StartUpRemovesOnlyLeftoverTemporaryFilesFromTheDownloadFolder) {
  const QString Folder = FExePath + "Docs/";
  WriteExeFile("Config.ini", "[Config]\r\nDownloadPath=" + Folder.toUtf8() + "\r\n");
  ASSERT_TRUE(QDir().mkpath(Folder + "sub"));
  ASSERT_TRUE(QDir().mkpath(Folder + ".pagelift-1111111111111111.part"));
  const auto Write = [&](const QString &AName, const QByteArray &ABytes) {
    QFile File(Folder + AName);
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(ABytes);
  };
  // Left by a killed run.
  const QStringList Leftovers = {".pagelift-0123456789abcdef.part", ".pagelift-ffffffffffffffff.part"};
  Write(Leftovers[0], "half a document");
  Write(Leftovers[1], "");
  // Everything else stays: documents, other hidden files, look-alike names, a folder and a
  // link of the very name, the name in a sub-folder.
  Write("Title.txt", "a document");
  Write(".hidden", "h");
  Write(".pagelift-0123456789ABCDEF.part", "upper-case digits");
  Write(".pagelift-0123456789abcde.part", "15 digits");
  Write(".pagelift-0123456789abcdef0.part", "17 digits");
  Write(".pagelift-0123456789abcdef.part.txt", "another ending");
  Write("pagelift-0123456789abcdef.part", "no leading dot");
  Write(".pagelift-1111111111111111.part/inside.txt", "in a folder of the name");
  Write("sub/.pagelift-3333333333333333.part", "in a sub-folder");
  ASSERT_TRUE(QFile::link(Folder + "Title.txt", Folder + ".pagelift-2222222222222222.part"));
  // Held by another copy of the program that is writing its document right now.
  Write(".pagelift-4444444444444444.part", "on its way");
  const int Held =
      ::open(QFile::encodeName(Folder + ".pagelift-4444444444444444.part").constData(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(Held, 0);
  ASSERT_EQ(::flock(Held, LOCK_EX | LOCK_NB), 0);

  std::map<QString, QByteArray> Expected = Contents(Folder);
  for (const QString &Name : Leftovers) ASSERT_EQ(Expected.erase(Name), 1u) << Name.toStdString();

  TMainForm &Form = MakeForm();
  ::close(Held);

  ASSERT_EQ(Form.DownloadPath(), Folder);
  EXPECT_EQ(Contents(Folder), Expected);
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}
