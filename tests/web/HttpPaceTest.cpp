// The client and the pace of its host: requests of several clients to one service spaced by
// the interval (redirect hops too), none imposed across services, and 429 / 503 answers with a
// Retry-After read, capped and holding the host for every client.

#include "tests/support/FakeService.h"
#include "web/HostPace.h"
#include "web/HttpClient.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

// Arrival times of the requests a service receives, taken in its handler.
class TArrivals {
public:
  void Add(const QByteArray &ATarget) {
    std::lock_guard Lock(FMutex);
    FTimes.push_back(TClock::now());
    FTargets.push_back(ATarget);
  }
  std::vector<TClock::time_point> Times() const {
    std::lock_guard Lock(FMutex);
    return FTimes;
  }
  std::vector<QByteArray> Targets() const {
    std::lock_guard Lock(FMutex);
    return FTargets;
  }

private:
  mutable std::mutex FMutex;
  std::vector<TClock::time_point> FTimes;
  std::vector<QByteArray> FTargets;
};

class HttpPaceTest : public ::testing::Test {
protected:
  void SetUp() override { HostPace::ResetForTests(); }
  void TearDown() override { HostPace::ResetForTests(); }

  // A service that records each arrival and answers 200 (or the answer of AAnswer).
  void Serve(TFakeService &AService, TArrivals &AArrivals,
             std::function<TFakeResponse(const TFakeRequest &)> AAnswer = {}) {
    AService.SetHandler([&AArrivals, AAnswer](const TFakeRequest &ARequest) {
      AArrivals.Add(ARequest.Target);
      return AAnswer ? AAnswer(ARequest) : TFakeResponse::Ok("ok");
    });
  }

  static THttpOptions Paced(int AIntervalMs) {
    THttpOptions Options;
    Options.ReadTimeoutMs = 5000;
    Options.RequestIntervalMs = AIntervalMs;
    return Options;
  }

  // Each URL fetched ACount times by a client of its own, all clients at once.
  static void FetchTogether(const std::vector<QString> &AUrls, int ACount, const THttpOptions &AOptions) {
    std::vector<std::thread> Threads;
    for (const QString &Url : AUrls)
      Threads.emplace_back([Url, ACount, AOptions] {
        THttpClient Client(AOptions);
        QByteArray Body;
        for (int N = 0; N < ACount; ++N) EXPECT_EQ(Client.Get(Url, Body), 200);
      });
    for (auto &Thread : Threads) Thread.join();
  }
};

// An arrival is seen a little after its request went out, by as much as the service's thread
// is held up on a busy machine; so the gaps below are allowed that much less.
constexpr int ArrivalSlackMs = 30;

TEST_F(HttpPaceTest, TwoClientsOfOneHostAreSpacedByTheInterval) {
  constexpr int IntervalMs = 120;
  TFakeService Service;
  TArrivals Arrivals;
  Serve(Service, Arrivals);
  FetchTogether({Service.Url(QStringLiteral("/a")), Service.Url(QStringLiteral("/b"))}, 3, Paced(IntervalMs));
  const auto Times = Arrivals.Times();
  ASSERT_EQ(Times.size(), 6u);
  for (std::size_t N = 1; N < Times.size(); ++N)
    EXPECT_GE(Times[N] - Times[N - 1], std::chrono::milliseconds(IntervalMs - ArrivalSlackMs)) << "request " << N;
}

TEST_F(HttpPaceTest, ClientsOfTwoServicesAreNotSpaced) {
  constexpr int IntervalMs = 1000;
  TFakeService First, Second;
  TArrivals FirstArrivals, SecondArrivals;
  Serve(First, FirstArrivals);
  Serve(Second, SecondArrivals);
  const auto Begin = TClock::now();
  FetchTogether({First.Url(), Second.Url()}, 1, Paced(IntervalMs));
  ASSERT_EQ(FirstArrivals.Times().size(), 1u);
  ASSERT_EQ(SecondArrivals.Times().size(), 1u);
  EXPECT_LT(FirstArrivals.Times()[0] - Begin, 500ms);
  EXPECT_LT(SecondArrivals.Times()[0] - Begin, 500ms);
}

TEST_F(HttpPaceTest, EachRedirectHopIsPaced) {
  constexpr int IntervalMs = 120;
  TFakeService Service;
  TArrivals Arrivals;
  Serve(Service, Arrivals, [](const TFakeRequest &ARequest) {
    if (ARequest.Target == "/start") return TFakeResponse::Redirect(302, "/middle");
    if (ARequest.Target == "/middle") return TFakeResponse::Redirect(302, "/end");
    return TFakeResponse::Ok("end");
  });
  THttpClient Client(Paced(IntervalMs));
  QByteArray Body;
  ASSERT_EQ(Client.Get(Service.Url(QStringLiteral("/start")), Body), 200);
  const auto Times = Arrivals.Times();
  ASSERT_EQ(Times.size(), 3u);
  EXPECT_GE(Times[1] - Times[0], std::chrono::milliseconds(IntervalMs - ArrivalSlackMs));
  EXPECT_GE(Times[2] - Times[1], std::chrono::milliseconds(IntervalMs - ArrivalSlackMs));
}

// An HTTP-date ASeconds from now, in the IMF-fixdate form.
QByteArray HttpDateIn(int ASeconds) {
  return QLocale::c()
      .toString(QDateTime::currentDateTimeUtc().addSecs(ASeconds), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
      .toLatin1();
}

struct TRetryCase {
  const char *Name;
  int Status;
  QByteArray RetryAfter;  // none when empty; "date+N": the HTTP-date N seconds from the answer
  int CapMs;
  qint64 MinMs, MaxMs;  // the range of RetryAfterMs; -1, -1: none, and no hold
};

void PrintTo(const TRetryCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class RetryAnswer : public HttpPaceTest, public ::testing::WithParamInterface<TRetryCase> {};

// The error carries the wait, and another client's next fetch to the host waits it out.
TEST_P(RetryAnswer, IsCarriedByTheErrorAndHoldsTheHostForEveryClient) {
  const TRetryCase &Case = GetParam();
  TFakeService Service;
  TArrivals Arrivals;
  Serve(Service, Arrivals, [&Case](const TFakeRequest &ARequest) {
    if (ARequest.Target != "/limited") return TFakeResponse::Ok("ok");
    TFakeResponse Answer = TFakeResponse::WithStatus(Case.Status, "busy");
    if (Case.RetryAfter.startsWith("date+"))
      Answer.AddHeader("Retry-After", HttpDateIn(Case.RetryAfter.mid(5).toInt()));
    else if (!Case.RetryAfter.isEmpty())
      Answer.AddHeader("Retry-After", Case.RetryAfter);
    return Answer;
  });
  THttpOptions Options = Paced(0);
  Options.RetryAfterCapMs = Case.CapMs;
  THttpClient Limited(Options);
  QByteArray Body;
  qint64 RetryAfterMs = -2;
  try {
    Limited.Get(Service.Url(QStringLiteral("/limited")), Body);
    ADD_FAILURE() << "no error";
  } catch (const EHttpError &E) {
    EXPECT_EQ(E.Kind, THttpErrorKind::Status);
    EXPECT_EQ(E.Status, Case.Status);
    RetryAfterMs = E.RetryAfterMs;
  }
  EXPECT_GE(RetryAfterMs, Case.MinMs);
  EXPECT_LE(RetryAfterMs, Case.MaxMs);

  THttpClient Other(Paced(0));
  EXPECT_EQ(Other.Get(Service.Url(QStringLiteral("/other")), Body), 200);
  const auto Times = Arrivals.Times();
  ASSERT_EQ(Times.size(), 2u);
  const auto Gap = std::chrono::duration_cast<std::chrono::milliseconds>(Times[1] - Times[0]).count();
  if (Case.MinMs < 0) {
    EXPECT_LT(Gap, 500);
  } else {
    EXPECT_GE(Gap, Case.MinMs - 10);
    EXPECT_LE(Gap, Case.MaxMs + 1000);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RetryAnswer,
                         ::testing::Values(TRetryCase{"ServiceUnavailableSeconds", 503, "1", 120000, 1000, 1000},
                                           TRetryCase{"TooManyRequestsOverTheCap", 429, "600", 300, 300, 300},
                                           TRetryCase{"TooManyRequestsDate", 429, "date+2", 120000, 1000, 2000},
                                           TRetryCase{"ServiceUnavailableWithout", 503, "", 120000, -1, -1},
                                           TRetryCase{"NotUnderstood", 503, "later", 120000, -1, -1},
                                           TRetryCase{"OtherStatusWithRetryAfter", 404, "1", 120000, -1, -1}),
                         [](const ::testing::TestParamInfo<TRetryCase> &AInfo) {
                           return std::string(AInfo.param.Name);
                         });

// localhost and 127.0.0.1 are one server: a hold that a Retry-After put on it through one
// name holds it for the other, and the interval spaces fetches through either.
TEST_F(HttpPaceTest, TheNamesOfOneServerShareItsHoldsAndItsPace) {
  const struct {
    const char *Name;
    const char *First;   // the host of the first fetch ...
    const char *Second;  // ... and of the next one
    bool RetryAfter;     // the first gets a 429 with "Retry-After: 1"; else the interval paces
  } Cases[] = {
      {"Retry-After through the address, then the name", "127.0.0.1", "localhost", true},
      {"Retry-After through the name, then the address", "localhost", "127.0.0.1", true},
      {"interval through the address, then the name", "127.0.0.1", "localhost", false},
  };
  constexpr int IntervalMs = 800;
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    HostPace::ResetForTests();
    TFakeService Service;
    TArrivals Arrivals;
    Serve(Service, Arrivals, [](const TFakeRequest &ARequest) {
      if (ARequest.Target == "/limited") return TFakeResponse::WithStatus(429, "busy").AddHeader("Retry-After", "1");
      return TFakeResponse::Ok("ok");
    });
    const auto At = [&](const char *AHost, const char *APath) {
      return QStringLiteral("http://%1:%2%3").arg(AHost).arg(Service.Port()).arg(APath);
    };
    const THttpOptions Options = Paced(Case.RetryAfter ? 0 : IntervalMs);
    QByteArray Body;
    THttpClient First(Options);
    if (Case.RetryAfter) {
      try {
        First.Get(At(Case.First, "/limited"), Body);
        ADD_FAILURE() << "no error";
      } catch (const EHttpError &E) {
        EXPECT_EQ(E.Status, 429);
        EXPECT_EQ(E.RetryAfterMs, 1000);
      }
    } else {
      EXPECT_EQ(First.Get(At(Case.First, "/first"), Body), 200);
    }
    THttpClient Second(Options);
    EXPECT_EQ(Second.Get(At(Case.Second, "/second"), Body), 200);
    const auto Times = Arrivals.Times();
    ASSERT_EQ(Times.size(), 2u);
    EXPECT_GE(Times[1] - Times[0], std::chrono::milliseconds((Case.RetryAfter ? 1000 : IntervalMs) - ArrivalSlackMs));
  }
}

TEST_F(HttpPaceTest, StopFlagEndsTheWaitForAHeldHost) {
  TFakeService Service;
  TArrivals Arrivals;
  Serve(Service, Arrivals);
  HostPace::Hold(HostPace::HostKey(QStringLiteral("127.0.0.1"), Service.Port()), TClock::now() + 120s);
  std::atomic<bool> Stop{false};
  THttpClient Client(Paced(0), &Stop);
  std::thread Stopper([&] {
    std::this_thread::sleep_for(100ms);
    Stop = true;
  });
  const auto Begin = TClock::now();
  QByteArray Body;
  try {
    Client.Get(Service.Url(), Body);
    ADD_FAILURE() << "no error";
  } catch (const EHttpError &E) { EXPECT_EQ(E.Kind, THttpErrorKind::Stopped); }
  Stopper.join();
  EXPECT_LT(TClock::now() - Begin, 1s);
  EXPECT_TRUE(Arrivals.Times().empty());
}

}  // namespace
