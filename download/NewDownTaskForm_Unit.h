#pragma once
// The new-task dialog: the user pastes the address of a document's view page, or any text that
// holds several (lines, a paragraph, a page's text); the view-address pattern of the live rule
// set takes the document ids out of it, and each document becomes a download task titled
// "新建任务", in the order the addresses appear. Modal, 423 x 154, fixed border. Neither button is the
// dialog's default or cancel button: Enter and Escape do nothing of their own.
//
// The dialog knows the main window only through two calls given to it: one that reads the
// live view-address pattern at the moment of the click (the dialog keeps no copy), and one
// that adds the task (TMainForm::AddTaskDownWenkuData).

#include "search/WenkuRecords.h"

#include <QDialog>
#include <QString>

#include <functional>

class QLabel;
class QLineEdit;
class QPushButton;

class TNewDownTaskForm : public QDialog {
  Q_OBJECT
public:
  using TViewUrlPerlSource = std::function<QString()>;
  using TAddTask = std::function<void(const TWenkuFile &ARecord)>;
  // Shows an information box titled "提示" owned by AParent; by default the program's own
  // (ShowInfoMessage).
  using TMessage = std::function<void(QWidget *AParent, const QString &AText)>;

  TNewDownTaskForm(TViewUrlPerlSource AViewUrlPerl, TAddTask AAddTask, TMessage AMessage = {},
                   QWidget *AParent = nullptr);

  // The message for an address from which no document id can be taken.
  static QString BadUrlMessage();
  // Adds a task titled "新建任务" through AAddTask for each document whose view address the
  // pattern APattern finds in AText (ViewAddresses::FileIds), in order of appearance; when none
  // is found, or the pattern cannot be used, gives AMessage the message instead. True when
  // tasks were added. The dialog and text dropped on the task list both go through it.
  static bool AddTasksFromText(const QString &AText, const QString &APattern, const TAddTask &AAddTask,
                               const std::function<void(const QString &AText)> &AMessage);
  // The example address below the prompt: a view page on the service's web host.
  static QString ExampleUrl();

  QLabel *PromptLabel = nullptr;
  QLabel *ExampleLabel = nullptr;
  QLabel *UrlLabel = nullptr;
  QLineEdit *UrlEdit = nullptr;
  QPushButton *DownButton = nullptr;
  QPushButton *CloseButton = nullptr;

  // Handlers.
  void DownButtonClick();
  void CloseButtonClick();

protected:
  void keyPressEvent(QKeyEvent *AEvent) override;

private:
  void ShowMessage(const QString &AText);

  TViewUrlPerlSource FViewUrlPerl;
  TAddTask FAddTask;
  TMessage FMessage;
};
