#pragma once
// The pace of the program's fetches, shared by every worker of the process: for each server
// (the address a client connects to, and the port) the earliest moment the next fetch may
// start. The client keys it by the address after the name look-up rather than by the name in
// the link, so that every name of one server (localhost, 127.0.0.1) meets its pace. A client
// reserves its start before each request it sends (Reserve) and waits for it; a host that
// answered "too many requests" or "unavailable" with a Retry-After is held until then (Hold),
// so that no worker's next fetch to it starts earlier. Thread-safe.

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace HostPace {

using TClock = std::chrono::steady_clock;

// The key of a server: its address (an IPv6 one in brackets) or name in lower case, ":" and
// the port.
QString HostKey(const QString &AHost, quint16 APort);

// Reserves the next start of a fetch to AKey, at least AIntervalMs (clamped to 0..60000) after
// the start reserved before it and not before a hold ends; returns how long the caller waits
// from now until its start (zero: start at once).
TClock::duration Reserve(const QString &AKey, int AIntervalMs);

// No fetch to AKey starts before AUntil (an earlier hold or reservation that ends later stays).
void Hold(const QString &AKey, TClock::time_point AUntil);

// Sleeps ADuration in slices of at most 50 ms, looking at AStopFlag (when given) before each;
// false as soon as it is set.
bool Sleep(TClock::duration ADuration, const std::atomic<bool> *AStopFlag);

// Forgets every host; for tests that must not meet the holds of those before them.
void ResetForTests();

// The wait that a Retry-After value asks for, in milliseconds, or nothing when the value is
// neither delta-seconds nor an HTTP-date (the IMF-fixdate "Sun, 06 Nov 1994 08:49:37 GMT", the
// obsolete RFC 850 "Sunday, 06-Nov-94 08:49:37 GMT" and asctime "Sun Nov  6 08:49:37 1994"
// forms). A date is counted from ANow; a date gone by asks for no wait. Results above ACapMs
// are ACapMs.
std::optional<qint64> RetryAfterMs(const QByteArray &AValue, const QDateTime &ANow, qint64 ACapMs);

}  // namespace HostPace
