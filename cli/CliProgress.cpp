#include "cli/CliProgress.h"

#include "download/DownListModel.h"
#include "download/TaskList.h"

namespace {

// Columns a character takes on a terminal: East Asian characters two, the rest one (near
// enough for cutting a line to the screen's width).
int Columns(QChar AChar) { return AChar.unicode() >= 0x2E80 && AChar.unicode() < 0xFF61 ? 2 : 1; }

// A title as it comes from a page, fit for one line of a terminal: line ends and the other
// control characters become blanks, and the bidirectional embeddings, overrides and isolates
// go, so that no title moves the cursor, sends an escape sequence or turns the line round.
QString PrintableTitle(const QString &ATitle) {
  QString Text;
  Text.reserve(ATitle.size());
  for (const QChar Char : ATitle) {
    const char16_t Unit = Char.unicode();
    if ((Unit >= 0x202A && Unit <= 0x202E) || (Unit >= 0x2066 && Unit <= 0x2069)) continue;
    Text += Char.category() == QChar::Other_Control ? QChar(u' ') : Char;
  }
  return Text;
}

}  // namespace

TCliProgress::TCliProgress(const TTaskList &AList, const TCliOutput &AOutput, QObject *AParent)
    : QObject(AParent), FList(AList), FOutput(AOutput) {
  connect(&FList, &TTaskList::TaskChanged, this, &TCliProgress::ListChanged);
  connect(&FList, &TTaskList::TasksAdded, this, &TCliProgress::ListChanged);
}

void TCliProgress::Track(quint64 AToken, const QString &AId) {
  TTask Task;
  Task.Token = AToken;
  Task.Id = AId;
  if (const int Row = FList.RowOfToken(AToken); Row >= 0) Task.Title = FList.Record(Row).wfFileTitle;
  FTasks.append(Task);
  ListChanged();
}

int TCliProgress::SavedCount() const {
  return static_cast<int>(
      std::count_if(FTasks.cbegin(), FTasks.cend(), [](const TTask &ATask) { return ATask.Stage == TStage::Saved; }));
}

QStringList TCliProgress::FailedIds() const {
  QStringList Ids;
  for (const TTask &Task : FTasks)
    if (Task.Stage == TStage::Failed) Ids << Task.Id;
  return Ids;
}

QStringList TCliProgress::IncompleteIds() const {
  QStringList Ids;
  for (const TTask &Task : FTasks)
    if (Task.Stage == TStage::Incomplete) Ids << Task.Id;
  return Ids;
}

QStringList TCliProgress::UnfinishedIds() const {
  QStringList Ids;
  for (const TTask &Task : FTasks)
    if (Task.Stage == TStage::Waiting || Task.Stage == TStage::Running) Ids << Task.Id;
  return Ids;
}

void TCliProgress::Read(TTask &ATask, QString &ALine) const {
  const int Row = FList.RowOfToken(ATask.Token);
  if (Row < 0) return;
  const TWenkuFile &Record = FList.Record(Row);
  switch (FList.State(Row)) {
    case TTaskState::Waiting:
      ATask.Stage = TStage::Waiting;
      ALine = ATask.Id + QStringLiteral(": waiting");
      break;
    case TTaskState::Complete:
      ATask.Stage = TStage::Saved;
      ALine = ATask.Id + QStringLiteral(": saved ") + Record.wfFileName;
      break;
    case TTaskState::Failed:
      ATask.Stage = TStage::Failed;
      ALine = ATask.Id + QStringLiteral(": failed");
      // Why its last attempt failed, in the words of the window's tooltip.
      if (const QString Reason = FailureReasonText(FList.FailureReason(Row)); !Reason.isEmpty())
        ALine += QStringLiteral(": ") + Reason;
      break;
    case TTaskState::Running: {
      ATask.Stage = TStage::Running;
      const qint32 Position = FList.Position(Row);
      const QString Name = Record.wfFileName.section(QLatin1Char('/'), -1);
      const TWalkStart Start = FList.WalkStart(Row);
      if (!ATask.TitleShown && Record.wfFileTitle != ATask.Title) {
        // Once, when the first page gave the document's title: the name follows it.
        ATask.TitleShown = true;
        ALine = ATask.Id + QStringLiteral(": title ") + PrintableTitle(Record.wfFileTitle) +
                QStringLiteral(", to be saved as ") + Name;
      } else if (Start.Page > 0 && !ATask.ResumeShown) {
        // Once, before the next page read: where the kept place lets the walk go on.
        ATask.ResumeShown = true;
        ALine = ATask.Id + QStringLiteral(": resuming at page ") + QString::number(Start.Page);
        if (Start.Total > 0) ALine += QStringLiteral(" of ") + QString::number(Start.Total);
        ALine += QStringLiteral(", to be saved as ") + Name;
      } else if (Position == 0) {
        // Not again after the title's line, which named the file already.
        if (!ATask.TitleShown) ALine = ATask.Id + QStringLiteral(": starting, to be saved as ") + Name;
      } else
        ALine = ATask.Id + QStringLiteral(": page ") + QString::number(Position) + QLatin1Char('/') +
                QString::number(FList.Total(Row)) + QStringLiteral(" of ") + Name;
      break;
    }
    case TTaskState::Incomplete: {
      ATask.Stage = TStage::Incomplete;
      ALine = ATask.Id + QStringLiteral(": incomplete");
      // Where and why it stopped, in the words of the window's tooltip.
      const QString Reason = FailureReasonText(FList.FailureReason(Row));
      if (const qint32 Page = FList.StopPage(Row); Page > 0)
        ALine += Reason.isEmpty() ? QStringLiteral(", no page after page %1 of %2").arg(Page).arg(FList.Total(Row))
                                  : QStringLiteral(", page %1 failed: ").arg(Page) + Reason;
      ALine += QStringLiteral("; what was read is saved as ") + Record.wfFileName;
      break;
    }
    case TTaskState::Paused:
      break;
  }
}

void TCliProgress::ListChanged() {
  QStringList Above;     // lines that stay: tasks that ended, or every change off a terminal
  QStringList OutLines;  // saved paths
  bool Changed = false;
  int Ended = 0;
  for (TTask &Task : FTasks) {
    const TStage Before = Task.Stage;
    QString Line = Task.Line;
    Read(Task, Line);
    if (Line == Task.Line) continue;
    Task.Line = Line;
    Changed = true;
    const bool HasEnded =
        Task.Stage == TStage::Saved || Task.Stage == TStage::Incomplete || Task.Stage == TStage::Failed;
    if (HasEnded && Before != Task.Stage) {
      ++Ended;
      if (Task.Stage == TStage::Saved) OutLines << FList.Record(FList.RowOfToken(Task.Token)).wfFileName;
    }
    if (!FOutput.ErrTerminal || HasEnded) Above << Line;
  }
  if (Changed) Redraw(Above, OutLines);
  for (int I = 0; I < Ended; ++I) Q_EMIT TaskEnded();
}

void TCliProgress::Redraw(const QStringList &AAbove, const QStringList &AOutLines) {
  if (!FOutput.ErrTerminal) {
    for (const QString &Line : AAbove) FOutput.Err(Line.toUtf8() + '\n');
    for (const QString &Line : AOutLines) FOutput.Line(Line);
    return;
  }
  // Up to the first running line, away with them, the lines that stay, then the running
  // lines anew.
  QByteArray Text;
  if (FShownLines > 0) Text += "\x1b[" + QByteArray::number(FShownLines) + "A\r\x1b[J";
  for (const QString &Line : AAbove) Text += Fitted(Line).toUtf8() + '\n';
  if (!AOutLines.isEmpty()) {
    FOutput.Err(Text);
    Text.clear();
    for (const QString &Line : AOutLines) FOutput.Line(Line);
  }
  FShownLines = 0;
  int Waiting = 0;
  for (const TTask &Task : std::as_const(FTasks)) {
    if (Task.Stage == TStage::Running) {
      Text += Fitted(Task.Line).toUtf8() + '\n';
      ++FShownLines;
    } else if (Task.Stage == TStage::Waiting) {
      ++Waiting;
    }
  }
  if (Waiting > 0) {
    Text += QByteArray::number(Waiting) + " waiting\n";
    ++FShownLines;
  }
  if (!Text.isEmpty()) FOutput.Err(Text);
}

void TCliProgress::Note(const QString &ALine) { Redraw({ALine}, {}); }

void TCliProgress::Finish() {
  if (!FOutput.ErrTerminal || FShownLines == 0) return;
  FOutput.Err("\x1b[" + QByteArray::number(FShownLines) + "A\r\x1b[J");
  FShownLines = 0;
}

QString TCliProgress::Fitted(const QString &ALine) const {
  const int Room = std::max(FOutput.Width - 1, 10);
  int Used = 0;
  for (qsizetype I = 0; I < ALine.size(); ++I) {
    Used += Columns(ALine.at(I));
    if (Used > Room) return ALine.left(I);
  }
  return ALine;
}
