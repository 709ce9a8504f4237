#include "web/HostPace.h"

#include <QHash>
#include <QList>
#include <QTimeZone>

#include <algorithm>
#include <mutex>
#include <thread>

namespace HostPace {

namespace {

constexpr int MaxIntervalMs = 60000;
constexpr std::chrono::milliseconds SleepSlice(50);

struct TPace {
  std::mutex Mutex;
  QHash<QString, TClock::time_point> NextStart;  // per host key
};

// Never freed: a worker that outlives the program's exit may still reach it.
TPace &Pace() {
  static TPace *const Instance = new TPace;
  return *Instance;
}

// The month of a three-letter English abbreviation, 1..12, or 0.
int MonthOf(const QByteArray &AName) {
  static const char *const Names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                      "jul", "aug", "sep", "oct", "nov", "dec"};
  const QByteArray Lower = AName.toLower();
  for (int N = 0; N < 12; ++N)
    if (Lower == Names[N]) return N + 1;
  return 0;
}

// A decimal number of exactly ADigits digits (any count when 0), else -1.
int Number(const QByteArray &AText, int ADigits = 0) {
  if (AText.isEmpty() || (ADigits > 0 && AText.size() != ADigits) || AText.size() > 4) return -1;
  int Value = 0;
  for (const char C : AText) {
    if (C < '0' || C > '9') return -1;
    Value = Value * 10 + (C - '0');
  }
  return Value;
}

// "hh:mm:ss" as a time of day, or an invalid time.
QTime TimeOf(const QByteArray &AText) {
  const QList<QByteArray> Parts = AText.split(':');
  if (Parts.size() != 3) return {};
  const int H = Number(Parts[0], 2), M = Number(Parts[1], 2), S = Number(Parts[2], 2);
  if (H < 0 || M < 0 || S < 0) return {};
  return QTime(H, M, S);
}

// An HTTP-date in one of its three forms, in UTC, or an invalid date-time.
QDateTime HttpDate(const QByteArray &AValue, const QDateTime &ANow) {
  const QList<QByteArray> Words = AValue.simplified().split(' ');
  int Day = -1, Month = 0, Year = -1;
  QTime Time;
  if (Words.size() == 6 && Words[0].endsWith(',') && Words[5] == "GMT") {
    // IMF-fixdate: "Sun, 06 Nov 1994 08:49:37 GMT".
    Day = Number(Words[1], 2);
    Month = MonthOf(Words[2]);
    Year = Number(Words[3], 4);
    Time = TimeOf(Words[4]);
  } else if (Words.size() == 4 && Words[0].endsWith(',') && Words[3] == "GMT") {
    // RFC 850: "Sunday, 06-Nov-94 08:49:37 GMT". A two-digit year more than 50 years ahead
    // is the latest past year with those digits.
    const QList<QByteArray> Parts = Words[1].split('-');
    if (Parts.size() == 3) {
      Day = Number(Parts[0], 2);
      Month = MonthOf(Parts[1]);
      const int Short = Number(Parts[2], 2);
      if (Short >= 0) {
        const int NowYear = ANow.toUTC().date().year();
        Year = NowYear - NowYear % 100 + Short;
        if (Year > NowYear + 50) Year -= 100;
      }
    }
    Time = TimeOf(Words[2]);
  } else if (Words.size() == 5) {
    // asctime: "Sun Nov  6 08:49:37 1994".
    Month = MonthOf(Words[1]);
    Day = Words[2].size() <= 2 ? Number(Words[2]) : -1;
    Time = TimeOf(Words[3]);
    Year = Number(Words[4], 4);
  }
  if (Day < 1 || Month < 1 || Year < 0 || !Time.isValid()) return {};
  const QDate Date(Year, Month, Day);
  if (!Date.isValid()) return {};
  return QDateTime(Date, Time, QTimeZone::utc());
}

}  // namespace

QString HostKey(const QString &AHost, quint16 APort) { return AHost.toLower() + u':' + QString::number(APort); }

TClock::duration Reserve(const QString &AKey, int AIntervalMs) {
  const auto Interval = std::chrono::milliseconds(std::clamp(AIntervalMs, 0, MaxIntervalMs));
  TPace &P = Pace();
  std::lock_guard Lock(P.Mutex);
  const auto Now = TClock::now();
  auto &Next = P.NextStart[AKey];
  const auto Start = std::max(Now, Next);
  Next = Start + Interval;
  return Start - Now;
}

void Hold(const QString &AKey, TClock::time_point AUntil) {
  TPace &P = Pace();
  std::lock_guard Lock(P.Mutex);
  auto &Next = P.NextStart[AKey];
  Next = std::max(Next, AUntil);
}

bool Sleep(TClock::duration ADuration, const std::atomic<bool> *AStopFlag) {
  const auto Until = TClock::now() + ADuration;
  for (;;) {
    if (AStopFlag && AStopFlag->load(std::memory_order_relaxed)) return false;
    const auto Now = TClock::now();
    if (Now >= Until) return true;
    std::this_thread::sleep_for(std::min<TClock::duration>(Until - Now, SleepSlice));
  }
}

void ResetForTests() {
  TPace &P = Pace();
  std::lock_guard Lock(P.Mutex);
  P.NextStart.clear();
}

std::optional<qint64> RetryAfterMs(const QByteArray &AValue, const QDateTime &ANow, qint64 ACapMs) {
  const QByteArray Value = AValue.trimmed();
  if (Value.isEmpty()) return std::nullopt;
  const qint64 Cap = std::max<qint64>(ACapMs, 0);
  if (std::all_of(Value.begin(), Value.end(), [](char C) { return C >= '0' && C <= '9'; })) {
    // Delta-seconds; a number too long for any count is over the cap all the same.
    qint64 Seconds = 0;
    for (const char C : Value) {
      Seconds = Seconds * 10 + (C - '0');
      if (Seconds * 1000 >= Cap) return Cap;
    }
    return Seconds * 1000;
  }
  const QDateTime Date = HttpDate(Value, ANow);
  if (!Date.isValid()) return std::nullopt;
  return std::clamp<qint64>(ANow.msecsTo(Date), 0, Cap);
}

}  // namespace HostPace
