// A finished document outlasts a power loss: after it is renamed into place its folder is
// synced, and until then the program holds its temporary file against a second copy of the
// program that is cleaning up leftovers.

#include "download/DownListModel.h"
#include "download/DownWenkuThread_Unit.h"
#include "platform/DurableFiles.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What the test sees each time a folder is synced.
struct TFolderSync {
  QString Folder;
  QByteArray Target;    // the document's bytes at that moment
  bool TargetHeld;      // the document was still locked by the program
  QStringList Entries;  // everything in the download folder
};

class DocumentDurabilityTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    FTarget = FFolder.FilePath(QStringLiteral("Title.txt"));
    DurableFiles::SetFolderSyncHookForTests([this](const QString &AFolder) {
      TFolderSync Sync{AFolder, FFolder.ReadFile(QStringLiteral("Title.txt")), IsHeld(FTarget),
                       QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)};
      std::lock_guard Lock(FMutex);
      FSyncs.push_back(Sync);
    });
    FService.SetHandler([](const TFakeRequest &) {
      return TFakeResponse::Ok("<div class=\"txt\">\xE4\xB8\xAD page</div><div id=\"pg\">1/1</div>");
    });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    DurableFiles::SetFolderSyncHookForTests(nullptr);
  }

  // Whether another open of APath cannot take the lock that the program takes.
  static bool IsHeld(const QString &APath) {
    const int Fd = ::open(QFile::encodeName(APath).constData(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0) return false;
    const bool Held = ::flock(Fd, LOCK_EX | LOCK_NB) != 0;
    ::close(Fd);
    return Held;
  }

  std::vector<TFolderSync> Syncs() {
    std::lock_guard Lock(FMutex);
    return FSyncs;
  }

  TTempFolder FFolder;
  QString FTarget;
  TFakeService FService;
  std::mutex FMutex;
  std::vector<TFolderSync> FSyncs;
};

TEST_F(DocumentDurabilityTest, FolderIsSyncedAfterTheDocumentIsInPlace) {
  TWenkuPerlConfig Config;
  Config.wcFileTextUrl = FService.Url(QStringLiteral("/view/[#FileID#]"));
  Config.wcPageTextPerl = QStringLiteral("<div class=\"txt\">(?<PageText>[\\S\\s]*)</div>");
  Config.wcPageCountPerl = QStringLiteral("<div id=\"pg\">(?<PageNum>\\d*)/(?<PageCount>\\d*)</div>");
  // A next-link pattern that finds none: the one page is the last.
  Config.wcNextPageUrl = QStringLiteral("<a class=\"next\" href=\"(?<NextPageUrl>[^\"]*)\">");
  TDownListModel Model;
  TWenkuFile Record;
  Record.wfFileId = QStringLiteral("doc");
  Record.wfFileTitle = QStringLiteral("Title");
  Record.wfFileName = FTarget;
  const quint64 Token = Model.Tasks().InsertTask(Record);
  new TDownWenkuThread(Record.wfFileId, FTarget, Config, &Model.Tasks(), Token);
  ASSERT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));

  const QByteArray Document = "\xD6\xD0 page\r\n";
  ASSERT_EQ(FFolder.ReadFile(QStringLiteral("Title.txt")), Document);
  const std::vector<TFolderSync> Seen = Syncs();
  ASSERT_EQ(Seen.size(), 2u);
  // The walk's kept place is made in the folder first, and the folder synced with it.
  EXPECT_EQ(Seen[0].Folder, QFileInfo(FFolder.Path()).absoluteFilePath());
  EXPECT_EQ(Seen[0].Entries, QStringList{QStringLiteral(".pagelift-doc.resume")});
  EXPECT_EQ(Seen[1].Folder, QFileInfo(FFolder.Path()).absoluteFilePath());
  // Synced after the rename: the document is whole and its temporary file gone ...
  EXPECT_EQ(Seen[1].Target, Document);
  EXPECT_EQ(Seen[1].Entries, (QStringList{QStringLiteral(".pagelift-doc.resume"), QStringLiteral("Title.txt")}));
  // ... and the program held the file up to then.
  EXPECT_TRUE(Seen[1].TargetHeld);
  EXPECT_FALSE(IsHeld(FTarget));
  // The kept place went with the completion.
  EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList{QStringLiteral("Title.txt")});
}

}  // namespace
