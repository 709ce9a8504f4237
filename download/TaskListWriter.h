#pragma once
// Writes the task list file off the user-interface thread. Turning a long list into JSON and
// syncing it to disk takes tens of milliseconds (about 75 ms for 10,000 tasks), and the list
// is written every second while downloads run: on the window's thread that would stall it
// each time. The window hands over a copy of the rows (cheap: Qt's strings are shared); the
// writer's thread writes the newest copy it has, passing over those that a newer one replaced.

#include "download/TaskList.h"

#include <QList>
#include <QString>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

class TTaskListWriter {
public:
  explicit TTaskListWriter(const QString &AFileName);
  // Writes what was handed over and not written yet, then ends the thread.
  ~TTaskListWriter();
  TTaskListWriter(const TTaskListWriter &) = delete;
  TTaskListWriter &operator=(const TTaskListWriter &) = delete;

  // The list to write next (TaskListFile::Save), in place of one handed over before that has
  // not been written yet.
  void Post(QList<TTaskList::TEntry> ATasks);
  // Waits until everything handed over has been written (or failed to be: the file as it was
  // stays then, as TaskListFile::Save leaves it).
  void Flush();

private:
  void Run();

  const QString FFileName;
  std::mutex FMutex;
  std::condition_variable FChanged;  // a list handed over, one written, or the end
  std::optional<QList<TTaskList::TEntry>> FPending;
  bool FWriting = false;
  bool FEnd = false;
  std::thread FThread;  // last: it starts once the fields above are made
};
