#pragma once
// The progress of the get command on standard error, read from the task list as the workers
// report to it. On a terminal every running task has one line that is redrawn in place and a
// task that ends leaves its last line above them; elsewhere (a pipe, a log file) each change
// of a task is one plain line. The path of each saved file goes to standard output; a document
// saved incomplete is named on its line only. A task that takes its title from its first page
// says so once, with the title and the name it will be saved under.

#include "cli/CliOutput.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

class TTaskList;

class TCliProgress : public QObject {
  Q_OBJECT
public:
  // AList must outlive this object.
  TCliProgress(const TTaskList &AList, const TCliOutput &AOutput, QObject *AParent = nullptr);

  // Follows the task with this token; AId is the document id as the user will know it.
  void Track(quint64 AToken, const QString &AId);

  int TaskCount() const { return static_cast<int>(FTasks.size()); }
  int SavedCount() const;
  // Ids of the tasks that failed, that ended incomplete, and of those that have not ended, in
  // the order tracked.
  QStringList FailedIds() const;
  QStringList IncompleteIds() const;
  QStringList UnfinishedIds() const;
  bool AllEnded() const { return UnfinishedIds().isEmpty(); }

  // A line of its own about a document that is not tracked (one passed over), shown above the
  // running lines.
  void Note(const QString &ALine);

  // Takes the redrawn lines off the terminal, so that a last message stands below the rest.
  void Finish();

Q_SIGNALS:
  // A task ended (saved, incomplete or failed).
  void TaskEnded();

private:
  enum class TStage { Waiting, Running, Saved, Incomplete, Failed };
  struct TTask {
    quint64 Token = 0;
    QString Id;
    TStage Stage = TStage::Waiting;
    QString Line;              // as last shown
    bool ResumeShown = false;  // the line that says where a resumed walk goes on was shown
    QString Title;             // the task's title when it was tracked
    bool TitleShown = false;   // the line that gives the title read from its first page was shown
  };

  void ListChanged();
  // The task's stage and line as the list shows it now.
  void Read(TTask &ATask, QString &ALine) const;
  void Redraw(const QStringList &AAbove, const QStringList &AOutLines);
  QString Fitted(const QString &ALine) const;

  const TTaskList &FList;
  TCliOutput FOutput;
  QList<TTask> FTasks;
  int FShownLines = 0;  // running lines on the terminal now
};
