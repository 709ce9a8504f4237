// The pace per host on its own: reservations of several threads, holds, the interruptible
// sleep, and the reading of Retry-After values.

#include "web/HostPace.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using TClock = HostPace::TClock;

// The paces and holds are kept behind static calls, not in an object a test could own, so a hold
// left by one test would still delay the next one that uses the same key. Clearing them both
// before and after each test makes every case start with no reservations and leave none behind.
class HostPaceTest : public ::testing::Test {
protected:
  void SetUp() override { HostPace::ResetForTests(); }
  void TearDown() override { HostPace::ResetForTests(); }
};

// The starts that AThreads threads get, each reserving ACount fetches to its key, one after
// another, waiting out each reservation.
std::vector<std::vector<TClock::time_point>> ReservedStarts(const std::vector<QString> &AKeys, int ACount,
                                                            int AIntervalMs) {
  // Sized in full before the first thread starts. Each thread appends only to its own Starts[T],
  // so no lock is needed, as long as the outer vector is not resized and nothing reads it before
  // the joins.
  std::vector<std::vector<TClock::time_point>> Starts(AKeys.size());
  std::vector<std::thread> Threads;
  for (std::size_t T = 0; T < AKeys.size(); ++T)
    Threads.emplace_back([&, T] {
      for (int N = 0; N < ACount; ++N) {
        const auto Wait = HostPace::Reserve(AKeys[T], AIntervalMs);
        // The clock is read after Reserve has returned, so a recorded start can lie slightly later
        // than the one reserved.
        const auto Start = TClock::now() + Wait;
        Starts[T].push_back(Start);
        // Waiting out the start before the next turn means a thread holds at most one reservation
        // that is still ahead.
        std::this_thread::sleep_until(Start);
      }
    });
  for (auto &Thread : Threads) Thread.join();
  return Starts;
}

TEST_F(HostPaceTest, ThreadsOfOneHostAreSpacedByTheInterval) {
  const QString Key = HostPace::HostKey(QStringLiteral("Example.COM"), 80);
  // The same key three times: 3 threads with 3 fetches each give 9 starts, so at 40 ms apart the
  // last comes about 320 ms after the first.
  const auto Starts = ReservedStarts({Key, Key, Key}, 3, 40);
  std::vector<TClock::time_point> All;
  for (const auto &Thread : Starts) All.insert(All.end(), Thread.begin(), Thread.end());
  // The threads interleave freely, so the spacing can only be checked once their starts are merged
  // and put in order.
  std::sort(All.begin(), All.end());
  ASSERT_EQ(All.size(), 9u);
  // One millisecond less than the interval, for the small delay between a reservation and the
  // clock reading in ReservedStarts.
  for (std::size_t N = 1; N < All.size(); ++N) EXPECT_GE(All[N] - All[N - 1], 39ms) << "start " << N;
}

TEST_F(HostPaceTest, HostsAndPortsArePacedApart) {
  // The same name in another letter case is the same host; another port is another.
  EXPECT_EQ(HostPace::HostKey(QStringLiteral("A.example"), 8080), HostPace::HostKey(QStringLiteral("a.EXAMPLE"), 8080));
  const QString A = HostPace::HostKey(QStringLiteral("a.example"), 80);
  const QString B = HostPace::HostKey(QStringLiteral("b.example"), 80);
  const QString APort = HostPace::HostKey(QStringLiteral("a.example"), 81);
  // With an interval of 1000 ms, two keys that shared a pace would put one start at least a second
  // after Begin, far over the 500 ms limit below.
  const auto Begin = TClock::now();
  const auto Starts = ReservedStarts({A, B, APort}, 1, 1000);
  for (const auto &Thread : Starts) EXPECT_LT(Thread.at(0) - Begin, 500ms);
  // The next fetch to A waits its interval all the same.
  EXPECT_GT(HostPace::Reserve(A, 1000), 500ms);
}

TEST_F(HostPaceTest, AHoldDelaysEveryNextFetchToItsHostOnly) {
  const QString Held = HostPace::HostKey(QStringLiteral("held.example"), 80);
  const QString Other = HostPace::HostKey(QStringLiteral("other.example"), 80);
  HostPace::Hold(Held, TClock::now() + 300ms);
  // An interval of 0 leaves the hold as the only source of a wait. The clock has moved on since
  // the hold was set, so the wait can't exceed 300 ms.
  const auto First = HostPace::Reserve(Held, 0);
  EXPECT_GT(First, 250ms);
  EXPECT_LE(First, 300ms);
  EXPECT_GT(HostPace::Reserve(Held, 0), 250ms);  // a second fetch is held as well
  EXPECT_EQ(HostPace::Reserve(Other, 0), TClock::duration::zero());
  // A shorter hold does not shorten a longer one.
  HostPace::Hold(Held, TClock::now() + 10ms);
  // Still measured against the 300 ms hold; the lower bound leaves 50 ms for all the steps since
  // it was set.
  EXPECT_GT(HostPace::Reserve(Held, 0), 250ms);
}

TEST_F(HostPaceTest, IntervalIsClampedToAMinute) {
  const QString Key = HostPace::HostKey(QStringLiteral("h"), 1);
  // Nearly three hours if taken as given. The first reservation sets the interval, and it shows
  // only in the wait of the second, which adds none itself.
  HostPace::Reserve(Key, 10'000'000);
  const auto Wait = HostPace::Reserve(Key, 0);
  EXPECT_GT(Wait, 59s);
  EXPECT_LE(Wait, 60s);
  const QString Negative = HostPace::HostKey(QStringLiteral("n"), 1);
  // A negative interval counts as none, so the next fetch may start at once.
  HostPace::Reserve(Negative, -5000);
  EXPECT_EQ(HostPace::Reserve(Negative, 0), TClock::duration::zero());
}

TEST_F(HostPaceTest, SleepEndsSoonAfterTheStopFlag) {
  std::atomic<bool> Stop{false};
  const auto Begin = TClock::now();
  std::thread Stopper([&] {
    std::this_thread::sleep_for(100ms);
    Stop = true;
  });
  // False means the flag cut the sleep short, true that the whole time passed. The flag is set
  // after 100 ms and the limit is 1 s, so the sleep must notice it within about 900 ms.
  EXPECT_FALSE(HostPace::Sleep(120s, &Stop));
  Stopper.join();
  EXPECT_LT(TClock::now() - Begin, 1s);

  // Without a stop it sleeps the whole time.
  const auto Again = TClock::now();
  EXPECT_TRUE(HostPace::Sleep(120ms, nullptr));
  EXPECT_GE(TClock::now() - Again, 120ms);
}

struct TRetryAfterCase {
  const char *Name;
  QByteArray Value;
  qint64 Expected;  // -1: not understood
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const TRetryAfterCase &ACase, std::ostream *AOut) { *AOut << ACase.Name; }

class RetryAfter : public ::testing::TestWithParam<TRetryAfterCase> {};

// "Now" for the dates below: Sunday, 6 November 1994, 08:49:30 UTC.
TEST_P(RetryAfter, ReadsSecondsAndDatesUpToTheCap) {
  const QDateTime Now(QDate(1994, 11, 6), QTime(8, 49, 30), QTimeZone::utc());
  const auto Ms = HostPace::RetryAfterMs(GetParam().Value, Now, 120000);
  // An empty result becomes -1, which keeps "not understood" apart from 0, a valid answer that
  // asks for no wait.
  EXPECT_EQ(Ms.value_or(-1), GetParam().Expected);
}

// Dates count from Now: 08:49:37 less 08:49:30 gives 7000 ms, a day ahead is cut to the cap of
// 120000, and a time gone by gives 0. The names become parts of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, RetryAfter,
    ::testing::Values(TRetryAfterCase{"Seconds", "5", 5000}, TRetryAfterCase{"Zero", "0", 0},
                      TRetryAfterCase{"SecondsWithBlanks", "  7 ", 7000},
                      TRetryAfterCase{"SecondsAtTheCap", "120", 120000},
                      TRetryAfterCase{"SecondsOverTheCap", "121", 120000},
                      TRetryAfterCase{"SecondsTooLongForAnyCount", "99999999999999999999999999", 120000},
                      TRetryAfterCase{"ImfFixdate", "Sun, 06 Nov 1994 08:49:37 GMT", 7000},
                      TRetryAfterCase{"Rfc850", "Sunday, 06-Nov-94 08:49:37 GMT", 7000},
                      TRetryAfterCase{"Asctime", "Sun Nov  6 08:49:37 1994", 7000},
                      TRetryAfterCase{"DateNextDay", "Mon, 07 Nov 1994 08:49:30 GMT", 120000},
                      TRetryAfterCase{"DateGoneBy", "Sun, 06 Nov 1994 08:00:00 GMT", 0},
                      TRetryAfterCase{"MonthInOtherCase", "Sun, 06 NOV 1994 08:49:31 GMT", 1000},
                      TRetryAfterCase{"Empty", "", -1}, TRetryAfterCase{"Words", "soon", -1},
                      TRetryAfterCase{"Negative", "-1", -1}, TRetryAfterCase{"Fraction", "1.5", -1},
                      TRetryAfterCase{"NoSuchDay", "Tue, 31 Feb 1995 08:49:37 GMT", -1},
                      TRetryAfterCase{"NotGmt", "Sun, 06 Nov 1994 08:49:37 CET", -1},
                      TRetryAfterCase{"BadTime", "Sun, 06 Nov 1994 08:49 GMT", -1}),
    [](const ::testing::TestParamInfo<TRetryAfterCase> &AInfo) { return std::string(AInfo.param.Name); });

TEST(RetryAfterCap, ACapOfZeroAsksForNoWait) {
  const QDateTime Now = QDateTime::currentDateTimeUtc();
  // The cap is in milliseconds while the header counts seconds: 30 s is 30000 ms, cut to 0 here
  // and to 250 below. A cap of 0 still gives a value, not an empty result.
  EXPECT_EQ(HostPace::RetryAfterMs("30", Now, 0).value_or(-1), 0);
  EXPECT_EQ(HostPace::RetryAfterMs("30", Now, 250).value_or(-1), 250);
}

}  // namespace
