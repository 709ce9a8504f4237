#include "shell/EventRouter.h"

#include <QMouseEvent>
#include <QPointer>

#include <algorithm>

// The cast is unchecked: call this only for mouse event types.
QPoint TRoutedEvent::MousePoint() const { return static_cast<QMouseEvent *>(Event)->position().toPoint(); }

TEventRouter::TEventRouter(QObject *AParent, TGeneralErrorSink AErrorSink)
    : QObject(AParent), FErrorSink(std::move(AErrorSink)) {}

void TEventRouter::Route(QObject *AWatched, QEvent::Type AType, THandler AHandler) {
  const bool Watching = std::any_of(FRoutes.begin(), FRoutes.end(),
                                    [AWatched](const TRoute &ARoute) { return ARoute.Watched == AWatched; });
  FRoutes.push_back({AWatched, AType, std::move(AHandler)});
  if (!Watching) AWatched->installEventFilter(this);
}

void TEventRouter::Route(QObject *AWatched, std::initializer_list<QEvent::Type> ATypes, const THandler &AHandler) {
  for (const QEvent::Type Type : ATypes) Route(AWatched, Type, AHandler);
}

bool TEventRouter::eventFilter(QObject *AWatched, QEvent *AEvent) {
  TRoutedEvent Routed{AWatched, AEvent};
  const QEvent::Type Type = AEvent->type();
  const QPointer<TEventRouter> Self(this);
  // By index, on a copy of the handler: a handler may add routes, or remove the router.
  for (std::size_t I = 0; I < FRoutes.size(); ++I)
    if (FRoutes[I].Watched == AWatched && FRoutes[I].Type == Type) {
      const THandler Handler = FRoutes[I].Handler;
      const TGeneralErrorSink ErrorSink = FErrorSink;
      RunGuarded([&] { Handler(Routed); }, ErrorSink);
      if (!Self) break;
    }
  return Routed.Consumed;
}
