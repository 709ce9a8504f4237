// Folder syncs after a file is renamed into place, and the shape of the program's temporary
// file names.
#include "platform/DurableFiles.h"
#include "platform/ProfileFile.h"

#include "tests/support/TestUtil.h"

#include <QFileInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

TEST(DurableFiles, TemporaryNamesHaveOneShape) {
  EXPECT_EQ(DurableFiles::TemporaryFileName(0x0123456789abcdefull), ".pagelift-0123456789abcdef.part");
  EXPECT_EQ(DurableFiles::TemporaryFileName(0x2a), ".pagelift-000000000000002a.part");
  EXPECT_TRUE(DurableFiles::IsTemporaryFileName(DurableFiles::TemporaryFileName(~0ull)));
  const char *Others[] = {
      ".pagelift-0123456789ABCDEF.part",   // upper-case digits
      ".pagelift-0123456789abcde.part",    // 15 digits
      ".pagelift-0123456789abcdef0.part",  // 17 digits
      ".pagelift-0123456789abcdeg.part",   // not hexadecimal
      ".pagelift-0123456789abcdef.part.txt",
      ".pagelift-0123456789abcdef.par",
      "pagelift-0123456789abcdef.part",
      "x.pagelift-0123456789abcdef.part",
      ".Pagelift-0123456789abcdef.part",
      ".pagelift--123456789abcdef.part",
      ".pagelift-0123456789abcdef.PART",
      ".pagelift-.part",
      "",
  };
  for (const char *Name : Others) EXPECT_FALSE(DurableFiles::IsTemporaryFileName(QString::fromUtf8(Name))) << Name;
}

TEST(DurableFiles, SyncFolderReportsTheFolderOrFails) {
  TTempFolder Folder;
  QStringList Synced;
  DurableFiles::SetFolderSyncHookForTests([&](const QString &AFolder) { Synced << AFolder; });
  EXPECT_TRUE(DurableFiles::SyncFolderOf(Folder.WriteFile(QStringLiteral("a.txt"), "a")));
  EXPECT_FALSE(DurableFiles::SyncFolder(Folder.FilePath(QStringLiteral("missing"))));
  // A plain file is no folder.
  EXPECT_FALSE(DurableFiles::SyncFolder(Folder.FilePath(QStringLiteral("a.txt"))));
  DurableFiles::SetFolderSyncHookForTests(nullptr);
  EXPECT_EQ(Synced, QStringList{QFileInfo(Folder.Path()).absoluteFilePath()});
}

// A settings file that is written outlasts a power loss: once it is in place, its folder is
// synced.
TEST(DurableFiles, ProfileWriteSyncsTheFolderAfterTheFileIsInPlace) {
  TTempFolder Folder;
  const QString Path = Folder.WriteFile(QStringLiteral("Config.ini"), "[Config]\r\nk=old\r\n");
  QStringList Synced;
  QList<QByteArray> FileAtSync;
  DurableFiles::SetFolderSyncHookForTests([&](const QString &AFolder) {
    Synced << AFolder;
    FileAtSync << Folder.ReadFile(QStringLiteral("Config.ini"));
  });
  TProfileFile Config(Path);
  Config.WriteString(QStringLiteral("Config"), QStringLiteral("k"), QStringLiteral("new"));
  DurableFiles::SetFolderSyncHookForTests(nullptr);
  EXPECT_EQ(Synced, QStringList{QFileInfo(Folder.Path()).absoluteFilePath()});
  EXPECT_EQ(FileAtSync, QList<QByteArray>{"[Config]\r\nk=new\r\n"});
}

}  // namespace
