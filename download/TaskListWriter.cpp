#include "download/TaskListWriter.h"

#include "download/TaskListFile.h"

TTaskListWriter::TTaskListWriter(const QString &AFileName) : FFileName(AFileName), FThread([this] { Run(); }) {}

TTaskListWriter::~TTaskListWriter() {
  {
    std::lock_guard Lock(FMutex);
    FEnd = true;
  }
  FChanged.notify_all();
  FThread.join();
}

void TTaskListWriter::Post(QList<TTaskList::TEntry> ATasks) {
  {
    std::lock_guard Lock(FMutex);
    FPending = std::move(ATasks);
  }
  FChanged.notify_all();
}

void TTaskListWriter::Flush() {
  std::unique_lock Lock(FMutex);
  FChanged.wait(Lock, [this] { return !FPending && !FWriting; });
}

void TTaskListWriter::Run() {
  std::unique_lock Lock(FMutex);
  for (;;) {
    FChanged.wait(Lock, [this] { return FPending || FEnd; });
    if (!FPending) return;  // the end, and nothing left to write
    QList<TTaskList::TEntry> Tasks = std::move(*FPending);
    FPending.reset();
    FWriting = true;
    Lock.unlock();
    TaskListFile::Save(FFileName, Tasks);
    Tasks.clear();  // the copies go on this thread, not under the lock
    Lock.lock();
    FWriting = false;
    FChanged.notify_all();
  }
}
