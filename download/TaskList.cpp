/*
 * Keeps the rows of the download tasks and carries each change through to the indexes that find
 * them. Commands come in with a row number. Worker reports come in with a token, which a hash
 * turns into a slot and the Fenwick tree turns into the row of the moment, so a worker need not
 * know how rows have moved. Key, token, slot, state and target name of a row are mirrored in the
 * indexes, so writing one of them in FRows directly would leave the two apart. Handlers of the
 * signals and notices may call back into the list.
 */
#include "download/TaskList.h"

#include "platform/TextHelpers.h"

#include <QFileInfo>

#include <algorithm>

using TextHelpers::AsciiUpper;

TTaskList::TTaskList(QObject *AParent) : QObject(AParent) {}

TTaskList::~TTaskList() = default;

int TTaskList::FindTaskRow(const QString &AFileId) const {
  // The same folding to upper case is used when a key is indexed and unindexed; a different one
  // here would miss rows.
  const auto It = FTopSlotOfKey.constFind(AsciiUpper(AFileId));
  return It == FTopSlotOfKey.cend() ? -1 : RowOfSlot(It.value());
}

int TTaskList::RowOfToken(quint64 AToken) const {
  const auto It = FSlotOfToken.constFind(AToken);
  return It == FSlotOfToken.cend() ? -1 : RowOfSlot(It.value());
}

void TTaskList::AddToTree(qint64 ASlot, int ADelta) {
  // Slot s is node s + 1. I & -I is the lowest set bit, so each step reaches the next larger node
  // whose range covers the slot. The slot must lie within the tree as last sized by Reindex.
  for (qint64 I = ASlot + 1; I < static_cast<qint64>(FRowTree.size()); I += I & -I) FRowTree[I] += ADelta;
}

int TTaskList::RowOfSlot(qint64 ASlot) const {
  int Before = 0;
  // Sums the nodes covering slots 0 to ASlot - 1. With slots 5, 6 and 7 present, slot 7 reads
  // nodes 7, 6 and 4, which hold 1, 1 and 0: row 2.
  for (qint64 I = ASlot; I > 0; I -= I & -I) Before += FRowTree[I];
  return Before;
}

void TTaskList::SetState(TTaskRow &ARow, TTaskState AState) {
  // The old state is counted out before it is overwritten; setting the same state again leaves the
  // counts as they were.
  CountState(ARow.State, -1);
  CountState(AState, 1);
  ARow.State = AState;
}

void TTaskList::CountState(TTaskState AState, int ADelta) {
  const int Kind = static_cast<int>(AState);
  // AppendTasks takes states as given, so a value outside the enum is left uncounted instead of
  // writing past the array.
  if (Kind >= 0 && Kind < StateKinds) FStateCounts[Kind] += ADelta;
}

int TTaskList::StateCount(TTaskState AState) const {
  const int Kind = static_cast<int>(AState);
  return Kind >= 0 && Kind < StateKinds ? FStateCounts[Kind] : 0;
}

// Needs a slot that the tree already has room for, so callers run Reindex first when the room is
// used up.
void TTaskList::IndexRow(const TTaskRow &ARow) {
  CountState(ARow.State, 1);
  AddToTree(ARow.Slot, 1);
  IndexKey(AsciiUpper(ARow.Key), ARow.Slot);
  FSlotOfToken.insert(ARow.Token, ARow.Slot);
  FTaken.Add(ARow.Record.wfFileName);
}

void TTaskList::IndexKey(const QString &AKey, qint64 ASlot) {
  const auto Top = FTopSlotOfKey.find(AKey);
  if (Top == FTopSlotOfKey.end()) {
    FTopSlotOfKey.insert(AKey, ASlot);
  } else if (ASlot < Top.value()) {
    // The new row lies above the known top row, which moves to the others. With 60 on top, adding
    // slot 59 makes 59 the top and puts 60 in the set.
    FMoreSlotsOfKey[AKey].insert(Top.value());
    Top.value() = ASlot;
  } else {
    FMoreSlotsOfKey[AKey].insert(ASlot);
  }
}

// Undoes IndexRow, and so must see the row with the state, key, token, slot and target name that
// the indexes hold for it.
void TTaskList::UnindexRow(const TTaskRow &ARow) {
  CountState(ARow.State, -1);
  AddToTree(ARow.Slot, -1);
  const QString Key = AsciiUpper(ARow.Key);
  const auto Top = FTopSlotOfKey.find(Key);
  const auto More = FMoreSlotsOfKey.find(Key);
  if (Top != FTopSlotOfKey.end() && Top.value() == ARow.Slot) {
    // The next row of the same id, if any, is its top row now.
    if (More == FMoreSlotsOfKey.end()) {
      FTopSlotOfKey.erase(Top);
    } else {
      // The set is ordered, so its first slot is the next row down. With 60 on top and {63, 70}
      // besides, removing 60 leaves 63 on top and {70}.
      Top.value() = *More.value().begin();
      More.value().erase(More.value().begin());
      if (More.value().empty()) FMoreSlotsOfKey.erase(More);
    }
  } else if (More != FMoreSlotsOfKey.end()) {
    More.value().erase(ARow.Slot);
    if (More.value().empty()) FMoreSlotsOfKey.erase(More);
  }
  FSlotOfToken.remove(ARow.Token);
  FTaken.Remove(ARow.Record.wfFileName);
}

// Gives out slots afresh in row order, closing the gaps of deleted rows. FTaken and the state
// counts do not depend on slots and stay untouched.
void TTaskList::Reindex(qsizetype ARoomAbove, qsizetype ARoomBelow) {
  const qsizetype Count = FRows.size();
  // At least as much room as there are rows keeps the cost per insert low: after a rebuild with
  // 1000 rows, 1000 more fit at the top before the next one.
  const qsizetype Above = std::max<qsizetype>({ARoomAbove, Count, 64});
  const qsizetype Below = std::max<qsizetype>({ARoomBelow, Count, 64});
  // One node more than there are slots, because node 0 of the tree is unused.
  FRowTree.assign(static_cast<size_t>(Above + Count + Below + 1), 0);
  FTopSlotOfKey.clear();
  FMoreSlotsOfKey.clear();
  FSlotOfToken.clear();
  FTopSlotOfKey.reserve(Count + Below);
  FSlotOfToken.reserve(Count + Below);
  for (qsizetype I = 0; I < Count; ++I) {
    TTaskRow &Row = FRows[I];
    Row.Slot = Above + I;
    FRowTree[static_cast<size_t>(Row.Slot + 1)] = 1;
    IndexKey(AsciiUpper(Row.Key), Row.Slot);
    FSlotOfToken.insert(Row.Token, Row.Slot);
  }
  // The tree built from the counts in one pass: each node passes its sum to its parent.
  for (size_t I = 1; I < FRowTree.size(); ++I) {
    // The parent is the node plus its lowest set bit, so node 6 adds to node 8. Parents have
    // higher numbers, so a node's sum is complete when the loop reaches it.
    const size_t Parent = I + (I & (~I + 1));
    if (Parent < FRowTree.size()) FRowTree[Parent] += FRowTree[I];
  }
  FNextTopSlot = Above - 1;
  FNextBottomSlot = Above + Count;
}

quint64 TTaskList::InsertTask(const TWenkuFile &ARecord) {
  // Must come before the slot is taken. An empty list gets 64 slots on each side, so its first row
  // at the top takes slot 63.
  if (FNextTopSlot < 0) Reindex(1, 0);
  TTaskRow Row;
  Row.Key = ARecord.wfFileId;
  Row.State = TTaskState::Running;
  Row.Record = ARecord;
  Row.Token = FNextToken++;
  Row.Slot = FNextTopSlot--;
  IndexRow(Row);
  Q_EMIT TasksAboutToBeAdded(0, 0);
  FRows.prepend(Row);
  Q_EMIT TasksAdded(0, 0);
  return Row.Token;
}

quint64 TTaskList::RestartTask(int ARow) {
  TTaskRow &Row = FRows[ARow];
  // The old token has to leave the index before the row's token is overwritten, or late reports of
  // the former worker would still find the row.
  FSlotOfToken.remove(Row.Token);
  Row.Record.wfStopTask = false;
  Row.Record.wfDownComplete = false;
  Row.Position = 0;
  Row.Total = 0;
  Row.Failure = {};
  Row.StopPage = 0;
  Row.Start = {};
  SetState(Row, TTaskState::Running);
  Row.WaitEnd = QDeadlineTimer();
  Row.Token = FNextToken++;
  FSlotOfToken.insert(Row.Token, Row.Slot);
  Q_EMIT TaskChanged(ARow);
  return Row.Token;
}

quint64 TTaskList::Retoken(TTaskRow &ARow) {
  FSlotOfToken.remove(ARow.Token);
  ARow.Token = FNextToken++;
  FSlotOfToken.insert(ARow.Token, ARow.Slot);
  return ARow.Token;
}

quint64 TTaskList::PauseTask(int ARow) {
  TTaskRow &Row = FRows[ARow];
  SetState(Row, TTaskState::Paused);
  Row.WaitEnd = QDeadlineTimer();
  // Copied before the signal, since a handler may change the list and leave the reference Row
  // invalid.
  const quint64 Token = Retoken(Row);
  Q_EMIT TaskChanged(ARow);
  return Token;
}

quint64 TTaskList::ContinueTask(int ARow) {
  TTaskRow &Row = FRows[ARow];
  // Has to look at the state before SetState replaces it.
  if (Row.State == TTaskState::Failed) Row.Position = Row.Total = 0;
  Row.Record.wfStopTask = false;
  Row.Record.wfDownComplete = false;
  Row.Failure = {};
  SetState(Row, TTaskState::Running);
  Row.WaitEnd = QDeadlineTimer();
  const quint64 Token = Retoken(Row);
  Q_EMIT TaskChanged(ARow);
  return Token;
}

void TTaskList::SetWaiting(int ARow, bool AWaiting) {
  const TTaskState State = AWaiting ? TTaskState::Waiting : TTaskState::Running;
  if (FRows.at(ARow).State == State) return;
  SetState(FRows[ARow], State);
  Q_EMIT TaskChanged(ARow);
}

TWenkuFile TTaskList::DeleteTask(int ARow) {
  FRows[ARow].Record.wfStopTask = true;
  TWenkuFile Record = FRows.at(ARow).Record;
  const quint64 Token = FRows.at(ARow).Token;
  // Runs while the row still exists, as it reads the row's fields. The freed slot is not given out
  // again before the next Reindex; a gap does no harm, because only present slots are counted.
  UnindexRow(FRows.at(ARow));
  Q_EMIT TaskAboutToBeRemoved(ARow);
  FRows.removeAt(ARow);
  Q_EMIT TaskRemoved(ARow, Token);
  return Record;
}

void TTaskList::SetTaskFile(int ARow, const QString &AFileName, const TFileIdentity &AIdentity) {
  TWenkuFile &Record = FRows[ARow].Record;
  // TTakenNames counts the tasks per path, so a change of name takes off one use and adds one, and
  // other tasks with the old path keep it taken.
  if (Record.wfFileName != AFileName) {
    // The index of taken names follows the row's name.
    FTaken.Remove(Record.wfFileName);
    FTaken.Add(AFileName);
    Record.wfFileName = AFileName;
  }
  Record.wfFileIdentity = AIdentity;
}

void TTaskList::SetTaskPartFile(int ARow, const QString &APartFileName) {
  FRows[ARow].Record.wfPartFileName = APartFileName;
}

QList<TTaskList::TEntry> TTaskList::Entries() const {
  QList<TEntry> Result;
  Result.reserve(FRows.size());
  for (const TTaskRow &Row : FRows)
    Result.append({Row.Key, Row.State, Row.Position, Row.Total, Row.Record, Row.Failure});
  return Result;
}

QList<quint64> TTaskList::AppendTasks(const QList<TEntry> &AEntries) {
  QList<quint64> Tokens;
  if (AEntries.isEmpty()) return Tokens;
  Tokens.reserve(AEntries.size());
  const int First = static_cast<int>(FRows.size());
  // The last new row uses node FNextBottomSlot + size, which must lie inside the tree. Checked
  // once for the whole batch, so that no slot changes inside the loop.
  if (FNextBottomSlot + AEntries.size() >= static_cast<qint64>(FRowTree.size())) Reindex(0, AEntries.size());
  FTaken.Reserve(FRows.size() + AEntries.size());
  // Inclusive: 2 entries added to 3 rows give rows 3 to 4.
  const int Last = First + static_cast<int>(AEntries.size()) - 1;
  Q_EMIT TasksAboutToBeAdded(First, Last);
  FRows.reserve(FRows.size() + AEntries.size());
  for (const TEntry &Entry : AEntries) {
    TTaskRow Row;
    Row.Key = Entry.Key;
    Row.State = Entry.State;
    Row.Position = Entry.Position;
    Row.Total = Entry.Total;
    Row.Record = Entry.Record;
    Row.Failure = Entry.Failure;
    Row.Token = FNextToken++;
    Row.Slot = FNextBottomSlot++;
    IndexRow(Row);
    Tokens.append(Row.Token);
    FRows.append(std::move(Row));
  }
  Q_EMIT TasksAdded(First, Last);
  return Tokens;
}

bool TTaskList::ReportProgress(quint64 AToken, qint32 uvPosition, qint32 uvMax, bool uvDownComplete,
                               const TFailureReason &AFailure) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return true;
  TTaskRow &Row = FRows[RowIndex];
  if (Row.Record.wfStopTask) return true;

  Row.Position = uvPosition;
  Row.Total = uvMax;
  Row.WaitEnd = QDeadlineTimer();  // a page was read or the task ended: no longer waiting
  bool ShowNotice = false;
  if (uvDownComplete) {
    Row.Record.wfDownComplete = true;
    // A completion at 0 of 0 still makes the task complete, but without a notice.
    ShowNotice = uvPosition != 0 && uvMax != 0;
  }
  Row.Failure = uvPosition == -1 ? AFailure : TFailureReason{};
  Row.StopPage = 0;
  // A position of -1 is tested first, so it fails the task even when the report also says
  // complete. A report that is neither leaves the state alone.
  if (uvPosition == -1)
    SetState(Row, TTaskState::Failed);
  else if (uvDownComplete)
    SetState(Row, TTaskState::Complete);
  // Copies: views and the notice may change the list while they run.
  const QString Title = Row.Record.wfFileTitle;
  const QString FileName = Row.Record.wfFileName;
  const bool Ended = uvDownComplete || uvPosition == -1;
  Q_EMIT TaskChanged(RowIndex);
  if (Ended && FTaskEndNotice) FTaskEndNotice(AToken);
  if (Ended) Q_EMIT TaskEnded(AToken);
  if (ShowNotice && FCompleteNotice) FCompleteNotice(Title, FileName);
  return false;
}

bool TTaskList::ReportIncomplete(quint64 AToken, qint32 APosition, qint32 ATotal, qint32 AStopPage,
                                 const TFailureReason &AReason) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return true;
  TTaskRow &Row = FRows[RowIndex];
  if (Row.Record.wfStopTask) return true;
  Row.Position = APosition;
  Row.Total = ATotal;
  Row.WaitEnd = QDeadlineTimer();
  Row.Record.wfDownComplete = false;
  Row.Failure = AReason;
  Row.StopPage = AStopPage;
  SetState(Row, TTaskState::Incomplete);
  Q_EMIT TaskChanged(RowIndex);
  if (FTaskEndNotice) FTaskEndNotice(AToken);
  Q_EMIT TaskEnded(AToken);
  return false;
}

bool TTaskList::ReportWalkStart(quint64 AToken, const QString &APartFileName, const TWalkStart &AStart,
                                qint32 APosition, qint32 ATotal) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return true;
  TTaskRow &Row = FRows[RowIndex];
  if (Row.Record.wfStopTask) return true;
  Row.Record.wfPartFileName = APartFileName;
  // The name is not shown: only a resume or a start over is a change the views see.
  const bool Shown = AStart.Page > 0 || AStart.StartedOver || Row.Start.Page > 0 || Row.Start.StartedOver;
  // Replaced only after Shown has read the old start: if the last walk resumed at page 5 and this
  // one begins afresh, the views must still drop the old mark.
  Row.Start = AStart;
  if (AStart.Page > 0) {
    Row.Position = APosition;
    Row.Total = ATotal;
  }
  if (Shown) Q_EMIT TaskChanged(RowIndex);
  return false;
}

void TTaskList::ReportTitle(quint64 AToken, const QString &ATitle) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return;
  TTaskRow &Row = FRows[RowIndex];
  if (Row.Record.wfStopTask || !Row.Record.wfTitleFromPages) return;
  Row.Record.wfTitleFromPages = false;
  if (!TextHelpers::TrimControl(ATitle).isEmpty()) {
    const QString OldTitle = Row.Record.wfFileTitle;
    Row.Record.wfFileTitle = ATitle;
    // Safe names are compared, not titles: "A/B" and "A:B" both become "A B", so the target stays.
    if (TaskFileNames::MakeSafeFileName(ATitle) != TaskFileNames::MakeSafeFileName(OldTitle)) {
      // The new name is chosen in the folder of the old one, where the worker writes its
      // temporary document, while the old name still counts as taken.
      const QString OldName = Row.Record.wfFileName;
      const TFileIdentity OldIdentity = Row.Record.wfFileIdentity;
      const QString Folder = QFileInfo(OldName).path() + QLatin1Char('/');
      const TaskFileNames::TReservation Name = TaskFileNames::ReserveFileName(Folder, ATitle, FTaken);
      // The old reservation is given up only once the new one exists on disk, so the task is not
      // left without a target.
      if (Name.Identity.Known) {
        // The result is not needed: a file that is no longer the task's empty reservation stays on
        // disk, and the task moves to the new name all the same.
        TaskFileNames::ReleaseReservation(OldName, OldIdentity);
        SetTaskFile(RowIndex, Name.Path, Name.Identity);
      }
    }
  }
  // Also without a new title: the mark is gone, and the kept list follows the change.
  Q_EMIT TaskChanged(RowIndex);
}

// Does not look the token up, because the worker of a deleted or paused task has no row left but
// must still be reported.
void TTaskList::ReportWorkerEnd(quint64 AToken) {
  if (FWorkerEndNotice) FWorkerEndNotice(AToken);
  if (FTaskEndNotice) FTaskEndNotice(AToken);
}

void TTaskList::ReportWait(quint64 AToken, qint64 AWaitMs) {
  const int RowIndex = RowOfToken(AToken);
  if (RowIndex < 0) return;
  // Zero or less gives an expired timer. Passed on as it is, -1 would make a QDeadlineTimer that
  // never expires.
  FRows[RowIndex].WaitEnd = AWaitMs > 0 ? QDeadlineTimer(AWaitMs) : QDeadlineTimer();
  Q_EMIT TaskChanged(RowIndex);
}

// An empty function switches the notice off, as each call tests it first; the same goes for the
// two setters below.
void TTaskList::SetCompleteNotice(TCompleteNotice ANotice) { FCompleteNotice = std::move(ANotice); }

void TTaskList::SetTaskEndNotice(TTaskEndNotice ANotice) { FTaskEndNotice = std::move(ANotice); }

void TTaskList::SetWorkerEndNotice(TWorkerEndNotice ANotice) { FWorkerEndNotice = std::move(ANotice); }
