// The completion notice: its layout, one window at a time reused with the new document, the
// sound only when a window is made, the buttons, and a new window after it was closed.

#include "download/DownCompleteMsgForm_Unit.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"
#include "tests/support/ShownText.h"
#include "tests/support/TestUtil.h"

#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Records what the notice asks of the desktop; with Fail set, the desktop can open nothing.
class TRecordingShell : public TDesktopShell {
public:
  bool OpenDocument(const QString &AFileName) override {
    Calls << "open " + AFileName;
    return !Fail;
  }
  bool OpenFolder(const QString &AFolder) override {
    Calls << "folder " + AFolder;
    return !Fail;
  }
  void ShowInFolder(const QString &AFileName, const TShowFailed &AFailed) override {
    Calls << "select " + AFileName;
    if (Fail) AFailed(QFileInfo(AFileName).absolutePath());
  }
  QStringList Calls;
  bool Fail = false;
};

class DownCompleteMsgFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    SoundPlayer::SetSilentForTests(true);
    SoundPlayer::ResetPlayCount();
    DesktopShell::SetDesktopShellForTests(&FShell);
  }
  void TearDown() override {
    CloseDownCompleteMsg();
    DesktopShell::SetDesktopShellForTests(nullptr);
  }
  // Lets a closed window be released.
  static void Settle() {
    WaitUntil([] { return false; }, 30);
  }

  TRecordingShell FShell;
};

TEST_F(DownCompleteMsgFormTest, LayoutOfTheWindow) {
  ShowDownCompleteMsg(QStringLiteral("红楼梦"), QStringLiteral("/d/红楼梦.txt"));
  TDownCompleteMsgForm *Form = DownCompleteMsgForm();
  ASSERT_NE(Form, nullptr);
  EXPECT_TRUE(Form->isVisible());
  EXPECT_EQ(Form->windowTitle(), "下载完成");
  EXPECT_EQ(Form->size(), QSize(379, 136));
  EXPECT_EQ(Form->minimumSize(), Form->maximumSize());
  EXPECT_EQ(Form->FileTitleLabel->geometry(), QRect(104, 24, 261, 18));
  EXPECT_TRUE(Form->FileTitleLabel->font().bold());
  EXPECT_EQ(Form->FileTitleLabel->font().pixelSize(), 14);
  EXPECT_EQ(Form->OpenFileButton->geometry(), QRect(98, 92, 85, 25));
  EXPECT_EQ(Form->OpenPathButton->geometry(), QRect(189, 92, 85, 25));
  EXPECT_EQ(Form->CloseButton->geometry(), QRect(280, 92, 85, 25));
  EXPECT_EQ(Form->OpenFileButton->text(), "打开文档");
  EXPECT_EQ(Form->OpenPathButton->text(), "打开文件夹");
  EXPECT_EQ(Form->CloseButton->text(), "关闭");
  EXPECT_EQ(Form->OpenFileButton->nextInFocusChain(), Form->OpenPathButton);
  EXPECT_EQ(Form->OpenPathButton->nextInFocusChain(), Form->CloseButton);

  QStringList Texts;
  for (const QLabel *Label : Form->findChildren<QLabel *>()) {
    if (Label->pixmap().isNull())
      Texts << Label->text();
    else
      EXPECT_EQ(Label->geometry(), QRect(16, 12, 48, 48));
  }
  EXPECT_TRUE(Texts.contains("文档"));
  EXPECT_TRUE(Texts.contains("已经下载完成！"));
  EXPECT_TRUE(Texts.contains("红楼梦"));
  const QLabel *Picture = Form->findChild<QLabel *>(QStringLiteral("PictureImage"));
  ASSERT_NE(Picture, nullptr);
  EXPECT_FALSE(Picture->pixmap().isNull());
}

TEST_F(DownCompleteMsgFormTest, LongTitleIsCutWithAnEllipsis) {
  // At 14 pixels a character this needs about 1120 pixels, far more than the label's 261.
  const QString Long = QString(80, QChar(0x6587));
  ShowDownCompleteMsg(Long, QStringLiteral("/d/x.txt"));
  const QLabel *Label = DownCompleteMsgForm()->FileTitleLabel;
  EXPECT_TRUE(Label->text().endsWith(QChar(0x2026)));
  // Without the final ellipsis, the rest must be an unchanged beginning of the title.
  EXPECT_TRUE(Long.startsWith(Label->text().chopped(1)));
  EXPECT_LE(QFontMetrics(Label->font()).horizontalAdvance(Label->text()), 261);
  // Only the label's text is cut; the form keeps the full title.
  EXPECT_EQ(DownCompleteMsgForm()->FileTitle(), Long);
}

// The title comes from the service: whatever it holds is shown as its own characters, in the
// label and in the label's tooltip; markup is not applied and no picture is loaded.
TEST_F(DownCompleteMsgFormTest, TitleIsShownAsPlainTextInTheLabelAndItsToolTip) {
  const QString Titles[] = {
      QStringLiteral("<b>红楼梦</b>"),
      QStringLiteral("<img src=file:///a.png>"),
      QStringLiteral("&lt;i&gt;x&lt;/i&gt;"),  // entities stay as typed
      QStringLiteral("A & B <c>"),
      QStringLiteral("x   y"),  // runs of blanks are kept
  };
  // The window stays open between titles, so from the second one on this also covers updating the
  // label and tooltip of a reused window.
  for (const QString &Title : Titles) {
    SCOPED_TRACE(Title.toStdString());
    ShowDownCompleteMsg(Title, QStringLiteral("/d/x.txt"));
    TDownCompleteMsgForm *Form = DownCompleteMsgForm();
    ASSERT_NE(Form, nullptr);
    EXPECT_EQ(ShownText(Form->FileTitleLabel), Title);
    const QLabel *Tip = ToolTipAt(Form->FileTitleLabel, QPoint(5, 5));
    ASSERT_NE(Tip, nullptr);
    EXPECT_EQ(ShownText(Tip), Title);
  }
}

TEST_F(DownCompleteMsgFormTest, ASecondCompletionReusesTheWindowAndPlaysNoSound) {
  ShowDownCompleteMsg(QStringLiteral("first"), QStringLiteral("/d/first.txt"));
  TDownCompleteMsgForm *Form = DownCompleteMsgForm();
  EXPECT_EQ(SoundPlayer::PlayCount(), 1);
  ShowDownCompleteMsg(QStringLiteral("second"), QStringLiteral("/d/second.txt"));
  EXPECT_EQ(DownCompleteMsgForm(), Form);
  EXPECT_EQ(SoundPlayer::PlayCount(), 1);
  EXPECT_EQ(Form->FileTitleLabel->text(), "second");
  EXPECT_EQ(Form->FileName(), "/d/second.txt");
  // The click shows that the button uses the second document's path, not the one the window was
  // made with.
  QTest::mouseClick(Form->OpenFileButton, Qt::LeftButton);
  EXPECT_EQ(FShell.Calls, QStringList{"open /d/second.txt"});
}

// Each way of closing releases the window; the next completion makes a new one and plays
// the sound again. The two open buttons act on the file first.
TEST_F(DownCompleteMsgFormTest, ButtonsActAndCloseAndTheNextCompletionMakesANewWindow) {
  struct TCase {
    const char *Name;
    std::function<void(TDownCompleteMsgForm *)> Close;
    QStringList Calls;
  } Cases[] = {
      {"open",
       [](TDownCompleteMsgForm *F) { QTest::mouseClick(F->OpenFileButton, Qt::LeftButton); },
       {"open /d/a b.txt"}},
      {"folder",
       [](TDownCompleteMsgForm *F) { QTest::mouseClick(F->OpenPathButton, Qt::LeftButton); },
       {"select /d/a b.txt"}},
      {"close", [](TDownCompleteMsgForm *F) { QTest::mouseClick(F->CloseButton, Qt::LeftButton); }, {}},
      {"title bar", [](TDownCompleteMsgForm *F) { F->close(); }, {}},
      {"keyboard",
       [](TDownCompleteMsgForm *F) {
         F->CloseButton->setFocus();
         QTest::keyClick(F->CloseButton, Qt::Key_Space);
       },
       {}},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    FShell.Calls.clear();
    SoundPlayer::ResetPlayCount();
    ShowDownCompleteMsg(QStringLiteral("a b"), QStringLiteral("/d/a b.txt"));
    QPointer<TDownCompleteMsgForm> Form = DownCompleteMsgForm();
    ASSERT_TRUE(Form);
    EXPECT_EQ(SoundPlayer::PlayCount(), 1);
    C.Close(Form);
    EXPECT_EQ(FShell.Calls, C.Calls);
    EXPECT_EQ(DownCompleteMsgForm(), nullptr);
    Settle();
    EXPECT_TRUE(Form.isNull());  // released

    ShowDownCompleteMsg(QStringLiteral("next"), QStringLiteral("/d/next.txt"));
    EXPECT_NE(DownCompleteMsgForm(), nullptr);
    EXPECT_EQ(SoundPlayer::PlayCount(), 2);
    CloseDownCompleteMsg();
  }
}

// When the desktop cannot open the document or its folder, the notice hands the text naming
// the path to the failure sink it was shown with (a reused notice takes the newer sink), and
// closes all the same.
TEST_F(DownCompleteMsgFormTest, AnOpeningThatFailsIsToldToTheSink) {
  FShell.Fail = true;
  struct TCase {
    const char *Name;
    QPushButton *TDownCompleteMsgForm::*Button;
    QString Told;
  } Cases[] = {
      {"document", &TDownCompleteMsgForm::OpenFileButton, QStringLiteral("无法打开：/d/a b.txt")},
      {"folder", &TDownCompleteMsgForm::OpenPathButton, QStringLiteral("无法打开：/d")},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    QStringList Old, Told;
    ShowDownCompleteMsg(QStringLiteral("first"), QStringLiteral("/d/first.txt"), [&](const QString &T) { Old << T; });
    ShowDownCompleteMsg(QStringLiteral("a b"), QStringLiteral("/d/a b.txt"), [&](const QString &T) { Told << T; });
    QTest::mouseClick(DownCompleteMsgForm()->*C.Button, Qt::LeftButton);
    EXPECT_EQ(Told, QStringList{C.Told});
    EXPECT_TRUE(Old.isEmpty());
    EXPECT_EQ(DownCompleteMsgForm(), nullptr);
    Settle();
  }
}

// An open dialog anywhere on the screen: the notice opens on the screen and off the dialog;
// a notice that covers no dialog stays where it is.
TEST_F(DownCompleteMsgFormTest, TheNoticeKeepsClearOfAnOpenDialog) {
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  const QSize DialogSize(423, 154);
  struct TCase {
    const char *Name;
    QPoint DialogAt;
  } Cases[] = {
      {"centre", Area.center() - QPoint(DialogSize.width() / 2, DialogSize.height() / 2)},
      {"top left", Area.topLeft()},
      {"bottom right", Area.bottomRight() - QPoint(DialogSize.width() - 1, DialogSize.height() - 1)},
      {"left edge, middle", QPoint(Area.left(), Area.center().y() - DialogSize.height() / 2)},
  };
  for (const TCase &C : Cases) {
    SCOPED_TRACE(C.Name);
    QDialog Dialog;
    Dialog.setFixedSize(DialogSize);
    Dialog.move(C.DialogAt);
    Dialog.show();
    ShowDownCompleteMsg(QStringLiteral("a"), QStringLiteral("/d/a.txt"));
    const QRect Notice = DownCompleteMsgForm()->frameGeometry();
    EXPECT_FALSE(Notice.intersects(Dialog.frameGeometry()));
    EXPECT_TRUE(Area.contains(Notice));
    // Shown again, it stays put.
    ShowDownCompleteMsg(QStringLiteral("b"), QStringLiteral("/d/b.txt"));
    EXPECT_EQ(DownCompleteMsgForm()->frameGeometry(), Notice);
    CloseDownCompleteMsg();
  }
}

TEST(DownCWavTest, ResourceHasTheFormatOfTheCompletionSound) {
  QFile Wav(QStringLiteral(":/DownC.wav"));
  ASSERT_TRUE(Wav.open(QIODevice::ReadOnly));
  const QByteArray Data = Wav.readAll();
  ASSERT_EQ(Data.size(), 158348);
  auto U32 = [&](int AAt) {
    return quint32(quint8(Data[AAt])) | quint32(quint8(Data[AAt + 1])) << 8 | quint32(quint8(Data[AAt + 2])) << 16 |
           quint32(quint8(Data[AAt + 3])) << 24;
  };
  auto U16 = [&](int AAt) { return quint16(quint8(Data[AAt]) | quint8(Data[AAt + 1]) << 8); };
  EXPECT_EQ(Data.mid(0, 4), "RIFF");
  EXPECT_EQ(U32(4), 158340u);
  EXPECT_EQ(Data.mid(8, 8), "WAVEfmt ");
  EXPECT_EQ(U32(16), 16u);
  EXPECT_EQ(U16(20), 1);        // PCM
  EXPECT_EQ(U16(22), 2);        // channels
  EXPECT_EQ(U32(24), 44100u);   // samples per second
  EXPECT_EQ(U32(28), 176400u);  // bytes per second
  EXPECT_EQ(U16(32), 4);        // block size
  EXPECT_EQ(U16(34), 16);       // bits per sample
  EXPECT_EQ(Data.mid(36, 4), "data");
  EXPECT_EQ(U32(40), 158304u);
  // A sound, not silence.
  int Loud = 0;
  for (int I = 44; I < Data.size(); I += 2) Loud += qAbs(qint16(U16(I))) > 3000 ? 1 : 0;
  EXPECT_GT(Loud, 1000);
}

}  // namespace
