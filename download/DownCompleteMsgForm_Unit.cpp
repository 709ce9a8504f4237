#include "download/DownCompleteMsgForm_Unit.h"

#include "download/DownListDelegate.h"
#include "platform/DesktopShell.h"
#include "platform/Fonts.h"
#include "platform/FormWidgets.h"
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

#include <algorithm>

namespace {

// The one notice window; set when it is made, cleared when it closes.
TDownCompleteMsgForm *OpenForm = nullptr;

QFont BoldSongFont(int APixelSize) {
  QFont Font = SongFont(APixelSize);
  Font.setBold(true);
  return Font;
}

// The label has no layout to size it, so adjustSize() fits it to its text in the font inherited
// from AParent. The parent's font must therefore be set before this is called.
QLabel *MakeLabel(QWidget *AParent, const QString &AText, int ALeft, int ATop) {
  auto *Label = new QLabel(AText, AParent);
  Label->move(ALeft, ATop);
  Label->adjustSize();
  return Label;
}

QPushButton *MakeButton(QWidget *AParent, const char *AName, const QString &ACaption, int ALeft) {
  auto *Button = FormWidgets::Named(new QPushButton(ACaption, AParent), AName);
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
  FileTitleLabel->setFont(BoldSongFont(14));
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

// Covers a form destroyed without being closed. The comparison matters after a normal close too:
// by the time the queued deletion runs, OpenForm may already point to a newer notice, which must
// stay registered.
TDownCompleteMsgForm::~TDownCompleteMsgForm() {
  if (OpenForm == this) OpenForm = nullptr;
}

void TDownCompleteMsgForm::FormCreate() { SoundPlayer::PlayDownC(); }

void TDownCompleteMsgForm::SetFileName(const QString &Value) { FFileName = Value; }

void TDownCompleteMsgForm::ShowFile(const QString &sfFileTitle, const QString &sfFileName) {
  SetTitleText(sfFileTitle);
  SetFileName(sfFileName);
}

// FFileTitle keeps the full text while the label gets a shortened copy. The cut is measured with
// the label's own bold font and its fixed width of 261, so both must be set before this runs.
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
  const QScreen *Screen = screen() ? screen() : QGuiApplication::primaryScreen();
  if (Dialogs.isEmpty() || !Screen) return;
  const QRect Area = Screen->availableGeometry();
  // The frame, with the window manager's border once the notice has been shown.
  const QRect Here = frameGeometry();
  const auto Clear = [&](const QRect &AFrame) {
    return Area.contains(AFrame) && std::none_of(Dialogs.begin(), Dialogs.end(),
                                                 [&](const QRect &ADialog) { return ADialog.intersects(AFrame); });
  };
  if (Clear(Here)) return;
  // Beside a dialog (right of it, left, below, above), else in the screen's bottom-right corner.
  QList<QPoint> Places;
  for (const QRect &Dialog : Dialogs) {
    Places << QPoint(Dialog.right() + 1 + DialogGap, Dialog.top());
    Places << QPoint(Dialog.left() - DialogGap - Here.width(), Dialog.top());
    Places << QPoint(Dialog.left(), Dialog.bottom() + 1 + DialogGap);
    Places << QPoint(Dialog.left(), Dialog.top() - DialogGap - Here.height());
  }
  QPoint Place = Area.bottomRight() - QPoint(DialogGap + Here.width() - 1, DialogGap + Here.height() - 1);
  for (const QPoint &Candidate : Places)
    if (Clear(QRect(Candidate, Here.size()))) {
      Place = Candidate;
      break;
    }
  // move() places the frame's top-left corner.
  move(Place);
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
    // Clearing the pointer first means nothing can find the form while it goes down. The explicit
    // delete does not wait for an event loop that may no longer run at program end; Qt drops the
    // deletion queued by close() when the object is destroyed.
    OpenForm = nullptr;
    Form->close();
    delete Form;
  }
}
