// A probe loaded into a program with LD_PRELOAD, so that the program itself stays as it is:
// when the program's application object is made, it writes
//   application-ns=<CLOCK_MONOTONIC in nanoseconds>
// and watches every event; after the first paint of a top-level window has been done (the
// frame drawn) it writes
//   first-paint-ns=<CLOCK_MONOTONIC in nanoseconds>
//   close-ns=<CLOCK_MONOTONIC in nanoseconds>
// to standard output and closes that window, as the user does, so that the program ends the
// way it always ends when its window closes; the time from close-ns to the end of the process
// is the program's exit.
//
// With PAGELIFT_PROBE_STALL_LOOKUP=1 in the environment every name look-up of the program
// (getaddrinfo) hangs, as with a resolver that does not answer: the program's rules updater
// looks its host up at every start, so the exit then shows what a worker stuck in a look-up
// costs it.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long long MonotonicNs() {
  timespec Now{};
  clock_gettime(CLOCK_MONOTONIC, &Now);
  return static_cast<long long>(Now.tv_sec) * 1000000000LL + static_cast<long long>(Now.tv_nsec);
}

class TFirstPaintProbe : public QObject {
public:
  using QObject::QObject;

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override {
    if (!FSeen && AEvent->type() == QEvent::Paint && AWatched->isWidgetType() &&
        static_cast<QWidget *>(AWatched)->isWindow()) {
      FSeen = true;
      // The window's paint event and its children's run in one pass; the frame is drawn
      // once the event loop takes up its next event.
      QTimer::singleShot(0, qApp, [Window = QPointer<QWidget>(static_cast<QWidget *>(AWatched))] {
        std::printf("first-paint-ns=%lld\n", MonotonicNs());
        std::printf("close-ns=%lld\n", MonotonicNs());
        std::fflush(stdout);
        if (Window)
          Window->close();
        else
          QCoreApplication::quit();
      });
    }
    return false;
  }

private:
  bool FSeen = false;
};

void InstallFirstPaintProbe() {
  std::printf("application-ns=%lld\n", MonotonicNs());
  qApp->installEventFilter(new TFirstPaintProbe(qApp));
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(InstallFirstPaintProbe)

extern "C" int getaddrinfo(const char *ANode, const char *AService, const addrinfo *AHints,
                           addrinfo **AResult) noexcept {
  const char *Stall = std::getenv("PAGELIFT_PROBE_STALL_LOOKUP");
  if (Stall && std::strcmp(Stall, "1") == 0)
    for (;;) pause();
  using TLookup = int (*)(const char *, const char *, const addrinfo *, addrinfo **);
  static const auto Real = reinterpret_cast<TLookup>(dlsym(RTLD_NEXT, "getaddrinfo"));
  return Real(ANode, AService, AHints, AResult);
}
