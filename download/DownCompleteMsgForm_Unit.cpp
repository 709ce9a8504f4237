#include "download/DownCompleteMsgForm_Unit.h"

#include "download/DownListDelegate.h"
#include "platform/DesktopShell.h"
#include "platform/SoundPlayer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>

namespace {

// The one notice window; set when it is made, cleared when it closes.
TDownCompleteMsgForm *OpenForm = nullptr;

QFont SongFont(int APixelSize, bool ABold = false) {
  QFont Font(QStringLiteral("宋体"));
  Font.setPixelSize(APixelSize);
  Font.setBold(ABold);
  return Font;
}

QLabel *MakeLabel(QWidget *AParent, const QString &AText, int ALeft, int ATop) {
  auto *Label = new QLabel(AText, AParent);
  Label->move(ALeft, ATop);
  Label->adjustSize();
  return Label;
}

QPushButton *MakeButton(QWidget *AParent, const char *AName, const QString &ACaption, int ALeft) {
  auto *Button = new QPushButton(ACaption, AParent);
  Button->setObjectName(QString::fromLatin1(AName));
  Button->setGeometry(ALeft, 92, 85, 25);
  return Button;
}

}  // namespace

TDownCompleteMsgForm::TDownCompleteMsgForm(QWidget *AParent) : QWidget(AParent, Qt::Dialog) {
  setObjectName(QStringLiteral("DownCompleteMsgForm"));
  setAttribute(Qt::WA_DeleteOnClose);
  // The notice alone never keeps the program running once the main window is closed.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("下载完成"));
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  // Keys typed into another window while a batch finishes stay there.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  setFixedSize(379, 136);
  setFont(SongFont(12));

  auto *Picture = new QLabel(this);
  Picture->setObjectName(QStringLiteral("PictureImage"));
  Picture->setGeometry(16, 12, 48, 48);
  Picture->setPixmap(QIcon(QStringLiteral(":/DownCompleteMsg.svg")).pixmap(48, 48));

  MakeLabel(this, QStringLiteral("文档"), 74, 26);
  FileTitleLabel = new QLabel(this);
  FileTitleLabel->setObjectName(QStringLiteral("FileTitleLabel"));
  FileTitleLabel->setGeometry(104, 24, 261, 18);
  FileTitleLabel->setFont(SongFont(14, true));
  // The title comes from the service: shown as it is, never taken for markup.
  FileTitleLabel->setTextFormat(Qt::PlainText);
  MakeLabel(this, QStringLiteral("已经下载完成！"), 74, 48);

  OpenFileButton = MakeButton(this, "OpenFileButton", QStringLiteral("打开文档"), 98);
  OpenPathButton = MakeButton(this, "OpenPathButton", QStringLiteral("打开文件夹"), 189);
  CloseButton = MakeButton(this, "CloseButton", QStringLiteral("关闭"), 280);
  setTabOrder(OpenFileButton, OpenPathButton);
  setTabOrder(OpenPathButton, CloseButton);
  connect(OpenFileButton, &QPushButton::clicked, this, [this] { OpenFileButtonClick(); });
  connect(OpenPathButton, &QPushButton::clicked, this, [this] { OpenPathButtonClick(); });
  connect(CloseButton, &QPushButton::clicked, this, [this] { CloseButtonClick(); });

  // Centred on the screen when it opens.
  if (const QScreen *Screen = QGuiApplication::primaryScreen()) {
    QRect Frame(QPoint(0, 0), size());
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
  FormCreate();
}

TDownCompleteMsgForm::~TDownCompleteMsgForm() {
  if (OpenForm == this) OpenForm = nullptr;
}

void TDownCompleteMsgForm::FormCreate() { SoundPlayer::PlayDownC(); }

void TDownCompleteMsgForm::SetFileName(const QString &Value) { FFileName = Value; }

void TDownCompleteMsgForm::ShowFile(const QString &sfFileTitle, const QString &sfFileName) {
  SetTitleText(sfFileTitle);
  SetFileName(sfFileName);
}

void TDownCompleteMsgForm::SetTitleText(const QString &ATitle) {
  FFileTitle = ATitle;
  const QFontMetrics Metrics(FileTitleLabel->font());
  FileTitleLabel->setText(Metrics.elidedText(ATitle, Qt::ElideRight, FileTitleLabel->width()));
  FileTitleLabel->setToolTip(PlainTextToolTip(ATitle));
}

namespace {

constexpr int DialogGap = 8;  // between the notice and a dialog it moves away from

// The frames of the program's dialogs that are on the screen, other than ANotice.
QList<QRect> OpenDialogFrames(const QWidget *ANotice) {
  QList<QRect> Frames;
  for (const QWidget *Window : QApplication::topLevelWidgets())
    if (Window != ANotice && Window->isVisible() && (Window->isModal() || qobject_cast<const QDialog *>(Window)))
      Frames << Window->frameGeometry();
  return Frames;
}

}  // namespace

void TDownCompleteMsgForm::KeepClearOfDialogs() {
  const QList<QRect> Dialogs = OpenDialogFrames(this);
  // The frame as the notice would have it at a top-left point (the window manager's border
  // is known once the notice has been shown).
  const QRect Here = isVisible() ? frameGeometry() : geometry();
  const QPoint Border = geometry().topLeft() - Here.topLeft();
  const auto Clear = [&](const QRect &AFrame, const QRect &AScreen) {
    if (!AScreen.contains(AFrame)) return false;
    for (const QRect &Dialog : Dialogs)
      if (Dialog.intersects(AFrame)) return false;
    return true;
  };
  const QScreen *Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  const QRect Area = Screen ? Screen->availableGeometry() : QRect();
  if (Dialogs.isEmpty() || Clear(Here, Area)) return;
  // Beside a dialog (right, left, below, above), else in the screen's bottom-right corner.
  QList<QRect> Places;
  for (const QRect &Dialog : Dialogs) {
    QRect Frame = Here;
    Places << Frame.translated(Dialog.right() + 1 + DialogGap - Frame.left(), Dialog.top() - Frame.top());
    Places << Frame.translated(Dialog.left() - DialogGap - Frame.right() - 1, Dialog.top() - Frame.top());
    Places << Frame.translated(Dialog.left() - Frame.left(), Dialog.bottom() + 1 + DialogGap - Frame.top());
    Places << Frame.translated(Dialog.left() - Frame.left(), Dialog.top() - DialogGap - Frame.bottom() - 1);
  }
  QRect Corner = Here;
  Corner.moveBottomRight(Area.bottomRight() - QPoint(DialogGap, DialogGap));
  Places << Corner;
  for (const QRect &Place : Places)
    if (Clear(Place, Area) || Place == Corner) {
      move(Place.topLeft() + Border);
      return;
    }
}

void TDownCompleteMsgForm::OpenFileButtonClick() {
  DesktopShell::OpenDocument(FFileName, FOnOpenFailure);
  close();
}

void TDownCompleteMsgForm::OpenPathButtonClick() {
  DesktopShell::ShowInFolder(FFileName, FOnOpenFailure);
  close();
}

void TDownCompleteMsgForm::CloseButtonClick() { close(); }

void TDownCompleteMsgForm::closeEvent(QCloseEvent *AEvent) {
  // However the window closes: it is released afterwards, and the next completion makes a
  // new one (and plays the sound again).
  if (OpenForm == this) OpenForm = nullptr;
  AEvent->accept();
}

void ShowDownCompleteMsg(const QString &ATitle, const QString &AFileName, DesktopShell::TOpenFailure AOnOpenFailure) {
  if (!OpenForm) OpenForm = new TDownCompleteMsgForm();
  OpenForm->ShowFile(ATitle, AFileName);
  OpenForm->SetOpenFailure(std::move(AOnOpenFailure));
  OpenForm->KeepClearOfDialogs();
  OpenForm->show();
  OpenForm->raise();
}

TDownCompleteMsgForm *DownCompleteMsgForm() { return OpenForm; }

void CloseDownCompleteMsg() {
  if (TDownCompleteMsgForm *Form = OpenForm) {
    OpenForm = nullptr;
    Form->close();
    delete Form;
  }
}
