// The main window's task list: its painted rows, the mouse handlers of the row pictures (open
// the saved file, show it in its folder, delete the task), the button that opens the download
// folder and the one that opens the new-task dialog.

#include "shell/MainForm_Unit.h"

#include "download/DownListDelegate.h"
#include "download/DownListModel.h"
#include "download/NewDownTaskForm_Unit.h"
#include "platform/DesktopShell.h"
#include "shell/Application.h"

#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeView>

#include <functional>

namespace {

// Hands the list's mouse events to the window's handlers; the list handles them as usual
// afterwards (a press selects the row under it).
class TTaskListEventFilter : public QObject {
public:
  using TFilter = std::function<void(QEvent *)>;
  TTaskListEventFilter(QObject *AParent, TFilter AFilter) : QObject(AParent), FFilter(std::move(AFilter)) {}
  bool eventFilter(QObject *, QEvent *AEvent) override {
    FFilter(AEvent);
    return false;
  }

private:
  TFilter FFilter;
};

}  // namespace

void TMainForm::ConnectTaskHandlers() {
  ShowDownListDelegate = new TDownListDelegate(ShowDownListView);
  SetupDownListView(ShowDownListView, ShowDownListDelegate);

  // Owned by the window, so that it goes before the controls when the window is removed.
  auto *Filter = new TTaskListEventFilter(this, [this](QEvent *AEvent) {
    // Any mouse button; the handlers do not look at which one. A double click's second press
    // counts as a press.
    switch (AEvent->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
      const QPoint P = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
      RunGuarded([this, P] { ShowDownListViewMouseDown(P.x(), P.y()); });
      break;
    }
    case QEvent::MouseMove: {
      const QPoint P = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
      RunGuarded([this, P] { ShowDownListViewMouseMove(P.x(), P.y()); });
      break;
    }
    case QEvent::MouseButtonRelease: {
      const QPoint P = static_cast<QMouseEvent *>(AEvent)->position().toPoint();
      RunGuarded([this, P] { ShowDownListViewMouseUp(P.x(), P.y()); });
      break;
    }
    default:
      break;
    }
  });
  ShowDownListView->viewport()->installEventFilter(Filter);

  connect(NewDownTaskButton, &QPushButton::clicked, this, [this] { RunGuarded([this] { NewDownTaskButtonClick(); }); });
  connect(OpenDownPathButton, &QPushButton::clicked, this,
          [this] { RunGuarded([this] { OpenDownPathButtonClick(); }); });
}

int TMainForm::TaskButtonHitTest(int X, int Y) const {
  if (!ShowDownListView || !ShowDownListDelegate)
    return -1;
  return ShowDownListDelegate->ButtonHitTest(ShowDownListView, QPoint(X, Y));
}

void TMainForm::ShowDownListViewMouseMove(int X, int Y) {
  ShowDownListView->viewport()->setCursor(TaskButtonHitTest(X, Y) != -1 ? Qt::PointingHandCursor
                                                                         : Qt::ArrowCursor);
}

void TMainForm::ShowDownListViewMouseDown(int X, int Y) {
  const int Hit = TaskButtonHitTest(X, Y);
  FOpenFileButton = Hit == TDownListDelegate::OpenFileButton;
  FOpenPathButton = Hit == TDownListDelegate::OpenPathButton;
  FDelTaskButton = Hit == TDownListDelegate::DelTaskButton;
}

void TMainForm::ShowDownListViewMouseUp(int X, int Y) {
  // The three fields are cleared afterwards, whatever happens here.
  struct TClearFlags {
    TMainForm *Form;
    ~TClearFlags() { Form->FOpenFileButton = Form->FOpenPathButton = Form->FDelTaskButton = false; }
  } Clear{this};

  const QModelIndexList Selected = ShowDownListView->selectionModel()->selectedRows();
  if (Selected.isEmpty())
    return;
  const int Row = Selected.first().row();
  const QString FileName = ShowDownListModel->Record(Row).wfFileName;
  switch (TaskButtonHitTest(X, Y)) {
  case TDownListDelegate::OpenFileButton:
    if (FOpenFileButton)
      DesktopShell::OpenDocument(FileName);
    break;
  case TDownListDelegate::OpenPathButton:
    if (FOpenPathButton)
      DesktopShell::ShowInFolder(FileName);
    break;
  case TDownListDelegate::DelTaskButton:
    if (FDelTaskButton) {
      // Marks the task stopped (its worker stops at its next report) and removes the row; no
      // question is asked. A file that cannot be deleted stays.
      ShowDownListModel->DeleteTask(Row);
      if (!FileName.isEmpty() && QFileInfo(FileName).isFile())
        QFile::remove(FileName);
    }
    break;
  default:
    break;
  }
}

void TMainForm::OpenDownPathButtonClick() { DesktopShell::OpenFolder(FDownloadPath); }

void TMainForm::NewDownTaskButtonClick() {
  // Owned by the application, modal, released when its modal loop ends.
  TNewDownTaskForm Form([this] { return pcWenkuPerlConfig.wcViewUrlPerl; },
                        [this](const TWenkuFile &ARecord) { AddTaskDownWenkuData(ARecord); },
                        [](QWidget *AParent, const QString &AText) { ShowInfoMessage(AParent, AText); });
  Form.exec();
}
