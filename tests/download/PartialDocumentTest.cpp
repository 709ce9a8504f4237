// The kept place of a walk: what is read back after a kill at any byte of the file, a file
// that is damaged or of another walk, a place another walk holds, the names, and the clean-up
// of places no task names.

#include "download/PartialDocument.h"
#include "platform/DurableFiles.h"
#include "tests/support/TestUtil.h"

#include <QDataStream>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

const QString Id = QStringLiteral("doc");
const QString First = QStringLiteral("http://127.0.0.1:1/view/doc?pn=1");

// One step of a walk as it is appended.
struct TStep {
  QString NextUrl;
  qint32 Position, Total, PagesRead;
  QString Text;
  QStringList Fetched;
};

const TStep Steps[] = {
    {QStringLiteral("http://127.0.0.1:1/view/doc?pn=2"), 1, 3, 1, QStringLiteral("第一页\r\n"), {First}},
    {QStringLiteral("http://127.0.0.1:1/view/doc?pn=3"),
     2,
     3,
     2,
     QStringLiteral("page two"),
     {QStringLiteral("127.0.0.1:1/view/doc?pn=2"), QStringLiteral("127.0.0.1:1/moved")}},
    {QStringLiteral("http://127.0.0.1:1/view/doc?pn=4"), 3, 3, 3, QString(), {}},
};

// The place after the first ACount steps.
TWalkPlace PlaceAfter(int ACount) {
  TWalkPlace Place;
  Place.NextUrl = First;
  for (int I = 0; I < ACount; ++I) {
    Place.NextUrl = Steps[I].NextUrl;
    Place.Position = Steps[I].Position;
    Place.Total = Steps[I].Total;
    Place.PagesRead = Steps[I].PagesRead;
    Place.Text += Steps[I].Text;
    Place.Fetched += Steps[I].Fetched;
  }
  return Place;
}

void ExpectPlace(const TWalkPlace &AActual, const TWalkPlace &AExpected) {
  EXPECT_EQ(AActual.NextUrl, AExpected.NextUrl);
  EXPECT_EQ(AActual.Position, AExpected.Position);
  EXPECT_EQ(AActual.Total, AExpected.Total);
  EXPECT_EQ(AActual.PagesRead, AExpected.PagesRead);
  EXPECT_EQ(AActual.Text, AExpected.Text);
  EXPECT_EQ(AActual.Fetched, AExpected.Fetched);
}

class PartialDocumentTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.IsValid());
    FPath = PartialDocument::FileNameFor(FFolder.Path(), Id);
  }
  // A kept file with the header and every step; the sizes after the header and after each step.
  QList<qint64> WriteWhole() {
    QList<qint64> Ends;
    TKeptText Kept;
    TWalkPlace Place;
    EXPECT_EQ(Kept.Open(FPath, Id, First, Place), TKeptText::TOpened::New);
    Ends << QFileInfo(FPath).size();
    for (const TStep &S : Steps) {
      EXPECT_TRUE(Kept.Append(S.NextUrl, S.Position, S.Total, S.PagesRead, S.Text, S.Fetched));
      Ends << QFileInfo(FPath).size();
    }
    return Ends;
  }
  QByteArray Bytes() const { return FFolder.ReadFile(QFileInfo(FPath).fileName()); }
  void Put(const QByteArray &ABytes) const { FFolder.WriteFile(QFileInfo(FPath).fileName(), ABytes); }

  TTempFolder FFolder;
  QString FPath;
};

}  // namespace

// Killed at any byte: the place read back is that of the last whole step, the cut step is
// dropped from the file, and the next step follows the last whole one.
TEST_F(PartialDocumentTest, AFileCutAtAnyByteGivesTheLastWholeStepAndGoesOnFromIt) {
  const QList<qint64> Ends = WriteWhole();
  const QByteArray Whole = Bytes();
  ASSERT_EQ(Ends.last(), Whole.size());
  for (qint64 Size = Ends.first(); Size <= Whole.size(); ++Size) {
    SCOPED_TRACE(Size);
    Put(Whole.left(Size));
    int WholeSteps = 0;
    while (WholeSteps + 1 < Ends.size() && Ends.at(WholeSteps + 1) <= Size) ++WholeSteps;
    TKeptText Kept;
    TWalkPlace Place;
    ASSERT_EQ(Kept.Open(FPath, Id, First, Place), TKeptText::TOpened::Resumed);
    ExpectPlace(Place, PlaceAfter(WholeSteps));
    EXPECT_EQ(QFileInfo(FPath).size(), Ends.at(WholeSteps));
    // The walk goes on: its next step comes after the last whole one.
    const TStep &Next = Steps[std::min<int>(WholeSteps, 2)];
    ASSERT_TRUE(Kept.Append(Next.NextUrl, Next.Position, Next.Total, Next.PagesRead, Next.Text, Next.Fetched));
    Kept.Close();
    TKeptText Again;
    ASSERT_EQ(Again.Open(FPath, Id, First, Place), TKeptText::TOpened::Resumed);
    TWalkPlace Expected = PlaceAfter(WholeSteps);
    Expected.NextUrl = Next.NextUrl;
    Expected.Position = Next.Position;
    Expected.Total = Next.Total;
    Expected.PagesRead = Next.PagesRead;
    Expected.Text += Next.Text;
    Expected.Fetched += Next.Fetched;
    ExpectPlace(Place, Expected);
  }
}

// A changed byte inside a step drops that step and every one after it.
TEST_F(PartialDocumentTest, AChangedByteDropsItsStepAndTheRest) {
  const QList<qint64> Ends = WriteWhole();
  QByteArray Spoilt = Bytes();
  Spoilt[Ends.at(1) + 12] = char(Spoilt.at(Ends.at(1) + 12) ^ 0x20);  // inside the second step
  Put(Spoilt);
  TKeptText Kept;
  TWalkPlace Place;
  ASSERT_EQ(Kept.Open(FPath, Id, First, Place), TKeptText::TOpened::Resumed);
  ExpectPlace(Place, PlaceAfter(1));
  EXPECT_EQ(QFileInfo(FPath).size(), Ends.at(1));
}

// A file that is no kept place, or one cut inside its header, or one of another document or
// first-page address, is begun anew: the walk starts at its first page.
TEST_F(PartialDocumentTest, AFileThatKeepsNoPlaceOfThisWalkIsBegunAnew) {
  const QList<qint64> Ends = WriteWhole();
  const QByteArray Whole = Bytes();
  struct TCase {
    const char *Name;
    QByteArray Bytes;
    QString FileId, FirstUrl;
    TKeptText::TOpened Opened;
  } Cases[] = {
      {"not a kept place", "some text\n", Id, First, TKeptText::TOpened::Damaged},
      {"cut inside the header", Whole.left(Ends.first() - 1), Id, First, TKeptText::TOpened::Damaged},
      {"another document", Whole, QStringLiteral("other"), First, TKeptText::TOpened::Mismatch},
      {"another first page", Whole, Id, First + QStringLiteral("&x=1"), TKeptText::TOpened::Mismatch},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    Put(C.Bytes);
    TKeptText Kept;
    TWalkPlace Place;
    ASSERT_EQ(Kept.Open(FPath, C.FileId, C.FirstUrl, Place), C.Opened);
    EXPECT_EQ(Place.NextUrl, C.FirstUrl);
    EXPECT_TRUE(Place.Text.isEmpty());
    EXPECT_EQ(Place.PagesRead, 0);
    Kept.Close();
    // Begun anew for this walk: read back, it is this walk's empty place.
    TKeptText Again;
    ASSERT_EQ(Again.Open(FPath, C.FileId, C.FirstUrl, Place), TKeptText::TOpened::Resumed);
    EXPECT_EQ(Place.NextUrl, C.FirstUrl);
    EXPECT_TRUE(Place.Text.isEmpty());
  }
}

// The check of a frame's payload, as the file keeps it: zlib's CRC-32.
quint32 FrameCrc(const QByteArray &APayload) {
  return quint32(
      ::crc32(::crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef *>(APayload.constData()), uInt(APayload.size())));
}

// A whole frame whose check is right but whose step does not read (its list of addresses claims
// two thousand million of them), as a file written by something else may: the step is dropped
// as damaged without room being asked for what it claims (the address sanitizer's allocator
// gives up on such a request), the file is cut before it, and the walk goes on from the last
// whole step.
TEST_F(PartialDocumentTest, AStepThatClaimsMoreThanItsFrameHoldsIsDroppedAsDamaged) {
  WriteWhole();
  QByteArray Payload;
  {
    QDataStream Out(&Payload, QIODevice::WriteOnly);
    Out.setVersion(QDataStream::Qt_6_0);
    Out << quint8('S') << QStringLiteral("http://127.0.0.1:1/view/doc?pn=5") << qint32(4) << qint32(4) << qint32(4)
        << QStringLiteral("more") << quint32(0x7FFFFFF0);
  }
  QByteArray Frame;
  for (const quint32 Value : {quint32(Payload.size()), FrameCrc(Payload)})
    for (int I = 0; I < 4; ++I) Frame += char((Value >> (8 * I)) & 0xFF);
  Frame += Payload;
  const QByteArray Whole = Bytes();
  Put(Whole + Frame);

  TKeptText Kept;
  TWalkPlace Place;
  ASSERT_EQ(Kept.Open(FPath, Id, First, Place), TKeptText::TOpened::Resumed);
  ExpectPlace(Place, PlaceAfter(3));
  Kept.Close();
  EXPECT_EQ(Bytes(), Whole);
}

// A place held by one walk is not taken by a second, nor removed by a clean-up, until the
// first lets go.
TEST_F(PartialDocumentTest, APlaceHeldByAWalkIsNeitherSharedNorRemoved) {
  TKeptText Holder;
  TWalkPlace Place;
  ASSERT_EQ(Holder.Open(FPath, Id, First, Place), TKeptText::TOpened::New);
  TKeptText Second;
  EXPECT_EQ(Second.Open(FPath, Id, First, Place), TKeptText::TOpened::Busy);
  EXPECT_FALSE(Second.IsOpen());
  EXPECT_FALSE(PartialDocument::RemoveUnheld(FPath));
  EXPECT_EQ(PartialDocument::RemoveOrphans(FFolder.Path(), {}), 0);
  EXPECT_TRUE(QFileInfo::exists(FPath));
  Holder.Close();
  EXPECT_TRUE(PartialDocument::RemoveUnheld(FPath));
  EXPECT_FALSE(QFileInfo::exists(FPath));
}

// The names: one per document and folder, never a temporary file's name (the start-up clean-up
// of those would take it), and one for ids of any characters.
TEST(PartialDocumentNames, EachDocumentHasANameOfItsOwnThatNoTemporaryFileHas) {
  struct TCase {
    QString FileId;
    QString Name;
  } Cases[] = {
      {QStringLiteral("258315f90242a8956bece4aa"), QStringLiteral(".pagelift-258315f90242a8956bece4aa.resume")},
      {QStringLiteral("bench-200"), QStringLiteral(".pagelift-bench-200.resume")},
      {QStringLiteral("../../etc/x"), QString()},
      {QStringLiteral("文档"), QString()},
      {QString(65, QLatin1Char('a')), QString()},
  };
  QStringList Names;
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.FileId.toStdString());
    const QString Path = PartialDocument::FileNameFor(QStringLiteral("/d"), C.FileId);
    const QString Name = QFileInfo(Path).fileName();
    EXPECT_EQ(QFileInfo(Path).path(), QStringLiteral("/d"));
    if (!C.Name.isEmpty()) { EXPECT_EQ(Name, C.Name); }
    EXPECT_TRUE(PartialDocument::IsKeptFileName(Name)) << Name.toStdString();
    EXPECT_FALSE(DurableFiles::IsTemporaryFileName(Name));
    EXPECT_FALSE(Names.contains(Name));
    Names << Name;
  }
  EXPECT_FALSE(PartialDocument::IsKeptFileName(QStringLiteral("notes.resume")));
  EXPECT_FALSE(PartialDocument::IsKeptFileName(DurableFiles::TemporaryFileName(7)));
  EXPECT_FALSE(PartialDocument::IsKeptFileName(QStringLiteral(".pagelift-a b.resume")));
}

// The clean-up removes the places no task names, and nothing else.
TEST_F(PartialDocumentTest, TheCleanUpRemovesOnlyPlacesThatNoTaskNames) {
  const QString Named = PartialDocument::FileNameFor(FFolder.Path(), QStringLiteral("named"));
  const QString Orphan = PartialDocument::FileNameFor(FFolder.Path(), QStringLiteral("orphan"));
  FFolder.WriteFile(QFileInfo(Named).fileName(), "x");
  FFolder.WriteFile(QFileInfo(Orphan).fileName(), "x");
  FFolder.WriteFile(QStringLiteral("doc.txt"), "text");
  FFolder.WriteFile(QStringLiteral("other.resume"), "x");
  ASSERT_TRUE(QDir(FFolder.Path()).mkdir(QStringLiteral(".pagelift-folder.resume")));
  ASSERT_TRUE(QFile::link(FFolder.FilePath(QStringLiteral("doc.txt")),
                          FFolder.FilePath(QStringLiteral(".pagelift-link.resume"))));
  EXPECT_EQ(PartialDocument::RemoveOrphans(FFolder.Path(), {Named}), 1);
  EXPECT_EQ(QDir(FFolder.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
            (QStringList{".pagelift-folder.resume", ".pagelift-link.resume", ".pagelift-named.resume", "doc.txt",
                         "other.resume"}));
  EXPECT_EQ(FFolder.ReadFile(QStringLiteral("doc.txt")), "text");
}
