// The results list's table: captions, cells, and one insertion per page of hits.

#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {
// Drives TSearchListModel through its table interface, without a view: captions and widths, the
// signals and cells that follow from appending pages of hits, and the roles read beside the
// display text. The records come from one helper that derives the title from the id and gives the
// other columns fixed texts. It leaves file type and synopsis alone, so a test that depends on
// them sets them itself.
TWenkuFile Hit(const QString &AId) {
  TWenkuFile File;
  File.wfFileId = AId;
  File.wfFileTitle = QStringLiteral("T ") + AId;
  File.wfUpDateTime = QStringLiteral("2012-01-01");
  File.wfPageCount = QStringLiteral("共3页");
  File.wfDownCount = QStringLiteral("下载4次");
  return File;
}
}  // namespace

TEST(SearchListModel, ColumnsCarryCaptionsAndDesignedWidths) {
  TSearchListModel Model;
  EXPECT_EQ(Model.columnCount(), 5);
  const char *Captions[] = {"文件标题", "上传时间", "页数", "下载次数", "操作"};
  const int Widths[] = {388, 80, 90, 90, 90};
  for (int C = 0; C < 5; ++C) {
    EXPECT_EQ(Model.headerData(C, Qt::Horizontal).toString(), QString::fromUtf8(Captions[C]));
    EXPECT_EQ(TSearchListDelegate::DesignedWidth(C), Widths[C]);
  }
}

TEST(SearchListModel, APageOfHitsIsOneInsertionAtTheEnd) {
  TSearchListModel Model;
  // The spy has to be attached before the first append, because it records only signals emitted
  // from then on.
  QSignalSpy Inserted(&Model, &QAbstractItemModel::rowsInserted);
  Model.AppendHits({Hit("a"), Hit("b"), Hit("c")});
  // An empty page must not announce an insertion; the count of two below covers the two pages that
  // hold hits.
  Model.AppendHits({});
  Model.AppendHits({Hit("d"), Hit("e")});
  ASSERT_EQ(Inserted.size(), 2);
  // Arguments 1 and 2 of rowsInserted are the first and last new row, both inclusive: three hits
  // fill rows 0 to 2, the next two rows 3 and 4.
  EXPECT_EQ(Inserted[0].at(1).toInt(), 0);
  EXPECT_EQ(Inserted[0].at(2).toInt(), 2);
  EXPECT_EQ(Inserted[1].at(1).toInt(), 3);
  EXPECT_EQ(Inserted[1].at(2).toInt(), 4);
  ASSERT_EQ(Model.rowCount(), 5);
  EXPECT_EQ(Model.Hit(3).wfFileId, "d");
  EXPECT_EQ(Model.data(Model.index(1, 0)).toString(), "T b");
  EXPECT_EQ(Model.data(Model.index(1, 1)).toString(), "2012-01-01");
  EXPECT_EQ(Model.data(Model.index(1, 2)).toString(), QStringLiteral("共3页"));
  EXPECT_EQ(Model.data(Model.index(1, 3)).toString(), QStringLiteral("下载4次"));
  EXPECT_FALSE(Model.flags(Model.index(1, 0)) & Qt::ItemIsEditable);

  // The rows own copies: changing the caller's records later does not reach them.
  TWenkuFileArr Page{Hit("f")};
  Model.AppendHits(Page);
  Page[0].wfFileId = QStringLiteral("changed");
  EXPECT_EQ(Model.Hit(5).wfFileId, "f");

  Model.Clear();
  EXPECT_EQ(Model.rowCount(), 0);
}

// What the painting reads beyond the column texts: the file type and the synopsis, the same
// from every column of a row; the display texts stay the columns' own.
TEST(SearchListModel, RolesCarryTypeAndSynopsisOfTheRow) {
  TSearchListModel Model;
  TWenkuFile Pdf = Hit("p"), None = Hit("n");
  Pdf.wfFileType = 2;
  Pdf.wfSynopsis = QStringLiteral("第一段\r\n第二段");
  None.wfFileType = -1;
  Model.AppendHits({Pdf, None});
  const struct {
    int Row;
    int Type;
    QString Synopsis;
    QString Title;
  } Rows[] = {{0, 2, Pdf.wfSynopsis, "T p"}, {1, -1, QString(), "T n"}};
  for (const auto &R : Rows)
    for (int C = 0; C < TSearchListModel::ColumnCount; ++C) {
      SCOPED_TRACE(testing::Message() << "row " << R.Row << " column " << C);
      const QModelIndex Index = Model.index(R.Row, C);
      EXPECT_EQ(Index.data(TSearchListModel::FileTypeRole), QVariant(R.Type));
      EXPECT_EQ(Index.data(TSearchListModel::SynopsisRole), QVariant(R.Synopsis));
      // The last column has no text of its own, so its expected display string is empty.
      const QString Shown[] = {R.Title, QStringLiteral("2012-01-01"), QStringLiteral("共3页"),
                               QStringLiteral("下载4次"), QString()};
      EXPECT_EQ(Index.data(Qt::DisplayRole).toString(), Shown[C]);
      EXPECT_FALSE(Index.data(Qt::DecorationRole).isValid());
    }
  // A role number just past SynopsisRole must give an invalid QVariant, not fall through to
  // another role's value.
  EXPECT_FALSE(Model.index(0, 0).data(TSearchListModel::SynopsisRole + 1).isValid());
}
