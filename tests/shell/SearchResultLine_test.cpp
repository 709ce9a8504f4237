// The line under the results list that tells how a search ended, in the window offscreen:
// the number of hits, none found, or the failure with its reason; no message box.
#include "ShellTestSupport.h"

#include "platform/AnsiCodePage.h"
#include "platform/WorkerThread.h"
#include "search/SearchListModel.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTreeView>
#include <QUrlQuery>

#include <atomic>

namespace {

class TSearchResultLineTest : public TShellTest {
protected:
  void SetUp() override {
    TShellTest::SetUp();
    TWorkerThread::SetPauseScaleForTests(0.002);
    // "/search?word=<n>": <n> hits on each page; "fail" answers 404; "none" has no result area.
    FService.SetHandler([](const TFakeRequest &ARequest) {
      const QString Word = QUrlQuery(QString::fromLatin1(ARequest.Target.mid(ARequest.Target.indexOf('?') + 1)))
                               .queryItemValue(QStringLiteral("word"));
      if (Word == QLatin1String("fail")) return TFakeResponse::WithStatus(404);
      if (Word == QLatin1String("none")) return TFakeResponse::Ok("<html>nothing</html>");
      QString Page = QStringLiteral("当前页显示");
      for (int I = 0; I < Word.toInt(); ++I) Page += QStringLiteral("<li id=\"%1\">标题</li>").arg(I);
      return TFakeResponse::Ok(AnsiCodePage::FromUnicode(Page));
    });
  }
  void TearDown() override {
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TShellTest::TearDown();
    TWorkerThread::SetPauseScaleForTests(1.0);
  }

  TMainForm &MakeSearchForm() {
    WriteExeFile(QStringLiteral("Config.ini"), "[Config]\r\nSearchPageCount=2\r\n");
    TMainForm &Form = MakeShownForm();
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    TWenkuPerlConfig &C = Form.pcWenkuPerlConfig;
    C.wcSearchUrl = FService.Url(QStringLiteral("/search?word=[#KeyWord#]&pn=[#PageIndex#]"));
    C.wcListRangePerl = QStringLiteral("当前页显示([\\S\\s]*)$");
    C.wcFileListPerl = QStringLiteral("<li id=\"(?<FileId>[^\"]*)\">(?<FileTitle>[\\S\\s]*)</li>");
    return Form;
  }

  // Types AKeyWord, presses Enter and waits for the search to end; returns the line.
  QString Search(const QString &AKeyWord) {
    FForm->SearchEdit->clear();
    QTest::keyClicks(FForm->SearchEdit, AKeyWord);
    QTest::keyClick(FForm->SearchEdit, Qt::Key_Return);
    EXPECT_TRUE(FForm->SearchResultLabel->text().isEmpty()) << "the line of the search before is gone";
    EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
    QCoreApplication::processEvents();
    return FForm->SearchResultLabel->text();
  }

  TFakeService FService;
};

TEST_F(TSearchResultLineTest, TheLineUnderTheListTellsHowEachSearchEnded) {
  TMainForm &Form = MakeSearchForm();
  QLabel *Line = Form.findChild<QLabel *>(QStringLiteral("SearchResultLabel"));
  ASSERT_EQ(Line, Form.SearchResultLabel);
  EXPECT_TRUE(Line->text().isEmpty()) << "nothing before the first search";
  EXPECT_TRUE(Line->isVisible());
  // Under the list, above the hint.
  const QRect List = Form.ShowSearchListView->geometry();
  EXPECT_GE(Line->geometry().top(), List.bottom());
  EXPECT_LE(Line->geometry().bottom(), Form.SearchHintLabel->geometry().top());

  EXPECT_EQ(Search(QStringLiteral("3")), "共找到 6 个结果");
  EXPECT_EQ(Form.ShowSearchListModel->HitCount(), 6);
  EXPECT_EQ(Search(QStringLiteral("none")), "没有找到结果");
  EXPECT_EQ(Search(QStringLiteral("fail")), "搜索失败：状态 404");
  EXPECT_EQ(Search(QStringLiteral("1")), "共找到 2 个结果");
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

// A search held by the service's Retry-After says so on the line while it waits; the line
// tells how the search ended once it has.
TEST_F(TSearchResultLineTest, TheLineTellsOfTheServicesHoldWhileItLasts) {
  TMainForm &Form = MakeSearchForm();
  std::atomic<int> Requests = 0;
  FService.SetHandler([&Requests](const TFakeRequest &) {
    if (++Requests == 1) return TFakeResponse::WithStatus(429).AddHeader("Retry-After", "1");
    return TFakeResponse::Ok(AnsiCodePage::FromUnicode(QStringLiteral("当前页显示<li id=\"x\">标题</li>")));
  });
  QTest::keyClicks(Form.SearchEdit, QStringLiteral("held"));
  QTest::keyClick(Form.SearchEdit, Qt::Key_Return);
  EXPECT_TRUE(WaitUntil([&] { return Form.SearchResultLabel->text() == "服务器要求暂停：约 1 秒后继续"; }, 5000))
      << Form.SearchResultLabel->text().toStdString();
  EXPECT_TRUE(WaitUntil([] { return TWorkerThread::LiveCount() == 0; }, 30000));
  QCoreApplication::processEvents();
  EXPECT_EQ(Form.SearchResultLabel->text(), "共找到 2 个结果");
  EXPECT_TRUE(FMessages.empty());
  EXPECT_TRUE(FErrors.empty());
}

}  // namespace
