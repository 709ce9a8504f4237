// The lists by the keyboard, in the window offscreen: the Delete key on the task list deletes
// the selected task as its 删除 picture does, Enter (the main key and the keypad's) on the
// results list queues the selection as a double click does, and both lists mark their current
// row while they have the keyboard.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "search/SearchListDelegate.h"
#include "search/SearchListModel.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QApplication>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <algorithm>

namespace {

class TKeyboardTest : public TShellServiceTest {
protected:
  void SetUp() override {
    TShellServiceTest::SetUp();
    // One page per document, its text naming it.
    FService.SetHandler([](const TFakeRequest &ARequest) {
      const QByteArray Id =
          QUrlQuery(QUrl(QString::fromLatin1(ARequest.Target)).query()).queryItemValue(QStringLiteral("id")).toLatin1();
      return TFakeResponse::Ok("<i>1/1</i><div>" + Id + "</div>");
    });
  }

  static TWenkuFile Doc(const QString &AId) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = QStringLiteral("文档 ") + AId;
    Record.wfFileType = 0;
    Record.wfSynopsis = QStringLiteral("简介 ") + AId;
    return Record;
  }
  TDownListModel &Tasks() { return *FForm->ShowDownListModel; }
  QStringList TaskIds() {
    QStringList Ids;
    for (int Row = 0; Row < Tasks().rowCount(); ++Row) Ids << Tasks().Tasks().Record(Row).wfFileId;
    return Ids;
  }
  // A complete task for AId, its file saved; returns the file.
  QString AddCompleteTask(const QString &AId) {
    FForm->AddTaskDownWenkuData(Doc(AId));
    EXPECT_TRUE(WaitUntil(
        [&] { return Tasks().StateIndex(Tasks().Tasks().FindTaskRow(AId)) == TDownListModel::StateComplete; }));
    const QString File = Tasks().Tasks().Record(Tasks().Tasks().FindTaskRow(AId)).wfFileName;
    EXPECT_TRUE(WaitUntil([&] { return QFileInfo(File).isFile(); }));
    return File;
  }
  void FillResults(const QStringList &AIds) {
    TWenkuFileArr Hits;
    for (const QString &Id : AIds) Hits << Doc(Id);
    FForm->ShowSearchListModel->AppendHits(Hits);
    QCoreApplication::processEvents();
  }
  // Gives AWidget the keyboard, the window being active.
  static void GiveKeyboard(QWidget *AWidget) {
    AWidget->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(AWidget->window()));
    AWidget->setFocus(Qt::OtherFocusReason);
    ASSERT_TRUE(WaitUntil([AWidget] { return AWidget->hasFocus(); }));
  }
};

TEST_F(TKeyboardTest, DeleteKeyDeletesTheSelectedTaskAndItsFileAsThePictureDoes) {
  MakeServiceForm();
  FForm->ShowTabSheet(FForm->DownPanelTabSheet);
  const QString FileB = AddCompleteTask(QStringLiteral("b"));
  const QString FileA = AddCompleteTask(QStringLiteral("a"));  // rows: a, b
  QTreeView *List = FForm->ShowDownListView;
  GiveKeyboard(List);

  // Nothing selected: nothing deleted.
  List->clearSelection();
  QTest::keyClick(List, Qt::Key_Delete);
  EXPECT_EQ(TaskIds(), QStringList({"a", "b"}));

  // The keyboard moves to the second row and Delete deletes it with its file.
  QTest::keyClick(List, Qt::Key_Home);
  QTest::keyClick(List, Qt::Key_Down);
  ASSERT_EQ(List->selectionModel()->selectedRows().value(0).row(), 1);
  QTest::keyClick(List, Qt::Key_Delete);
  EXPECT_EQ(TaskIds(), QStringList({"a"}));
  EXPECT_FALSE(QFileInfo::exists(FileB));
  EXPECT_TRUE(QFileInfo(FileA).isFile());

  // The keypad's Delete key too; Shift+Delete is no deletion.
  List->setCurrentIndex(FForm->DownPanelTabSheet->ViewIndexOfTask(0));
  QTest::keyClick(List, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(TaskIds(), QStringList({"a"}));
  QTest::keyClick(List, Qt::Key_Delete, Qt::KeypadModifier);
  EXPECT_TRUE(TaskIds().isEmpty());
  EXPECT_FALSE(QFileInfo::exists(FileA));
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

TEST_F(TKeyboardTest, EnterOnTheResultsQueuesTheSelectionAsADoubleClickDoes) {
  MakeServiceForm();
  FillResults({QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2"), QStringLiteral("r3")});
  QTreeView *Results = FForm->ShowSearchListView;
  GiveKeyboard(Results);
  EXPECT_TRUE(TaskIds().isEmpty());

  // Rows 0 and 2 selected: queued in list order, each new task on top.
  Results->selectionModel()->select(FForm->ShowSearchListModel->index(0, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  Results->selectionModel()->select(FForm->ShowSearchListModel->index(2, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(Results, Qt::Key_Return);
  EXPECT_EQ(TaskIds(), QStringList({"r2", "r0"}));
  EXPECT_EQ(FForm->MainPageControl->currentWidget(), FForm->DownPanelTabSheet) << "as adding a task does";

  // The keypad's Enter on the row the keyboard moved to.
  FForm->ShowTabSheet(FForm->SearchPanelTabSheet);
  GiveKeyboard(Results);
  QTest::keyClick(Results, Qt::Key_End);
  QTest::keyClick(Results, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(TaskIds(), QStringList({"r3", "r2", "r0"}));
  ASSERT_TRUE(WaitUntil([&] {
    for (int Row = 0; Row < Tasks().rowCount(); ++Row)
      if (Tasks().StateIndex(Row) != TDownListModel::StateComplete) return false;
    return true;
  }));

  // A held Enter queues once: its repeats do not download the finished documents again.
  FForm->ShowTabSheet(FForm->SearchPanelTabSheet);
  GiveKeyboard(Results);
  QKeyEvent Repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), true);
  QApplication::sendEvent(Results, &Repeat);
  for (int Row = 0; Row < Tasks().rowCount(); ++Row)
    EXPECT_EQ(Tasks().StateIndex(Row), TDownListModel::StateComplete) << "row " << Row;
  EXPECT_TRUE(FMessages.empty());
}

// Renders the viewport of AView with and without the keyboard and compares the pixels: only
// the current row changes, on its edge.
void ExpectFocusMarkOnTheCurrentRow(QTreeView *AView, QWidget *AElsewhere, int ARow) {
  SCOPED_TRACE(AView->objectName().toStdString());
  AView->window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(AView->window()));
  AElsewhere->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(WaitUntil([AElsewhere] { return AElsewhere->hasFocus(); }));
  const QImage Without = AView->viewport()->grab().toImage();
  AView->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(WaitUntil([AView] { return AView->hasFocus(); }));
  const QImage With = AView->viewport()->grab().toImage();
  ASSERT_EQ(With.size(), Without.size());

  const QRect Row = AView->visualRect(AView->model()->index(ARow, 0));
  // The row spans the columns, which may end before the viewport does.
  const QRect Whole(0, Row.top(), std::min(AView->header()->length(), AView->viewport()->width()), Row.height());
  int Changed = 0, ChangedOnTop = 0, ChangedOutside = 0;
  for (int Y = 0; Y < With.height(); ++Y)
    for (int X = 0; X < With.width(); ++X) {
      if (With.pixel(X, Y) == Without.pixel(X, Y)) continue;
      ++Changed;
      if (!Whole.contains(X, Y)) ++ChangedOutside;
      if (Y == Row.top()) ++ChangedOnTop;
    }
  EXPECT_GT(Changed, 0) << "no focus mark";
  EXPECT_EQ(ChangedOutside, 0) << "only the current row is marked";
  // A dotted frame: every other pixel of the row's top edge, across all columns.
  EXPECT_GE(ChangedOnTop, Whole.width() / 2 - 2);
}

TEST_F(TKeyboardTest, BothListsMarkTheirCurrentRowWhileTheyHaveTheKeyboard) {
  MakeServiceForm();
  FForm->resize(900, 600);
  FillResults({QStringLiteral("r0"), QStringLiteral("r1"), QStringLiteral("r2")});
  QTreeView *Results = FForm->ShowSearchListView;
  GiveKeyboard(FForm->SearchEdit);
  Results->setCurrentIndex(FForm->ShowSearchListModel->index(1, 0));
  ExpectFocusMarkOnTheCurrentRow(Results, FForm->SearchEdit, 1);

  // Moving the current row by the keyboard moves the mark with it.
  QTest::keyClick(Results, Qt::Key_Down);
  ASSERT_EQ(Results->currentIndex().row(), 2);
  ExpectFocusMarkOnTheCurrentRow(Results, FForm->SearchEdit, 2);

  FForm->ShowTabSheet(FForm->DownPanelTabSheet);
  AddCompleteTask(QStringLiteral("b"));
  AddCompleteTask(QStringLiteral("a"));
  CloseDownCompleteMsg();
  QTreeView *List = FForm->ShowDownListView;
  List->setCurrentIndex(FForm->DownPanelTabSheet->ViewIndexOfTask(0));
  ExpectFocusMarkOnTheCurrentRow(List, FForm->NewDownTaskButton, 0);
}

}  // namespace
