// get with --archive: the ids of documents saved complete are added, a document the archive
// holds is not fetched ("already downloaded", not a failure), damaged lines are passed over,
// and an archive that cannot be used, or --skip-downloaded without one, stops the command
// before anything is fetched.
#include "CliFixture.h"

#include <QDir>
#include <QFile>

namespace {

// Catalogue documents of more than one page.
QStringList SomeIds(int ACount) {
  QStringList Ids;
  for (const TSampleDocument &Document : SampleCatalogue())
    if (Document.PageCount > 1 && Ids.size() < ACount) Ids << Document.Id;
  return Ids;
}

const QString UnknownId = QStringLiteral("ffffffffffffffffffffffff");

class TCliArchiveTest : public TCliTest {
protected:
  QString ArchivePath() const { return FExe.FilePath(QStringLiteral("archive.txt")); }
  QByteArray ArchiveText() const { return FExe.ReadFile(QStringLiteral("archive.txt")); }
  int Get(const QStringList &AIds, const QStringList &AMore = {}) {
    return Run(QStringList{"get"} + AIds + QStringList{"-o", FWork.Path(), "--offline"} + AMore);
  }
};

TEST_F(TCliArchiveTest, ASecondRunFetchesNothingAndSaysWhatItPassedOver) {
  const QStringList Ids = SomeIds(2);
  ASSERT_EQ(Ids.size(), 2);
  ASSERT_EQ(Get(Ids, {"--archive", ArchivePath()}), 0) << FErr.toStdString();
  EXPECT_EQ(ArchiveText(), (Ids[0] + u'\n' + Ids[1] + u'\n').toLatin1()) << "in the order they were saved";
  const QStringList Saved = Entries(FWork.Path());
  const qsizetype Requests = FService.Requests().size();

  // In another letter case, and with --skip-downloaded, which changes nothing beside it.
  EXPECT_EQ(Get({Ids[1].toUpper(), Ids[0]}, {"--archive", ArchivePath(), "--skip-downloaded"}), 0)
      << FErr.toStdString();
  EXPECT_EQ(FService.Requests().size(), Requests) << "nothing fetched";
  EXPECT_TRUE(OutLines().isEmpty()) << "nothing saved";
  EXPECT_EQ(ErrLines(), (QStringList{Ids[1].toUpper() + ": already downloaded (in the archive)",
                                     Ids[0] + ": already downloaded (in the archive)",
                                     "pagelift-cli: nothing to fetch: 2 already downloaded"}));
  EXPECT_EQ(Entries(FWork.Path()), Saved);
  EXPECT_EQ(ArchiveText(), (Ids[0] + u'\n' + Ids[1] + u'\n').toLatin1());
}

TEST_F(TCliArchiveTest, OnlyWhatTheArchiveLacksIsFetchedAndOnlyWhatCompletedIsAdded) {
  const QStringList Ids = SomeIds(2);
  FExe.WriteFile(QStringLiteral("archive.txt"), Ids[0].toLatin1() + '\n');
  // The second id twice: fetched once, added once; the unknown one fails and is not added.
  EXPECT_EQ(Get({Ids[0], Ids[1], UnknownId, Ids[1].toUpper()}, {"--archive", ArchivePath()}), 1) << FErr.toStdString();
  EXPECT_EQ(ArchiveText(), (Ids[0] + u'\n' + Ids[1] + u'\n').toLatin1());
  EXPECT_EQ(OutLines().size(), 1);
  for (const QByteArray &Target : Targets()) EXPECT_FALSE(Target.contains(Ids[0].toLatin1())) << Target.toStdString();
  EXPECT_TRUE(ErrLines().contains(Ids[0] + ": already downloaded (in the archive)")) << FErr.toStdString();
  EXPECT_EQ(ErrLines().constLast(), "pagelift-cli: saved 1 of 2 documents; 1 already downloaded; failed: " + UnknownId);

  // Without the archive the same document is fetched again, as before.
  const qsizetype Requests = FService.Requests().size();
  EXPECT_EQ(Get({Ids[0]}), 0) << FErr.toStdString();
  EXPECT_GT(FService.Requests().size(), Requests);
}

TEST_F(TCliArchiveTest, DamagedLinesArePassedOverAndTheNextLineStartsOnItsOwn) {
  const QString Id = SomeIds(1).constFirst();
  // The id hidden in lines that are no id, and a last line cut off.
  const QByteArray Damaged = " " + Id.toLatin1() + "\n" + Id.toLatin1() + "/x\n\xff\xfe\n\n" + Id.left(5).toLatin1();
  FExe.WriteFile(QStringLiteral("archive.txt"), Damaged);
  EXPECT_EQ(Get({Id}, {"--archive", ArchivePath()}), 0) << FErr.toStdString();
  EXPECT_EQ(OutLines().size(), 1) << "fetched and saved";
  EXPECT_EQ(ArchiveText(), Damaged + '\n' + Id.toLatin1() + '\n');

  EXPECT_EQ(Get({Id}, {"--archive", ArchivePath()}), 0) << FErr.toStdString();
  EXPECT_TRUE(OutLines().isEmpty());
  EXPECT_EQ(ErrLines().constFirst(), Id + ": already downloaded (in the archive)");
}

TEST_F(TCliArchiveTest, AnArchiveThatCannotBeUsedStopsBeforeAnythingIsFetched) {
  const QString Id = SomeIds(1).constFirst();
  ASSERT_TRUE(QDir(FExe.Path()).mkdir(QStringLiteral("afolder")));
  const struct {
    QStringList Arguments;
    QString Said;  // a part of the message
  } Cases[] = {
      {{"get", Id, "-o", FWork.Path(), "--skip-downloaded"}, "--skip-downloaded wants --archive FILE"},
      {{"get", Id, "-o", FWork.Path(), "--archive", FExe.FilePath("afolder")}, FExe.FilePath("afolder")},
      {{"get", Id, "-o", FWork.Path(), "--archive", FExe.FilePath("missing/archive.txt")},
       FExe.FilePath("missing/archive.txt")},
      {{"get", Id, "-o", FWork.Path(), "--archive="}, "--archive wants a file"},
      {{"search", "word", "--archive", ArchivePath()}, "--archive is an option of get"},
      {{"search", "word", "--skip-downloaded"}, "--skip-downloaded is an option of get"},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(Run(Case.Arguments + QStringList{"--offline"}), 2) << FErr.toStdString();
    EXPECT_TRUE(FErr.contains(Case.Said.toUtf8())) << FErr.toStdString();
  }
  EXPECT_TRUE(FService.Requests().isEmpty());
  EXPECT_TRUE(Entries(FWork.Path()).isEmpty());
  EXPECT_FALSE(QFile::exists(FExe.FilePath("missing")));
}

}  // namespace
