#include "download/NewDownTaskForm_Unit.h"

#include "download/DownTasks.h"
#include "download/ViewAddresses.h"
#include "platform/Fonts.h"
#include "platform/MessageBoxes.h"
#include "web/PerlRegEx.h"

#include "BuildSettings.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <limits>

namespace {

template <class T>
T *Placed(T *AWidget, const char *AName, int ALeft, int ATop) {
  AWidget->setObjectName(QString::fromLatin1(AName));
  AWidget->move(ALeft, ATop);
  return AWidget;
}

// There is no layout to size the label, so adjustSize fits it to its text and font.
QLabel *Label(QWidget *AParent, const char *AName, const QString &AText, int ALeft, int ATop) {
  auto *Result = Placed(new QLabel(AText, AParent), AName, ALeft, ATop);
  Result->adjustSize();
  return Result;
}

QPushButton *FormButton(QWidget *AParent, const char *AName, const QString &ACaption, int ALeft, int ATop) {
  auto *Result = Placed(new QPushButton(ACaption, AParent), AName, ALeft, ATop);
  Result->resize(75, 25);
  // Neither the default nor a button that Enter presses when it has the focus.
  Result->setAutoDefault(false);
  Result->setDefault(false);
  return Result;
}

}  // namespace

TNewDownTaskForm::TNewDownTaskForm(TViewUrlPerlSource AViewUrlPerl, TAddTask AAddTask, TMessage AMessage,
                                   QWidget *AParent)
    : QDialog(AParent),
      FViewUrlPerl(std::move(AViewUrlPerl)),
      FAddTask(std::move(AAddTask)),
      FMessage(std::move(AMessage)) {
  setObjectName(QStringLiteral("NewDownTaskForm"));
  setWindowTitle(QStringLiteral("新建下载任务"));
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFont(SongFont(12));
  setFixedSize(423, 154);
  // Modal to the window that opened it, not to the whole program: the completion notice, a
  // window of its own, stays usable while the dialog is open.
  if (AParent) setWindowModality(Qt::WindowModal);

  PromptLabel = Label(this, "PromptLabel", QStringLiteral("输入一个百度文库文档浏览地址"), 16, 20);
  ExampleLabel = Label(this, "ExampleLabel", QStringLiteral("如：") + ExampleUrl(), 16, 38);
  UrlLabel = Label(this, "UrlLabel", QStringLiteral("下载网址："), 16, 68);
  UrlEdit = Placed(new QLineEdit(this), "UrlEdit", 82, 65);
  UrlEdit->resize(331, 20);
  // A paste of many addresses is read whole: a line edit cuts its text at 32,767 characters
  // unless told otherwise, which dropped the addresses past that without a word.
  UrlEdit->setMaxLength(std::numeric_limits<int>::max());
  DownButton = FormButton(this, "DownButton", QStringLiteral("开始下载"), 257, 114);
  CloseButton = FormButton(this, "CloseButton", QStringLiteral("取消"), 338, 114);
  setTabOrder(UrlEdit, DownButton);
  setTabOrder(DownButton, CloseButton);
  UrlEdit->setFocus();

  connect(DownButton, &QPushButton::clicked, this, &TNewDownTaskForm::DownButtonClick);
  connect(CloseButton, &QPushButton::clicked, this, &TNewDownTaskForm::CloseButtonClick);

  if (const QScreen *Screen = QGuiApplication::primaryScreen()) {
    QRect Frame(QPoint(), size());
    Frame.moveCenter(Screen->availableGeometry().center());
    move(Frame.topLeft());
  }
}

QString TNewDownTaskForm::BadUrlMessage() { return QStringLiteral("您输入的网址非百度文库文档页网址，请重新输入!"); }

QString TNewDownTaskForm::ExampleUrl() {
  return QStringLiteral("http://") + QStringLiteral(PAGELIFT_WEB_HOST) +
         QStringLiteral("/view/258315f90242a8956bece4aa.html");
}

void TNewDownTaskForm::DownButtonClick() {
  // The text as typed, not trimmed; the pattern as the rule set holds it now.
  if (AddTasksFromText(UrlEdit->text(), FViewUrlPerl ? FViewUrlPerl() : QString(), FAddTask,
                       [this](const QString &AText) { ShowMessage(AText); }))
    accept();
}

bool TNewDownTaskForm::AddTasksFromText(const QString &AText, const QString &APattern, const TAddTask &AAddTask,
                                        const std::function<void(const QString &AText)> &AMessage) {
  QStringList Ids;
  try {
    Ids = ViewAddresses::FileIds(AText, APattern);
  } catch (const EPerlRegExError &Error) {
    // A broken rules file: say what is wrong with the pattern, add nothing.
    AMessage(
        QStringLiteral("下载网址规则 ViewUrlPerl 无法使用：%1\n%2").arg(QString::fromUtf8(Error.what()), APattern));
    return false;
  }
  if (Ids.isEmpty()) {
    AMessage(BadUrlMessage());
    return false;
  }
  for (const QString &Id : std::as_const(Ids))
    if (AAddTask) AAddTask(NewTaskRecord(Id));
  return true;
}

void TNewDownTaskForm::CloseButtonClick() { reject(); }

void TNewDownTaskForm::keyPressEvent(QKeyEvent *AEvent) {
  // No default and no cancel button: Enter and Escape have no effect of their own.
  switch (AEvent->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
      AEvent->accept();
      return;
    default:
      QDialog::keyPressEvent(AEvent);
  }
}

void TNewDownTaskForm::ShowMessage(const QString &AText) {
  if (FMessage) {
    FMessage(this, AText);
    return;
  }
  // The program's information box: the text (it can carry the rules file's pattern) as plain
  // text, modal to the dialog only, as the dialog itself, so that the notice stays usable.
  ShowInfoMessage(this, AText);
}
