#pragma once
// How the workers try a fetch again: at most five attempts at one page; 1 s before the next
// attempt after one that failed with an error; after a 429 or 503 answer the wait its
// Retry-After asks for, or, without one, 1, 2, 4, 8 s ... for such answers in a row (at most
// 2 min); and nothing after the fifth attempt. The search and the download workers follow it
// alike; the rules updater takes its number of attempts and its pause.
//
// One policy per worker, for all its pages: it counts the 429 and 503 answers without a
// Retry-After since the last answer that was read. Not shared by threads.

#include <QtGlobal>

#include <atomic>
#include <functional>

class EHttpError;

// What follows a failed attempt.
struct TNextAttempt {
  // Whether another attempt is allowed.
  bool Allowed = false;
  // How long before it: 0 is at once.
  qint64 PauseMs = 0;
  // PauseMs is the wait the service asked for (a Retry-After): waited in real time, as the
  // client holds the host just as long, and worth telling the user. Otherwise it is the
  // worker's own pause (TWorkerThread::Pause).
  bool ServiceHold = false;
};

class TAttemptPolicy {
public:
  static constexpr int MaxAttempts = 5;
  static constexpr int PauseMs = 1000;
  // The longest of the doubling pauses after 429 and 503 answers without a Retry-After.
  static constexpr int RateLimitPauseCapMs = 120000;

  // After attempt AAttempt (counted from 1) failed with AError of the client. A proxy address
  // that does not read and a proxy that wants credentials it did not get (or turned down) end
  // the attempts at once: the next would fail alike.
  TNextAttempt AfterHttpError(int AAttempt, const EHttpError &AError);
  // After attempt AAttempt failed with an error of the worker's own (a rule pattern that does
  // not compile, a page that cannot be read, a failed hand-over): the plain pause.
  TNextAttempt AfterError(int AAttempt) const;
  // After attempt AAttempt was answered, without an error, by something that is not the page
  // (a status such as 204 that the client does not raise): the next attempt at once.
  TNextAttempt AfterAnswer(int AAttempt) const;
  // A response was read: a run of 429 and 503 answers is over.
  void AnswerRead() { FRateLimitRun = 0; }

private:
  int FRateLimitRun = 0;
};

// Waits out the service's hold of AHoldMs in real time, in slices of at most one second,
// asking AGone after each whether the work is still wanted (so that a deleted task or a stale
// search does not keep its worker waiting). False: AStopFlag was set or AGone said yes.
bool WaitOutServiceHold(qint64 AHoldMs, const std::atomic<bool> *AStopFlag, const std::function<bool()> &AGone);
