#pragma once
// The completion notice: a small modeless window that names the document just saved, plays
// the completion sound when it is made, and offers to open the document or its folder. At
// most one exists at a time; a later completion reuses the open one.
//
// Completions come while the user types elsewhere, so the notice never takes the keyboard: it
// is shown without being activated and asks the window manager never to focus it (its buttons
// work with the pointer). It is a window of its own, owned by no other, so that a dialog that
// is modal to the main window does not block it; and it is placed beside any dialog that is
// open rather than over it.

#include "platform/DesktopShell.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

class TDownCompleteMsgForm : public QWidget {
  Q_OBJECT
public:
  explicit TDownCompleteMsgForm(QWidget *AParent = nullptr);
  ~TDownCompleteMsgForm() override;

  void SetFileName(const QString &Value);
  const QString &FileName() const { return FFileName; }
  // Sets the title label (cut with an ellipsis to fit) and the file in one call.
  void ShowFile(const QString &sfFileTitle, const QString &sfFileName);
  // The full title last shown.
  const QString &FileTitle() const { return FFileTitle; }
  // Where the two open buttons tell that the desktop could not open the document or folder.
  void SetOpenFailure(DesktopShell::TOpenFailure AOnFailure) { FOnOpenFailure = std::move(AOnFailure); }

  // Moves the notice beside the program's open dialogs when it would cover one.
  void KeepClearOfDialogs();

  QLabel *FileTitleLabel;
  QPushButton *OpenFileButton;
  QPushButton *OpenPathButton;
  QPushButton *CloseButton;

protected:
  void closeEvent(QCloseEvent *AEvent) override;

private:
  void FormCreate();
  void OpenFileButtonClick();
  void OpenPathButtonClick();
  void CloseButtonClick();
  void SetTitleText(const QString &ATitle);

  QString FFileName;
  QString FFileTitle;
  DesktopShell::TOpenFailure FOnOpenFailure;
};

// Shows the notice for one document: makes the window (and plays the sound) when none is
// open, else reuses the open one; sets its file, its title and where a failed opening is told
// (AOnOpenFailure, which the main window gives), keeps it clear of open dialogs and brings it
// to the front without activating it.
// User-interface thread only.
void ShowDownCompleteMsg(const QString &ATitle, const QString &AFileName,
                         DesktopShell::TOpenFailure AOnOpenFailure = {});

// The notice that is open, or nullptr.
TDownCompleteMsgForm *DownCompleteMsgForm();

// Closes the open notice, if any, and releases it at once. The program itself never calls it:
// a notice stays open until the user closes it, or the program ends. Tests, the tour and the
// benchmarks call it so that each case begins without a notice.
void CloseDownCompleteMsg();
