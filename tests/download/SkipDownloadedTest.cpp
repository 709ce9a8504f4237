// The download queue's rule for what was downloaded: a document added again is passed over
// while its task is complete with its file still there, or while the archive holds its id;
// else, and always without the rule, it is queued as before. A start callback records what
// would be fetched.

#include "download/DownQueue.h"
#include "download/DownloadArchive.h"
#include "download/TaskList.h"
#include "tests/support/TestUtil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace {

TWenkuFile Doc(const QString &AId) {
  TWenkuFile Record;
  Record.wfFileId = AId;
  Record.wfFileTitle = QStringLiteral("T ") + AId;
  return Record;
}

class SkipDownloadedTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FDir.IsValid());
    FFolder = FDir.Path() + QLatin1Char('/');
    FQueue = std::make_unique<TDownQueue>(FList, [this](const TWenkuFile &ARecord, quint64) -> TWorkerThread * {
      FStarted << ARecord.wfFileId;
      return nullptr;
    });
  }
  // Adds AId and completes it: its reserved file stands for the saved document.
  void AddAndComplete(const QString &AId) {
    const TAddDownTaskResult Added = FQueue->AddTask(Doc(AId), FFolder);
    ASSERT_TRUE(Added.StartWorker);
    FList.ReportProgress(Added.Token, 2, 2, true);
    ASSERT_EQ(FList.State(FList.FindTaskRow(AId)), TTaskState::Complete);
    ASSERT_TRUE(QFile::exists(FList.Record(FList.FindTaskRow(AId)).wfFileName));
  }

  TTempFolder FDir;
  QString FFolder;
  TTaskList FList;
  std::unique_ptr<TDownQueue> FQueue;
  QStringList FStarted;
};

enum class TEarlier { None, Complete, CompleteFileGone, Failed, Running };

struct TSkipCase {
  const char *Name;
  bool Skip;         // the rule is on
  TEarlier Earlier;  // the task of "doc1" in the list before it is added again
  bool InArchive;    // the archive holds "DOC1"
  bool Skipped;      // expected: passed over
  bool Fetched;      // expected: its worker started again
};

class SkipDownloadedRule : public SkipDownloadedTest, public ::testing::WithParamInterface<TSkipCase> {};

TEST_P(SkipDownloadedRule, PassesOverWhatWasDownloadedAndQueuesTheRest) {
  const TSkipCase &Case = GetParam();
  const QString Id = QStringLiteral("doc1");
  switch (Case.Earlier) {
    case TEarlier::None:
      break;
    case TEarlier::Complete:
      AddAndComplete(Id);
      break;
    case TEarlier::CompleteFileGone:
      AddAndComplete(Id);
      ASSERT_TRUE(QFile::remove(FList.Record(FList.FindTaskRow(Id)).wfFileName));
      break;
    case TEarlier::Failed:
      FList.ReportProgress(FQueue->AddTask(Doc(Id), FFolder).Token, -1, -1, false);
      break;
    case TEarlier::Running:
      FQueue->AddTask(Doc(Id), FFolder);
      break;
  }
  TDownloadArchive Archive;
  QString Error;
  ASSERT_TRUE(Archive.Open(FDir.FilePath(QStringLiteral("archive.txt")), Error));
  if (Case.InArchive) { ASSERT_TRUE(Archive.Append(QStringLiteral("DOC1"), Error)); }
  FQueue->SetArchive(&Archive);
  FQueue->SetSkipDownloaded(Case.Skip);

  const int RowsBefore = FList.Count();
  const int Row = FList.FindTaskRow(Id);
  const quint64 TokenBefore = Row >= 0 ? FList.Token(Row) : 0;
  const TTaskState StateBefore = Row >= 0 ? FList.State(Row) : TTaskState::Running;
  FStarted.clear();

  // Added again as the user would, in another letter case.
  const TAddDownTaskResult Added = FQueue->AddTask(Doc(QStringLiteral("Doc1")), FFolder);
  EXPECT_EQ(Added.Skipped, Case.Skipped);
  // A task listed keeps its id as first given; a new one takes the id as added now.
  const QString Started = Row >= 0 ? Id : QStringLiteral("Doc1");
  EXPECT_EQ(FStarted, Case.Fetched ? QStringList{Started} : QStringList{});
  EXPECT_EQ(FList.Count(), RowsBefore + (Row < 0 && Case.Fetched ? 1 : 0));
  if (Case.Skipped) {
    EXPECT_FALSE(Added.StartWorker);
    // The row that holds the document downloaded, or none where only the archive knows it.
    EXPECT_EQ(Added.Row, Case.Earlier == TEarlier::Complete ? Row : -1);
    if (Added.Row >= 0) {
      EXPECT_EQ(Added.Token, TokenBefore);
      EXPECT_EQ(FList.Token(Row), TokenBefore) << "the skipped task is not touched";
      EXPECT_EQ(FList.State(Row), StateBefore);
    }
  }
  FQueue->SetArchive(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SkipDownloadedRule,
    ::testing::Values(
        TSkipCase{"CompleteWithItsFileIsSkipped", true, TEarlier::Complete, false, true, false},
        TSkipCase{"CompleteWhoseFileIsGoneIsDownloadedAgain", true, TEarlier::CompleteFileGone, false, false, true},
        TSkipCase{"RuleOffRestartsACompleteTaskAsBefore", false, TEarlier::Complete, false, false, true},
        TSkipCase{"RuleOffIgnoresTheArchive", false, TEarlier::None, true, false, true},
        TSkipCase{"AnIdOfTheArchiveIsSkipped", true, TEarlier::None, true, true, false},
        TSkipCase{"TheArchiveCountsOverAFileThatIsGone", true, TEarlier::CompleteFileGone, true, true, false},
        TSkipCase{"ANewDocumentIsQueued", true, TEarlier::None, false, false, true},
        TSkipCase{"AFailedTaskIsLeftAsBefore", true, TEarlier::Failed, false, false, false},
        TSkipCase{"ARunningTaskIsLeftAsBefore", true, TEarlier::Running, false, false, false}),
    [](const ::testing::TestParamInfo<TSkipCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(SkipDownloadedTest, RedownloadIsTheUsersOrderAndIsNeverSkipped) {
  AddAndComplete(QStringLiteral("doc1"));
  FQueue->SetSkipDownloaded(true);
  FStarted.clear();
  EXPECT_TRUE(FQueue->Redownload(FList.FindTaskRow(QStringLiteral("doc1"))));
  EXPECT_EQ(FStarted, QStringList{QStringLiteral("doc1")});
}

TEST_F(SkipDownloadedTest, ADocumentAddedTwiceIsFetchedOnceThoughTheFirstCompleted) {
  FQueue->SetSkipDownloaded(true);
  AddAndComplete(QStringLiteral("doc1"));
  EXPECT_TRUE(FQueue->AddTask(Doc(QStringLiteral("DOC1")), FFolder).Skipped);
  EXPECT_TRUE(FQueue->AddTask(Doc(QStringLiteral("doc1")), FFolder).Skipped);
  EXPECT_EQ(FStarted, QStringList{QStringLiteral("doc1")});
  EXPECT_EQ(FList.Count(), 1);
}

}  // namespace
