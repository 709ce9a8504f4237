// The new-task dialog on its own: its layout, the address check with the live view-address
// pattern, the task record it hands over, the messages, and keys that do nothing.

#include "download/NewDownTaskForm_Unit.h"

#include "rules/WenkuPerlConfigFile.h"
#include "tests/support/ShownText.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

class NewDownTaskFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    FPattern = DefaultWenkuPerlConfig().wcViewUrlPerl;
    FForm = std::make_unique<TNewDownTaskForm>([this] { return FPattern; },
                                               [this](const TWenkuFile &ARecord) { FAdded.push_back(ARecord); },
                                               [this](QWidget *AParent, const QString &AText) {
                                                 EXPECT_EQ(AParent, FForm.get());
                                                 FMessages.push_back(AText);
                                               });
    FForm->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(FForm.get()));
  }

  void Type(const QString &AText) {
    FForm->UrlEdit->setFocus();
    FForm->UrlEdit->clear();
    QTest::keyClicks(FForm->UrlEdit, AText);
  }
  void ClickDown() { QTest::mouseClick(FForm->DownButton, Qt::LeftButton); }

  // The web host as the built-in view pattern has it ("http://" + host + "/view/...").
  QString Host() const {
    const QString P = DefaultWenkuPerlConfig().wcViewUrlPerl;
    return P.mid(7, P.indexOf(QLatin1String("/view/")) - 7);
  }

  QString FPattern;
  std::unique_ptr<TNewDownTaskForm> FForm;
  std::vector<TWenkuFile> FAdded;
  std::vector<QString> FMessages;
};

TEST_F(NewDownTaskFormTest, LayoutCaptionsAndTabOrder) {
  TNewDownTaskForm &F = *FForm;
  EXPECT_EQ(F.windowTitle(), "新建下载任务");
  EXPECT_EQ(F.size(), QSize(423, 154));
  EXPECT_EQ(F.minimumSize(), F.maximumSize());  // a fixed border
  EXPECT_EQ(F.font().pixelSize(), 12);
  EXPECT_EQ(F.PromptLabel->text(), "输入一个百度文库文档浏览地址");
  EXPECT_EQ(F.PromptLabel->pos(), QPoint(16, 20));
  EXPECT_EQ(F.ExampleLabel->text(), "如：http://" + Host() + "/view/258315f90242a8956bece4aa.html");
  EXPECT_EQ(F.ExampleLabel->pos(), QPoint(16, 38));
  EXPECT_EQ(F.UrlLabel->text(), "下载网址：");
  EXPECT_EQ(F.UrlLabel->pos(), QPoint(16, 68));
  EXPECT_EQ(F.UrlEdit->geometry(), QRect(82, 65, 331, 20));
  EXPECT_TRUE(F.UrlEdit->text().isEmpty());
  EXPECT_EQ(F.DownButton->geometry(), QRect(257, 114, 75, 25));
  EXPECT_EQ(F.DownButton->text(), "开始下载");
  EXPECT_EQ(F.CloseButton->geometry(), QRect(338, 114, 75, 25));
  EXPECT_EQ(F.CloseButton->text(), "取消");
  for (QPushButton *B : {F.DownButton, F.CloseButton}) {
    EXPECT_FALSE(B->isDefault());
    EXPECT_FALSE(B->autoDefault());
  }
  EXPECT_EQ(F.UrlEdit->nextInFocusChain(), F.DownButton);
  EXPECT_EQ(F.DownButton->nextInFocusChain(), F.CloseButton);
  EXPECT_TRUE(F.UrlEdit->hasFocus());
}

// The example address under the prompt is one the built-in rules accept.
TEST_F(NewDownTaskFormTest, ExampleAddressGivesItsDocumentId) {
  Type(TNewDownTaskForm::ExampleUrl());
  ClickDown();
  ASSERT_EQ(FAdded.size(), 1u);
  EXPECT_EQ(FAdded[0].wfFileId, "258315f90242a8956bece4aa");
}

struct TUrlCase {
  const char *Name;
  const char *Text;  // "%1" stands for the web host
  bool UpperHost;
  const char *Id;  // nullptr: refused with the message
};

class NewDownTaskFormUrls : public NewDownTaskFormTest, public ::testing::WithParamInterface<TUrlCase> {
protected:
  QString Text() const {
    const QString Pattern = QString::fromUtf8(GetParam().Text);
    return Pattern.contains(QLatin1String("%1")) ? Pattern.arg(GetParam().UpperHost ? Host().toUpper() : Host())
                                                 : Pattern;
  }
};

TEST_P(NewDownTaskFormUrls, IdOrMessage) {
  const TUrlCase &C = GetParam();
  Type(Text());
  ClickDown();
  if (C.Id) {
    ASSERT_EQ(FAdded.size(), 1u);
    EXPECT_TRUE(FMessages.empty());
    const TWenkuFile &R = FAdded[0];
    EXPECT_EQ(R.wfFileId, QString::fromUtf8(C.Id));
    EXPECT_EQ(R.wfFileTitle, "新建任务");
    EXPECT_EQ(R.wfFileType, 0);
    EXPECT_TRUE(R.wfDownCount.isEmpty() && R.wfPageCount.isEmpty() && R.wfSynopsis.isEmpty() &&
                R.wfUpDateTime.isEmpty() && R.wfFileName.isEmpty());
    EXPECT_FALSE(R.wfStopTask || R.wfDownComplete);
    EXPECT_FALSE(FForm->isVisible());
    EXPECT_EQ(FForm->result(), QDialog::Accepted);
  } else {
    EXPECT_TRUE(FAdded.empty());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0], "您输入的网址非百度文库文档页网址，请重新输入!");
    EXPECT_TRUE(FForm->isVisible());
    EXPECT_EQ(FForm->UrlEdit->text(), Text());  // kept for correcting
  }
}

INSTANTIATE_TEST_SUITE_P(Dialog, NewDownTaskFormUrls,
                         ::testing::Values(TUrlCase{"Empty", "", false, nullptr},
                                           TUrlCase{"Plain", "http://%1/view/abc123.html", false, "abc123"},
                                           TUrlCase{"UpperCase", "HTTP://%1/VIEW/ABC123.HTML", true, "ABC123"},
                                           TUrlCase{"TextAround", "see http://%1/view/x9.html?from=1 now", false, "x9"},
                                           // Not trimmed, and the id runs to the first .html after the view path.
                                           TUrlCase{"BlanksAroundAndTwoPages",
                                                    "  http://%1/view/a b.html/view/c.html  ", false, "a b"},
                                           TUrlCase{"OtherHost", "http://example.org/view/abc.html", false, nullptr},
                                           TUrlCase{"NoHtml", "http://%1/view/abc", false, nullptr},
                                           TUrlCase{"OnlyBlanks", "   ", false, nullptr}),
                         [](const ::testing::TestParamInfo<TUrlCase> &AInfo) { return std::string(AInfo.param.Name); });

// Pasted text with several addresses: lines, a paragraph, the same document twice (letter case
// aside). Each document becomes a task in the order its address appears, all titled 新建任务.
TEST_F(NewDownTaskFormTest, PastedTextWithSeveralAddressesAddsEachDocumentOnce) {
  const QString H = Host();
  const QString Pasted = "http://" + H + "/view/a1.html\nhttp://" + H + "/view/b2.html\r\n" + "今天看了 http://" + H +
                         "/view/A1.html 和 http://" + H + "/view/c3.html?from=x 两篇";
  FForm->UrlEdit->setFocus();
  FForm->UrlEdit->clear();
  FForm->UrlEdit->insert(Pasted);  // as a paste puts it
  ClickDown();
  ASSERT_EQ(FAdded.size(), 3u);
  const char *const Ids[] = {"a1", "b2", "c3"};
  for (int I = 0; I < 3; ++I) {
    EXPECT_EQ(FAdded[I].wfFileId, QString::fromLatin1(Ids[I]));
    EXPECT_EQ(FAdded[I].wfFileTitle, "新建任务");
  }
  EXPECT_TRUE(FMessages.empty());
  EXPECT_EQ(FForm->result(), QDialog::Accepted);
}

// A long paste is read whole: 1,000 addresses, one a line (about 50,000 characters, longer
// than a line edit takes by default), pasted from the clipboard with Ctrl+V, give 1,000 tasks
// in their order.
TEST_F(NewDownTaskFormTest, LongPasteFromTheClipboardIsReadWhole) {
  QStringList Lines, Ids;
  for (int I = 0; I < 1000; ++I) {
    Ids << QStringLiteral("doc%1x").arg(I, 4, 10, QLatin1Char('0'));
    Lines << "http://" + Host() + "/view/" + Ids.back() + ".html";
  }
  const QString Pasted = Lines.join(QLatin1Char('\n'));
  ASSERT_GT(Pasted.size(), 32767);
  QApplication::clipboard()->setText(Pasted);
  FForm->UrlEdit->setFocus();
  FForm->UrlEdit->clear();
  QTest::keyClick(FForm->UrlEdit, Qt::Key_V, Qt::ControlModifier);
  ClickDown();
  QStringList AddedIds;
  for (const TWenkuFile &Record : FAdded) AddedIds << Record.wfFileId;
  EXPECT_EQ(AddedIds.join(QLatin1Char(' ')).toStdString(), Ids.join(QLatin1Char(' ')).toStdString());
  EXPECT_TRUE(FMessages.empty());
}

// The pattern is read at the moment of the click: a reload between two clicks counts.
TEST_F(NewDownTaskFormTest, PatternIsReadAtEachClick) {
  Type(QStringLiteral("doc:42"));
  ClickDown();
  EXPECT_EQ(FMessages.size(), 1u);
  FPattern = QStringLiteral("doc:(?<ViewUrlFileId>\\d+)$");  // lazy without the anchor
  ClickDown();
  ASSERT_EQ(FAdded.size(), 1u);
  EXPECT_EQ(FAdded[0].wfFileId, "42");
}

// A pattern that matches but has no group named ViewUrlFileId gives no id.
TEST_F(NewDownTaskFormTest, PatternWithoutTheIdGroupRefuses) {
  FPattern = QStringLiteral("view/(?<Other>\\w+)\\.html");
  Type("http://" + Host() + "/view/abc.html");
  ClickDown();
  EXPECT_TRUE(FAdded.empty());
  ASSERT_EQ(FMessages.size(), 1u);
  EXPECT_EQ(FMessages[0], TNewDownTaskForm::BadUrlMessage());
}

// A broken rules file: the message names the pattern's error, no task is added and the dialog
// stays open with the text.
TEST_F(NewDownTaskFormTest, PatternThatDoesNotCompileIsNamedAndAddsNothing) {
  for (const QString &Pattern : {QStringLiteral("view/(?<ViewUrlFileId>[a-z"), QString()}) {
    FMessages.clear();
    FPattern = Pattern;
    Type("http://" + Host() + "/view/abc.html");
    ClickDown();
    EXPECT_TRUE(FAdded.empty());
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_TRUE(FMessages[0].contains(QLatin1String("ViewUrlPerl"))) << FMessages[0].toStdString();
    EXPECT_TRUE(FMessages[0].contains(QLatin1String("regular expression"))) << FMessages[0].toStdString();
    EXPECT_TRUE(FForm->isVisible());
  }
}

TEST_F(NewDownTaskFormTest, CloseButtonClosesWithoutAdding) {
  Type("http://" + Host() + "/view/abc.html");
  QTest::mouseClick(FForm->CloseButton, Qt::LeftButton);
  EXPECT_FALSE(FForm->isVisible());
  EXPECT_EQ(FForm->result(), QDialog::Rejected);
  EXPECT_TRUE(FAdded.empty());
  EXPECT_TRUE(FMessages.empty());
}

// Neither button is the default or the cancel button: Enter and Escape do nothing.
TEST_F(NewDownTaskFormTest, EnterAndEscapeDoNothing) {
  Type("http://" + Host() + "/view/abc.html");
  QTest::keyClick(FForm->UrlEdit, Qt::Key_Return);
  QTest::keyClick(FForm->UrlEdit, Qt::Key_Enter);
  QTest::keyClick(FForm->UrlEdit, Qt::Key_Escape);
  QTest::keyClick(FForm.get(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_TRUE(FForm->isVisible());
  EXPECT_TRUE(FAdded.empty());
  EXPECT_TRUE(FMessages.empty());
}

// Without a message function of its own the dialog shows an information box titled "提示".
// Its text can carry a pattern from the rules file, so the box shows it as plain text: each
// character as it is, whatever markup it holds.
TEST(NewDownTaskFormMessageBox, ShowsItsTextAsPlainText) {
  const QString Pattern = QStringLiteral("<b>(?<ViewUrlFileId>");
  TNewDownTaskForm Form([&] { return Pattern; }, [](const TWenkuFile &) { ADD_FAILURE() << "a task was added"; });
  Form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&Form));
  Form.UrlEdit->setText(QStringLiteral("<b>x</b>"));
  const TShownMessageBox Box = MessageBoxShownBy([&] { QTest::mouseClick(Form.DownButton, Qt::LeftButton); });
  ASSERT_TRUE(Box.Shown);
  EXPECT_EQ(Box.Title, "提示");
  EXPECT_EQ(Box.Icon, QMessageBox::Information);
  EXPECT_TRUE(Box.Text.endsWith(Pattern)) << Box.Text.toStdString();
  EXPECT_EQ(Box.Format, Qt::PlainText);
  EXPECT_EQ(Box.ShownText, Box.Text);
  EXPECT_TRUE(Form.isVisible());
}

}  // namespace
