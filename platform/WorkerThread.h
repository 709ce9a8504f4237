#pragma once
// A worker thread in the manner of the program's original toolkit: a thread body that the
// subclass writes (Execute), calls that run on the user-interface thread while the worker
// waits (Synchronize), an end notice delivered on the user-interface thread, and the object
// freeing itself when it ends.
//
// Program exit: TWorkerThread::StopAll tells every running worker to stop. From then on a
// worker's pending or next Synchronize returns false without running its closure, its
// Pause ends at once and its HTTP client (which watches StopFlag()) gives up. StopAll
// waits a bounded time for the workers to leave; nothing of theirs touches the window after.
//
// The hand-over of closures and answers uses std::mutex / std::condition_variable, so that
// ThreadSanitizer sees the synchronisation; Qt only wakes the user-interface thread.

#include <QThread>

#include <atomic>
#include <functional>

class TWorkerThread : public QThread {
  Q_OBJECT
public:
  using TEndNotice = std::function<void(TWorkerThread *ASender)>;

  TWorkerThread();
  ~TWorkerThread() override;

  // Runs on the user-interface thread after Execute has returned or thrown, while the worker
  // waits; also after Stop. Attach before Start(). Not run when the program is stopping.
  void SetOnTerminate(TEndNotice AOnTerminate);

  // Starts the worker: its thread is made at once on a launcher thread, so that starting many
  // workers in one go does not hold up the caller. The object deletes itself (on the
  // user-interface thread) after it ends.
  void Start();

  // Asks this worker alone to stop (any thread; on the user-interface thread a worker still
  // listed is never freed meanwhile): its stop flag is set, so its HTTP client gives up and
  // closes its connection, and its pauses end. Unlike StopAll its hand-overs still run and its
  // end notice still comes, so that its owner learns when it has let go of what it held.
  void Stop();

  // Set once the program asks its workers to stop, or Stop asks this one; the HTTP client
  // polls it.
  const std::atomic<bool> &StopFlag() const { return FStopRequested; }
  bool Terminated() const { return FStopRequested.load(); }

  // Called on the user-interface thread when the program exits: asks every worker to stop,
  // answers their Synchronize calls with "stop", ends their pauses, and waits up to
  // ATimeoutMs for them to finish. Returns true when all finished in time.
  static bool StopAll(int ATimeoutMs);
  // Number of workers alive (started and not yet finished); for tests and shutdown.
  static int LiveCount();

  // The pause between attempts is 1000 ms; tests may scale it down (1.0 = real time). This one
  // stays a setting of the whole process rather than an option of each worker: it is a single
  // atomic read once per pause, and it reaches alike the workers that tests make and those
  // that a main window under test makes for itself.
  static void SetPauseScaleForTests(double AScale);

protected:
  virtual void Execute() = 0;

  // Runs AProc on the user-interface thread and waits until it has run. An exception thrown
  // by AProc is rethrown here, in the worker. Returns false without running AProc when the
  // program is stopping (the caller treats this as the answer "stop").
  bool Synchronize(const std::function<void()> &AProc);

  // Sleeps AMs milliseconds (scaled for tests); returns early, with false, when the program
  // is stopping or this worker was asked to stop.
  bool Pause(int AMs);

private:
  void run() final;

  struct TPrivate;
  TPrivate *d;
  std::atomic<bool> FStopRequested{false};
};
