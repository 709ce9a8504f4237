// The encoding of saved documents in the window: its combo on the settings page, what
// Config.ini gives and gets, and the documents of the window's tasks saved in it.
#include "ShellTestSupport.h"

#include "download/DownCompleteMsgForm_Unit.h"
#include "download/DownListModel.h"
#include "platform/SoundPlayer.h"
#include "platform/WorkerThread.h"
#include "tests/support/FakeService.h"
#include "tests/support/TestUtil.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

class TSaveEncodingWindowTest : public TShellServiceTest {
protected:
  void SetUp() override {
    TShellServiceTest::SetUp();
    // One page: a Chinese title line and a line with a character code page 936 lacks.
    FService.SetHandler([](const TFakeRequest &ARequest) {
      if (!ARequest.Target.startsWith("/m?id=")) return TFakeResponse::WithStatus(404);
      return TFakeResponse::Ok("<i>1/1</i><div>中文<br>caf\xC3\xA4</div>");
    });
  }

  // Downloads the document AId and returns the bytes of its saved file.
  QByteArray Download(const QString &AId) {
    TWenkuFile Record;
    Record.wfFileId = AId;
    Record.wfFileTitle = AId;
    FForm->AddTaskDownWenkuData(Record);
    TDownListModel &List = *FForm->ShowDownListModel;
    const int Row = List.Tasks().FindTaskRow(AId);
    EXPECT_TRUE(
        WaitUntil([&] { return List.StateIndex(List.Tasks().FindTaskRow(AId)) == TDownListModel::StateComplete; }));
    QFile File(List.Tasks().Record(Row).wfFileName);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
  }
};

TEST_F(TSaveEncodingWindowTest, ComboOffersGbkAndUtf8AndSavingItChangesTheNextDocuments) {
  TMainForm &Form = MakeServiceForm();
  EXPECT_EQ(Form.SaveEncoding(), TSaveEncoding::Gbk);
  EXPECT_EQ(Download(QStringLiteral("before")), "\xD6\xD0\xCE\xC4\r\ncaf?\r\n");

  EnterSettings();
  EXPECT_EQ(Form.SaveEncodingLabel->text(), "保存编码：");
  EXPECT_TRUE(Form.DownGroupBox->isAncestorOf(Form.SaveEncodingComboBox));
  EXPECT_FALSE(Form.SaveEncodingComboBox->isEditable());
  EXPECT_EQ(ComboItems(Form.SaveEncodingComboBox), QStringList({"GBK", "UTF-8"}));
  EXPECT_EQ(Form.SaveEncodingComboBox->currentText(), "GBK");
  EXPECT_FALSE(Form.SaveConfigButton->isEnabled());

  // Picking UTF-8 by the keyboard enables the save; the setting changes only on save.
  Form.SaveEncodingComboBox->setFocus();
  QTest::keyClick(Form.SaveEncodingComboBox, Qt::Key_Down);
  ASSERT_EQ(Form.SaveEncodingComboBox->currentText(), "UTF-8");
  EXPECT_TRUE(Form.SaveConfigButton->isEnabled());
  EXPECT_EQ(Form.SaveEncoding(), TSaveEncoding::Gbk);

  QTest::mouseClick(Form.SaveConfigButton, Qt::LeftButton);
  EXPECT_TRUE(FErrors.empty());
  EXPECT_EQ(Form.SaveEncoding(), TSaveEncoding::Utf8);
  EXPECT_TRUE(ReadExeFile("Config.ini").contains("MaxRunningTasks=5\r\nSaveEncoding=UTF-8\r\n"));
  EXPECT_EQ(Download(QStringLiteral("after")), "\xE4\xB8\xAD\xE6\x96\x87\r\ncaf\xC3\xA4\r\n");

  // The next start reads it and shows it on the page.
  FForm.reset();
  TMainForm &Next = MakeShownForm();
  EXPECT_EQ(Next.SaveEncoding(), TSaveEncoding::Utf8);
  EnterSettings();
  EXPECT_EQ(Next.SaveEncodingComboBox->currentText(), "UTF-8");
  EXPECT_FALSE(Next.SaveConfigButton->isEnabled());
}

}  // namespace
