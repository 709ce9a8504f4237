#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <sys/eventfd.h>
#include <unistd.h>

// How a worker meets the user-interface thread. Every piece of shared state (the live
// workers, the calls waiting for the user-interface thread, the answers) sits behind one
// std::mutex. The user-interface thread is woken through an eventfd watched by a
// QSocketNotifier: the wake-up carries no data, and nothing allocated by a worker is ever
// handed to Qt's event queue. Finished workers are freed on the user-interface thread after
// their QThread has ended.

namespace {

// One call handed to the user-interface thread. It lives on the stack of the waiting worker.
struct TRequest {
  enum TState { Queued, Running, Done, Refused };
  TWorkerThread *Worker = nullptr;
  const std::function<void()> *Proc = nullptr;
  TState State = Queued;
  std::exception_ptr Error;
  // Set with State, when it becomes Done or Refused: the worker may watch it without the mutex.
  std::atomic<bool> Answered{false};
  // The waiting worker's own wake-up (with the shared mutex): an answer wakes the one worker it
  // is for, not every worker that waits for its call or sits in a pause.
  std::condition_variable Wake;
};

// Everything the workers share, guarded by Mutex. One condition variable carries every
// change but an answer: a stop ordered, a worker gone. A call's answer wakes its own worker
// (TRequest::Wake).
struct TShared {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::set<TWorkerThread *> Live;       // started, body not yet left
  std::set<TWorkerThread *> Stopping;   // told to stop by StopAll
  std::set<TWorkerThread *> Finished;   // their QThread has announced its end
  std::vector<TWorkerThread *> ToFree;  // finished, waiting to be freed on the user-interface thread
  std::deque<TRequest *> Queue;
  std::deque<TWorkerThread *> ToLaunch;  // started by their owner, thread not yet made
  std::condition_variable LaunchWake;    // ToLaunch got a worker
  bool HasLauncher = false;
  bool HasDispatcher = false;                           // someone on the user-interface thread answers calls
  int WakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);  // never closed: late workers may still write
};

// Never freed: a worker that outlives the program's exit may still reach it.
TShared &Shared() {
  static TShared *const Instance = new TShared;
  return *Instance;
}

std::atomic<double> PauseScale{1.0};

// A hand-over usually comes back within microseconds. A worker that went to sleep on the
// condition variable at once would have to be woken by the user-interface thread, which on
// an idle processor (a virtual machine's above all) costs more than the hand-over itself,
// once for every page. So the worker watches for the answer this long before it sleeps, when
// its call is the only one waiting (behind others, its answer is not coming soon, and many
// watching workers would only take processor time from the user-interface thread).
constexpr std::chrono::microseconds HandOverWatch(50);

// With the mutex held, so that the worker, which takes it before it returns, cannot leave
// (and take ARequest off its stack) before the wake-up is given.
void AnswerRequest(TRequest *ARequest, TRequest::TState AState) {
  ARequest->State = AState;
  ARequest->Answered.store(true, std::memory_order_release);
  ARequest->Wake.notify_one();
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

bool OnMainThread() {
  const QCoreApplication *App = QCoreApplication::instance();
  return App && QThread::currentThread() == App->thread();
}

void WakeMainThread(TShared &AShared) {
  const std::uint64_t One = 1;
  // A full counter means a wake-up is pending anyway.
  [[maybe_unused]] const ssize_t Written = write(AShared.WakeFd, &One, sizeof One);
}

// Lives on the user-interface thread: runs the waiting calls and frees finished workers.
class TDispatcher : public QObject {
public:
  explicit TDispatcher(QObject *AParent) : QObject(AParent) {
    auto *Notifier = new QSocketNotifier(Shared().WakeFd, QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [] {
      std::uint64_t Count;
      [[maybe_unused]] const ssize_t Read = read(Shared().WakeFd, &Count, sizeof Count);
      RunQueue();
      FreeFinished();
    });
  }

  // Runs the calls that were waiting when the pass began, then returns to the event loop. A
  // worker answered here hands its next call over at once: a pass that ran until the queue was
  // empty would, with many workers, keep the event loop (painting, input, timers) from running
  // for as long as they keep coming. The calls left wait for the next pass, which the wake-up
  // asks for behind the events already waiting.
  static void RunQueue() {
    TShared &S = Shared();
    std::unique_lock Lock(S.Mutex);
    for (std::size_t Left = S.Queue.size(); Left > 0 && !S.Queue.empty(); --Left) {
      TRequest *Request = S.Queue.front();
      S.Queue.pop_front();
      if (S.Stopping.count(Request->Worker)) {
        AnswerRequest(Request, TRequest::Refused);
        continue;
      }
      Request->State = TRequest::Running;
      Lock.unlock();
      try {
        (*Request->Proc)();
      } catch (...) { Request->Error = std::current_exception(); }
      Lock.lock();
      AnswerRequest(Request, TRequest::Done);
    }
    if (!S.Queue.empty()) WakeMainThread(S);
  }

  static void FreeFinished() {
    TShared &S = Shared();
    std::vector<TWorkerThread *> Workers;
    {
      std::lock_guard Lock(S.Mutex);
      Workers.swap(S.ToFree);
    }
    for (TWorkerThread *Worker : Workers) {
      Worker->wait();  // the thread is in its last steps; this returns at once
      delete Worker;
    }
  }
};

QPointer<TDispatcher> GDispatcher;  // touched on the user-interface thread only

}  // namespace

struct TWorkerThread::TPrivate {
  TEndNotice OnTerminate;
};

TWorkerThread::TWorkerThread() : d(new TPrivate) {
  // Runs in the ending thread itself, the last moment at which it touches our state.
  connect(
      this, &QThread::finished, this,
      [this] {
        TShared &S = Shared();
        std::lock_guard Lock(S.Mutex);
        S.Live.erase(this);
        S.Finished.insert(this);
        S.ToFree.push_back(this);
        S.Changed.notify_all();
        WakeMainThread(S);
      },
      Qt::DirectConnection);
}

TWorkerThread::~TWorkerThread() {
  {
    TShared &S = Shared();
    std::lock_guard Lock(S.Mutex);
    S.Live.erase(this);
    S.Stopping.erase(this);
    S.Finished.erase(this);
    S.ToFree.erase(std::remove(S.ToFree.begin(), S.ToFree.end(), this), S.ToFree.end());
  }
  delete d;
}

void TWorkerThread::SetOnTerminate(TEndNotice AOnTerminate) { d->OnTerminate = std::move(AOnTerminate); }

namespace {

// Makes the threads of started workers, one after another, on a thread of its own that lives
// as long as the process. Making a thread costs a tenth of a millisecond or more; a click
// that starts two hundred downloads would otherwise hold the user-interface thread for tens
// of milliseconds. A worker is live from Start() on, so StopAll waits for it all the same.
void LaunchLoop() {
  TShared &S = Shared();
  std::unique_lock Lock(S.Mutex);
  for (;;) {
    S.LaunchWake.wait(Lock, [&] { return !S.ToLaunch.empty(); });
    TWorkerThread *Worker = S.ToLaunch.front();
    S.ToLaunch.pop_front();
    Lock.unlock();
    Worker->start();  // the worker cannot be freed before its thread has ended
    Lock.lock();
  }
}

}  // namespace

void TWorkerThread::Start() {
  if (!GDispatcher && QCoreApplication::instance()) GDispatcher = new TDispatcher(QCoreApplication::instance());
  TShared &S = Shared();
  std::lock_guard Lock(S.Mutex);
  S.HasDispatcher = !GDispatcher.isNull();
  S.Live.insert(this);
  S.ToLaunch.push_back(this);
  if (!S.HasLauncher) {
    std::thread(LaunchLoop).detach();
    S.HasLauncher = true;
  }
  S.LaunchWake.notify_one();
}

void TWorkerThread::run() {
  bool ProgramStopping = false;
  {
    TShared &S = Shared();
    std::lock_guard Lock(S.Mutex);
    ProgramStopping = S.Stopping.count(this) > 0;
  }
  // A worker asked alone to stop before its thread began still runs its body, which sees
  // its stop flag at once and may still tell its owner that it is done.
  if (!ProgramStopping) {
    try {
      Execute();
    } catch (...) {
      // The thread body's own error ends the worker and nothing else; the end notice below
      // still runs, so an owner that waits for it is not left waiting.
    }
  }
  // Refused without running when the program is stopping.
  if (d->OnTerminate) {
    try {
      Synchronize([this] { d->OnTerminate(this); });
    } catch (...) {}
  }
  // The worker stays live until its thread announces its end (below, in the constructor's
  // handler), so that StopAll, which waits for the live workers, never misses one that is in
  // its last steps.
}

bool TWorkerThread::Synchronize(const std::function<void()> &AProc) {
  if (OnMainThread()) {
    if (FStopRequested.load()) return false;
    AProc();
    return true;
  }
  TShared &S = Shared();
  TRequest Request;
  Request.Worker = this;
  Request.Proc = &AProc;
  {
    std::unique_lock Lock(S.Mutex);
    if (S.Stopping.count(this) || !S.HasDispatcher) return false;
    S.Queue.push_back(&Request);
    WakeMainThread(S);
    if (S.Queue.size() == 1) {
      Lock.unlock();
      const auto WatchEnd = std::chrono::steady_clock::now() + HandOverWatch;
      while (!Request.Answered.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < WatchEnd)
        CpuRelax();
      // Taken again also after an answer, so that the user-interface thread is done with
      // Request (it lives on this stack) before this call returns.
      Lock.lock();
    }
    Request.Wake.wait(Lock, [&] { return Request.State == TRequest::Done || Request.State == TRequest::Refused; });
  }
  if (Request.State == TRequest::Refused) return false;
  if (Request.Error) std::rethrow_exception(Request.Error);
  return true;
}

void TWorkerThread::Stop() {
  TShared &S = Shared();
  std::lock_guard Lock(S.Mutex);
  FStopRequested.store(true);
  S.Changed.notify_all();  // a pause of this worker ends
}

bool TWorkerThread::Pause(int AMs) {
  const double Scaled = AMs * PauseScale.load();
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(Scaled * 1000.0));
  TShared &S = Shared();
  std::unique_lock Lock(S.Mutex);
  return !S.Changed.wait_until(Lock, Deadline,
                               [this, &S] { return S.Stopping.count(this) > 0 || FStopRequested.load(); });
}

bool TWorkerThread::StopAll(int ATimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  TShared &S = Shared();
  std::vector<TWorkerThread *> Workers;
  std::vector<TWorkerThread *> Ended;
  {
    std::unique_lock Lock(S.Mutex);
    Workers.assign(S.Live.begin(), S.Live.end());
    for (TWorkerThread *Worker : Workers) {
      Worker->FStopRequested.store(true);
      S.Stopping.insert(Worker);
    }
    // Calls that wait for their turn are answered "stop" without running.
    for (auto It = S.Queue.begin(); It != S.Queue.end();) {
      if (S.Stopping.count((*It)->Worker)) {
        AnswerRequest(*It, TRequest::Refused);
        It = S.Queue.erase(It);
      } else {
        ++It;
      }
    }
    S.Changed.notify_all();
    S.Changed.wait_until(Lock, Deadline, [&] {
      return std::all_of(Workers.begin(), Workers.end(), [&](TWorkerThread *W) { return S.Finished.count(W) > 0; });
    });
    // Every ended worker, also one that ended earlier and still waits for the event loop,
    // is freed here: that loop may not run again. The others free themselves if they end.
    Ended.swap(S.ToFree);
  }
  const bool AllEnded = std::all_of(Workers.begin(), Workers.end(), [&](TWorkerThread *W) {
    return std::find(Ended.begin(), Ended.end(), W) != Ended.end();
  });
  for (TWorkerThread *Worker : Ended) {
    Worker->wait();  // the thread is in its last steps; this returns at once
    delete Worker;
  }
  return AllEnded;
}

int TWorkerThread::LiveCount() {
  TShared &S = Shared();
  std::lock_guard Lock(S.Mutex);
  return static_cast<int>(S.Live.size());
}

void TWorkerThread::SetPauseScaleForTests(double AScale) { PauseScale.store(AScale); }
