// A probe loaded into a program with LD_PRELOAD, so that the program itself stays as it is:
// when the program's application object is made, it writes
//   application-ns=<CLOCK_MONOTONIC in nanoseconds>
// and watches every event; after the first paint of a top-level window has been done (the
// frame drawn) it writes
//   first-paint-ns=<CLOCK_MONOTONIC in nanoseconds>
// to standard output and asks the event loop to end, so that the program ends the way it
// always ends when its window closes.

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdio>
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
      QTimer::singleShot(0, qApp, [] {
        std::printf("first-paint-ns=%lld\n", MonotonicNs());
        std::fflush(stdout);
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
