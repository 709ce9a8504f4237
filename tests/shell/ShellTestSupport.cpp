#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "tests/support/TestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

QStringList ComboItems(const QComboBox *ABox) {
  QStringList Items;
  for (int I = 0; I < ABox->count(); ++I) Items << ABox->itemText(I);
  return Items;
}

void UseSimplePageRules(TWenkuPerlConfig &ARules, const QString &AFileTextUrl) {
  ARules.wcFileTextUrl = AFileTextUrl;
  ARules.wcPageTextPerl = QStringLiteral("<div>(?<PageText>[\\S\\s]*)</div>");
  ARules.wcNextPageUrl = QStringLiteral("<a href=\"(?<NextPageUrl>[^\"]*)\">");
  ARules.wcPageCountPerl = QStringLiteral("<i>(?<PageNum>\\d+)/(?<PageCount>\\d+)</i>");
  ARules.wcEliminatePerlArr.clear();
}

// The URL is taken while the service still runs, then the service stops; the static runs this once
// per process.
const QString &TShellTest::RefusedRulesUrl() {
  static const QString Url = [] {
    TFakeService Closed;
    const QString Result = Closed.Url(QStringLiteral("/WenkuPerlConfig.txt"));
    Closed.Stop();
    return Result;
  }();
  return Url;
}

TMainForm &TShellTest::MakeShownForm() {
  TMainForm &Form = MakeForm();
  Form.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&Form));
  return Form;
}

void TShellTest::ClickTab(QWidget *APage) {
  QTabBar *Bar = FForm->MainPageControl->tabBar();
  const int Index = FForm->MainPageControl->indexOf(APage);
  ASSERT_GE(Index, 0);
  QTest::mouseClick(Bar, Qt::LeftButton, {}, Bar->tabRect(Index).center());
  ASSERT_EQ(FForm->MainPageControl->currentWidget(), APage);
}

void TShellTest::TypePath(const QString &AText) {
  QLineEdit *Edit = FForm->DownloadPathEdit;
  Edit->setFocus();
  QTest::keyClick(Edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Edit, Qt::Key_Delete);
  QTest::keyClicks(Edit, AText);
  ASSERT_EQ(Edit->text(), AText);
}

void TShellTest::ClickCheckBox() {
  QCheckBox *Box = FForm->AddTaskShowDownPanelCheckBox;
  QTest::mouseClick(Box, Qt::LeftButton, {}, QPoint(8, Box->height() / 2));
}

void TShellServiceTest::SetUp() {
  TShellTest::SetUp();
  TWorkerThread::SetPauseScaleForTests(0.005);
  SoundPlayer::SetSilentForTests(true);
}

void TShellServiceTest::TearDown() {
  EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  CloseDownCompleteMsg();
  TShellTest::TearDown();
  TWorkerThread::SetPauseScaleForTests(1.0);
}

TMainForm &TShellServiceTest::MakeServiceForm() {
  TMainForm &Form = MakeShownForm();
  EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  UseSimplePageRules(Form.pcWenkuPerlConfig, FService.Url(QStringLiteral("/m?id=[#FileID#]")));
  return Form;
}
