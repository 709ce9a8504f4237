#include "platform/WorkerThread.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <set>
#include <vector>

namespace {

// One call handed to the user-interface thread. It lives on the stack of the waiting worker.
struct TRequest {
  enum TState { Queued, Running, Done, Refused };
  TWorkerThread *Worker = nullptr;
  const std::function<void()> *Proc = nullptr;
  TState State = Queued;
  std::exception_ptr Error;
};

// Everything the workers share, guarded by one mutex. One condition variable carries every
// change: a request answered, a stop ordered, a worker gone.
struct TShared {
  std::mutex Mutex;
  std::condition_variable Changed;
  std::set<TWorkerThread *> Live;       // started and not yet finished
  std::set<TWorkerThread *> Stopping;   // told to stop by StopAll
  std::deque<TRequest *> Queue;
};

// Never freed: a worker that outlives the program's exit may still reach it.
TShared &Shared() {
  static TShared *const Instance = new TShared;
  return *Instance;
}

std::atomic<double> PauseScale{1.0};

bool OnMainThread() {
  const QCoreApplication *App = QCoreApplication::instance();
  return App && QThread::currentThread() == App->thread();
}

const QEvent::Type WakeEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// Lives on the user-interface thread; an event without data tells it to run the queue.
class TDispatcher : public QObject {
public:
  using QObject::QObject;

  bool event(QEvent *AEvent) override {
    if (AEvent->type() != WakeEvent) return QObject::event(AEvent);
    RunQueue();
    return true;
  }

  static void RunQueue() {
    TShared &S = Shared();
    std::unique_lock Lock(S.Mutex);
    while (!S.Queue.empty()) {
      TRequest *Request = S.Queue.front();
      S.Queue.pop_front();
      if (S.Stopping.count(Request->Worker)) {
        Request->State = TRequest::Refused;
        S.Changed.notify_all();
        continue;
      }
      Request->State = TRequest::Running;
      Lock.unlock();
      try {
        (*Request->Proc)();
      } catch (...) {
        Request->Error = std::current_exception();
      }
      Lock.lock();
      Request->State = TRequest::Done;
      S.Changed.notify_all();
    }
  }
};

QPointer<TDispatcher> GDispatcher;  // touched on the user-interface thread only

void MakeDispatcher() {
  if (!GDispatcher && QCoreApplication::instance()) GDispatcher = new TDispatcher(QCoreApplication::instance());
}

}  // namespace

struct TWorkerThread::TPrivate {
  TEndNotice OnTerminate;
  QObject *Dispatcher = nullptr;  // set by Start, on the user-interface thread; lives with the application
};

TWorkerThread::TWorkerThread() : d(new TPrivate) {
  connect(this, &QThread::finished, this, &QObject::deleteLater);
}

TWorkerThread::~TWorkerThread() {
  {
    // Pairs with the worker's last use of the shared state, so that freeing follows it.
    TShared &S = Shared();
    std::lock_guard Lock(S.Mutex);
    S.Live.erase(this);
    S.Stopping.erase(this);
  }
  delete d;
}

void TWorkerThread::SetOnTerminate(TEndNotice AOnTerminate) { d->OnTerminate = std::move(AOnTerminate); }

void TWorkerThread::Start() {
  MakeDispatcher();
  d->Dispatcher = GDispatcher;
  {
    TShared &S = Shared();
    std::lock_guard Lock(S.Mutex);
    S.Live.insert(this);
  }
  start();
}

void TWorkerThread::run() {
  if (!FStopRequested.load()) {
    try {
      Execute();
    } catch (...) {
      // The thread body's own error ends the worker and nothing else.
    }
  }
  if (d->OnTerminate && !FStopRequested.load()) {
    try {
      Synchronize([this] { d->OnTerminate(this); });
    } catch (...) {
    }
  }
  TShared &S = Shared();
  std::lock_guard Lock(S.Mutex);
  S.Live.erase(this);
  S.Changed.notify_all();
  // From here on the worker touches nothing of its own but QThread's finishing steps.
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
    if (S.Stopping.count(this) || !d->Dispatcher) return false;
    S.Queue.push_back(&Request);
    // Posting is safe from any thread; the event carries nothing.
    QCoreApplication::postEvent(d->Dispatcher, new QEvent(WakeEvent));
    S.Changed.wait(Lock, [&] { return Request.State == TRequest::Done || Request.State == TRequest::Refused; });
  }
  if (Request.State == TRequest::Refused) return false;
  if (Request.Error) std::rethrow_exception(Request.Error);
  return true;
}

bool TWorkerThread::Pause(int AMs) {
  const double Scaled = AMs * PauseScale.load();
  const auto Deadline =
      std::chrono::steady_clock::now() + std::chrono::microseconds(static_cast<long long>(Scaled * 1000.0));
  TShared &S = Shared();
  std::unique_lock Lock(S.Mutex);
  return !S.Changed.wait_until(Lock, Deadline, [this, &S] { return S.Stopping.count(this) > 0; });
}

bool TWorkerThread::StopAll(int ATimeoutMs) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
  TShared &S = Shared();
  std::vector<TWorkerThread *> Workers;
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
        (*It)->State = TRequest::Refused;
        It = S.Queue.erase(It);
      } else {
        ++It;
      }
    }
    S.Changed.notify_all();
    S.Changed.wait_until(Lock, Deadline, [&] {
      for (TWorkerThread *Worker : Workers)
        if (S.Live.count(Worker)) return false;
      return true;
    });
  }

  bool AllEnded = true;
  for (TWorkerThread *Worker : Workers) {
    bool Left;
    {
      std::lock_guard Lock(S.Mutex);
      Left = !S.Live.count(Worker);
    }
    const auto Remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now()).count();
    // A worker that has left its body finishes its thread at once; then it is freed here,
    // since the event loop that would free it may not run again.
    if (Left && Worker->wait(QDeadlineTimer(std::max<qint64>(Remaining, 0) + 1000))) {
      delete Worker;
    } else {
      AllEnded = false;
    }
  }
  return AllEnded;
}

int TWorkerThread::LiveCount() {
  TShared &S = Shared();
  std::lock_guard Lock(S.Mutex);
  return static_cast<int>(S.Live.size());
}

void TWorkerThread::SetPauseScaleForTests(double AScale) { PauseScale.store(AScale); }
