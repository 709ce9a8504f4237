// The router of a window's control events: which handler an event reaches, in which order,
// whether the control still sees it, and what an error in a handler does.
#include "shell/EventRouter.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Both types lie in Qt's user range. The log writes them as offsets from QEvent::User, so Ping
// appears as 0 and Pong as 1.
const QEvent::Type Ping = QEvent::User;
const QEvent::Type Pong = static_cast<QEvent::Type>(QEvent::User + 1);

// An object that writes into a shared log when an event reaches it.
class TLoggingObject : public QObject {
public:
  TLoggingObject(const char *AName, QStringList &ALog) : FName(QString::fromLatin1(AName)), FLog(ALog) {}
  // Event filters run before event(), so a "saw" entry proves that nothing kept the event from the
  // object, and its place in the log shows when it arrived.
  bool event(QEvent *AEvent) override {
    // Qt's own events have types below User and are left out, so that the tests can compare the
    // whole log exactly.
    if (AEvent->type() >= QEvent::User)
      FLog << FName + QStringLiteral(" saw ") + QString::number(AEvent->type() - QEvent::User);
    return QObject::event(AEvent);
  }

private:
  QString FName;
  // Held by reference, so the list must outlive the object.
  QStringList &FLog;
};

// Handlers and both objects write into the same FLog, which makes the order of its entries the
// order of the calls. Errors go to a list of their own.
class TEventRouterTest : public ::testing::Test {
protected:
  // Sends an event of AType to AObject, as the event loop would.
  static void Send(QObject *AObject, QEvent::Type AType) {
    // sendEvent delivers synchronously and does not take ownership, so the event can live on the
    // stack and the log is complete on return.
    QEvent Event(AType);
    QCoreApplication::sendEvent(AObject, &Event);
  }
  TEventRouter::THandler Log(const QString &AText) {
    // The text is captured by value because the handler runs after this call has returned.
    return [this, AText](TRoutedEvent &) { FLog << AText; };
  }

  // Declared before FA and FB, which keep references to it; members are destroyed in reverse
  // order, so the log outlives them.
  QStringList FLog;
  QStringList FErrors;
  TLoggingObject FA{"a", FLog};
  TLoggingObject FB{"b", FLog};
  QObject FOwner;
  TEventRouter *FRouter = new TEventRouter(&FOwner, [this](const QString &AText) { FErrors << AText; });
};

struct TRouteCase {
  const char *Name;
  bool ToA;
  QEvent::Type Type;
  QStringList Log;
};

void PrintTo(const TRouteCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TEventRouterRouteTest : public TEventRouterTest, public ::testing::WithParamInterface<TRouteCase> {};

}  // namespace

// The three routes differ in object or type, so a router that matched on only one of the two would
// add a wrong entry. B has no Pong route, and there the object alone logs "b saw 1".
TEST_P(TEventRouterRouteTest, AnEventReachesTheHandlersOfItsObjectAndType) {
  const TRouteCase &C = GetParam();
  FRouter->Route(&FA, Ping, Log("a ping"));
  FRouter->Route(&FA, Pong, Log("a pong"));
  FRouter->Route(&FB, Ping, Log("b ping"));

  Send(C.ToA ? &FA : &FB, C.Type);

  EXPECT_EQ(FLog, C.Log);
  EXPECT_TRUE(FErrors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Routes, TEventRouterRouteTest,
                         ::testing::Values(TRouteCase{"APing", true, Ping, {"a ping", "a saw 0"}},
                                           TRouteCase{"APong", true, Pong, {"a pong", "a saw 1"}},
                                           TRouteCase{"BPing", false, Ping, {"b ping", "b saw 0"}},
                                           TRouteCase{"BPongHasNoRoute", false, Pong, {"b saw 1"}}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TEventRouterTest, HandlersRunInRouteOrderBeforeTheObject) {
  FRouter->Route(&FA, Ping, Log("first"));
  // One route can name several types. Ping therefore runs all three handlers in the order they
  // were added, while Pong runs just this one.
  FRouter->Route(&FA, {Pong, Ping}, Log("second"));
  FRouter->Route(&FA, Ping, Log("third"));

  Send(&FA, Ping);
  Send(&FA, Pong);

  EXPECT_EQ(FLog, QStringList({"first", "second", "third", "a saw 0", "second", "a saw 1"}));
}

TEST_F(TEventRouterTest, AConsumedEventNeverReachesTheObject) {
  FRouter->Route(&FA, Ping, [this](TRoutedEvent &AEvent) {
    FLog << "consume";
    // Consumed becomes true only if the handler was given the right object and event. With wrong
    // values "a saw 0" would show up in the log.
    AEvent.Consumed = AEvent.Watched == &FA && AEvent.Event->type() == Ping;
  });
  FRouter->Route(&FA, Ping, Log("after"));

  Send(&FA, Ping);
  // Pong has no route here, so its arrival shows that consuming Ping affected that one event only.
  Send(&FA, Pong);

  // The later handlers still run; only the object is kept from the event.
  EXPECT_EQ(FLog, QStringList({"consume", "after", "a saw 1"}));
}

// A failing handler: its error goes to the sink once, the next handler runs, and the event is
// consumed exactly when the handler had said so before it failed.
struct TFailCase {
  const char *Name;
  bool ConsumeFirst;
  QStringList Log;
};

void PrintTo(const TFailCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class TEventRouterFailTest : public TEventRouterTest, public ::testing::WithParamInterface<TFailCase> {};

TEST_P(TEventRouterFailTest, AnErrorGoesToTheSinkAndTheNextHandlerRuns) {
  const TFailCase &C = GetParam();
  FRouter->Route(&FA, Ping, [&](TRoutedEvent &AEvent) {
    // The flag is set before the throw, so the router has to respect what the handler wrote even
    // though it never returned normally.
    AEvent.Consumed = C.ConsumeFirst;
    throw std::runtime_error("Unable to write to /x/Config.ini");
  });
  FRouter->Route(&FA, Ping, Log("next"));

  Send(&FA, Ping);

  EXPECT_EQ(FErrors, QStringList{"Unable to write to /x/Config.ini"});
  EXPECT_EQ(FLog, C.Log);
}

// Both rows log "next", since the error does not stop the following handler. Only the row with
// ConsumeFirst false also has "a saw 0".
INSTANTIATE_TEST_SUITE_P(Failures, TEventRouterFailTest,
                         ::testing::Values(TFailCase{"NotConsumed", false, {"next", "a saw 0"}},
                                           TFailCase{"ConsumedBeforeTheError", true, {"next"}}),
                         [](const auto &AInfo) { return std::string(AInfo.param.Name); });

TEST_F(TEventRouterTest, AnErrorOfAnyKindIsCaught) {
  FRouter->Route(&FA, Ping, [](TRoutedEvent &) { throw 42; });
  Send(&FA, Ping);
  // An int has no what(), so the sink gets the fixed text. The event was not consumed and still
  // reaches the object.
  EXPECT_EQ(FErrors, QStringList{"An unknown error occurred."});
  EXPECT_EQ(FLog, QStringList{"a saw 0"});
}

TEST_F(TEventRouterTest, ARemovedRouterRoutesNothing) {
  FRouter->Route(&FA, Ping, Log("handler"));
  // FA outlives the router, so an event sent afterwards must go straight to the object without
  // touching the deleted router.
  delete FRouter;

  Send(&FA, Ping);

  EXPECT_EQ(FLog, QStringList{"a saw 0"});
}

TEST_F(TEventRouterTest, AHandlerThatRemovesTheRouterEndsTheRouting) {
  // QPointer turns null when its object is destroyed. FRouter itself keeps the stale address and
  // could not show that.
  const QPointer<TEventRouter> Router(FRouter);
  FRouter->Route(&FA, Ping, [this](TRoutedEvent &) {
    FLog << "remove";
    // The router is deleted while it is still routing this event. Nothing follows the delete in
    // the handler, and the router must neither use its own members afterwards nor run the next
    // handler.
    delete FRouter;
  });
  FRouter->Route(&FA, Ping, Log("never"));

  Send(&FA, Ping);

  EXPECT_TRUE(Router.isNull());
  // No handler consumed the event, so the object sees it although its router is gone.
  EXPECT_EQ(FLog, QStringList({"remove", "a saw 0"}));
}
