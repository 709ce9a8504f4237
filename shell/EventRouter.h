#pragma once
// Hands the events of a window's controls to the window's handlers: each route maps one
// watched object and one event type to a handler. The handlers of an event run in the order
// their routes were added, before the watched object itself sees the event, and each runs
// guarded: an exception that escapes it goes to the general error dialog (or the error sink)
// and the next handler still runs.

#include "shell/Application.h"

#include <QEvent>
#include <QObject>
#include <QPoint>

#include <functional>
#include <initializer_list>
#include <vector>

// What a handler gets: the event, the object it is meant for, and whether the object is kept
// from seeing it. A handler may set Consumed before it fails; the event stays consumed then.
struct TRoutedEvent {
  QObject *Watched;
  QEvent *Event;
  bool Consumed = false;

  // The point of a mouse event, in the watched widget's coordinates.
  QPoint MousePoint() const;
};

class TEventRouter : public QObject {
public:
  using THandler = std::function<void(TRoutedEvent &AEvent)>;

  // AParent owns the router; a window that removes its helpers before its controls takes the
  // routes away before the controls send their last events.
  explicit TEventRouter(QObject *AParent, TGeneralErrorSink AErrorSink = {});

  // Adds a route; the first route of an object installs the router as its event filter.
  void Route(QObject *AWatched, QEvent::Type AType, THandler AHandler);
  void Route(QObject *AWatched, std::initializer_list<QEvent::Type> ATypes, const THandler &AHandler);

protected:
  bool eventFilter(QObject *AWatched, QEvent *AEvent) override;

private:
  struct TRoute {
    QObject *Watched;
    QEvent::Type Type;
    THandler Handler;
  };
  std::vector<TRoute> FRoutes;
  TGeneralErrorSink FErrorSink;
};
